/*
 * Exercises the SQLite-backed conversations store through its own calls and checks the outcome
 * three ways: the values returned, the live records handed out, and raw SQL against the tables.
 * The tests share a fixture that supplies the open store and its database, and most of them import
 * server conversations first, add server or local events to the returned row ids, and then query.
 * Store calls report success as 0 and put results in out parameters, so a call whose results are
 * used further on is checked with ASSERT before anything reads them. Two themes recur: sort ids
 * carry flag bits above the time, and a row keeps its id when newer data replaces its contents.
 */
#include <gtest/gtest.h>

#include "ConversationsTestSupport.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"

namespace conversations_test {
namespace {

// Turns a page into readable names so that order and content are compared in one step. Markers are
// recognised first and told apart by sort id, 0 for the oldest and anything else for the newest,
// which keeps their stored ids out of the expectations.
std::vector<std::string> ids(const std::vector<KRMConversationsStore::ConversationRef>& conversations) {
  std::vector<std::string> out;
  for (const auto& c : conversations) out.push_back(c->isMarker() ? (c->sortId == 0 ? "<oldest>" : "<newest>") : c->conversationId.value());
  return out;
}

// Reduces events to their states in the order given, so a test can check the sort order without
// naming row ids.
std::vector<int32_t> states(const std::vector<KRMEventRecord>& events) {
  std::vector<int32_t> out;
  for (const auto& e : events) out.push_back(e.state);
  return out;
}

// The eight rows counted before the first import are the markers a new store starts with. D goes
// into group 1 to show that a page of group 0 neither contains it nor ends in another group's
// markers.
TEST_F(ConversationsStoreTest, EveryGroupIsBoundedByItsMarkersAndPagesEndInThem) {
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations"), 8);
  importConversation(serverConversation("A", 100));
  importConversation(serverConversation("B", 300));
  importConversation(serverConversation("C", 200));
  importConversation(serverConversation("D", 250, 1));
  std::vector<KRMConversationsStore::ConversationRef> page;
  ASSERT_EQ(store_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(INT64_MAX, 0, false, 50,
                                                                                                &page),
            0);
  EXPECT_EQ(ids(page), (std::vector<std::string>{"<newest>", "B", "C", "A", "<oldest>"}));
  // Reading backwards from 200 with room for two gives C at 200 and A at 100. The oldest marker
  // would come next but falls beyond the limit, so a page without a marker means there may be more
  // to read.
  ASSERT_EQ(store_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(200, 0, false, 2, &page), 0);
  EXPECT_EQ(ids(page), (std::vector<std::string>{"C", "A"})) << "the anchor's own row is part of the page";
  // Forwards from 200 covers C at 200, B at 300 and the newest marker. The result is still listed
  // from the highest sort id down, so callers need not reverse it by direction.
  ASSERT_EQ(store_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(200, 0, true, 50, &page), 0);
  EXPECT_EQ(ids(page), (std::vector<std::string>{"<newest>", "B", "C"})) << "forward pages read highest first too";
  ASSERT_EQ(store_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(INT64_MAX, 1, false, 50,
                                                                                                &page),
            0);
  EXPECT_EQ(ids(page), (std::vector<std::string>{"<newest>", "D", "<oldest>"}));

  // A new conversation's events are bounded by its two marker events.
  KRMConversationRowId rowId = importConversation(serverConversation("E", 10));
  // Events are listed from the highest sort id down, which puts the newest marker, at INT64_MAX,
  // first and the oldest marker, at 0, last. Real events fall between the two.
  auto events = allEvents(rowId);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].eventType, KRMEventTypeNewestMarker);
  EXPECT_EQ(events[0].sortId, INT64_MAX);
  EXPECT_EQ(events[1].eventType, KRMEventTypeOldestMarker);
  EXPECT_EQ(events[1].sortId, 0);
}

// A page parses each row's participants and watermarks from the row's own
// bytes; a damaged list reads as none and the rest of the page is whole.
TEST_F(ConversationsStoreTest, APageReadsEachRowsListsAndADamagedListAsNone) {
  auto kept = serverConversation("kept", 300);
  kept.participantWatermarks = {{KRMPersonId("other"), 42}};
  importConversation(kept);
  // This row goes in with valid lists and is damaged afterwards by plain SQL, because the import
  // writes well-formed bytes. Its sort id of 200 puts it right after the intact row.
  auto damaged = serverConversation("damaged", 200);
  damaged.participantWatermarks = {{KRMPersonId("other"), 7}};
  importConversation(damaged);
  // A length-delimited field that claims more bytes than follow.
  ASSERT_TRUE(exec("UPDATE conversations SET conversations_participants = x'0a7f0a', "
                   "conversations_participant_watermarks = x'0a7f' WHERE conversations_conversation_id = 'damaged'"));
  // Starting at 300 with a limit of 2 takes exactly the two imported rows, so the intact and the
  // damaged one are parsed in the same page.
  std::vector<KRMConversationsStore::ConversationRef> page;
  ASSERT_EQ(store_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(300, 0, false, 2, &page),
            0);
  // Must stop the test on a mismatch, since the checks below index the first two entries of the
  // page.
  ASSERT_EQ(ids(page), (std::vector<std::string>{"kept", "damaged"}));
  EXPECT_EQ(page[0]->participantPersonIds, (std::vector<KRMPersonId>{KRMPersonId("self"), KRMPersonId("other")}));
  EXPECT_EQ(page[0]->participantWatermarks, (std::vector<KRMParticipantWatermark>{{KRMPersonId("other"), 42}}));
  EXPECT_TRUE(page[1]->participantPersonIds.empty());
  EXPECT_TRUE(page[1]->participantWatermarks.empty());
  EXPECT_EQ(page[1]->sortId, 200) << "the columns after the lists are still read";
}

