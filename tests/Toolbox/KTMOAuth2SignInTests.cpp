#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Net/HTTPCookie.h"
#include "StandinServers.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "Toolbox/KTMOAuth2Keychain.h"
#include "Toolbox/KTMOAuth2SignInInternal.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"

namespace {

// The window owner's side of the flow, as the sign-in page has it.
struct Owner {
  std::vector<std::optional<plat::URLRequest>> shown;
  int finishedCalls = 0;
  std::optional<plat::Error> error;
  std::shared_ptr<KTMOAuth2Authentication> auth;
};

std::shared_ptr<KTMOAuth2SignIn> makeSignIn(const KTMOAuth2SignInClass& cls, const std::shared_ptr<Owner>& owner,
                                            const std::shared_ptr<KTMOAuth2Authentication>& auth) {
  return cls.create(
      auth, cls.kavoraAuthorizationURL(), owner,
      [owner](KTMOAuth2SignIn&, const std::optional<plat::URLRequest>& r) { owner->shown.push_back(r); },
      [owner](KTMOAuth2SignIn&, const std::shared_ptr<KTMOAuth2Authentication>& a, const std::optional<plat::Error>& e) {
        ++owner->finishedCalls;
        owner->auth = a;
        owner->error = e;
      });
}

int countNotifications(const char* name, const std::function<void()>& body) {
  int n = 0;
  auto center = plat::NotificationCenter::defaultCenter();
  auto token = center->addObserverForName_usingBlock(name, [&](const plat::Notification&) { ++n; });
  body();
  center->removeObserver(token);
  return n;
}

class SignInWithStandins : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    servers_ = std::make_unique<StandinServers>();
    annID_ = servers_->addAccount("ann@example.com", "secret");
    KTMOAuth2SignInInternal::setAccountsHost(servers_->hostPort("oauth"));
    KTMOAuth2SignInInternal::setAuthorizationHost(servers_->hostPort("oauth"));
    KTMOAuth2SignInInternal::setUserInfoHost(servers_->hostPort("oauth"));
  }
  void TearDown() override {
    plat::pumpMainQueueUntilIdle();
    servers_.reset();
  }
  // What the provider's page does when the user signs in: the form post and
  // the cookies it sets.
  std::vector<plat::HTTPCookie> postSignInForm(const plat::URL& page) {
    plat::URLRequest request(page);
    request.setHTTPMethod("POST");
    request.setValue_forHTTPHeaderField(std::string("application/x-www-form-urlencoded"), "Content-Type");
    auto fetcher = KTMHTTPFetcher::fetcherWithRequest(request);
    fetcher->setCookieStorageMethod(kKTMHTTPFetcherCookieStorageMethodNone);
    fetcher->setPostData(plat::dataFromString("client_id=" + plat::formURLEncode(kRellixOAuthClientID) +
                                              "&Email=ann%40example.com&Passwd=secret&signIn=1"));
    bool done = false;
    fetcher->beginFetchWithCompletionHandler([&](const std::optional<plat::Data>&, const std::optional<plat::Error>& e) {
      EXPECT_FALSE(e);
      done = true;
    });
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return done; }));
    return plat::HTTPCookie::cookiesWithResponse(*fetcher->response());
  }

  rellix::test::TemporaryHome home_{"signin-home"};
  std::unique_ptr<StandinServers> servers_;
  std::string annID_;
};

