#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "Common/Source/KRMResultCodes.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "StandinServers.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "Toolbox/KTMHTTPFetcherService.h"
#include "Toolbox/KTMOAuth2Authentication.h"

namespace {

std::shared_ptr<KTMOAuth2Authentication> offlineAuth() {
  return KTMOAuth2Authentication::authenticationWithServiceProvider_tokenURL_redirectURI_clientID_clientSecret(
      "Kavora", plat::URL::URLWithString("https://127.0.0.1:9/o/oauth2/token"), "", kRellixOAuthClientID,
      kRellixOAuthClientSecret);
}

std::shared_ptr<plat::URLRequest> request(const std::string& url) {
  return std::make_shared<plat::URLRequest>(plat::URL::URLWithString(url));
}

TEST(KTMOAuth2Authentication, WhenToRefresh) {
  plat::ScopedVirtualClock clock;
  struct Case {
    const char* name;
    std::optional<std::string> access, refresh;
    std::optional<int64_t> expiresIn;
    bool refreshes;
  } cases[] = {
      {"59 seconds left", "at", "rt", 59, true},
      {"61 seconds left", "at", "rt", 61, false},
      {"no access token", std::nullopt, "rt", std::nullopt, true},
      {"nothing to refresh with", "at", std::nullopt, 10, false},
      // A lifetime the server did not give (or gave as 0) does not make
      // every request refresh again.
      {"no lifetime", "at", "rt", std::nullopt, false},
      {"lifetime 0", "at", "rt", 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto auth = offlineAuth();
    auth->setAccessToken(c.access);
    auth->setRefreshToken(c.refresh);
    auth->setExpiresIn(c.expiresIn);
    EXPECT_EQ(auth->shouldRefreshAccessToken(), c.refreshes);
  }
  auto auth = offlineAuth();
  auth->setKeysForResponseDictionary({{"access_token", "at"}, {"refresh_token", "rt"}, {"expires_in", 120}});
  EXPECT_FALSE(auth->shouldRefreshAccessToken());
  plat::VirtualClock::advanceSeconds(61);
  EXPECT_TRUE(auth->shouldRefreshAccessToken());
}

TEST(KTMOAuth2Authentication, SigningAtOnce) {
  auto auth = offlineAuth();
  auth->setAccessToken(std::string("at"));
  auto secure = request("https://api.example/x");
  EXPECT_TRUE(auth->authorizeRequest(secure));
  EXPECT_EQ(*secure->valueForHTTPHeaderField("Authorization"), "Bearer at");
  EXPECT_TRUE(auth->isAuthorizedRequest(*secure));

  std::optional<plat::Error> error;
  auto plain = request("http://api.example/x");
  auth->authorizeRequest_completionHandler(plain, [&](const std::optional<plat::Error>& e) { error = e; });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kKTMOAuth2ErrorDomain);
  EXPECT_EQ(error->code(), kKTMOAuth2ErrorUnauthorizableRequest);
  EXPECT_FALSE(plain->valueForHTTPHeaderField("Authorization"));
  auth->setShouldAuthorizeAllRequests(true);
  EXPECT_TRUE(auth->authorizeRequest(plain));

  auto empty = offlineAuth();
  auto r = request("https://api.example/x");
  EXPECT_FALSE(empty->authorizeRequest(r));
  // An empty refresh token cannot authorize, even beside an access token.
  auth->setRefreshToken(std::string(""));
  EXPECT_FALSE(auth->canAuthorize());
}

TEST(KTMOAuth2Authentication, PersistenceNeverHoldsTheAccessToken) {
  auto auth = offlineAuth();
  auth->setKeysForResponseDictionary({{"access_token", "secret-at"},
                                      {"refresh_token", "r/t+1"},
                                      {"scope", "a b"},
                                      {"email", "u@example.com"},
                                      {"isVerified", "1"},
                                      {"userID", "42"}});
  std::string persisted = auth->persistenceResponseString();
  EXPECT_EQ(persisted, "email=u%40example.com&isVerified=1&refresh_token=r%2Ft%2B1&scope=a%20b&serviceProvider=Kavora&userID=42");
  auto withoutRefresh = offlineAuth();
  withoutRefresh->setAccessToken(std::string("secret-at"));
  EXPECT_EQ(withoutRefresh->persistenceResponseString().find("secret-at"), std::string::npos);

  auto restored = offlineAuth();
  restored->setKeysForPersistenceResponseString(persisted);
  EXPECT_EQ(*restored->refreshToken(), "r/t+1");
  EXPECT_EQ(restored->userEmail(), "u@example.com");
  EXPECT_FALSE(restored->accessToken());

  auto parsed = *KTMOAuth2Authentication::dictionaryWithResponseString(std::string("a=1&flag&b=x%3Dy&c=1+2"));
  EXPECT_EQ(parsed["flag"], "");
  EXPECT_EQ(parsed["b"], "x=y");
  EXPECT_EQ(parsed["c"], "1+2");
  EXPECT_EQ(KTMOAuth2Authentication::scopeWithStrings({"s1", "s2"}), "s1 s2");
  EXPECT_EQ(*KTMOAuth2Authentication::encodedOAuthValueForString(std::string("!*'();:@&=+$,/?%#[] ")),
            "%21%2A%27%28%29%3B%3A%40%26%3D%2B%24%2C%2F%3F%25%23%5B%5D%20");
}

TEST(KTMOAuth2Authentication, TokenStoreSharedWithCallbacks) {
  // Token answers are merged from the fetch's callback while other threads
  // sign requests; the store stays whole.
  auto auth = offlineAuth();
  auth->setAccessToken(std::string("t0"));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 2000; ++i)
      auth->setKeysForResponseDictionary({{"access_token", "t" + std::to_string(i)}, {"expires_in", 3600}});
    stop = true;
  });
  int signedCount = 0;
  while (!stop) {
    auto r = request("https://api.example/x");
    if (auth->authorizeRequest(r) && r->valueForHTTPHeaderField("Authorization")->rfind("Bearer t", 0) == 0)
      ++signedCount;
  }
  writer.join();
  EXPECT_GT(signedCount, 0);
}