TEST_F(ConversationsStoreTest, ReopeningAtTheCurrentVersionKeepsRowsAndMarkers) {
  importConversation(serverConversation("kept", 5));
  // The pattern matches ids that start with the marker prefix. The count is taken before closing,
  // so a reopening that added a second set of markers would show up as a higher number.
  const int64_t markers = count("SELECT COUNT(*) FROM conversations WHERE conversations_conversation_id LIKE 'm:%'");
  // The ids of the first eight rows are joined into one string, so that a marker recreated under
  // another id is noticed even when the number of markers stays the same.
  sqlite3_stmt* stmt = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(database_->database(),
                               "SELECT group_concat(conversations_conversation_id) FROM conversations WHERE "
                               "conversations_row_id <= 8",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // Copied into a string because SQLite's text pointer is no longer valid once the statement is
  // finalized, and the value is needed after the database has been closed and opened again.
  const std::string before = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
  sqlite3_finalize(stmt);
  close();
  open(KRMDataStoreVersion);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations WHERE conversations_conversation_id = 'kept'"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations WHERE conversations_conversation_id LIKE 'm:%'"), markers);
  ASSERT_EQ(sqlite3_prepare_v2(database_->database(),
                               "SELECT group_concat(conversations_conversation_id) FROM conversations WHERE "
                               "conversations_row_id <= 8",
                               -1, &stmt, nullptr),
            SQLITE_OK);
  ASSERT_EQ(sqlite3_step(stmt), SQLITE_ROW);
  // Here the text is compared straight from the statement, so finalizing has to wait until after
  // this line.
  EXPECT_EQ(before, reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0))) << "existing markers untouched";
  sqlite3_finalize(stmt);
}

TEST_F(ConversationsStoreTest, StoredVersionsFollowTheCommonRules) {
  // Pairs a stored version with the action it calls for. Version 0 needs nothing, 1 and 80 are
  // recreated, 81 is left alone and 82 counts as newer, so the cases sit on both sides of the
  // boundary at 81.
  struct Case {
    uint32_t version;
    int32_t action;
  };
  for (const Case c : {Case{0, KRMMigrateActionNone}, Case{1, KRMMigrateActionRecreate},
                       Case{80, KRMMigrateActionRecreate}, Case{81, KRMMigrateActionNone},
                       Case{82, KRMMigrateActionNewer}}) {
    EXPECT_EQ(KRMAbstractStore::migrateActionForCurrentVersion(c.version), c.action) << c.version;
  }
  importConversation(serverConversation("old", 5));
  // An older store is deleted by its owner and created anew: only markers.
  close();
  // The store is closed by now, so the file is opened through a database object of its own just to
  // destroy it. That object is released before the store is opened on the same path again.
  database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(path()), 3);
  ASSERT_TRUE(database_->destroy());
  database_.reset();
  open(0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations"), 8);
  EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 0);
  // A version between (what a migration would see) keeps the file as it is.
  importConversation(serverConversation("mid", 5));
  close();
  // By the rule above, version 40 would call for recreation, yet opening with it leaves the row in
  // place. Opening does not delete anything for an old version; that step belongs to the owner, as
  // done by hand above.
  open(40);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations WHERE conversations_conversation_id = 'mid'"), 1);
}

