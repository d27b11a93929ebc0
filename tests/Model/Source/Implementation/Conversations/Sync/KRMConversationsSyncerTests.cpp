// The conversations syncer as the account uses it, against the stand-in:
// what the live conversation objects send goes out and comes back as the
// server's, what others write arrives by push and by the forward sync, and
// the observers of the objects hear each change in its order.
#include "tests/Model/Source/Implementation/Conversations/Sync/ConversationsSyncerFixture.h"

namespace {

using namespace syncer_test;

// A message just written goes in the send queue's first pass: it has
// failed nothing, so it does not back off (which would hold it 0 or 1 s at
// random: eight rounds all going at once would be luck of one in 256).
TEST_F(ConversationsSyncer, AMessageJustWrittenGoesInTheFirstPass) {
  // The helpers divide the work by queue: onSync runs its block on the syncer's queue and has
  // finished when it returns, since locals captured by reference are read straight after it, while
  // pumpMainQueueUntil turns the main queue until a condition holds or it gives up.
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  auto queue = syncer->sendQueue();
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE(round);
    // The queue is offline before the message is written, so the write by itself puts nothing in
    // flight and the pass below finds the message waiting.
    onSync([&] { queue->setOnline(false); });
    int32_t code = -1;
    auto mine = send(conversation, "round " + std::to_string(round), &code);
    ASSERT_EQ(code, 0);
    int32_t inFlight = -1;
    onSync([&] {
      // Going online, running the pass and reading the count share one block, so the count is
      // taken before the test pumps the main queue again.
      queue->setOnline(true);
      queue->performLocalEventsSync();
      inFlight = queue->operationsInFlight();
    });
    EXPECT_EQ(inFlight, 1);
    // Waiting for the server's state here leaves nothing of this round behind; otherwise the next
    // round's count of 1 could include an older message.
    ASSERT_TRUE(pumpMainQueueUntil([&] { return idAndState(mine).second == KRMEventStateServer; }));
  }
}

// Follows one conversation through three ways a message can enter it: sent from here, pushed, and
// fetched by the forward sync. The list of live messages is checked after each, so a duplicate
// shows as a wrong size.
TEST_F(ConversationsSyncer, SentMessageBecomesTheServersAndOthersArriveByPushAndByForwardSync) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  auto heard = observe(conversation);

  // Ann's message: a local event at once, then the very same object turns
  // into the server's event.
  int32_t code = -1;
  auto mine = send(conversation, "hello bob", &code);
  ASSERT_EQ(code, 0);
  ASSERT_TRUE(mine);
  // rfind with position 0 can match only at the very start, so this is a prefix test: "e:5" gives
  // 0, while "xe:5" gives npos.
  EXPECT_EQ(idAndState(mine).first.rfind("e:", 0), 0u) << "a local event first";
  ASSERT_TRUE(pumpMainQueueUntil([&] { return idAndState(mine).second == KRMEventStateServer; }));
  ASSERT_EQ(serverChatEventIds(conversationId).size(), 1u);
  EXPECT_EQ(idAndState(mine).first, serverChatEventIds(conversationId)[0]);
  EXPECT_EQ(liveMessages(conversation),
            (std::vector<std::pair<std::string, int32_t>>{{serverChatEventIds(conversationId)[0], 201}}))
      << "the server's event replaced the local one, no copy of it";
  settle();
  // The creation's index is the starting point of the next search, so a "changed" note heard
  // before the "new" one would not satisfy it. A negative index means nothing was found.
  const int created = heard->indexOf("new", mine);
  ASSERT_GE(created, 0);
  EXPECT_GE(heard->indexOf("changed", mine, created), 0) << "the change is heard after the creation";

  // Bob's answer comes by push (the echoes of Ann's own send first).
  deliverPushedBatches();
  const std::string pushed = bobSays(conversationId, "hi ann");
  // The index of the last note heard so far: 2 notes give 1, and none give -1. The cast comes
  // before the subtraction because an unsigned size of 0 would wrap round.
  const int before = static_cast<int>(heard->notes().size()) - 1;
  deliverPushedBatches();
  settle();
  // With nullptr no particular event is asked for. The pushed event's object is not known
  // beforehand, so it is taken from the note that is found and then compared by id.
  const int arrival = heard->indexOf("new", nullptr, before);
  ASSERT_GE(arrival, 0);
  EXPECT_EQ(idAndState(heard->notes()[arrival].event).first, pushed);
  ASSERT_EQ(liveMessages(conversation).size(), 2u);
  EXPECT_EQ(liveMessages(conversation)[1].first, pushed);

  // And the next one by the forward sync, with no push at all.
  servers->control("/people/ann@example.com/outbox?drain=1");
  // The outbox was just emptied and what this message adds to it is not delivered, which leaves
  // the forward sync as the way in.
  const std::string fetched = bobSays(conversationId, "see you");
  const int beforeForward = static_cast<int>(heard->notes().size()) - 1;
  ASSERT_TRUE(forwardSyncUntil([&] {
    auto messages = liveMessages(conversation);
    // The size and the last position are checked together: the fetched message must come third,
    // after the two already there, and those two must not be duplicated by the sync.
    return messages.size() == 3 && messages[2].first == fetched;
  }));
  settle();
  EXPECT_GE(heard->indexOf("metadata", nullptr, beforeForward), 0) << "the conversation told of its new content";
}

