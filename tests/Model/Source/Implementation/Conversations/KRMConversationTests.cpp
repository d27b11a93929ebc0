// A conversation object as the screens see it: what it reads from its row
// (names, participants, the call bit, unread state), what its operations ask
// of the syncer and answer, and what its observers hear, in order.
#include <gtest/gtest.h>

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRMResultCodes.h"
#include "Platform/Clock/Clock.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"

namespace live_test {
namespace {

// Adds five known persons, each with a full and a first name, to the base fixture. "zed" is left
// out on purpose of this list, so the naming test can use an id that has to fall back to the name
// sent with the row.
class ConversationTest : public LiveConversationsTest {
 protected:
  void SetUp() override {
    LiveConversationsTest::SetUp();
    persons_->add("ann", "Ann Archer", "Ann");
    persons_->add("bob", "Bob Baker", "Bob");
    persons_->add("cid", "Cid Cole", "Cid");
    persons_->add("dan", "Dan Dow", "Dan");
    persons_->add("eve", "Eve Eng", "Eve");
  }

  // A local conversation row inviting the given entities.
  KRMConversationRowId importLocal(const std::vector<KRMEntityRef>& invitees) {
    // Filled in by the block below through a reference, so onSync has to finish the block before
    // it returns. A failed ASSERT leaves just the lambda, and the caller then gets the row id as
    // it was default-constructed.
    KRMConversationRowId rowId;
    onSync([&] {
      ASSERT_EQ(store_->insertLocalConversationWithEntities_selfPersonId_forceCreate_outConversationRowId(
                    invitees, KRMPersonId("self"), false, &rowId),
                0);
    });
    return rowId;
  }

  KRMPersonRef person(const std::string& id) {
    KRMPersonRef out;
    persons_->personFromPersonId_partialIfNotFound_outPerson(KRMPersonId(id), true, &out);
    return out;
  }

  // Runs an operation and waits for its answers.
  template <class Start>
  std::vector<int32_t> answers(Start start, size_t expected = 1) {
    // The handler refers to this local vector, so no answer may arrive after the return. settle()
    // runs after the expected number is reached and gives a surplus answer the chance to show,
    // which is why callers compare the whole list and not just its first code.
    std::vector<int32_t> codes;
    start([&codes](int32_t code) { codes.push_back(code); });
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return codes.size() >= expected; }));
    settle();
    return codes;
  }
};

TEST_F(ConversationTest, DisplayNamesFollowTheNamingRules) {
  struct Case {
    const char* what;
    int32_t type;
    std::optional<std::string> name;
    std::vector<std::string> participants;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"five others, no name: four first names", KRMConversationTypeGroup, std::nullopt,
       {"self", "ann", "bob", "cid", "dan", "eve"}, "Ann, Bob, Cid, Dan"},
      {"one other: the full name", KRMConversationTypeGroup, std::nullopt, {"self", "ann"}, "Ann Archer"},
      {"nobody else: the user", KRMConversationTypeGroup, std::nullopt, {"self"}, "Selma Self"},
      {"a given name wins in a group", KRMConversationTypeGroup, std::string("Climbers"), {"self", "ann", "bob"},
       "Climbers"},
      {"one-to-one ignores its given name", KRMConversationTypeOneToOne, std::string("Old name"), {"self", "bob"},
       "Bob Baker"},
      {"an unknown person shows the server's fallback name", KRMConversationTypeGroup, std::nullopt,
       {"self", "zed"}, "Zed from the server"},
  };
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case gets an id of its own, n0, n1 and so on, so each is imported as a separate
    // conversation instead of updating the one before.
    auto values = group("n" + std::to_string(i++), 1000, c.participants);
    values.conversationType = c.type;
    values.name = c.name;
    // The fallback for "zed" goes into every row, though only the last case lists that person. The
    // other cases thereby show that its presence does not disturb the names of known persons.
    auto fallback = KRPBConversationFallbackInfoList::message();
    auto info = KRPBConversationFallbackInfo::message();
    info->setPersonId("zed");
    info->setFallbackName("Zed from the server");
    fallback->fallbackInfoArray()->addObject(info);
    values.fallbackInfo = fallback->data();
    // this-> is needed because the variable being declared already hides the fixture's helper of
    // the same name within its own initializer.
    auto conversation = this->conversation(import(values));
    EXPECT_EQ(conversation->displayName(), c.expected);
  }

  // A local one-to-one shows its invitee; a local group its invitees.
  auto local = conversation(importLocal({person("cid")}));
  EXPECT_EQ(local->displayName(), "Cid Cole");
  EXPECT_TRUE(KRMIsLocalConversationId(local->conversationId()));
  auto circle = std::make_shared<FakeCircle>("circle-1", "Family");
  auto localGroup = conversation(importLocal({person("ann"), circle}));
  // The person appears by first name, as in a group with several others. The circle's part of the
  // expected text carries its id, not the name "Family" given above.
  EXPECT_EQ(localGroup->displayName(), "Ann, Circle circle-1");
  ASSERT_EQ(localGroup->invitedEntities().size(), 2u);
  // The kinds are checked by cast, in the order they were invited, so the store has to bring back
  // both what each entity is and where it stood.
  EXPECT_TRUE(std::dynamic_pointer_cast<KRMConversationsPerson>(localGroup->invitedEntities()[0]));
  EXPECT_TRUE(std::dynamic_pointer_cast<KRMConversationsCircle>(localGroup->invitedEntities()[1]));
}