TEST_F(ConversationsStoreTest, ServerEchoReplacesTheLocalRowsInPlace) {
  // Follows one conversation and one event from local creation to the server's answer. Both times
  // the match is made by the client-generated number, and both times the row id must stay the
  // same, since callers already hold it.
  KRMConversationRowId localRowId;
  ASSERT_EQ(store_->insertLocalConversationWithEntities_selfPersonId_forceCreate_outConversationRowId(
                {std::make_shared<live_test::FakePerson>("friend", "Friend", "")}, KRMPersonId("self"), false, &localRowId),
            0);
  KRMConversationsStore::ConversationRef local;
  ASSERT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(localRowId, false, &local), 0);
  // A local conversation's id is the prefix c: followed by its client-generated number in
  // hexadecimal.
  ASSERT_EQ(local->conversationId.value().rfind("c:", 0), 0u);
  EXPECT_EQ(local->conversationType, KRMConversationTypeOneToOne);
  EXPECT_EQ(local->sortId, KRMSortIdLocalConversation);
  // Skips the two characters of the prefix and reads the rest in base 16, which gives back the
  // number the server would echo.
  const uint64_t conversationClientId = std::stoull(local->conversationId.value().substr(2), nullptr, 16);

  KRMEventRowId eventRowId;
  std::string localEventId;
  // The event is stored at time 1000 with the pending bit added to its sort id, which keeps it
  // above server events until the echo arrives.
  ASSERT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                {1, 2, 3}, localRowId, KRMEventStatePending, 1, 1000, 1000 | KRMEventSortIdPendingBit, &eventRowId,
                &localEventId),
            0);

  // The server's conversation with our client-generated id takes our row.
  auto server = serverConversation("server-conv", 900);
  server.clientGeneratedId = conversationClientId;
  KRMConversationRowId rowId;
  // Starts as true so that the check for false proves the call has written it.
  bool isNew = true;
  ASSERT_EQ(store_->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(server, &rowId, &isNew), 0);
  EXPECT_EQ(rowId, localRowId);
  EXPECT_FALSE(isNew);
  // The record fetched before the import is looked at again without a new lookup. It shows the
  // server's id because the store updates the shared record in place.
  EXPECT_EQ(local->conversationId, KRMConversationId("server-conv")) << "the live record is reloaded";
  EXPECT_NE(local->localInviteeIds, std::nullopt) << "local invitees survive";

  // And the server's event with our event's client-generated id takes our event row.
  auto echo = serverEvent("server-event", 1500);
  // Local event ids have the same shape as local conversation ids, two characters of prefix and
  // then the number in hexadecimal.
  echo.clientGeneratedId = std::stoull(localEventId.substr(2), nullptr, 16);
  KRMEventRowId echoedRowId;
  bool eventIsNew = true;
  ASSERT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                echo, rowId, &echoedRowId, &eventIsNew),
            0);
  EXPECT_EQ(echoedRowId, eventRowId);
  EXPECT_FALSE(eventIsNew);
  auto events = allEvents(rowId);
  // Three is the two markers and the one message. A second row for the echo would make it four.
  ASSERT_EQ(events.size(), 3u) << "replaced, not duplicated";
  EXPECT_EQ(events[1].eventId, "server-event");
  EXPECT_EQ(events[1].state, KRMEventStateServer);
  // The server's sort id replaces the local one completely, so the pending bit is gone and the
  // event takes its place by the server's time.
  EXPECT_EQ(events[1].sortId, 1500);
  // The same echo again (a repeated push) still finds the one row.
  ASSERT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                echo, rowId, &echoedRowId, &eventIsNew),
            0);
  EXPECT_EQ(allEvents(rowId).size(), 3u);
}

// An address-book person: no chat name of its own, maybe a fallback name.
class ContactPerson : public live_test::FakePerson {
 public:
  // Hands empty names to the base class, so the fallback is the one name such a person can
  // contribute.
  ContactPerson(std::string id, std::string fallback) : FakePerson(std::move(id), "", ""), fallback_(std::move(fallback)) {}
  int32_t personType() const override { return 2; }
  // An empty string counts as having no fallback, which is how the nameless person below ends up
  // stored without a name.
  bool hasValidFallbackName() const override { return !fallback_.empty(); }
  std::string fallbackName() const override { return fallback_; }

 private:
  std::string fallback_;
};

// "chat:<id>/<fallback name or -> " or "circle:<focus id>" per stored invitee.
std::vector<std::string> storedInvitees(const KRMConversationsStore::ConversationRef& c) {
  std::vector<std::string> out;
  // A conversation without stored invitees gives an empty list, so this helper does not tell a
  // missing field from an empty one.
  if (!c->localInviteeIds) return out;
  auto stored = KRPBClientInviteeIds::parseFromData(*c->localInviteeIds);
  for (size_t i = 0; i < stored->inviteeIdArray()->count(); ++i) {
    auto id = stored->inviteeIdArray()->objectAtIndexAs<CPBClientInviteeId>(i);
    // An entry is either a circle or a person. The circle is tested for first, and whatever has no
    // circle id is printed as a person, with a dash where no name was stored.
    if (id->hasCircleId()) {
      out.push_back("circle:" + id->circleId());
    } else {
      out.push_back("chat:" + id->chatId() + "/" + (id->hasFallbackName() ? id->fallbackName() : "-"));
    }
  }
  return out;
}

