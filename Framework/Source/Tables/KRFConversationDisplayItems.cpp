/*
 * Turns a conversation's events, newest first, into the items a table shows.
 * KRFEventsWithReadWatermarks() places markers among the events at the participants' last-read
 * times, and KRFAggregateConversationEvents() folds runs of neighbouring messages into one
 * aggregation each, as KRFCanAggregateConversationEvents() decides pair by pair. Markers have to
 * go in first, because the marker function takes plain events while the folding takes display
 * items; a marker between two messages then keeps them apart. Equality and hash functions let such
 * items be compared.
 */
#include "Framework/Source/Tables/KRFConversationDisplayItems.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <functional>

#include "Common/Source/KRCDateUtilities.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"

namespace {

constexpr double kMaximumRunGapSeconds = 120;
constexpr int32_t kLowestSentOrSendingState = 100;

template <class T>
size_t hashOfPointers(const std::vector<std::shared_ptr<T>>& values) {
  // Depends on object identity and order, not content: one pointer p gives 1 * 31 + hash(p), and
  // an empty list gives 0.
  size_t h = values.size();
  for (const auto& v : values) h = h * 31 + std::hash<const void*>()(v.get());
  return h;
}

const KRMConversationChatEvent* chatEventOf(const KRFDisplayItem& item) {
  const auto* event = std::get_if<KRMEventRef>(&item);
  if (!event || !*event || (*event)->eventType() != KRMConversationEventTypeChat) return nullptr;
  return dynamic_cast<const KRMConversationChatEvent*>(event->get());
}

}  // namespace

void KRFConversationWatermark::addParticipant(const std::shared_ptr<KRMConversationParticipant>& participant) {
  if (participant) participantPersons_.push_back(participant->person());
}

size_t KRFConversationWatermark::hash() const { return hashOfPointers(participantPersons_); }

void KRFConversationEventAggregation::reverseEvents() { std::reverse(events_.begin(), events_.end()); }

KRMPersonRef KRFConversationEventAggregation::sender() const {
  return events_.empty() || !events_.front() ? nullptr : events_.front()->sender();
}

std::vector<KRMAttributedRun> KRFConversationEventAggregation::attributedString() const {
  std::vector<KRMAttributedRun> runs;
  bool first = true;
  for (const auto& event : events_) {
    const auto* chat = dynamic_cast<const KRMConversationChatEvent*>(event.get());
    // The break is added for each event after the first, even one without content, so three events
    // give two breaks.
    if (!first) runs.push_back(KRMAttributedRun{"\n", {{kKRMAttributeLineBreak, "1"}}});
    first = false;
    if (chat && chat->chatEventContent()) {
      const auto& content = chat->chatEventContent()->attributedString();
      runs.insert(runs.end(), content.begin(), content.end());
    }
  }
  return runs;
}

size_t KRFConversationEventAggregation::hash() const { return hashOfPointers(events_); }

std::string KRFConversationEventAggregation::description() const {
  std::string text;
  for (const auto& run : attributedString()) text += run.text;
  char time[64] = "(none)";
  if (!events_.empty() && events_.back())
    std::snprintf(time, sizeof time, "%.3f", events_.back()->timestamp().timeIntervalSince1970());
  return "KRFConversationEventAggregation(count = " + std::to_string(events_.size()) + ", string = " + text +
         ") time: " + time;
}

bool KRFDisplayItemsEqual::operator()(const KRFDisplayItem& a, const KRFDisplayItem& b) const {
  // Must come first: std::get below throws when the two items hold different alternatives.
  if (a.index() != b.index()) return false;
  if (const auto* e = std::get_if<KRMEventRef>(&a)) return *e == std::get<KRMEventRef>(b);
  if (const auto* w = std::get_if<std::shared_ptr<KRFConversationWatermark>>(&a)) {
    const auto& other = std::get<std::shared_ptr<KRFConversationWatermark>>(b);
    return *w == other || (*w && other && (*w)->isEqual(*other));
  }
  const auto& x = std::get<std::shared_ptr<KRFConversationEventAggregation>>(a);
  const auto& y = std::get<std::shared_ptr<KRFConversationEventAggregation>>(b);
  return x == y || (x && y && x->isEqual(*y));
}

std::vector<KRFDisplayItem> KRFDisplayItemsForEvents(const std::vector<KRMEventRef>& events) {
  return std::vector<KRFDisplayItem>(events.begin(), events.end());
}