TEST_F(ConversationTest, ParticipantsAreEachPersonOnceWithoutTheUserAndKeepTheirObjects) {
  // "ann" and "self" are both listed twice. The expected participants are ann and bob, in order of
  // first appearance, with the user reachable through selfParticipant() instead.
  auto values = group("p", 1000, {"self", "ann", "bob", "ann", "self"});
  values.participantWatermarks = {{KRMPersonId("ann"), 700}, {KRMPersonId("self"), 900}};
  values.lastReadTimestamp = 900;
  const KRMConversationRowId rowId = import(values);
  auto c = conversation(rowId);
  ASSERT_EQ(c->participants().size(), 2u);
  EXPECT_EQ(c->participants()[0]->person()->personId().value(), "ann");
  EXPECT_EQ(c->participants()[1]->person()->personId().value(), "bob");
  ASSERT_TRUE(c->participants()[0]->lastReadTimestamp());
  EXPECT_FALSE(c->participants()[1]->lastReadTimestamp());  // watermark 0: never read
  EXPECT_EQ(c->selfParticipant()->person()->personId().value(), "self");
  // Kept to compare identity after the refresh: screens may hold this object, so an equal but
  // newly made participant would not do.
  const auto ann = c->participants()[0];

  // A refresh asks only for persons not yet participants, and keeps the
  // participant objects of those still listed.
  persons_->batchLookups = 0;
  // Importing the same id again updates the row that c shows. bob leaves, cid is new, and ann
  // moves from first place to second.
  values.participantPersonIds = {KRMPersonId("self"), KRMPersonId("cid"), KRMPersonId("ann")};
  values.participantWatermarks = {{KRMPersonId("ann"), 800}};
  import(values);
  settle();
  EXPECT_EQ(persons_->batchLookups, 1);
  EXPECT_EQ(persons_->lastBatch, std::vector<std::string>{"cid"});
  ASSERT_EQ(c->participants().size(), 2u);
  EXPECT_EQ(c->participants()[0]->person()->personId().value(), "cid");
  // Compares pointers, so ann must be the same object in her new position. The next check shows
  // that this object also took the new watermark, 800 in place of 700.
  EXPECT_EQ(c->participants()[1], ann);
  EXPECT_EQ(ann->syncLastReadTimestamp(), 800);
}

// An invitation's inviter is published with the rest of its row, at the
// first reading and at a later one that names it (it once got lost on the
// way, so every invitation had none).
TEST_F(ConversationTest, AnInvitationKnowsItsInviterFromItsFirstAndLaterReadings) {
  struct Case {
    const char* what;
    bool namedAtFirst;
  };
  const Case cases[] = {{"named in the first reading", true}, {"named only by a later reading", false}};
  int i = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto values = group("invited" + std::to_string(i++), 1000, {"self", "bob"});
    values.state = KRMConversationStateInvited;
    if (c.namedAtFirst) values.inviterPersonId = KRMPersonId("ann");
    // The object is made from the first reading, and the second import reuses the same id. The
    // later inviter must therefore reach an object that already exists.
    auto conversation = this->conversation(import(values));
    if (!c.namedAtFirst) {
      EXPECT_FALSE(conversation->inviter());
      values.inviterPersonId = KRMPersonId("ann");
      import(values);
      settle();
    }
    ASSERT_TRUE(conversation->inviter());
    EXPECT_EQ(conversation->inviter()->personId().value(), "ann");
    // The first name is not preferred here, so the answer is the full name and not "Ann".
    EXPECT_EQ(conversation->contextualNameForPerson_preferFirstName(conversation->inviter(), false), "Ann Archer");
  }
}

