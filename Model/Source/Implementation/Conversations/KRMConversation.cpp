/*
 * Keeps a conversation in two copies: sync members, filled when a stored row is read, and public
 * members, which later updates reach through the main queue. readRow links them: it resolves the
 * row's persons, fills the sync members, computes the display name from those, then hands the
 * public half over. Focus and typing states are told to observers, sent through the syncer and
 * repeated by background tasks that hold the conversation weakly. Other observations go to the
 * conversation's own observers and then to the user client, if it still exists. The merged
 * conversation and the live call object sit behind their own locks, apart from both copies.
 */
#include "Model/Source/Implementation/Conversations/KRMConversation.h"

#include <cerrno>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <unordered_set>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRCDateUtilities.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/PBException.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"

namespace {

// Keeps the low 62 bits of a sort id, which are its timestamp; the bits above are flags. A sort id
// of 2^62 + 5 gives the timestamp 5.
constexpr int64_t kFlagBitsMask = (int64_t{1} << 62) - 1;

// Gives null for an absent, an empty and an unparsable blob alike, so callers need one null check
// and cannot tell the three apart. Exceptions other than PBException still pass through.
template <class Message>
std::shared_ptr<Message> parseBlob(const std::optional<plat::Data>& blob) {
  if (!blob || blob->empty()) return nullptr;
  try {
    return Message::parseFromData(*blob);
  } catch (const PBException&) {
    return nullptr;  // a damaged blob reads as an absent one
  }
}

// The locale's grouping separator; "," where the locale has none.
std::string groupingSeparator() {
  // The struct belongs to the C library and a later locale call may overwrite it, so the separator
  // is returned as a string copy. The plain "C" locale has an empty separator and ends at the
  // comma.
  const std::lconv* conventions = std::localeconv();
  if (conventions && conventions->thousands_sep && *conventions->thousands_sep) return conventions->thousands_sep;
  return ",";
}

// Tries names in order: a valid first name if preferred, a valid display name, then the
// conversation's fallback name. The sync flag picks which set of person getters is read, so the
// caller must pass the fallback map of the same side.
std::string nameRule(const KRMPersonRef& person, bool preferFirstName,
                     const std::unordered_map<KRMPersonId, std::string>& fallbackNames, bool sync) {
  if (!person) return {};
  if (sync) {
    if (preferFirstName && person->syncHasValidFirstName()) return person->syncFirstName();
    if (person->syncHasValidDisplayName()) return person->syncDisplayName();
  } else {
    if (preferFirstName && person->hasValidFirstName()) return person->firstName();
    if (person->hasValidDisplayName()) return person->displayName();
  }
  if (auto found = fallbackNames.find(person->personId()); found != fallbackNames.end() && !found->second.empty()) {
    return found->second;
  }
  // Last resort: the display name is returned even though it was not reported valid above, so the
  // result may be empty or a placeholder.
  return sync ? person->syncDisplayName() : person->displayName();
}

}  // namespace

// What one reading of the row found, before anything is applied.
struct KRMConversation::RowReading {
  // Holds the user's own participant too, unlike the list below, which has the others in row
  // order.
  std::unordered_map<KRMPersonId, ParticipantRef> participantMap;
  std::vector<ParticipantRef> participants;
  std::vector<KRMEntityRef> invitedEntities;
  std::unordered_map<KRMPersonId, std::string> fallbackNames;
  // Stays null when the row names no inviter or the lookup did not return that person.
  KRMPersonRef inviter;
  std::optional<plat::Data> continuationToken;
  bool isFullySyncedBackwards = false;
};

KRMConversation::Ref KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
    std::weak_ptr<KRMConversationsUserClientProtocol> userClient,
    std::shared_ptr<KRMConversationsPersonsClient> personsClient,
    std::shared_ptr<KRMConversationsVexoClient> vexoClient,
    std::shared_ptr<KRMConversationsSyncerProtocol> conversationsSyncer, const KRMConversationRecord& viewQuery) {
  Ref conversation(new KRMConversation());
  conversation->userClient_ = std::move(userClient);
  conversation->personsClient_ = std::move(personsClient);
  conversation->vexoClient_ = std::move(vexoClient);
  conversation->conversationsSyncer_ = std::move(conversationsSyncer);
  conversation->syncEventCacheRowId_ =
      KRCWeakMutableDictionary<KRMEventRowId, KRMConversationEvent>::dictionaryWithThreadAffinity(KRCThreadAffinitySync);
  conversation->syncEventCacheEventId_ =
      KRCWeakMutableDictionary<std::string, KRMConversationEvent>::dictionaryWithThreadAffinity(KRCThreadAffinitySync);
  // Must come after the clients are set: readRow stops early without a persons client and needs
  // both clients to resolve invitees.
  conversation->readRow(viewQuery, true);
  return conversation;
}

