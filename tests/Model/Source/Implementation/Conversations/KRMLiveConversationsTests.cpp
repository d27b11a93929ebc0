// The live objects over the store: one object per row, objects following
// every committed write (and no rolled-back one), a server echo turning the
// local event object into the server's, pruned rows leaving the caches.
#include <gtest/gtest.h>

#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"

namespace live_test {
namespace {

// Each test imports group rows into the store, fetches their live objects through the fixture,
// writes to the store again and compares the objects it still holds. Store and live-layer calls
// run inside onSync blocks, while results are mostly read on the test's own thread after settle()
// has let posted updates arrive. Identity is checked by comparing pointers, and lifetime by weak
// pointers that must expire once the test's own references are gone.
TEST_F(LiveConversationsTest, EveryLookupOfARowAnswersTheSameObject) {
  const KRMConversationRowId rowId = import(group("g1", 500));
  auto byRow = conversation(rowId);
  ASSERT_TRUE(byRow);
  KRMConversation::Ref byId;
  std::vector<KRMConversation::Ref> page;
  onSync([&] {
    EXPECT_EQ(live_->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId("g1"), false, &byId), 0);
    // INT64_MAX with forwards false walks down from the newest end. The limit of 50 leaves room
    // for the single group and the marker on either side of it.
    EXPECT_EQ(live_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(INT64_MAX, 0, false,
                                                                                                 50, &page),
              0);
  });
  EXPECT_EQ(byId, byRow);
  ASSERT_EQ(page.size(), 3u);  // newest marker, g1, oldest marker
  EXPECT_EQ(page[1], byRow);
  EXPECT_TRUE(page[0]->isMarkerConversation());
  EXPECT_TRUE(page[2]->isMarkerConversation());

  // Held only by someone else, the object is still the row's object.
  std::weak_ptr<KRMConversation> weak = byRow;
  page.clear();
  byId.reset();
  // byRow still holds the object here, so weak.lock() cannot be null and the check cannot pass by
  // comparing null with null.
  EXPECT_EQ(conversation(rowId).get(), weak.lock().get());
}

TEST_F(LiveConversationsTest, TheThreeHundredFirstConversationLeavesTheKeepAliveSet) {
  std::vector<KRMConversationRowId> rows;
  // Sort ids run from 1000 for k0 to 1300 for k300, which is one conversation more than the 300
  // expected to stay alive.
  for (int i = 0; i < 301; ++i) rows.push_back(import(group("k" + std::to_string(i), 1000 + i)));
  // Its preview event points back at it: that must not keep either alive.
  onSync([&] {
    KRMServerEventValues message;
    message.eventId = "m1";
    // 900 lies below the 1000 that k0 was imported with, so k0 remains the lowest of the 301
    // whichever of the two values its row ends up with.
    message.timestamp = 900;
    message.eventType = 1;
    message.advancesSortTimestamp = true;
    KRMEventRowId eventRowId;
    bool isNew = false;
    ASSERT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                  message, rows.front(), &eventRowId, &isNew),
              0);
  });
  std::weak_ptr<KRMConversation> first;
  std::weak_ptr<KRMConversationEvent> preview;
  onSync([&] {
    // k0 is fetched first and 300 others follow it. Each strong reference ends with its loop pass,
    // and only weak pointers leave the block, so the test itself keeps nothing alive.
    for (KRMConversationRowId row : rows) {
      KRMConversation::Ref c;
      live_->conversationForRowId_cacheOnlyLookup_outConversation(row, false, &c);
      if (row == rows.front()) {
        first = c;
        preview = c->highestSortIdEvent();
      }
    }
  });
  // Work already posted may still hold references, so the queues are drained before the weak
  // pointers are checked.
  settle();
  size_t kept = 0;
  onSync([&] { kept = live_->keepAliveCount(); });
  EXPECT_EQ(kept, 300u);
  EXPECT_TRUE(first.expired());
  EXPECT_TRUE(preview.expired());
}

TEST_F(LiveConversationsTest, StoreWritesReachTheObjectAndRolledBackOnesDoNot) {
  // Ann has to be known before the conversation is loaded. Otherwise the persons fake would make a
  // nameless partial for "ann", and the unnamed group would have no "Ann Archer" to show.
  persons_->add("ann", "Ann Archer", "Ann");
  const KRMConversationRowId rowId = import(group("g1", 500));
  auto c = conversation(rowId);
  EXPECT_EQ(c->displayName(), "Ann Archer");

  onSync([&] { EXPECT_EQ(store_->updateConversationNameForConversationRowId_name(rowId, std::string("Team")), 0); });
  settle();
  EXPECT_EQ(c->name(), "Team");
  EXPECT_EQ(c->displayName(), "Team");

  // An import that fails half-way leaves the object (and the row) as it was.
  ASSERT_TRUE(exec("CREATE TRIGGER refuse_event BEFORE INSERT ON events WHEN NEW.events_event_id = 'bad' BEGIN "
                   "SELECT RAISE(ABORT, 'no'); END;"));
  // The page joins acceptable conversation changes, a new name and sort id 900, with an event the
  // trigger refuses. Finding "Team" and 500 afterwards shows that neither change outlived the
  // failed import.
  KRMConversationPage page;
  page.conversation = group("g1", 900);
  page.conversation.name = "Renamed";
  KRMServerEventValues bad;
  bad.eventId = "bad";
  bad.timestamp = 900;
  bad.eventType = 1;
  page.events.push_back(bad);
  onSync([&] { EXPECT_EQ(store_->importConversationPages({page}), KRMConversationsStoreFailure); });
  settle();
  EXPECT_EQ(c->name(), "Team");
  EXPECT_EQ(c->sortId(), 500);
  // A fresh lookup must not bring the refused name in by another way, so identity and name are
  // checked once more after it.
  KRMConversation::Ref again = conversation(rowId);
  EXPECT_EQ(again, c);
  EXPECT_EQ(c->name(), "Team");
}

