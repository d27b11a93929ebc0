// The people side of a call: room members becoming participants once their
// persons are known, invitees and their expiry, invites, and the display
// properties.
#include <langinfo.h>
#include <locale.h>

#include <algorithm>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosBridges.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "libdrellmobile/media/call.h"
#include "libdrellmobile/xmpp/chatroommodule.h"
#include "libdrellmobile/xmpp/tavlopubsubclient.h"
#include "libdrellmobile/xmpp/tavlotasks.h"
#include "libdrellmobile/xmpp/xmppclient.h"

namespace {

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

// Whether an entity stands for this person: persons by id, so that two
// lookups of one person match.
bool entityIsPerson(const KRMEntityRef& entity, const std::shared_ptr<KRMPerson>& person) {
  // A missing entity or person matches nothing, and an entity that is not a person, such as a
  // circle, fails the cast and never matches.
  if (!entity || !person) return false;
  auto entityPerson = std::dynamic_pointer_cast<KRMConversationsPerson>(entity);
  return entityPerson && entityPerson->personId() == person->personId();
}

bool sameEntity(const KRMEntityRef& a, const KRMEntityRef& b) {
  // Circles match only as the same object, because the comparison by id below covers persons
  // alone.
  if (a == b) return true;
  auto personA = std::dynamic_pointer_cast<KRMConversationsPerson>(a);
  auto personB = std::dynamic_pointer_cast<KRMConversationsPerson>(b);
  return personA && personB && personA->personId() == personB->personId();
}

// The current locale's digit grouping separator ("," when it has none).
std::string groupingSeparator() {
  // A locale object of its own leaves the process-wide locale, which other threads may be using,
  // untouched.
  locale_t locale = newlocale(LC_NUMERIC_MASK, "", static_cast<locale_t>(0));
  std::string separator;
  if (locale != static_cast<locale_t>(0)) {
    const char* text = nl_langinfo_l(THOUSEP, locale);
    // The text belongs to the locale object, so it has to be copied before freelocale.
    if (text) separator = text;
    freelocale(locale);
  }
  return separator.empty() ? "," : separator;
}

}  // namespace

// ---- Lookups ----

std::shared_ptr<KRMTavlosParticipant> KRMTavlos::tavloParticipantFromJid(const std::string& jid) const {
  // An idle call answers null even if the map still holds entries, so late room events find
  // nobody.
  if (sigConnectionState_ == KRMTavloConnectionStateIdle) return nullptr;
  return mucJidToTavloParticipantMap_->objectForKey(jid);
}

std::shared_ptr<KRMTavlosParticipant> KRMTavlos::tavloParticipantFromNickname(const std::string& nick) const {
  // Map keys are full member jids: the room's node and domain with the nick as resource. For room
  // "r@d" and nick "ann" the key is "r@d/ann". nickNameForParticipant goes the other way and takes
  // the resource back out.
  const vesk::Jid jid(tavloVeskJid_.node(), tavloVeskJid_.domain(), nick);
  return tavloParticipantFromJid(jid.Str());
}

std::string KRMTavlos::nickNameForParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant) {
  return participant ? vesk::Jid(participant->jid()).resource() : "";
}

bool KRMTavlos::isPSTNUserForMemberJid(const std::string& memberJid) {
  const size_t underscore = memberJid.find('_');
  if (underscore == std::string::npos) return false;
  const std::string gateway = KRMTavlosGetSettings().pstnGatewayDomain;
  // The text right after the first underscore must begin with the gateway domain; whatever follows
  // is ignored. With gateway "gw", "ab_gw/x" has its underscore at 2, and the two characters from
  // 3 are "gw", so it matches. The empty check matters because an empty gateway would match any
  // jid with an underscore.
  return !gateway.empty() && memberJid.compare(underscore + 1, gateway.size(), gateway) == 0;
}

// ---- Members ----

void KRMTavlos::memberEntered(const vesk::XmppChatroomMember* member) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  processMemberEnter(member);
}

