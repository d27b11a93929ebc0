// Outgoing-event operations against the stand-in chat API over TLS: a sent
// message takes the server's event in place of the local row, transient
// failures wait and then fail for good, a photo that cannot be read fails
// before anything is sent, photos travel as upload parts, a local-only
// conversation is left without a request, and a decline the server refuses
// for good is reported as such.
#include <gtest/gtest.h>

#include <atomic>
#include <fstream>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCImageUtilities.h"
#include "Common/Source/KRMDiagnosticsSettings.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationEventSyncOperation.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventRetry.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClient.h"
#include "Model/Source/Implementation/Photos/KRMPhotosClient.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Image.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"
#include "tests/Model/Source/Implementation/Conversations/ConversationsTestSupport.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Toolbox/StandinServers.h"

namespace {

using namespace rellix::test;

// Writes down what an operation announces. The lists have no lock, and the tests read them only
// after run has returned. Conversations that were left are kept by id, which can still be compared
// once their row is deleted.
class RecordingAnnouncer : public KRMLocalEventAnnouncer {
 public:
  void localEventChanged(int64_t, int64_t eventRowId, bool metadata) override {
    changed.push_back({eventRowId, metadata});
  }
  void localEventPruned(int64_t, int64_t eventRowId) override { pruned.push_back(eventRowId); }
  void conversationLeft(const KRMConversationsStore::ConversationRef& c) override { left.push_back(c->conversationId); }
  std::vector<std::pair<int64_t, bool>> changed;
  std::vector<int64_t> pruned;
  std::vector<std::string> left;
};

// Answers at once, inside the call. Fetching and adding photos fail with code 3 and give nothing
// back, and only marking as removable succeeds, so a send that passes did not depend on either of
// the other two.
class RecordingPhotosClient : public KRMPhotosClient {
 public:
  void photoForUrl_widthType_completionHandler(const std::string&, int32_t, PhotoHandler handler) override {
    handler(3, nullptr);
  }
  void addLocalPhotos_completionHandler(const std::vector<std::shared_ptr<plat::Image>>&,
                                        const std::function<void(int32_t, std::vector<std::string>)>& handler) override {
    handler(3, {});
  }
  void markRemovableForUrls_completionHandler(const std::vector<std::string>& urls,
                                              const std::function<void(int32_t)>& handler) override {
    removable.insert(removable.end(), urls.begin(), urls.end());
    handler(0);
  }
  std::vector<std::string> removable;
};

// The code -1 means that no answer has come. The delay is in microseconds: a backoff of 30000
// milliseconds is checked below as 30'000'000.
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
      // The tables have to exist before SetUp puts the conversation in, and the database has to be
      // loaded before the store is built over it.
      database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
          plat::URL::fileURLWithPath(home.path() + "/chat.sqlite"), 3);
      ASSERT_TRUE(database_->load());
      store_ = KRMConversationsStore::initWithSqliteDatabase(database_);
      ASSERT_TRUE(store_->initializeDataStoreFromVersion(0));
    });
    // Clears settings left by an earlier test before the server type is written further down.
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
    KRMDorvanChatSetHosts({servers->hostPort("frontend"), servers->hostPort("frontend")});
    plat::UserDefaults::standardUserDefaults()->setInteger_forKey(2, kKRMDorvanChatServerTypeKey);
    KRMLoadDorvanChatServerType(2);
    client = KRMDorvanChatClient::initWithNetworkApiDelegate(account);
    // The conversation is made at the server and then written into the store by hand under the
    // same id. No sync is needed, and both ends agree on it when a test starts.
    auto conv = servers->control("/conversations", "POST",
                                 R"({"creator":"ann@example.com","participants":["bob@example.com"],"type":2,"status":"active"})");
    conversationId = conv.find("id")->stringValue();
    onSync([&] {
      bool isNew = false;
      ASSERT_EQ(store_->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
                    conversations_test::ConversationsStoreTest::serverConversation(conversationId, 1000),
                    &conversationRowId, &isNew),
                0);
    });
    context.dorvanChatClient = client;
    context.conversationsStore = store_;
    context.announcer = announcer;
    context.photosClient = photos;
    // Forgets the requests made so far, so that the counts the tests take from recorded start at
    // zero.
    servers->control("/requests", "DELETE");
  }
  void TearDown() override {
    // An empty block run synchronously waits for the work already queued ahead of it, so that work
    // still finds the client and account in place.
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
    // The client was built over the account and goes first. The main queue then runs what is left
    // on it while the servers are still up.
    client.reset();
    account.reset();
    pumpMainQueue();
    servers.reset();
    plat::UserDefaults::resetStandardUserDefaults();
    // The store is closed on its own queue and before its database. The checks allow for a SetUp
    // that stopped early.
    onSync([&] {
      if (store_) store_->shutdownStore();
      store_.reset();
      if (database_) database_->shutdownSqlDB();
      database_.reset();
    });
  }

  // Blocks until the body has run, so callers may capture locals by reference and use the results
  // on the next line.
  template <class F>
  void onSync(F&& body) {
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { body(); });
  }

  // Queues an event as pending and gives its row id, or -1 if the store set none. A negative rowId
  // stands for the fixture's own conversation; only the test with a local-only conversation passes
  // another.
  int64_t insertLocal(const std::shared_ptr<KRPBLocalEvent>& event, int32_t type, int64_t rowId = -1) {
    const int64_t ts = KRMLocalEventClockNow();
    int64_t eventRowId = -1;
    onSync([&] {
      EXPECT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                    event->data(), rowId < 0 ? conversationRowId : rowId, KRMEventStatePending, type, ts,
                    ts | KRMEventSortIdPendingBit, &eventRowId),
                0);
    });
    return eventRowId;
  }
  // Finds the row among the events still waiting to be sent. It gives nothing once the event was
  // sent or has failed for good, which is how the tests see that it left the queue.
  std::optional<KRMLocalEventRecord> localRow(int64_t eventRowId) {
    std::vector<KRMLocalEventRecord> rows;
    onSync([&] { EXPECT_EQ(store_->queryLocalEvents(&rows), 0); });
    for (const auto& r : rows) {
      if (r.event.rowId == eventRowId) return r;
    }
    return std::nullopt;
  }
  // Reads the event itself whatever its state, so it still finds rows that localRow no longer
  // lists.
  std::optional<KRMEventRecord> eventRow(int64_t eventRowId) {
    std::optional<KRMEventRecord> out;
    onSync([&] { store_->conversationEventForRowId_outEvent(eventRowId, &out); });
    return out;
  }
  bool conversationExists(int64_t rowId) {
    KRMConversationsStore::ConversationRef found;
    // Passing false lets the lookup go past the cache, so a deleted conversation is looked for in
    // the database as well.
    onSync([&] { store_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &found); });
    return found != nullptr;
  }
  // Runs one operation for the row on the sync queue, as the send queue does.
  Outcome run(const KRMLocalEventRecord& row) {
    auto operation = KRMConversationEventSyncOperation::operationForLocalEvent_context(row, context);
    EXPECT_TRUE(operation);
    // The outcome and the flag are shared with the handler, so an answer that comes after the wait
    // below has given up does not write into a stack frame that is gone.
    auto outcome = std::make_shared<Outcome>();
    auto done = std::make_shared<std::atomic<bool>>(false);
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([operation, outcome, done] {
      // The handler holds the operation, which keeps it alive until it has answered. The outcome
      // is written before the atomic flag is set, so whoever sees the flag also sees the whole
      // outcome.
      operation->performOperationWithCompletionHandler([operation, outcome, done](int32_t code, bool retry, int64_t delay) {
        *outcome = {code, retry, delay};
        *done = true;
      });
    });
    // The main queue is kept running during the wait, so that work posted to it on the way can
    // finish.
    EXPECT_TRUE(pumpMainQueueUntil([&] { return done->load(); }));
    // Lets the sync queue finish the turn that called the handler, so the rows a test reads next
    // are settled.
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
    return *outcome;
  }
  // Builds a message of one text segment. Being static, it can also be called from lambdas that
  // capture nothing.
  static std::shared_ptr<KRPBLocalEvent> chatMessage(const std::string& text) {
    auto event = KRPBLocalEvent::message();
    auto message = KRPBLocalChatMessage::message();
    auto segment = Segment::message();
    segment->setText(text);
    message->segmentArray()->addObject(segment);
    event->setChatMessage(message);
    return event;
  }
  std::vector<plat::Value> recorded(const std::string& method) {
    auto answer = servers->control("/requests?service=chat&method=" + method);
    if (auto list = answer.find("requests"); list && list->arrayIf()) return *list->arrayIf();
    return {};
  }

  // Declared first and so destroyed last: the directory outlives the other members, some of which
  // keep files in it.
  TemporaryHome home{"outgoing-events"};
  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMConversationsStore> store_;
  std::unique_ptr<StandinServers> servers;
  std::string bobId, conversationId;
  int64_t conversationRowId = -1;
  std::shared_ptr<FakeAccountRoot> root;
  std::shared_ptr<KRMUserAccount> account;
  std::shared_ptr<KRMDorvanChatClient> client;
  // Made with the fixture and not in SetUp, so they are there when the context is filled.
  std::shared_ptr<RecordingAnnouncer> announcer = std::make_shared<RecordingAnnouncer>();
  std::shared_ptr<RecordingPhotosClient> photos = std::make_shared<RecordingPhotosClient>();
  KRMEventSyncContext context;
};

