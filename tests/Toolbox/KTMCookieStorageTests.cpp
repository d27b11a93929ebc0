/*
 * Exercises cookie matching and expiry, and the size-limited store of responses that supplies
 * ETags to later requests. The cookie tests fill a storage and compare the names it picks for a
 * URL, so both the choice and its order count. The history and cache tests store bodies of known
 * size, then ask which requests still have one. Expiry, recency and reservations depend on time,
 * so the tests that need them hold a ScopedVirtualClock and advance it by hand between steps.
 */
#include "Toolbox/KTMCookieStorage.h"

#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Toolbox/KTMHTTPFetchHistory.h"

namespace {

plat::HTTPCookie cookie(const std::string& name, const std::string& domain, const std::string& path = "/",
                        bool secure = false, std::optional<plat::Date> expires = std::nullopt) {
  return plat::HTTPCookie(name, "v", domain, path, expires, secure);
}

// Joins the names in the order the storage returns them, each followed by a space, so a nameless
// cookie would still show up as a lone space.
std::string names(KTMCookieStorage& storage, const std::string& url) {
  std::string out;
  for (const auto& c : storage.cookiesForURL(plat::URL::URLWithString(url))) out += c.name() + " ";
  return out;
}

TEST(KTMCookieStorageTest, DomainPathAndSchemeMatching) {
  KTMCookieStorage storage;
  // The last two, one without a name and one without a path, appear in no expected row: such
  // cookies are not handed out.
  storage.setCookies({cookie("dotted", ".example.com"), cookie("bare", "example.com"),
                      cookie("docs", "example.com", "/docs"), cookie("sec", "example.com", "/", true),
                      cookie("local", "localhost.local"), cookie("", "example.com"), cookie("nopath", "example.com", "")});
  // A bare domain covers its subdomains too, but badexample.com only ends in the same letters and
  // gets nothing. Plain http loses "sec", /other loses "docs", and the dotless host localhost
  // finds the cookie stored for localhost.local.
  struct Case {
    const char* url;
    const char* expected;
  } cases[] = {
      {"https://example.com/", "dotted bare sec "},
      {"https://www.example.com/docs/a", "dotted bare docs sec "},
      {"http://www.example.com/docs", "dotted bare docs "},
      {"http://badexample.com/", ""},
      {"http://example.com/other", "dotted bare "},
      {"http://localhost/", "local "},
  };
  for (const auto& c : cases) EXPECT_EQ(names(storage, c.url), c.expected) << c.url;
}

TEST(KTMCookieStorageTest, ReplacingExpiringAndDeleting) {
  plat::ScopedVirtualClock clock;
  KTMCookieStorage storage;
  const plat::Date now = plat::Date::now();
  storage.setCookies({cookie("a", "h.example"), cookie("b", "h.example", "/", false, plat::Date(now.timeIntervalSince1970() + 10))});
  EXPECT_EQ(names(storage, "http://h.example/"), "a b ");
  // An already expired namesake deletes the stored one.
  storage.setCookies({cookie("a", "h.example", "/", false, plat::Date(now.timeIntervalSince1970() - 1))});
  EXPECT_EQ(names(storage, "http://h.example/"), "b ");
  // Now 11 seconds past the start, one beyond b's expiry, so b drops out without any further call
  // to the storage.
  plat::VirtualClock::advanceSeconds(11);
  EXPECT_EQ(names(storage, "http://h.example/"), "");
  storage.setCookies({cookie("c", "h.example")});
  EXPECT_TRUE(storage.cookieMatchingCookie(cookie("c", "h.example")));
  storage.deleteCookie(cookie("c", "h.example"));
  EXPECT_FALSE(storage.cookieMatchingCookie(cookie("c", "h.example")));
}

plat::URLResponse etagged(const std::string& url, const std::string& etag) {
  return plat::URLResponse(plat::URL::URLWithString(url), 200, {{"ETag", etag}});
}

TEST(KTMHTTPFetchHistoryTest, ETagsAreSentAndCachedBodiesPrunedLeastRecentFirst) {
  plat::ScopedVirtualClock clock;
  KTMHTTPFetchHistory history(1000, true);
  plat::URLRequest a(plat::URL::URLWithString("http://h/a")), b(plat::URL::URLWithString("http://h/b")),
      c(plat::URL::URLWithString("http://h/c"));
  // Two bodies make 800 bytes and fit in 1000; a third makes 1200, so exactly one has to go.
  const plat::Data body(400, 'x');
  history.updateFetchHistoryWithRequest_response_downloadedData(a, etagged("http://h/a", "\"A\""), &body);
  // Moving the clock between steps gives each use a time of its own; without that, "least recent"
  // would be a tie.
  plat::VirtualClock::advanceSeconds(1);
  history.updateFetchHistoryWithRequest_response_downloadedData(b, etagged("http://h/b", "\"B\""), &body);
  plat::VirtualClock::advanceSeconds(1);

  plat::URLRequest get = a;
  history.updateRequest_isHTTPGet(get, true);
  EXPECT_EQ(get.valueForHTTPHeaderField("If-None-Match").value_or(""), "\"A\"");  // a is now reserved and fresh
  plat::VirtualClock::advanceSeconds(1);
  // c pushes the total over 1000: b is older in use than a's lookup, and a is reserved.
  history.updateFetchHistoryWithRequest_response_downloadedData(c, etagged("http://h/c", "\"C\""), &body);
  EXPECT_TRUE(history.cachedDataForRequest(a));
  EXPECT_FALSE(history.cachedDataForRequest(b));
  EXPECT_TRUE(history.cachedDataForRequest(c));

  // A caller's own If-None-Match wins and drops the entry.
  plat::URLRequest own = c;
  own.setValue_forHTTPHeaderField("\"mine\"", "If-None-Match");
  history.updateRequest_isHTTPGet(own, true);
  EXPECT_EQ(own.valueForHTTPHeaderField("If-None-Match").value_or(""), "\"mine\"");
  EXPECT_FALSE(history.cachedDataForRequest(c));

  // A body as large as the capacity is not kept, and its old entry goes.
  const plat::Data huge(1000, 'y');
  // 1000 bytes against a capacity of 1000: the limit itself already counts as too large.
  history.updateFetchHistoryWithRequest_response_downloadedData(a, etagged("http://h/a", "\"A2\""), &huge);
  EXPECT_FALSE(history.cachedDataForRequest(a));
  // A failure status forgets the URL; a 304 changes nothing.
  history.updateFetchHistoryWithRequest_response_downloadedData(b, etagged("http://h/b", "\"B\""), &body);
  history.updateFetchHistoryWithRequest_response_downloadedData(b, plat::URLResponse(b.url(), 304, {}), nullptr);
  EXPECT_TRUE(history.cachedDataForRequest(b));
  history.updateFetchHistoryWithRequest_response_downloadedData(b, plat::URLResponse(b.url(), 500, {}), nullptr);
  EXPECT_FALSE(history.cachedDataForRequest(b));
}

TEST(KTMHTTPFetchHistoryTest, ReservedEntriesSurvivePruningUntilTheirIntervalEnds) {
  plat::ScopedVirtualClock clock;
  KTMURLCache cache(1000);
  plat::URLRequest a(plat::URL::URLWithString("http://h/a")), b(plat::URL::URLWithString("http://h/b"));
  auto entry = KTMCachedURLResponse::initWithResponse_data(etagged("http://h/a", "\"A\""), plat::Data(600, 'a'));
  // Without this date a, the older of the two, would be the one pruned when b arrives.
  entry->setReservationDate(plat::Date::now());
  cache.storeCachedResponse_forRequest(entry, a);
  plat::VirtualClock::advanceSeconds(1);
  cache.storeCachedResponse_forRequest(KTMCachedURLResponse::initWithResponse_data(etagged("http://h/b", "\"B\""), plat::Data(600, 'b')), b);
  // Over capacity, but a is reserved and b is the only other: b goes.
  EXPECT_TRUE(cache.cachedResponseForRequest(a));
  EXPECT_FALSE(cache.cachedResponseForRequest(b));
  // Together with the second above, 62 seconds have passed since a was reserved, and the
  // reservation no longer protects it.
  plat::VirtualClock::advanceSeconds(61);
  cache.storeCachedResponse_forRequest(KTMCachedURLResponse::initWithResponse_data(etagged("http://h/b", "\"B\""), plat::Data(600, 'b')), b);
  EXPECT_FALSE(cache.cachedResponseForRequest(a));
  // 600 and not 1200: pruning a also took its bytes off the total.
  EXPECT_EQ(cache.totalDataSize(), 600u);
}

}  // namespace