// A marker gets no persons client, syncer, event caches or self participant. The methods below
// test for these, so on a marker the event caches read as null, observers are not fired and
// nothing is sent. Its sync and public members are written together here because no row is read
// later.
KRMConversation::Ref KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType(
    std::weak_ptr<KRMConversationsUserClientProtocol> userClient, const KRMConversationRecord& viewQuery,
    int32_t conversationType) {
  Ref conversation(new KRMConversation());
  conversation->userClient_ = std::move(userClient);
  conversation->syncRowId_ = viewQuery.rowId;
  conversation->conversationId_ = conversation->syncConversationId_ = viewQuery.conversationId;
  conversation->conversationType_ = conversationType;
  conversation->conversationState_ = conversation->syncConversationState_ = viewQuery.state;
  conversation->conversationsGroup_ = viewQuery.group;
  conversation->sortId_ = conversation->syncSortId_ = viewQuery.sortId;
  conversation->syncLastUpdatedTimestamp_ = viewQuery.sortId & kFlagBitsMask;
  conversation->lastUpdatedTimestamp_ =
      KRCDateUtilities::dateWithServerTimestampInt64(conversation->syncLastUpdatedTimestamp_);
  return conversation;
}

// The tasks are moved into locals and captured by value, because the block runs after this object
// is gone and must not touch it. Cancelling happens on the main queue, where the tasks are also
// created and replaced.
KRMConversation::~KRMConversation() {
  auto focus = std::move(focusBackgroundTask_);
  auto typing = std::move(typingBackgroundTask_);
  if (!focus && !typing) return;
  KRCSharedAsyncQueues()->dispatchOnMainQueue([focus, typing] {
    if (focus) focus->cancel();
    if (typing) typing->cancel();
  });
}

// Row reading.