TEST_F(OutgoingEventOperations, SentMessageTakesTheServersEventInItsPlace) {
  const int64_t rowId = insertLocal(chatMessage("hello from ann"), KRMLocalEventTypeChatMessage);
  auto row = localRow(rowId);
  ASSERT_TRUE(row);
  const std::string localId = row->event.eventId;
  auto outcome = run(*row);
  EXPECT_EQ(outcome.code, 0);
  EXPECT_FALSE(outcome.retry);
  // The row id stays the same while the event id and state change, so whoever held the row id
  // still finds the message.
  auto stored = eventRow(rowId);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->state, KRMEventStateServer);
  EXPECT_NE(stored->eventId, localId);
  EXPECT_FALSE(localRow(rowId));
  auto conversation = servers->control("/conversations/" + conversationId);
  ASSERT_TRUE(conversation.find("events") && conversation.find("events")->arrayIf());
  auto events = *conversation.find("events")->arrayIf();
  ASSERT_EQ(events.size(), 2u) << "the membership event and the message";
  EXPECT_EQ(events.back().find("id")->stringValue(), stored->eventId);
  auto sent = recorded("conversations/sendchatmessage");
  ASSERT_EQ(sent.size(), 1u);
  const auto* header = sent[0].find("request")->find("eventRequestHeader");
  EXPECT_EQ(header->find("conversationId")->find("id_p")->stringValue(), conversationId);
  // The local event id is "e:" followed by the client generated id in upper-case hex. The request
  // carries that number in decimal, so 255 there would go with "e:FF" here. This ties the server's
  // request to the local row.
  char expected[40];
  std::snprintf(expected, sizeof expected, "e:%llX",
                std::stoull(header->find("clientGeneratedId")->stringValue()));
  EXPECT_EQ(localId, expected);
  ASSERT_FALSE(announcer->changed.empty());
  EXPECT_EQ(announcer->changed.back(), std::make_pair(rowId, true));
}

