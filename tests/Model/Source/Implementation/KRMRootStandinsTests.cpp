// The account model against the stand-in servers: a real sign-in through
// the provider's page, the account kept in the keychain and the defaults
// across a restart, and a token revoked at the server dropping the account;
// then accounts going online over XMPP (prosody with our token and push
// plug-ins, and the push component) with the application's own parts, where
// fakes stand in only for the parts this build does not make yet.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/KRMLiveUserClientPartsFactory.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Net/URLConnection.h"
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
#include "tests/Model/Source/Implementation/ProviderSignIn.h"
#include "tests/Model/Source/Implementation/RootTestSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Toolbox/StandinServers.h"
#include "tests/Support/XmppPeers.h"

namespace {

using namespace rellix::test;

// The self info of an account the server takes: a social-network user whose
// domain allows chat, with the chat archive on.
std::shared_ptr<CPBClientGetSelfInfoResponse> acceptedSelfInfo(const std::string& terrelId) {
  return root_test::selfInfo(terrelId, CPBClientEntityProperties_ProfileTypeVexoUser, false, true, true);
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
    drainModelQueues();
    root.reset();
    pumpMainQueue();
  }
  std::shared_ptr<KTMOAuth2Authentication> signInThroughThePage() {
    return signInThroughTheProvidersPage(*root, "ann@example.com", "secret");
  }

  TemporaryHome home{"account-standins"};
  ScopedTestAnalytics analytics;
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

// ---- Online over XMPP -------------------------------------------------------

// The application's parts for each account, with the fakes filling in only
// what the live factory leaves null (so the test keeps its shape as the
// real parts arrive).
class OnlineParts : public KRMUserClientPartsFactory {
 public:
  explicit OnlineParts(std::shared_ptr<KRMLiveUserClientPartsFactory> live) : live_(std::move(live)) {}
  KRMUserClientPartSet partsForUserClient(const std::shared_ptr<KRMUserClient>& client,
                                          const std::shared_ptr<KRMUserAccount>& account,
                                          const KRMUserClientStores& stores) override {
    auto parts = live_->partsForUserClient(client, account, stores);
    auto& fake = fakes.partsFor(account->emailAddress());
    if (!parts.dorvanChatClient) parts.dorvanChatClient = fake.chat;
    if (!parts.dorvanTavloClient) parts.dorvanTavloClient = fake.tavlos;
    if (!parts.vexoSyncer) parts.vexoSyncer = fake.syncers;
    if (!parts.personsSyncer) parts.personsSyncer = fake.syncers;
    // The pushed-state path is watched through the fake conversations
    // syncer, whatever the live factory makes (unless a test wants the
    // live one).
    if (!liveConversationsSyncer || !parts.conversationsSyncer) parts.conversationsSyncer = fake.syncers;
    EXPECT_TRUE(parts.xmppClient && parts.dorvanChatClient && parts.dorvanTavloClient && parts.personsSyncer &&
                parts.vexoSyncer)
        << "the live factory left out a part it has";
    return parts;
  }
  std::shared_ptr<KRMDorvanChatApi> chatClientForAccount(const std::shared_ptr<KRMUserAccount>& account) override {
    auto chat = live_->chatClientForAccount(account);
    return chat ? chat : fakes.partsFor(account->emailAddress()).chat;
  }
  std::shared_ptr<KRMTavloProtocol> tavloForUserClient(const std::shared_ptr<KRMUserClient>& client, const std::string& id,
                                                       const std::string& nick, int32_t ringMode, bool video) override {
    return live_->tavloForUserClient(client, id, nick, ringMode, video);
  }
  FakePartsFactory fakes;
  bool liveConversationsSyncer = false;

