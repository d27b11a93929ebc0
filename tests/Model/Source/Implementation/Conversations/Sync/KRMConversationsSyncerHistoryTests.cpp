// The conversations syncer against the stand-in, after the first sync:
// history deleted elsewhere, read marks going out, pages of events only the
// server has, and conversations left here or on another device.
#include "tests/Model/Source/Implementation/Conversations/Sync/ConversationsSyncerFixture.h"

namespace {

using namespace syncer_test;

TEST_F(ConversationsSyncer, HistoryDeletedElsewhereIsCheckedWithTheServerAndPrunedWhenNothingIsLeft) {
  goOnlineAndCatchUp();
  struct Case {
    const char* how;
    bool byPush;
    bool writtenInAgain;
  };
  // The pushed case goes last and offline, so no forward pass can be the
  // one that did it.
  const Case cases[] = {{"forward sync", false, false},
                        {"forward sync, written in again after the delete", false, true},
                        {"pushed", true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.how);
    const std::string id = newGroupConversation();
    auto conversation = syncedConversationWithMessages(id, 2);
    ASSERT_TRUE(conversation);
    auto heard = observe(conversation);
    const int64_t rowId = storedRowId(id);
    if (c.byPush) syncer->goOfflineWithShutdown(false);
    servers->control("/people/ann@example.com/outbox?drain=1");
    servers->control("/requests", "DELETE");
    deleteHistoryElsewhere(id);
    std::string newer;
    if (c.writtenInAgain) newer = bobSays(id, "after the delete");
    if (c.byPush) {
      deliverPushedBatches();
      ASSERT_TRUE(pumpMainQueueUntil([&] { return storedRowId(id) < 0; }));
    } else if (c.writtenInAgain) {
      ASSERT_TRUE(forwardSyncUntil([&] {
        return !recorded("conversations/getconversation").empty() && liveMessages(conversation).size() == 1;
      }));
      settle();
      EXPECT_EQ(storedRowId(id), rowId) << "a conversation with a message after the delete is kept";
      EXPECT_EQ(liveMessages(conversation)[0].first, newer) << "only the message after the delete is left";
      continue;
    } else {
      ASSERT_TRUE(forwardSyncUntil([&] { return storedRowId(id) < 0; }));
    }
    EXPECT_FALSE(recorded("conversations/getconversation").empty()) << "the server was asked before pruning";
    settle();
    const auto notes = heard->notes();
    EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), [](const auto& n) { return n.kind == "pruned" && !n.event; }))
        << "the conversation's observers heard it was pruned";
  }
}

// Time that moves only when the test says, starting from now.
struct VirtualTime {
  VirtualTime() { plat::VirtualClock::install(plat::Clock::monotonicNanos(), plat::Clock::wallMicros()); }
  ~VirtualTime() { plat::VirtualClock::uninstall(); }
};

TEST_F(ConversationsSyncer, PendingReadMarksGoOutTenAtATimeFiveSecondsApart) {
  std::vector<std::string> ids;
  for (int i = 0; i < 25; ++i) ids.push_back(newGroupConversation());
  goOnlineAndCatchUp();
  VirtualTime time;
  const int64_t now = plat::Clock::wallMicros();
  for (const auto& id : ids) markReadHere(id, now);
  ASSERT_EQ(pendingReadMarks(), 25u);
  servers->control("/requests", "DELETE");

  EXPECT_EQ(watermarkPass(), 0);
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 10u);
  EXPECT_EQ(pendingReadMarks(), 15u);
  ASSERT_TRUE(watermarkPassWaiting()) << "more are left, so another pass is set";
  EXPECT_GE(plat::BackgroundTasks::activeBackgroundTaskCount(), 1u) << "the wait holds a background grant";
  plat::VirtualClock::advanceSeconds(4.9);
  settle();
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 10u) << "not before 5 s";

  plat::VirtualClock::advanceSeconds(0.2);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return pendingReadMarks() == 5u; }));
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 20u) << "the next ten still pending, none twice";
  settle();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return watermarkPassWaiting(); }));
  plat::VirtualClock::advanceSeconds(5.1);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return pendingReadMarks() == 0u; }));
  settle();
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 25u);
  EXPECT_FALSE(watermarkPassWaiting()) << "nothing left, no further pass";
  plat::VirtualClock::advanceSeconds(10);
  settle();
  EXPECT_EQ(recorded("conversations/updatewatermark").size(), 25u);
}

