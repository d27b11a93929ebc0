// An account added to a root whose parts come from the live factory with
// the social-network maker set up as the application does it: the user
// client's social-network client, the persons' view of the same syncer and
// the syncer's owner all work against the stand-ins.
#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Analytics/KRMAnalyticsSettings.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsSyncer.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsSyncer.h"
#include "Model/Source/Implementation/KRMDeferredConversationsClient.h"
#include "Model/Source/Implementation/KRMLiveUserClientPartsFactory.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoClientAdapter.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoUserClientParts.h"
#include "Platform/Application/Application.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Model/Source/Implementation/ProviderSignIn.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Toolbox/StandinServers.h"

namespace {

using namespace rellix::test;

class BlockWatcher : public KRMUserClientObserver {
 public:
  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>&,
                                                 const std::shared_ptr<void>& entity) override {
    if (entity) ++blocked;
  }
  std::atomic<int> blocked{0};
};

class KVexoThroughTheRoot : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    plat::UserDefaults::resetStandardUserDefaults();
    plat::Application::setBackendForTesting(std::make_shared<plat::ScriptedApplicationBackend>());
    servers = std::make_unique<StandinServers>();
    ASSERT_FALSE(HasFailure()) << "no stand-ins to test against";
    annId = person("ann@example.com");
    boId = person("bo@example.com");
    cyId = person("cy@example.com");
    focus = servers->control("/people/" + annId + "/circles", "POST",
                             "{\"name\":\"Friends\",\"members\":[\"" + boId + "\",\"" + cyId + "\"]}")
                .find("focusId")
                ->stringValue();

    settings = KRMRootServiceSettings::fromBuild();
    settings.accountsHost = servers->hostPort("oauth");
    settings.apiFrontEndHost = servers->hostPort("frontend");
    settings.webHost = servers->hostPort("oauth");
    settings.analyticsHost = servers->hostPort("analytics");
    settings.feedbackHost = servers->hostPort("feedback");
    settings.photosHost = servers->hostPort("photos");
    // No XMPP server here: the social network does not wait for the chat
    // connection, which is refused at once.
    settings.xmppHost = settings.xmppBetaHost = "127.0.0.1";
    settings.xmppPort = 1;
    auto factory = KRMLiveUserClientPartsFactory::factoryWithSettings(settings);
    KRMKVexoSetUpPartsFactory(*factory);
    root = KRMRoot::initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
        "B", "en", "2.1", 1, {}, "rellix", false, factory, settings);
    ASSERT_TRUE(root);
  }
  void TearDown() override {
    if (root) {
      root->goOfflineWithShutdown(true);
      drainModelQueues();
      client.reset();
      root.reset();
      KRCSharedAsyncQueues()->waitForSignalingThreadFinish();
      pumpMainQueue();
    }
    servers.reset();
    plat::Application::setBackendForTesting(nullptr);
    plat::UserDefaults::resetStandardUserDefaults();
  }
  // A person the chat server takes as an account.
  std::string person(const std::string& email) {
    const std::string id = servers->addAccount(email, "pw-" + email);
    servers->control("/people/" + email, "POST", R"({"configBits": {"5": true, "6": true}})");
    return id;
  }
  void addAnn() {
    auto auth = signInThroughTheProvidersPage(*root, "ann@example.com", "pw-ann@example.com");
    ASSERT_TRUE(auth && auth->canAuthorize());
    int32_t code = -1;
    root->addNewUserClientWithOAuth2Authentication_completionHandler(auth, [&](int32_t c, std::shared_ptr<KRMUserClient> added) {
      code = c;
      client = added;
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
    ASSERT_EQ(code, 0);
    ASSERT_TRUE(client);
  }
  static bool waitFor(const std::function<bool()>& done) {
    return plat::pumpMainQueueUntil(done, 30LL * 1000000000LL) || done();
  }

  TemporaryHome home{"kvexo-root"};
  ScopedTestAnalytics analytics;
  std::unique_ptr<StandinServers> servers;
  std::string annId, boId, cyId, focus;
  KRMRootServiceSettings settings;
  std::shared_ptr<KRMRoot> root;
  std::shared_ptr<KRMUserClient> client;
};

TEST_F(KVexoThroughTheRoot, AnAddedAccountSyncsItsCirclesAndBlocksThroughItsOwnParts) {
  ASSERT_NO_FATAL_FAILURE(addAnn());
  auto adapter = std::dynamic_pointer_cast<KRMKVexoClientAdapter>(client->vexoClient());
  ASSERT_TRUE(adapter) << "the user client holds no social-network syncer";
  auto syncer = adapter->syncer();
  // Started on the account's database and online: a complete sync leaves
  // the next round waiting.
  ASSERT_TRUE(waitFor([&] { return client->state() >= KRMUserClient::kStateInitialized && syncer->hasPendingSyncTask(); }));
  // The persons took the same syncer and hear its block changes.
  EXPECT_TRUE(syncer->delegate());

  // The user client's view answers the circle with both members.
  std::atomic<int32_t> code{-1};
  std::vector<std::shared_ptr<void>> circles;
  client->vexoClient()->vexoCirclesFromFocusIds_completionHandler({focus}, [&](int32_t c, std::vector<std::shared_ptr<void>> cs) {
    circles = std::move(cs);
    code = c;
  });
  ASSERT_TRUE(waitFor([&] { return code.load() != -1; }));
  ASSERT_EQ(code.load(), 0);
  ASSERT_EQ(circles.size(), 1u);
  EXPECT_EQ(std::static_pointer_cast<KRMKVexoCircle>(circles[0])->memberCount(), 2u);
  code = -1;
  std::shared_ptr<void> bo;
  client->vexoClient()->vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      boId, false, [&](int32_t c, std::shared_ptr<void> p) {
        bo = std::move(p);
        code = c;
      });
  ASSERT_TRUE(waitFor([&] { return code.load() != -1; }));
  EXPECT_EQ(code.load(), 0);
  EXPECT_TRUE(bo);

  // A block goes to the server, and the syncer's owner (this user client)
  // tells the account's observers about the person.
  auto watcher = std::make_shared<BlockWatcher>();
  client->addObserver(watcher);
  code = -1;
  syncer->block_obfuscatedTerrelId_displayName_completionHandler(true, boId, "Bo", [&](int32_t c) { code = c; });
  ASSERT_TRUE(waitFor([&] { return code.load() != -1 && watcher->blocked.load() == 1; })) << "code " << code.load();
  EXPECT_EQ(code.load(), 0);
  const auto ann = servers->control("/people/" + annId);
  const plat::Value* blocked = ann.find("blocked");
  ASSERT_TRUE(blocked && blocked->isArray());
  ASSERT_EQ(blocked->count(), 1u);
  EXPECT_EQ(blocked->arrayValue()[0].stringValue(), boId);
  client->removeObserver(watcher);
}