 private:
  std::shared_ptr<KRMLiveUserClientPartsFactory> live_;
};

// What a user client says of its connection, and the chat messages that
// reach it as new events (callback queue; read on the main queue after a
// wait). The first message's conversation is held, so that a sync writing
// into it tells it.
class ConnectionWatcher : public KRMUserClientObserver {
 public:
  void userClient_didGoOfflineWithResultCode_willRetry(const std::shared_ptr<KRMUserClient>&, int32_t,
                                                       bool willRetry) override {
    ++offline;
    retries = willRetry;
  }
  void userClientDidComeBackOnline(const std::shared_ptr<KRMUserClient>&) override { ++backOnline; }
  void userClient_receivedNewEvent(const std::shared_ptr<KRMUserClient>&,
                                   const std::shared_ptr<KRMConversationEvent>& event) override {
    auto chat = std::dynamic_pointer_cast<KRMConversationChatEvent>(event);
    if (!chat) return;
    std::lock_guard<std::mutex> lock(mutex);
    texts.push_back(chat->chatEventContent() ? chat->chatEventContent()->plainText() : std::string());
    if (!conversation) conversation = chat->conversation();
    ++messages;
  }
  std::vector<std::string> receivedTexts() {
    std::lock_guard<std::mutex> lock(mutex);
    return texts;
  }
  // Main queue: the text of the held conversation's preview event.
  std::string previewText() {
    std::shared_ptr<KRMConversation> held;
    {
      std::lock_guard<std::mutex> lock(mutex);
      held = conversation;
    }
    auto preview = held ? std::dynamic_pointer_cast<KRMConversationChatEvent>(held->previewEvent()) : nullptr;
    return preview && preview->chatEventContent() ? preview->chatEventContent()->plainText() : std::string();
  }
  std::atomic<int> offline{0}, backOnline{0}, messages{0};
  std::atomic<bool> retries{false};

 private:
  std::mutex mutex;
  std::vector<std::string> texts;
  std::shared_ptr<KRMConversation> conversation;
};

class BatchCounter : public KRMTestUserClientObserver {
 public:
  void userClient_receivedBatchUpdate(const std::shared_ptr<KRMUserClient>&,
                                      const std::shared_ptr<CPBClientBatchUpdate>&) override {
    ++batches;
  }
  int batches = 0;
};

constexpr int64_t kSecond = 1000000000LL;

class KRMRootOnline : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    RELLIX_REQUIRE_PEER("prosody");
    RELLIX_REQUIRE_PEER("openssl");
    ASSERT_TRUE(standins.ok());
    plat::UserDefaults::resetStandardUserDefaults();
    plat::Application::setBackendForTesting(std::make_shared<plat::ScriptedApplicationBackend>());
    plat::URLConnection::setAdditionalCertificateAuthorityFile(standins.caFile());
    std::string error;
    ASSERT_TRUE(vesk::test::StartPushPeers(standins, prosody, &push, &error)) << error;