// A local conversation keeps every invitee as given, persons with their
// names and circles by focus id, in order; only one person alone makes a
// one-to-one conversation.
TEST_F(ConversationsStoreTest, ALocalConversationKeepsItsPersonsCirclesAndNames) {
  using live_test::FakeCircle;
  using live_test::FakePerson;
  // A person with a chat name has that name stored as the fallback, so Ann appears below as Ann
  // Ames and not by the shorter name.
  auto ann = std::make_shared<FakePerson>("ann", "Ann Ames", "Ann");
  auto contact = std::make_shared<ContactPerson>("contact", "Dee from the phone book");
  auto nameless = std::make_shared<ContactPerson>("nameless", "");
  auto family = std::make_shared<FakeCircle>("family-1", "Family");
  auto work = std::make_shared<FakeCircle>("work-2", "Work");
  // Each case gives the entities, the type the conversation must get and the stored invitees in
  // order. One person or contact alone makes a one-to-one conversation, while a lone circle
  // already makes a group.
  struct Case {
    const char* name;
    std::vector<KRMEntityRef> entities;
    int32_t type;
    std::vector<std::string> invitees;
  } cases[] = {
      {"one person", {ann}, KRMConversationTypeOneToOne, {"chat:ann/Ann Ames"}},
      {"one contact", {contact}, KRMConversationTypeOneToOne, {"chat:contact/Dee from the phone book"}},
      {"one circle", {family}, KRMConversationTypeGroup, {"circle:family-1"}},
      {"person and circle", {ann, family}, KRMConversationTypeGroup, {"chat:ann/Ann Ames", "circle:family-1"}},
      {"circle first", {work, nameless, ann},
       KRMConversationTypeGroup,
       {"circle:work-2", "chat:nameless/-", "chat:ann/Ann Ames"}},
      {"two circles", {family, work}, KRMConversationTypeGroup, {"circle:family-1", "circle:work-2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRMConversationRowId rowId;
    ASSERT_EQ(store_->insertLocalConversationWithEntities_selfPersonId_forceCreate_outConversationRowId(
                  c.entities, KRMPersonId("self"), false, &rowId),
              0);
    KRMConversationsStore::ConversationRef row;
    ASSERT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &row), 0);
    EXPECT_EQ(row->conversationType, c.type);
    EXPECT_EQ(storedInvitees(row), c.invitees);
    // The stored list must be as long as the one the conversion makes from the same entities, so
    // no invitee is dropped or merged on the way into the row.
    EXPECT_EQ(storedInvitees(row).size(), KRMInviteeIdsFromEntities(c.entities).size());
    EXPECT_EQ(row->inviterPersonId.value_or(KRMPersonId()), KRMPersonId("self"));
    // Only a one-to-one conversation is found as the one with its person.
    if (c.type == KRMConversationTypeOneToOne) {
      // The cast holds because the one-to-one cases consist of a single entity and that entity is
      // a person.
      const KRMPersonId personId = std::dynamic_pointer_cast<KRMConversationsPerson>(c.entities[0])->personId();
      KRMConversationRowId found;
      ASSERT_EQ(store_->oneToOneConversationRowIdFromPersonId_outConversationRowId(personId, &found), 0);
      EXPECT_EQ(found, rowId);
      // Removed so that Ann's one-to-one conversation cannot answer the last lookup of this test.
      // From then on she is found in groups alone.
      EXPECT_EQ(exec("DELETE FROM conversations WHERE conversations_row_id = " + rowId.description()), true);
    }
  }
  KRMConversationRowId found;
  // Finding no conversation is a success with an empty row id, not an error, so callers have to
  // look at the row id as well as the result.
  ASSERT_EQ(store_->oneToOneConversationRowIdFromPersonId_outConversationRowId(KRMPersonId("ann"), &found), 0);
  EXPECT_TRUE(found.isNone()) << "a group with Ann is not the one-to-one conversation with her";
}