TEST_F(ConversationTest, TheCallBitOfTheSortIdAndTheUnreadState) {
  // Bit 62 marks the active call and the rest is the time in microseconds. With the bit masked
  // off, 5000000 gives 5.0 seconds; left in, the time would be far in the future.
  auto values = group("call", (int64_t{1} << 62) | 5000000);
  const KRMConversationRowId rowId = import(values);
  auto c = conversation(rowId);
  EXPECT_TRUE(c->hasActiveTavlo());
  EXPECT_DOUBLE_EQ(c->lastUpdatedTimestamp().timeIntervalSince1970(), 5.0);
  EXPECT_TRUE(c->hasUnreadEvents());  // never read

  // The new sort id lacks the call bit, so the call is over. The read timestamp equals the sort
  // id, the boundary case: having read up to exactly that point leaves nothing unread.
  values.sortId = 6000000;
  values.lastReadTimestamp = 6000000;
  import(values);
  settle();
  EXPECT_FALSE(c->hasActiveTavlo());
  EXPECT_FALSE(c->hasUnreadEvents());
  EXPECT_EQ(KRMSortIdsForConversations({c}), std::vector<int64_t>{6000000});
}

TEST_F(ConversationTest, AFailedPersonLookupChangesNothing) {
  // Set before the conversations are first read, so both objects come into being without the data
  // of their rows.
  persons_->failLookups = true;
  const KRMConversationRowId rowId = import(group("f", 1000, {"self", "ann"}));
  const KRMConversationRowId otherRowId = import(group("f2", 900, {"self", "bob"}));
  auto c = conversation(rowId);
  auto other = conversation(otherRowId);
  // Both objects have an empty conversation id at this point. They must still be told apart by
  // row, and a look-up of the empty id must not return either of them.
  EXPECT_NE(c, other);
  KRMConversation::Ref byEmptyId;
  onSync([&] { live_->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId(""), true, &byEmptyId); });
  EXPECT_EQ(byEmptyId, nullptr);
  // These hold even though the reading failed: the object knows its row and has a participant for
  // the user, while the other participants and the id are still empty.
  EXPECT_EQ(c->syncRowId(), rowId);
  EXPECT_EQ(c->conversationType(), KRMConversationTypeGroup);
  EXPECT_TRUE(c->selfParticipant());
  EXPECT_TRUE(c->participants().empty());
  EXPECT_TRUE(c->conversationId().empty());

  persons_->failLookups = false;
  // With look-ups working again, an explicit update on the sync queue completes the same object;
  // no new one has to be fetched.
  onSync([&] { EXPECT_EQ(live_->updateCachedConversationData(c), 0); });
  settle();
  EXPECT_EQ(c->conversationId(), KRMConversationId("f"));
  ASSERT_EQ(c->participants().size(), 1u);

  // This time the failure hits an object that already has its data. The row now says "Later" and
  // bob, but the object must keep its earlier reading whole, including the name, which needs no
  // person look-up. A mix of old and new would be wrong.
  persons_->failLookups = true;
  auto renamed = group("f", 2000, {"self", "bob"});
  renamed.name = "Later";
  import(renamed);
  settle();
  EXPECT_EQ(c->name(), "");
  EXPECT_EQ(c->participants()[0]->person()->personId().value(), "ann");
}

TEST_F(ConversationTest, ObserversHearEachChangeInOrder) {
  const KRMConversationRowId rowId = import(group("o", 1000));
  auto c = conversation(rowId);
  auto observer = std::make_shared<RecordingObserver>(&log_);
  c->addObserver(observer);
  auto page = events(c);
  ASSERT_EQ(page.size(), 2u);
  const auto marker = page[0];
  // All five changes are raised within one block on the sync queue, so their relative order is
  // fixed before the main queue delivers them to the observer.
  onSync([&] {
    c->raiseObservationMetadataChanged();
    marker->raiseObservationEventWasCreated();
    marker->raiseObservationEventChanged();
    marker->raiseObservationEventWasPruned();
    c->raiseObservationConversationLeft();
  });
  settle();
  const std::string m = marker->syncEventId();
  // The user client hears from the sync queue, so its lines come first;
  // each side keeps the order the changes were raised in.
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"client metadata o", "client new " + m, "client changed " + m,
                                                   "client pruned " + m, "client left o", "metadata o", "new " + m,
                                                   "changed " + m, "pruned " + m, "left o"}));

  // With canFire off, neither the user client nor the observer hears anything, although the
  // changes are raised just as before.
  syncer_->canFire = false;
  onSync([&] {
    c->raiseObservationMetadataChanged();
    marker->raiseObservationEventChanged();
  });
  settle();
  EXPECT_TRUE(log_.take().empty());
}