// Two messages are written to a conversation that exists only here. The test then waits for the
// server's id, counts the creation requests, and compares the order of the messages on the server
// with the order in the live object.
TEST_F(ConversationsSyncer, NewConversationIsCreatedOnceAndOnlyThenItsMessagesGo) {
  goOnlineAndCatchUp();
  ASSERT_TRUE(conversationNamed(conversationId));
  int32_t created = -1;
  KRMConversation::Ref local = createConversation(syncer, {persons->bob()}, true, &created);
  EXPECT_EQ(created, 0);
  ASSERT_TRUE(local);
  // A conversation made here carries an id starting with "c:" until the server gives it one. The
  // wait below uses the loss of that prefix as the sign that it was created.
  EXPECT_EQ(local->conversationId().value().rfind("c:", 0), 0u);
  auto heard = observe(local);
  send(local, "first");
  send(local, "second");
  // Both messages wait for the one creation, then go in their order.
  std::string serverId;
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    // The id is read through currentConversation() because the object first handed out may have
    // been replaced by another by then.
    onSync([&] { serverId = local->currentConversation()->syncConversationId().value(); });
    // The prefix is tested first, so the server is not asked for the events of an id that exists
    // only here.
    return serverId.rfind("c:", 0) != 0 && serverChatEventIds(serverId).size() == 2;
  }));
  EXPECT_EQ(recorded("conversations/createconversation").size(), 1u);
  const auto sent = serverChatEventIds(serverId);
  // The server having both messages does not mean their answers have been handled here, so the
  // live objects get a wait of their own.
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    auto messages = liveMessages(local);
    return messages.size() == 2 && messages[0].first == sent[0] && messages[1].first == sent[1];
  }));
  settle();
  EXPECT_GE(heard->indexOf("metadata"), 0);
}

// The server's one-to-one conversation is made after the catch-up, so the local one is created
// beside it without a match in the store. Going online then has to find the match, move the
// message over and drop the local row.
TEST_F(ConversationsSyncer, LocalConversationWithTheSamePeopleMergesIntoTheServersOne) {
  goOnlineAndCatchUp();
  ASSERT_TRUE(conversationNamed(conversationId));
  // A one-to-one conversation the store has not heard of yet.
  const std::string oneToOne = servers->control("/conversations", "POST",
                                                R"({"creator":"ann@example.com","participants":["bob@example.com"],"type":1,"status":"active"})")
                                   .find("id")
                                   ->stringValue();
  syncer->goOfflineWithShutdown(false);  // the merge waits for the message
  int32_t created = -1;
  KRMConversation::Ref local = createConversation(syncer, {persons->bob()}, false, &created);
  EXPECT_EQ(created, 0);
  ASSERT_TRUE(local);
  auto heard = observe(local);
  auto message = send(local, "found you");
  ASSERT_TRUE(message);
  syncer->goOnline();
  // The lambda after << is called only if the assertion fails. It then lists the live messages,
  // the current conversation's id and the number of notes heard, which tells a merge that did not
  // happen from a message that did not go.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return serverChatEventIds(oneToOne).size() == 1; })) << [&] {
    std::string shown;
    for (const auto& [id, state] : liveMessages(local)) shown += id + "/" + std::to_string(state) + " ";
    onSync([&] { shown += " in " + local->currentConversation()->syncConversationId().value(); });
    return shown + " heard " + std::to_string(heard->notes().size());
  }();
  EXPECT_TRUE(recorded("conversations/createconversation").empty()) << "merged, not created";
  settle();
  EXPECT_GE(heard->indexOf("merged"), 0);
  std::string current;
  // The caller still holds the old object after the merge; currentConversation() leads from it to
  // the one that took its place.
  onSync([&] { current = local->currentConversation()->syncConversationId().value(); });
  EXPECT_EQ(current, oneToOne);
  // The moved message, now the server's, is the merged conversation's.
  const std::vector<std::pair<std::string, int32_t>> expected = {{serverChatEventIds(oneToOne)[0], 201}};
  EXPECT_TRUE(pumpMainQueueUntil([&] { return liveMessages(local) == expected; })) << [&] {
    std::string shown;
    for (const auto& [id, state] : liveMessages(local)) shown += id + "/" + std::to_string(state) + " ";
    return shown;
  }();
  KRMConversationsStore::ConversationRef gone;
  // The old object still gives its former row id, so the lookup asks for precisely the row that
  // the merge had to delete.
  onSync([&] {
    syncer->conversationsStore()->conversationForRowId_cacheOnlyLookup_outConversation(local->syncRowId(), false, &gone);
  });
  EXPECT_FALSE(gone) << "the local row is deleted";
}