// A server conversation's sort id: the invitation time while the user is
// invited, else the sort time; the active-call bit only outside
// invitations; the top bits of the server's times are never taken as ours.
TEST_F(ConversationsStoreTest, SortIdIsTheInviteTimeForInvitationsAndCarriesTheCallBit) {
  // The active-call flag is bit 62, just below the sign bit. A conversation with a call therefore
  // sorts above those without one, and its sort id stays positive.
  constexpr int64_t kCall = int64_t{1} << 62;
  // The server's times are cut below bit 62 before the flag is added. With bits 62 and 63 set and
  // 77 below them the result is plain 77; left in, bit 62 would pass for a running call and bit 63
  // would make the value negative. For an invitation at 100 with sort time 900 the result is 100,
  // call or no call.
  struct Case {
    const char* what;
    CPBClientConversationStatus status;
    bool activeCall;
    uint64_t inviteTimestamp, sortTimestamp;
    int32_t state;
    int64_t sortId;
  } cases[] = {
      {"active", CPBClientConversationStatusActive, false, 100, 900, 101, 900},
      {"active with a call", CPBClientConversationStatusActive, true, 100, 900, 101, kCall | 900},
      {"invited", CPBClientConversationStatusInvited, false, 100, 900, 201, 100},
      {"invited while a call runs", CPBClientConversationStatusInvited, true, 100, 900, 201, 100},
      {"server time with high bits", CPBClientConversationStatusActive, false, 0, (uint64_t{3} << 62) | 77, 101, 77},
      {"high bits and a call", CPBClientConversationStatusActive, true, 0, (uint64_t{1} << 63) | 78, 101,
       kCall | 78},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto conversation = CPBClientConversation::message();
    auto id = CPBClientConversationId::message();
    // The counter keeps the ids distinct. With a shared id, later cases would update the first row
    // instead of inserting their own.
    id->setId_p("sorted-" + std::to_string(n++));
    conversation->setId_p(id);
    conversation->setType(CPBClientConversationTypeGroup);
    conversation->setHasActiveTavlo(c.activeCall);
    auto self = CPBClientConversation_ClientUserConversationState::message();
    self->setStatus(c.status);
    self->setInviteTimestamp(c.inviteTimestamp);
    self->setSortTimestamp(c.sortTimestamp);
    conversation->setSelfConversationState(self);
    const auto values = KRMServerConversationValuesFromClientConversation(conversation, KRMPersonId("self"));
    EXPECT_EQ(values.state, c.state);
    // The sort id is optional in the converted values, so its presence is required before it is
    // dereferenced.
    ASSERT_TRUE(values.sortId);
    EXPECT_EQ(*values.sortId, c.sortId);
    KRMConversationsStore::ConversationRef row;
    // The derived value is checked a second time after a trip through the store, so that a change
    // made while writing or loading the row would be caught.
    ASSERT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(importConversation(values), false, &row), 0);
    EXPECT_EQ(row->sortId, c.sortId) << "stored as derived";
  }
}

TEST_F(ConversationsStoreTest, FailedSortAbovePendingAboveServerEvents) {
  const KRMConversationRowId rowId = importConversation(serverConversation("X", 100));
  KRMEventRowId eventRowId;
  bool isNewScratch = false;
  ASSERT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                serverEvent("s1", 100), rowId, &eventRowId, &isNewScratch), 0);
  // The sync state follows the most serious event present: 0 with server events alone, 1 once an
  // event is pending, and 2 as soon as one has failed, whether or not another is pending.
  int32_t syncState = -1;
  std::optional<KRMEventRecord> top;
  ASSERT_EQ(store_->eventsSyncStateForConversationRowId_outEventsSyncState_outHighestSortIdEvent(rowId, &syncState, &top), 0);
  EXPECT_EQ(syncState, 0);
  KRMEventRowId failedRowId;
  // The failed one is older than the pending one, yet sorts above it.
  ASSERT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                {}, rowId, KRMEventStateFailed, 1, 200, 200 | KRMEventSortIdFailedBits, &failedRowId),
            0);
  ASSERT_EQ(store_->eventsSyncStateForConversationRowId_outEventsSyncState_outHighestSortIdEvent(rowId, &syncState, &top), 0);
  EXPECT_EQ(syncState, 2);
  KRMEventRowId pendingRowId;
  ASSERT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                {}, rowId, KRMEventStatePending, 1, 300, 300 | KRMEventSortIdPendingBit, &pendingRowId),
            0);
  ASSERT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                serverEvent("s2", 400), rowId, &eventRowId, &isNewScratch), 0);
  // Without their flag bits the times would give the order 400, 300, 200, 100. The bits lift
  // failed 200 above pending 300, and both above the server events at 400 and 100, while the
  // markers stay at the two ends.
  EXPECT_EQ(states(allEvents(rowId)),
            (std::vector<int32_t>{KRMEventStateMarker, KRMEventStateFailed, KRMEventStatePending, KRMEventStateServer,
                                  KRMEventStateServer, KRMEventStateMarker}));
  ASSERT_EQ(store_->eventsSyncStateForConversationRowId_outEventsSyncState_outHighestSortIdEvent(rowId, &syncState, &top), 0);
  EXPECT_EQ(syncState, 2);
  // With the failed event gone the pending one decides, and the state drops from 2 to 1.
  ASSERT_EQ(store_->deleteEventByEventRowId(failedRowId), 0);
  ASSERT_EQ(store_->eventsSyncStateForConversationRowId_outEventsSyncState_outHighestSortIdEvent(rowId, &syncState, &top), 0);
  EXPECT_EQ(syncState, 1);
  std::vector<KRMLocalEventRecord> local;
  // The two server events are left out, and the remaining local event comes with the id of its
  // conversation, so a sender needs no second lookup.
  ASSERT_EQ(store_->queryLocalEvents(&local), 0);
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].event.rowId, pendingRowId);
  EXPECT_EQ(local[0].conversationId, KRMConversationId("X"));
}