bool KRMConversation::readRow(const KRMConversationRecord& row, bool atCreation) {
  // On an update, both false returns come before any member is changed, so a failed person lookup
  // leaves the former state whole. Keep new member writes below the lookup.
  RowReading reading;
  if (auto syncState = parseBlob<KRPBConversationEventSyncState>(row.eventSyncState)) {
    if (syncState->hasStorageContinuationToken()) reading.continuationToken = syncState->storageContinuationToken();
    reading.isFullySyncedBackwards = syncState->isFullySyncedBackwards();
  }
  // The row id and the type are taken once; later rows do not change them. The self participant is
  // also made here, before the participant loops, which need its id to leave the user out.
  if (atCreation) {
    syncRowId_ = row.rowId;
    conversationType_ = row.conversationType;
    if (personsClient_) {
      selfParticipant_ = KRMConversationParticipant::initSelfPersonForConversation_personsClient_lastReadTimestamp(
          self(), *personsClient_, row.lastReadTimestamp);
    }
  }
  if (!personsClient_) return false;
  const KRMPersonRef selfPerson = selfParticipant_ ? selfParticipant_->innerPerson() : nullptr;
  const KRMPersonId selfId = selfPerson ? selfPerson->personId() : KRMPersonId();

  // Only persons without a participant yet, and the inviter, in one batch.
  std::vector<KRMPersonId> lookUp;
  // Makes the batch free of duplicates: an id listed twice, or an inviter who is also a new
  // participant, is asked for once.
  std::unordered_set<KRMPersonId> asked;
  for (const auto& personId : row.participantPersonIds) {
    if (personId.empty() || personId == selfId || syncConversationParticipantsPersonIdMap_.count(personId)) continue;
    if (asked.insert(personId).second) lookUp.push_back(personId);
  }
  const KRMPersonId inviterId = row.inviterPersonId.value_or(KRMPersonId());
  if (!inviterId.empty() && asked.insert(inviterId).second) lookUp.push_back(inviterId);
  std::unordered_map<KRMPersonId, KRMPersonRef> found;
  // The call is skipped when there is nothing to ask. With true, persons not found are to come
  // back as partial ones, so a new participant can be shown before the details are known; a
  // nonzero result means failure.
  if (!lookUp.empty() &&
      personsClient_->personsFromPersonIds_addPartialsIfNotFound_outPersons(lookUp, true, &found) != 0) {
    return false;
  }

  std::unordered_map<KRMPersonId, int64_t> watermarks;
  // If a person has several watermarks, the last in the row wins. A person without one gets 0 from
  // the lambda below.
  for (const auto& watermark : row.participantWatermarks) watermarks[watermark.personId] = watermark.latestReadTimestamp;
  auto watermarkOf = [&](const KRMPersonId& personId) {
    auto it = watermarks.find(personId);
    return it == watermarks.end() ? int64_t{0} : it->second;
  };

  // Entered first so that the check in the loop skips the user, which keeps the participants list
  // to the others. The same check drops repeated ids.
  if (selfParticipant_) reading.participantMap[selfId] = selfParticipant_;
  for (const auto& personId : row.participantPersonIds) {
    if (reading.participantMap.count(personId)) continue;
    ParticipantRef participant;
    // A known participant object is reused and only its read time updated, so pointers held
    // elsewhere, and the focus and typing states stored in it, survive a new row.
    if (auto old = syncConversationParticipantsPersonIdMap_.find(personId);
        old != syncConversationParticipantsPersonIdMap_.end() && old->second) {
      participant = old->second;
      participant->updateLastReadTimestamp(watermarkOf(personId));
    } else if (auto person = found.find(personId); person != found.end() && person->second) {
      participant = KRMConversationParticipant::initWithConversation_person_lastReadTimestamp(self(), person->second,
                                                                                             watermarkOf(personId));
    } else {
      // A person the lookup did not return is left out of both the map and the list, and the rest
      // of the row is still used.
      continue;
    }
    reading.participantMap[personId] = participant;
    reading.participants.push_back(participant);
  }

  // Turns the stored invitee ids into persons and circles. A conversation that is still local
  // takes its display name from these, since it may have no participants yet.
  if (auto invitees = KRMInviteeIdsFromRow(row)) {
    std::vector<std::shared_ptr<CPBClientInviteeId>> ids;
    auto array = invitees->inviteeIdArray();
    for (uint32_t i = 0; array && i < array->count(); ++i) {
      if (auto id = array->objectAtIndexAs<CPBClientInviteeId>(i)) ids.push_back(id);
    }
    reading.invitedEntities = KRMEntitiesFromInviteeIds(ids, personsClient_.get(), vexoClient_.get());
  }
  // Entries without an id or a name are dropped, and for a repeated id the later entry wins.
  if (auto fallback = parseBlob<KRPBConversationFallbackInfoList>(row.fallbackInfo)) {
    auto array = fallback->fallbackInfoArray();
    for (uint32_t i = 0; array && i < array->count(); ++i) {
      auto info = array->objectAtIndexAs<KRPBConversationFallbackInfo>(i);
      if (info && !info->personId().empty() && !info->fallbackName().empty()) {
        reading.fallbackNames[KRMPersonId(info->personId())] = info->fallbackName();
      }
    }
  }
  if (auto inviter = found.find(inviterId); !inviterId.empty() && inviter != found.end()) {
    reading.inviter = inviter->second;
  }

  // Read before the id is overwritten two lines down; the check near the end needs the old id to
  // notice that a local conversation has become a server one.
  const bool wasLocal = KRMIsLocalConversationId(syncConversationId_);
  // At creation the participant was already built with this timestamp.
  if (!atCreation && selfParticipant_) selfParticipant_->updateLastReadTimestamp(row.lastReadTimestamp);
  syncConversationId_ = row.conversationId;
  syncSortId_ = row.sortId;
  syncConversationState_ = row.state;
  syncName_ = row.name.value_or("");
  syncOtrStatus_ = row.otrStatus;
  // Copied, not moved, because the public half below needs the list as well. The map is moved,
  // since just the sync side uses it.
  syncParticipants_ = reading.participants;
  // Replaces the whole map: participants added on demand by conversationParticipantForPersonId
  // drop out here unless the row lists them.
  syncConversationParticipantsPersonIdMap_ = std::move(reading.participantMap);
  syncLastUpdatedTimestamp_ = row.sortId & kFlagBitsMask;
  syncEventsStorageContinuationToken_ = reading.continuationToken;
  syncInvitedEntities_ = reading.invitedEntities;
  syncIsFullySyncedBackwards_ = reading.isFullySyncedBackwards;
  syncFallbackNamesPersonIdMap_ = reading.fallbackNames;
  // Reads the sync members, so it has to follow all the assignments above, the fallback names and
  // invitees included.
  const std::string display = computeDisplayName();
  const bool hasCall = (row.sortId & KRMSortIdActiveCallBit) != 0;

  // Owns copies of everything it needs because it may run later on another queue, when the
  // caller's row is gone. The reading is moved in and must not be used after this.
  auto apply = [row, display, hasCall, reading = std::move(reading)](KRMConversation& c) {
    c.conversationId_ = row.conversationId;
    c.sortId_ = row.sortId;
    c.name_ = row.name.value_or("");
    c.displayName_ = display;
    c.lastUpdatedTimestamp_ = KRCDateUtilities::dateWithServerTimestampInt64(row.sortId & kFlagBitsMask);
    c.conversationState_ = row.state;
    c.conversationsGroup_ = row.group;
    c.hasActiveTavlo_ = hasCall;
    c.notificationLevel_ = row.notificationLevel;
    c.otrStatus_ = row.otrStatus;
    c.participants_ = reading.participants;
    c.invitedEntities_ = reading.invitedEntities;
    c.fallbackNamesPersonIdMap_ = reading.fallbackNames;
    c.inviter_ = reading.inviter;
  };
  if (atCreation) {
    // Not published yet: the public copy can be written here.
    apply(*this);
    return true;
  }
  // The strong reference keeps the conversation alive until the block has run. Until then the
  // public members still show the previous row.
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self = self(), apply = std::move(apply)] { apply(*self); });
  // While the id was local, both broadcasts returned before sending, so the server has not heard
  // these states. Passing true also asks for the others' focus.
  if (wasLocal && syncConversationState_ == KRMConversationStateActive) {
    // Just created on the server: what the user was doing now counts there.
    updateBroadcastSelfFocusStateAndQueryOthersState(true);
    updateAndBroadcastSelfTypingState();
  }
  return true;
}