// Covers both calls on an event in each state where they matter: a failed event is resent or
// removed, a pending one is not resent, and one the server already has is not removed. The calls
// that have nothing to do still answer 0.
TEST_F(ConversationsSyncer, FailedEventsAreResentOrRemovedAndOthersLeftAlone) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  syncer->goOfflineWithShutdown(false);
  auto heard = observe(conversation);
  // Three local rows as a restart finds them: failed twice, and one pending.
  auto insert = [&](const std::string& text, int32_t state) {
    // Writes the row straight into the store, past the sending path, and then asks for the live
    // object of that row. The object can come back null, which the assertion after the three
    // inserts catches.
    KRMEventRowId row;
    onSync([&] {
      // One clock reading serves as timestamp and, with the pending bit set, as sort id, so the
      // two agree apart from that bit.
      const int64_t ts = KRMLocalEventClockNow();
      EXPECT_EQ(syncer->conversationsStore()
                    ->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                        chatMessage(text)->data(), conversation->syncRowId(), state, KRMLocalEventTypeChatMessage, ts,
                        ts | KRMEventSortIdPendingBit, &row),
                0);
    });
    KRMEventRef event;
    onSync([&] {
      syncer->liveConversations()->conversationEventForRowId_forConversation_outEvent(row, conversation, &event);
    });
    return event;
  };
  auto toResend = insert("again", KRMEventStateFailed);
  auto toRemove = insert("never mind", KRMEventStateFailed);
  auto pending = insert("on its way", KRMEventStatePending);
  ASSERT_TRUE(toResend && toRemove && pending);

  auto call = [&](const KRMEventRef& event, bool resend) {
    // The handler writes to this local, so it has to be called before onSync returns. A result
    // still at -1 means that it was not.
    int32_t code = -1;
    onSync([&] {
      auto done = [&](int32_t c) { code = c; };
      if (resend) {
        syncer->resendErroredEvent_forConversation_completionHandler(event, conversation, done);
      } else {
        syncer->removeLocalEvent_forConversation_completionHandler(event, conversation, done);
      }
    });
    return code;
  };
  // Resending an event that has not failed answers 0 and leaves it pending. The failed event
  // beside it is checked too, to show that the call did not touch it.
  EXPECT_EQ(call(pending, true), 0);
  EXPECT_EQ(idAndState(pending).second, KRMEventStatePending);
  EXPECT_EQ(idAndState(toResend).second, KRMEventStateFailed);
  EXPECT_EQ(call(toResend, true), 0);
  EXPECT_EQ(idAndState(toResend).second, KRMEventStatePending) << "back in the queue";
  EXPECT_EQ(call(toRemove, false), 0);
  settle();
  EXPECT_GE(heard->indexOf("pruned", toRemove), 0);
  EXPECT_GE(heard->indexOf("changed", toResend), 0);

  // Online, the resent and the pending one go out; the removed one never.
  syncer->goOnline();
  // Three rows were inserted and one was removed, so two events are expected on the server.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return serverChatEventIds(conversationId).size() == 2; }));
  ASSERT_TRUE(pumpMainQueueUntil([&] { return idAndState(toResend).second == KRMEventStateServer; }));
  const auto sentToServer = serverChatEventIds(conversationId);
  // The rows were inserted as "again", "never mind", "on its way", yet the server receives "on its
  // way" first and "again" second: resending gives the event a new place at the end instead of its
  // old one.
  EXPECT_EQ(idAndState(toResend).first, sentToServer[1]) << "a resent event sorts after the pending one";
  const std::string serverEventId = idAndState(pending).first;
  // The event that was pending is the server's by now. The call answers 0 all the same, so the
  // result code alone does not tell whether anything was removed; the count of live messages does.
  EXPECT_EQ(call(pending, false), 0);
  EXPECT_EQ(liveMessages(conversation).size(), 2u) << "a server event is not removed: " << serverEventId;
}