void KRMTavlos::processMemberEnter(const vesk::XmppChatroomMember* member) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // Once the user is leaving or the call is idle, arrivals must not start lookups or touch the
  // timers.
  if (!member || sigConnectionState_ == KRMTavloConnectionStateIdle || inManualExitMode_) return;
  const vesk::XmppPresence* presence = member->presence();
  // A member still connecting is passed over here and picked up by memberChanged once its presence
  // says connected. A member without presence is treated as connected.
  if (presence && presence->connection_status() != vesk::XMPP_CONNECTION_STATUS_CONNECTED) return;
  stopEmptyRoomTimer();
  sigTavloAutoExitReason_ = KRMTavloAutoExitReasonSomeoneJoined;
  // Everything needed later is copied out now: the member pointer belongs to the room's client and
  // is not carried to another queue.
  const std::string memberJid = member->member_jid().Str();
  const std::string userId = presence ? presence->user_id() : "";
  const bool isPhoneMember = isPSTNUserForMemberJid(memberJid);
  const std::string phoneName = isPhoneMember && presence ? presence->nickname() : "";
  // The jid is marked before the lookup starts. The mark tells the answer whether the member is
  // still wanted, and stops memberChanged from starting a second lookup.
  pendingTavloParticipantsMucJid_.insert(memberJid);
  auto weak = weakSelf();
  auto persons = personsClient_;
  if (!persons) return;
  // The phone lookup has to run on the main queue. Both kinds of lookup end in the same answer,
  // which returns to the signaling thread by itself.
  queues()->dispatchOnMainQueue([weak, persons, memberJid, userId, isPhoneMember, phoneName] {
    auto answer = [weak, memberJid](int32_t code, std::shared_ptr<KRMPerson> person) {
      if (auto tavlo = weak.lock()) tavlo->processPendingParticipantWithPerson_resultCode_memberJid(person, code, memberJid);
    };
    // A phone member without a nickname has no name to build a person from, so it takes the
    // ordinary lookup by id.
    if (isPhoneMember && !phoneName.empty()) {
      std::shared_ptr<KRMPerson> person;
      const int32_t code = persons->pstnPersonWithJid_displayName_outPerson(memberJid, phoneName, &person);
      answer(code, person);
    } else {
      persons->personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(KRMPersonId(userId), true, false,
                                                                                      answer);
    }
  });
}

void KRMTavlos::processPendingParticipantWithPerson_resultCode_memberJid(const std::shared_ptr<KRMPerson>& person,
                                                                         int32_t code, const std::string& memberJid) {
  auto weak = weakSelf();
  // The lookup may answer on another queue, while the pending set and the participant map belong
  // to the signaling thread.
  queues()->dispatchOnSignalingThread([weak, person, code, memberJid] {
    auto tavlo = weak.lock();
    if (!tavlo) return;
    RELLIX_CHECK_AFFINITY(tavlo->signalingThreadAffinity_);
    if (code != 0) return tavlo->sigTellError(code);
    // Erasing is both the test and the claim: it gives 0 if processMemberExit removed the mark,
    // and also if an earlier answer for this jid has already made the participant, so one mark
    // yields at most one participant.
    if (tavlo->pendingTavloParticipantsMucJid_.erase(memberJid) == 0) return;  // left meanwhile
    auto participant = KRMTavlosParticipant::initWithParticipantJid_forPerson(memberJid, person);
    tavlo->mucJidToTavloParticipantMap_->setObject_forKey(participant, memberJid);
    tavlo->addParticipant(participant);
  });
}

void KRMTavlos::memberChanged(const vesk::XmppChatroomMember* member) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!member) return;
  const vesk::XmppPresence* presence = member->presence();
  if (presence && presence->connection_status() != vesk::XMPP_CONNECTION_STATUS_CONNECTED) return;
  const std::string memberJid = member->member_jid().Str();
  // Change events matter only for members not yet taken in, for instance one who entered while
  // still connecting. For known or pending members this would otherwise create a duplicate.
  if (tavloParticipantFromJid(memberJid) || pendingTavloParticipantsMucJid_.count(memberJid)) return;
  processMemberEnter(member);
}