// Works on the sync members alone. A local conversation is named after its invited entities, one
// known to the server after its participants.
std::string KRMConversation::computeDisplayName() const {
  const bool local = KRMIsLocalConversationId(syncConversationId_);
  const KRMPersonRef selfPerson = selfParticipant_ ? selfParticipant_->innerPerson() : nullptr;
  auto entityName = [&](const KRMEntityRef& entity, bool preferFirst) -> std::string {
    if (auto participant = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) {
      return syncContextualNameForPerson_preferFirstName(participant, preferFirst);
    }
    if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) return circle->syncDisplayName();
    return {};
  };
  // A one-to-one conversation is named after the other person, and a name stored in the row is
  // ignored for it.
  if (conversationType_ == KRMConversationTypeOneToOne) {
    if (local && !syncInvitedEntities_.empty()) return entityName(syncInvitedEntities_.front(), false);
    if (!local && !syncParticipants_.empty()) {
      return syncContextualNameForPerson_preferFirstName(syncParticipants_.front()->innerPerson(), false);
    }
    // Nobody else known yet: the user's own name, as for an empty group.
    return syncContextualNameForPerson_preferFirstName(selfPerson, false);
  }
  if (!syncName_.empty()) return syncName_;
  const size_t count = local ? syncInvitedEntities_.size() : syncParticipants_.size();
  if (count == 0) return syncContextualNameForPerson_preferFirstName(selfPerson, false);
  const bool preferFirst = count > 1;
  const std::string separator = groupingSeparator() + " ";
  std::string joined;
  // Joins at most four names, with nothing to show that more were left out. Five participants Ana,
  // Ben, Cleo, Dan and Eva give "Ana, Ben, Cleo, Dan" where the separator is a comma. With two or
  // more, first names are preferred; a single one gets the full display name.
  for (size_t i = 0; i < count && i < 4; ++i) {
    const std::string part = local ? entityName(syncInvitedEntities_[i], preferFirst)
                                   : syncContextualNameForPerson_preferFirstName(
                                         syncParticipants_[i]->innerPerson(), preferFirst);
    if (i > 0) joined += separator;
    joined += part;
  }
  return joined;
}