// Runs each change twice over, so to speak: first the answer of the local call, then the request
// it causes. Leaving comes last because it takes the conversation out of the store.
TEST_F(ConversationsSyncer, ConversationChangesShowAtOnceAndReachTheServer) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  auto heard = observe(conversation);
  // Pairs a change with the name under which the server records its request, so that one loop can
  // run and check them all.
  struct Change {
    const char* method;
    std::function<void(KRMConversationsSyncerProtocol::CodeHandler)> run;
  };
  const std::vector<Change> changes = {
      {"conversations/renameconversation",
       [&](auto done) { syncer->renameConversation_toName_expectedOTRStatus_completionHandler(conversation, "Lunch club", 2, std::move(done)); }},
      {"conversations/setconversationnotificationlevel",
       [&](auto done) { syncer->setNotificationLevel_forConversation_completionHandler(0, conversation, std::move(done)); }},
      {"conversations/modifyconversationview",
       [&](auto done) { syncer->setArchivedGroup_forConversation_completionHandler(1, conversation, std::move(done)); }},
      {"conversations/modifyotrstatus",
       [&](auto done) { syncer->setOtrStatus_forConversation_expectedOTRStatus_completionHandler(1, conversation, 2, std::move(done)); }},
  };
  for (const auto& change : changes) {
    // The code is read as soon as onSync returns, before the request is waited for. A 0 here
    // therefore says that the change was taken up locally, not that the server agreed to it.
    int32_t code = -1;
    onSync([&] { change.run([&](int32_t c) { code = c; }); });
    EXPECT_EQ(code, 0) << change.method;
    EXPECT_TRUE(pumpMainQueueUntil([&] { return recorded(change.method).size() == 1; })) << change.method;
  }
  std::string name;
  onSync([&] { name = conversation->syncName(); });
  EXPECT_EQ(name, "Lunch club");
  // The name is already changed here at this point, but the server gets it by a request of its
  // own, so its copy is polled.
  EXPECT_TRUE(pumpMainQueueUntil([&] {
    return servers->control("/conversations/" + conversationId).find("name")->stringValue() == "Lunch club";
  }));
  // The same off-the-record status again asks nothing of the server.
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    // The repeated call below is a repeat only once the conversation itself shows status 1.
    // Without this wait it could still count as a change and cause a second request.
    int32_t otr = 0;
    onSync([&] { otr = conversation->syncOtrStatus(); });
    return otr == 1;
  }));
  onSync([&] {
    syncer->setOtrStatus_forConversation_expectedOTRStatus_completionHandler(1, conversation, 1,
                                                                            [](int32_t c) { EXPECT_EQ(c, 0); });
  });
  settle();
  // The one request is the one from the table above; settle() has given a second one the time to
  // appear.
  EXPECT_EQ(recorded("conversations/modifyotrstatus").size(), 1u);
  EXPECT_GE(heard->indexOf("metadata"), 0);

  // Leaving: the conversation goes from the store once the server agrees.
  int32_t code = -1;
  onSync([&] { syncer->leaveConversation_expectedOTRStatus_completionHandler(conversation, 2, [&](int32_t c) { code = c; }); });
  // The answer 0 comes before the row is gone, so the request and the removal from the store are
  // each waited for below.
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorded("conversations/removeuser").size() == 1; }));
  EXPECT_TRUE(pumpMainQueueUntil([&] {
    KRMConversationsStore::ConversationRef found;
    onSync([&] {
      syncer->conversationsStore()->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId(conversationId), false,
                                                                                                 &found);
    });
    return found == nullptr;
  }));
}

