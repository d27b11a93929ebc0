/*
 * Turns server conversations, conversation states and events into plain value structs, and turns
 * the model's small integers back into API enumerations. An import page starts at
 * KRMConversationPageFromConversationState, which converts the conversation first and then each
 * event that KRMShouldStoreClientEvent lets through. The conversation step derives the state
 * before the sort id, because an invitation is sorted by a different time. In the other direction
 * entities become invitee ids, and invitee ids are resolved to entities through the two clients
 * passed in. Nothing is kept between calls, but clearing empty read states edits the caller's
 * message.
 */
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"

#include <algorithm>
#include <unordered_set>

#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace {

// Bit 62 of a conversation's sort id. With it set, the id is larger than any non-negative id
// without it, whatever the times are; subtracting one gives the mask for bits 0 to 61.
constexpr int64_t kActiveCallBit = int64_t{1} << 62;

// Takes the whole range 201 to 299 as invited, although the conversion below produces just 201
// from it.
bool isInvitedState(int32_t state) { return state >= 201 && state <= 299; }

// Calls f on the entries in index order. A null array counts as empty and an entry that does not
// come back as a T is skipped, so callbacks may use their item without a null check. There is no
// early exit.
template <class T, class F>
void forEach(const std::shared_ptr<PBArray>& array, F&& f) {
  if (!array) return;
  for (uint32_t i = 0; i < array->count(); ++i) {
    if (auto item = array->objectAtIndexAs<T>(i)) f(item);
  }
}

}  // namespace

// A null conversation, or one without the user's own state, counts as joined (101) and not as
// invited.
int32_t KRMConversationStateFromClientConversation(const std::shared_ptr<CPBClientConversation>& conversation) {
  if (conversation && conversation->hasSelfConversationState() &&
      conversation->selfConversationState()->status() == CPBClientConversationStatusInvited) {
    return 201;
  }
  return 101;
}

// Gives 1 for archived, 2 for an invitation of high affinity, 3 for any other invitation and 0 for
// the rest. The views are checked before the status, so an archived invitation of high affinity
// gives 1, not 2.
int32_t KRMConversationsGroupFromClientConversation(const std::shared_ptr<CPBClientConversation>& conversation) {
  if (!conversation || !conversation->hasSelfConversationState()) return 0;
  auto self = conversation->selfConversationState();
  auto views = self->viewArray();
  for (uint32_t i = 0; views && i < views->count(); ++i) {
    if (views->int32AtIndex(i) == CPBClientConversationViewArchivedView) return 1;
  }
  if (self->status() == CPBClientConversationStatusInvited) {
    return self->inviteAffinity() == CPBClientConversation_ClientUserConversationState_InvitationAffinityHigh ? 2 : 3;
  }
  return 0;
}

// Every value other than off the record, including one this code does not know, becomes 0.
int32_t KRMOtrStatusFromClientOtrStatus(int32_t clientOtrStatus) {
  return clientOtrStatus == CPBClientOffTheRecordStatusOffTheRecord ? 1 : 0;
}
int32_t KRMClientOtrStatusFromOtrStatus(int32_t otrStatus) {
  return otrStatus == 1 ? CPBClientOffTheRecordStatusOffTheRecord : CPBClientOffTheRecordStatusOnTheRecord;
}
int32_t KRMNotificationLevelFromClientLevel(int32_t clientLevel) {
  return clientLevel == CPBClientNotificationLevelQuiet ? 0 : 1;
}
// Not an exact inverse of the function above: Ring and Ding both read as 1 there. A level of 2
// therefore goes out as Ding and would come back as 1.
int32_t KRMClientLevelFromNotificationLevel(int32_t level) {
  if (level == 0) return CPBClientNotificationLevelQuiet;
  return level == 1 ? CPBClientNotificationLevelRing : CPBClientNotificationLevelDing;
}
int32_t KRMInviteReplyTypeFromClientReply(int32_t clientReply) {
  return clientReply == CPBClientReplyToInviteTypeDecline ? 1 : 0;
}
// Any number other than 1 goes out as an acceptance, so a caller must pass exactly 1 to decline.
int32_t KRMClientReplyFromInviteReplyType(int32_t reply) {
  return reply == 1 ? CPBClientReplyToInviteTypeDecline : CPBClientReplyToInviteTypeAccept;
}