TEST_F(ConversationTest, OperationsAskTheSyncerAndActOnTheMergedConversation) {
  const KRMConversationRowId localRow = import(group("c:1A", KRMSortIdLocalConversation));
  const KRMConversationRowId serverRow = import(group("server", 1000));
  auto local = conversation(localRow);
  auto server = conversation(serverRow);
  // From here on the local object stands for a conversation that also exists on the server, and
  // currentConversation() leads to that one.
  local->updateMergedConversation(server);
  EXPECT_EQ(local->currentConversation(), server);

  using Op = std::function<std::shared_ptr<KRCAsyncRequest>(std::function<void(int32_t)>)>;
  // Each operation is called on the local object and paired with the call the syncer should get.
  // Open, close and delete concern the local conversation itself, so they name c:1A. The others,
  // from archiving on, must name the server conversation it was merged into.
  const std::vector<std::pair<Op, std::string>> table = {
      {[&](auto h) { return local->openConversationWithCompletionHandler(h); }, "open c:1A"},
      {[&](auto h) { return local->closeConversationWithCompletionHandler(h); }, "close c:1A"},
      {[&](auto h) { return local->deleteConversationWithCompletionHandler(h); }, "delete c:1A"},
      {[&](auto h) { return local->archiveConversationWithCompletionHandler(h); }, "group server 1"},
      {[&](auto h) { return local->unarchiveConversationWithCompletionHandler(h); }, "group server 0"},
      {[&](auto h) { return local->setNotificationLevel_completionHandler(0, h); }, "level server 0"},
      {[&](auto h) { return local->setOtrStatus_completionHandler(1, h); }, "otr server 1 expecting 0"},
      {[&](auto h) { return local->renameConversation_completionHandler("New", h); }, "rename server New expecting 0"},
      {[&](auto h) { return local->leaveConversationWithCompletionHandler(h); }, "leave server expecting 0"},
      {[&](auto h) { return local->inviteEntities_completionHandler({person("bob")}, h); }, "invite server 1"},
      {[&](auto h) { return local->block_completionHandler(true, h); }, "block server 1"},
      {[&](auto h) { return local->markConversationReadWithCompletionHandler(h); }, "read server"},
      {[&](auto h) { return local->replyToInvitation_completionHandler(KRMInviteReplyDecline, h); }, "reply server 1"},
  };
  for (const auto& [op, call] : table) {
    SCOPED_TRACE(call);
    std::shared_ptr<KRCAsyncRequest> request;
    // The handler is called exactly once with 0. The request is kept outside the lambda so that
    // its final state can be checked after the answer.
    EXPECT_EQ(answers([&](auto h) { request = op(h); }), std::vector<int32_t>{0});
    EXPECT_EQ(request->requestState(), KRCAsyncRequest::kRequestStateComplete);
    // takeCalls() also empties the list, so each row of the table is compared with its own call
    // alone.
    EXPECT_EQ(syncer_->takeCalls(), std::vector<std::string>{call});
  }

  // Focus set on the local object is the merged conversation's to send.
  EXPECT_EQ(answers([&](auto h) { local->setFocusState_completionHandler(KRMFocusStateFocused, h); }),
            std::vector<int32_t>{0});
  EXPECT_EQ(syncer_->takeCalls(), std::vector<std::string>{"focus server 1 120 ask"});
  // Clearing the focus stops it from being sent again later. The call this makes is of no interest
  // here and is thrown away.
  answers([&](auto h) { local->setFocusState_completionHandler(KRMFocusStateNotFocused, h); });
  syncer_->takeCalls();

  // A failure is answered once with its public code; a cancelled request
  // is not answered at all.
  syncer_->code = KRMResultCodeGenericFailure;
  auto codes = answers([&](auto h) { server->openConversationWithCompletionHandler(h); });
  ASSERT_EQ(codes.size(), 1u);
  // The exact public code is left open; what matters here is one answer that does not read as
  // success.
  EXPECT_NE(codes[0], 0);
  syncer_->code = 0;
  bool called = false;
  auto request = server->openConversationWithCompletionHandler([&](int32_t) { called = true; });
  // Cancelled right after the start, before the main queue has been run. The syncer's code is back
  // to 0, so a handler called in spite of this would have been a success and not a failure.
  request->cancel();
  // When no answer is due there is nothing to wait for, so settling twice takes the place of a
  // wait before the flag is read.
  settle();
  settle();
  EXPECT_FALSE(called);
  syncer_->takeCalls();
}