// The server is made to act for both people, and what it pushes is delivered in one go. Notes are
// compared as a whole list, so an extra, missing or misplaced one fails the test.
TEST_F(ConversationsSyncer, PushedFocusTypingAndReadPositionsReachTheObjects) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  auto heard = observe(conversation);
  // Wraps a request in the envelope the server's control takes. The request is pasted in without
  // quotes, so it must itself be valid JSON, as with {"conversationId":{"id_p":"..."},"type":1}.
  auto act = [&](const std::string& who, const std::string& method, const std::string& request) {
    servers->control("/act", "POST",
                     R"({"as":")" + who + R"(","method":"conversations/)" + method + R"(","request":)" + request + "}");
  };
  const std::string id = R"({"id_p":")" + conversationId + R"("})";
  // Bob's position is first and Ann's second. Bob is looked up in the cache and used without a
  // null check, so he must already be a participant there.
  auto readPositions = [&] {
    std::pair<int64_t, int64_t> out;
    onSync([&] {
      out.first = conversation->conversationParticipantFromCacheForPersonId(KRMPersonId(bobId))->syncLastReadTimestamp();
      out.second = conversation->syncSelfParticipant()->syncLastReadTimestamp();
    });
    return out;
  };
  // Ann read up to the conversation's start; her other device reads on.
  const int64_t start = readPositions().second;
  servers->control("/clock", "POST", R"({"advanceSeconds":2})");
  auto watermark = [&](const std::string& who, int64_t at) {
    // The timestamp is sent in quotes, as a string, which keeps every digit of a 64-bit number in
    // JSON.
    act(who, "updatewatermark", R"({"conversationId":)" + id + R"(,"latestReadTimestamp":")" + std::to_string(at) + R"("})");
  };
  servers->control("/people/ann@example.com/outbox?drain=1");
  act("bob@example.com", "setfocus", R"({"conversationId":)" + id + R"(,"type":1,"timeoutSecs":120})");
  act("bob@example.com", "setfocus", R"({"conversationId":)" + id + R"(,"type":1,"timeoutSecs":120})");
  act("bob@example.com", "settyping", R"({"conversationId":)" + id + R"(,"type":1})");
  act("bob@example.com", "settyping", R"({"conversationId":)" + id + R"(,"type":3})");
  watermark("bob@example.com", start + 500000);
  watermark("ann@example.com", start + 1000000);
  deliverPushedBatches();
  settle();
  std::vector<std::string> kinds;
  // Six calls lead to five notes: the two focus calls give one, the typing calls one each with
  // type 3 heard as 0, and the two read positions one "metadata" each.
  for (const auto& note : heard->notes()) kinds.push_back(note.kind);
  // A repeated focus is no change; a cleared typing state is "not typing".
  EXPECT_EQ(kinds, (std::vector<std::string>{"focus 1", "typing 1", "typing 0", "metadata", "metadata"}));
  EXPECT_EQ(readPositions(), (std::pair<int64_t, int64_t>{start + 500000, start + 1000000}));

  // Older read positions move nothing back.
  watermark("bob@example.com", start + 100000);
  // Both values lie behind what is stored: 100000 against 500000 for Bob, and 200000 against
  // 1000000 for Ann, each counted from start.
  watermark("ann@example.com", start + 200000);
  deliverPushedBatches();
  settle();
  EXPECT_EQ(readPositions(), (std::pair<int64_t, int64_t>{start + 500000, start + 1000000}));
  // The number of notes is unchanged as well, so an ignored position is not announced to observers
  // either.
  EXPECT_EQ(heard->notes().size(), kinds.size());
}

