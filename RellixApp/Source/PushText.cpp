/*
 * Turns a pushed batch into console text in two passes over its state updates. The first pass
 * gathers display names from the conversations in the batch. The second writes a line for each
 * non-null update, choosing its wording by the first kind of notification that matches. The name
 * map is filled completely before any line is written, so an event can use a name that only
 * arrives in a later update. Missing data turns into placeholder words instead of stopping the
 * text.
 */
#include "RellixApp/Source/PushText.h"

#include <map>

#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"

namespace {

// A null array gives a null item, and callers check the item again because the typed lookup can
// also yield null. The index must stay below count().
template <typename T>
std::shared_ptr<T> item(const std::shared_ptr<PBMutableArray>& array, uint32_t i) {
  return array ? array->objectAtIndexAs<T>(i) : nullptr;
}
uint32_t count(const std::shared_ptr<PBMutableArray>& array) { return array ? array->count() : 0; }

// Names by chat id, from the conversations the batch carries (the sender
// of an event is only an id).
using Names = std::map<std::string, std::string>;

// People without an id or with an empty fallback name are left out, so nameOf() shows their chat
// id instead. When two conversations name the same chat id, the later one wins.
void collectNames(const std::shared_ptr<CPBClientConversation>& conversation, Names* names) {
  if (!conversation) return;
  auto people = conversation->participantDataArray();
  for (uint32_t i = 0; i < count(people); ++i) {
    auto person = item<CPBClientConversationParticipantData>(people, i);
    if (person && person->id_p() && !person->fallbackName().empty()) {
      (*names)[person->id_p()->chatId()] = person->fallbackName();
    }
  }
}

std::string nameOf(const std::shared_ptr<CPBClientParticipantId>& id, const Names& names) {
  if (!id) return "someone";
  auto found = names.find(id->chatId());
  return found != names.end() ? found->second : id->chatId();
}

std::string conversationLine(const std::shared_ptr<CPBClientConversation>& conversation, const Names& names) {
  std::string line = "conversation " + (conversation->id_p() ? conversation->id_p()->id_p() : std::string("?"));
  line += conversation->type() == CPBClientConversationTypeGroup ? " (group)" : " (one to one)";
  if (!conversation->name().empty()) line += " \"" + conversation->name() + "\"";
  auto members = conversation->currentParticipantArray();
  for (uint32_t i = 0; i < count(members); ++i) {
    // The first member follows a colon and the rest follow commas, as in "conversation c1 (group):
    // Ann, Bo". Without members the line ends after the type or name.
    line += (i ? ", " : ": ") + nameOf(item<CPBClientParticipantId>(members, i), names);
  }
  return line;
}

// The order of the tests matters: a membership change is reported ahead of a rename, and a rename
// ahead of a chat message. An event with none of these falls back to its event id.
std::string eventLine(const std::shared_ptr<CPBClientEvent>& event, const Names& names) {
  std::string where = event->conversationId() ? event->conversationId()->id_p() : std::string("?");
  std::string who = nameOf(event->hasSenderId() ? event->senderId() : nullptr, names);
  if (event->hasMembershipChange() && event->membershipChange()) {
    auto change = event->membershipChange();
    std::string whom;
    auto ids = change->participantIdArray();
    for (uint32_t i = 0; i < count(ids); ++i) whom += (i ? ", " : "") + nameOf(item<CPBClientParticipantId>(ids, i), names);
    // Any type other than leave is worded as an addition.
    const bool leave = change->type() == CPBClientMembershipChangeTypeLeave;
    return who + (leave ? " removed " : " added ") + (whom.empty() ? std::string("someone") : whom) +
           (leave ? " from " : " to ") + where;
  }
  if (event->hasConversationRename()) return who + " renamed " + where;
  if (!event->hasChatMessage()) return "event " + event->eventId() + " in " + where + " from " + who;
  std::string text;
  auto content = event->chatMessage()->messageContent();
  auto segments = content ? content->segmentArray() : nullptr;
  // The segments' texts are joined with nothing between them, so "Hi " and "Bo" read "Hi Bo". A
  // message without content gives empty quotes.
  for (uint32_t i = 0; i < count(segments); ++i) {
    if (auto segment = item<Segment>(segments, i)) text += segment->text();
  }
  return "message in " + where + " from " + who + ": \"" + text + "\"";
}

}  // namespace

std::string PushTextForBatchUpdate(const std::shared_ptr<CPBClientBatchUpdate>& update) {
  if (!update) return "  (nothing)\n";
  auto states = update->stateUpdateArray();
  Names names;
  for (uint32_t i = 0; i < count(states); ++i) {
    auto state = item<CPBClientStateUpdate>(states, i);
    if (!state) continue;
    collectNames(state->hasClientConversation() ? state->clientConversation() : nullptr, &names);
    if (state->hasConversationNotification()) collectNames(state->conversationNotification()->conversation(), &names);
  }
  std::string text;
  for (uint32_t i = 0; i < count(states); ++i) {
    auto state = item<CPBClientStateUpdate>(states, i);
    if (!state) continue;
    std::string line;
    if (state->hasEventNotification() && state->eventNotification()->event()) {
      line = eventLine(state->eventNotification()->event(), names);
    } else if (state->hasConversationNotification() && state->conversationNotification()->conversation()) {
      line = "new or changed " + conversationLine(state->conversationNotification()->conversation(), names);
    } else if (state->hasWatermarkNotification()) {
      line = "read watermark moved";
    } else if (state->hasTypingNotification()) {
      line = "typing";
    } else if (state->hasReplyToInviteNotification()) {
      line = "reply to an invitation";
    } else {
      line = "other state update";
    }
    text += "  " + line + "\n";
    // The conversation goes on a second, deeper-indented line as context, but is left out when the
    // update also has a conversation notification.
    if (state->hasClientConversation() && !state->hasConversationNotification()) {
      text += "    in " + conversationLine(state->clientConversation(), names) + "\n";
    }
  }
  return text.empty() ? "  (no state updates)\n" : text;
}