TEST_F(SignInWithStandins, CodeFromTheCookieThenTokensThenUserInfo) {
  const auto& cls = KTMOAuth2SignInInternal::signInClass();
  auto auth = KTMOAuth2SignIn::standardKavoraAuthenticationForScope_clientID_clientSecret(cls, "https://x/auth/chat",
                                                                                         kRellixOAuthClientID,
                                                                                         kRellixOAuthClientSecret);
  auto owner = std::make_shared<Owner>();
  auto signIn = makeSignIn(cls, owner, auth);
  signIn->setShouldFetchKavoraUserEmail(true);
  ASSERT_TRUE(signIn->startSigningIn());
  ASSERT_EQ(owner->shown.size(), 1u);
  const std::string page = owner->shown[0]->url().absoluteString();
  EXPECT_EQ(page.rfind(servers_->oauth("authorizationUrl") + "?", 0), 0u) << page;
  EXPECT_NE(page.find("client_id="), std::string::npos);
  EXPECT_EQ(page.find("response_type"), std::string::npos);
  EXPECT_NE(*auth->scope(), "https://x/auth/chat");  // the e-mail scope was added

  auto storage = std::make_shared<plat::HTTPCookieStorage>();
  storage->setCookies(postSignInForm(owner->shown[0]->url()));
  int signedIn = countNotifications(kKTMOAuth2UserSignedIn, [&] { EXPECT_TRUE(signIn->cookiesChanged(*storage)); });
  EXPECT_EQ(signedIn, 1);
  EXPECT_TRUE(storage->cookiesForURL(cls.kavoraAuthorizationURL()).empty());  // the code cookie is taken away
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return owner->finishedCalls > 0; }));
  EXPECT_FALSE(owner->error) << owner->error->description();
  EXPECT_FALSE(owner->shown.back());  // the window was closed
  EXPECT_TRUE(auth->canAuthorize());
  EXPECT_TRUE(auth->accessToken());
  EXPECT_EQ(auth->userEmail(), "ann@example.com");
  EXPECT_EQ(*auth->userID(), annID_);
  EXPECT_EQ(*auth->userEmailIsVerified(), "1");
  // The identity came from the user-info service, not from the id_token.
  auto log = servers_->control("/requests?service=oauth&method=userinfo");
  EXPECT_EQ(log.find("requests")->count(), 1u);

  // Saved and read back, the authorization gets a fresh access token.
  auto keychain = KTMOAuth2Keychain::keychainWithStore(plat::Keychain::keychainWithPath(home_.path() + "/kc/keychain.plist"));
  KTMOAuth2Keychain::setDefaultKeychain(keychain);
  KTMOAuth2ViewControllerTouch::setSignInClass(cls);
  ASSERT_TRUE(KTMOAuth2ViewControllerTouch::saveParamsToKeychainForName_authentication("acct", auth));
  auto stored = keychain->passwordForService_account_error("acct", "OAuth", nullptr);
  EXPECT_EQ(stored->find(*auth->accessToken()), std::string::npos);
  auto restored = KTMOAuth2ViewControllerTouch::authForKavoraFromKeychainForName_clientID_clientSecret(
      "acct", kRellixOAuthClientID, kRellixOAuthClientSecret);
  EXPECT_EQ(restored->userEmail(), "ann@example.com");
  EXPECT_EQ(restored->tokenURL(), cls.kavoraTokenURL());
  std::optional<plat::Error> refreshError;
  bool refreshed = false;
  restored->authorizeRequest_completionHandler(nullptr, [&](const std::optional<plat::Error>& e) {
    refreshError = e;
    refreshed = true;
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return refreshed; }));
  EXPECT_FALSE(refreshError);

  // Revocation resets the authorizer and ends the refresh token at the server.
  const std::string refreshToken = *restored->refreshToken();
  KTMOAuth2ViewControllerTouch::revokeTokenForKavoraAuthentication(restored);
  EXPECT_FALSE(restored->refreshToken());
  EXPECT_TRUE(plat::pumpMainQueueUntil([&] {
    return servers_->control("/requests?service=oauth&method=revoke").find("requests")->count() == 1;
  }));
}

TEST(KTMOAuth2SignIn, CookiesTitlesAndEndings) {
  const auto& cls = KTMOAuth2SignInInternal::signInClass();
  KTMOAuth2SignInInternal::setAuthorizationHost(std::string("127.0.0.1:9"));
  auto auth = KTMOAuth2SignIn::standardKavoraAuthenticationForScope_clientID_clientSecret(cls, "s", "id", "secret");
  auto owner = std::make_shared<Owner>();
  auto signIn = makeSignIn(cls, owner, auth);
  plat::HTTPCookieStorage storage;
  const plat::URL page = cls.kavoraAuthorizationURL();
  // A code cookie that page scripts could read is not taken.
  storage.setCookie(plat::HTTPCookie("oauth_code", "c1", page.host(), "/", std::nullopt, true, false));
  EXPECT_FALSE(signIn->cookiesChanged(storage));
  EXPECT_FALSE(auth->code());
  // The internal flow ignores titles.
  EXPECT_FALSE(signIn->titleChanged("Success code=abc"));

  // The base class reads the code from the page title; the token fetch that
  // cannot reach the server ends the flow once.
  auto base = KTMOAuth2SignIn::standardKavoraAuthenticationForScope_clientID_clientSecret(KTMOAuth2SignIn::signInClass(),
                                                                                         "s", "id", "secret");
  base->setTokenURL(plat::URL::URLWithString("https://127.0.0.1:9/o/oauth2/token"));
  auto baseOwner = std::make_shared<Owner>();
  auto baseFlow = makeSignIn(KTMOAuth2SignIn::signInClass(), baseOwner, base);
  EXPECT_TRUE(baseFlow->titleChanged("Success code=abc&state=1"));
  EXPECT_EQ(*base->code(), "abc");
  EXPECT_TRUE(baseFlow->titleChanged("Success code=def"));  // a second answer is ignored
  EXPECT_EQ(*base->code(), "abc");
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return baseOwner->finishedCalls > 0; }));
  baseFlow->windowWasClosed();
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(baseOwner->finishedCalls, 1);
  EXPECT_TRUE(baseOwner->error);

  // Closing the window before an answer ends with -1000.
  signIn->windowWasClosed();
  EXPECT_EQ(owner->finishedCalls, 1);
  EXPECT_EQ(owner->error->code(), kKTMOAuth2ErrorWindowClosed);
  KTMOAuth2SignInInternal::setAuthorizationHost(std::nullopt);
}