TEST_F(OutgoingEventOperations, BusyServerMakesTheMessageWaitThreeTimesThenFail) {
  // Four faults cover the first attempt and three retries, so no attempt can succeed by running
  // past them.
  servers->control("/faults", "POST",
                   R"({"service":"chat","method":"conversations/sendchatmessage","kind":"status","status":2,"backoffMillis":30000,"count":4})");
  const int64_t rowId = insertLocal(chatMessage("try, try again"), KRMLocalEventTypeChatMessage);
  // The stored retry count goes 0, 1, 2 over these rounds, each ending in another wait. The fourth
  // run starts from 3 and gives up.
  for (int64_t attempt = 0; attempt < 3; ++attempt) {
    auto row = localRow(rowId);
    ASSERT_TRUE(row) << attempt;
    EXPECT_EQ(row->retryCount, attempt);
    auto outcome = run(*row);
    EXPECT_EQ(outcome.code, 9);
    EXPECT_TRUE(outcome.retry);
    // The server's 30000 milliseconds come back as at least 30'000'000 microseconds. The delay is
    // only reported, so the next run can follow at once.
    EXPECT_GE(outcome.delay, 30'000'000);
    auto stored = eventRow(rowId);
    EXPECT_EQ(stored->state, KRMEventStateRetrying);
  }
  auto row = localRow(rowId);
  ASSERT_TRUE(row);
  auto outcome = run(*row);
  EXPECT_EQ(outcome.code, 9);
  EXPECT_FALSE(outcome.retry);
  auto stored = eventRow(rowId);
  EXPECT_EQ(stored->state, KRMEventStateFailed);
  // Comparing with the whole mask demands that all the failed bits are set, where a plain non-zero
  // test would accept one of them.
  EXPECT_EQ(stored->sortId & KRMEventSortIdFailedBits, KRMEventSortIdFailedBits);
  EXPECT_FALSE(localRow(rowId)) << "a failed event leaves the send queue";
  // Each of the four runs reached the server, the last one included, so giving up is decided after
  // the answer and not before asking.
  EXPECT_EQ(recorded("conversations/sendchatmessage").size(), 4u);
}

