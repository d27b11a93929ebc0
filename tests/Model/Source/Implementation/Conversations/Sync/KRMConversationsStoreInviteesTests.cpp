// The invitees a conversation waits for: kept in order without repeats,
// withdrawn once the server answered, and those it refused kept as one
// failed add-people event the user can send again.
#include <gtest/gtest.h>

#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "tests/Model/Source/Implementation/Conversations/ConversationsTestSupport.h"

namespace {

using InviteeRef = std::shared_ptr<CPBClientInviteeId>;

// The name is set only when given, so the same chat id can be built with and without one to check
// what makes two invitees equal.
InviteeRef person(const std::string& chatId, const std::string& name = "") {
  auto id = CPBClientInviteeId::message();
  id->setChatId(chatId);
  if (!name.empty()) id->setFallbackName(name);
  return id;
}

InviteeRef circle(const std::string& focusId) {
  auto id = CPBClientInviteeId::message();
  id->setCircleId(focusId);
  return id;
}

// A null id leaves the error without an invitee. That differs from an error whose invitee id is
// present but blank, and the cases below use both.
std::shared_ptr<CPBClientInviteeError> refused(const InviteeRef& id) {
  auto error = CPBClientInviteeError::message();
  if (id) error->setInviteeId(id);
  error->setErrorDescription("the person cannot be invited");
  return error;
}

// "chat:<id>" / "circle:<id>" of each invitee, in order.
std::vector<std::string> names(const std::shared_ptr<PBArray>& ids) {
  // The loop condition tests the array first, so a null one gives an empty result. An invitee with
  // neither a circle nor a chat id comes out as "chat:".
  std::vector<std::string> out;
  for (uint32_t i = 0; ids && i < ids->count(); ++i) {
    auto id = ids->objectAtIndexAs<CPBClientInviteeId>(i);
    out.push_back(id->hasCircleId() ? "circle:" + id->circleId() : "chat:" + id->chatId());
  }
  return out;
}

class StoreInvitees : public conversations_test::ConversationsStoreTest {
 protected:
  // A fatal failure here keeps the test body from running, so the tests can count on a valid row
  // id.
  void SetUp() override {
    ConversationsStoreTest::SetUp();
    rowId = importConversation(serverConversation("conv", 1000));
    ASSERT_GE(rowId.value(), 0);
  }
  // Reads the list back from the bytes in the conversation record. A record without a list gives
  // an empty result.
  std::vector<std::string> pending() {
    KRMConversationsStore::ConversationRef record;
    // EXPECT is used because ASSERT would need a function that returns void; the null check below
    // covers a failed lookup.
    EXPECT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &record), 0);
    if (!record || !record->localInviteeIds) return {};
    return names(KRPBClientInviteeIds::parseFromData(*record->localInviteeIds)->inviteeIdArray());
  }
  KRMConversationRowId rowId;
};

TEST_F(StoreInvitees, AddingKeepsOrderAndSkipsRepeatsAndRemovingKeepsTheRest) {
  ASSERT_EQ(store_->addLocalInviteeIds_conversationRowId({person("ann"), circle("friends")}, rowId), 0);
  // The same person under another name is the same invitee.
  ASSERT_EQ(store_->addLocalInviteeIds_conversationRowId({person("bob"), person("ann", "Ann E."), circle("friends")},
                                                         rowId),
            0);
  EXPECT_EQ(pending(), (std::vector<std::string>{"chat:ann", "circle:friends", "chat:bob"}));

  // "carol" was never added, and removing her is still a success. Only the circle goes, and the
  // two people keep their order.
  ASSERT_EQ(store_->removeLocalInviteesIds_conversationRowId({circle("friends"), person("carol")}, rowId), 0);
  EXPECT_EQ(pending(), (std::vector<std::string>{"chat:ann", "chat:bob"}));

  // No conversation has this row id, so both calls must report failure rather than pass as having
  // nothing to do.
  EXPECT_EQ(store_->addLocalInviteeIds_conversationRowId({person("ann")}, KRMConversationRowId(987654)), KRMConversationsStoreFailure);
  EXPECT_EQ(store_->removeLocalInviteesIds_conversationRowId({person("ann")}, KRMConversationRowId(987654)), KRMConversationsStoreFailure);
}

TEST_F(StoreInvitees, DamagedListReadsAsEmpty) {
  // Written with plain SQL, behind the store's back, so a record it already holds in memory does
  // not show the change.
  ASSERT_TRUE(exec("UPDATE conversations SET conversations_local_invitee_ids = x'0aff' WHERE conversations_row_id = " +
                   rowId.description()));
  // Reloads the cached record from the damaged row.
  KRMConversationsStore::ConversationRef record;
  ASSERT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &record), 0);
  ASSERT_EQ(store_->updateConversationsGroupForConversationRowId_conversationsGroup(rowId, 0), 0);
  // The add must succeed in spite of the unreadable bytes and replace them with a list that parses
  // again.
  ASSERT_EQ(store_->addLocalInviteeIds_conversationRowId({person("ann")}, rowId), 0);
  EXPECT_EQ(pending(), (std::vector<std::string>{"chat:ann"}));
}

