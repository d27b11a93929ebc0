/*
 * Builds event objects from stored rows and keeps their changing values usable on two queues.
 * KRMConversationEventFromEventRecord parses the row into a server or a local message, lets the
 * base constructor fill in sender, source and status, adds the fields of the particular event
 * type, and then hands the event to the conversation's cache. Later updates write the
 * sync-prefixed fields at once and post the main-queue fields. Observations go out through the
 * conversation, which the event holds weakly.
 */
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"

#include <algorithm>
#include <unordered_set>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCDateUtilities.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"

namespace {

// Keeps the message's order and any duplicates, which the leave and call cases rely on. A null
// array gives an empty list.
std::vector<KRMPersonId> personIdsOf(const std::shared_ptr<PBArray>& participantIds) {
  std::vector<KRMPersonId> ids;
  for (uint32_t i = 0; participantIds && i < participantIds->count(); ++i) {
    if (auto id = participantIds->objectAtIndexAs<CPBClientParticipantId>(i)) {
      ids.push_back(KRMPersonIdForParticipantId(id));
    }
  }
  return ids;
}

// One batch look-up, partial persons allowed; the answer's order is the
// map's, which is all the screens are promised.
std::vector<KRMPersonRef> lookUpPersons(KRMConversationsPersonsClient* personsClient,
                                        const std::vector<KRMPersonId>& personIds) {
  std::vector<KRMPersonRef> persons;
  if (!personsClient || personIds.empty()) return persons;
  std::unordered_map<KRMPersonId, KRMPersonRef> found;
  // On a non-zero code the answer is empty, even if the client had already put some persons into
  // the map.
  if (personsClient->personsFromPersonIds_addPartialsIfNotFound_outPersons(personIds, true, &found) != 0) return persons;
  for (auto& [id, person] : found) {
    if (person) persons.push_back(person);
  }
  return persons;
}

KRMPersonRef lookUpPerson(KRMConversationsPersonsClient* personsClient, const KRMPersonId& personId) {
  KRMPersonRef person;
  // An empty id skips the client and gives null, which is how an event without a sender is
  // handled.
  if (personsClient && !personId.empty()) {
    // The pointer is cleared on failure, so a person the client may have set before reporting an
    // error is not used.
    if (personsClient->personFromPersonId_partialIfNotFound_outPerson(personId, true, &person) != 0) person.reset();
  }
  return person;
}

int32_t otrValue(int32_t clientStatus) { return clientStatus == CPBClientOffTheRecordStatusOffTheRecord ? 1 : 0; }

}  // namespace

void KRMParseEventRowData(const KRMEventRecord& record, std::shared_ptr<CPBClientEvent>* outEventProto,
                          std::shared_ptr<KRPBLocalEvent>* outLocalEventProto) {
  // Both results are cleared before anything else, so at most one is set on return and callers can
  // tell the kinds of row apart by which pointer is non-null.
  outEventProto->reset();
  outLocalEventProto->reset();
  // Marker rows and rows without data have no message to read; both results stay null.
  if (record.state == KRMEventStateMarker || !record.eventData) return;
  // Stored bytes may be damaged; a bad row shows as an event without
  // content instead of ending the page.
  try {
    // The row's state, not its event type, decides how the bytes are read: the server state means
    // a CPBClientEvent, every other state a KRPBLocalEvent.
    if (record.state == KRMEventStateServer) {
      *outEventProto = CPBClientEvent::parseFromData_extensionRegistry(*record.eventData, RellixProtocolBuffers::registry());
    } else {
      *outLocalEventProto =
          KRPBLocalEvent::parseFromData_extensionRegistry(*record.eventData, RellixProtocolBuffers::registry());
    }
  } catch (const PBException&) {
    outEventProto->reset();
    outLocalEventProto->reset();
  }
}

