/*
 * Walks chat messages and gathers the person ids they name, without fetching or writing anything
 * itself. The functions nest: a conversation state is read as its conversation plus its events,
 * and every participant bound for the set passes through addParticipant, which drops those without
 * a person id. Ids collect in a set the caller owns, so a person named many times appears once.
 * The two functions that return a KRMPersonPriming also run addOneToOnePerson on each state, which
 * fills a separate vector that keeps order and repeats.
 */
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationsPersonPriming.h"

#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

namespace {

// Only adds to the set and never clears it, so one set can be passed through many messages in
// turn.
void addParticipant(const std::shared_ptr<CPBClientParticipantId>& participantId, std::set<KRMPersonId>* personIds) {
  if (!participantId) return;
  // A participant known only by its account id has no person to fetch.
  KRMPersonId personId = KRMPersonIdForParticipantId(participantId);
  if (!personId.empty()) personIds->insert(std::move(personId));
}

void addParticipants(const std::shared_ptr<PBArray>& participantIds, std::set<KRMPersonId>* personIds) {
  for (uint32_t i = 0; participantIds && i < participantIds->count(); ++i) {
    addParticipant(participantIds->objectAtIndexAs<CPBClientParticipantId>(i), personIds);
  }
}

// Appends at most one person per state, and nothing unless every condition below holds.
void addOneToOnePerson(const std::shared_ptr<CPBClientConversationState>& state, const KRMPersonId& selfPersonId,
                       std::vector<KRMPersonId>* out) {
  // A conversation without events gives no one-to-one person, though its participants still reach
  // the set by the other path.
  if (!state || !state->hasConversation() || state->eventArray()->count() == 0) return;
  auto conversation = state->conversation();
  if (static_cast<int32_t>(conversation->type()) != 1) return;
  auto participants = conversation->currentParticipantArray();
  // Counts the current participants only: once one of the two has gone, the count is 1 and the
  // conversation is skipped.
  if (participants->count() != 2) return;
  if (!conversation->hasSelfConversationState() ||
      static_cast<int32_t>(conversation->selfConversationState()->status()) != 2) {
    return;
  }
  // The order of the two participants doesn't matter: with the user at index 0, the first pass
  // appends nothing and the second appends the other person. If the other has no person id,
  // nothing is appended.
  for (uint32_t i = 0; i < participants->count(); ++i) {
    const KRMPersonId personId =
        KRMPersonIdForParticipantId(participants->objectAtIndexAs<CPBClientParticipantId>(i));
    if (!personId.empty() && personId != selfPersonId) {
      out->push_back(personId);
      return;
    }
  }
}

}  // namespace

void KRMAddPersonIdsToPrimeOfConversation(const std::shared_ptr<CPBClientConversation>& conversation,
                                          std::set<KRMPersonId>* personIds) {
  if (!conversation) return;
  // The inviter is read apart from the participants because the list below holds only current
  // ones, and the inviter need not be among them.
  if (conversation->hasSelfConversationState() && conversation->selfConversationState()->hasInviterId()) {
    addParticipant(conversation->selfConversationState()->inviterId(), personIds);
  }
  addParticipants(conversation->currentParticipantArray(), personIds);
}

void KRMAddPersonIdsToPrimeOfEvent(const std::shared_ptr<CPBClientEvent>& event, std::set<KRMPersonId>* personIds) {
  if (!event) return;
  if (event->hasSenderId()) addParticipant(event->senderId(), personIds);
  // The persons named here may be missing from the conversation's current participants, for
  // example someone a membership change removed.
  if (event->hasMembershipChange()) addParticipants(event->membershipChange()->participantIdArray(), personIds);
  if (event->hasTavloEvent()) addParticipants(event->tavloEvent()->participantIdArray(), personIds);
}

void KRMAddPersonIdsToPrimeOfConversationState(const std::shared_ptr<CPBClientConversationState>& state,
                                               std::set<KRMPersonId>* personIds) {
  if (!state) return;
  if (state->hasConversation()) KRMAddPersonIdsToPrimeOfConversation(state->conversation(), personIds);
  auto events = state->eventArray();
  for (uint32_t i = 0; i < events->count(); ++i) {
    KRMAddPersonIdsToPrimeOfEvent(events->objectAtIndexAs<CPBClientEvent>(i), personIds);
  }
}

KRMPersonPriming KRMPersonPrimingForConversationStates(const std::shared_ptr<PBArray>& states,
                                                       const KRMPersonId& selfPersonId) {
  KRMPersonPriming priming;
  // A null array gives an empty result. Two states that are both one-to-one with the same person
  // leave one entry in personIds but two in oneToOnePersonIds.
  for (uint32_t i = 0; states && i < states->count(); ++i) {
    auto state = states->objectAtIndexAs<CPBClientConversationState>(i);
    KRMAddPersonIdsToPrimeOfConversationState(state, &priming.personIds);
    addOneToOnePerson(state, selfPersonId, &priming.oneToOnePersonIds);
  }
  return priming;
}

KRMPersonPriming KRMPersonPrimingForConversationState(const std::shared_ptr<CPBClientConversationState>& state,
                                                      const KRMPersonId& selfPersonId) {
  KRMPersonPriming priming;
  KRMAddPersonIdsToPrimeOfConversationState(state, &priming.personIds);
  addOneToOnePerson(state, selfPersonId, &priming.oneToOnePersonIds);
  return priming;
}

// One update may carry several notifications at once, so the checks below are independent of each
// other and all add to the same set. A null batch gives an empty set.
std::set<KRMPersonId> KRMPersonIdsToPrimeForBatchUpdate(const std::shared_ptr<CPBClientBatchUpdate>& batch) {
  std::set<KRMPersonId> personIds;
  if (!batch) return personIds;
  auto updates = batch->stateUpdateArray();
  for (uint32_t i = 0; i < updates->count(); ++i) {
    auto update = updates->objectAtIndexAs<CPBClientStateUpdate>(i);
    if (!update) continue;
    if (update->hasEventNotification() && update->eventNotification()->hasEvent()) {
      KRMAddPersonIdsToPrimeOfEvent(update->eventNotification()->event(), &personIds);
    }
    if (update->hasFocusNotification() && update->focusNotification()->hasSenderId()) {
      addParticipant(update->focusNotification()->senderId(), &personIds);
    }
    if (update->hasTypingNotification() && update->typingNotification()->hasSenderId()) {
      addParticipant(update->typingNotification()->senderId(), &personIds);
    }
    if (update->hasWatermarkNotification() && update->watermarkNotification()->hasParticipantId()) {
      addParticipant(update->watermarkNotification()->participantId(), &personIds);
    }
    if (update->hasClientConversation()) KRMAddPersonIdsToPrimeOfConversation(update->clientConversation(), &personIds);
  }
  return personIds;
}
