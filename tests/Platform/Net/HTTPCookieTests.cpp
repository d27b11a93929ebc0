/*
 * Feeds single Set-Cookie lines to the parser as if a given URL had sent them, then checks the
 * parsed fields and which cookies a storage hands back for a request URL. The URL given to parse()
 * decides the default domain and path and whether a Domain attribute is accepted. The storage test
 * fills one local storage step by step, so its last check depends on the cookies set before.
 */
#include "Platform/Net/HTTPCookie.h"

#include <gtest/gtest.h>

#include "Platform/Net/HTTPCookieStorage.h"

namespace plat {
namespace {

std::vector<HTTPCookie> parse(const std::string& line, const std::string& url) {
  return HTTPCookie::cookiesWithSetCookieValues_forURL({line}, URL::URLWithString(url));
}

TEST(HTTPCookieTest, ParsesAttributesAndRefusesForeignDomains) {
  // Without Domain the cookie keeps the bare host; with it the domain gets a leading dot, written
  // or not. Without Path, /a/b gives /a, the part before the last slash.
  struct Case {
    const char* line;
    const char* url;
    bool kept;
    const char* domain;
    const char* path;
  } cases[] = {
      {"sid=abc; Path=/; Secure; HttpOnly", "https://www.example.com/a/b", true, "www.example.com", "/"},
      {"sid=abc", "https://www.example.com/a/b", true, "www.example.com", "/a"},
      {"sid=abc; Domain=.example.com", "https://www.example.com/", true, ".example.com", "/"},
      {"sid=abc; Domain=example.com", "https://example.com/", true, ".example.com", "/"},
      {"sid=abc; Domain=other.com", "https://www.example.com/", false, "", ""},
      {"sid=abc; Domain=ample.com", "https://example.com/", false, "", ""},
      {"sid=abc; Domain=com", "https://example.com/", false, "", ""},
      {"sid=abc; Domain=10.0.0.1", "http://10.0.0.2/", false, "", ""},
      {"=abc", "https://example.com/", false, "", ""},
      {"novalue", "https://example.com/", false, "", ""},
  };
  for (const auto& c : cases) {
    auto cookies = parse(c.line, c.url);
    ASSERT_EQ(cookies.size(), c.kept ? 1u : 0u) << c.line;
    if (!c.kept) continue;
    EXPECT_EQ(cookies[0].domain(), c.domain) << c.line;
    EXPECT_EQ(cookies[0].path(), c.path) << c.line;
  }
  auto flags = parse("sid=abc; Path=/; Secure; HttpOnly", "https://www.example.com/");
  EXPECT_TRUE(flags[0].isSecure());
  EXPECT_TRUE(flags[0].isHTTPOnly());
  EXPECT_TRUE(flags[0].isSessionOnly());
}

TEST(HTTPCookieTest, ExpiryFromMaxAgeOverExpires) {
  auto c = parse("a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT", "http://h.example/");
  ASSERT_EQ(c.size(), 1u);
  ASSERT_TRUE(c[0].expiresDate());
  EXPECT_DOUBLE_EQ(c[0].expiresDate()->timeIntervalSince1970(), 1623233894.0);
  c = parse("a=1; Expires=Wed, 09 Jun 2021 10:18:14 GMT; Max-Age=3600", "http://h.example/");
  // Expires lies in the past, so only Max-Age can pass here: 3600 seconds from parsing, with 100
  // to spare.
  EXPECT_GT(c[0].expiresDate()->timeIntervalSince1970(), Date::now().timeIntervalSince1970() + 3500);
  c = parse("a=1; Max-Age=0", "http://h.example/");
  EXPECT_TRUE(c[0].isExpiredAt(Date::now()));
  EXPECT_EQ(HTTPCookie::cookieHeaderValueForCookies(parse("a=1", "http://h/")), "a=1");
}

TEST(HTTPCookieTest, StorageMatchesHostPathAndScheme) {
  HTTPCookieStorage storage;
  storage.setCookies(parse("host=1; Path=/", "https://www.example.com/"));
  storage.setCookies(parse("dom=2; Domain=example.com; Path=/docs", "https://www.example.com/"));
  storage.setCookies(parse("sec=3; Path=/; Secure", "https://www.example.com/"));
  auto names = [&](const char* url) {
    std::string out;
    for (const auto& c : storage.cookiesForURL(URL::URLWithString(url))) out += c.name() + " ";
    return out;
  };
  // The order is that of storing: dom has the longer path /docs yet comes second.
  EXPECT_EQ(names("https://www.example.com/docs/x"), "host dom sec ");
  EXPECT_EQ(names("http://www.example.com/docs"), "host dom ");
  EXPECT_EQ(names("https://api.example.com/docs"), "dom ");
  // A path matches up to its end or a slash, so /docs does not cover /docsother.
  EXPECT_EQ(names("https://api.example.com/docsother"), "");
  // badexample.com ends in example.com, but not after a dot.
  EXPECT_EQ(names("https://badexample.com/docs"), "");
  // The same name, domain and path with Max-Age=0 takes the stored cookie out.
  storage.setCookies(parse("dom=2; Domain=example.com; Path=/docs; Max-Age=0", "https://www.example.com/"));
  EXPECT_EQ(names("https://www.example.com/docs"), "host sec ");
}

}  // namespace
}  // namespace plat