// init.record must not be null, and the messages must already be parsed, because the presence of
// the server message selects the branch. The row is read here and its values are copied, so the
// record need not outlive the call.
KRMConversationEvent::KRMConversationEvent(const Init& init)
    : conversation_(init.conversation), eventType_(init.eventType) {
  const KRMEventRecord& row = *init.record;
  if (init.eventProto) {
    sender_ = lookUpPerson(init.personsClient,
                           init.eventProto->hasSenderId() ? KRMPersonIdForParticipantId(init.eventProto->senderId())
                                                          : KRMPersonId());
    switch (init.eventProto->sourceType()) {
      case CPBClientSourceTypeMobile:
        eventSource_ = KRMEventSourceMobile;
        break;
      case CPBClientSourceTypeWeb:
        eventSource_ = KRMEventSourceThisClient;  // the web and this client share 1
        break;
      default:
        eventSource_ = KRMEventSourceUnknown;
        break;
    }
    offTheRecordStatus_ = KRMOtrStatusOfClientEvent(init.eventProto);
  } else {
    // Any row without a server message comes here: those written locally, but also markers and
    // rows whose bytes could not be parsed. The sender is then the user, or null without a persons
    // client.
    if (init.personsClient) sender_ = init.personsClient->selfPerson();
    eventSource_ = KRMEventSourceThisClient;
    offTheRecordStatus_ = KRMOtrStatusOfLocalEvent(init.localEventProto);
  }
  // Both copies of state and time are set directly. Nothing else can hold the object yet, so no
  // block has to be posted, and shared_from_this could not be used during construction anyway.
  eventState_ = syncEventState_ = row.state;
  syncTimestamp_ = row.timestamp;
  timestamp_ = KRCDateUtilities::dateWithServerTimestampInt64(row.timestamp);
  syncRowId_ = row.rowId;
  syncEventId_ = row.eventId;
  syncSortId_ = row.sortId;
}

// The sync fields change before this returns, the main-queue pair when the posted block runs. In
// between, the main queue still sees the old state together with the old time; both are replaced
// in one block so they change together.
void KRMConversationEvent::updateEventState_timestamp_sortId(int32_t eventState, int64_t timestampMicros, int64_t sortId) {
  syncEventState_ = eventState;
  syncTimestamp_ = timestampMicros;
  syncSortId_ = sortId;
  // Capturing a shared pointer keeps the event alive until the block has run. It also means the
  // event must already be owned by a shared_ptr. The sort id is not posted, as it is written just
  // to its sync field.
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self = shared_from_this(), eventState, timestampMicros] {
    self->eventState_ = eventState;
    self->timestamp_ = KRCDateUtilities::dateWithServerTimestampInt64(timestampMicros);
  });
}

// The id is written at once and the status later on the main queue, so code on the calling queue
// must not expect the new status when this returns.
void KRMConversationEvent::updateEventId_offTheRecordStatus(const std::string& eventId, int32_t offTheRecordStatus) {
  syncEventId_ = eventId;
  KRCSharedAsyncQueues()->dispatchOnMainQueue(
      [self = shared_from_this(), offTheRecordStatus] { self->offTheRecordStatus_ = offTheRecordStatus; });
}

// Once the conversation is gone the lock fails and the observation is dropped without an error.
// The same holds for the two methods below.
void KRMConversationEvent::raiseObservationEventWasCreated() {
  if (auto conversation = conversation_.lock()) conversation->raiseObservationReceivedNewEvent(shared_from_this());
}
void KRMConversationEvent::raiseObservationEventChanged() {
  if (auto conversation = conversation_.lock()) conversation->raiseObservationEventChanged(shared_from_this());
}
void KRMConversationEvent::raiseObservationEventWasPruned() {
  if (auto conversation = conversation_.lock()) conversation->raiseObservationEventWasPruned(shared_from_this());
}

std::string KRMConversationEvent::description() const {
  // Uses the sync copies of time and state, so right after an update this text can be ahead of
  // what the main queue shows.
  return className() + "(" + (sender_ ? sender_->description() : std::string("(null)")) + " " +
         std::to_string(syncTimestamp_) + ") state: " + std::to_string(syncEventState_);
}

// Joins the text of the attributed runs, whereas debugDescription asks the content for its plain
// text. Without content the text is empty in both.
std::string KRMConversationChatEvent::description() const {
  std::string text;
  if (chatEventContent_) {
    for (const auto& run : chatEventContent_->attributedString()) text += run.text;
  }
  return KRMConversationEvent::description() + " Text: " + text;
}

std::string KRMConversationChatEvent::debugDescription() const {
  std::string text = chatEventContent_ ? chatEventContent_->plainText() : std::string();
  return KRMConversationEvent::description() + " Text: " + text;
}

std::string KRMConversationRenameEvent::debugDescription() const {
  // The old name is optional: a local rename sets just the new one, and then (null) is printed
  // here.
  return description() + " from:(" + oldName_.value_or("(null)") + ") to:(" + changedName_ + ")";
}

std::string KRMConversationTavloEvent::debugDescription() const {
  std::string names;
  for (const auto& person : tavloParticipantPersons_) {
    if (!names.empty()) names += ", ";
    names += person ? person->description() : std::string("(null)");
  }
  return description() + " participants:(" + names + ")";
}

std::string KRMConversationOtrModificationEvent::debugDescription() const {
  return description() + " statusFrom:(" + std::to_string(oldStatus_) + ") statusTo:(" +
         std::to_string(changedStatus_) + ")";
}