TEST_F(OutgoingEventOperations, ARetriedSendTellsTheServerWhichAttemptItIs) {
  // No method and no count are given, so the fault meets the next chat request, whichever it is,
  // and is then used up.
  servers->control("/faults", "POST", R"({"service":"chat","kind":"http","code":503})");
  const int64_t rowId = insertLocal(chatMessage("second time lucky"), KRMLocalEventTypeChatMessage);
  auto outcome = run(*localRow(rowId));
  EXPECT_EQ(outcome.code, 3) << "an HTTP failure without a status is final";
  EXPECT_FALSE(outcome.retry);

  // A status in the answer is treated differently from a bare HTTP failure: status 3 gives code 9
  // and may be retried, where the 503 gave code 3 and ended the event.
  servers->control("/faults", "POST", R"({"service":"chat","kind":"status","status":3})");
  const int64_t second = insertLocal(chatMessage("second time lucky"), KRMLocalEventTypeChatMessage);
  outcome = run(*localRow(second));
  EXPECT_EQ(outcome.code, 9);
  ASSERT_TRUE(outcome.retry);
  // The server names no backoff here, and the wait chosen instead is at most three seconds.
  EXPECT_LE(outcome.delay, 3'000'000);
  outcome = run(*localRow(second));
  EXPECT_EQ(outcome.code, 0);
  EXPECT_EQ(eventRow(second)->state, KRMEventStateServer);
  auto sent = recorded("conversations/sendchatmessage");
  ASSERT_FALSE(sent.empty());
  // The last request is the second attempt of the second message. Attempts count from zero, so it
  // carries 1.
  const auto* retry = sent.back().find("request")->find("requestHeader")->find("retryAttempt");
  ASSERT_TRUE(retry);
  EXPECT_EQ(retry->int64Value(), 1);
}

TEST_F(OutgoingEventOperations, RetryLimitFailsAtOnce) {
  // Status 5 turns into code 10 and fails the event on its first attempt, although no retry has
  // been used up.
  servers->control("/faults", "POST", R"({"service":"chat","kind":"status","status":5})");
  const int64_t rowId = insertLocal(chatMessage("once only"), KRMLocalEventTypeChatMessage);
  auto outcome = run(*localRow(rowId));
  EXPECT_EQ(outcome.code, 10);
  EXPECT_FALSE(outcome.retry);
  EXPECT_EQ(eventRow(rowId)->state, KRMEventStateFailed);
}