TEST(KTMOAuth2SignIn, NetworkLossIsAnnouncedAfterTheInterval) {
  plat::ScopedVirtualClock clock;
  auto auth = KTMOAuth2Authentication::init();
  auto owner = std::make_shared<Owner>();
  auto signIn = makeSignIn(KTMOAuth2SignIn::signInClass(), owner, auth);
  signIn->startReachabilityCheck();
  int lost = 0, found = 0;
  auto center = plat::NotificationCenter::defaultCenter();
  auto t1 = center->addObserverForName_usingBlock(kKTMOAuthNetworkLost, [&](const plat::Notification&) { ++lost; });
  auto t2 = center->addObserverForName_usingBlock(kKTMOAuthNetworkFound, [&](const plat::Notification&) { ++found; });
  // A short loss posts nothing.
  signIn->reachabilityTarget_changedFlags(0);
  plat::VirtualClock::advanceSeconds(29);
  plat::pumpMainQueueUntilIdle();
  signIn->reachabilityTarget_changedFlags(KTMOAuth2SignIn::kReachable);
  EXPECT_EQ(lost + found, 0);
  // A longer one posts the loss once and the return once.
  signIn->reachabilityTarget_changedFlags(KTMOAuth2SignIn::kReachable | KTMOAuth2SignIn::kConnectionRequired);
  plat::VirtualClock::advanceSeconds(31);
  plat::pumpMainQueueUntilIdle();
  signIn->reachabilityTarget_changedFlags(0);
  plat::VirtualClock::advanceSeconds(31);
  plat::pumpMainQueueUntilIdle();
  signIn->reachabilityTarget_changedFlags(KTMOAuth2SignIn::kReachable);
  EXPECT_EQ(lost, 1);
  EXPECT_EQ(found, 1);
  center->removeObserver(t1);
  center->removeObserver(t2);
}

TEST(KTMOAuth2SignIn, WebSafeBase64AndAccountServiceURLs) {
  auto decode = [](const char* s) { return plat::stringFromData(*KTMOAuth2SignIn::decodeWebSafeBase64(std::string(s))); };
  EXPECT_EQ(decode("eyJpZCI6IjEifQ"), "{\"id\":\"1\"}");
  EXPECT_EQ(decode("eyJpZCI6IjEifQ=="), "{\"id\":\"1\"}");
  EXPECT_EQ(decode("-_8"), std::string("\xfb\xff"));
  EXPECT_EQ(decode(""), "");
  EXPECT_FALSE(KTMOAuth2SignIn::decodeWebSafeBase64(std::nullopt));

  KTMOAuth2SignInInternal::setAccountsHost(std::string("accounts.test"));
  // Values go into the query encoded, so that none can add parameters.
  EXPECT_EQ(KTMOAuth2SignInInternal::clientLoginURLString(std::string("a&issueuberauth=1"), std::string("src x"), false),
            "https://accounts.test/accounts/OAuthLogin?source=src%20x&service=a%26issueuberauth%3D1");
  EXPECT_EQ(KTMOAuth2SignInInternal::issueAuthTokenURLString({{"SID", "s=1"}, {"LSID", "l&2"}}, std::nullopt),
            "https://accounts.test/accounts/IssueAuthToken?service=terrel&SID=s%3D1&LSID=l%262");
  EXPECT_EQ(KTMOAuth2SignInInternal::tokenAuthURLWithAuthToken_service_source_URLString("t/1", std::string(""),
                                                                                      std::string("s"), "https://a/?b=c"),
            "https://accounts.test/accounts/TokenAuth?sarp=1&source=s&auth=t%2F1&continue=https%3A%2F%2Fa%2F%3Fb%3Dc");
  auto values = *KTMOAuth2SignInInternal::dictionaryWithClientLoginResponseString(std::string("SID=1\nLSID=2\nbad\n=x\nAuth=\n"));
  EXPECT_EQ(values.size(), 2u);
  EXPECT_EQ(values["LSID"], "2");
  KTMOAuth2SignInInternal::setAccountsHost(std::nullopt);
}