std::optional<KRMPersonId> KRMOtherParticipantPersonId(const KRMPersonId& personId,
                                                       const std::shared_ptr<PBArray>& participantIds) {
  std::optional<KRMPersonId> other;
  forEach<CPBClientParticipantId>(participantIds, [&](const auto& id) {
    const KRMPersonId candidate = KRMPersonIdForParticipantId(id);
    // The loop cannot stop early, so the check on `other` is what keeps the first match: with A as
    // personId, the list A, B, C gives B. A null list, or one that names just A, gives nullopt.
    if (!other && candidate != personId) other = candidate;
  });
  return other;
}

void KRMAddPersonIdOfParticipantId(const std::shared_ptr<CPBClientParticipantId>& participantId,
                                   std::unordered_set<KRMPersonId>* personIds) {
  if (participantId) personIds->insert(KRMPersonIdForParticipantId(participantId));
}

void KRMAddPersonIdsOfParticipantIds(const std::shared_ptr<PBArray>& participantIds,
                                     std::unordered_set<KRMPersonId>* personIds) {
  forEach<CPBClientParticipantId>(participantIds, [&](const auto& id) { KRMAddPersonIdOfParticipantId(id, personIds); });
}

// A null person still yields a message, one with no person id set.
std::shared_ptr<KRPBConversationParticipant> KRMParticipantProtoForPerson(const KRMPersonRef& person) {
  auto participant = KRPBConversationParticipant::message();
  if (person) participant->setPersonId(person->personId().value());
  return participant;
}

std::shared_ptr<KRPBConversationParticipantWatermark> KRMParticipantWatermarkProtoForPerson(const KRMPersonRef& person,
                                                                                          int64_t timestampMicros) {
  auto watermark = KRPBConversationParticipantWatermark::message();
  if (person) watermark->setPersonId(person->personId().value());
  watermark->setLatestReadTimestamp(static_cast<uint64_t>(timestampMicros));
  return watermark;
}

// Works on the array inside the message, so the caller's conversation changes too. Times of 0 and
// 0 are removed together, while 0 and 5 both stay: a zero entry is kept as soon as one other entry
// has a real time.
void KRMClearEmptyReadStates(const std::shared_ptr<CPBClientConversation>& conversation) {
  if (!conversation) return;
  auto states = conversation->readStateArray();
  if (!states || states->count() == 0) return;
  bool allZero = true;
  forEach<CPBClientUserReadState>(states, [&](const auto& state) {
    if (state->latestReadTimestamp() != 0) allZero = false;
  });
  if (allZero) states->removeAllValues();
}

