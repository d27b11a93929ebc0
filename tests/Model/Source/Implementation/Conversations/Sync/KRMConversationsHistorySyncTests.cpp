// The history sync against the stand-in chat API: a cold start pages the
// inbox back to its end and then the other groups, each page asked for
// once; the forward sync brings what others wrote and, caught up, waits
// 300 s; a resync the server orders starts over from a cold start and keeps
// the local events not yet sent.
#include <algorithm>
#include <atomic>
#include <map>

#include "Common/Source/KRCBackgroundTask.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsHistorySync.h"
#include "Platform/Application/BackgroundTasks.h"
#include "Platform/Clock/Clock.h"
#include "tests/Model/Source/Implementation/Conversations/Sync/OutgoingEventsFixture.h"

namespace {

using namespace outgoing_test;

// Adds a history sync on top of the client and store of the outgoing-event fixture. It is built
// offline: a test starts it with goOnline, after preparing what the server should hold.
class HistorySync : public OutgoingEventOperations {
 protected:
  void SetUp() override {
    // Has to come first, since the client and store_ passed on below are set up there.
    OutgoingEventOperations::SetUp();
    info = KRMConversationSyncInfo::initWithUserDefaultsKey("KRMConversationSyncInfo[test]");
    KRMConversationsHistorySync::Hooks hooks;
    // The hook captures the fixture, so the sync must be gone before the fixture is. Tests rely on
    // the order of the entries: true when a sync begins, false when it ends.
    hooks.syncOngoingChanged = [this](bool ongoing) { ongoingChanges.push_back(ongoing); };
    sync = KRMConversationsHistorySync::initWithDorvanChatClient_conversationsStore_conversationSyncInfo_selfPersonId_hooks(
        client, store_, info, KRMPersonId("self"), hooks);
  }
  void TearDown() override {
    if (sync) sync->goOffline();
    // An empty block on the sync queue waits for the work queued before it, so that nothing still
    // uses the sync when it is released on the next line.
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
    sync.reset();
    OutgoingEventOperations::TearDown();
  }
  // Forward and backward sync both at rest: the last forward delay is the caught-up one, and
  // groups 0, 1 and 2 are paged to their end. It is read in one block on the sync queue, so the
  // parts belong to the same moment. It can still be true from an earlier round, so a test that
  // starts another needs a further sign of progress.
  bool caughtUp() {
    bool done = false;
    onSync([&] { done = sync->lastForwardSyncDelaySeconds() == KRMConversationsHistorySync::kCaughtUpForwardSyncDelaySeconds &&
                        !info->isColdStart() && info->isBackwardSyncCompleteForGroup(0) &&
                        info->isBackwardSyncCompleteForGroup(1) && info->isBackwardSyncCompleteForGroup(2); });
    return done;
  }
  int64_t storedConversations() {
    int64_t n = 0;
    onSync([&] {
      // One group more than caughtUp looks at, so conversations that landed in group 3 are counted
      // as well. Each group is read from the highest sort id down, up to 1000 entries.
      for (int32_t group = 0; group < 4; ++group) {
        std::vector<KRMConversationsStore::ConversationRef> page;
        store_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(INT64_MAX, group, false, 1000,
                                                                                         &page);
        // Markers are rows of the store that stand for no conversation, so they are left out of
        // the count.
        for (const auto& c : page) n += c->isMarker() ? 0 : 1;
      }
    });
    return n;
  }

  std::shared_ptr<KRMConversationSyncInfo> info;
  std::shared_ptr<KRMConversationsHistorySync> sync;
  std::vector<bool> ongoingChanges;
};

TEST_F(HistorySync, ColdStartPagesEveryGroupToItsEndAskingForEachPageOnce) {
  // With the conversation the fixture already has, this makes 65, enough to need a second inbox
  // page.
  for (int i = 0; i < 64; ++i) addConversation();
  sync->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return caughtUp(); }));
  EXPECT_EQ(storedConversations(), 65);

  // How often each page was asked for, where a page is its filter list plus the end timestamp it
  // starts back from. Requests for different groups with the same timestamp therefore stay apart.
  std::map<std::pair<std::string, int64_t>, int> asked;
  int64_t firstEnd = -1;
  for (const auto& entry : recorded("conversations/syncrecentconversations")) {
    const auto* request = entry.find("request");
    ASSERT_TRUE(request);
    std::string filters;
    if (auto list = request->find("syncFilterArray"); list && list->arrayIf()) {
      for (const auto& f : *list->arrayIf()) filters += f.stringValue() + ",";
    }
    const auto* end = request->find("endTimestamp");
    // A request without an end timestamp counts as 0, which stands for the newest page. Timestamps
    // come as strings in the recorded JSON, hence the conversion.
    const int64_t endValue = end ? std::stoll(end->stringValue()) : 0;
    // The initial -1 marks that no request has been seen, so firstEnd keeps the value of the first
    // one even when that value is 0.
    if (firstEnd < 0) firstEnd = endValue;
    const int times = ++asked[std::make_pair(filters, endValue)];
    EXPECT_EQ(times, 1) << "asked twice: " << filters << " " << endValue;
  }
  EXPECT_EQ(firstEnd, 0) << "the cold start opens with the inbox's newest page";
  EXPECT_GE(asked.size(), 4u) << "two inbox pages, archive, invitations";
  ASSERT_FALSE(ongoingChanges.empty());
  EXPECT_TRUE(ongoingChanges.front());
  EXPECT_FALSE(ongoingChanges.back());
}