    // The services from the stand-ins' addresses file; the XMPP server is
    // started here, beside them.
    ASSERT_TRUE(KRMRootServiceSettings::fromStandinsAddressesFile(standins.stateDir() + "/addresses.json", &settings));
    settings.xmppHost = settings.xmppBetaHost = "127.0.0.1";
    settings.xmppPort = prosody.clientPort();
    settings.xmppPushSenderJid = prosody.options().pushComponentDomain;
    settings.trustedCAFile = prosody.caFile();
    auto live = KRMLiveUserClientPartsFactory::factoryWithSettings(settings);
    // The social network's syncer comes from the shell: here a fake, which
    // the user client must hold as its social-network client.
    live->setVexoPartsMaker([this](const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMUserAccount>& account,
                                   const KRMUserClientStores& stores) {
      EXPECT_TRUE(stores.chatDatabase && stores.vexoDatabase);
      return KRMLiveUserClientPartsFactory::VexoParts{parts->fakes.partsFor(account->emailAddress()).syncers, nullptr, nullptr};
    });
    parts = std::make_shared<OnlineParts>(live);
    root = KRMRoot::initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
        "B", "en", "2.1", 1, {}, "rellix", false, parts, settings);
    ASSERT_TRUE(root);
    root->addObserver(removals);
  }
  void TearDown() override {
    if (root) {
      root->goOfflineWithShutdown(true);
      drainModelQueues();
      root.reset();
      parts.reset();
      // The connection managers go on the signaling thread.
      KRCSharedAsyncQueues()->waitForSignalingThreadFinish();
      pumpMainQueue();
    }
    push.reset();
    prosody.Stop();
    plat::Application::setBackendForTesting(nullptr);
    plat::UserDefaults::resetStandardUserDefaults();
  }

  // A person of the stand-ins whose account the chat server takes; the
  // person's id.
  std::string makePerson(const std::string& email) {
    vesk::test::Control(standins.control() + "/people", "POST",
                        nlohmann::json{{"email", email}, {"password", "pw-" + email}, {"displayName", email}}.dump());
    auto person = vesk::test::Control(standins.control() + "/people/" + email, "POST",
                                      R"({"configBits": {"5": true, "6": true}})");
    EXPECT_TRUE(person.is_object() && person.contains("id"));
    return person.is_object() && person.contains("id") ? person["id"].get<std::string>() : std::string();
  }
  // Signs the person in through the provider's page and adds the account.
  std::shared_ptr<KRMUserClient> addAccount(const std::string& email) {
    auto auth = signInThroughTheProvidersPage(*root, email, "pw-" + email);
    EXPECT_TRUE(auth && auth->canAuthorize());
    if (!auth) return nullptr;
    int32_t code = -1;
    std::shared_ptr<KRMUserClient> client;
    root->addNewUserClientWithOAuth2Authentication_completionHandler(auth, [&](int32_t c, std::shared_ptr<KRMUserClient> added) {
      code = c;
      client = added;
    });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
    EXPECT_EQ(code, 0);
    if (client) {
      auto counter = std::make_shared<BatchCounter>();
      counters[email] = counter;
      client->addObserver(counter);
    }
    return client;
  }
  // Generous: a sign-in through prosody beside the whole suite running in
  // parallel can take tens of seconds.
  bool waitFor(const std::function<bool()>& done) { return plat::pumpMainQueueUntil(done, 60 * kSecond) || done(); }
  // Someone else starts a conversation with `email`: the stand-ins queue a
  // push batch for each member.
  void conversationFor(const std::string& email) {
    vesk::test::Control(standins.control() + "/conversations", "POST",
                        nlohmann::json{{"creator", "zed@rellix.test"}, {"participants", {email}}, {"status", "active"}}.dump());
  }
  size_t appliedFor(const std::string& email) {
    auto& syncers = *parts->fakes.partsFor(email).syncers;
    std::lock_guard<std::mutex> lock(syncers.mutex);
    return syncers.applied.size();
  }

  vesk::test::Standins standins;
  rellix::test::ProsodyServer prosody;
  std::unique_ptr<vesk::test::PushComponent> push;
  TemporaryHome home{"account-online"};
  ScopedTestAnalytics analytics;
  KRMRootServiceSettings settings;
  std::shared_ptr<OnlineParts> parts;
  std::shared_ptr<KRMRoot> root;
  std::shared_ptr<Removals> removals = std::make_shared<Removals>();
  std::map<std::string, std::shared_ptr<BatchCounter>> counters;
};