TEST_F(ConversationTest, AnEventQueryAnswersTwiceAndIsTimed) {
  auto c = conversation(import(group("q", 1000)));
  std::vector<int32_t> codes;
  c->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
      nullptr, KRMEventQueryTypeOlder, 30, [&](int32_t code, std::vector<KRMEventRef>) { codes.push_back(code); });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return codes.size() == 2; }));
  // One query is answered twice: code 1 comes with the stored page and says more will follow, and
  // 0 is the final answer.
  EXPECT_EQ(codes, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(syncer_->takeCalls(), std::vector<std::string>{"query q 0 30"});
  // Two answers still make one start and one end, so the timing covers the query as a whole.
  EXPECT_EQ(log_.take(), (std::vector<std::string>{"timing start 4", "timing end 4 77"}));
}

TEST_F(ConversationTest, AnEventQueryWhoseAnswerIsLostFailsInsteadOfWaiting) {
  auto c = conversation(import(group("q", 1000)));
  // The expected failure passes through the same conversion to a public code as the real one, so
  // the cases do not depend on its number.
  const int32_t failed = KRMPublicResultCode(KRMResultCodeGenericFailure);
  struct Case {
    const char* name;
    // answered lists the codes the syncer gives before it lets go of the query, and heard those
    // that must reach the caller. For {1} the caller hears 1 and then the failure; for {0, 1, 5}
    // it hears 0 and nothing after it.
    std::vector<int32_t> answered;
    std::vector<int32_t> heard;
    // Tells whether an end of timing is expected. It follows a final answer; a query that fails
    // because its answer was lost has a start line but no end.
    bool timed;
  } cases[] = {
      {"the stored page, then the server's", {1, 0}, {1, 0}, true},
      {"dropped", {}, {failed}, false},
      {"the stored page, then dropped", {1}, {1, failed}, false},
      {"answered after its final answer", {0, 1, 5}, {0}, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    syncer_->eventQueryCodes = k.answered;
    std::vector<int32_t> heard;
    c->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
        nullptr, KRMEventQueryTypeOlder, 30, [&](int32_t code, std::vector<KRMEventRef>) { heard.push_back(code); });
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return heard.size() >= k.heard.size(); }));
    // The wait above stops at the expected number of answers, so this is what lets a surplus one
    // arrive before the lists are compared.
    settle();
    EXPECT_EQ(heard, k.heard);
    EXPECT_EQ(syncer_->takeCalls(), std::vector<std::string>{"query q 0 30"});
    std::vector<std::string> timing{"timing start 4"};
    if (k.timed) timing.push_back("timing end 4 77");
    EXPECT_EQ(log_.take(), timing);
  }
  // A cancelled query hears nothing, not even the loss of its answer.
  syncer_->eventQueryCodes = std::vector<int32_t>{};
  bool called = false;
  auto request = c->queryEventsWithAnchorEvent_queryType_maxResults_completionHandler(
      nullptr, KRMEventQueryTypeOlder, 30, [&](int32_t, std::vector<KRMEventRef>) { called = true; });
  request->cancel();
  settle();
  settle();
  EXPECT_FALSE(called);
  // reset() removes the scripted codes altogether, while the empty list above is itself a script:
  // a query that gets no answer.
  syncer_->eventQueryCodes.reset();
  syncer_->takeCalls();
  log_.take();
}

