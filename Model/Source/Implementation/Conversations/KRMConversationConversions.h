// Conversions between the chat API's messages and what the conversations
// store keeps: a server conversation or conversation state into the
// store's values, a server event into an event row's values, and the
// model's numbers for the API's enumerations (off the record, notification
// level, invitation reply, view), plus the invitee ids of entities.
//
// Pure functions of their arguments; any thread (the entity look-ups on
// the sync queue).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "Model/Source/Implementation/Conversations/KRMConversationEntities.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

class CPBClientConversation;
class CPBClientConversationState;
class CPBClientEvent;
class CPBClientInviteeId;
class CPBClientParticipantId;
class KRPBClientInviteeIds;
class KRPBConversationParticipant;
class KRPBConversationParticipantWatermark;
class KRPBLocalEvent;
class PBArray;

// The chat id with one leading "g" removed (the persons store, which files
// persons by these ids, defines them).
KRMPersonId KRMPersonIdFromChatId(const std::string& chatId);
KRMPersonId KRMPersonIdForParticipantId(const std::shared_ptr<CPBClientParticipantId>& participantId);

int32_t KRMConversationStateFromClientConversation(const std::shared_ptr<CPBClientConversation>& conversation);
int32_t KRMConversationsGroupFromClientConversation(const std::shared_ptr<CPBClientConversation>& conversation);
int32_t KRMOtrStatusFromClientOtrStatus(int32_t clientOtrStatus);
int32_t KRMClientOtrStatusFromOtrStatus(int32_t otrStatus);
int32_t KRMNotificationLevelFromClientLevel(int32_t clientLevel);
int32_t KRMClientLevelFromNotificationLevel(int32_t level);
int32_t KRMInviteReplyTypeFromClientReply(int32_t clientReply);
int32_t KRMClientReplyFromInviteReplyType(int32_t reply);

// The person id of the first participant that is not `personId`.
std::optional<KRMPersonId> KRMOtherParticipantPersonId(const KRMPersonId& personId,
                                                       const std::shared_ptr<PBArray>& participantIds);
void KRMAddPersonIdOfParticipantId(const std::shared_ptr<CPBClientParticipantId>& participantId,
                                   std::unordered_set<KRMPersonId>* personIds);
void KRMAddPersonIdsOfParticipantIds(const std::shared_ptr<PBArray>& participantIds,
                                     std::unordered_set<KRMPersonId>* personIds);
std::shared_ptr<KRPBConversationParticipant> KRMParticipantProtoForPerson(const KRMPersonRef& person);
std::shared_ptr<KRPBConversationParticipantWatermark> KRMParticipantWatermarkProtoForPerson(const KRMPersonRef& person,
                                                                                          int64_t timestampMicros);
// Drops the read states when every one of them is 0, so that an update
// without watermarks keeps the stored ones.
void KRMClearEmptyReadStates(const std::shared_ptr<CPBClientConversation>& conversation);
// What the store writes for a server conversation. `selfPersonId` picks the
// other person of a one-to-one conversation.
KRMServerConversationValues KRMServerConversationValuesFromClientConversation(
    const std::shared_ptr<CPBClientConversation>& conversation, const KRMPersonId& selfPersonId);

int32_t KRMEventTypeFromClientEvent(const std::shared_ptr<CPBClientEvent>& event);
int32_t KRMOtrStatusOfClientEvent(const std::shared_ptr<CPBClientEvent>& event);
int32_t KRMOtrStatusOfLocalEvent(const std::shared_ptr<KRPBLocalEvent>& event);
// Call events other than start and end are not kept.
bool KRMShouldStoreClientEvent(const std::shared_ptr<CPBClientEvent>& event);
KRMServerEventValues KRMServerEventValuesFromClientEvent(const std::shared_ptr<CPBClientEvent>& event);

// A conversation state of a sync answer as one page of the import: the
// conversation and the events that are kept, in the server's order.
// The state's continuation token is handed out separately, since the store
// writes it with its own statement.
KRMConversationPage KRMConversationPageFromConversationState(const std::shared_ptr<CPBClientConversationState>& state,
                                                             const KRMPersonId& selfPersonId);
// The storage continuation token of a state, when it has one.
std::optional<plat::Data> KRMEventSyncStateFromConversationState(
    const std::shared_ptr<CPBClientConversationState>& state);

// A new outgoing event whose header expects the given off-the-record status.
std::shared_ptr<KRPBLocalEvent> KRMLocalEventWithExpectedOtr(int32_t otrStatus);

// Invitee ids of entities, in their order: a person by its id and name, a
// circle by its focus id, anything else an empty id.
std::vector<std::shared_ptr<CPBClientInviteeId>> KRMInviteeIdsFromEntities(const std::vector<KRMEntityRef>& entities);
std::shared_ptr<KRPBClientInviteeIds> KRMClientInviteeIdsFromEntities(const std::vector<KRMEntityRef>& entities);
// The entities that invitee ids name: persons (looked up together, partials
// allowed, in no set order) and then circles. A failed person look-up
// leaves the persons out.
std::vector<KRMEntityRef> KRMEntitiesFromInviteeIds(const std::vector<std::shared_ptr<CPBClientInviteeId>>& inviteeIds,
                                                    KRMConversationsPersonsClient* personsClient,
                                                    KRMConversationsVexoClient* vexoClient);
// 1 for exactly one person, else 2.
int32_t KRMConversationTypeForEntities(const std::vector<KRMEntityRef>& entities);
