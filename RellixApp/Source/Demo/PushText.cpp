/*
 * Goes over the batch three times: for people's names, for conversation titles built from those
 * names, and for the printed lines. The order matters because an event carries only ids, and the
 * conversation that explains them may stand later in the batch. Each update gives at most one
 * line, and those without news give none. What outlasts the call is `knownNames`, which holds
 * plain conversation names so that a rename in a later batch can tell the old title.
 */
#include "RellixApp/Source/Demo/PushText.h"

#include <map>
#include <vector>

#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/Attachment.rpb.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/EMEmbedClient.rpb.h"
#include "ProtocolBuffers/Schema/EMImageObjectItem.rpb.h"
#include "ProtocolBuffers/Schema/EMVexoPhotoItem.rpb.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"

namespace {

// With count() below, lets a missing array read as an empty one: count gives 0, so the loops over
// it do not run. An element can still come back null, which callers check.
template <typename T>
std::shared_ptr<T> item(const std::shared_ptr<PBMutableArray>& array, uint32_t i) {
  return array ? array->objectAtIndexAs<T>(i) : nullptr;
}
uint32_t count(const std::shared_ptr<PBMutableArray>& array) { return array ? array->count() : 0; }

// Names by chat id, from the conversations the batch carries (the sender
// of an event is only an id); and what to call each conversation, by its id.
using Names = std::map<std::string, std::string>;

void collectNames(const std::shared_ptr<CPBClientConversation>& conversation, Names* names) {
  if (!conversation) return;
  auto people = conversation->participantDataArray();
  for (uint32_t i = 0; i < count(people); ++i) {
    auto person = item<CPBClientConversationParticipantData>(people, i);
    // A person with a blank name is left out, so that nameOf shows the chat id and not an empty
    // string. If a chat id turns up again in the batch, the later name replaces the earlier.
    if (person && person->id_p() && !person->fallbackName().empty()) {
      (*names)[person->id_p()->chatId()] = person->fallbackName();
    }
  }
}

// Falls back in steps: no id at all gives "someone", an id without a collected name gives the chat
// id itself, so a line still tells two unknown people apart.
std::string nameOf(const std::shared_ptr<CPBClientParticipantId>& id, const Names& names) {
  if (!id) return "someone";
  auto found = names.find(id->chatId());
  return found != names.end() ? found->second : id->chatId();
}

// `name` replaces the conversation's own name when given.
std::string conversationLine(const std::shared_ptr<CPBClientConversation>& conversation, const Names& names,
                             const std::string* name = nullptr) {
  std::string line = conversation->type() == CPBClientConversationTypeGroup ? "group" : "one-to-one conversation";
  // A given `name` counts even when it is empty, and then the line shows no title. Null is what
  // asks for the conversation's own name.
  const std::string& shownName = name ? *name : conversation->name();
  if (!shownName.empty()) line += " \"" + shownName + "\"";
  auto members = conversation->currentParticipantArray();
  for (uint32_t i = 0; i < count(members); ++i) {
    // The first member brings " of " and the later ones ", ", as in: group "Trip" of Ann, Bob.
    // bareWhere looks for the same " of " to cut the members off, so the two must change together.
    line += (i ? ", " : " of ") + nameOf(item<CPBClientParticipantId>(members, i), names);
  }
  return line;
}

// Each conversation's title as the batch leaves it, and as it stood before
// (by the names known from earlier batches), which a rename names.
void collectTitle(const std::shared_ptr<CPBClientConversation>& conversation, const Names& names,
                  const Names& namesBefore, Names* titles, Names* titlesBefore) {
  // Without an id there is no key to file the titles under. Past this check both maps get an entry
  // for the same id, so an id missing from one is missing from the other.
  if (!conversation || !conversation->id_p()) return;
  const std::string id = conversation->id_p()->id_p();
  (*titles)[id] = conversationLine(conversation, names);
  auto before = namesBefore.find(id);
  // Stands for "no earlier name known". Passing null instead would make conversationLine print the
  // present name, and a rename would seem to start from its own new title.
  const std::string none;
  (*titlesBefore)[id] = conversationLine(conversation, names, before != namesBefore.end() ? &before->second : &none);
}

// The conversation without its members: "the group \"Saturday trip\"",
// "the group", "the one-to-one conversation".
std::string bareWhere(const std::string& id, const Names& titles) {
  auto title = titles.find(id);
  if (title == titles.end()) return "conversation " + (id.empty() ? std::string("?") : id);
  const std::string& line = title->second;
  const size_t members = line.find(" of ");
  return "the " + (members == std::string::npos ? line : line.substr(0, members));
}

// The kinds of event are tried in a fixed order: membership, call, rename, then message. The first
// that fits returns its line, so an event carrying two of them is told as the earlier one, and the
// message part runs when none of the others applied.
std::string eventLine(const std::shared_ptr<CPBClientEvent>& event, const Names& names, const Names& titles,
                      const Names& titlesBefore) {
  const std::string id = event->conversationId() ? event->conversationId()->id_p() : std::string();
  auto title = titles.find(id);
  // A conversation the batch does not describe is known only by its id.
  const std::string where =
      title != titles.end() ? "the " + title->second : "conversation " + (id.empty() ? std::string("?") : id);
  std::string who = nameOf(event->hasSenderId() ? event->senderId() : nullptr, names);
  if (event->hasMembershipChange() && event->membershipChange()) {
    auto change = event->membershipChange();
    std::vector<std::string> people;
    auto ids = change->participantIdArray();
    for (uint32_t i = 0; i < count(ids); ++i) people.push_back(nameOf(item<CPBClientParticipantId>(ids, i), names));
    std::string whom;
    for (size_t i = 0; i < people.size(); ++i) {
      // Joins as "Ann", "Ann and Bob" or "Ann, Bob and Cy". The test for the first place comes
      // before the one for the last, or a single person would get an " and " in front.
      whom += (i == 0 ? "" : i + 1 == people.size() ? " and " : ", ") + people[i];
    }
    const bool leave = change->type() == CPBClientMembershipChangeTypeLeave;
    // A leave that names just the sender is someone going by themselves: "Ann left the group".
    // With Bob in the list instead, the line below says that Ann removed Bob from it.
    if (leave && people.size() == 1 && people[0] == who) return who + " left " + bareWhere(id, titles);
    // The title lists the members as the batch leaves them, the ones just
    // added among them: the group is named without its members here.
    return who + (leave ? " removed " : " added ") + (whom.empty() ? std::string("someone") : whom) +
           (leave ? " from " : " to ") + bareWhere(id, titles);
  }
  if (event->hasTavloEvent() && event->tavloEvent()) {
    switch (event->tavloEvent()->eventType()) {
      case CPBClientTavloEventTypeStartTavlo:
        return who + " started a call in " + where;
      case CPBClientTavloEventTypeEndTavlo:
        return "the call in " + where + " ended";
      case CPBClientTavloEventTypeJoinTavlo:
        return who + " joined the call in " + where;
      case CPBClientTavloEventTypeLeaveTavlo:
        return who + " left the call in " + where;
      case CPBClientTavloEventTypeOngoingTavlo:
        return "a call goes on in " + where;
      default:
        return "news of a call in " + where;
    }
  }
  if (event->hasConversationRename() && event->conversationRename()) {
    // The batch carries the conversation as renamed: the line names the
    // title it had before.
    auto before = titlesBefore.find(id);
    // When the batch does not describe the conversation, neither title map has it, and `where` is
    // then the form with the bare id.
    const std::string was = before != titlesBefore.end() ? "the " + before->second : where;
    return who + " renamed " + was + " to \"" + event->conversationRename()->newName() + "\"";
  }
  // Its id means nothing to a reader; the diagnostic log has the batch.
  if (!event->hasChatMessage()) return "something new in " + where + " from " + who;
  std::string text;
  auto content = event->chatMessage()->messageContent();
  auto segments = content ? content->segmentArray() : nullptr;
  for (uint32_t i = 0; i < count(segments); ++i) {
    // Segments are pieces of one message, joined as they stand with nothing put between them.
    if (auto segment = item<Segment>(segments, i)) text += segment->text();
  }
  // Photos travel as attachments beside the text: named as the list names
  // them, anything else only counted.
  std::vector<std::string> photos;
  int others = 0;
  auto attachments = content ? content->attachmentArray() : nullptr;
  for (uint32_t i = 0; i < count(attachments); ++i) {
    auto attachment = item<Attachment>(attachments, i);
    // Each link of this chain may be missing. A null attachment, one without an embedded item and
    // one whose item is no photo all end with a null `photo` and are counted under `others`.
    auto embed = attachment && attachment->hasEmbedItem() ? attachment->embedItem() : nullptr;
    auto photo = embed && embed->hasExtension(EMVexoPhoto::vexoPhoto())
                     ? embed->getExtensionAs<EMVexoPhoto>(EMVexoPhoto::vexoPhoto())
                     : nullptr;
    if (!photo) {
      ++others;
      continue;
    }
    auto thumbnail = photo->hasThumbnail() ? photo->thumbnail() : nullptr;
    photos.push_back(thumbnail ? "a photo (" + std::to_string(thumbnail->widthPx()) + "x" +
                                     std::to_string(thumbnail->heightPx()) + ")"
                               : "a photo");
  }
  // The count goes into the same list as the photos, as its last entry, so the joining below needs
  // no special case: two photos without thumbnails and three others read " with a photo, a photo
  // and 3 attachments". An empty list adds nothing to the line.
  if (others > 0) photos.push_back(others == 1 ? "an attachment" : std::to_string(others) + " attachments");
  std::string with;
  for (size_t i = 0; i < photos.size(); ++i) with += (i == 0 ? " with " : i + 1 == photos.size() ? " and " : ", ") + photos[i];
  return "message in " + where + " from " + who + with + ": \"" + text + "\"";
}

}  // namespace