TEST_F(ConversationsSyncer, ReadMarkThatFailedIsSentAgainWhenTheFailureMayPass) {
  goOnlineAndCatchUp();
  VirtualTime time;
  struct Case {
    const char* what;
    int status;       // the stand-in's answer status
    bool retriedIn5s;
  };
  // Busy maps to a failure worth another try; a rejected request does not
  // get better by asking again, so it waits for the next time online.
  const Case cases[] = {{"server busy", 2, true}, {"request rejected", 4, false}};
  int64_t watermark = plat::Clock::wallMicros();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    markReadHere(conversationId, ++watermark);
    servers->control("/requests", "DELETE");
    servers->control("/faults", "POST",
                     R"({"service":"chat","method":"conversations/updatewatermark","kind":"status","status":)" +
                         std::to_string(c.status) + "}");
    EXPECT_NE(watermarkPass(), 0);
    EXPECT_EQ(pendingReadMarks(), 1u) << "a failed mark stays pending";
    EXPECT_EQ(watermarkPassWaiting(), c.retriedIn5s);
    plat::VirtualClock::advanceSeconds(5.1);
    if (c.retriedIn5s) {
      ASSERT_TRUE(pumpMainQueueUntil([&] { return pendingReadMarks() == 0u; }));
      EXPECT_EQ(recorded("conversations/updatewatermark").size(), 2u);
      settle();
      EXPECT_FALSE(watermarkPassWaiting());
      continue;
    }
    settle();
    EXPECT_EQ(recorded("conversations/updatewatermark").size(), 1u);
    // The next time online sends it.
    syncer->goOfflineWithShutdown(false);
    syncer->goOnline();
    ASSERT_TRUE(pumpMainQueueUntil([&] { return pendingReadMarks() == 0u; }));
    EXPECT_EQ(recorded("conversations/updatewatermark").size(), 2u);
  }
}