bool KRFCanAggregateConversationEvents(const KRFDisplayItem& a, const KRFDisplayItem& b) {
  const KRMConversationChatEvent* x = chatEventOf(a);
  const KRMConversationChatEvent* y = chatEventOf(b);
  if (!x || !y) return false;
  if (!x->sender() || x->sender() != y->sender()) return false;
  auto hasPhotos = [](const KRMConversationChatEvent* e) {
    return e->chatEventContent() && !e->chatEventContent()->photoAttachments().empty();
  };
  if (hasPhotos(x) || hasPhotos(y)) return false;
  if (x->isEventOffTheRecord() != y->isEventOffTheRecord()) return false;
  // A failed send always stands alone.
  if (x->eventState() < kLowestSentOrSendingState || y->eventState() < kLowestSentOrSendingState) return false;
  const double gap = std::fabs(x->timestamp().timeIntervalSince1970() - y->timestamp().timeIntervalSince1970());
  // The gap is between neighbours, not across the run: messages at 0, 100 and 200 seconds can form
  // one run. Exactly 120 still joins.
  if (gap > kMaximumRunGapSeconds) return false;
  // Messages seconds apart on either side of a day change stay separate.
  return KRCDateUtilities::julianDay(x->timestamp()) == KRCDateUtilities::julianDay(y->timestamp());
}

std::vector<KRFDisplayItem> KRFAggregateConversationEvents(const std::vector<KRFDisplayItem>& items) {
  if (items.size() < 2) return items;
  std::vector<KRFDisplayItem> result;
  std::shared_ptr<KRFConversationEventAggregation> open;
  auto addTo = [](const std::shared_ptr<KRFConversationEventAggregation>& aggregation, const KRFDisplayItem& item) {
    aggregation->addEvent(std::get<KRMEventRef>(item));
  };
  // Each item is held back one step until its successor is known. With newest-first messages c, b,
  // a that belong together and then an unrelated d: c and b are added as the pairs match, a when
  // the pair with d fails, the run is turned to a, b, c, and d is pushed at the end.
  KRFDisplayItem previous = items.front();
  for (size_t i = 1; i < items.size(); ++i) {
    const KRFDisplayItem& current = items[i];
    if (KRFCanAggregateConversationEvents(previous, current)) {
      if (!open) {
        // In the place of the run's newest event.
        open = std::make_shared<KRFConversationEventAggregation>();
        result.push_back(open);
      }
      addTo(open, previous);
    } else if (open) {
      // The held item was the second half of the last matching pair, so it still belongs to the
      // run.
      addTo(open, previous);
      open->reverseEvents();
      open.reset();
    } else {
      result.push_back(previous);
    }
    previous = current;
  }
  if (open) {
    addTo(open, previous);
    open->reverseEvents();
  } else {
    result.push_back(previous);
  }
  return result;
}

std::vector<KRFDisplayItem> KRFEventsWithReadWatermarks(const std::shared_ptr<KRMConversation>& conversation,
                                                        const std::vector<KRMEventRef>& events, bool hasNewestEvent,
                                                        bool hasOldestEvent) {
  std::vector<KRFDisplayItem> unchanged = KRFDisplayItemsForEvents(events);
  if (events.empty() || !conversation) return unchanged;
  // Readers: a read mark and not focused on the conversation right now.
  std::vector<std::shared_ptr<KRMConversationParticipant>> readers;
  for (const auto& participant : conversation->participants())
    if (participant && participant->lastReadTimestamp() && participant->focusState() != 1)
      readers.push_back(participant);
  if (readers.empty()) return unchanged;
  auto readTime = [](const std::shared_ptr<KRMConversationParticipant>& p) {
    return p->lastReadTimestamp()->timeIntervalSince1970();
  };
  auto eventTime = [](const KRMEventRef& e) { return e->timestamp().timeIntervalSince1970(); };
  // Newest mark first, the same direction as the events, so one pass can merge both; equal marks
  // keep participant order.
  std::stable_sort(readers.begin(), readers.end(),
                   [&](const auto& a, const auto& b) { return readTime(a) > readTime(b); });
  size_t start = 0, end = readers.size();
  // The front event is the newest loaded one. With it at 100, marks at 120 and 100 are dropped and
  // 99 stays, since newer events may exist that are not in the list.
  if (!hasNewestEvent) {
    // Marks beyond the loaded events are not shown.
    while (start < end && !(readTime(readers[start]) < eventTime(events.front()))) ++start;
  }
  // Marks older than the oldest loaded event are cut, as their place lies further back; a mark
  // equal to its time stays.
  if (!hasOldestEvent) {
    while (end > start && readTime(readers[end - 1]) < eventTime(events.back())) --end;
  }
  if (start == end) return unchanged;
  std::vector<KRFDisplayItem> items;
  items.reserve(end - start + events.size());
  size_t next = start;
  for (const auto& event : events) {
    // A marker goes before the first event that is not newer than the mark. With events at 300,
    // 200, 100 and marks at 250 and 200, the result is 300, one marker for both, 200, 100.
    if (next < end && !(readTime(readers[next]) < eventTime(event))) {
      auto watermark = std::make_shared<KRFConversationWatermark>();
      while (next < end && !(readTime(readers[next]) < eventTime(event))) watermark->addParticipant(readers[next++]);
      items.push_back(watermark);
    }
    items.push_back(event);
  }
  // Reached only with hasOldestEvent set, by marks older than every event; otherwise they were cut
  // above.
  if (next < end) {
    auto watermark = std::make_shared<KRFConversationWatermark>();
    while (next < end) watermark->addParticipant(readers[next++]);
    items.push_back(watermark);
  }
  return items;
}
