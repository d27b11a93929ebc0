/*
 * Builds model objects from literals and in-memory records, so screens can be filled without an
 * account. KRATourWorld makes its people first, then turns rows into records and records into
 * conversations and events through the model's own initialisers. It also owns the persons clients
 * that events are made with as raw pointers, and the counter that numbers events, so it has to
 * stay alive while its events are in use. A finished event list gets its end markers in
 * eventsModel and is served whole by KRATourEventsModel.
 */
#include "RellixApp/Source/Tour/KRATourFixtures.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/Persons/KRMPersonsVexoClient.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Date.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"

std::shared_ptr<KRMPerson> KRATourPerson(const std::string& id, const std::string& name, bool isBlocked,
                                         bool hasOneToOneConversation) {
  // The first name is the text before the first space: "Dana Demo" gives "Dana". Without a space,
  // find returns npos and substr keeps the whole name.
  const std::string first = name.substr(0, name.find(' '));
  KRMPerson::Collaborators collaborators;
  collaborators.avatarsClient = KRATourPhotos::shared();
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          collaborators, KRMPersonId(id), 1, name, first, isBlocked, KRATourPhotos::avatarSuffixFor(name),
          hasOneToOneConversation, true);
}

namespace {
// Answers with the one social-network person it stands for; no profile.
class TourPersonsVexoClient : public KRMPersonsVexoClient {
 public:
  explicit TourPersonsVexoClient(const std::string& name)
      : vexoPerson_(KRMKVexoPerson::initWithUserClient_avatarsClient_vexoSyncer_memberId_displayName_circleFocusIds_avatarUrlSuffix(
            {}, KRATourPhotos::shared(), {}, KRPBMemberId::message(), name, {}, KRATourPhotos::avatarSuffixFor(name))) {}
  // The id is not looked at: every look-up gets the one object made in the constructor.
  void vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      const std::string&, bool, plat::Completion<std::shared_ptr<KRMKVexoPerson>> handler) override {
    handler(0, vexoPerson_);
  }
  void profileFromObfuscatedTerrelId_forceFetch_completionHandler(
      const std::string&, bool, plat::Completion<std::shared_ptr<KRMPersonProfile>> handler) override {
    // A nonzero code with no profile, given at once, so a caller has to check the code before it
    // uses the profile.
    handler(3, nullptr);
  }
  void block_obfuscatedTerrelId_displayName_completionHandler(bool, const std::string&, const std::string&,
                                                              plat::Completion<> handler) override {
    // Reports a nonzero code and changes nothing, whichever way the flag asks.
    handler(3);
  }
  void setDelegate(std::weak_ptr<KRMVexoClientDelegate>) override {}

 private:
  std::shared_ptr<KRMKVexoPerson> vexoPerson_;
};
}  // namespace

std::shared_ptr<KRMPerson> KRATourSocialNetworkPerson(const std::string& id, const std::string& name) {
  const std::string first = name.substr(0, name.find(' '));
  KRMPerson::Collaborators collaborators;
  collaborators.avatarsClient = KRATourPhotos::shared();
  // One client per person, since a client answers every id with the person it was made for; a
  // shared one would give everybody the same name.
  collaborators.vexoClient = std::make_shared<TourPersonsVexoClient>(name);
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          collaborators, KRMPersonId(id), 1, name, first, false, KRATourPhotos::avatarSuffixFor(name), false, true);
}

// An unknown id returns 1 and leaves `out` untouched, so the caller must check the result before
// reading it. No partial person is made, even when the flag asks for one.
int32_t KRATourPersons::personFromPersonId_partialIfNotFound_outPerson(const KRMPersonId& id, bool, KRMPersonRef* out) {
  auto found = byId.find(id);
  if (found == byId.end()) return 1;
  *out = found->second;
  return 0;
}

// Unknown ids are left out and the result is still 0, so a caller finds the gaps by comparing the
// map with its ids. Entries already in `out` stay, and a repeated id just writes the same entry
// again.
int32_t KRATourPersons::personsFromPersonIds_addPartialsIfNotFound_outPersons(
    const std::vector<KRMPersonId>& ids, bool, std::unordered_map<KRMPersonId, KRMPersonRef>* out) {
  for (const auto& id : ids)
    if (auto found = byId.find(id); found != byId.end()) (*out)[id] = found->second;
  return 0;
}