TEST_F(StoreInvitees, AnsweredInvitationsLeaveOnlyTheRefusedAsAFailedEvent) {
  struct Case {
    const char* name;
    std::vector<std::shared_ptr<CPBClientInviteeError>> errors;
    std::vector<std::string> failedEventInvitees;  // empty: no event
  };
  // The failed event is built from the errors, not from the invitees passed in: the last row
  // refuses a circle and an account that are in neither the pending nor the answered list, and
  // both are still expected.
  const Case cases[] = {
      {"all accepted", {}, {}},
      // An error that names nobody cannot be shown or sent again.
      {"errors naming nobody", {refused(nullptr), refused(CPBClientInviteeId::message())}, {}},
      {"one refused", {refused(person("carol")), refused(nullptr)}, {"chat:carol"}},
      {"a circle and an account refused", {refused(circle("team")), refused([] {
                                             // Has only an account id, which is enough to be kept.
                                             // It reads as "chat:" in the expected list because
                                             // its chat id is empty.
                                             auto id = CPBClientInviteeId::message();
                                             id->setTerrelId("123");
                                             return id;
                                           }())},
       {"circle:team", "chat:"}},
  };
  const int64_t timestamp = 5000;
  for (const auto& c : cases) {
    // Every row starts from an empty list: the call below withdraws ann and carol, and the end of
    // the loop takes out dave.
    ASSERT_EQ(store_->addLocalInviteeIds_conversationRowId({person("ann"), person("carol"), person("dave")}, rowId), 0);
    const size_t eventsBefore = allEvents(rowId).size();
    // Starts with a value that is not none, so the check fails if the call leaves it untouched
    // when no event is made.
    KRMEventRowId eventRowId(42);
    ASSERT_EQ(store_->processConversationInviteWithInviteeIds_inviteeErrors_conversationRowId_eventTimestamp_isOffTheRecord_outCreatedErrorEventRowId(
                  {person("ann"), person("carol")}, c.errors, rowId, timestamp, true, &eventRowId),
              0)
        << c.name;
    // The answered ones wait no longer, failed or not; the others still do.
    EXPECT_EQ(pending(), (std::vector<std::string>{"chat:dave"})) << c.name;
    if (c.failedEventInvitees.empty()) {
      EXPECT_TRUE(eventRowId.isNone()) << c.name;
      EXPECT_EQ(allEvents(rowId).size(), eventsBefore) << c.name;
    } else {
      ASSERT_GE(eventRowId.value(), 0) << c.name;
      std::optional<KRMEventRecord> event;
      ASSERT_EQ(store_->conversationEventForRowId_outEvent(eventRowId, &event), 0);
      ASSERT_TRUE(event && event->eventData) << c.name;
      EXPECT_EQ(event->state, KRMEventStateFailedBeforeSend) << c.name;
      EXPECT_EQ(event->eventType, 2) << c.name;
      EXPECT_EQ(event->timestamp, timestamp) << c.name;
      // The failed bits go into the sort id only; the timestamp stays 5000.
      EXPECT_EQ(event->sortId, timestamp | KRMEventSortIdFailedBits) << c.name;
      auto local = KRPBLocalEvent::parseFromData(*event->eventData);
      // Several refusals share one event, so the last row expects both invitees in this single
      // list.
      EXPECT_EQ(names(local->addUsers()->inviteeIds()->inviteeIdArray()), c.failedEventInvitees) << c.name;
      // Matches the true passed above for off the record.
      EXPECT_EQ(static_cast<int32_t>(local->localEventHeader()->expectedOtr()), 1) << c.name;
      // Removed so that the event does not carry over into the next row.
      ASSERT_EQ(store_->deleteEventByEventRowId(eventRowId), 0);
    }
    ASSERT_EQ(store_->removeLocalInviteesIds_conversationRowId({person("dave")}, rowId), 0);
  }
}

TEST_F(StoreInvitees, FailedErrorEventWritesNothing) {
  ASSERT_EQ(store_->addLocalInviteeIds_conversationRowId({person("ann")}, rowId), 0);
  // Events cannot be written: the invitees stay pending, and no half of it is kept.
  ASSERT_TRUE(exec("CREATE TRIGGER no_events BEFORE INSERT ON events BEGIN SELECT RAISE(ABORT, 'full'); END;"));
  KRMEventRowId eventRowId(42);
  EXPECT_EQ(store_->processConversationInviteWithInviteeIds_inviteeErrors_conversationRowId_eventTimestamp_isOffTheRecord_outCreatedErrorEventRowId(
                {person("ann")}, {refused(person("ann"))}, rowId, 5000, false, &eventRowId),
            KRMConversationsStoreFailure);
  // The row id is cleared on failure too, so a caller cannot mistake the old 42 for a new event.
  EXPECT_TRUE(eventRowId.isNone());
  EXPECT_EQ(pending(), (std::vector<std::string>{"chat:ann"}));
}

}  // namespace
