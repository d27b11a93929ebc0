// The fixture of the outgoing-event tests: the stand-ins with two people
// and one group conversation of theirs, the chat API client of the first,
// and a chat database on the sync queue holding that conversation.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <fstream>
#include <map>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCImageUtilities.h"
#include "Common/Source/KRMDiagnosticsSettings.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationEventSyncOperation.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventRetry.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClient.h"
#include "Model/Source/Implementation/Photos/KRMPhotosClient.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Image.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"
#include "tests/Model/Source/Implementation/Conversations/ConversationsTestSupport.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Toolbox/StandinServers.h"


namespace outgoing_test {

using namespace rellix::test;

class RecordingAnnouncer : public KRMLocalEventAnnouncer {
 public:
  void localEventChanged(KRMConversationRowId, KRMEventRowId eventRowId, bool metadata) override {
    changed.push_back({eventRowId, metadata});
  }
  void localEventPruned(KRMConversationRowId, KRMEventRowId eventRowId) override { pruned.push_back(eventRowId); }
  void conversationLeft(const KRMConversationsStore::ConversationRef& c) override {
    // Keeps the id and not the reference, so the record does not hold the conversation alive.
    left.push_back(c->conversationId.value());
  }
  // The row and the metadata flag of each call, in call order; a row announced twice is listed
  // twice.
  std::vector<std::pair<KRMEventRowId, bool>> changed;
  std::vector<KRMEventRowId> pruned;
  std::vector<std::string> left;
};

// Photo look-ups and uploads fail with code 3, while marking photos removable succeeds. The
// handlers are called before the method returns, so a caller gets its answer on its own stack.
class RecordingPhotosClient : public KRMPhotosClient {
 public:
  void photoForUrl_widthType_completionHandler(const std::string&, int32_t, PhotoHandler handler) override {
    handler(3, nullptr);
  }
  void addLocalPhotos_completionHandler(const std::vector<std::shared_ptr<plat::Image>>&,
                                        plat::Completion<std::vector<std::string>> handler) override {
    handler(3, {});
  }
  void markRemovableForUrls_completionHandler(const std::vector<std::string>& urls,
                                              plat::Completion<> handler) override {
    // Adds to what earlier calls brought, so the list covers the whole test.
    removable.insert(removable.end(), urls.begin(), urls.end());
    handler(0);
  }
  std::vector<std::string> removable;
};

// The defaults stand for no answer yet: run returns code -1 if the operation never called back.
struct Outcome {
  int32_t code = -1;
  bool retry = false;
  int64_t delay = 0;
};

// The store belongs to the sync queue, as in the application: the test
// reaches it only through onSync.
class OutgoingEventOperations : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    ASSERT_TRUE(KRMSqliteInitialize());
    onSync([&] {
      database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
          plat::URL::fileURLWithPath(home.path() + "/chat.sqlite"), 3);
      ASSERT_TRUE(database_->load());
      store_ = KRMConversationsStore::initWithSqliteDatabase(database_);
      ASSERT_TRUE(store_->initializeDataStoreFromVersion(0));
    });
    // The defaults are shared by the whole process, and the server type is written to them below;
    // they are reset here and again in TearDown so that no test sees another's settings.
    plat::UserDefaults::resetStandardUserDefaults();
    servers = std::make_unique<StandinServers>();
    servers->addAccount("ann@example.com");
    bobId = servers->addAccount("bob@example.com");
    auto tokens = servers->signIn("ann@example.com");
    auto auth = makeAuthentication("ann@example.com", tokens.find("refresh_token")->stringValue());
    auth->setTokenURL(plat::URL::URLWithString(servers->oauth("tokenUrl")));
    auth->setAccessToken(tokens.find("access_token")->stringValue());
    auth->setExpiresIn(3600);
    root = std::make_shared<FakeAccountRoot>(home.path());
    account = KRMUserAccount::initNewWithOAuth2Authentication_root(auth, root);
    // Hosts and server type are set before the client is made, so that it finds them in place from
    // the start.
    KRMDorvanChatSetHosts({servers->hostPort("frontend"), servers->hostPort("frontend")});
    plat::UserDefaults::standardUserDefaults()->setInteger_forKey(2, kKRMDorvanChatServerTypeKey);
    KRMLoadDorvanChatServerType(2);
    client = KRMDorvanChatClient::initWithNetworkApiDelegate(account);
    auto conv = servers->control("/conversations", "POST",
                                 R"({"creator":"ann@example.com","participants":["bob@example.com"],"type":2,"status":"active"})");
    conversationId = conv.find("id")->stringValue();
    // The store gets the conversation under the id the server gave it, so what is sent for this
    // row names a conversation the server knows.
    onSync([&] {
      bool isNew = false;
      ASSERT_EQ(store_->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
                    conversations_test::ConversationsStoreTest::serverConversation(conversationId, 1000),
                    &conversationRowId, &isNew),
                0);
    });
    // Filled only now, because the client and the store did not exist earlier; a queue or
    // operation given the context before this point would get null pointers.
    context.dorvanChatClient = client;
    context.conversationsStore = store_;
    context.announcer = announcer;
    context.photosClient = photos;
    // Empties the request log, so that recorded answers only what the test itself caused and not
    // the set-up.
    servers->control("/requests", "DELETE");
  }
  void TearDown() override {
    // An empty block that is waited for: work queued on the sync queue before it has run by the
    // time this returns, and so no longer needs the client released next.
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
    client.reset();
    account.reset();
    pumpMainQueue();
    servers.reset();
    plat::UserDefaults::resetStandardUserDefaults();
    // On the sync queue, where both were made, and the store before the database it works on. The
    // null checks matter because gtest calls TearDown even when SetUp was skipped or broke off
    // early.
    onSync([&] {
      if (store_) store_->shutdownStore();
      store_.reset();
      if (database_) database_->shutdownSqlDB();
      database_.reset();
    });
  }

  // The call waits for the body, so capturing locals by reference is fine. An ASSERT_ inside the
  // body leaves only the body; the test goes on after onSync.
  template <class F>
  void onSync(F&& body) {
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { body(); });
  }

  // The push batches the stand-in queued for `email` since the last drain.
  std::vector<std::shared_ptr<CPBClientBatchUpdate>> drainPushedBatches(const std::string& email) {
    std::vector<std::shared_ptr<CPBClientBatchUpdate>> out;
    // Draining empties the outbox, so a batch is handed out once and a second call gets only what
    // came since.
    auto batches = servers->control("/people/" + email + "/outbox?drain=1");
    const auto* list = batches.find("batches");
    EXPECT_TRUE(list && list->arrayIf());
    if (!list || !list->arrayIf()) return out;
    for (const auto& b : *list->arrayIf()) {
      auto bytes = plat::base64Decode(b.find("data")->stringValue());
      EXPECT_TRUE(bytes);
      // A batch that does not decode fails the test but does not keep the others from being
      // returned.
      if (bytes) out.push_back(CPBClientBatchUpdate::parseFromData(*bytes));
    }
    return out;
  }
  // Hands every state update queued for `email` to `apply` on the sync
  // queue, as the account's push channel does.
  void applyPushedUpdates(const std::string& email,
                          const std::function<void(const std::shared_ptr<CPBClientStateUpdate>&)>& apply) {
    const auto batches = drainPushedBatches(email);
    // The servers are asked before this block, and all batches are applied within it, in the order
    // received.
    onSync([&] {
      for (const auto& batch : batches) {
        for (uint32_t i = 0; i < batch->stateUpdateArray()->count(); ++i) {
          apply(batch->stateUpdateArray()->objectAtIndexAs<CPBClientStateUpdate>(i));
        }
      }
    });
  }

  // Without a row id the event goes to the fixture's own conversation; one made by addConversation
  // has to be named.
  KRMEventRowId insertLocal(const std::shared_ptr<KRPBLocalEvent>& event, int32_t type,
                            KRMConversationRowId rowId = KRMConversationRowId()) {
    // One clock reading serves as timestamp and, with the pending bit added, as sort id, so the
    // two agree.
    const int64_t ts = KRMLocalEventClockNow();
    KRMEventRowId eventRowId;
    onSync([&] {
      EXPECT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                    event->data(), rowId.isNone() ? conversationRowId : rowId, KRMEventStatePending, type, ts,
                    ts | KRMEventSortIdPendingBit, &eventRowId),
                0);
    });
    return eventRowId;
  }
  // Looks only among the events still to be sent: empty once the row has left that list. Use
  // eventRow to see a row after it was sent.
  std::optional<KRMLocalEventRecord> localRow(KRMEventRowId eventRowId) {
    std::vector<KRMLocalEventRecord> rows;
    onSync([&] { EXPECT_EQ(store_->queryLocalEvents(&rows), 0); });
    for (const auto& r : rows) {
      if (r.event.rowId == eventRowId) return r;
    }
    return std::nullopt;
  }
  std::optional<KRMEventRecord> eventRow(KRMEventRowId eventRowId) {
    std::optional<KRMEventRecord> out;
    onSync([&] { store_->conversationEventForRowId_outEvent(eventRowId, &out); });
    return out;
  }
  // Another group conversation of the two, at the stand-in and in the store.
  std::pair<std::string, KRMConversationRowId> addConversation() {
    auto conv = servers->control("/conversations", "POST",
                                 R"({"creator":"ann@example.com","participants":["bob@example.com"],"type":2,"status":"active"})");
    std::pair<std::string, KRMConversationRowId> out{conv.find("id")->stringValue(), KRMConversationRowId()};
    onSync([&] {
      bool isNew = false;
      EXPECT_EQ(store_->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
                    conversations_test::ConversationsStoreTest::serverConversation(out.first, 1000), &out.second,
                    &isNew),
                0);
    });
    // The context and conversationRowId are untouched; the caller keeps the pair to address the
    // new conversation.
    return out;
  }
  // The ids of a conversation's chat events at the stand-in, in its order.
  std::vector<std::string> serverChatEventIds(const std::string& id) {
    std::vector<std::string> out;
    auto conversation = servers->control("/conversations/" + id);
    if (auto events = conversation.find("events"); events && events->arrayIf()) {
      for (const auto& e : *events->arrayIf()) {
        // Events of other kinds are passed over, so the result can be compared directly with the
        // ids of the messages written.
        if (e.find("kind")->stringValue() == "chat") out.push_back(e.find("id")->stringValue());
      }
    }
    return out;
  }
  bool conversationExists(KRMConversationRowId rowId) {
    KRMConversationsStore::ConversationRef found;
    // False lets the look-up go past the cache to the database, so a conversation that is merely
    // not cached still counts as existing.
    onSync([&] { store_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &found); });
    return found != nullptr;
  }
  // Runs one operation for the row on the sync queue, as the send queue does.
  Outcome run(const KRMLocalEventRecord& row) {
    auto operation = KRMConversationEventSyncOperation::operationForLocalEvent_context(row, context);
    EXPECT_TRUE(operation);
    // Shared and not on the stack: if the wait below gives up, a late answer still writes to live
    // memory.
    auto outcome = std::make_shared<Outcome>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([operation, outcome, done] {
      // The handler holds the operation too, which keeps it alive until it answers. The outcome is
      // written before the flag, so whoever sees the flag set reads a complete outcome.
      operation->performOperationWithCompletionHandler([operation, outcome, done](int32_t code, bool retry, int64_t delay) {
        *outcome = {code, retry, delay};
        *done = true;
      });
    });
    // Runs the main queue while waiting, so that work handed to it can go on.
    EXPECT_TRUE(pumpMainQueueUntil([&] { return done->load(); }));
    // The answer may come from the middle of a block on the sync queue; this lets that block end
    // before the test looks at the store.
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
    return *outcome;
  }
  static std::shared_ptr<KRPBLocalEvent> chatMessage(const std::string& text) {
    auto event = KRPBLocalEvent::message();
    auto message = KRPBLocalChatMessage::message();
    auto segment = Segment::message();
    segment->setText(text);
    message->segmentArray()->addObject(segment);
    event->setChatMessage(message);
    return event;
  }
  // Empty both when no such request was made and when the answer holds no list. The array is
  // copied out, as the pointer leads into the local answer.
  std::vector<plat::Value> recorded(const std::string& method) {
    auto answer = servers->control("/requests?service=chat&method=" + method);
    if (auto list = answer.find("requests"); list && list->arrayIf()) return *list->arrayIf();
    return {};
  }

  // Declared first and so destroyed last: the directory outlives the members whose files lie in
  // it.
  TemporaryHome home{"outgoing-events"};
  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMConversationsStore> store_;
  std::unique_ptr<StandinServers> servers;
  std::string bobId, conversationId;
  KRMConversationRowId conversationRowId;
  std::shared_ptr<FakeAccountRoot> root;
  std::shared_ptr<KRMUserAccount> account;
  std::shared_ptr<KRMDorvanChatClient> client;
  // Made with the fixture, before SetUp runs, so they are there when the context is filled.
  std::shared_ptr<RecordingAnnouncer> announcer = std::make_shared<RecordingAnnouncer>();
  std::shared_ptr<RecordingPhotosClient> photos = std::make_shared<RecordingPhotosClient>();
  KRMEventSyncContext context;
};

}  // namespace outgoing_test