void KRMTavlos::addParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  bool wasInvited = false;
  // An arriving invitee stops being an invitee first. That queues the removal from the invited
  // list ahead of the addition below, so the person is not counted twice in the display name.
  if (auto invitee = inviteeFromPerson(participant->person())) {
    removeInviteeAndUpdateTimerForEntity(invitee->entity());
    wasInvited = true;
  }
  auto weak = weakSelf();
  queues()->dispatchOnMainQueue([weak, participant, wasInvited] {
    auto tavlo = weak.lock();
    if (!tavlo) return;
    // The call keeps two views of its people: the jid map on the signaling thread and this list on
    // the main queue. The list follows the map, so the two can differ for a moment.
    tavlo->participants_.push_back(participant);
    tavlo->updateDisplayProperties();
    tavlo->tellTavloObservers([weak, participant, wasInvited](const std::shared_ptr<KRMTavloObserver>& observer) {
      if (auto call = weak.lock()) observer->tavlo_participantEntered_wasLocallyInvited(call, participant, wasInvited);
    });
  });
  // A member whose person was found after the session's last stream update
  // takes its SSRCs from that update now; otherwise its audio stayed
  // nobody's until the room's next join or leave.
  if (media().call() && media().session()) {
    if (const corvid::MediaStreams* streams = media().call()->GetMediaStreams(media().session()))
      mediaSourcesDidUpdate(*streams);
  }
}

void KRMTavlos::memberExited(const vesk::XmppChatroomMember* member) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  processMemberExit(member);
}

void KRMTavlos::processMemberExit(const vesk::XmppChatroomMember* member) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (!member) return;
  const std::string memberJid = member->member_jid().Str();
  // Dropping the mark first makes a lookup still under way come to nothing when it answers.
  pendingTavloParticipantsMucJid_.erase(memberJid);
  if (auto participant = tavloParticipantFromJid(memberJid)) {
    mucJidToTavloParticipantMap_->removeObjectForKey(memberJid);
    removeFromLoudestSpeakerHistory(participant);
    // The participant object outlives its map entry, held by the queued removal and perhaps by
    // observers, so its stream numbers are cleared here.
    participant->setAudioSsrc(0);
    participant->setVideoSsrc(0);
    removeVideoStreamForJid(memberJid);
    changeVideoStreamsIfNeeded();
    removeParticipant(participant);
    return;
  }
  // Left before becoming a participant: an invitee who declined.
  const vesk::XmppPresence* presence = member->presence();
  const std::string userId = presence ? presence->user_id() : "";
  if (userId.empty()) return;
  // Without a participant for this jid the only link to an invitee is the user id, so circles are
  // passed over. The loop must stop after the removal, because that erases from invitees_ and
  // invalidates the iterator.
  for (const auto& invitee : invitees_) {
    auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(invitee->entity());
    if (person && person->personId().value() == userId) {
      removeInviteeAndUpdateTimerForEntity(invitee->entity());
      break;
    }
  }
}

void KRMTavlos::removeParticipant(const std::shared_ptr<KRMTavlosParticipant>& participant) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  startEmptyRoomTimerIfNeeded();
  auto weak = weakSelf();
  queues()->dispatchOnMainQueue([weak, participant] {
    auto tavlo = weak.lock();
    if (!tavlo) return;
    auto& list = tavlo->participants_;
    // Matching is by object, so a second participant for the same person, such as one joined from
    // another device, stays in the list.
    list.erase(std::remove(list.begin(), list.end(), participant), list.end());
    tavlo->updateDisplayProperties();
    tavlo->tellTavloObservers([weak, participant](const std::shared_ptr<KRMTavloObserver>& observer) {
      if (auto call = weak.lock()) observer->tavlo_participantExited(call, participant);
    });
  });
}

std::vector<std::shared_ptr<KRMPerson>> KRMTavlos::participantPersons() const {
  std::vector<std::shared_ptr<KRMPerson>> persons;
  // The result keeps the order and length of participants_, which belongs to the main queue.
  for (const auto& participant : participants_) persons.push_back(participant->person());
  return persons;
}

// ---- Display properties (main queue) ----

std::optional<std::string> KRMTavlos::friendlyNameForEntity(const KRMEntityRef& entity) {
  if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity)) {
    return person->hasValidFirstName() ? person->firstName() : person->displayName();
  }
  if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) return circle->displayName();
  // An entity of any other kind has no name, and the caller leaves it out instead of joining in an
  // empty piece.
  return std::nullopt;
}