// Returns an event for every row: an unrecognised type becomes an unknown event, and a row whose
// bytes do not parse still gets the class of its type with the content fields left unfilled. The
// conversation and both clients may be null.
std::shared_ptr<KRMConversationEvent> KRMConversationEventFromEventRecord(
    const KRMEventRecord& record, const std::shared_ptr<KRMConversation>& conversation,
    KRMConversationsPersonsClient* personsClient, KRMConversationsVexoClient* vexoClient) {
  KRMConversationEvent::Init init;
  init.conversation = conversation;
  init.record = &record;
  init.eventType = record.eventType;
  init.personsClient = personsClient;
  // Has to run before any of the constructors below, since they take the sender and source from
  // the messages stored in init.
  KRMParseEventRowData(record, &init.eventProto, &init.localEventProto);
  const auto& server = init.eventProto;
  const auto& local = init.localEventProto;

  std::shared_ptr<KRMConversationEvent> event;
  switch (record.eventType) {
    case KRMConversationEventTypeChat: {
      auto photos = conversation ? conversation->photosClient() : nullptr;
      auto chat = std::shared_ptr<KRMConversationChatEvent>(new KRMConversationChatEvent(init));
      // A server row passes on the message content, a local row its whole chat message, so each
      // has its own converter. A row without a chat message passes null to the converter.
      if (server) {
        chat->chatEventContent_ = KRMContentFromMessageContent(
            server->hasChatMessage() ? server->chatMessage()->messageContent() : nullptr, photos);
      } else {
        chat->chatEventContent_ = KRMContentFromLocalChatMessage(
            local && local->hasChatMessage() ? local->chatMessage() : nullptr, photos);
      }
      event = chat;
      break;
    }
    case KRMConversationEventTypeMembershipJoin: {
      auto join = std::shared_ptr<KRMConversationMembershipJoinEvent>(new KRMConversationMembershipJoinEvent(init));
      // A server event names people by participant id. A local one still holds the invitee ids it
      // was made from, which may include circles, and that is why the field holds entities and not
      // persons.
      if (server && server->hasMembershipChange()) {
        for (auto& person :
             lookUpPersons(personsClient, personIdsOf(server->membershipChange()->participantIdArray()))) {
          join->joinEntities_.push_back(person);
        }
      } else if (local && local->hasAddUsers() && local->addUsers()->hasInviteeIds()) {
        std::vector<std::shared_ptr<CPBClientInviteeId>> ids;
        auto array = local->addUsers()->inviteeIds()->inviteeIdArray();
        for (uint32_t i = 0; array && i < array->count(); ++i) {
          // Entries that are not invitee ids are left out while the array is copied into the
          // vector that KRMEntitiesFromInviteeIds takes.
          if (auto id = array->objectAtIndexAs<CPBClientInviteeId>(i)) ids.push_back(id);
        }
        join->joinEntities_ = KRMEntitiesFromInviteeIds(ids, personsClient, vexoClient);
      }
      event = join;
      break;
    }
    case KRMConversationEventTypeMembershipLeave: {
      auto leave =
          std::shared_ptr<KRMConversationMembershipLeaveEvent>(new KRMConversationMembershipLeaveEvent(init));
      if (server) {
        auto ids = server->hasMembershipChange() ? personIdsOf(server->membershipChange()->participantIdArray())
                                                 : std::vector<KRMPersonId>();
        // The event has room for one person, so the first id is used: A and B gives A. With no ids
        // the person stays null.
        if (!ids.empty()) leave->leavePerson_ = lookUpPerson(personsClient, ids.front());
      } else if (personsClient) {
        // Without a server message the person leaving is taken to be the user.
        leave->leavePerson_ = personsClient->selfPerson();
      }
      event = leave;
      break;
    }
    case KRMConversationEventTypeRename: {
      auto rename = std::shared_ptr<KRMConversationRenameEvent>(new KRMConversationRenameEvent(init));
      // Just the server's message can supply the old name; the local branch leaves it unset. With
      // neither message, both names keep their initial values.
      if (server && server->hasConversationRename()) {
        auto message = server->conversationRename();
        rename->changedName_ = message->newName();
        if (message->hasOldName()) rename->oldName_ = message->oldName();
      } else if (local && local->hasConversationRename()) {
        rename->changedName_ = local->conversationRename()->newName();
      }
      event = rename;
      break;
    }
    case KRMConversationEventTypeTavloStart:
      event = std::shared_ptr<KRMConversationTavloStartEvent>(new KRMConversationTavloStartEvent(init));
      break;
    case KRMConversationEventTypeTavlo: {
      auto call = std::shared_ptr<KRMConversationTavloEvent>(new KRMConversationTavloEvent(init));
      if (server && server->hasTavloEvent()) {
        auto message = server->tavloEvent();
        const auto ids = personIdsOf(message->participantIdArray());
        // The persons come back in the map's order and without duplicates, so they cannot be
        // matched to `ids` by position.
        call->tavloParticipantPersons_ = lookUpPersons(personsClient, ids);
        call->tavloDuration_ = static_cast<double>(message->tavloDurationSecs());
        const KRMPersonRef self = personsClient ? personsClient->selfPerson() : nullptr;
        const KRMPersonId selfId = self ? self->personId() : KRMPersonId();
        // A call is missed when the user is not among its participants: for user A, the list B, C
        // is missed and A, B is not. The check uses the ids from the message, so a failed person
        // look-up does not change it. With no self person the id is empty, and the call counts as
        // missed unless the list holds an empty id.
        call->isMissedTavlo_ = std::find(ids.begin(), ids.end(), selfId) == ids.end();
      }
      event = call;
      break;
    }
    case KRMConversationEventTypeOtrModification: {
      auto otr = std::shared_ptr<KRMConversationOtrModificationEvent>(new KRMConversationOtrModificationEvent(init));
      if (server && server->hasOtrModification()) {
        otr->changedStatus_ = otrValue(server->otrModification()->newOtrStatus());
        otr->oldStatus_ = otrValue(server->otrModification()->oldOtrStatus());
      } else if (local && local->hasOtrModify()) {
        // A local change records just the new status; the old one keeps its initial value.
        otr->changedStatus_ = otrValue(local->otrModify()->otrStatus());
      }
      event = otr;
      break;
    }
    // Both ends share one class, and the event type passed through init is what tells them apart.
    case KRMConversationEventTypeMarkerNewest:
    case KRMConversationEventTypeMarkerOldest:
      event = std::shared_ptr<KRMConversationMarkerLocalEvent>(new KRMConversationMarkerLocalEvent(init));
      break;
    case KRMConversationEventTypeReplyToInvite: {
      auto reply =
          std::shared_ptr<KRMConversationReplyToInviteLocalEvent>(new KRMConversationReplyToInviteLocalEvent(init));
      // This case and the two after it read the local message alone; for a row in the server state
      // their field keeps its default, or false for a view change.
      if (local && local->hasReplyToInvite()) {
        reply->inviteReplyType_ = KRMInviteReplyTypeFromClientReply(local->replyToInvite()->replyToInvite());
      }
      event = reply;
      break;
    }
    case KRMConversationEventTypeNotificationLevelChange: {
      auto level = std::shared_ptr<KRMConversationNotificationLevelChangeLocalEvent>(
          new KRMConversationNotificationLevelChangeLocalEvent(init));
      if (local && local->hasNotificationLevelChange()) {
        level->changedNotificationLevel_ = KRMNotificationLevelFromClientLevel(local->notificationLevelChange()->level());
      }
      event = level;
      break;
    }
    case KRMConversationEventTypeViewChange: {
      auto view = std::shared_ptr<KRMConversationViewChangeLocalEvent>(new KRMConversationViewChangeLocalEvent(init));
      // False covers a change to any view other than the archive as well as a row that carries no
      // view change.
      view->isArchiveAction_ = local && local->hasViewChange() &&
                               local->viewChange()->view() == CPBClientConversationViewArchivedView;
      event = view;
      break;
    }
    case KRMConversationEventTypeDelete:
      event = std::shared_ptr<KRMConversationDeleteLocalEvent>(new KRMConversationDeleteLocalEvent(init));
      break;
    default:
      // Replaced before construction so that the event reports the unknown type instead of a
      // number nothing else handles. The record itself is left as it was.
      init.eventType = KRMConversationEventTypeUnknown;
      event = std::shared_ptr<KRMConversationUnknownEvent>(new KRMConversationUnknownEvent(init));
      break;
  }
  // Comes last, when the type's own fields are filled in, so the cache is not given a half-built
  // event. Without a conversation the event is still returned, just not cached.
  if (conversation) conversation->eventCacheUpdateForConversationEvent(event);
  return event;
}

std::vector<plat::Date> KRMTimestampsForEvents(const std::vector<KRMEventRef>& events) {
  std::vector<plat::Date> dates;
  dates.reserve(events.size());
  // A null event gives a default date instead of being skipped, so each date keeps the index of
  // its event: three events with a null in the middle give three dates.
  for (const auto& event : events) dates.push_back(event ? event->timestamp() : plat::Date());
  return dates;
}
