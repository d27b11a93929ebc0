// Two accounts of one process chat through the stand-in: each has its own
// chat API client, store, send queue and history sync. What one writes goes
// out through its send queue, and the other's forward sync brings it in, or
// the batches pushed to the other (as its push channel hands them over).
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsHistorySync.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsPushProcessor.h"
#include "Platform/Foundation/Base64.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMLocalEventSendQueue.h"
#include "tests/Model/Source/Implementation/Conversations/Sync/OutgoingEventsFixture.h"

namespace {

using namespace outgoing_test;

// One account's side of the chat.
struct Side {
  // Filled in for Bob only. Ann's account and database belong to the base fixture, so ann.account
  // and ann.database stay null.
  std::shared_ptr<KRMUserAccount> account;
  std::shared_ptr<KRMDorvanChatClient> client;
  std::shared_ptr<KRMSqliteDatabase> database;
  std::shared_ptr<KRMConversationsStore> store;
  std::shared_ptr<KRMLocalEventSendQueue> queue;
  std::shared_ptr<KRMConversationsHistorySync> sync;
};

// Ann is the base fixture's account with its client and store, so conversationRowId is a row of
// her store only. Bob is built here from scratch, and his store has to learn of the conversation
// by syncing.
class TwoAccountsChat : public OutgoingEventOperations {
 protected:
  void SetUp() override {
    OutgoingEventOperations::SetUp();
    ann.client = client;
    ann.store = store_;
    ann.queue = KRMLocalEventSendQueue::initWithContext(context);
    // Ann's own person id is the literal "self" here, while Bob's sync gets the id the server gave
    // him. The hooks are left empty.
    ann.sync = KRMConversationsHistorySync::initWithDorvanChatClient_conversationsStore_conversationSyncInfo_selfPersonId_hooks(
        client, store_, KRMConversationSyncInfo::initWithUserDefaultsKey("KRMConversationSyncInfo[ann]"), KRMPersonId("self"), {});

    auto tokens = servers->signIn("bob@example.com");
    auto auth = makeAuthentication("bob@example.com", tokens.find("refresh_token")->stringValue());
    auth->setTokenURL(plat::URL::URLWithString(servers->oauth("tokenUrl")));
    auth->setAccessToken(tokens.find("access_token")->stringValue());
    auth->setExpiresIn(3600);
    bob.account = KRMUserAccount::initNewWithOAuth2Authentication_root(auth, root);
    bob.client = KRMDorvanChatClient::initWithNetworkApiDelegate(bob.account);
    // Bob's database is a file of its own beside Ann's, opened on the sync queue because his store
    // is used only from there.
    onSync([&] {
      bob.database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
          plat::URL::fileURLWithPath(home.path() + "/bob.sqlite"), 3);
      ASSERT_TRUE(bob.database->load());
      bob.store = KRMConversationsStore::initWithSqliteDatabase(bob.database);
      ASSERT_TRUE(bob.store->initializeDataStoreFromVersion(0));
    });
    // The context has no announcer and no photos client, as the tests here send plain text only.
    KRMEventSyncContext bobContext;
    bobContext.dorvanChatClient = bob.client;
    bobContext.conversationsStore = bob.store;
    bob.queue = KRMLocalEventSendQueue::initWithContext(bobContext);
    // Both sides share the process's standard user defaults, so each sync info needs its own key.
    // With one key the two accounts would share a single record of how far they had synced.
    bob.sync = KRMConversationsHistorySync::initWithDorvanChatClient_conversationsStore_conversationSyncInfo_selfPersonId_hooks(
        bob.client, bob.store, KRMConversationSyncInfo::initWithUserDefaultsKey("KRMConversationSyncInfo[bob]"),
        KRMPersonId(bobId), {});
    // Nobody goes online before both sides are complete.
    for (auto* side : {&ann, &bob}) {
      side->queue->setOnline(true);
      side->sync->goOnline();
    }
  }
  void TearDown() override {
    // Both sides stop before anything is taken apart, so that no new sync or send starts on a
    // store about to close. The null checks cover a side that SetUp did not get to fill.
    for (auto* side : {&ann, &bob}) {
      if (side->sync) side->sync->goOffline();
      if (side->queue) side->queue->setOnline(false);
    }
    // Ann's references are only dropped, since the base fixture closes her store and database.
    // Bob's are closed here, the store before the database under it.
    onSync([&] {
      ann = Side();
      if (bob.store) bob.store->shutdownStore();
      if (bob.database) bob.database->shutdownSqlDB();
      bob = Side();
    });
    // Comes last because it takes down the servers and the client that Ann's side was using.
    OutgoingEventOperations::TearDown();
  }
  // Chat events of a conversation in one side's store (server events only).
  std::vector<std::string> storedChatEventIds(Side& side, const std::string& id) {
    std::vector<std::string> out;
    onSync([&] {
      KRMConversationsStore::ConversationRef conversation;
      // An unknown conversation gives an empty list and no test failure, so callers can poll until
      // it turns up.
      if (side.store->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId(id), false, &conversation) != 0 ||
          !conversation) {
        return;
      }
      std::vector<KRMEventRecord> events;
      // Reads backwards from the highest sort id, at most 100 events. The loop below walks the
      // answer in reverse, which puts the oldest first, the order serverChatEventIds is compared
      // in.
      side.store->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(conversation->rowId, false,
                                                                                       INT64_MAX, 100, &events);
      for (auto it = events.rbegin(); it != events.rend(); ++it) {
        // A row still pending, retrying or failed is skipped, so a message of Ann's counts only
        // once the server's event has replaced her local one.
        if (it->state == KRMEventStateServer && it->eventType == 1) out.push_back(it->eventId);
      }
    });
    return out;
  }
  void write(Side& side, KRMConversationRowId conversationRow, const std::string& text) {
    const int64_t ts = KRMLocalEventClockNow();
    onSync([&] {
      KRMEventRowId row;
      // The sort id is the timestamp with the pending bit set, which marks the row as not yet
      // sent. The send queue is started only after the row is in the store, in the same turn on
      // the sync queue.
      ASSERT_EQ(side.store->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                    chatMessage(text)->data(), conversationRow, KRMEventStatePending, KRMLocalEventTypeChatMessage, ts,
                    ts | KRMEventSortIdPendingBit, &row),
                0);
      side.queue->performLocalEventsSync();
    });
  }

  Side ann, bob;
};