TEST_F(KRMRootOnline, ANewAccountGoesOnlineAndItsPushesReachThePushedStatePath) {
  makePerson("zed@rellix.test");
  makePerson("ann@rellix.test");
  auto ann = addAccount("ann@rellix.test");
  ASSERT_TRUE(ann);
  // Stores started, then signed in to XMPP with the account's own token.
  ASSERT_TRUE(waitFor([&] { return ann->state() == KRMUserClient::kStateConnected; })) << prosody.LogTail();
  EXPECT_EQ(ann->previousDisconnectionResultCode(), 0);

  conversationFor("ann@rellix.test");
  ASSERT_TRUE(waitFor([&] { return counters["ann@rellix.test"]->batches >= 1 && appliedFor("ann@rellix.test") >= 1; }))
      << push->log() << prosody.LogTail();
  auto& syncers = *parts->fakes.partsFor("ann@rellix.test").syncers;
  std::lock_guard<std::mutex> lock(syncers.mutex);
  EXPECT_GE(syncers.primings, 1);
  // The new conversation, or the event that brought ann into it.
  const int field = syncers.applied.front().field;
  EXPECT_TRUE(field == 2 || field == 3) << field;
  EXPECT_TRUE(syncers.applied.front().update->hasClientConversation());

  // The account checks came from the stand-ins' chat API, through the
  // account's own token; going online a moment later took the self info
  // the root had just fetched rather than asking again.
  EXPECT_EQ(vesk::test::Control(standins.control() +
                                    "/requests?service=chat&method=contacts/getselfinfo&account=ann@rellix.test",
                                "GET")["requests"]
                .size(),
            1u);
}

// The XMPP server goes away and comes back while the account is signed in:
// the client says it is offline, keeps trying, and says when it is back,
// with the account still there; what was written meanwhile is caught up,
// and pushes come again.
TEST_F(KRMRootOnline, AServerRestartIsRiddenOutAndTheClientSaysSo) {
  parts->liveConversationsSyncer = true;
  makePerson("zed@rellix.test");
  makePerson("ann@rellix.test");
  auto ann = addAccount("ann@rellix.test");
  ASSERT_TRUE(ann);
  auto watcher = std::make_shared<ConnectionWatcher>();
  ann->addObserver(watcher);
  ASSERT_TRUE(waitFor([&] { return ann->state() == KRMUserClient::kStateConnected; })) << prosody.LogTail();
  auto conversation = vesk::test::Control(
      standins.control() + "/conversations", "POST",
      nlohmann::json{{"creator", "zed@rellix.test"}, {"participants", {"ann@rellix.test"}}, {"status", "active"}}.dump());
  ASSERT_TRUE(conversation.is_object() && conversation.contains("id"));
  const std::string messages = standins.control() + "/conversations/" + conversation["id"].get<std::string>() + "/messages";
  vesk::test::Control(messages, "POST", R"({"sender": "zed@rellix.test", "text": "before"})");
  ASSERT_TRUE(waitFor([&] { return watcher->messages >= 1; })) << push->log();

  prosody.Kill();
  ASSERT_TRUE(waitFor([&] { return watcher->offline == 1; }));
  EXPECT_TRUE(watcher->retries);
  vesk::test::Control(messages, "POST", R"({"sender": "zed@rellix.test", "text": "meanwhile"})");
  std::string error;
  ASSERT_TRUE(prosody.Restart(&error)) << error;
  ASSERT_TRUE(waitFor([&] { return ann->state() == KRMUserClient::kStateConnected && watcher->backOnline == 1; }))
      << prosody.LogTail();
  EXPECT_EQ(watcher->offline, 1);
  EXPECT_EQ(root->userClients().size(), 1u);  // nothing dropped the account

  // What was written while the server was down comes by the catch-up sync,
  // which writes it into the store and tells the conversation; what is
  // written once that sync has caught up (the next pass is minutes away)
  // can only come by push, and comes as a new event.
  EXPECT_TRUE(waitFor([&] { return watcher->previewText() == "meanwhile" && !ann->isConversationSyncOngoing(); }))
      << "preview: " << watcher->previewText() << "\n" << prosody.LogTail();
  vesk::test::Control(messages, "POST", R"({"sender": "zed@rellix.test", "text": "after"})");
  EXPECT_TRUE(waitFor([&] { return watcher->messages >= 2; })) << push->log() << prosody.LogTail();
  EXPECT_EQ(watcher->receivedTexts(), (std::vector<std::string>{"before", "after"}));
  EXPECT_TRUE(waitFor([&] { return watcher->previewText() == "after"; })) << watcher->previewText();
}