std::string KRMConversation::syncContextualNameForPerson_preferFirstName(const KRMPersonRef& person,
                                                                        bool preferFirstName) const {
  return nameRule(person, preferFirstName, syncFallbackNamesPersonIdMap_, true);
}

// Uses the persons' public getters and the public fallback names, which readRow replaces on the
// main queue, so it belongs on that queue.
std::string KRMConversation::contextualNameForPerson_preferFirstName(const KRMPersonRef& person,
                                                                    bool preferFirstName) const {
  return nameRule(person, preferFirstName, fallbackNamesPersonIdMap_, false);
}

// Writes the public members directly, without a queue hop, so it suits only a conversation that no
// other code can read yet. Later changes go through the update method below.
void KRMConversation::setInitialPreviewEvent_highestSortIdEvent_eventsSyncState(KRMEventRef previewEvent,
                                                                                KRMEventRef highestSortIdEvent,
                                                                                int32_t eventsSyncState) {
  previewEvent_ = std::move(previewEvent);
  highestSortIdEvent_ = std::move(highestSortIdEvent);
  eventsSyncState_ = eventsSyncState;
}

// The row's public half is posted before the events, so the main queue receives them in that
// order. The events are updated even when readRow returns false.
void KRMConversation::updateWithViewQuery_previewEvent_highestSortIdEvent_eventsSyncState(
    const KRMConversationRecord& viewQuery, KRMEventRef previewEvent, KRMEventRef highestSortIdEvent,
    int32_t eventsSyncState) {
  if (isMarkerConversation()) return;
  readRow(viewQuery, false);
  updatePreviewEvent_highestSortIdEvent_eventsSyncState(std::move(previewEvent), std::move(highestSortIdEvent),
                                                        eventsSyncState);
}

void KRMConversation::updatePreviewEvent_highestSortIdEvent_eventsSyncState(KRMEventRef previewEvent,
                                                                            KRMEventRef highestSortIdEvent,
                                                                            int32_t eventsSyncState) {
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self = self(), previewEvent = std::move(previewEvent),
                                               highestSortIdEvent = std::move(highestSortIdEvent), eventsSyncState] {
    self->previewEvent_ = previewEvent;
    self->highestSortIdEvent_ = highestSortIdEvent;
    self->eventsSyncState_ = eventsSyncState;
  });
}

// Held by a strong reference, so this conversation keeps the merged one alive. The lock lets the
// pointer be read and replaced from different queues.
void KRMConversation::updateMergedConversation(const Ref& mergedConversation) {
  std::lock_guard<std::mutex> lock(mergedLock_);
  mergedConversation_ = mergedConversation;
}

void KRMConversation::setLiveTavlo(const std::weak_ptr<KRMConversationLiveTavlo>& liveTavlo) {
  std::lock_guard<std::mutex> lock(liveTavloLock_);
  liveTavlo_ = liveTavlo;
}

// The call object is held weakly, so this gives null once its owner has released it; a non-null
// result keeps it alive for the caller.
std::shared_ptr<KRMConversationLiveTavlo> KRMConversation::syncLiveTavlo() const {
  std::lock_guard<std::mutex> lock(liveTavloLock_);
  return liveTavlo_.lock();
}

KRMConversation::Ref KRMConversation::mergedConversation() const {
  std::lock_guard<std::mutex> lock(mergedLock_);
  return mergedConversation_;
}

// Follows one merge step only: if the merged conversation was itself merged into a third, the
// caller gets the second.
KRMConversation::Ref KRMConversation::currentConversation() {
  if (auto merged = mergedConversation()) return merged;
  return self();
}

// Public readers.

bool KRMConversation::hasUnreadEvents() const {
  // Counts as unread when the user's participant or read time is missing. Otherwise the read time
  // must be earlier than the last update: with an update at 100, a read time of 99 is unread and
  // 100 is read.
  if (!selfParticipant_) return true;
  const auto& read = selfParticipant_->lastReadTimestamp();
  return !read || read->timeIntervalSince1970() < lastUpdatedTimestamp_.timeIntervalSince1970();
}

std::vector<KRMPersonRef> KRMConversation::participantPersons() const {
  std::vector<KRMPersonRef> persons;
  for (const auto& participant : participants_) persons.push_back(participant->person());
  return persons;
}

