// The texts that several screens build from one event: the join text,
// naming the first few people and circles who joined and counting the
// rest, for the list's preview, the chat's join row and the new-event toast.
//
// Main queue only (it reads the conversation's names).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class KRMConversationMembershipJoinEvent;

class KRAConversationEventUtilities {
 public:
  KRAConversationEventUtilities() = delete;
  // The event's text naming at most `visibleJoinedCount` joined entities
  // (a count larger than the entities names them all); with 0 only the
  // number of entities is given.
  static std::string messageForJoinEvent_visibleJoinedCount(const KRMConversationMembershipJoinEvent& event,
                                                           uint32_t visibleJoinedCount);
};