void KRMTavlos::updateDisplayProperties() {
  Entities entities;
  // At most four entities are shown, people in the call first and invitees filling what is left:
  // three participants and five invitees give three and one. Participants without a person take up
  // no place.
  for (const auto& participant : participants_) {
    if (entities.size() >= 4) break;
    if (participant->person()) entities.push_back(participant->person());
  }
  for (const auto& entity : invitedEntities_) {
    if (entities.size() >= 4) break;
    entities.push_back(entity);
  }
  // A single entity gets its full display name; several get their short names joined, as in "Ann,
  // Bob" when the separator is a comma. With nobody to show, the loop below leaves the name empty.
  if (entities.size() == 1) {
    auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entities[0]);
    auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entities[0]);
    displayName_ = person ? person->displayName() : circle ? circle->displayName() : "";
  } else {
    const std::string separator = groupingSeparator() + " ";
    std::string joined;
    for (const auto& entity : entities) {
      auto name = friendlyNameForEntity(entity);
      if (!name) continue;
      if (!joined.empty()) joined += separator;
      joined += *name;
    }
    displayName_ = joined;
  }
  // This keeps the same selection the name was built from, including any entity that had no name
  // to add.
  displayEntities_ = entities;
}

// ---- Invitees (signaling thread) ----

bool KRMTavlos::isInviteeInTavlo(const KRMEntityRef& entity) const {
  bool inCall = false;
  // The own participant is checked apart from the map, so the user never becomes an invitee of
  // their own call.
  if (selfParticipant_ && entityIsPerson(entity, selfParticipant_->person())) return true;
  for (const auto& participant : mucJidToTavloParticipantMap_->allValues()) {
    if (entityIsPerson(entity, participant->person())) inCall = true;
  }
  return inCall;
}

std::shared_ptr<KRMTavloInvitedEntity> KRMTavlos::inviteeFromPerson(const std::shared_ptr<KRMPerson>& person) const {
  for (const auto& invitee : invitees_) {
    if (entityIsPerson(invitee->entity(), person)) return invitee;
  }
  return nullptr;
}

void KRMTavlos::addInvitedEntitiesAndUpdateTimers(const Entities& entities) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  stopEmptyRoomTimer();
  // One expiry serves the whole batch. As batches are appended with a fixed lifetime, the list
  // stays ordered by expiry, and the timer code relies on that by looking only at the front.
  const plat::Date expiry = plat::Date::now().dateByAddingTimeInterval(KRMTavlosGetTimings().inviteeLifetimeSeconds);
  Entities added;
  for (const auto& entity : entities) {
    // A person already in the call is not waited for. Circles never match a participant, so they
    // are always added.
    if (!entity || isInviteeInTavlo(entity)) continue;
    invitees_.push_back(KRMTavloInvitedEntity::initWithEntity_expirationTime(entity, expiry));
    added.push_back(entity);
  }
  if (!added.empty()) addInvitedEntities(added);
  // A running timer is left alone, since it was set for an earlier entry at the front; task id 0
  // means none is running.
  if (inviteeTimeoutTaskId_ == 0 && !invitees_.empty()) startInviteeTimer(invitees_.front()->expirationTime());
}

void KRMTavlos::addInvitedEntities(const Entities& entities) {
  auto weak = weakSelf();
  queues()->dispatchOnMainQueue([weak, entities] {
    auto tavlo = weak.lock();
    if (!tavlo) return;
    // invitees_ carries the expiries on the signaling thread; this list is its counterpart on the
    // main queue, used for display.
    tavlo->invitedEntities_.insert(tavlo->invitedEntities_.end(), entities.begin(), entities.end());
    tavlo->updateDisplayProperties();
    tavlo->tellTavloObservers([weak, entities](const std::shared_ptr<KRMTavloObserver>& observer) {
      if (auto call = weak.lock()) observer->tavlo_invitedAdditionalEntities(call, entities);
    });
  });
}

void KRMTavlos::removeInvitedEntities(const Entities& entities) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  startEmptyRoomTimerIfNeeded();
  auto weak = weakSelf();
  queues()->dispatchOnMainQueue([weak, entities] {
    auto tavlo = weak.lock();
    if (!tavlo) return;
    auto& list = tavlo->invitedEntities_;
    for (const auto& entity : entities) {
      // Each given entity takes out one entry at most: removing A from [A, A, B] leaves [A, B].
      auto it = std::find_if(list.begin(), list.end(), [&](const KRMEntityRef& e) { return sameEntity(e, entity); });
      if (it != list.end()) list.erase(it);
    }
    tavlo->updateDisplayProperties();
    tavlo->tellTavloObservers([weak, entities](const std::shared_ptr<KRMTavloObserver>& observer) {
      if (auto call = weak.lock()) observer->tavlo_invitationEndedForEntities(call, entities);
    });
  });
}

