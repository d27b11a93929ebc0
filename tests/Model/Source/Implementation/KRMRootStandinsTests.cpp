// The account model against the stand-in OAuth server: a real sign-in
// through the provider's page, the account kept in the keychain and the
// defaults across a restart, and a token revoked at the server dropping
// the account. The chat API's self info is still a fake here.
#include <gtest/gtest.h>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Application/Application.h"
#include "Platform/Foundation/PercentEncoding.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/HTTPCookie.h"
#include "Platform/Net/HTTPCookieStorage.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMOAuth2SignInInternal.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Toolbox/StandinServers.h"

namespace {

using namespace rellix::test;

std::shared_ptr<CPBClientGetSelfInfoResponse> acceptedSelfInfo(const std::string& terrelId) {
  auto response = CPBClientGetSelfInfoResponse::message();
  auto self = CPBClientEntity::message();
  auto id = CPBClientParticipantId::message();
  id->setTerrelId(terrelId);
  self->setId_p(id);
  auto properties = CPBClientEntityProperties::message();
  properties->setType(CPBClientEntityProperties_ProfileTypeVexoUser);
  self->setProperties(properties);
  response->setSelfEntity(self);
  for (auto type : {CPBClientConfigurationBitTypeAllowedForDomain, CPBClientConfigurationBitTypePostixChatArchiveEnabled}) {
    auto bit = CPBClientConfigurationBit::message();
    bit->setConfigurationBitType(type);
    bit->setValue(true);
    response->configurationBitArray()->addObject(bit);
  }
  return response;
}

class Removals : public KRMRootObserver {
 public:
  void root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&,
                                           int32_t reason) override {
    reasons.push_back(reason);
  }
  std::vector<int32_t> reasons;
};

class KRMRootWithStandins : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    plat::UserDefaults::resetStandardUserDefaults();
    plat::Application::setBackendForTesting(std::make_shared<plat::ScriptedApplicationBackend>());
    servers = std::make_unique<StandinServers>();
    annId = servers->addAccount("ann@example.com", "secret");
    settings = KRMRootServiceSettings::fromBuild();
    settings.accountsHost = servers->hostPort("oauth");
    settings.apiFrontEndHost = servers->hostPort("oauth");  // the user-info service answers there too
    factory = std::make_shared<FakePartsFactory>();
  }
  void TearDown() override {
    stopRoot();
    servers.reset();
    plat::Application::setBackendForTesting(nullptr);
    plat::UserDefaults::resetStandardUserDefaults();
  }
  void startRoot() {
    root = KRMRoot::initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
        "B", "en", "2.1", 1, {}, "rellix", false, factory, settings);
    ASSERT_TRUE(root);
    root->addObserver(removals);
  }
  void stopRoot() {
    if (!root) return;
    root->goOfflineWithShutdown(true);
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncKVexoQueue([] {});
    pumpMainQueue();
    root.reset();
    pumpMainQueue();
  }
  // The user's part of the provider's page: the form post, whose cookies
  // carry the code the sign-in takes.
  std::shared_ptr<KTMOAuth2Authentication> signInThroughThePage() {
    const auto& cls = KTMOAuth2SignInInternal::signInClass();
    auto auth = KTMOAuth2SignIn::standardKavoraAuthenticationForScope_clientID_clientSecret(
        cls, root->oAuth2Scope(), root->clientId(), root->clientSecret());
    std::optional<plat::URLRequest> page;
    bool finished = false;
    std::optional<plat::Error> error;
    auto owner = std::make_shared<int>(0);
    auto signIn = cls.create(
        auth, cls.kavoraAuthorizationURL(), owner,
        [&](KTMOAuth2SignIn&, const std::optional<plat::URLRequest>& r) {
          if (r) page = r;
        },
        [&](KTMOAuth2SignIn&, const std::shared_ptr<KTMOAuth2Authentication>&, const std::optional<plat::Error>& e) {
          finished = true;
          error = e;
        });
    signIn->setShouldFetchKavoraUserEmail(true);
    EXPECT_TRUE(signIn->startSigningIn());
    EXPECT_TRUE(page);
    if (!page) return nullptr;
    plat::URLRequest post(page->url());
    post.setHTTPMethod("POST");
    post.setValue_forHTTPHeaderField(std::string("application/x-www-form-urlencoded"), "Content-Type");
    auto fetcher = KTMHTTPFetcher::fetcherWithRequest(post);
    fetcher->setCookieStorageMethod(kKTMHTTPFetcherCookieStorageMethodNone);
    fetcher->setPostData(plat::dataFromString("client_id=" + plat::formURLEncode(root->clientId()) +
                                              "&Email=ann%40example.com&Passwd=secret&signIn=1"));
    bool posted = false;
    fetcher->beginFetchWithCompletionHandler([&](const std::optional<plat::Data>&, const std::optional<plat::Error>&) {
      posted = true;
    });
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return posted; }));
    auto storage = std::make_shared<plat::HTTPCookieStorage>();
    storage->setCookies(plat::HTTPCookie::cookiesWithResponse(*fetcher->response()));
    EXPECT_TRUE(signIn->cookiesChanged(*storage));
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return finished; }));
    EXPECT_FALSE(error);
    return auth;
  }

  TemporaryHome home{"account-standins"};
  std::unique_ptr<StandinServers> servers;
  std::string annId;
  KRMRootServiceSettings settings;
  std::shared_ptr<FakePartsFactory> factory;
  std::shared_ptr<KRMRoot> root;
  std::shared_ptr<Removals> removals = std::make_shared<Removals>();
};