TEST_F(ConversationTest, FocusAndTypingOfALocalConversationAreToldButNotSent) {
  // The server conversation is the control case: the same steps with the same observer lines, so
  // the calls to the syncer are the one difference.
  for (const bool isLocal : {true, false}) {
    SCOPED_TRACE(isLocal ? "local" : "on the server");
    auto c = conversation(import(group(isLocal ? "c:2B" : "s2", isLocal ? KRMSortIdLocalConversation : 1000)));
    auto observer = std::make_shared<RecordingObserver>(&log_);
    c->addObserver(observer);
    EXPECT_EQ(answers([&](auto h) { c->setFocusState_completionHandler(KRMFocusStateFocused, h); }),
              std::vector<int32_t>{0});
    EXPECT_EQ(answers([&](auto h) { c->setTypingState_completionHandler(KRMTypingStateNotTyping, h); }),
              std::vector<int32_t>{0});
    // The user's own participant takes the new state in both cases, whether or not it is sent.
    EXPECT_EQ(c->selfParticipant()->focusState(), KRMFocusStateFocused);
    EXPECT_EQ(log_.take(), (std::vector<std::string>{"focus 1 self", "typing 0 self"}));
    if (isLocal) {
      EXPECT_TRUE(syncer_->takeCalls().empty());
    } else {
      EXPECT_EQ(syncer_->takeCalls(), (std::vector<std::string>{"focus s2 1 120 ask", "typing s2 0"}));
    }
    // Unfocused again, so no refresh timer outlives the test.
    answers([&](auto h) { c->setFocusState_completionHandler(KRMFocusStateNotFocused, h); });
    syncer_->takeCalls();
    log_.take();
    c->removeObserver(observer);
  }
}

TEST_F(ConversationTest, InvitationRepliesMoveTheConversationAndRecordTheReply) {
  // The syncer stores the reply as a local event and moves the row; the
  // object and its events follow the store.
  auto storeReply = [this](int32_t reply, int32_t state, int32_t group) {
    return [this, reply, state, group](const KRMConversation::Ref& c) {
      auto event = KRMLocalEventWithExpectedOtr(0);
      auto message = KRPBLocalReplyToInvite::message();
      message->setReplyToInvite(static_cast<CPBClientReplyToInviteType>(KRMClientReplyFromInviteReplyType(reply)));
      event->setReplyToInvite(message);
      KRMEventRowId eventRowId;
      // The pending bit in the sort id places the unsent reply after the stored events, whose sort
      // ids lack it. That is how highestSortIdEvent() comes to return it below.
      EXPECT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                    event->data(), c->syncRowId(), KRMEventStatePending, KRMConversationEventTypeReplyToInvite, 2000,
                    2000 | KRMEventSortIdPendingBit, &eventRowId),
                0);
      // State and group are written separately from the event. Accepting moves the row to the
      // inbox, while declining changes the state and writes the invites group it was already in.
      EXPECT_EQ(store_->updateConversationStateForConversationRowId_state(c->syncRowId(), state), 0);
      EXPECT_EQ(store_->updateConversationsGroupForConversationRowId_conversationsGroup(c->syncRowId(), group), 0);
    };
  };
  syncer_->effects["accept"] = storeReply(KRMInviteReplyAccept, KRMConversationStateAcceptedLocally,
                                          KRMConversationsGroupInbox);
  syncer_->effects["decline"] = storeReply(KRMInviteReplyDecline, KRMConversationStateDeclinedLocally,
                                           KRMConversationsGroupHighAffinityInvites);
  for (const int32_t reply : {KRMInviteReplyAccept, KRMInviteReplyDecline}) {
    SCOPED_TRACE(reply);
    auto values = group(reply == KRMInviteReplyAccept ? "inv-a" : "inv-d", 1000);
    values.state = KRMConversationStateInvited;
    values.group = KRMConversationsGroupHighAffinityInvites;
    auto c = conversation(import(values));
    EXPECT_EQ(c->conversationState(), KRMConversationStateInvited);
    EXPECT_EQ(c->conversationsGroup(), KRMConversationsGroupHighAffinityInvites);
    EXPECT_EQ(answers([&](auto h) { c->replyToInvitation_completionHandler(reply, h); }), std::vector<int32_t>{0});
    // No explicit refresh is made here: answers() has settled the queues, and the object must have
    // followed the store by itself.
    EXPECT_EQ(c->conversationState(), reply == KRMInviteReplyAccept ? KRMConversationStateAcceptedLocally
                                                                    : KRMConversationStateDeclinedLocally);
    EXPECT_EQ(c->conversationsGroup(), reply == KRMInviteReplyAccept ? KRMConversationsGroupInbox
                                                                     : KRMConversationsGroupHighAffinityInvites);
    // The unsent reply is not shown among the events, but it is what the
    // conversation waits to send.
    EXPECT_EQ(c->eventsSyncState(), KRMEventsSyncStatePending);
    EXPECT_EQ(events(c).size(), 2u);
    // The cast shows that the stored bytes were read back as a reply event. Its type must then
    // equal the reply passed in, although it was stored in the form sent to the server.
    auto replyEvent = std::dynamic_pointer_cast<KRMConversationReplyToInviteLocalEvent>(c->highestSortIdEvent());
    ASSERT_TRUE(replyEvent);
    EXPECT_EQ(replyEvent->inviteReplyType(), reply);
    syncer_->takeCalls();
  }
}