std::vector<KRMConversation::ParticipantRef> KRMConversation::blockedParticipants() const {
  std::vector<ParticipantRef> blocked;
  // The user is not in participants_, so the result covers the other persons only.
  for (const auto& participant : participants_) {
    if (participant->person() && participant->person()->isBlocked()) blocked.push_back(participant);
  }
  return blocked;
}

// Participants and events.

KRMConversation::ParticipantRef KRMConversation::conversationParticipantFromCacheForPersonId(
    const KRMPersonId& personId) const {
  auto found = syncConversationParticipantsPersonIdMap_.find(personId);
  return found == syncConversationParticipantsPersonIdMap_.end() ? nullptr : found->second;
}

// Also serves persons outside the row, such as someone who has left. The new participant goes into
// the map with read time 0 but not into syncParticipants_, so it does not change the display name;
// if a later row lists the person, readRow reuses this object.
KRMConversation::ParticipantRef KRMConversation::conversationParticipantForPersonId(const KRMPersonId& personId) {
  if (auto cached = conversationParticipantFromCacheForPersonId(personId)) return cached;
  if (!personsClient_ || personId.empty()) return nullptr;
  KRMPersonRef person;
  if (personsClient_->personFromPersonId_partialIfNotFound_outPerson(personId, true, &person) != 0 || !person) {
    return nullptr;
  }
  auto participant = KRMConversationParticipant::initWithConversation_person_lastReadTimestamp(self(), person, 0);
  syncConversationParticipantsPersonIdMap_[personId] = participant;
  return participant;
}

void KRMConversation::eventCacheUpdateForConversationEvent(const KRMEventRef& event) {
  // Both caches are created together, so testing one is enough; a marker conversation has neither.
  if (!event || !syncEventCacheRowId_) return;
  syncEventCacheRowId_->setObject_forKey(event, event->syncRowId());
  syncEventCacheEventId_->setObject_forKey(event, event->syncEventId());
}

void KRMConversation::eventCacheRemoveConversationEvent(const KRMEventRef& event) {
  if (!event || !syncEventCacheRowId_) return;
  // Removes the entry only if it still points to this very event. Another object may have been
  // cached under the same id since, and it must stay.
  if (syncEventCacheRowId_->objectForKey(event->syncRowId()) == event) {
    syncEventCacheRowId_->removeObjectForKey(event->syncRowId());
  }
  if (syncEventCacheEventId_->objectForKey(event->syncEventId()) == event) {
    syncEventCacheEventId_->removeObjectForKey(event->syncEventId());
  }
}

KRMEventRef KRMConversation::eventCacheReadForRowId(KRMEventRowId rowId) const {
  return syncEventCacheRowId_ ? syncEventCacheRowId_->objectForKey(rowId) : nullptr;
}

KRMEventRef KRMConversation::eventCacheReadForEventId(const std::string& eventId) const {
  return syncEventCacheEventId_ ? syncEventCacheEventId_->objectForKey(eventId) : nullptr;
}

// Focus and typing.

void KRMConversation::cancelFocusTask() {
  if (focusBackgroundTask_) focusBackgroundTask_->cancel();
  focusBackgroundTask_.reset();
}

void KRMConversation::cancelTypingTask() {
  if (typingBackgroundTask_) typingBackgroundTask_->cancel();
  typingBackgroundTask_.reset();
}