// Events the store has not got come from the server: a first look at a
// conversation fetches its newest page, and each older page goes on from
// the continuation token the server gave, until the server has no more;
// then the store answers alone.
TEST_F(ConversationsSyncer, PagesOfEventsTheStoreLacksComeFromTheServerFollowingItsContinuationTokens) {
  goOnlineAndCatchUp();
  // Written after the sync caught up and never pushed: only the server has them.
  for (int i = 0; i < 45; ++i) {
    servers->control("/conversations/" + conversationId + "/messages", "POST",
                     R"({"sender":"bob@example.com","text":"line )" + std::to_string(i) + R"("})");
  }
  const auto all = serverChatEventIds(conversationId);
  ASSERT_EQ(all.size(), 45u);
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  servers->control("/requests", "DELETE");
  // Whether `ids` are the messages of the server just before position `end`.
  auto endsAt = [&](const std::vector<std::string>& ids, size_t end) {
    return !ids.empty() && ids.size() <= end && std::equal(ids.begin(), ids.end(), all.begin() + (end - ids.size()));
  };
  auto position = [&](const std::vector<std::string>& ids) {
    return static_cast<size_t>(std::find(all.begin(), all.end(), ids.front()) - all.begin());
  };

  auto first = queryEvents(conversation, nullptr, 0, 20);
  ASSERT_EQ(first.size(), 2u) << "the stored page first, then the server's";
  EXPECT_EQ(first[0].code, 1);
  EXPECT_TRUE(first[0].messageIds.empty());
  EXPECT_EQ(first[1].code, 0);
  EXPECT_TRUE(endsAt(first[1].messageIds, 45)) << "the newest messages";
  EXPECT_EQ(lastFetchToken(), "") << "the newest page needs no token";

  // Older pages, each the messages just before the last one shown, until
  // the first message; the server is asked with its token while the store
  // has not got them.
  auto shown = first[1].messageIds;
  auto anchor = first[1].oldest;
  size_t tokenFetches = 0;
  for (int turn = 0; turn < 10 && position(shown) > 0; ++turn) {
    const size_t fetchesBefore = recorded("conversations/getconversation").size();
    auto anchorPages = queryEvents(conversation, anchor, 0, 20);
    ASSERT_FALSE(anchorPages.empty());
    ASSERT_EQ(anchorPages.back().code, 0);
    if (recorded("conversations/getconversation").size() > fetchesBefore) {
      EXPECT_NE(lastFetchToken(), "") << "an older page goes on from the server's token";
      ++tokenFetches;
    }
    auto page = anchorPages.back().messageIds;
    ASSERT_FALSE(page.empty());
    EXPECT_EQ(page.back(), shown.front()) << "the anchor's row is part of its page";
    page.pop_back();
    ASSERT_TRUE(endsAt(page, position(shown))) << "no message left out between pages";
    shown = page;
    anchor = anchorPages.back().oldest;
  }
  EXPECT_EQ(position(shown), 0u) << "paged back to the first message";
  EXPECT_GE(tokenFetches, 2u);
  bool fullySynced = false;
  onSync([&] { fullySynced = conversation->currentConversation()->syncIsFullySyncedBackwards(); });
  EXPECT_TRUE(fullySynced) << "the server gave no token with its last page";

  const size_t fetches = recorded("conversations/getconversation").size();
  auto last = queryEvents(conversation, anchor, 0, 20);
  ASSERT_EQ(last.size(), 1u) << "fully synced: the store answers alone";
  EXPECT_EQ(last[0].code, 0);
  EXPECT_EQ(recorded("conversations/getconversation").size(), fetches);
  auto storeOnly = queryEvents(conversation, nullptr, 1, 100);
  ASSERT_EQ(storeOnly.size(), 1u);
  EXPECT_EQ(storeOnly[0].messageIds, all) << "every page was stored, none twice";
}

// A conversation longer than a page of the first sync keeps the token of
// that sync, and paging back goes on from it.
TEST_F(ConversationsSyncer, PagingBackGoesOnFromWhereTheFirstSyncStopped) {
  for (int i = 0; i < 104; ++i) {
    servers->control("/conversations/" + conversationId + "/messages", "POST",
                     R"({"sender":"bob@example.com","text":"old )" + std::to_string(i) + R"("})");
  }
  const auto all = serverChatEventIds(conversationId);
  goOnlineAndCatchUp();
  auto conversation = conversationNamed(conversationId);
  ASSERT_TRUE(conversation);
  auto stored = queryEvents(conversation, nullptr, 1, 200);
  ASSERT_EQ(stored.size(), 1u);
  ASSERT_EQ(stored[0].messageIds, std::vector<std::string>(all.begin() + 4, all.end())) << "a page of 100";
  bool hasToken = false;
  onSync([&] { hasToken = conversation->currentConversation()->syncEventsStorageContinuationToken().has_value(); });
  EXPECT_TRUE(hasToken) << "the sync kept where older events go on";

  servers->control("/requests", "DELETE");
  // Not fully synced, but the store holds exactly a page at and before the
  // anchor: it answers alone, with no request to the server.
  // (The newest 82 events: 81 messages and one that is not a message.)
  auto newest = queryEvents(conversation, nullptr, 1, 82);
  ASSERT_EQ(newest.size(), 1u);
  ASSERT_EQ(newest[0].messageIds.front(), all[23]);
  auto exact = queryEvents(conversation, newest[0].oldest, 0, 20);
  ASSERT_EQ(exact.size(), 1u) << "the store had the whole page";
  EXPECT_EQ(exact[0].code, 0);
  EXPECT_EQ(exact[0].messageIds, std::vector<std::string>(all.begin() + 4, all.begin() + 24));
  EXPECT_TRUE(recorded("conversations/getconversation").empty());

  auto pages = queryEvents(conversation, stored[0].oldest, 0, 20);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_NE(lastFetchToken(), "");
  EXPECT_EQ(pages[1].code, 0);
  EXPECT_EQ(pages[1].messageIds, std::vector<std::string>(all.begin(), all.begin() + 5));

  // A token the server does not take any more is forgotten.
  onSync([&] {
    auto state = KRPBConversationEventSyncState::message();
    state->setStorageContinuationToken({'x', 'y'});
    state->setIsFullySyncedBackwards(false);
    ASSERT_EQ(syncer->conversationsStore()->updateConversationEventSyncStateForConversationRowId_eventSyncState(
                  conversation->syncRowId(), state->data()),
              0);
    syncer->liveConversations()->updateCachedConversationData(conversation->currentConversation());
  });
  auto refused = queryEvents(conversation, pages[1].oldest, 0, 20);
  ASSERT_EQ(refused.size(), 2u);
  EXPECT_EQ(refused[1].code, 20);
  onSync([&] { hasToken = conversation->currentConversation()->syncEventsStorageContinuationToken().has_value(); });
  EXPECT_FALSE(hasToken);
}

