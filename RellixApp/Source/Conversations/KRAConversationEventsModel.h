// What the conversation screen asks of its conversation: paging its events,
// the user's focus and read state, opening and closing it, and who the user
// is. The screen talks to this face only, so that paging, focus and read
// marking are checked against a fake, and the real conversation is put
// behind it by KRAConversationEventsModelForConversation.
//
// Main queue only; query answers arrive on the main queue.
#pragma once

#include <cstdint>
#include <memory>

#include "Model/Source/Implementation/Conversations/KRMConversation.h"

class KRCAsyncRequest;

class KRAConversationEventsModel {
 public:
  virtual ~KRAConversationEventsModel() = default;
  // The conversation itself: watermarks read its participants, cells its names.
  virtual std::shared_ptr<KRMConversation> conversation() const = 0;
  // May answer twice: 1 with an interim window, then the final code.
  virtual std::shared_ptr<KRCAsyncRequest> queryEvents(const KRMEventRef& anchorEvent, int32_t queryType,
                                                       uint32_t maxResults, KRMConversation::EventsHandler handler) = 0;
  virtual void setFocusState(int32_t focusState) = 0;
  virtual void markConversationRead() = 0;
  virtual void openConversation() = 0;
  virtual void closeConversation() = 0;
  virtual KRMPersonRef selfPerson() const = 0;
  // Observation of the conversation (the fake leaves it to the test).
  virtual void addObserver(const std::shared_ptr<KRMConversationObserver>& observer) = 0;
  virtual void removeObserver(const std::shared_ptr<KRMConversationObserver>& observer) = 0;
  // The same face over another conversation (the one this one merged into).
  virtual std::shared_ptr<KRAConversationEventsModel> modelForConversation(
      const std::shared_ptr<KRMConversation>& conversation) const;
};

std::shared_ptr<KRAConversationEventsModel> KRAConversationEventsModelForConversation(
    const std::shared_ptr<KRMConversation>& conversation);