// The outgoing side of the read position, focus and typing. Here the result depends on the
// server's answer, so the test waits for the handler rather than reading its code at once.
TEST_F(ConversationsSyncer, OwnReadPositionFocusAndTypingGoOut) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  // Gives Ann something unread; with nothing new to read, the watermark call would have no request
  // to make, as the second one further down shows.
  bobSays(conversationId, "read me");
  ASSERT_TRUE(forwardSyncUntil([&] { return liveMessages(conversation).size() == 1; }));
  struct Call {
    const char* method;
    std::function<void(KRMConversationsSyncerProtocol::CodeHandler)> run;
  };
  const std::vector<Call> calls = {
      {"conversations/updatewatermark",
       [&](auto done) { syncer->updateSelfWatermarkForConversation_completionHandler(conversation, std::move(done)); }},
      {"conversations/setfocus",
       [&](auto done) {
         syncer->sendFocusState_forConversation_timeoutSeconds_queryOthersFocus_completionHandler(1, conversation, 120.0,
                                                                                                  false, std::move(done));
       }},
      {"conversations/settyping",
       [&](auto done) { syncer->sendTypingState_forConversation_completionHandler(1, conversation, std::move(done)); }},
  };
  for (const auto& call : calls) {
    // The code is shared with the handler instead of captured by reference, because the handler
    // may run after onSync has returned and on another queue.
    auto code = std::make_shared<std::atomic<int32_t>>(-1);
    onSync([&] { call.run([code](int32_t c) { *code = c; }); });
    // A failure code does not end the wait; it lasts until the time runs out, and the message then
    // shows the code that came.
    EXPECT_TRUE(pumpMainQueueUntil([&] { return code->load() == 0; })) << call.method << " answered " << code->load();
    EXPECT_EQ(recorded(call.method).size(), 1u) << call.method;
  }
  // Read already: a second watermark asks nothing.
  auto code = std::make_shared<std::atomic<int32_t>>(-1);
  onSync([&] { syncer->updateSelfWatermarkForConversation_completionHandler(conversation, [code](int32_t c) { *code = c; }); });
  // No pumping is needed this time: with nothing to send, the handler is called within the call
  // itself.
  EXPECT_EQ(code->load(), 0);
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 1u);
  // Looks at the store's own list of read positions still to be sent. An entry left there would
  // mean that the server's answer was not recorded.
  std::vector<std::tuple<KRMConversationRowId, KRMConversationId, int64_t>> pending;
  onSync([&] { EXPECT_EQ(syncer->conversationsStore()->queryPendingSelfWatermarks(&pending), 0); });
  EXPECT_TRUE(pending.empty()) << "the sent watermark is no longer pending";
}

// Sets an empty local conversation beside one with a message in it, so the test shows both that
// pruning happens and that it spares a conversation in use.
TEST_F(ConversationsSyncer, EmptyConversationsArePrunedWhenTheAccountComesOnline) {
  goOnlineAndCatchUp();
  auto kept = conversationNamed(conversationId);
  ASSERT_TRUE(kept);
  send(kept, "keep this one");
  ASSERT_TRUE(pumpMainQueueUntil([&] { return serverChatEventIds(conversationId).size() == 1; }));
  // The local conversation is made while offline, so it is still there to be observed and checked
  // before going online prunes it.
  syncer->goOfflineWithShutdown(false);
  int32_t created = -1;
  KRMConversation::Ref local = createConversation(syncer, {persons->bob()}, false, &created);
  EXPECT_EQ(created, 0);
  ASSERT_TRUE(local);
  auto heard = observe(local);
  // The row id is kept before the pruning, so that the lookups afterwards do not depend on the
  // pruned object.
  const KRMConversationRowId localRow = local->syncRowId();
  auto exists = [&](KRMConversationRowId rowId) {
    KRMConversationsStore::ConversationRef found;
    onSync([&] { syncer->conversationsStore()->conversationForRowId_cacheOnlyLookup_outConversation(rowId, false, &found); });
    return found != nullptr;
  };
  // Makes sure that the row is there first; otherwise its absence later would prove nothing.
  ASSERT_TRUE(exists(localRow));
  syncer->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return !exists(localRow); })) << "a local conversation nobody wrote in";
  settle();
  EXPECT_GE(heard->indexOf("pruned"), 0);
  EXPECT_TRUE(exists(kept->syncRowId()));
  // Pruning must come without a creation request: an empty conversation is not first made on the
  // server.
  EXPECT_TRUE(recorded("conversations/createconversation").empty());
}

TEST_F(ConversationsSyncer, EmptyConversationsTheServerCannotAnswerForAreAskedAboutOnce) {
  // Twelve empty conversations the server knows nothing of: each check
  // fails, so the ten of the first step are all that is asked.
  onSync([&] {
    // Twelve is two more than one step takes. If failed checks led to another step, requests 11
    // and 12 would appear. The rows are stored before going online, so the check finds them.
    for (int i = 0; i < 12; ++i) {
      KRMConversationRowId rowId;
      bool isNew = false;
      ASSERT_EQ(syncer->conversationsStore()->insertOrUpdateConversationWithValues_outConversationRowId_outIsNewConversation(
                    conversations_test::ConversationsStoreTest::serverConversation("Ugone" + std::to_string(i), 100 + i),
                    &rowId, &isNew),
                0);
    }
  });
  goOnlineAndCatchUp();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorded("conversations/getconversation").size() >= 10; }));
  // Waiting for ten cannot show that no more follow, so both queues are turned a hundred times to
  // give a further step its chance before the exact count.
  for (int i = 0; i < 100; ++i) {
    onSync([] {});
    pumpMainQueue();
  }
  EXPECT_EQ(recorded("conversations/getconversation").size(), 10u);
}

