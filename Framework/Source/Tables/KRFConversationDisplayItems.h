// The display items of the conversation screen, made from its loaded
// events (newest first) in two passes: read watermarks (who has read up to
// where) between the events, then runs of short consecutive chat messages
// of one sender merged into one aggregation, shown as one message cell.
//
// Main queue only: the model changes the objects read here only there.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"

class KRMConversation;
class KRMConversationParticipant;

// Readers who have read up to the same event.
class KRFConversationWatermark {
 public:
  void addParticipant(const std::shared_ptr<KRMConversationParticipant>& participant);
  const std::vector<KRMPersonRef>& participantPersons() const { return participantPersons_; }
  bool isEqual(const KRFConversationWatermark& other) const { return participantPersons_ == other.participantPersons_; }
  size_t hash() const;

 private:
  std::vector<KRMPersonRef> participantPersons_;
};

// Consecutive chat messages of one sender, oldest first once complete.
class KRFConversationEventAggregation {
 public:
  void addEvent(const KRMEventRef& event) { events_.push_back(event); }
  void reverseEvents();
  const KRMEventRef& eventAtIndex(uint32_t index) const { return events_.at(index); }
  const std::vector<KRMEventRef>& events() const { return events_; }
  // The sender of the event at index 0.
  KRMPersonRef sender() const;
  // The messages' texts, each after the first following a line break that
  // carries kKRMAttributeLineBreak.
  std::vector<KRMAttributedRun> attributedString() const;
  bool isEqual(const KRFConversationEventAggregation& other) const { return events_ == other.events_; }
  size_t hash() const;
  std::string description() const;

 private:
  std::vector<KRMEventRef> events_;
};

using KRFDisplayItem = std::variant<KRMEventRef, std::shared_ptr<KRFConversationWatermark>,
                                    std::shared_ptr<KRFConversationEventAggregation>>;

// Equality of display items as the row-pair diff needs it: events by
// identity, watermarks and aggregations by their contents.
struct KRFDisplayItemsEqual {
  bool operator()(const KRFDisplayItem& a, const KRFDisplayItem& b) const;
};

std::vector<KRFDisplayItem> KRFDisplayItemsForEvents(const std::vector<KRMEventRef>& events);

// The events with watermarks put in: each watermark just before (newer
// than) the newest event its readers have all read.
std::vector<KRFDisplayItem> KRFEventsWithReadWatermarks(const std::shared_ptr<KRMConversation>& conversation,
                                                        const std::vector<KRMEventRef>& events, bool hasNewestEvent,
                                                        bool hasOldestEvent);
// Runs merged; fewer than two items come back as they are.
std::vector<KRFDisplayItem> KRFAggregateConversationEvents(const std::vector<KRFDisplayItem>& items);
// Whether two neighbouring items belong to one aggregation.
bool KRFCanAggregateConversationEvents(const KRFDisplayItem& a, const KRFDisplayItem& b);