TEST(KTMOAuth2SavedAuthorizations, OneItemPerNameAndNothingForAnUnusableAuthorization) {
  rellix::test::TemporaryFolder home("saved-auth");
  auto store = plat::Keychain::keychainWithPath(home.file("keychain.plist"));
  KTMOAuth2Keychain::setDefaultKeychain(KTMOAuth2Keychain::keychainWithStore(store));
  auto auth = KTMOAuth2Authentication::init();
  auth->setRefreshToken(std::string("r1"));
  EXPECT_TRUE(KTMOAuth2ViewControllerTouch::saveParamsToKeychainForName_authentication("acct", auth));
  auth->setRefreshToken(std::string("r2"));
  EXPECT_TRUE(KTMOAuth2ViewControllerTouch::saveParamsToKeychainForName_authentication("acct", auth));
  EXPECT_EQ(store->itemCount(), 1u);
  auto back = KTMOAuth2Authentication::init();
  EXPECT_TRUE(KTMOAuth2ViewControllerTouch::authorizeFromKeychainForName_authentication("acct", back));
  EXPECT_EQ(*back->refreshToken(), "r2");
  // An authorizer that cannot authorize removes the item instead.
  EXPECT_FALSE(KTMOAuth2ViewControllerTouch::saveParamsToKeychainForName_authentication("acct", KTMOAuth2Authentication::init()));
  EXPECT_EQ(store->itemCount(), 0u);
  EXPECT_FALSE(KTMOAuth2ViewControllerTouch::authorizeFromKeychainForName_authentication("acct", back));
  EXPECT_FALSE(KTMOAuth2ViewControllerTouch::removeAuthFromKeychainForName("acct"));
}

}  // namespace

namespace {

TEST(KTMOAuth2SignIn, RedirectsAndPageFailures) {
  const auto& cls = KTMOAuth2SignIn::signInClass();
  auto auth = KTMOAuth2SignIn::standardKavoraAuthenticationForScope_clientID_clientSecret(cls, "", "id", "secret");
  auth->setTokenURL(plat::URL::URLWithString("https://127.0.0.1:9/o/oauth2/token"));
  auto owner = std::make_shared<Owner>();
  auto signIn = makeSignIn(cls, owner, auth);
  // With the native (out-of-band) redirect URI, redirects carry no answer.
  EXPECT_FALSE(signIn->requestRedirectedToRequest(plat::URLRequest(plat::URL::URLWithString("http://127.0.0.1:9/cb?code=x"))));
  auth->setRedirectURI("http://127.0.0.1:9/cb");
  EXPECT_FALSE(signIn->requestRedirectedToRequest(plat::URLRequest(plat::URL::URLWithString("http://127.0.0.1:9/other?code=x"))));
  EXPECT_TRUE(signIn->requestRedirectedToRequest(
      plat::URLRequest(plat::URL::URLWithString("http://127.0.0.1:9/cb?code=c%3D1&state=s"))));
  EXPECT_EQ(*auth->code(), "c=1");
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return owner->finishedCalls > 0; }));

  // A failure of the authorization page itself ends the flow with it.
  auto other = std::make_shared<Owner>();
  auto second = makeSignIn(cls, other, KTMOAuth2Authentication::init());
  plat::Error unrelated(plat::kURLErrorDomain, plat::kURLErrorTimedOut,
                        {{plat::kErrorFailingURLKey, plat::Value("https://elsewhere.example/x")}});
  EXPECT_FALSE(second->loadFailedWithError(unrelated));
  plat::Error pageFailure(plat::kURLErrorDomain, plat::kURLErrorTimedOut,
                          {{plat::kErrorFailingURLKey, plat::Value(cls.kavoraAuthorizationURL().absoluteString())}});
  EXPECT_TRUE(second->loadFailedWithError(pageFailure));
  EXPECT_EQ(other->finishedCalls, 1);
  EXPECT_EQ(other->error->code(), plat::kURLErrorTimedOut);
  EXPECT_FALSE(other->shown.back());
}

}  // namespace