// A call's push payload: the details come from the stand-ins' call API,
// the inviter from the persons syncer (fetched through the chat API).
TEST_F(KRMRootOnline, ACallPayloadIsAnsweredFromTheCallApiAndThePersons) {
  const std::string zedId = makePerson("zed@rellix.test");
  const std::string annId = makePerson("ann@rellix.test");
  auto ann = addAccount("ann@rellix.test");
  ASSERT_TRUE(ann);
  ASSERT_TRUE(waitFor([&] { return ann->state() == KRMUserClient::kStateConnected; })) << prosody.LogTail();
  auto conversation = vesk::test::Control(
      standins.control() + "/conversations", "POST",
      nlohmann::json{{"creator", "zed@rellix.test"}, {"participants", {"ann@rellix.test"}}, {"status", "active"}}.dump());
  ASSERT_TRUE(conversation.contains("id"));
  const std::string conversationId = conversation["id"];
  auto call = vesk::test::Control(standins.control() + "/calls", "POST",
                                  nlohmann::json{{"conversation", conversationId}, {"person", "zed@rellix.test"},
                                                 {"action", "join"}}
                                      .dump());
  ASSERT_TRUE(call.contains("id")) << call.dump();

  plat::Dictionary payload;
  payload["hid"] = plat::Value(call["id"].get<std::string>());
  payload["d"] = plat::Value(annId + ":" + zedId + ":nick");
  int32_t code = -1;
  std::shared_ptr<KRMRemoteNotificationAnswer> answer;
  root->modelObjectForRemoteNotification_completionHandler(payload, [&](int32_t c, auto a) {
    code = c;
    answer = a;
  });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(answer);
  EXPECT_TRUE(answer->inviter);
  EXPECT_EQ(parts->fakes.partsFor("ann@rellix.test").syncers->queriedConversations,
            std::vector<std::string>{conversationId});
}

TEST_F(KRMRootOnline, OneAccountLosingItsServerLeavesTheOtherOnline) {
  makePerson("zed@rellix.test");
  makePerson("ann@rellix.test");
  makePerson("bob@rellix.test");
  auto ann = addAccount("ann@rellix.test");
  auto bob = addAccount("bob@rellix.test");
  ASSERT_TRUE(ann && bob);
  ASSERT_TRUE(waitFor([&] {
    return ann->state() == KRMUserClient::kStateConnected && bob->state() == KRMUserClient::kStateConnected;
  })) << prosody.LogTail();

  // Ann's tokens are revoked at the server; her next sign-in is refused,
  // which drops her account (reason 1) and nothing else.
  vesk::test::Control(standins.control() + "/people/ann@rellix.test/tokens", "POST", R"({"action": "revoke"})");
  ann->resetXmppConnection();
  ASSERT_TRUE(waitFor([&] { return removals->reasons.size() == 1; })) << prosody.LogTail();
  EXPECT_EQ(removals->reasons[0], 1);
  ASSERT_EQ(root->userClients().size(), 1u);
  EXPECT_EQ(root->userClients()[0], bob);
  EXPECT_EQ(root->signedOutEmailAddresses(), std::vector<std::string>{"ann@rellix.test"});

  // Bob never noticed: still connected, and his pushes still come.
  EXPECT_EQ(bob->state(), KRMUserClient::kStateConnected);
  EXPECT_EQ(bob->previousDisconnectionResultCode(), 0);
  EXPECT_FALSE(root->didAnyUserClientHaveErrorConnecting());
  conversationFor("bob@rellix.test");
  EXPECT_TRUE(waitFor([&] { return appliedFor("bob@rellix.test") >= 1; })) << push->log();
  EXPECT_EQ(bob->state(), KRMUserClient::kStateConnected);
}

}  // namespace