TEST_F(LiveConversationsTest, AServerEchoTurnsTheLocalEventObjectIntoTheServersEvent) {
  // Two ways the server's event reaches a local row: pushed or synced with
  // the client-generated id, and as the answer to the send.
  for (const bool asSendAnswer : {false, true}) {
    SCOPED_TRACE(asSendAnswer ? "send answer" : "pushed echo");
    const std::string id = asSendAnswer ? "g-answer" : "g-echo";
    const KRMConversationRowId rowId = import(group(id, 500));
    auto c = conversation(rowId);
    // The local event starts off the record and the server's copy below is on the record, so the
    // flip of isEventOffTheRecord() shows that the server's data replaced the local data.
    auto local = KRMLocalEventWithExpectedOtr(KRMOtrStatusOffTheRecord);
    local->setChatMessage(KRPBLocalChatMessage::message());
    KRMEventRowId eventRowId;
    std::string localId;
    onSync([&] {
      ASSERT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                    local->data(), rowId, KRMEventStatePending, 1, 600, 600 | KRMEventSortIdPendingBit, &eventRowId,
                    &localId),
                0);
    });
    auto page = events(c);
    // The three entries are the two markers with the local event between them.
    ASSERT_EQ(page.size(), 3u);
    const KRMEventRef sent = page[1];
    EXPECT_EQ(sent->syncEventId(), localId);
    EXPECT_EQ(sent->eventSource(), KRMEventSourceThisClient);
    settle();
    EXPECT_EQ(sent->eventState(), KRMEventStatePending);
    EXPECT_TRUE(sent->isEventOffTheRecord());

    auto server = CPBClientEvent::message();
    server->setEventId("srv-" + id);
    server->setTimestamp(650);
    server->setChatMessage(CPBClientChatMessage::message());
    server->setEventOtr(CPBClientOffTheRecordStatusOnTheRecord);
    auto self = CPBClientEvent_ClientUserEventState::message();
    // The local id is a two-character prefix followed by a hexadecimal number, and the server
    // event carries that number. A tail of "1f", for example, becomes 31. In the pushed case no
    // row is named, so this number is what ties the echo to the pending row.
    self->setClientGeneratedId(std::stoull(localId.substr(2), nullptr, 16));
    server->setSelfEventState(self);
    auto values = KRMServerEventValuesFromClientEvent(server);
    onSync([&] {
      if (asSendAnswer) {
        EXPECT_EQ(store_->updateSyncedConversationEventForEventRowId_values(eventRowId, values), 0);
      } else {
        KRMEventRowId echoRow;
        // It starts as true so that the EXPECT_FALSE below passes only if the store has written
        // the answer.
        bool isNew = true;
        EXPECT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                      values, rowId, &echoRow, &isNew),
                  0);
        EXPECT_EQ(echoRow, eventRowId);
        EXPECT_FALSE(isNew);
      }
    });
    settle();
    // The object was fetched before the server's event arrived, so these checks prove an update in
    // place. Its sort id was 600 with the pending bit set and is now the plain server timestamp,
    // 650.
    EXPECT_EQ(sent->syncEventId(), "srv-" + id);
    EXPECT_EQ(sent->syncEventState(), KRMEventStateServer);
    EXPECT_EQ(sent->syncSortId(), 650);
    EXPECT_EQ(sent->eventState(), KRMEventStateServer);
    EXPECT_FALSE(sent->isEventOffTheRecord());
    page = events(c);
    // Still three entries: the echo took over the local row and added no second one.
    ASSERT_EQ(page.size(), 3u);
    EXPECT_EQ(page[1], sent);
    // The cache must follow the change of id. The server's id now finds the same object, and the
    // old local id finds nothing.
    onSync([&] {
      EXPECT_EQ(c->eventCacheReadForEventId("srv-" + id), sent);
      EXPECT_EQ(c->eventCacheReadForEventId(localId), nullptr);
    });
  }
}