void KRMTavlos::removeInviteeAndUpdateTimerForEntity(const KRMEntityRef& entity) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  auto it = std::find_if(invitees_.begin(), invitees_.end(),
                         [&](const std::shared_ptr<KRMTavloInvitedEntity>& i) { return sameEntity(i->entity(), entity); });
  if (it == invitees_.end()) return;
  // Position and expiry are read before the erase, which invalidates the iterator.
  const bool wasHead = it == invitees_.begin();
  const plat::Date removedExpiry = (*it)->expirationTime();
  invitees_.erase(it);
  // Only the head decides the timer. If the next expiry is within the slack, the timer is left
  // running, because its cutoff will include that entry. With a slack of 2, a removed expiry of
  // 100 and a next of 101, it fires at 100 with cutoff 102 and takes both; a next of 105 needs a
  // new timer.
  if (wasHead) {
    if (invitees_.empty()) {
      cancelInviteeTimer();
    } else if (invitees_.front()->expirationTime().timeIntervalSinceDate(removedExpiry) >
               KRMTavlosGetTimings().inviteeExpirySlackSeconds) {
      cancelInviteeTimer();
      startInviteeTimer(invitees_.front()->expirationTime());
    }
  }
  removeInvitedEntities({entity});
}

void KRMTavlos::startInviteeTimer(plat::Date expiry) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // Unlike the queued tasks, the timer holds the call strongly, so a pending one keeps the call
  // alive until it fires or is cancelled.
  auto strong = self();
  // An expiry already past gives a delay of 0, not a negative one.
  const double delay = std::max(0.0, expiry.timeIntervalSinceNow());
  inviteeTimeoutTaskId_ = queues()->dispatchAfterDelay_onSignalingThread(delay, [strong] { strong->inviteTimerFired(); });
}

void KRMTavlos::cancelInviteeTimer() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  if (inviteeTimeoutTaskId_ == 0) return;
  queues()->cancelDispatchOnSignalingThread(inviteeTimeoutTaskId_);
  inviteeTimeoutTaskId_ = 0;
}

void KRMTavlos::inviteTimerFired() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // This task has run, so its id is cleared before anything below can start another timer or try
  // to cancel this one.
  inviteeTimeoutTaskId_ = 0;
  const plat::Date cutoff = plat::Date::now().dateByAddingTimeInterval(KRMTavlosGetTimings().inviteeExpirySlackSeconds);
  Entities expired;
  // Stopping at the first entry past the cutoff is enough because the list is ordered by expiry.
  // The slack gathers invitees that expire close together into one removal and one announcement.
  while (!invitees_.empty() && invitees_.front()->expirationTime() <= cutoff) {
    expired.push_back(invitees_.front()->entity());
    invitees_.erase(invitees_.begin());
  }
  if (!expired.empty()) removeInvitedEntities(expired);
  if (!invitees_.empty()) {
    startInviteeTimer(invitees_.front()->expirationTime());
  } else if (expired.empty()) {
    // Removing the expired ones ran the empty-room check already: a second
    // one would take back its announcement and make it again.
    startEmptyRoomTimerIfNeeded();
  }
}

// ---- Invites ----

void KRMTavlos::inviteEntities_synchronousInvite_ringInvitees_completionHandler(const Entities& entities,
                                                                                bool synchronousInvite,
                                                                                bool ringInvitees,
                                                                                plat::Completion<> completion) {
  auto weak = weakSelf();
  // The answer goes to the callback queue with the public code, also when
  // the call is gone before it answers.
  auto shared = std::make_shared<plat::Completion<>>(std::move(completion));
  // Codes are turned into public ones in this outer layer alone; the signaling-thread method below
  // answers with internal codes.
  plat::Completion<> reply(
      [shared](int32_t code) {
        const int32_t publicCode = KRMPublicResultCode(code);
        queues()->dispatchOnCallbackQueue([shared, publicCode] { (*shared)(publicCode); });
      },
      11);
  // The completion is held by pointer because the lambda's captures are const: moving it on to the
  // call would not be possible from a capture by value.
  auto held = std::make_shared<plat::Completion<>>(std::move(reply));
  queues()->dispatchOnSignalingThread([weak, entities, synchronousInvite, ringInvitees, held] {
    auto tavlo = weak.lock();
    // If the call is gone, the caller is answered here instead of being left waiting.
    if (!tavlo) return (*held)(11);
    tavlo->sigInviteEntities_synchronousInvite_ringInvitees_completionHandler(entities, synchronousInvite,
                                                                              ringInvitees, std::move(*held));
  });
}