TEST_F(OutgoingEventOperations, PhotosTravelAsUploadPartsAndUnreadableOnesFailBeforeSending) {
  // A readable photo file.
  std::vector<uint32_t> pixels(64 * 48, 0xff3366cc);
  auto jpeg = KRCImageUtilities::encodedUploadData(*plat::Image::imageWithPixels(64, 48, pixels));
  ASSERT_TRUE(jpeg);
  const std::string good = home.path() + "/photo.jpg";
  // The stream is a temporary, closed at the end of this statement, so the file is complete before
  // an operation reads it.
  std::ofstream(good, std::ios::binary).write(reinterpret_cast<const char*>(jpeg->data()), jpeg->size());

  auto withPhoto = [](const std::string& path) {
    auto event = chatMessage("look");
    auto photo = KRPBLocalPhoto::message();
    photo->setUrl(plat::URL::fileURLWithPath(path).absoluteString());
    event->chatMessage()->localPhotoArray()->addObject(photo);
    return event;
  };
  // The unreadable photo goes first, because the check that nothing was sent only holds until the
  // good one goes out.
  const int64_t missing = insertLocal(withPhoto(home.path() + "/gone.jpg"), KRMLocalEventTypeChatMessage);
  auto outcome = run(*localRow(missing));
  EXPECT_EQ(outcome.code, KRMLocalEventPhotoUnreadable);
  EXPECT_FALSE(outcome.retry);
  // This state differs from the plain failed one the refused messages end in: it says the server
  // never saw the event.
  EXPECT_EQ(eventRow(missing)->state, KRMEventStateFailedBeforeSend);
  EXPECT_TRUE(recorded("conversations/sendchatmessage").empty());

  const int64_t rowId = insertLocal(withPhoto(good), KRMLocalEventTypeChatMessage);
  outcome = run(*localRow(rowId));
  EXPECT_EQ(outcome.code, 0);
  auto sent = recorded("conversations/sendchatmessage");
  ASSERT_EQ(sent.size(), 1u);
  const auto* sizes = sent[0].find("photoSizes");
  ASSERT_TRUE(sizes && sizes->arrayIf() && sizes->arrayIf()->size() == 1);
  // Once sent, the local copy is offered for removal under the same file URL the event carried.
  // The list holds just this one, so the failed send offered nothing.
  EXPECT_EQ(photos->removable, std::vector<std::string>{plat::URL::fileURLWithPath(good).absoluteString()});
  EXPECT_EQ(eventRow(rowId)->state, KRMEventStateServer);
}

TEST_F(OutgoingEventOperations, LeavingAConversationTheServerNeverHadSendsNothing) {
  int64_t localRowId = -1;
  onSync([&] {
    // Makes a conversation in the local store only; the server is not told of it.
    ASSERT_EQ(store_->insertLocalConversationWithInviteePersonIds_selfPersonId_forceCreate_outConversationRowId(
                  {bobId}, "self", true, &localRowId),
              0);
  });
  auto event = KRPBLocalEvent::message();
  auto remove = KRPBLocalRemoveUser::message();
  remove->setParticipantId(CPBClientParticipantId::message());
  event->setRemoveUser(remove);
  const int64_t rowId = insertLocal(event, KRMLocalEventTypeLeave, localRowId);
  auto row = localRow(rowId);
  ASSERT_TRUE(row);
  // The "c:" at the start of the id marks a conversation the server has not made, which is what
  // lets the operation finish without a request.
  ASSERT_EQ(row->conversationId.rfind("c:", 0), 0u);
  auto outcome = run(*row);
  EXPECT_EQ(outcome.code, 0);
  // The announcement carries the local id, the only one this conversation ever had, and the row is
  // deleted as for a normal leave.
  EXPECT_EQ(announcer->left, std::vector<std::string>{row->conversationId});
  EXPECT_FALSE(conversationExists(localRowId));
  EXPECT_TRUE(recorded("conversations/removeuser").empty());
}

TEST_F(OutgoingEventOperations, DeclineRefusedForGoodIsReportedAndStillForgetsTheConversation) {
  // Status 4 comes back as code 8 with no retry, so one fault is enough to refuse the decline for
  // good.
  servers->control("/faults", "POST", R"({"service":"chat","kind":"status","status":4})");
  auto event = KRPBLocalEvent::message();
  auto reply = KRPBLocalReplyToInvite::message();
  reply->setReplyToInvite(CPBClientReplyToInviteTypeDecline);
  event->setReplyToInvite(reply);
  const int64_t rowId = insertLocal(event, KRMLocalEventTypeReplyToInvite);
  auto outcome = run(*localRow(rowId));
  EXPECT_EQ(outcome.code, 8) << "a refused decline is no success";
  EXPECT_FALSE(outcome.retry);
  // The refusal changes only the code reported. The conversation is still announced as left and
  // its row removed, so a declined invitation does not stay in the list.
  EXPECT_EQ(announcer->left, std::vector<std::string>{conversationId});
  EXPECT_FALSE(conversationExists(conversationRowId));
}

}  // namespace