plat::Data KRATourChatMessageData(int32_t state, const KRMPersonRef& sender, int64_t micros, const std::string& eventId,
                                  const std::string& text, const std::vector<std::pair<int32_t, int32_t>>& photos) {
  // The state picks the message type that is serialised, so the record that carries these bytes
  // must have the same state, as chat() sees to. The outgoing form uses only the text and the
  // photos; the server form uses the sender, time, event id and text.
  if (state != 201) {
    auto local = KRPBLocalEvent::message();
    auto message = KRPBLocalChatMessage::message();
    // A message with photos alone gets no text segment here, while the server form below always
    // has one, even for empty text.
    if (!text.empty()) {
      auto segment = Segment::message();
      segment->setText(text);
      message->segmentArray()->addObject(segment);
    }
    for (const auto& [width, height] : photos) {
      auto photo = KRPBLocalPhoto::message();
      photo->setWidth(width);
      photo->setHeight(height);
      // The size is part of the name: 640 by 480 ends in "p640x480", so two photos of the same
      // size share one address.
      photo->setUrl("https://photos.rellix.test/p" + std::to_string(width) + "x" + std::to_string(height));
      message->localPhotoArray()->addObject(photo);
    }
    local->setChatMessage(message);
    return local->data();
  }
  auto server = CPBClientEvent::message();
  auto senderId = CPBClientParticipantId::message();
  // A null sender is allowed and becomes an empty chat id.
  senderId->setChatId(sender ? sender->personId().value() : std::string());
  server->setSenderId(senderId);
  server->setTimestamp(static_cast<uint64_t>(micros));
  server->setEventId(eventId);
  auto chatMessage = CPBClientChatMessage::message();
  auto content = CPBClientMessageContent::message();
  auto segment = Segment::message();
  segment->setText(text);
  content->segmentArray()->addObject(segment);
  chatMessage->setMessageContent(content);
  server->setChatMessage(chatMessage);
  return server->data();
}

// The handler runs before the request is returned. The type and the maximum are not applied, so a
// caller can get more than it asked for: five events with their two markers come as seven,
// whatever the limit.
std::shared_ptr<KRCAsyncRequest> KRATourEventsModel::queryEvents(const KRMEventRef& anchor, int32_t, uint32_t,
                                                                 KRMConversation::EventsHandler handler) {
  // One window holds the whole history: a query from an anchor has
  // nothing more to add.
  handler(0, anchor ? std::vector<KRMEventRef>{} : history);
  return KRCAsyncRequest::offlineSupportedRequest();
}

// Compares pointers, not contents. Given null, any call in the list counts as another; with no
// calls the answer is false.
bool KRATourRootModel::hasActiveTavloOtherThan(const std::shared_ptr<KRMTavlo>& tavlo) const {
  for (const auto& call : calls)
    if (call != tavlo) return true;
  return false;
}

KRATourWorld::KRATourWorld() {
  me = KRATourPerson("me", "Dana Demo");
  alex = KRATourPerson("alex", "Alex Rivera");
  sam = KRATourPerson("sam", "Sam Okafor");
  robin = KRATourPerson("robin", "Robin Lee");
  persons->self = me;
  // The keys are the ids that conversation rows name in `participants` and `inviter`. Someone
  // missing from this map can't be found through `persons`, so a new person has to be added here
  // as well as made above.
  for (const auto& p : {me, alex, sam, robin}) persons->byId[p->personId()] = p;
}

int64_t KRATourWorld::ago(double seconds) {
  // Seconds become microseconds after the subtraction: at 1000.5 on the clock, 0.5 seconds ago is
  // 1000000000. The clock is read at each call, so two calls with the same argument can differ
  // slightly; keep the value where two times must be equal.
  return static_cast<int64_t>((plat::Date::now().timeIntervalSince1970() - seconds) * 1e6);
}

std::shared_ptr<KRMConversation> KRATourWorld::conversation(const ConversationRow& row) {
  KRMConversationRecord record;
  record.rowId = KRMConversationRowId(row.rowId);
  // Row 31 becomes "tour31", so rows shown together need different row ids to have different
  // conversation ids.
  record.conversationId = KRMConversationId("tour" + std::to_string(row.rowId));
  record.conversationType = row.type;
  record.group = row.group;
  record.state = row.state;
  record.notificationLevel = KRMNotificationLevelRing;
  record.sortId = row.sortId;
  // An empty name, like an empty inviter below, means there is none, and the record's field is
  // left as it was made.
  if (!row.name.empty()) record.name = row.name;
  for (const auto& id : row.participants) record.participantPersonIds.push_back(KRMPersonId(id));
  for (const auto& [id, micros] : row.readUpTo) record.participantWatermarks.push_back({KRMPersonId(id), micros});
  if (!row.inviter.empty()) record.inviterPersonId = KRMPersonId(row.inviter);
  auto made = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
      {}, persons, nullptr, nullptr, record);
  // Runs what is waiting on the main queue before the conversation is handed out. That can include
  // blocks queued by others, so they may run inside this call.
  plat::MainLoop::drainMainQueue();
  return made;
}

std::shared_ptr<KRMConversation> KRATourWorld::conversationWithPreview(const ConversationRow& row,
                                                                     const KRMEventRef& preview) {
  auto made = conversation(row);
  // The one event serves as both the preview and the event with the highest sort id. The row's
  // sortId is not taken from it, so the caller passes the matching time in both places.
  made->setInitialPreviewEvent_highestSortIdEvent_eventsSyncState(preview, preview, KRMEventsSyncStateNone);
  plat::MainLoop::drainMainQueue();
  return made;
}

