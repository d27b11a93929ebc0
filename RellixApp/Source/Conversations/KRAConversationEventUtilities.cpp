/*
 * Turns a join event into one sentence in two steps: first the list of who joined, as names or as
 * a bare count, then the format chosen by the event's send state. Only the sent texts depend on
 * the sender; the others carry just the list. Nothing is stored, so callers ask again when the
 * state or the number of names that fit changes.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventUtilities.h"

#include <algorithm>
#include <vector>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"

namespace {

// These repeat the KRAEventState values of the system message label's header, and the two sets
// have to stay equal.
constexpr int32_t kEventStateSent = 201;
constexpr int32_t kEventStateSending = 101;
constexpr int32_t kEventStateRetrying = 102;

const std::string& text(KRAStringId id) { return KRAStrings::stringForId(id); }

// Compares ids rather than pointers, so two objects for one person match. Without a conversation,
// person or self participant the answer is false.
bool isSelf(const std::shared_ptr<KRMConversation>& conversation, const KRMPersonRef& person) {
  if (!conversation || !person) return false;
  const auto& self = conversation->selfParticipant();
  return self && self->person() && self->person()->personId() == person->personId();
}

// The conversation can choose a name that suits its members; without one, the person's plain first
// name is used.
std::string firstName(const std::shared_ptr<KRMConversation>& conversation, const KRMPersonRef& person) {
  if (!person) return {};
  return conversation ? conversation->contextualNameForPerson_preferFirstName(person, true) : person->firstName();
}

}  // namespace

std::string KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(
    const KRMConversationMembershipJoinEvent& event, uint32_t visibleJoinedCount) {
  const auto conversation = event.conversation();
  const auto& entities = event.joinEntities();
  const auto joined = static_cast<uint32_t>(entities.size());
  // More names than there are would count a negative rest.
  const uint32_t visible = std::min(visibleJoinedCount, joined);
  std::string list;
  // Reached when the caller asks for no names and also when nobody is listed, which gives "0".
  if (visible == 0) {
    list = KRAFormat("%u", {std::to_string(joined)});
  } else {
    std::vector<std::string> items;
    for (uint32_t i = 0; i < visible; ++i) {
      if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entities[i]))
        items.push_back(firstName(conversation, person));
      else if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entities[i]))
        items.push_back(circle->displayName());
    }
    // The rest is one more list item: five joined with two visible gives two names and "+3".
    if (visible < joined) items.push_back(KRAFormat("+%u", {std::to_string(joined - visible)}));
    list = KRAStrings::stringForItemList(items).value_or("");
  }
  switch (event.eventState()) {
    case kEventStateSent:
      // Your own additions use a format without a sender's name, so it takes one argument where
      // the next takes two.
      if (isSelf(conversation, event.sender()))
        return KRAFormat(text(KRAStringId::conversation_membership_self_add_message_format), {list});
      return KRAFormat(text(KRAStringId::conversation_membership_join_message_format),
                       {firstName(conversation, event.sender()), list});
    case kEventStateSending:
    case kEventStateRetrying:
      return KRAFormat(text(KRAStringId::conversation_membership_joining_message_format), {list});
    // Every state other than sent, sending and retrying reads as a failure to join.
    default:
      return KRAFormat(text(KRAStringId::conversation_membership_failed_to_join_message_format), {list});
  }
}