// Starts on the sync queue, whose state it reads, and hops to the main queue for the task. The
// pending refresh is cancelled first, so an old one does not linger when the new state is not
// focused.
void KRMConversation::updateBroadcastSelfFocusStateAndQueryOthersState(bool queryOthersState) {
  auto queues = KRCSharedAsyncQueues();
  queues->dispatchOnMainQueue([self = self()] { self->cancelFocusTask(); });
  const int32_t state = syncCurrentFocusState_;
  if (selfParticipant_) {
    selfParticipant_->updateFocusState(state);
    raiseObservationReceivedFocusState_forParticipant(state, selfParticipant_);
  }
  // A local conversation has told its own observers by now, but has nothing to send to the server
  // and needs no refresh.
  if (KRMIsLocalConversationId(syncConversationId_) || !conversationsSyncer_) return;
  conversationsSyncer_->sendFocusState_forConversation_timeoutSeconds_queryOthersFocus_completionHandler(
      state, self(), KRMFocusStateTimeoutSeconds, queryOthersState, [](int32_t) {});
  if (state == KRMFocusStateNotFocused) return;
  // Captured weakly so that a waiting refresh does not keep the conversation alive.
  queues->dispatchOnMainQueue([weak = std::weak_ptr<KRMConversation>(self()), queues] {
    auto self = weak.lock();
    if (!self) return;
    // Cancels again because another call may have set a task between the first block and this one;
    // otherwise two refresh chains could run.
    self->cancelFocusTask();
    auto userClient = self->userClient_.lock();
    if (!userClient || userClient->state() == 0) return;
    // Sent again while focused, each time valid for twice as long.
    self->focusBackgroundTask_ =
        queues->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
            KRCThreadAffinitySync, KRMFocusStateRefreshSeconds, self->debugIdentity(), "FocusTask", [weak] {
              // Runs on the sync queue and starts the whole method again, which sets the next
              // refresh. False, because a refresh need not ask for the others' focus again.
              if (auto alive = weak.lock()) alive->updateBroadcastSelfFocusStateAndQueryOthersState(false);
            });
  });
}

// Follows the same steps as the focus method: cancel, tell observers, send, then set the next task
// unless the state is not typing.
void KRMConversation::updateAndBroadcastSelfTypingState() {
  auto queues = KRCSharedAsyncQueues();
  queues->dispatchOnMainQueue([self = self()] { self->cancelTypingTask(); });
  const int32_t state = syncCurrentTypingState_;
  if (selfParticipant_) {
    selfParticipant_->updateTypingState(state);
    raiseObservationReceivedTypingState_forParticipant(state, selfParticipant_);
  }
  if (KRMIsLocalConversationId(syncConversationId_) || !conversationsSyncer_) return;
  conversationsSyncer_->sendTypingState_forConversation_completionHandler(state, self(), [](int32_t) {});
  if (state == KRMTypingStateNotTyping) return;
  queues->dispatchOnMainQueue([weak = std::weak_ptr<KRMConversation>(self()), queues] {
    auto self = weak.lock();
    if (!self) return;
    self->cancelTypingTask();
    auto userClient = self->userClient_.lock();
    if (!userClient || userClient->state() == 0) return;
    // Typing turns into paused when the user stops, and paused is repeated.
    self->typingBackgroundTask_ =
        queues->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
            KRCThreadAffinitySync, KRMTypingStatePauseSeconds, self->debugIdentity(), "TypingTask", [weak] {
              if (auto alive = weak.lock()) {
                // Since paused is not the not-typing state, the call below sets another task, and
                // paused is sent once per interval until the state changes or the conversation
                // goes away.
                alive->syncCurrentTypingState_ = KRMTypingStatePaused;
                alive->updateAndBroadcastSelfTypingState();
              }
            });
  });
}

// Observations.

bool KRMConversation::canFireObservers() const {
  // Without a syncer, as on a marker, no observation is raised; otherwise the syncer decides.
  return conversationsSyncer_ && conversationsSyncer_->canFireObservers();
}

// The strong reference in the block keeps the conversation valid for each observer, even if its
// owner lets go before they are called.
template <class Block>
void KRMConversation::dispatchToConversationObservers(Block block) {
  dispatchToObserversWithProtocol<KRMConversationObserver>(
      [self = self(), block = std::move(block)](const std::shared_ptr<KRMConversationObserver>& observer) {
        block(*observer, self);
      });
}

void KRMConversation::raiseObservationConversationLeft() {
  if (!canFireObservers()) return;
  dispatchToConversationObservers([](KRMConversationObserver& o, const Ref& c) { o.conversationWasLeft(c); });
  // The user client is held weakly, and if it is gone just the conversation's own observers hear
  // of this. The other raise methods that pass on to it do the same.
  if (auto userClient = userClient_.lock()) userClient->raiseObservationLeftConversation(self());
}

void KRMConversation::raiseObservationConversationWasPruned() {
  if (!canFireObservers()) return;
  dispatchToConversationObservers([](KRMConversationObserver& o, const Ref& c) { o.conversationWasPruned(c); });
  if (auto userClient = userClient_.lock()) userClient->raiseObservationPrunedConversation(self());
}

void KRMConversation::raiseObservationMetadataChanged() {
  if (!canFireObservers()) return;
  dispatchToConversationObservers([](KRMConversationObserver& o, const Ref& c) { o.conversationChangedMetadata(c); });
  if (auto userClient = userClient_.lock()) userClient->raiseObservationConversationChangedMetadata(self());
}