void KRMTavlos::sigInviteEntities_synchronousInvite_ringInvitees_completionHandler(const Entities& entities,
                                                                                   bool synchronousInvite,
                                                                                   bool ringInvitees,
                                                                                   plat::Completion<> completion) {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // A null client stands for both a missing client and a lost connection, so the check below
  // covers them together. That check also relies on the connection states being ordered, with
  // every state before InRoom comparing lower.
  vesk::XmppClient* client = xmppClient_ && isXmppConnected() ? xmppClient_->veskXmppClient() : nullptr;
  // Before the room is entered there is nobody to send the invite to: say so
  // instead of leaving the caller waiting.
  if (sigConnectionState_ < KRMTavloConnectionStateInRoom || !client) return completion(11);
  std::vector<std::string> personIds, circleIds;
  Entities invited;
  for (const auto& entity : entities) {
    // Persons and circles travel as separate id lists. An entity that is neither goes into no list
    // and is not tracked as invited.
    if (auto person = std::dynamic_pointer_cast<KRMPerson>(entity)) {
      if (!person->isKavoraUser()) continue;  // not reachable through the room: not an invitee either
      personIds.push_back(person->personId().value());
      invited.push_back(entity);
    } else if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity)) {
      circleIds.push_back(circle->focusId());
      invited.push_back(entity);
    }
  }
  // Invitees are recorded before the request goes out, so somebody who joins at once is already
  // recognised as invited.
  addInvitedEntitiesAndUpdateTimers(invited);
  auto* task = new vesk::TavloInviteTask(client, tavloVeskJid_, personIds, circleIds, "",
                                         synchronousInvite ? vesk::INVITE_TAVLO_SYNC : vesk::INVITE_TAVLO, true,
                                         ringInvitees);
  auto weak = weakSelf();
  auto held = std::make_shared<plat::Completion<>>(std::move(completion));
  // The task and its handler are kept until the answer arrives. The completion is held apart from
  // the call, so the caller gets the answer even if the call has gone by then.
  auto receiver = std::make_unique<TavloInviteTaskCallbackHandler>(
      task, [weak, held](int32_t code, vesk::IqTask* answered) {
        if (auto tavlo = weak.lock()) tavlo->forgetActiveTask(answered);
        (*held)(code);
      });
  keepActiveTask(task, std::move(receiver));
}

void KRMTavlos::sigSendInitialInvitesIfNeeded() {
  RELLIX_CHECK_AFFINITY(signalingThreadAffinity_);
  // Coming too early leaves the flag unset, so a later call after entering the room can still
  // send.
  if (sigInvitationSent_ || sigConnectionState_ < KRMTavloConnectionStateInRoom) return;
  // The flag is set before the hops between queues; a second call during them would otherwise send
  // the invites twice.
  sigInvitationSent_ = true;
  auto weak = weakSelf();
  queues()->dispatchOnMainQueue([weak] {
    auto tavlo = weak.lock();
    if (!tavlo) return;
    Entities persons;
    // The conversation's participants are read on the main queue; only the list of persons goes
    // back to the signaling thread.
    if (tavlo->conversation_) {
      for (const auto& participant : tavlo->conversation_->participants()) {
        if (participant && participant->person()) persons.push_back(participant->person());
      }
    }
    queues()->dispatchOnSignalingThread([weak, persons] {
      auto call = weak.lock();
      // The call may have left the room during the two hops, so the state is checked again.
      if (!call || call->sigConnectionState_ < KRMTavloConnectionStateInRoom) return;
      // These persons only feed the invitee tracking and its timer. The request below is built
      // without them, and goes out even when the list is empty.
      if (!persons.empty()) call->addInvitedEntitiesAndUpdateTimers(persons);
      vesk::XmppClient* client = call->isXmppConnected() ? call->xmppClient_->veskXmppClient() : nullptr;
      if (!client) return;
      auto* task = new vesk::TavloInviteTask(client, call->tavloVeskJid_, vesk::INVITE_TAVLO_SYNC, true, true);
      // Nobody waits for this result, so the code is ignored and the answer only releases the kept
      // task.
      auto receiver = std::make_unique<TavloInviteTaskCallbackHandler>(task, [weak](int32_t, vesk::IqTask* answered) {
        if (auto again = weak.lock()) again->forgetActiveTask(answered);
      });
      call->keepActiveTask(task, std::move(receiver));
    });
  });
}