// Leaving on another device reaches this one by the forward sync: the
// conversation is deleted here and the observers of its live object hear it
// (the store's delete takes the object out of the live caches first).
TEST_F(ConversationsSyncer, AConversationLeftOnAnotherDeviceIsDeletedHereAndItsObserversHear) {
  goOnlineAndCatchUp();
  // The pushed case goes last and offline, so no forward pass can be the
  // one that deleted it.
  for (const bool byPush : {false, true}) {
    SCOPED_TRACE(byPush ? "pushed" : "forward sync");
    const std::string id = newGroupConversation();
    auto conversation = syncedConversationWithMessages(id, 1);
    ASSERT_TRUE(conversation);
    auto heard = observe(conversation);
    if (byPush) syncer->goOfflineWithShutdown(false);
    servers->control("/people/ann@example.com/outbox?drain=1");
    servers->control("/act", "POST",
                     R"({"as":"ann@example.com","method":"conversations/removeuser","request":{"eventRequestHeader":)"
                     R"({"conversationId":{"id_p":")" + id + R"("}},"participantId":{"chatId":")" + annId + R"("}}})");
    if (byPush) {
      deliverPushedBatches();
      ASSERT_TRUE(pumpMainQueueUntil([&] { return storedRowId(id) < 0; })) << "the pushed leave deletes it here";
    } else {
      servers->control("/people/ann@example.com/outbox?drain=1");
      ASSERT_TRUE(forwardSyncUntil([&] { return storedRowId(id) < 0; })) << "the conversation left is deleted here";
    }
    settle();
    EXPECT_GE(heard->indexOf("left"), 0) << "its observers heard it was left";
    EXPECT_GE(storedRowId(conversationId), 0) << "the others stay";
  }
}

