/*
 * Writes each update twice: the sync-queue field changes at once, and a block posted to the main
 * queue sets the public field later. The factories fill both watermark fields directly, and the
 * self variant differs only in where it takes the person from. Until a posted block has run the
 * two copies may differ, so each queue must read its own.
 */
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"

#include <cstdio>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCDateUtilities.h"

namespace {

std::optional<plat::Date> dateOrNone(int64_t timestamp) {
  if (timestamp == 0) return std::nullopt;
  return KRCDateUtilities::dateWithServerTimestampInt64(timestamp);
}

}  // namespace

std::shared_ptr<KRMConversationParticipant> KRMConversationParticipant::initWithConversation_person_lastReadTimestamp(
    const std::shared_ptr<KRMConversation>& conversation, KRMPersonRef person, int64_t lastReadTimestamp) {
  // The constructor is private, so std::make_shared cannot reach it. The object must live in a
  // shared_ptr, because the update methods call shared_from_this().
  std::shared_ptr<KRMConversationParticipant> participant(new KRMConversationParticipant());
  participant->conversation_ = conversation;
  participant->person_ = std::move(person);
  participant->syncLastReadTimestamp_ = lastReadTimestamp;
  // Set here without a post, as nobody else holds the participant yet.
  participant->lastReadTimestamp_ = dateOrNone(lastReadTimestamp);
  return participant;
}

std::shared_ptr<KRMConversationParticipant>
KRMConversationParticipant::initSelfPersonForConversation_personsClient_lastReadTimestamp(
    const std::shared_ptr<KRMConversation>& conversation, KRMConversationsPersonsClient& personsClient,
    int64_t lastReadTimestamp) {
  return initWithConversation_person_lastReadTimestamp(conversation, personsClient.selfPerson(), lastReadTimestamp);
}

void KRMConversationParticipant::updateLastReadTimestamp(int64_t lastReadTimestamp) {
  syncLastReadTimestamp_ = lastReadTimestamp;
  // The block holds the participant strongly, so it stays alive until the block has run, and
  // carries the value itself, so the main queue need not read the sync field.
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self = shared_from_this(), lastReadTimestamp] {
    self->lastReadTimestamp_ = dateOrNone(lastReadTimestamp);
  });
}

void KRMConversationParticipant::updateFocusState(int32_t focusState) {
  syncFocusState_ = focusState;
  KRCSharedAsyncQueues()->dispatchOnMainQueue(
      [self = shared_from_this(), focusState] { self->focusState_ = focusState; });
}

void KRMConversationParticipant::updateTypingState(int32_t typingState) {
  syncTypingState_ = typingState;
  KRCSharedAsyncQueues()->dispatchOnMainQueue(
      [self = shared_from_this(), typingState] { self->typingState_ = typingState; });
}

std::string KRMConversationParticipant::description() const {
  char address[32];
  std::snprintf(address, sizeof address, "%p", static_cast<const void*>(this));
  return std::string(address) + " KRMConversationParticipant(" + (person_ ? person_->description() : "(null)") + ")";
}

std::string KRMConversationParticipant::debugDescription() const {
  std::string watermark = "(null)";
  // Takes the sync-queue copy, which may be ahead of what the screens show.
  if (syncLastReadTimestamp_ != 0) watermark = std::to_string(syncLastReadTimestamp_);
  return description() + " LastReadTimestamp: " + watermark;
}