std::string PushTextForBatchUpdate(const std::shared_ptr<CPBClientBatchUpdate>& update, Names* knownNames) {
  if (!update) return "";
  auto states = update->stateUpdateArray();
  Names names;
  for (uint32_t i = 0; i < count(states); ++i) {
    auto state = item<CPBClientStateUpdate>(states, i);
    if (!state) continue;
    // A conversation can arrive as the update's own or inside a notification. Both places are
    // read, here and in the title pass, and a null one is skipped by the collecting function.
    collectNames(state->hasClientConversation() ? state->clientConversation() : nullptr, &names);
    if (state->hasConversationNotification()) collectNames(state->conversationNotification()->conversation(), &names);
  }
  Names titles, titlesBefore;
  // A copy, because the loop below writes this batch's names into `knownNames`. Read from there, a
  // conversation that appears twice in the batch would meet its new name as the earlier one.
  const Names namesBefore = knownNames ? *knownNames : Names();
  for (uint32_t i = 0; i < count(states); ++i) {
    auto state = item<CPBClientStateUpdate>(states, i);
    if (!state) continue;
    for (const auto& conversation :
         {state->hasClientConversation() ? state->clientConversation() : nullptr,
          state->hasConversationNotification() ? state->conversationNotification()->conversation() : nullptr}) {
      collectTitle(conversation, names, namesBefore, &titles, &titlesBefore);
      // Stores the raw name, even an empty one, and not the whole title line, since collectTitle
      // builds the earlier title anew with the present members.
      if (knownNames && conversation && conversation->id_p()) (*knownNames)[conversation->id_p()->id_p()] = conversation->name();
    }
  }
  std::string text;
  for (uint32_t i = 0; i < count(states); ++i) {
    auto state = item<CPBClientStateUpdate>(states, i);
    if (!state) continue;
    std::string line;
    // The event is looked at first: an update that holds both an event and a conversation is told
    // as the event, not as "new or changed".
    if (state->hasEventNotification() && state->eventNotification()->event()) {
      line = eventLine(state->eventNotification()->event(), names, titles, titlesBefore);
    } else if (state->hasConversationNotification() && state->conversationNotification()->conversation()) {
      line = "new or changed " + conversationLine(state->conversationNotification()->conversation(), names);
    } else if (state->hasReplyToInviteNotification()) {
      line = "an answer to an invitation";
    }
    // Read positions, typing and the like are the model's to use, not
    // news to print.
    if (!line.empty()) text += "  " + line + "\n";
  }
  return text;
}