TEST_F(KRMRootWithStandins, SignedInAccountSurvivesARestartAndARevokedTokenDropsIt) {
  startRoot();
  auto auth = signInThroughThePage();
  ASSERT_TRUE(auth && auth->canAuthorize());
  EXPECT_EQ(auth->userEmail(), "ann@example.com");
  factory->checkChat->selfInfoResponse = acceptedSelfInfo(annId);
  factory->partsFor("ann@example.com").chat->selfInfoResponse = acceptedSelfInfo(annId);
  int32_t added = -1;
  root->addNewUserClientWithOAuth2Authentication_completionHandler(auth, [&](int32_t code, auto) { added = code; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return added != -1; }));
  ASSERT_EQ(added, 0);

  // A new process: only the keychain and the defaults remain.
  stopRoot();
  startRoot();
  ASSERT_EQ(root->userClients().size(), 1u);
  auto client = root->userClients()[0];
  auto account = client->userAccount();
  EXPECT_EQ(account->emailAddress(), "ann@example.com");
  EXPECT_EQ(account->terrelId(), annId);
  const std::string refreshToken = account->refreshToken();
  ASSERT_FALSE(refreshToken.empty());

  // The restored token still works at the server...
  std::string accessToken;
  bool fetched = false;
  account->fetchAccessTokenWithCompletionHandler([&](const std::string& token, const plat::Error&) {
    accessToken = token;
    fetched = true;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return fetched; }));
  EXPECT_FALSE(accessToken.empty());

  // ...until it is revoked there. The next refresh is refused; the party that
  // saw the refusal (the XMPP sign-in does this) invalidates the account.
  servers->control("/tokens/revoke", "POST", "{\"token\":\"" + refreshToken + "\"}");
  fetched = false;
  plat::Error refusal;
  account->fetchAccessTokenWithCompletionHandler([&](const std::string&, const plat::Error& e) {
    refusal = e;
    fetched = true;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return fetched; }));
  EXPECT_NE(refusal.code(), 0);
  account->invalidateAuthenticationWithRefreshToken(refreshToken);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return removals->reasons.size() == 1; }));
  EXPECT_EQ(removals->reasons[0], 1);
  EXPECT_TRUE(root->userClients().empty());
  auto item = KTMOAuth2ViewControllerTouch::authForKavoraFromKeychainForName_clientID_clientSecret(
      account->oAuth2KeyChainName(), root->clientId(), root->clientSecret());
  EXPECT_FALSE(item && item->canAuthorize());
}

}  // namespace