class OAuthWithStandins : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    servers_ = std::make_unique<StandinServers>();
    servers_->addAccount("ann@example.com");
    auth_ = KTMOAuth2Authentication::authenticationWithServiceProvider_tokenURL_redirectURI_clientID_clientSecret(
        "Kavora", plat::URL::URLWithString(servers_->oauth("tokenUrl")), "", kRellixOAuthClientID,
        kRellixOAuthClientSecret);
    auto tokens = servers_->signIn("ann@example.com");
    auth_->setRefreshToken(tokens.find("refresh_token")->stringValue());
  }
  void TearDown() override {
    plat::pumpMainQueueUntilIdle();
    servers_.reset();
  }
  int tokenRequests() {
    auto log = servers_->control("/requests?service=oauth&method=token");
    return log.find("requests") ? static_cast<int>(log.find("requests")->count()) : -1;
  }

  rellix::test::TemporaryHome home_{"oauth-home"};
  std::unique_ptr<StandinServers> servers_;
  std::shared_ptr<KTMOAuth2Authentication> auth_;
};

TEST_F(OAuthWithStandins, TwoRequestsWaitBehindOneRefresh) {
  int refreshed = 0;
  auto center = plat::NotificationCenter::defaultCenter();
  auto token = center->addObserverForName_usingBlock(kKTMOAuth2AccessTokenRefreshed,
                                                     [&](const plat::Notification&) { ++refreshed; });
  auto first = request(servers_->endpoint("socialRpc"));
  auto second = request(servers_->endpoint("socialRpc"));
  std::vector<int> order;
  std::vector<std::optional<plat::Error>> errors(2);
  auth_->authorizeRequest_completionHandler(first, [&](const std::optional<plat::Error>& e) {
    order.push_back(1);
    errors[0] = e;
  });
  auth_->authorizeRequest_completionHandler(second, [&](const std::optional<plat::Error>& e) {
    order.push_back(2);
    errors[1] = e;
  });
  EXPECT_TRUE(auth_->refreshFetcher());
  EXPECT_EQ(auth_->numberOfWaitingRequests(), 2u);
  EXPECT_TRUE(auth_->isAuthorizingRequest(first));
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return order.size() == 2; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  EXPECT_FALSE(errors[0]);
  EXPECT_FALSE(errors[1]);
  const std::string expected = "Bearer " + *auth_->accessToken();
  EXPECT_EQ(*first->valueForHTTPHeaderField("Authorization"), expected);
  EXPECT_EQ(*second->valueForHTTPHeaderField("Authorization"), expected);
  EXPECT_EQ(refreshed, 1);
  EXPECT_EQ(tokenRequests(), 1);
  EXPECT_TRUE(auth_->expirationDate());
  center->removeObserver(token);

  // The new token is good at the user-info service.
  auto check = KTMHTTPFetcher::fetcherWithURLString(servers_->oauth("userInfoUrl"));
  check->setAuthorizer(auth_);
  std::optional<plat::Data> body;
  bool done = false;
  check->beginFetchWithCompletionHandler([&](const std::optional<plat::Data>& d, const std::optional<plat::Error>& e) {
    EXPECT_FALSE(e);
    body = d;
    done = true;
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return done; }));
  EXPECT_NE(plat::stringFromData(*body).find("ann@example.com"), std::string::npos);
}