// Asks the first page of the inbox and of the invitations the moment the
// account leaves its start, as the conversation list does (main queue),
// and keeps every answer (callback queue).
class FirstPagesOnStart : public KRMUserClientObserver {
 public:
  struct Answer {
    int32_t group;
    int32_t code;
    std::vector<std::string> ids;
  };
  void userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>& client, int32_t) override {
    if (asked_.exchange(true)) return;
    for (int32_t group : {kInbox, kInvitations}) {
      requests_.push_back(client->queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
          std::nullopt, group, kNewestPage, 50,
          [this, group](int32_t code, std::vector<std::shared_ptr<KRMConversation>> found) {
            Answer answer{group, code, {}};
            for (const auto& conversation : found) {
              if (conversation && !conversation->syncConversationId().value().empty()) answer.ids.push_back(conversation->syncConversationId().value());
            }
            std::lock_guard<std::mutex> lock(mutex_);
            answers_.push_back(std::move(answer));
          }));
    }
  }
  std::vector<Answer> answers() {
    std::lock_guard<std::mutex> lock(mutex_);
    return answers_;
  }
  // Every page asked has had its last word (anything but the store's page
  // with the server's to follow).
  bool allFinal() {
    std::lock_guard<std::mutex> lock(mutex_);
    size_t finals = 0;
    for (const auto& answer : answers_) finals += answer.code != kServerFollows;
    return asked_ && finals == requests_.size();
  }
  static constexpr int32_t kInbox = 0, kInvitations = 2, kNewestPage = 0, kServerFollows = 1;

 private:
  std::atomic<bool> asked_{false};
  std::vector<std::shared_ptr<KRCAsyncRequest>> requests_;
  std::mutex mutex_;
  std::vector<Answer> answers_;
};

// A fresh sign-in's first pages, asked before the account is online: the
// store's (empty) page first, then the server's, with the conversation
// the account already had there; neither is left waiting.
TEST_F(KRMRootOnline, FirstPagesAskedAsTheAccountStartsHearTheServersAnswer) {
  parts->liveConversationsSyncer = true;
  makePerson("zed@rellix.test");
  makePerson("ann@rellix.test");
  auto existing = vesk::test::Control(
      standins.control() + "/conversations", "POST",
      nlohmann::json{{"creator", "zed@rellix.test"}, {"participants", {"ann@rellix.test"}}, {"status", "active"}}.dump());
  ASSERT_TRUE(existing.is_object() && existing.contains("id"));
  const std::string existingId = existing["id"].get<std::string>();
  auto pages = std::make_shared<FirstPagesOnStart>();
  auto auth = signInThroughTheProvidersPage(*root, "ann@rellix.test", "pw-ann@rellix.test");
  ASSERT_TRUE(auth && auth->canAuthorize());
  int32_t code = -1;
  std::shared_ptr<KRMUserClient> ann;
  root->addNewUserClientWithOAuth2Authentication_completionHandler(auth, [&](int32_t c, std::shared_ptr<KRMUserClient> added) {
    // Watched from before its stores start, as the list is.
    if (added) added->addObserver(pages);
    code = c;
    ann = added;
  });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(waitFor([&] { return pages->allFinal(); })) << "a first page is still waiting";
  std::map<int32_t, std::vector<FirstPagesOnStart::Answer>> byGroup;
  for (const auto& answer : pages->answers()) byGroup[answer.group].push_back(answer);
  for (int32_t group : {FirstPagesOnStart::kInbox, FirstPagesOnStart::kInvitations}) {
    ASSERT_FALSE(byGroup[group].empty()) << group;
    EXPECT_EQ(byGroup[group].back().code, 0) << group;
  }
  const auto& inbox = byGroup[FirstPagesOnStart::kInbox].back().ids;
  EXPECT_NE(std::find(inbox.begin(), inbox.end(), existingId), inbox.end()) << "the server's page";
}