KRMServerConversationValues KRMServerConversationValuesFromClientConversation(
    const std::shared_ptr<CPBClientConversation>& conversation, const KRMPersonId& selfPersonId) {
  KRMServerConversationValues values;
  if (!conversation) return values;
  // Must come before the watermarks are collected further down; otherwise a list of nothing but
  // zeros would be handed on as real watermarks.
  KRMClearEmptyReadStates(conversation);
  // A conversation without an id gets an empty one here, which the page conversion can replace
  // with the id carried by the state.
  values.conversationId = KRMConversationId(conversation->hasId_p() ? conversation->id_p()->id_p() : std::string());
  const int32_t type = conversation->type();
  // Types other than 1 and 2 are folded into 0, so later code sees three possible values.
  values.conversationType = (type == 1 || type == 2) ? type : 0;
  values.state = KRMConversationStateFromClientConversation(conversation);
  values.group = KRMConversationsGroupFromClientConversation(conversation);
  if (conversation->hasName()) values.name = conversation->name();
  auto participants = conversation->currentParticipantArray();
  // The other person is looked for just when the list has exactly two entries. A one-to-one
  // conversation with a missing or partial list leaves the field unset instead of guessing from
  // what is there.
  if (values.conversationType == 1 && participants && participants->count() == 2) {
    values.oneToOnePersonId = KRMOtherParticipantPersonId(selfPersonId, participants);
  }
  if (conversation->hasOtrStatus()) values.otrStatus = KRMOtrStatusFromClientOtrStatus(conversation->otrStatus());
  if (conversation->hasSelfConversationState()) {
    auto self = conversation->selfConversationState();
    if (self->hasClientGeneratedId()) values.clientGeneratedId = self->clientGeneratedId();
    if (self->hasInviterId()) values.inviterPersonId = KRMPersonIdForParticipantId(self->inviterId());
    if (self->hasNotificationLevel()) {
      values.notificationLevel = KRMNotificationLevelFromClientLevel(self->notificationLevel());
    }
    if (self->hasSortTimestamp()) {
      const bool invited = isInvitedState(values.state);
      // An invitation is placed by the time it was sent, other conversations by their sort time.
      // The choice reads values.state, which therefore has to be set above. The whole block is
      // skipped when the server sent no sort time, also for an invitation.
      int64_t sortId = static_cast<int64_t>(invited ? self->inviteTimestamp() : self->sortTimestamp());
      // Only the low 62 bits carry time; the top two are ours.
      sortId &= kActiveCallBit - 1;
      // A sort time of 1000 with a call in progress becomes 4611686018427388904, which is 2^62 +
      // 1000, and so ranks above every conversation without a call. Invitations do not get the
      // bit, even while a call runs.
      if (conversation->hasActiveTavlo() && !invited) sortId |= kActiveCallBit;
      values.sortId = sortId;
    }
    // A time of 0 is treated like a missing one, so the field keeps its initial value and is not
    // set to zero.
    if (self->hasSelfReadState() && self->selfReadState()->latestReadTimestamp() != 0) {
      values.lastReadTimestamp = static_cast<int64_t>(self->selfReadState()->latestReadTimestamp());
    }
  }
  // The list is taken as the server sent it, in order and without filtering out the user. A null
  // array adds nothing.
  forEach<CPBClientParticipantId>(participants, [&](const auto& id) {
    values.participantPersonIds.push_back(KRMPersonIdForParticipantId(id));
  });
  forEach<CPBClientUserReadState>(conversation->readStateArray(), [&](const auto& state) {
    values.participantWatermarks.push_back(
        {KRMPersonIdForParticipantId(state->participantId()), static_cast<int64_t>(state->latestReadTimestamp())});
  });
  auto data = conversation->participantDataArray();
  // The list is built and serialised just when there is at least one entry; without any,
  // fallbackInfo keeps its initial value instead of holding an encoded empty list.
  if (data && data->count() > 0) {
    auto list = KRPBConversationFallbackInfoList::message();
    forEach<CPBClientConversationParticipantData>(data, [&](const auto& entry) {
      auto info = KRPBConversationFallbackInfo::message();
      info->setPersonId(KRMPersonIdForParticipantId(entry->id_p()).value());
      // A person without a fallback name still gets an entry, with the id alone.
      if (entry->hasFallbackName()) info->setFallbackName(entry->fallbackName());
      list->fallbackInfoArray()->addObject(info);
    });
    values.fallbackInfo = list->data();
  }
  return values;
}

// The first content found decides the type, so the order of the checks matters for an event that
// carries more than one kind: a chat message wins over everything else. A membership change or
// call event of an unlisted kind returns 0 at once and is not tested for the later contents.
int32_t KRMEventTypeFromClientEvent(const std::shared_ptr<CPBClientEvent>& event) {
  if (!event) return 0;
  if (event->hasChatMessage()) return 1;
  if (event->hasMembershipChange()) {
    switch (event->membershipChange()->type()) {
      case CPBClientMembershipChangeTypeJoin:
        return 2;
      case CPBClientMembershipChangeTypeLeave:
        return 3;
      default:
        return 0;
    }
  }
  if (event->hasConversationRename()) return 4;
  if (event->hasTavloEvent()) {
    switch (event->tavloEvent()->eventType()) {
      case CPBClientTavloEventTypeStartTavlo:
        return 5;
      case CPBClientTavloEventTypeEndTavlo:
        return 6;
      default:
        return 0;
    }
  }
  if (event->hasOtrModification()) return 7;
  return 0;
}