TEST_F(ConversationsStoreTest, TheThreeHundredAndFirstConversationLeavesTheKeepAliveSet) {
  // Weak pointers watch the records without keeping them alive, so an expired one shows that the
  // store has let go.
  std::vector<std::weak_ptr<KRMConversationRecord>> weak;
  for (int i = 0; i < 301; ++i) {
    const KRMConversationRowId rowId = importConversation(serverConversation("k" + std::to_string(i), 10 + i));
    // Declared inside the loop so that this strong reference ends with each pass. One kept outside
    // would hold a record the set has already dropped.
    KRMConversationsStore::ConversationRef conversation;
    ASSERT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation), 0);
    weak.push_back(conversation);
  }
  EXPECT_EQ(store_->keepAliveCount(), KRMConversationsKeepAliveCapacity);
  EXPECT_TRUE(weak[0].expired()) << "the one filed least recently is no longer held";
  // With k0 gone, the 300 records k1 to k300 are still alive although the test holds none of them.
  for (int i = 1; i < 301; ++i) EXPECT_FALSE(weak[i].expired()) << i;
  // Using one again moves it to the end: the next newcomer pushes out k1, not it.
  KRMConversationsStore::ConversationRef again;
  // A cache-only lookup counts as a use too, so k1 moves behind k300 and k2 becomes the next to
  // leave.
  ASSERT_EQ(store_->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId("k1"), true, &again), 0);
  ASSERT_TRUE(again);
  // Dropped at once, or the test itself would keep k1 alive and the check below would prove
  // nothing.
  again.reset();
  importConversation(serverConversation("k301", 9999));
  KRMConversationsStore::ConversationRef newcomer;
  // Loads the newcomer as a live record. With 300 places taken, one has to be freed, and it is k2
  // that expires.
  ASSERT_EQ(store_->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId("k301"), false, &newcomer), 0);
  EXPECT_FALSE(weak[1].expired());
  EXPECT_TRUE(weak[2].expired());

  // A record someone else still holds when it leaves the set stays the
  // one record of its row.
  auto held = weak[3].lock();
  ASSERT_TRUE(held);
  // As many newcomers as the set has places, enough to push out everything filed before them, k3
  // included.
  for (int i = 0; i < 300; ++i) importConversation(serverConversation("later" + std::to_string(i), 20000 + i));
  KRMConversationsStore::ConversationRef byId;
  KRMConversationsStore::ConversationRef byRow;
  // Both lookups are cache-only and must return the very object held here. A second record for the
  // same row would let two holders see different contents.
  ASSERT_EQ(store_->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId("k3"), true, &byId), 0);
  ASSERT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(held->rowId, true, &byRow), 0);
  EXPECT_EQ(byId, held);
  EXPECT_EQ(byRow, held);
}

TEST_F(ConversationsStoreTest, DeletingAConversationDeletesItsEventsAndParticipants) {
  const KRMConversationRowId rowId = importConversation(serverConversation("gone", 50));
  // A second conversation shows that the deletion is limited to the row asked for.
  const KRMConversationRowId otherRowId = importConversation(serverConversation("stays", 60));
  KRMEventRowId eventRowId;
  bool isNew = false;
  for (int i = 0; i < 5; ++i) {
    ASSERT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                  serverEvent("g" + std::to_string(i), i + 1), rowId, &eventRowId, &isNew), 0);
  }
  KRMConversationsStore::ConversationRef deleted;
  ASSERT_EQ(store_->deleteConversationByConversationRowId_outConversation(rowId, &deleted), 0);
  ASSERT_TRUE(deleted);
  // The deleted record is handed back with its participants, so a caller can still tell who was in
  // the conversation after its rows are gone.
  EXPECT_EQ(deleted->participantPersonIds, (std::vector<KRMPersonId>{KRMPersonId("self"), KRMPersonId("other")}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE events_conversation_row_id = " + rowId.description()), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations WHERE conversations_row_id = " + rowId.description()), 0);
  // The other conversation keeps its own two marker events.
  EXPECT_EQ(allEvents(otherRowId).size(), 2u);
  // Leaving by id: the same, and an id never stored is no failure.
  ASSERT_EQ(store_->deleteConversationByConversationId_outConversation(KRMConversationId("stays"), &deleted), 0);
  // Marker conversations have no events of their own, so once both imported ones are deleted the
  // table is empty.
  EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 0);
  ASSERT_EQ(store_->deleteConversationByConversationId_outConversation(KRMConversationId("never"), &deleted), 0);
  // The out parameter still held the conversation deleted before, so a null here shows that the
  // call clears it when nothing is found.
  EXPECT_FALSE(deleted);
  KRMConversationsStore::ConversationRef missing;
  // Looking up a missing row is an error, unlike deleting an unknown id, which succeeds.
  EXPECT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &missing), 23);
}

