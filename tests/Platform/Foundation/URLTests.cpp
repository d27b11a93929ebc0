#include "Platform/Foundation/URL.h"

#include <gtest/gtest.h>

#include "Platform/Foundation/URLComponents.h"

namespace plat {
namespace {

TEST(URLTests, ParsesComponents) {
  struct Case {
    const char* text;
    const char* scheme;
    const char* user;
    const char* password;
    const char* host;
    int port;
    const char* path;
    const char* query;  // nullptr: none
    const char* fragment;
  };
  const Case cases[] = {
      {"https://example.com", "https", "", "", "example.com", -1, "", nullptr, nullptr},
      {"https://u:p%40ss@Example.COM:8443/a/b%20c?x=1&y=%26#frag", "https", "u", "p@ss", "Example.COM", 8443,
       "/a/b c", "x=1&y=%26", "frag"},
      {"http://[2001:db8::1]:80/p", "http", "", "", "2001:db8::1", 80, "/p", nullptr, nullptr},
      {"http://[::1]/", "http", "", "", "::1", -1, "/", nullptr, nullptr},
      {"http://[fe80::1%25eth0]/", "http", "", "", "fe80::1%25eth0", -1, "/", nullptr, nullptr},
      {"http://host:/x", "http", "", "", "host", -1, "/x", nullptr, nullptr},
      {"http://user@host", "http", "user", "", "host", -1, "", nullptr, nullptr},
      {"http://h?", "http", "", "", "h", -1, "", "", nullptr},
      {"http://h#", "http", "", "", "h", -1, "", nullptr, ""},
      {"http://h/?a?b", "http", "", "", "h", -1, "/", "a?b", nullptr},
      {"file:///tmp/a%20b", "file", "", "", "", -1, "/tmp/a b", nullptr, nullptr},
      {"mailto:someone@example.com", "mailto", "", "", "", -1, "someone@example.com", nullptr, nullptr},
      {"rellix://textchat?a=1", "rellix", "", "", "textchat", -1, "", "a=1", nullptr},
      {"x-callback-url://open?url=http%3A%2F%2Fa", "x-callback-url", "", "", "open", -1, "", "url=http%3A%2F%2Fa",
       nullptr},
      {"a/b?c#d", "", "", "", "", -1, "a/b", "c", "d"},
      {"//host/p", "", "", "", "host", -1, "/p", nullptr, nullptr},
      {"http://h:65535", "http", "", "", "h", 65535, "", nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    URL url = URL::URLWithString(c.text);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.absoluteString(), c.text);
    EXPECT_EQ(url.scheme(), c.scheme);
    EXPECT_EQ(url.user(), c.user);
    EXPECT_EQ(url.password(), c.password);
    EXPECT_EQ(url.host(), c.host);
    EXPECT_EQ(url.port(), c.port);
    EXPECT_EQ(url.path(), c.path);
    EXPECT_EQ(url.hasQuery(), c.query != nullptr);
    if (c.query) {
      EXPECT_EQ(url.query(), c.query);
    }
    EXPECT_EQ(url.hasFragment(), c.fragment != nullptr);
    if (c.fragment) {
      EXPECT_EQ(url.fragment(), c.fragment);
    }
  }
}

TEST(URLTests, RefusesMalformedInput) {
  const char* inputs[] = {
      "",
      "http://exa mple.com",
      "http://example.com/\xc3\xa9",
      "http://h/a\"b",
      "http://h/a\"ab",  // a refused character is refused whatever follows it
      "http://h/a bcd",
      "http://h/<x>",
      "http://h/{}",
      "http://h/a|b",
      "http://h/a\\b",
      "http://h/%",
      "http://h/%zz",
      "http://h/%4",
      "http://h:65536/",
      "http://h:99999999999999999999/",
      "http://h:8a/",
      "http://[2001:db8::1/",
      "http://[not-an-address]/",
      "http://[::1]x/",
      "http://h/#a#b",
      "http://h/a[1]",
      "http://ho^st/",
      "1http://h/",
      ":nothing",
      "a:b:c/relative",  // scheme "a" is fine...
  };
  for (const char* input : inputs) {
    SCOPED_TRACE(input);
    URL url = URL::URLWithString(input);
    if (std::string(input) == "a:b:c/relative") {
      EXPECT_TRUE(url.isValid());  // ...so this one is an absolute URL with path "b:c/relative"
      EXPECT_EQ(url.path(), "b:c/relative");
      continue;
    }
    EXPECT_FALSE(url.isValid());
    EXPECT_EQ(url.absoluteString(), "");
    EXPECT_EQ(url.host(), "");
  }
  EXPECT_FALSE(URL::URLWithString("b:c").scheme().empty());
  EXPECT_TRUE(URL::URLWithString("./a:b").isValid());  // ":" after the first segment is fine
  EXPECT_FALSE(URL::URLWithString("a@b:c/d").isValid());        // ":" in a first segment without a scheme
}

TEST(URLTests, ResolvesRelativeReferences) {
  // The examples of RFC 3986 section 5.4.
  const URL base = URL::URLWithString("http://a/b/c/d;p?q");
  ASSERT_TRUE(base.isValid());
  const std::pair<const char*, const char*> cases[] = {
      {"g:h", "g:h"},
      {"g", "http://a/b/c/g"},
      {"./g", "http://a/b/c/g"},
      {"g/", "http://a/b/c/g/"},
      {"/g", "http://a/g"},
      {"//g", "http://g"},
      {"?y", "http://a/b/c/d;p?y"},
      {"g?y", "http://a/b/c/g?y"},
      {"#s", "http://a/b/c/d;p?q#s"},
      {"g#s", "http://a/b/c/g#s"},
      {";x", "http://a/b/c/;x"},
      {"", "http://a/b/c/d;p?q"},
      {".", "http://a/b/c/"},
      {"..", "http://a/b/"},
      {"../g", "http://a/b/g"},
      {"../..", "http://a/"},
      {"../../g", "http://a/g"},
      {"../../../g", "http://a/g"},
      {"/./g", "http://a/g"},
      {"/../g", "http://a/g"},
      {"g.", "http://a/b/c/g."},
      {"..g", "http://a/b/c/..g"},
      {"./../g", "http://a/b/g"},
      {"g/./h", "http://a/b/c/g/h"},
      {"g/../h", "http://a/b/c/h"},
      {"g;x=1/../y", "http://a/b/c/y"},
  };
  for (const auto& [reference, expected] : cases) {
    SCOPED_TRACE(reference);
    URL url = URL::URLWithString_relativeToURL(reference, base);
    ASSERT_TRUE(url.isValid());
    EXPECT_EQ(url.absoluteString(), expected);
  }
  EXPECT_EQ(URL::URLWithString_relativeToURL("x", URL::URLWithString("http://h")).absoluteString(), "http://h/x");
  EXPECT_FALSE(URL::URLWithString_relativeToURL("g", URL()).isValid());
  EXPECT_EQ(URL::URLWithString_relativeToURL("https://x/./a/../b", URL()).absoluteString(), "https://x/b");
  EXPECT_FALSE(URL::URLWithString_relativeToURL("g g", base).isValid());
  EXPECT_EQ(URL::URLWithString_relativeToURL("//[::1]:8/x", base).absoluteString(), "http://[::1]:8/x");
}

// Resolving against a base without an authority can give a path that
// starts with "//"; written out plainly that would read back as a host.
TEST(URLTests, ResolutionNeverTurnsAPathIntoAHost) {
  const char* cases[][3] = {
      // base, reference, expected path
      {"foo:a/b", "..//evil.example/x", "/.//evil.example/x"},
      {"foo:/a/b", "/..//evil/x", "/.//evil/x"},
      {"foo:/a/b", "..//..//evil", "/.//evil"},
  };
  for (auto& [base, reference, path] : cases) {
    URL url = URL::URLWithString_relativeToURL(reference, URL::URLWithString(base));
    ASSERT_TRUE(url.isValid()) << base << " + " << reference;
    EXPECT_FALSE(url.hasAuthority()) << url.absoluteString();
    EXPECT_EQ(url.host(), "") << url.absoluteString();
    EXPECT_EQ(url.percentEncodedPath(), path) << url.absoluteString();
  }
  // A network-path reference still names its host.
  EXPECT_EQ(URL::URLWithString_relativeToURL("//x/y", URL::URLWithString("foo:a")).host(), "x");
}

TEST(URLTests, QueryItemsAndHelpers) {
  URL url = URL::URLWithString("https://h/p?a=1&b=%20x+y&&flag&c=&d=e=f&bad=%FF");
  auto items = url.queryItems();
  const std::vector<URLQueryItem> expected = {
      {"a", "1"}, {"b", " x+y"}, {"flag", std::nullopt}, {"c", ""}, {"d", "e=f"}, {"bad", "%FF"}};
  EXPECT_EQ(items, expected);
  EXPECT_EQ(url.portOrDefault(), 443);
  EXPECT_EQ(URL::URLWithString("http://[::1]:81").hostAndPort(), "[::1]:81");
  EXPECT_EQ(URL::URLWithString("HTTP://h").portOrDefault(), 80);
  EXPECT_EQ(URL::URLWithString("https://h/a?q=1").URLByAppendingPathComponent("b c/d").absoluteString(),
            "https://h/a/b%20c%2Fd?q=1");
  EXPECT_EQ(URL::URLWithString("https://h").URLByAppendingPathComponent("x").absoluteString(), "https://h/x");
  URL file = URL::fileURLWithPath("/tmp/a b#c");
  EXPECT_TRUE(file.isFileURL());
  EXPECT_EQ(file.absoluteString(), "file:///tmp/a%20b%23c");
  EXPECT_EQ(file.path(), "/tmp/a b#c");
}

TEST(URLTests, ComponentsBuildAndTakeApart) {
  URLComponents c;
  c.scheme = "https";
  c.setUser("me@home");
  c.setPassword("p:w");
  c.setHost("2001:db8::2");
  c.port = 8443;
  c.setPath("/a b/c");
  c.setQueryItems({{"q", "a&b=c+d #"}, {"flag", std::nullopt}, {"\xc3\xa9", "\xe6\x97\xa5"}});
  c.setFragment("f g");
  EXPECT_EQ(c.string(),
            "https://me%40home:p%3Aw@[2001:db8::2]:8443/a%20b/c?q=a%26b%3Dc%2Bd%20%23&flag&%C3%A9=%E6%97%A5#f%20g");
  URL url = c.url();
  ASSERT_TRUE(url.isValid());
  EXPECT_EQ(url.user(), "me@home");
  EXPECT_EQ(url.password(), "p:w");
  EXPECT_EQ(url.host(), "2001:db8::2");
  EXPECT_EQ(c.queryItems()[0].value, "a&b=c+d #");

  auto parsed = URLComponents::componentsWithString("http://h/x?y#z");
  ASSERT_TRUE(parsed.has_value());
  parsed->percentEncodedQuery.reset();
  parsed->setPath("relative");
  EXPECT_EQ(parsed->string(), "http://h/relative#z");
  EXPECT_FALSE(URLComponents::componentsWithString("http://h h").has_value());

  // A path given without a host (or scheme) stays a path.
  URLComponents pathOnly;
  pathOnly.scheme = "foo";
  pathOnly.setPath("//evil.example/x");
  EXPECT_EQ(pathOnly.url().host(), "");
  EXPECT_EQ(pathOnly.url().percentEncodedPath(), "/.//evil.example/x");
  URLComponents noScheme;
  noScheme.setPath("javascript:alert(1)");
  EXPECT_TRUE(noScheme.url().isValid());
  EXPECT_EQ(noScheme.url().scheme(), "");
  EXPECT_EQ(noScheme.url().percentEncodedPath(), "./javascript:alert(1)");
  URLComponents bad;
  bad.scheme = "1x";
  EXPECT_FALSE(bad.url().isValid());
}

}  // namespace
}  // namespace plat