TEST_F(KVexoThroughTheRoot, TheServicesSettingsReachTheOwnerTheAnalyticsAndTheAvatars) {
  ASSERT_NO_FATAL_FAILURE(addAnn());
  KRMKVexoUserClientOwner owner(client);
  EXPECT_EQ(owner.selfEmailAddress(), "ann@example.com");
  EXPECT_EQ(owner.selfTerrelId(), annId);
  EXPECT_EQ(owner.userClientForAvatars().lock(), client);

  // Call statistics go through the first account's call API client.
  EXPECT_TRUE(KRMLiveUserClientPartsFactory::dorvanTavloClientOfUserClient(client));
  EXPECT_EQ(KRMAnalyticsGetSettings().collectionHost, settings.analyticsHost);
  EXPECT_EQ(KRMAnalyticsGetSettings().feedbackHost, settings.feedbackHost);

  // The stand-ins' photo host is one of the maker's own; another is not.
  auto avatars = std::dynamic_pointer_cast<KRMAvatarsSyncer>(root->avatarsClient());
  ASSERT_TRUE(avatars);
  EXPECT_TRUE(avatars->isAuthorizedHostForUrlString("https://" + settings.photosHost + "/a/1/2/s0/photo.jpg"));
  EXPECT_FALSE(avatars->isAuthorizedHostForUrlString("https://photos.elsewhere.test/a/1/2/s0/photo.jpg"));
}

// The conversations syncer is made once the chat database is open and the
// persons have started: a conversation someone began before the account
// was added is found through the account's own conversations client.
TEST_F(KVexoThroughTheRoot, TheConversationsSyncerIsMadeOverTheOpenChatStore) {
  const auto conversation = servers->control(
      "/conversations", "POST",
      "{\"creator\":\"bo@example.com\",\"participants\":[\"ann@example.com\"],\"status\":\"active\"}");
  ASSERT_TRUE(conversation.find("id"));
  const std::string conversationId = conversation.find("id")->stringValue();
  servers->control("/conversations/" + conversationId + "/messages", "POST",
                   "{\"sender\":\"bo@example.com\",\"text\":\"hello ann\"}");
  ASSERT_NO_FATAL_FAILURE(addAnn());
  auto deferred = std::dynamic_pointer_cast<KRMDeferredConversationsClient>(client->conversationsClient());
  ASSERT_TRUE(deferred);
  ASSERT_TRUE(waitFor([&] { return client->state() >= KRMUserClient::kStateInitialized; }));
  auto syncer = std::dynamic_pointer_cast<KRMConversationsSyncer>(deferred->syncer());
  ASSERT_TRUE(syncer) << "no conversations syncer after the stores started";
  EXPECT_TRUE(waitFor([&] { return syncer->isOnline(); }));

  std::atomic<int32_t> code{-1};
  std::shared_ptr<KRMConversation> found;
  client->conversationsClient()->queryConversationFromConversationId_completionHandler(
      KRMConversationId(conversationId), [&](int32_t c, std::shared_ptr<KRMConversation> conversation) {
        found = std::move(conversation);
        code = c;
      });
  ASSERT_TRUE(waitFor([&] { return code.load() != -1; }));
  EXPECT_EQ(code.load(), 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->conversationId().value(), conversationId);
}

}  // namespace