TEST_F(HistorySync, ForwardSyncBringsNewMessagesAndThenWaitsFiveMinutes) {
  sync->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return caughtUp(); }));
  servers->control("/conversations/" + conversationId + "/messages", "POST",
                   R"({"sender":"bob@example.com","text":"are you there?"})");
  onSync([&] {
    // As a push would: a forward pass now, and one that found news is
    // followed by another at once.
    sync->scheduleForwardSync();
  });
  // Checks for the server state as well as the type, so a local message waiting to be sent would
  // not count.
  auto hasMessage = [&] {
    std::vector<KRMEventRecord> events;
    onSync([&] {
      store_->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(conversationRowId, false,
                                                                                   INT64_MAX, 50, &events);
    });
    return std::any_of(events.begin(), events.end(), [](const auto& e) {
      return e.state == KRMEventStateServer && e.eventType == 1;
    });
  };
  ASSERT_TRUE(pumpMainQueueUntil(hasMessage));
  // Asked again after the message has arrived, because the wait on its own could be met by the
  // state from before the pass.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return caughtUp(); }));
  auto forward = recorded("conversations/syncallnewevents");
  ASSERT_GE(forward.size(), 2u);
  // That is 512 times 1024 bytes.
  EXPECT_EQ(forward.back().find("request")->find("maxResponseSizeBytes")->int64Value(), 524288);
}

// Back online, the forward passes follow each other until one finds
// nothing newer: the pass that brought what was written meanwhile, then one
// that brought nothing, which is caught up (a third would only see the
// same nothing again).
TEST_F(HistorySync, BackOnlineThePassesEndWithTheFirstThatFindsNothing) {
  sync->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return caughtUp(); }));
  sync->goOffline();
  // Lets the work queued by going offline finish before the new message is posted and the passes
  // are counted.
  onSync([] {});
  servers->control("/conversations/" + conversationId + "/messages", "POST",
                   R"({"sender":"bob@example.com","text":"written while you were away"})");
  // Taken while offline, so the difference at the end covers just the passes made after coming
  // back.
  const size_t before = recorded("conversations/syncallnewevents").size();
  sync->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    bool full = false;
    // The caught-up state of the first time online may still hold right after goOnline. This flag
    // ties the wait to the present time online.
    onSync([&] { full = info->didFullForwardSyncSinceOnline(); });
    return full && caughtUp();
  }));
  // Gives a surplus third pass already queued the chance to show up before the count is taken.
  onSync([] {});
  pumpMainQueue();
  EXPECT_EQ(recorded("conversations/syncallnewevents").size() - before, 2u);
  ASSERT_FALSE(ongoingChanges.empty());
  EXPECT_FALSE(ongoingChanges.back()) << "the user client hears the sync is over";
}

TEST_F(HistorySync, CaughtUpTheNextForwardPassWaitsAsABackgroundTaskThatGoingOfflineEnds) {
  sync->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return caughtUp(); }));
  // Starts from the present readings, so time does not jump on installation. It comes after
  // catching up because the first sync runs on the real clock.
  plat::VirtualClock::install(plat::Clock::monotonicNanos(), plat::Clock::wallMicros());
  // A failed ASSERT returns from the test early; the destructor takes the virtual clock away in
  // that case too, so later tests are not affected.
  struct Uninstall {
    ~Uninstall() { plat::VirtualClock::uninstall(); }
  } uninstall;
  // The task that is still waiting, or null when there is none or it has already run.
  auto waiting = [&] {
    auto task = sync->forwardSyncBackgroundTask();
    return task && !task->isDone() ? task : nullptr;
  };
  ASSERT_TRUE(pumpMainQueueUntil([&] { return waiting() != nullptr; }));
  auto task = waiting();
  EXPECT_NE(task->debugName().find("ConvForwardSyncTask"), std::string::npos) << task->debugName();
  EXPECT_TRUE(plat::BackgroundTasks::isBackgroundTaskActive(task->backgroundTaskIdentifier()))
      << "the wait holds a background grant";

  const size_t passes = recorded("conversations/syncallnewevents").size();
  // One second short of the wait. The further 2 s below bring the total to 301, just past it.
  plat::VirtualClock::advanceSeconds(299);
  onSync([] {});
  pumpMainQueue();
  EXPECT_EQ(recorded("conversations/syncallnewevents").size(), passes) << "not before 300 s";
  plat::VirtualClock::advanceSeconds(2);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorded("conversations/syncallnewevents").size() == passes + 1; }));
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    auto next = waiting();
    // The comparison with the old task makes sure a new wait was set, rather than the finished one
    // being seen again.
    return next && next != task;
  })) << "caught up again: the next wait is set";
  EXPECT_FALSE(plat::BackgroundTasks::isBackgroundTaskActive(task->backgroundTaskIdentifier()))
      << "a task that ran gives its grant back";

  auto last = waiting();
  sync->goOffline();
  // Checked without pumping any queue: by the time goOffline returns, the wait is over and its
  // background grant is given back.
  EXPECT_TRUE(last->isDone());
  EXPECT_FALSE(plat::BackgroundTasks::isBackgroundTaskActive(last->backgroundTaskIdentifier()));
  // Twice the length of the wait, so a timer that had survived going offline would have fired by
  // now.
  plat::VirtualClock::advanceSeconds(600);
  onSync([] {});
  pumpMainQueue();
  EXPECT_EQ(recorded("conversations/syncallnewevents").size(), passes + 1) << "no pass while offline";
}