// The focus and typing timers, on the virtual clock.
class TimedConversationTest : public ConversationTest {
 protected:
  // Moves the clock and waits until the syncer heard `calls` more calls.
  std::vector<std::string> after(double seconds, size_t calls) {
    // The clock moves first, then calls are collected. Each poll of the condition empties the
    // syncer's list into heard, so calls that come in separate turns add up. The outcome of the
    // wait is not checked, because a missing call shows up as a shorter list at the caller.
    plat::VirtualClock::advanceSeconds(seconds);
    std::vector<std::string> heard;
    plat::pumpMainQueueUntil([&] {
      for (auto& call : syncer_->takeCalls()) heard.push_back(std::move(call));
      return heard.size() >= calls;
    }, 2LL * 1000000000LL);
    settle();
    // Picks up what came during settle(). With calls at 0 the wait ends at once, so unexpected
    // calls are mostly caught here.
    for (auto& call : syncer_->takeCalls()) heard.push_back(std::move(call));
    return heard;
  }
  // A member, so it is in place before SetUp runs and outlasts TearDown; timers started in between
  // run on virtual time.
  plat::ScopedVirtualClock clock_;
};

TEST_F(TimedConversationTest, TypingTurnsToPausedAndIsRepeatedUntilCleared) {
  auto c = conversation(import(group("t", 1000)));
  answers([&](auto h) { c->setTypingState_completionHandler(KRMTypingStateTyping, h); });
  EXPECT_EQ(syncer_->takeCalls(), std::vector<std::string>{"typing t 1"});
  // Just short of five seconds nothing is sent. The next step brings the total to 5.1, past the
  // limit, and typing turns to paused without a call from the user.
  EXPECT_EQ(after(4.9, 0), std::vector<std::string>{});
  EXPECT_EQ(after(0.2, 1), std::vector<std::string>{"typing t 2"});
  EXPECT_EQ(c->selfParticipant()->typingState(), KRMTypingStatePaused);
  // Another five seconds on, the paused state is sent again although nothing changed, so the
  // repeat goes on for as long as the state is not cleared.
  EXPECT_EQ(after(5.0, 1), std::vector<std::string>{"typing t 2"});
  answers([&](auto h) { c->setTypingState_completionHandler(KRMTypingStateNotTyping, h); });
  EXPECT_EQ(syncer_->takeCalls(), std::vector<std::string>{"typing t 0"});
  // Twenty seconds would hold several repeats, so an empty list means the timer is really stopped.
  EXPECT_EQ(after(20.0, 0), std::vector<std::string>{});
}

TEST_F(TimedConversationTest, FocusIsSentAgainEveryMinuteWithoutAskingTheOthers) {
  auto c = conversation(import(group("f", 1000)));
  answers([&](auto h) { c->setFocusState_completionHandler(KRMFocusStateFocused, h); });
  EXPECT_EQ(syncer_->takeCalls(), std::vector<std::string>{"focus f 1 120 ask"});
  // The repeat carries the same state but lacks "ask", unlike the first call, which the user's own
  // change caused.
  EXPECT_EQ(after(60.0, 1), std::vector<std::string>{"focus f 1 120"});
  // A second minute shows that the timer sets itself again and does not fire just once.
  EXPECT_EQ(after(60.0, 1), std::vector<std::string>{"focus f 1 120"});
  answers([&](auto h) { c->setFocusState_completionHandler(KRMFocusStateNotFocused, h); });
  EXPECT_EQ(syncer_->takeCalls(), std::vector<std::string>{"focus f 0 120 ask"});
  // Two full periods pass without a call, so losing focus has ended the repeats.
  EXPECT_EQ(after(120.0, 0), std::vector<std::string>{});
}

}  // namespace
}  // namespace live_test
