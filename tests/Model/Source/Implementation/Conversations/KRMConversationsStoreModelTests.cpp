// The store under long random sequences of operations, checked after every
// step against a small in-memory model of the same rules.
#include <gtest/gtest.h>

#include <map>
#include <random>

#include "ConversationsTestSupport.h"

namespace conversations_test {
namespace {

// Random operations are applied both to the store and to a plain map of conversations, and check()
// then reads the store back through its queries and compares the two. The operations share one
// random generator, a clock and a serial number; the last two only grow, so new events get
// distinct timestamps and new server ids do not repeat. Events sit in the map in order of arrival,
// and check() sorts them by sortId before it compares.
struct ModelEvent {
  std::string eventId;
  int64_t sortId = 0;
  int32_t state = 0;
};

struct ModelConversation {
  // Stays none until importPage has looked the new conversation up; the other operations address
  // the store by it.
  KRMConversationRowId rowId;
  int32_t group = 0;
  int64_t sortId = 0;
  // 0 means that no watermark is pending, and check() compares lastRead only while this is
  // nonzero.
  int64_t pendingWatermark = 0;
  int64_t lastRead = 0;
  std::vector<ModelEvent> events;
};

class ConversationsStoreModelTest : public ConversationsStoreTest {
 protected:
  // The fixed seed makes a failing sequence repeatable with the same standard library. One extra
  // draw anywhere shifts every later choice.
  std::mt19937 random_{20261227};
  std::map<std::string, ModelConversation> model_;
  int64_t clock_ = 1000;
  int serial_ = 0;

  // Gives 0 to n - 1. n must be at least 1, which is why callers test for an empty model first.
  int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(random_); }

  std::string anyConversation() {
    auto it = model_.begin();
    std::advance(it, pick(static_cast<int>(model_.size())));
    return it->first;
  }

  // The pointer leads into model_, so it holds only until that conversation is erased or its event
  // list grows.
  ModelEvent* anyLocalEvent(int32_t state, std::string* outConversation) {
    std::vector<std::pair<std::string, ModelEvent*>> found;
    for (auto& [id, conversation] : model_)
      for (auto& event : conversation.events)
        if (event.state == state) found.emplace_back(id, &event);
    if (found.empty()) return nullptr;
    auto& chosen = found[pick(static_cast<int>(found.size()))];
    *outConversation = chosen.first;
    return chosen.second;
  }

  void importPage() {
    std::vector<KRMConversationPage> pages;
    // The changes are made in a copy, which replaces the model once the store has accepted the
    // whole import.
    std::map<std::string, ModelConversation> next = model_;
    const int conversations = 1 + pick(3);
    for (int c = 0; c < conversations; ++c) {
      // Existing ids are drawn from model_, not next, so one import can carry the same
      // conversation twice; its events then add up and the later page sets sortId and group.
      const std::string id = (!model_.empty() && pick(2)) ? anyConversation() : "s" + std::to_string(serial_++);
      KRMConversationPage page;
      auto& entry = next[id];
      const int events = pick(4);
      for (int e = 0; e < events; ++e) {
        const int64_t t = ++clock_;
        page.events.push_back(serverEvent("ev" + std::to_string(serial_++), t));
        entry.events.push_back({page.events.back().eventId, t, KRMEventStateServer});
      }
      // A page without events reuses the current clock, so conversations can tie: two empty pages
      // at clock 1000 both get sortId 1000.
      entry.sortId = clock_;
      entry.group = pick(4) == 0 ? 1 : 0;
      page.conversation = serverConversation(id, entry.sortId, entry.group);
      pages.push_back(std::move(page));
    }
    ASSERT_EQ(store_->importConversationPages(pages), 0);
    model_ = std::move(next);
    for (auto& [id, conversation] : model_) {
      if (!conversation.rowId.isNone()) continue;
      KRMConversationsStore::ConversationRef record;
      ASSERT_EQ(store_->conversationForConversationId_cacheOnlyLookup_outConversation(KRMConversationId(id), false, &record), 0);
      ASSERT_TRUE(record) << id;
      conversation.rowId = record->rowId;
    }
  }