TEST_F(ConversationsStoreTest, UnreadQueryAnswersTheConversationsNotReadUpToTheirActivity) {
  // The last read time is compared with the sort id after the call bit is taken off. Read up to
  // 300 with sort id 300 plus the bit counts as read; compared with the bit left in, every
  // conversation with a call would look unread. An invitation is left out even when read only to
  // 10 of 500.
  struct Case {
    const char* id;
    int64_t sortId;
    int64_t lastRead;
    int32_t state;
    bool unread;
  };
  const Case cases[] = {
      {"read", 100, 100, 101, false},
      {"unread", 200, 150, 101, true},
      {"read-with-call", 300 | KRMSortIdActiveCallBit, 300, 101, false},
      {"unread-with-call", 400 | KRMSortIdActiveCallBit, 350, 101, true},
      {"invited-unread", 500, 10, 201, false},
  };
  for (const auto& c : cases) {
    auto values = serverConversation(c.id, c.sortId);
    values.lastReadTimestamp = c.lastRead;
    values.state = c.state;
    importConversation(values);
  }
  std::vector<KRMUnreadConversationState> unread;
  ASSERT_EQ(store_->queryUnreadConversationStates(&unread), 0);
  std::vector<std::string> got;
  for (const auto& u : unread) got.push_back(u.conversationId.value());
  // Sorted because the query's order is not part of what is checked here.
  std::sort(got.begin(), got.end());
  EXPECT_EQ(got, (std::vector<std::string>{"unread", "unread-with-call"}));
}

TEST_F(ConversationsStoreTest, WatermarksMoveForwardOnlyUntilSent) {
  const KRMConversationRowId rowId = importConversation(serverConversation("w", 100));
  ASSERT_EQ(store_->updateConversationSelfWatermarkTimestampForConversationRowId_selfWatermarkTimestamp(rowId, 70), 0);
  // Moving back from 70 to 40 reports success but changes nothing, so callers may send late or
  // repeated positions without checking them first.
  ASSERT_EQ(store_->updateConversationSelfWatermarkTimestampForConversationRowId_selfWatermarkTimestamp(rowId, 40), 0);
  std::vector<std::tuple<KRMConversationRowId, KRMConversationId, int64_t>> pending;
  ASSERT_EQ(store_->queryPendingSelfWatermarks(&pending), 0);
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_EQ(std::get<2>(pending[0]), 70);
  KRMConversationsStore::ConversationRef conversation;
  ASSERT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &conversation), 0);
  // The live record shows the new read position as soon as it is set, before it has been sent.
  EXPECT_EQ(conversation->lastReadTimestamp, 70);
  // Clears the mark that the position still has to be sent, after which the conversation no longer
  // appears among the pending ones.
  ASSERT_EQ(store_->resetConversationSelfWatermarkTimestampForConversationRowId(rowId), 0);
  ASSERT_EQ(store_->queryPendingSelfWatermarks(&pending), 0);
  EXPECT_TRUE(pending.empty());
}

TEST_F(ConversationsStoreTest, AWipeKeepsEventsStillToBeSentOrFailed) {
  const KRMConversationRowId withPending = importConversation(serverConversation("p", 10));
  const KRMConversationRowId withFailed = importConversation(serverConversation("f", 20));
  const KRMConversationRowId plain = importConversation(serverConversation("plain", 30));
  KRMEventRowId eventRowId;
  bool isNew = false;
  // A server event in each of the three conversations shows that the wipe removes these even where
  // the conversation itself is kept.
  for (KRMConversationRowId row : {withPending, withFailed, plain}) {
    ASSERT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                  serverEvent("s" + row.description(), 5), row, &eventRowId, &isNew), 0);
  }
  KRMEventRowId pendingRowId, failedRowId;
  ASSERT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                {9}, withPending, KRMEventStatePending, 1, 40, 40 | KRMEventSortIdPendingBit, &pendingRowId), 0);
  ASSERT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                {9}, withFailed, KRMEventStateFailed, 1, 41, 41 | KRMEventSortIdFailedBits, &failedRowId), 0);
  ASSERT_EQ(store_->clearAllData(), 0);
  // Eight markers plus the conversations with the pending and the failed event make ten. The plain
  // one has nothing unsent and goes.
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations"), 10) << "the markers and the two conversations with unsent events";
  EXPECT_EQ(states(allEvents(withPending)),
            (std::vector<int32_t>{KRMEventStateMarker, KRMEventStatePending, KRMEventStateMarker}));
  EXPECT_EQ(states(allEvents(withFailed)),
            (std::vector<int32_t>{KRMEventStateMarker, KRMEventStateFailed, KRMEventStateMarker}));
  // Two conversations with two markers and one unsent event each make six.
  EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 6);
  // The resync finds the kept rows by id and sends the pending one later.
  EXPECT_EQ(importConversation(serverConversation("p", 50)), withPending);
  std::vector<KRMLocalEventRecord> local;
  ASSERT_EQ(store_->queryLocalEvents(&local), 0);
  // The failed event is still stored in the other conversation, yet the query returns just the
  // pending one. Failed events are not picked up for sending.
  ASSERT_EQ(local.size(), 1u);
  EXPECT_EQ(local[0].event.rowId, pendingRowId);
}