TEST_F(HistorySync, AResyncOrderedByTheServerStartsOverAndKeepsUnsentEvents) {
  sync->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return caughtUp(); }));
  const KRMEventRowId unsent = insertLocal(chatMessage("not sent yet"), KRMLocalEventTypeChatMessage);
  const KRMEventRowId failed = insertLocal(chatMessage("failed"), KRMLocalEventTypeChatMessage);
  onSync([&] {
    std::optional<KRMEventRecord> row;
    // Puts the second event in the failed state directly in the store, without any send: failed
    // bits in the sort id, the failed state and a retry count of 3. The resync thus meets one
    // pending and one failed event.
    store_->conversationEventForRowId_outEvent(failed, &row);
    store_->updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
        failed, row->timestamp, row->sortId | KRMEventSortIdFailedBits, KRMEventStateFailed, 1, 0, 3);
  });
  // The caught-up state already holds here, so the wait below also asks for new inbox requests,
  // which show that the cold start really took place.
  const int64_t before = recorded("conversations/syncrecentconversations").size();
  servers->control("/people/ann@example.com", "POST", R"({"forceResync":true})");
  onSync([&] { sync->scheduleForwardSync(); });
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    return static_cast<int64_t>(recorded("conversations/syncrecentconversations").size()) > before && caughtUp();
  }));
  // Looked up by the row ids from before the resync: the local events keep their rows and their
  // states, so references to them remain valid.
  auto unsentRow = eventRow(unsent);
  auto failedRow = eventRow(failed);
  ASSERT_TRUE(unsentRow && failedRow);
  EXPECT_EQ(unsentRow->state, KRMEventStatePending);
  EXPECT_EQ(failedRow->state, KRMEventStateFailed);
  EXPECT_TRUE(conversationExists(conversationRowId)) << "the conversation of the kept events is back";
}

// A persons look-up that loses its answer fails the step it held: the walk
// rests as after any failed step and starts again the next time online,
// instead of keeping its group in flight for good.
TEST_F(HistorySync, AStepWhosePersonsLookUpLosesItsAnswerFailsAndTheNextOnlineCatchesUp) {
  // The sync built in SetUp has no persons hook, so it is taken down in the same order as in
  // TearDown and replaced by one that has, over the same store and sync info.
  sync->goOffline();
  onSync([] {});
  sync.reset();
  // The number of look-ups that lose their answer. It is shared with the hook, which takes a copy
  // of the pointer.
  auto toLose = std::make_shared<std::atomic<int>>(1);
  KRMConversationsHistorySync::Hooks hooks;
  hooks.syncOngoingChanged = [this](bool ongoing) { ongoingChanges.push_back(ongoing); };
  hooks.primePersons = [toLose](const std::shared_ptr<PBGeneratedMessage>&, plat::Completion<> primed) {
    // fetch_sub returns the value before the subtraction: the first look-up sees 1 and is dropped,
    // the next sees 0 and is answered, as are those after it. Returning destroys the completion
    // without calling it, and that is the loss the sync has to notice.
    if (toLose->fetch_sub(1) > 0) return;  // dropped unanswered
    primed(0);
  };
  sync = KRMConversationsHistorySync::initWithDorvanChatClient_conversationsStore_conversationSyncInfo_selfPersonId_hooks(
      client, store_, info, KRMPersonId("self"), hooks);
  ongoingChanges.clear();
  sync->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] {
    bool over = false;
    // At least two entries with false as the last: the sync was reported as begun and then as
    // over. The vector is read on the sync queue.
    onSync([&] { over = ongoingChanges.size() >= 2 && !ongoingChanges.back(); });
    return over;
  })) << "the failed step ends the sync";
  // The sync is over but not complete, so the end of the ongoing state must not be taken as a sign
  // of being caught up.
  EXPECT_FALSE(caughtUp());

  // Going offline and online again is what restarts the walk. The hook now answers, so the group
  // that failed can reach its end.
  sync->goOffline();
  onSync([] {});
  sync->goOnline();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return caughtUp(); })) << "the group lost in flight is walked again";
}

}  // namespace
