#include "RellixApp/Source/Demo/ConversationText.h"

#include <ctime>

#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

namespace {

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string entityName(const KRMEntityRef& entity, const PersonNameFallback& fallback) {
  if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) {
    return ConversationTextPersonName(person, fallback);
  }
  if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) {
    return circle->displayName().empty() ? "a circle" : "the circle " + quoted(circle->displayName());
  }
  return "someone";
}

std::string joined(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += i + 1 == names.size() ? " and " : ", ";
    out += names[i];
  }
  return out.empty() ? "nobody" : out;
}

// What a chat message shows: its text and one "a photo (WxH)" per photo.
std::string chatText(const KRMConversationChatEvent& chat) {
  const auto& content = chat.chatEventContent();
  if (!content) return "(a message whose content could not be read)";
  std::string out;
  for (const auto& photo : content->photoAttachments()) {
    if (!photo) continue;
    if (!out.empty()) out += ", ";
    out += "a photo (" + std::to_string(photo->width()) + "x" + std::to_string(photo->height()) + ")";
  }
  if (!content->plainText().empty()) out += (out.empty() ? "" : " ") + quoted(content->plainText());
  return out.empty() ? "(an empty message)" : out;
}

// What a local change the account has not yet sent is waiting to do.
std::string stateNote(int32_t state) {
  switch (state) {
    case KRMEventStatePending:
    case KRMEventStateRetrying:
      return " (sending)";
    case KRMEventStateFailed:
    case KRMEventStateFailedBeforeSend:
      return " (not sent)";
    default:
      return "";
  }
}

}  // namespace

std::string ConversationTextPersonName(const std::shared_ptr<KRMConversationsPerson>& person,
                                       const PersonNameFallback& fallback) {
  if (!person) return "someone";
  if (person->hasValidDisplayName() && !person->displayName().empty()) return person->displayName();
  if (person->hasValidFirstName() && !person->firstName().empty()) return person->firstName();
  if (person->hasValidFallbackName() && !person->fallbackName().empty()) return person->fallbackName();
  std::string name = fallback ? fallback(person->personId().value()) : std::string();
  return name.empty() ? "someone" : name;
}

std::string ConversationTextTitle(const std::shared_ptr<KRMConversation>& conversation,
                                  const PersonNameFallback& fallback) {
  if (!conversation) return "(no conversation)";
  std::vector<std::string> people;
  for (const auto& participant : conversation->participants()) {
    if (participant) people.push_back(ConversationTextPersonName(participant->person(), fallback));
  }
  const bool group = conversation->conversationType() != 1;
  std::string title = !conversation->name().empty() ? quoted(conversation->name())
                      : group                       ? "an unnamed group"
                                                    : "a one-to-one conversation";
  return title + " (" + (group ? "group with " : "with ") + joined(people) + ")";
}

std::string ConversationTextTime(double secondsSince1970) {
  const std::time_t seconds = static_cast<std::time_t>(secondsSince1970);
  std::tm parts{};
  if (!gmtime_r(&seconds, &parts)) return "--:--:-- UTC";
  char text[16];
  std::strftime(text, sizeof text, "%H:%M:%S", &parts);
  return std::string(text) + " UTC";
}

std::string ConversationTextEvent(const std::shared_ptr<KRMConversationEvent>& event,
                                  const PersonNameFallback& fallback) {
  if (!event) return "";
  const int32_t type = event->eventType();
  if (type == KRMConversationEventTypeMarkerNewest || type == KRMConversationEventTypeMarkerOldest) return "";
  const std::string who = ConversationTextPersonName(event->sender(), fallback);
  std::string what;
  if (auto chat = std::dynamic_pointer_cast<KRMConversationChatEvent>(event)) {
    what = who + ": " + chatText(*chat);
  } else if (auto join = std::dynamic_pointer_cast<KRMConversationMembershipJoinEvent>(event)) {
    std::vector<std::string> names;
    for (const auto& entity : join->joinEntities()) names.push_back(entityName(entity, fallback));
    what = who + " added " + joined(names);
  } else if (auto leave = std::dynamic_pointer_cast<KRMConversationMembershipLeaveEvent>(event)) {
    const std::string left = ConversationTextPersonName(leave->leavePerson(), fallback);
    what = left == who ? who + " left" : who + " removed " + left;
  } else if (auto rename = std::dynamic_pointer_cast<KRMConversationRenameEvent>(event)) {
    what = rename->changedName().empty() ? who + " took the conversation's name away"
                                         : who + " renamed the conversation to " + quoted(rename->changedName());
  } else if (std::dynamic_pointer_cast<KRMConversationTavloStartEvent>(event)) {
    what = who + " started a call";
  } else if (auto call = std::dynamic_pointer_cast<KRMConversationTavloEvent>(event)) {
    what = call->isMissedTavlo() ? "missed call from " + who
                                 : "call of " + std::to_string(static_cast<long>(call->tavloDuration())) + " s";
  } else if (auto otr = std::dynamic_pointer_cast<KRMConversationOtrModificationEvent>(event)) {
    what = who + (otr->changedStatus() == KRMOtrStatusOffTheRecord ? " went off the record" : " went on the record");
  } else {
    what = who + ": " + event->className();
  }
  return ConversationTextTime(event->timestamp().timeIntervalSince1970()) + "  " + what + stateNote(event->eventState());
}