KRMEventRef KRATourWorld::chat(const KRMPersonRef& sender, int64_t micros, int32_t state, const std::string& text,
                               std::vector<std::pair<int32_t, int32_t>> photos) {
  // The sender reads as the self person of the event's persons.
  auto senderPersons = std::make_shared<KRATourPersons>();
  // A client of its own, because `persons` must keep the user as self for the conversations and
  // calls made with it. The map is a copy: people added to `persons` later are not seen by events
  // made before.
  senderPersons->self = sender;
  senderPersons->byId = persons->byId;
  // The event is made with a raw pointer to this client, so the world keeps it. The list only
  // grows, and each client lives as long as the world.
  eventPersons_.push_back(senderPersons);
  KRMEventRecord record;
  // Counted up before use, so the first event has row id 1 and, if it is a sent message, the event
  // id "e1" made below from the same counter.
  record.rowId = KRMEventRowId(++rowIds_);
  record.eventType = KRMConversationEventTypeChat;
  record.state = state;
  record.timestamp = micros;
  record.sortId = micros;
  record.eventData = KRATourChatMessageData(state, sender, micros, "e" + std::to_string(rowIds_), text, photos);
  // A message's photos are fetched through its conversation's photos client.
  if (!photos.empty() && !photoConversation_) {
    photoConversation_ = conversation(ConversationRow{});
    photoConversation_->setPhotosClient(this->photos);
  }
  return KRMConversationEventFromEventRecord(record, photos.empty() ? nullptr : photoConversation_,
                                             senderPersons.get(), nullptr);
}

// The record carries no event data, so the sender is known only as the self person of the client
// made here.
KRMEventRef KRATourWorld::event(int32_t type, const KRMPersonRef& sender, int64_t micros) {
  auto senderPersons = std::make_shared<KRATourPersons>();
  senderPersons->self = sender;
  senderPersons->byId = persons->byId;
  eventPersons_.push_back(senderPersons);
  KRMEventRecord record;
  record.rowId = KRMEventRowId(++rowIds_);
  record.eventType = type;
  record.state = 201;
  record.timestamp = micros;
  record.sortId = micros;
  return KRMConversationEventFromEventRecord(record, nullptr, senderPersons.get(), nullptr);
}

KRMEventRef KRATourWorld::tavloEvent(const KRMPersonRef& sender, int64_t micros,
                                     const std::vector<KRMPersonRef>& inTheCall) {
  auto call = CPBClientTavloEvent::message();
  call->setEventType(CPBClientTavloEventTypeEndTavlo);
  // Everyone in the list must be non-null, as each is dereferenced; only the sender may be null.
  for (const auto& person : inTheCall) {
    auto id = CPBClientParticipantId::message();
    id->setChatId(person->personId().value());
    call->participantIdArray()->addObject(id);
  }
  auto server = CPBClientEvent::message();
  auto senderId = CPBClientParticipantId::message();
  senderId->setChatId(sender ? sender->personId().value() : std::string());
  server->setSenderId(senderId);
  server->setTimestamp(static_cast<uint64_t>(micros));
  // The counter goes up only below, hence the + 1: with rowIds_ at 4, both this id and the row id
  // use 5.
  server->setEventId("call-" + std::to_string(rowIds_ + 1));
  server->setTavloEvent(call);
  KRMEventRecord record;
  record.rowId = KRMEventRowId(++rowIds_);
  record.eventType = KRMConversationEventTypeTavlo;
  record.state = 201;
  record.timestamp = micros;
  record.sortId = micros;
  record.eventData = server->data();
  // Uses the shared persons, whose self is the user, unlike chat(): the sender is named in the
  // data, and self stays the user.
  return KRMConversationEventFromEventRecord(record, nullptr, persons.get(), nullptr);
}

// No time or sort id is set, so a marker's place comes only from where eventsModel puts it in the
// list.
KRMEventRef KRATourWorld::marker(int32_t type) {
  KRMEventRecord record;
  record.rowId = KRMEventRowId(++rowIds_);
  record.eventType = type;
  record.state = 200;
  return KRMConversationEventFromEventRecord(record, nullptr, persons.get(), nullptr);
}

std::shared_ptr<KRATourEventsModel> KRATourWorld::eventsModel(const std::shared_ptr<KRMConversation>& conversation,
                                                              std::vector<KRMEventRef> history) {
  auto model = std::make_shared<KRATourEventsModel>();
  model->conversation_ = conversation;
  model->self_ = me;
  // Expects the events newest first and without markers: {c, b, a} becomes {newest, c, b, a,
  // oldest}, and an empty history becomes the two markers alone. The list is a copy, so the
  // caller's own is not changed.
  history.insert(history.begin(), marker(KRMConversationEventTypeMarkerNewest));
  history.push_back(marker(KRMConversationEventTypeMarkerOldest));
  model->history = std::move(history);
  return model;
}