// Leaving, declining and deleting done here: once the server agrees the
// conversation goes from the store, and the observers of the live object
// the screens hold hear it (the delete takes it out of the live caches).
TEST_F(ConversationsSyncer, AConversationLeftHereIsDeletedOnceTheServerAgreesAndItsObserversHear) {
  goOnlineAndCatchUp();
  struct Case {
    const char* method;
    bool invited;
    const char* heardKind;
    std::function<void(const KRMConversation::Ref&, KRMConversationsSyncerProtocol::CodeHandler)> run;
  };
  const Case cases[] = {
      {"conversations/removeuser", false, "left",
       [&](const auto& c, auto done) { syncer->leaveConversation_expectedOTRStatus_completionHandler(c, 2, std::move(done)); }},
      {"conversations/deleteconversation", false, "pruned",
       [&](const auto& c, auto done) { syncer->deleteConversation_completionHandler(c, std::move(done)); }},
      {"conversations/replytoinvite", true, "left",
       [&](const auto& c, auto done) { syncer->replyToInvite_forConversation_completionHandler(1, c, std::move(done)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.method);
    std::string id;
    KRMConversation::Ref conversation;
    if (c.invited) {
      servers->control("/people/ann@example.com/outbox?drain=1");
      id = servers->control("/conversations", "POST",
                            R"({"creator":"bob@example.com","participants":["ann@example.com"],"type":2})")
               .find("id")
               ->stringValue();
      deliverPushedBatches();
      conversation = conversationNamed(id);
    } else {
      id = newGroupConversation();
      conversation = syncedConversationWithMessages(id, 1);
    }
    ASSERT_TRUE(conversation);
    auto heard = observe(conversation);
    servers->control("/requests", "DELETE");
    int32_t code = -1;
    onSync([&] { c.run(conversation, [&](int32_t answer) { code = answer; }); });
    EXPECT_EQ(code, 0);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return storedRowId(id) < 0; })) << "deleted once the server agreed";
    EXPECT_EQ(recorded(c.method).size(), 1u);
    settle();
    EXPECT_GE(heard->indexOf(c.heardKind), 0) << "the live object's observers heard it";
    EXPECT_GE(storedRowId(conversationId), 0) << "the others stay";
  }
}

// A read mark whose own send meets a failure that may pass gets the 5 s
// pass, rather than waiting for the next time online.
TEST_F(ConversationsSyncer, ReadMarkWhoseOwnSendFailedIsSentAgainSoonWhenTheFailureMayPass) {
  goOnlineAndCatchUp();
  struct Case {
    const char* what;
    int status;  // the stand-in's answer status
    bool retriedIn5s;
    KRMConversation::Ref conversation;
  };
  Case cases[] = {{"server busy", 2, true, nullptr}, {"request rejected", 4, false, nullptr}};
  // Bob's unread message in each, so that there is something to mark read.
  for (Case& c : cases) {
    c.conversation = syncedConversationWithMessages(newGroupConversation(), 1);
    ASSERT_TRUE(c.conversation);
  }
  VirtualTime time;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    servers->control("/requests", "DELETE");
    servers->control("/faults", "POST",
                     R"({"service":"chat","method":"conversations/updatewatermark","kind":"status","status":)" +
                         std::to_string(c.status) + "}");
    auto code = std::make_shared<std::atomic<int32_t>>(-1);
    onSync([&] {
      syncer->updateSelfWatermarkForConversation_completionHandler(c.conversation, [code](int32_t r) { *code = r; });
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return code->load() != -1; }));
    EXPECT_NE(code->load(), 0);
    settle();
    EXPECT_EQ(recorded("conversations/updatewatermark").size(), 1u);
    EXPECT_EQ(pendingReadMarks(), 1u) << "a failed mark stays pending";
    EXPECT_EQ(watermarkPassWaiting(), c.retriedIn5s);
    plat::VirtualClock::advanceSeconds(4.9);
    settle();
    EXPECT_EQ(recorded("conversations/updatewatermark").size(), 1u) << "not before 5 s";
    plat::VirtualClock::advanceSeconds(0.2);
    if (c.retriedIn5s) {
      ASSERT_TRUE(pumpMainQueueUntil([&] { return pendingReadMarks() == 0u; }));
      EXPECT_EQ(recorded("conversations/updatewatermark").size(), 2u);
      settle();
      EXPECT_FALSE(watermarkPassWaiting()) << "sent, so no further pass";
      continue;
    }
    settle();
    EXPECT_EQ(recorded("conversations/updatewatermark").size(), 1u) << "a rejected mark waits for the next time online";
    EXPECT_EQ(pendingReadMarks(), 1u);
  }
}

}  // namespace