  void localSend() {
    if (model_.empty()) return;
    auto& conversation = model_[anyConversation()];
    const int64_t t = ++clock_;
    KRMEventRowId rowId;
    std::string eventId;
    ASSERT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                  {1}, conversation.rowId, KRMEventStatePending, 1, t, t | KRMEventSortIdPendingBit, &rowId, &eventId),
              0);
    // The conversation's own sortId is left alone, so check() also proves that a local send does
    // not move it in the list.
    conversation.events.push_back({eventId, t | KRMEventSortIdPendingBit, KRMEventStatePending});
  }

  void serverEcho() {
    std::string conversationId;
    ModelEvent* local = anyLocalEvent(KRMEventStatePending, &conversationId);
    if (!local) return;
    auto echo = serverEvent("echo" + std::to_string(serial_++), ++clock_);
    // The echo is matched to the local row by this number, which the local event id carries in hex
    // after two leading characters: a tail of "1f" gives 31.
    echo.clientGeneratedId = std::stoull(local->eventId.substr(2), nullptr, 16);
    const KRMConversationRowId rowId = model_[conversationId].rowId;
    // An echo can arrive alone or within an import, and both ways must turn the local row into the
    // server's.
    if (pick(2)) {
      KRMEventRowId eventRowId;
      // Starts as true so that a call that leaves it unset fails the assertion below.
      bool isNew = true;
      ASSERT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                    echo, rowId, &eventRowId, &isNew), 0);
      ASSERT_FALSE(isNew) << "an echo never adds a row";
    } else {
      KRMConversationPage page;
      // Repeats the sortId and group the model already has, so that the import changes nothing but
      // the event.
      page.conversation = serverConversation(conversationId, model_[conversationId].sortId, model_[conversationId].group);
      page.events = {echo};
      ASSERT_EQ(store_->importConversationPages({page}), 0);
    }
    *local = {echo.eventId, echo.timestamp, KRMEventStateServer};
  }

  void failSend() {
    std::string conversationId;
    ModelEvent* local = anyLocalEvent(KRMEventStatePending, &conversationId);
    if (!local) return;
    // The model keeps no event row ids, so the row is found by its event id among the store's
    // local events.
    std::vector<KRMLocalEventRecord> walk;
    ASSERT_EQ(store_->queryLocalEvents(&walk), 0);
    for (const auto& row : walk) {
      if (row.event.eventId != local->eventId) continue;
      // Built from the plain timestamp rather than the old sort id, which already carries the
      // pending bit.
      const int64_t failed = row.event.timestamp | KRMEventSortIdFailedBits;
      ASSERT_EQ(store_->updateLocalConversationEventSyncStateForEventRowId_timestamp_sortId_eventState_eventType_lastRetryLocalTimestamp_eventRetryCount(
                    row.event.rowId, row.event.timestamp, failed, KRMEventStateFailed, 1, 0, 3), 0);
      *local = {local->eventId, failed, KRMEventStateFailed};
      return;
    }
    FAIL() << "a pending event missing from the local-events walk";
  }

  void deleteConversation() {
    if (model_.empty()) return;
    const std::string id = anyConversation();
    KRMConversationsStore::ConversationRef deleted;
    // Deleting by row id and by conversation id must have the same effect.
    if (pick(2)) {
      ASSERT_EQ(store_->deleteConversationByConversationRowId_outConversation(model_[id].rowId, &deleted), 0);
    } else {
      ASSERT_EQ(store_->deleteConversationByConversationId_outConversation(KRMConversationId(id), &deleted), 0);  // a leave
    }
    model_.erase(id);
  }

  void archive() {
    if (model_.empty()) return;
    auto& conversation = model_[anyConversation()];
    conversation.group = 1 - conversation.group;
    ASSERT_EQ(store_->updateConversationsGroupForConversationRowId_conversationsGroup(conversation.rowId,
                                                                                     conversation.group), 0);
  }

  void watermark() {
    if (model_.empty()) return;
    auto& conversation = model_[anyConversation()];
    if (pick(3) == 0) {
      ASSERT_EQ(store_->resetConversationSelfWatermarkTimestampForConversationRowId(conversation.rowId), 0);
      conversation.pendingWatermark = 0;
      return;
    }
    // Starts at 1 because 0 stands for no watermark, and may well fall below the pending one.
    const int64_t t = 1 + pick(static_cast<int>(clock_));
    ASSERT_EQ(store_->updateConversationSelfWatermarkTimestampForConversationRowId_selfWatermarkTimestamp(
                  conversation.rowId, t), 0);
    // A watermark only moves forward: with 1200 pending, 1100 is ignored and 1300 is taken. After
    // a reset to 0 any value is taken again.
    if (conversation.pendingWatermark < t) {
      conversation.pendingWatermark = t;
      conversation.lastRead = t;
    }
  }

  void wipe() {
    ASSERT_EQ(store_->clearAllData(), 0);
    for (auto it = model_.begin(); it != model_.end();) {
      auto& events = it->second.events;
      // Pending and failed events exist nowhere but here, so they outlive the wipe and keep their
      // conversation; one with 3 server events and 1 pending keeps just the pending one.
      std::erase_if(events, [](const ModelEvent& e) { return e.state == KRMEventStateServer; });
      if (events.empty()) {
        it = model_.erase(it);
      } else {
        ++it;
      }
    }
  }

  void check(const std::string& step) {
    SCOPED_TRACE(step);
    size_t eventCount = 0;
    for (auto& [id, conversation] : model_) {
      auto expected = conversation.events;
      std::sort(expected.begin(), expected.end(), [](const ModelEvent& a, const ModelEvent& b) { return a.sortId > b.sortId; });
      auto events = allEvents(conversation.rowId);
      // The two extra rows are the markers at either end, which is why expected[i] is compared
      // with events[i + 1] below.
      ASSERT_EQ(events.size(), expected.size() + 2) << id;
      EXPECT_EQ(events.front().eventType, KRMEventTypeNewestMarker);
      EXPECT_EQ(events.back().eventType, KRMEventTypeOldestMarker) << "a page ends in its marker";
      for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(events[i + 1].eventId, expected[i].eventId) << id << " #" << i;
        EXPECT_EQ(events[i + 1].state, expected[i].state) << id << " #" << i;
      }
      // A small page around an anchor inside the list.
      if (!expected.empty()) {
        // With 5 events this is index 2 in descending order, so there are newer events for the
        // forward query to reach.
        const auto& anchor = expected[expected.size() / 2];
        std::vector<KRMEventRecord> page;
        ASSERT_EQ(store_->queryEventsForConversationRowId_forwards_fromSortId_maxResults_outEvents(
                      conversation.rowId, true, anchor.sortId, 2, &page), 0);
        ASSERT_FALSE(page.empty());
        EXPECT_EQ(page.back().eventId, anchor.eventId) << "forward pages hold the anchor, highest first";
      }
      eventCount += events.size();
      KRMConversationsStore::ConversationRef record;
      ASSERT_EQ(store_->conversationForRowId_cacheOnlyLookup_outConversation(conversation.rowId, false, &record), 0);
      EXPECT_EQ(record->group, conversation.group) << id;
      if (conversation.pendingWatermark != 0) {
        EXPECT_EQ(record->lastReadTimestamp, conversation.lastRead) << id;
      }
    }
    // The sum includes the markers, so rows left behind by a deleted or wiped conversation show up
    // as a surplus.
    EXPECT_EQ(count("SELECT COUNT(*) FROM events"), static_cast<int64_t>(eventCount)) << "no orphaned events";
    EXPECT_EQ(count("SELECT COUNT(*) FROM conversations"), static_cast<int64_t>(model_.size() + 8));
    for (int32_t group : {0, 1}) {
      std::vector<std::string> expected = {"<newest>"};
      std::vector<std::pair<int64_t, KRMConversationRowId>> keys;
      for (auto& [id, conversation] : model_)
        if (conversation.group == group) keys.emplace_back(conversation.sortId, conversation.rowId);
      // Reverse iterators sort in descending order, by sortId and then by row id, which settles
      // the ties importPage can create.
      std::sort(keys.rbegin(), keys.rend());
      for (const auto& key : keys)
        for (auto& [id, conversation] : model_)
          if (conversation.rowId == key.second) expected.push_back(id);
      expected.push_back("<oldest>");
      std::vector<KRMConversationsStore::ConversationRef> page;
      // Reads down from the highest possible sort id. The limit is far above the 1800
      // conversations that 600 imports of 3 could make, so the whole group comes back in one page.
      ASSERT_EQ(store_->queryConversationsWithSortId_fromGroup_forwards_maxResults_outConversations(
                    INT64_MAX, group, false, 100000, &page), 0);
      std::vector<std::string> got;
      for (const auto& c : page) got.push_back(c->isMarker() ? (c->sortId == 0 ? "<oldest>" : "<newest>") : c->conversationId.value());
      EXPECT_EQ(got, expected) << "group " << group;
    }
    std::vector<std::tuple<KRMConversationRowId, KRMConversationId, int64_t>> pending;
    ASSERT_EQ(store_->queryPendingSelfWatermarks(&pending), 0);
    size_t expectedPending = 0;
    for (auto& [id, conversation] : model_) expectedPending += conversation.pendingWatermark != 0;
    EXPECT_EQ(pending.size(), expectedPending);
  }
};

TEST_F(ConversationsStoreModelTest, RandomOperationsAgreeWithTheModelAfterEveryStep) {
  const char* names[] = {"import", "send", "echo", "fail", "delete", "archive", "watermark", "wipe"};
  // Weights, names and switch cases share one order. They add up to 23, so an import comes up in
  // about 6 of 23 steps and a wipe in 1.
  const int weights[] = {6, 5, 4, 2, 1, 2, 2, 1};
  std::discrete_distribution<int> operation(std::begin(weights), std::end(weights));
  // A failed ASSERT leaves only the method it is in, so the loop has to ask for failures itself to
  // stop at the first bad step.
  for (int step = 0; step < 600 && !HasFailure(); ++step) {
    const int op = operation(random_);
    switch (op) {
      case 0: importPage(); break;
      case 1: localSend(); break;
      case 2: serverEcho(); break;
      case 3: failSend(); break;
      case 4: deleteConversation(); break;
      case 5: archive(); break;
      case 6: watermark(); break;
      case 7: wipe(); break;
    }
    check("step " + std::to_string(step) + " " + names[op]);
  }
}

}  // namespace
}  // namespace conversations_test