TEST_F(TwoAccountsChat, WhatOneSendsTheOtherSyncsInTheSameOrder) {
  // Bob's side learns of the conversation from its first sync.
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    // onSync returns only after its body has run, so the local variable can be captured by
    // reference and read right after.
    bool known = false;
    onSync([&] {
      KRMConversationsStore::ConversationRef conversation;
      known = bob.store->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId(conversationId), false,
                                                                                       &conversation) == 0 &&
              conversation;
    });
    return known;
  }));
  for (const char* text : {"hi bob", "lunch today?", "at noon"}) write(ann, conversationRowId, text);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return serverChatEventIds(conversationId).size() == 3; }));
  // The order the server settled on is the one both stores are held to.
  const auto sent = serverChatEventIds(conversationId);
  // Bob is told to sync by hand, once all three messages are at the server, so one forward pass
  // can find them all.
  onSync([&] { bob.sync->scheduleForwardSync(); });
  // Compares whole lists, so a missing, doubled or swapped message keeps this waiting until it
  // fails.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return storedChatEventIds(bob, conversationId) == sent; }));
  EXPECT_EQ(storedChatEventIds(ann, conversationId), sent) << "Ann's rows became the server's events";
}

class PushCounter : public KRMConversationsPushObserver {
 public:
  void pushedEvent(KRMConversationRowId, KRMEventRowId, bool) override { ++events; }
  int events = 0;
};

TEST_F(TwoAccountsChat, PushedBatchesBringTheMessagesAndOwnSendsInFlightAreLeftAlone) {
  // With history sync off, new messages can reach the stores only through the pushed batches. The
  // send queues stay online, so Ann's writes still go out.
  for (auto* side : {&ann, &bob}) side->sync->goOffline();
  // Empties both outboxes of what setting up the conversation left there, so the batches applied
  // below come from the two messages.
  servers->control("/people/bob@example.com/outbox?drain=1");
  servers->control("/people/ann@example.com/outbox?drain=1");
  for (const char* text : {"pushed one", "pushed two"}) write(ann, conversationRowId, text);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return serverChatEventIds(conversationId).size() == 2; }));

  // Takes the updates pushed to one account and hands each to the processor once per field number,
  // in the order listed. The conversation id passed along is a default one.
  auto apply = [&](const std::string& email, KRMConversationsPushProcessor& processor) {
    applyPushedUpdates(email, [&](const std::shared_ptr<CPBClientStateUpdate>& update) {
      for (int field : {2, 3, 6, 7, 11, 15}) processor.processStateUpdateField(field, update, KRMConversationId());
    });
  };
  auto counter = std::make_shared<PushCounter>();
  KRMConversationsPushProcessor bobs(bob.store, KRMPersonId(bobId), counter, {});
  apply("bob@example.com", bobs);
  EXPECT_EQ(storedChatEventIds(bob, conversationId), serverChatEventIds(conversationId));
  // (A forward pass still on its way when the test began may have brought
  // one of them first; the push then finds it stored.)
  EXPECT_EQ(counter->events, 2);

  // Ann's own echoes, while her sends count as in flight, write nothing.
  auto annCounter = std::make_shared<PushCounter>();
  // The second hook says whether an event id belongs to a send in flight. Here each id starting
  // with "e:" does, although the server already has both messages. Searching with rfind from
  // position 0 tests the start only: "e:1F" matches, "xe:1F" does not.
  KRMConversationsPushProcessor anns(ann.store, KRMPersonId("self"), annCounter,
                                     {nullptr, [](const std::string& id) { return id.rfind("e:", 0) == 0; }});
  apply("ann@example.com", anns);
  EXPECT_EQ(annCounter->events, 0);
}

}  // namespace