// A message in a one-to-one conversation names the other person, with the
// name the conversation shows for them: the invited person while the
// conversation is only here, and the server sees it; a group message names
// no one.
TEST_F(ConversationsSyncer, OneToOneMessagesNameTheOtherPerson) {
  // Finds a stored local message by the text of its first segment. "(none)" means no such message,
  // an empty string a message that names nobody, and otherwise the result is the id and the name
  // joined by a slash.
  auto otherInvitee = [&](const std::string& text) {
    std::string out = "(none)";
    onSync([&] {
      std::vector<KRMLocalEventRecord> rows;
      ASSERT_EQ(syncer->conversationsStore()->queryLocalEvents(&rows), 0);
      for (const auto& row : rows) {
        if (!row.event.eventData) continue;
        auto message = KRPBLocalEvent::parseFromData(*row.event.eventData)->chatMessage();
        // Local events need not be chat messages, and a message may have no segments; both are
        // passed over before the first segment is read.
        if (!message || message->segmentArray()->count() == 0 ||
            message->segmentArray()->objectAtIndexAs<Segment>(0)->text() != text) {
          continue;
        }
        out = message->hasOtherInviteeId()
                  ? message->otherInviteeId()->terrelId() + "/" + message->otherInviteeId()->fallbackName()
                  : "";
      }
    });
    return out;
  };
  // Offline, the conversation and its message stay here.
  int32_t created = -1;
  auto oneToOne = createConversation(syncer, {persons->bob()}, false, &created);
  ASSERT_EQ(created, 0);
  ASSERT_TRUE(oneToOne);
  ASSERT_EQ(oneToOne->conversationType(), KRMConversationTypeOneToOne);
  int32_t code = -1;
  send(oneToOne, "hello Bob", &code);
  EXPECT_EQ(code, 0);
  EXPECT_EQ(otherInvitee("hello Bob"), bobId + "/Bob Example");

  goOnlineAndCatchUp();
  auto group = conversationNamed(conversationId);
  ASSERT_TRUE(group);
  send(group, "hello all", &code);
  EXPECT_EQ(code, 0);
  // first segment's text -> other invitee; an entry still being handled
  // has no request yet.
  std::map<std::string, std::string> sent;
  // The map is built afresh on each turn from the whole record, so an entry skipped earlier for
  // having no request yet is picked up once it has one.
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    sent.clear();
    for (const auto& entry : recorded("conversations/sendchatmessage")) {
      const plat::Value* request = entry.find("request");
      const plat::Value* content = request ? request->find("messageContent") : nullptr;
      const plat::Value* segments = content ? content->find("segmentArray") : nullptr;
      if (!segments || !segments->arrayIf() || segments->arrayIf()->empty()) continue;
      const auto* other = request->find("otherInviteeId");
      sent[(*segments->arrayIf())[0].find("text")->stringValue()] =
          other ? other->find("terrelId")->stringValue() + "/" + other->find("fallbackName")->stringValue() : "";
    }
    // count() is used rather than [], which would add the missing key with an empty value and make
    // an unsent group message look like one that names nobody.
    return sent.count("hello Bob") && sent.count("hello all");
  }));
  EXPECT_EQ(sent["hello Bob"], bobId + "/Bob Example");
  EXPECT_EQ(sent["hello all"], "");
}