// A server event written again as it stands (every fetch of a page brings
// the events the store holds) tells nobody of a change: an open chat
// answers a change by asking for its page again, which would bring the
// same events back forever. What the row says differently is told once.
TEST_F(LiveConversationsTest, AServerEventWrittenAgainTellsOfAChangeOnlyWhenItChanged) {
  const KRMConversationRowId rowId = import(group("g-again", 500));
  auto c = conversation(rowId);
  auto server = CPBClientEvent::message();
  server->setEventId("srv-again");
  server->setTimestamp(650);
  server->setChatMessage(CPBClientChatMessage::message());
  auto write = [&](const std::shared_ptr<CPBClientEvent>& event) {
    onSync([&] {
      KRMEventRowId row;
      bool isNew = false;
      EXPECT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                    KRMServerEventValuesFromClientEvent(event), rowId, &row, &isNew),
                0);
    });
    // Settling inside the helper means that every notice caused by a write is in the log before
    // the caller takes it.
    settle();
  };
  write(server);
  const auto page = events(c);  // the event's object is held from here on
  ASSERT_EQ(page.size(), 3u);
  EXPECT_EQ(page[1]->syncEventId(), "srv-again");
  // Throws away the notices of the first write and of loading the page, so that the loop sees only
  // what its own writes cause.
  log_.take();
  struct Case {
    const char* what;
    int64_t timestamp;
    std::vector<std::string> told;
  };
  // The steps build on each other: 650 matches the stored row, 700 differs from it and is told
  // once, and the second 700 matches what the step before it stored.
  for (const Case& step : {Case{"the same again", 650, {}}, Case{"a new time", 700, {"client changed srv-again"}},
                        Case{"that again", 700, {}}}) {
    SCOPED_TRACE(step.what);
    // A new message is built for each step, so "unchanged" has to be decided by content and not by
    // the same object coming back.
    auto again = CPBClientEvent::message();
    again->setEventId("srv-again");
    again->setTimestamp(step.timestamp);
    again->setChatMessage(CPBClientChatMessage::message());
    write(again);
    std::vector<std::string> told;
    // Other notices, such as "client metadata ...", may come with a write and are not counted
    // here.
    for (auto& line : log_.take())
      if (line.find("changed") != std::string::npos) told.push_back(line);
    EXPECT_EQ(told, step.told);
  }
}

TEST_F(LiveConversationsTest, DeletedRowsLeaveTheCaches) {
  const KRMConversationRowId rowId = import(group("g1", 500));
  auto c = conversation(rowId);
  KRMEventRowId eventRowId;
  onSync([&] {
    ASSERT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                  KRMLocalEventWithExpectedOtr(0)->data(), rowId, KRMEventStatePending, 1, 600,
                  600 | KRMEventSortIdPendingBit, &eventRowId),
              0);
  });
  auto page = events(c);
  ASSERT_EQ(page.size(), 3u);
  onSync([&] {
    EXPECT_EQ(store_->deleteEventByEventRowId(eventRowId), 0);
    // Read in the same block as the delete, with no settle between, so the event must have left
    // the cache by the time the delete returns.
    EXPECT_EQ(c->eventCacheReadForRowId(eventRowId), nullptr);
  });
  EXPECT_EQ(events(c).size(), 2u);

  std::weak_ptr<KRMConversation> gone = c;
  onSync([&] {
    KRMConversationsStore::ConversationRef deleted;
    EXPECT_EQ(store_->deleteConversationByConversationRowId_outConversation(rowId, &deleted), 0);
    KRMConversation::Ref cached;
    // A miss is not an error: the code is 0 and the out value is null. The lookup by id below may
    // also go to the store, and finds nothing there either.
    EXPECT_EQ(live_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, true, &cached), 0);
    EXPECT_EQ(cached, nullptr);
    EXPECT_EQ(live_->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId("g1"), false, &cached), 0);
    EXPECT_EQ(cached, nullptr);
  });
  // The test's own references to the events and the conversation have to go first, or the weak
  // pointer could not expire.
  page.clear();
  c.reset();
  settle();
  EXPECT_TRUE(gone.expired());
}

TEST_F(LiveConversationsTest, AWipeKeepsTheObjectsOfConversationsWithUnsentEvents) {
  const KRMConversationRowId pendingRow = import(group("pending", 500));
  const KRMConversationRowId plainRow = import(group("plain", 400));
  auto pending = conversation(pendingRow);
  auto plain = conversation(plainRow);
  onSync([&] {
    KRMEventRowId eventRowId;
    ASSERT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                  KRMLocalEventWithExpectedOtr(0)->data(), pendingRow, KRMEventStatePending, 1, 600,
                  600 | KRMEventSortIdPendingBit, &eventRowId),
              0);
    ASSERT_EQ(store_->clearAllData(), 0);
    KRMConversation::Ref again;
    // The wipe spares the row with the unsent event, so its row id still resolves, and to the
    // object handed out before the wipe.
    EXPECT_EQ(live_->conversationForRowId_cacheOnlyLookup_outConversation(pendingRow, false, &again), 0);
    EXPECT_EQ(again, pending);
    // The test still holds the plain object, so a null answer from the cache-only lookup means the
    // cache let go of it, not that it had died.
    EXPECT_EQ(live_->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId("plain"), true, &again), 0);
    EXPECT_EQ(again, nullptr);
  });
}

}  // namespace
}  // namespace live_test