// A null event or one without the field counts as on the record (0).
int32_t KRMOtrStatusOfClientEvent(const std::shared_ptr<CPBClientEvent>& event) {
  return event && event->hasEventOtr() && event->eventOtr() == CPBClientOffTheRecordStatusOffTheRecord ? 1 : 0;
}

int32_t KRMOtrStatusOfLocalEvent(const std::shared_ptr<KRPBLocalEvent>& event) {
  if (!event || !event->hasLocalEventHeader()) return 0;
  auto header = event->localEventHeader();
  return header->hasExpectedOtr() && header->expectedOtr() == CPBClientOffTheRecordStatusOffTheRecord ? 1 : 0;
}

// A null event answers true, which does not matter for the page conversion because forEach has
// already dropped nulls. Anything that is not a call event is kept, including events whose type
// comes out as 0.
bool KRMShouldStoreClientEvent(const std::shared_ptr<CPBClientEvent>& event) {
  if (!event || !event->hasTavloEvent()) return true;
  const auto type = event->tavloEvent()->eventType();
  return type == CPBClientTavloEventTypeStartTavlo || type == CPBClientTavloEventTypeEndTavlo;
}

KRMServerEventValues KRMServerEventValuesFromClientEvent(const std::shared_ptr<CPBClientEvent>& event) {
  KRMServerEventValues values;
  if (!event) return values;
  values.eventId = event->eventId();
  if (event->hasSelfEventState() && event->selfEventState()->hasClientGeneratedId()) {
    values.clientGeneratedId = event->selfEventState()->clientGeneratedId();
  }
  // The complete event is serialised, not just its content; KRMParseEventRowData reads this same
  // message type back for rows in the server state.
  values.eventData = event->data();
  // The top bits of a sort id mark pending and failed rows; a server time
  // never reaches them.
  values.timestamp = static_cast<int64_t>(event->timestamp() & ((uint64_t{1} << 61) - 1));
  values.eventType = KRMEventTypeFromClientEvent(event);
  values.advancesSortTimestamp = event->advancesSortTimestamp();
  // 0 stands for an event that does not expire.
  values.expirationTimestamp = event->hasExpirationTimestamp() ? event->expirationTimestamp() : 0;
  return values;
}

KRMConversationPage KRMConversationPageFromConversationState(const std::shared_ptr<CPBClientConversationState>& state,
                                                             const KRMPersonId& selfPersonId) {
  KRMConversationPage page;
  if (!state) return page;
  // A state without a conversation is converted from an empty message, so it passes through the
  // same code and ends up with state 101 and group 0 instead of needing its own path.
  page.conversation = KRMServerConversationValuesFromClientConversation(
      state->hasConversation() ? state->conversation() : CPBClientConversation::message(), selfPersonId);
  // The conversation's own id wins; the state's id fills in when that one is empty.
  if (page.conversation.conversationId.empty() && state->hasConversationId()) {
    page.conversation.conversationId = KRMConversationId(state->conversationId()->id_p());
  }
  forEach<CPBClientEvent>(state->eventArray(), [&](const auto& event) {
    if (KRMShouldStoreClientEvent(event)) page.events.push_back(KRMServerEventValuesFromClientEvent(event));
  });
  return page;
}

std::optional<plat::Data> KRMEventSyncStateFromConversationState(
    const std::shared_ptr<CPBClientConversationState>& state) {
  if (!state || !state->hasEventContinuationToken()) return std::nullopt;
  auto syncState = KRPBConversationEventSyncState::message();
  syncState->setStorageContinuationToken(state->eventContinuationToken()->storageContinuationToken());
  // A token marks a point from which to go on, so the history is recorded as not yet complete.
  // Without a token the function has already returned nullopt, and no sync state is produced at
  // all.
  syncState->setIsFullySyncedBackwards(false);
  return syncState->data();
}