TEST_F(OAuthWithStandins, RevokedRefreshTokenIsAnAuthenticationFailure) {
  servers_->control("/people/ann@example.com/tokens", "POST", "{\"action\":\"revoke\"}");
  plat::Dictionary failureInfo;
  auto center = plat::NotificationCenter::defaultCenter();
  auto token = center->addObserverForName_usingBlock(kKTMOAuth2AccessTokenRefreshFailed,
                                                     [&](const plat::Notification& n) { failureInfo = n.userInfo(); });
  std::optional<plat::Error> error;
  bool called = false;
  auto r = request(servers_->endpoint("socialRpc"));
  auth_->authorizeRequest_completionHandler(r, [&](const std::optional<plat::Error>& e) {
    error = e;
    called = true;
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return called; }));
  center->removeObserver(token);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->domain(), kKTMOAuth2ErrorDomain);
  EXPECT_EQ(error->code(), 400);
  EXPECT_EQ(KRMResultCodeForError(*error), KRMResultCodeAuthenticationFailure);
  EXPECT_EQ(failureInfo["error"].stringValue(), "invalid_grant");
  EXPECT_FALSE(r->valueForHTTPHeaderField("Authorization"));
}

TEST_F(OAuthWithStandins, PrimeForRefreshGivesAFreshTokenWithoutARequest) {
  auth_->setKeysForResponseDictionary({{"access_token", "stale"}, {"expires_in", 3600}});
  ASSERT_TRUE(auth_->primeForRefresh());
  EXPECT_FALSE(auth_->accessToken());
  bool called = false;
  std::optional<plat::Error> error;
  auth_->authorizeRequest_completionHandler(nullptr, [&](const std::optional<plat::Error>& e) {
    error = e;
    called = true;
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return called; }));
  EXPECT_FALSE(error);
  ASSERT_TRUE(auth_->accessToken());
  EXPECT_NE(*auth_->accessToken(), "stale");
}

}  // namespace

namespace {

TEST(KTMOAuth2Authentication, ARefreshThatCannotBeginFailsOnceAndSignsWithWhatRemains) {
  auto auth = KTMOAuth2Authentication::authenticationWithServiceProvider_tokenURL_redirectURI_clientID_clientSecret(
      "Kavora", plat::URL(), "", "id", "secret");  // no token URL: the fetch cannot begin
  auth->setRefreshToken(std::string("rt"));
  int failures = 0;
  auto center = plat::NotificationCenter::defaultCenter();
  auto token = center->addObserverForName_usingBlock(kKTMOAuth2AccessTokenRefreshFailed,
                                                     [&](const plat::Notification&) { ++failures; });
  std::optional<plat::Error> error;
  int calls = 0;
  auth->authorizeRequest_completionHandler(request("https://api.example/x"), [&](const std::optional<plat::Error>& e) {
    error = e;
    ++calls;
  });
  plat::pumpMainQueueUntil([] { return false; }, 200LL * 1000000LL);
  center->removeObserver(token);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(failures, 1);
  ASSERT_TRUE(error);
  EXPECT_EQ(error->code(), kKTMOAuth2ErrorAuthorizationFailed);
  EXPECT_FALSE(auth->refreshFetcher());
}

}  // namespace