TEST_F(ConversationsStoreTest, AFailedWriteIsReportedAndLeavesNothingHalfDone) {
  const KRMConversationRowId rowId = importConversation(serverConversation("victim", 10));
  KRMEventRowId eventRowId;
  bool isNew = false;
  ASSERT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                serverEvent("e1", 5), rowId, &eventRowId, &isNew), 0);
  KRMConversationsStore::ConversationRef live;
  ASSERT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &live), 0);
  // The trigger refuses the deletion of the conversation row, which comes after its events have
  // been deleted. Only a rollback of the whole operation can bring those events back. It stays in
  // force for the rest of the test.
  ASSERT_TRUE(exec("CREATE TRIGGER refuse_delete BEFORE DELETE ON conversations BEGIN SELECT RAISE(ABORT, 'no'); END;"));
  KRMConversationsStore::ConversationRef deleted;
  EXPECT_EQ(store_->deleteConversationByConversationRowId_outConversation(rowId, &deleted), 23);
  EXPECT_FALSE(deleted);
  // The two markers and e1.
  EXPECT_EQ(allEvents(rowId).size(), 3u) << "the events deleted first came back";
  KRMConversationsStore::ConversationRef cached;
  ASSERT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, true, &cached), 0);
  EXPECT_EQ(cached, live) << "the cache is only touched after a successful write";
  // The wipe runs into the same trigger and must leave the three events as they were.
  EXPECT_EQ(store_->clearAllData(), 23);
  EXPECT_EQ(count("SELECT COUNT(*) FROM events"), 3);

  // This trigger refuses a single event by its id, so that a page import fails halfway, with the
  // conversation and its first event already written.
  ASSERT_TRUE(exec("CREATE TRIGGER refuse_event BEFORE INSERT ON events WHEN NEW.events_event_id = 'bad' BEGIN "
                   "SELECT RAISE(ABORT, 'no'); END;"));
  KRMConversationPage page;
  page.conversation = serverConversation("newcomer", 99);
  page.events = {serverEvent("ok", 1), serverEvent("bad", 2)};
  // One refused event undoes the whole page: neither the new conversation nor the event before the
  // bad one may remain.
  EXPECT_EQ(store_->importConversationPages({page}), 23);
  EXPECT_EQ(count("SELECT COUNT(*) FROM conversations WHERE conversations_conversation_id = 'newcomer'"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM events WHERE events_event_id = 'ok'"), 0);
  // A write that meets no trigger succeeds after the failures, so no transaction was left open,
  // and the live record takes on the new group.
  EXPECT_EQ(store_->updateConversationsGroupForConversationRowId_conversationsGroup(rowId, 1), 0);
  EXPECT_EQ(live->group, 1);
}

TEST_F(ConversationsStoreTest, EveryPageQueryIsServedByAnIndex) {
  // The texts are written out here and not taken from the store, so a query changed there has to
  // be changed here too for the check to keep its meaning. The row id breaks ties in the same
  // direction as the sort id, which lets an index deliver the order in one walk.
  const char* queries[] = {
      "SELECT conversations_row_id FROM conversations WHERE conversations_group = 0 AND conversations_sort_id <= 5 "
      "AND conversations_state < 300 ORDER BY conversations_sort_id DESC, conversations_row_id DESC LIMIT 50",
      "SELECT conversations_row_id FROM conversations WHERE conversations_group = 0 AND conversations_sort_id >= 5 "
      "AND conversations_state < 300 ORDER BY conversations_sort_id ASC, conversations_row_id ASC LIMIT 50",
      "SELECT events_row_id FROM events WHERE events_is_visible = 1 AND events_conversation_row_id = 9 AND "
      "events_sort_id <= 5 ORDER BY events_sort_id DESC, events_row_id DESC LIMIT 100",
      "SELECT events_row_id FROM events WHERE events_is_visible = 1 AND events_conversation_row_id = 9 AND "
      "events_sort_id >= 5 ORDER BY events_sort_id ASC, events_row_id ASC LIMIT 100",
      "SELECT events_row_id FROM events WHERE events_conversation_row_id = 9 AND events_event_id = 'x'",
      "SELECT events_row_id FROM events WHERE events_event_id = 'x'",
  };
  for (const char* query : queries) {
    sqlite3_stmt* stmt = nullptr;
    ASSERT_EQ(sqlite3_prepare_v2(database_->database(), (std::string("EXPLAIN QUERY PLAN ") + query).c_str(), -1,
                                 &stmt, nullptr),
              SQLITE_OK);
    std::string plan;
    while (sqlite3_step(stmt) == SQLITE_ROW) plan += std::string(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 3))) + "; ";
    sqlite3_finalize(stmt);
    // SQLite writes USING when a step goes through an index or the primary key. A plain table scan
    // lacks the word, and so does the line for a temporary sort.
    EXPECT_NE(plan.find("USING"), std::string::npos) << query << "\n" << plan;
    // A temporary B-tree means the rows are sorted after being read, so the limit would no longer
    // save the work of reading all matches.
    EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << query << "\n" << plan;
  }
}

}  // namespace
}  // namespace conversations_test