// Reading the result back with KRMOtrStatusOfLocalEvent gives 1 for 1 and 0 for any other input.
std::shared_ptr<KRPBLocalEvent> KRMLocalEventWithExpectedOtr(int32_t otrStatus) {
  auto event = KRPBLocalEvent::message();
  auto header = KRPBLocalEventHeader::message();
  header->setExpectedOtr(static_cast<CPBClientOffTheRecordStatus>(KRMClientOtrStatusFromOtrStatus(otrStatus)));
  event->setLocalEventHeader(header);
  return event;
}

std::vector<std::shared_ptr<CPBClientInviteeId>> KRMInviteeIdsFromEntities(const std::vector<KRMEntityRef>& entities) {
  std::vector<std::shared_ptr<CPBClientInviteeId>> ids;
  for (const auto& entity : entities) {
    auto id = CPBClientInviteeId::message();
    // The casts tell persons from circles. A null entity fails both and still adds an empty id, so
    // result and input have the same length and matching positions.
    if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) {
      id->setChatId(person->personId().value());
      // A chat user's display name is sent even when it is not marked valid. Other persons need a
      // valid display name, then a valid fallback name, and otherwise go out with the id alone.
      if (person->personType() == 1 || person->syncHasValidDisplayName()) {
        id->setFallbackName(person->syncDisplayName());
      } else if (person->hasValidFallbackName()) {
        id->setFallbackName(person->fallbackName());
      }
    } else if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) {
      id->setCircleId(circle->focusId());
    }
    ids.push_back(std::move(id));
  }
  return ids;
}

std::shared_ptr<KRPBClientInviteeIds> KRMClientInviteeIdsFromEntities(const std::vector<KRMEntityRef>& entities) {
  auto message = KRPBClientInviteeIds::message();
  for (auto& id : KRMInviteeIdsFromEntities(entities)) message->inviteeIdArray()->addObject(id);
  return message;
}

std::vector<KRMEntityRef> KRMEntitiesFromInviteeIds(const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
                                                    KRMConversationsPersonsClient* personsClient,
                                                    KRMConversationsVexoClient* vexoClient) {
  std::vector<KRMPersonId> personIds;
  std::vector<std::string> focusIds;
  std::unordered_set<KRMPersonId> seen;
  for (const auto& id : inviteeIds) {
    if (!id) continue;
    // The circle id is tested first, so an id that has both is treated as a circle. One with
    // neither, or with empty strings, is dropped.
    if (id->hasCircleId() && !id->circleId().empty()) {
      focusIds.push_back(id->circleId());
    } else if (id->hasChatId() && !id->chatId().empty()) {
      KRMPersonId personId = KRMPersonIdFromChatId(id->chatId());
      // Different chat ids can lead to one person, for example g12 and 12 under the prefix rule in
      // the header. Checking the converted id lists that person once; circles are not checked for
      // duplicates here.
      if (seen.insert(personId).second) personIds.push_back(std::move(personId));
    }
  }
  std::vector<KRMEntityRef> entities;
  if (!personIds.empty() && personsClient) {
    std::unordered_map<KRMPersonId, KRMPersonRef> persons;
    if (personsClient->personsFromPersonIds_addPartialsIfNotFound_outPersons(personIds, true, &persons) == 0) {
      for (auto& [personId, person] : persons) {
        if (person) entities.push_back(person);
      }
    }
  }
  // Circles are looked up independently of the persons, so a failed person look-up does not lose
  // them. A null client skips its part.
  if (!focusIds.empty() && vexoClient) {
    for (auto& circle : vexoClient->syncLocalVexoCirclesFromFocusIds(focusIds)) {
      if (circle) entities.push_back(circle);
    }
  }
  return entities;
}

int32_t KRMConversationTypeForEntities(const std::vector<KRMEntityRef>& entities) {
  // The size test has to come first because front() needs a non-empty list. No entities, a single
  // circle and a single null entity all give 2.
  return entities.size() == 1 && std::dynamic_pointer_cast<KRMConversationsPerson>(entities.front()) ? 1 : 2;
}