// The failure is checked at each level: the handler gets an error and no event, the live
// conversation shows no message, and the store holds no row that a later pass could send.
TEST_F(ConversationsSyncer, MessageWhosePhotosCannotBeStoredIsNotSent) {
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  // The fixture's photo store refuses every photo.
  std::vector<uint32_t> pixels(16 * 16, 0xff808080);
  auto attachment = KRMPhotoAttachment::initWithPhoto(plat::Image::imageWithPixels(16, 16, pixels));
  // A separate flag tells that the handler ran, because the starting code -1 could not be told
  // from a failure with that value. The handler sets the code before the flag, so whoever sees the
  // flag also sees the code.
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto code = std::make_shared<std::atomic<int32_t>>(-1);
  conversation->sendChatEventContent_completionHandler(
      KRMChatEventContent::chatEventContentWithText_photoAttachments("look", KRMChatEventContent::Photos{attachment}),
      [done, code](int32_t c, KRMEventRef event) {
        EXPECT_FALSE(event);
        *code = c;
        *done = true;
      });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return done->load(); }));
  EXPECT_NE(code->load(), 0);
  EXPECT_TRUE(liveMessages(conversation).empty());
  std::vector<KRMLocalEventRecord> rows;
  onSync([&] { EXPECT_EQ(syncer->conversationsStore()->queryLocalEvents(&rows), 0); });
  EXPECT_TRUE(rows.empty());
}

}  // namespace

namespace {

// A conversation's live call as the syncer feeds it (main queue).
class RecordedLiveTavlo : public KRMConversationLiveTavlo {
 public:
  void addParticipantPersonIds(const std::vector<KRMPersonId>& ids) override { note("add", ids); }
  void removeParticipantPersonIds(const std::vector<KRMPersonId>& ids) override { note("remove", ids); }
  void updateParticipantPersonIds(const std::vector<KRMPersonId>& ids) override { note("all", ids); }
  // The date itself is not kept, only that a start was set and where it falls among the other
  // steps.
  void setStartTime(plat::Date) override { steps.push_back("start"); }
  // There is no lock: the steps are written on the main queue, which is the one the test pumps
  // before it reads them.
  std::vector<std::string> steps;

 private:
  // Turns a call into one line to compare, the word followed by the ids: "add" with one id gives
  // "add <id>", and with no ids just "add".
  void note(const std::string& what, const std::vector<KRMPersonId>& ids) {
    std::string text = what;
    for (const auto& id : ids) text += " " + id.value();
    steps.push_back(text);
  }
};

}  // namespace

// The call events pushed to a conversation feed its live call: a start
// names everyone in the call (and dates it), a join adds, a leave removes;
// the end is the conversation's, not the live call's. A conversation whose
// live call nobody holds any more is written as before.
TEST_F(ConversationsSyncer, PushedCallEventsFeedTheConversationsLiveCall) {
  goOnlineAndCatchUp();
  const std::string id = newGroupConversation();
  auto conversation = syncedConversationWithMessages(id, 1);
  ASSERT_TRUE(conversation);
  auto live = std::make_shared<RecordedLiveTavlo>();
  conversation->setLiveTavlo(live);
  // With the syncer offline and the outbox emptied, the call events below arrive by
  // deliverPushedBatches() and not by a sync of its own.
  syncer->goOfflineWithShutdown(false);
  servers->control("/people/ann@example.com/outbox?drain=1");
  auto call = [&](const std::string& person, const std::string& action) {
    servers->control("/calls", "POST",
                     R"({"conversation":")" + id + R"(","person":")" + person + R"(","action":")" + action + R"("})");
  };
  call("bob@example.com", "join");
  call("ann@example.com", "join");
  call("bob@example.com", "leave");
  call("ann@example.com", "leave");
  deliverPushedBatches();
  // Bob's join starts the call, giving "all" with him alone and then "start". Ann's join gives
  // "add" and Bob's leaving "remove". Ann's leaving ends the call and adds no step.
  const std::vector<std::string> expected = {"all " + bobId, "start", "add " + annId, "remove " + bobId};
  // The wait accepts more steps than expected so that it cannot miss the moment; the exact
  // comparison after settle() then catches any extra one, such as a step for the end.
  EXPECT_TRUE(pumpMainQueueUntil([&] { return live->steps.size() >= expected.size(); })) << live->steps.size();
  settle();
  EXPECT_EQ(live->steps, expected);

  // Gone: the next call's events find no live call and change nothing.
  std::weak_ptr<RecordedLiveTavlo> gone = live;
  live.reset();
  // Holds only if the test had the last strong reference, so this also shows that the conversation
  // does not keep its live call alive.
  EXPECT_TRUE(gone.expired());
  call("bob@example.com", "join");
  deliverPushedBatches();
  settle();
  EXPECT_EQ(conversation->syncLiveTavlo(), nullptr);
}