void KRMConversation::raiseObservationMerged() {
  if (!canFireObservers()) return;
  dispatchToConversationObservers([](KRMConversationObserver& o, const Ref& c) { o.conversationMerged(c); });
  if (auto userClient = userClient_.lock()) userClient->raiseObservationMergedConversation(self());
}

// Focus and typing changes stop at the conversation's own observers; the user client is not told,
// unlike for the other observations.
void KRMConversation::raiseObservationReceivedFocusState_forParticipant(int32_t focusState,
                                                                       const ParticipantRef& participant) {
  if (!canFireObservers()) return;
  dispatchToConversationObservers([focusState, participant](KRMConversationObserver& o, const Ref& c) {
    o.conversation_receivedFocusState_forParticipant(c, focusState, participant);
  });
}

void KRMConversation::raiseObservationReceivedTypingState_forParticipant(int32_t typingState,
                                                                        const ParticipantRef& participant) {
  if (!canFireObservers()) return;
  dispatchToConversationObservers([typingState, participant](KRMConversationObserver& o, const Ref& c) {
    o.conversation_receivedTypingState_forParticipant(c, typingState, participant);
  });
}

void KRMConversation::raiseObservationReceivedNewEvent(const KRMEventRef& event) {
  if (!canFireObservers()) return;
  dispatchToConversationObservers(
      [event](KRMConversationObserver& o, const Ref& c) { o.conversation_receivedNewEvent(c, event); });
  // The user client gets the event alone, while the conversation's observers get the conversation
  // with it.
  if (auto userClient = userClient_.lock()) userClient->raiseObservationReceivedNewEvent(event);
}

void KRMConversation::raiseObservationEventChanged(const KRMEventRef& event) {
  if (!canFireObservers()) return;
  dispatchToConversationObservers(
      [event](KRMConversationObserver& o, const Ref& c) { o.conversation_eventChanged(c, event); });
  if (auto userClient = userClient_.lock()) userClient->raiseObservationEventChanged(event);
}

void KRMConversation::raiseObservationEventWasPruned(const KRMEventRef& event) {
  if (!canFireObservers()) return;
  dispatchToConversationObservers(
      [event](KRMConversationObserver& o, const Ref& c) { o.conversation_eventWasPruned(c, event); });
  if (auto userClient = userClient_.lock()) userClient->raiseObservationEventWasPruned(event);
}

// Texts for logs.

std::string KRMConversation::debugIdentity() const { return "KRMConversation(" + syncConversationId_.value() + ")"; }

std::string KRMConversation::description() const {
  // Prefers the name stored in the row and falls back to the computed one, so an unnamed group
  // still shows something in the log.
  const std::string shownName = name_.empty() ? displayName_ : name_;
  return debugIdentity() + " Type: " + std::to_string(conversationType_) + " Name: " + shownName +
         " State: " + std::to_string(conversationState_) +
         " Time: " + std::to_string(KRCDateUtilities::serverTimestampInt64(lastUpdatedTimestamp_)) +
         " SortId: " + std::to_string(sortId_) + " OTR Status: " + std::to_string(otrStatus_) +
         " hasActiveTavlo: " + (hasActiveTavlo_ ? "YES" : "NO") +
         "\npreviewEvent: " + (previewEvent_ ? previewEvent_->description() : std::string("(null)")) +
         "\nhighestSortIdEvent: " + (highestSortIdEvent_ ? highestSortIdEvent_->description() : std::string("(null)"));
}

// Free functions.

std::vector<int64_t> KRMSortIdsForConversations(const std::vector<KRMConversation::Ref>& conversations) {
  std::vector<int64_t> sortIds;
  sortIds.reserve(conversations.size());
  // A null entry gives 0 instead of being skipped, so the result lines up with the input by index.
  for (const auto& conversation : conversations) sortIds.push_back(conversation ? conversation->sortId() : 0);
  return sortIds;
}

// Null when the row has no invitee ids or they cannot be parsed, so callers must check before
// reading the array.
std::shared_ptr<KRPBClientInviteeIds> KRMInviteeIdsFromRow(const KRMConversationRecord& row) {
  return parseBlob<KRPBClientInviteeIds>(row.localInviteeIds);
}
