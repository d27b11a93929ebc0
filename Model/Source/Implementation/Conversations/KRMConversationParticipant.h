// One person of a conversation with what is known of them there: their
// read watermark and their focus and typing states.
//
// Made and changed on the sync queue (affinity 3), which owns the sync*
// fields; every change posts the public copy to the main queue, which the
// screens read. Held by its conversation's participant map; holds the
// conversation weakly.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Platform/Foundation/Date.h"

class KRMConversation;

enum : int32_t { KRMFocusStateNotFocused = 0, KRMFocusStateFocused = 1 };
enum : int32_t { KRMTypingStateNotTyping = 0, KRMTypingStateTyping = 1, KRMTypingStatePaused = 2 };

class KRMConversationParticipant : public std::enable_shared_from_this<KRMConversationParticipant> {
 public:
  // A watermark of 0 is "never read".
  static std::shared_ptr<KRMConversationParticipant> initWithConversation_person_lastReadTimestamp(
      const std::shared_ptr<KRMConversation>& conversation, KRMPersonRef person, int64_t lastReadTimestamp);
  static std::shared_ptr<KRMConversationParticipant> initSelfPersonForConversation_personsClient_lastReadTimestamp(
      const std::shared_ptr<KRMConversation>& conversation, KRMConversationsPersonsClient& personsClient,
      int64_t lastReadTimestamp);

  // Main queue.
  std::shared_ptr<KRMConversation> conversation() const { return conversation_.lock(); }
  const KRMPersonRef& person() const { return person_; }
  const std::optional<plat::Date>& lastReadTimestamp() const { return lastReadTimestamp_; }
  int32_t focusState() const { return focusState_; }
  int32_t typingState() const { return typingState_; }

  // Sync queue.
  const KRMPersonRef& innerPerson() const { return person_; }
  int64_t syncLastReadTimestamp() const { return syncLastReadTimestamp_; }
  int32_t syncFocusState() const { return syncFocusState_; }
  int32_t syncTypingState() const { return syncTypingState_; }
  void updateLastReadTimestamp(int64_t lastReadTimestamp);
  void updateFocusState(int32_t focusState);
  void updateTypingState(int32_t typingState);

  std::string description() const;
  std::string debugDescription() const;

 private:
  KRMConversationParticipant() = default;

  std::weak_ptr<KRMConversation> conversation_;
  KRMPersonRef person_;
  std::optional<plat::Date> lastReadTimestamp_;  // main
  int64_t syncLastReadTimestamp_ = 0;
  int32_t focusState_ = KRMFocusStateNotFocused;  // main
  int32_t syncFocusState_ = KRMFocusStateNotFocused;
  int32_t typingState_ = KRMTypingStateNotTyping;  // main
  int32_t syncTypingState_ = KRMTypingStateNotTyping;
};
