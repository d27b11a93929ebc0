// Fakes for the conversation screen: a model that records what the screen
// asks (queries, focus, reads) and answers when the test says so, and
// events, persons and conversations made from store records the way the
// model makes them (their rows' data and persons as the screen tour has
// them). Shared by the tests and the benchmarks.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Dispatch/MainLoop.h"
#include "ProtocolBuffers/Schema/Attachment.rpb.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsModel.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"

namespace convtest {

// Persons by id, as the tour's screens have them.
using Persons = KRATourPersons;

inline std::shared_ptr<KRMPerson> makePerson(const std::string& id) {
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), 1, id, id, false, "", false, true);
}

struct Query {
  KRMEventRef anchor;
  int32_t type = 0;
  uint32_t maxResults = 0;
  KRMConversation::EventsHandler handler;
  std::shared_ptr<KRCAsyncRequest> request;
};

class FakeModel : public KRAConversationEventsModel {
 public:
  std::shared_ptr<KRMConversation> conversation() const override { return conversation_; }
  std::shared_ptr<KRCAsyncRequest> queryEvents(const KRMEventRef& anchor, int32_t type, uint32_t maxResults,
                                               KRMConversation::EventsHandler handler) override {
    auto request = KRCAsyncRequest::offlineSupportedRequest();
    if (answersFromHistory) {
      handler(0, page(anchor, type, maxResults));
      return request;
    }
    queries.push_back(Query{anchor, type, maxResults, std::move(handler), request});
    return request;
  }
  void setFocusState(int32_t focusState) override { focusStates.push_back(focusState); }
  void markConversationRead() override { ++reads; }
  void openConversation() override { ++opens; }
  void closeConversation() override { ++closes; }
  KRMPersonRef selfPerson() const override { return self; }
  void addObserver(const std::shared_ptr<KRMConversationObserver>&) override {}
  void removeObserver(const std::shared_ptr<KRMConversationObserver>&) override {}
  // A fake of its own for another conversation, kept in `successors`.
  std::shared_ptr<KRAConversationEventsModel> modelForConversation(
      const std::shared_ptr<KRMConversation>& conversation) const override {
    auto next = std::make_shared<FakeModel>();
    next->conversation_ = conversation;
    next->self = self;
    successors.push_back(next);
    return next;
  }
  mutable std::vector<std::shared_ptr<FakeModel>> successors;

  // Answers the latest query.
  // False when there is no such query.
  bool answer(int32_t code, const std::vector<KRMEventRef>& events) {
    return !queries.empty() && answerQuery(queries.size() - 1, code, events);
  }
  bool answerQuery(size_t index, int32_t code, const std::vector<KRMEventRef>& events) {
    if (index >= queries.size()) return false;
    queries[index].handler(code, events);
    return true;
  }
  // Answers each query at once from `history` (newest first), the way the
  // store pages: from the anchor towards older or newer events, with the
  // end markers where the window reaches an end.
  std::vector<KRMEventRef> history;
  KRMEventRef newestMarker, oldestMarker;
  bool answersFromHistory = false;

  std::vector<KRMEventRef> page(const KRMEventRef& anchor, int32_t type, uint32_t maxResults) const {
    size_t at = 0;
    if (anchor)
      while (at < history.size() && history[at] != anchor) ++at;
    if (at == history.size()) at = 0;
    size_t from = at, to = at;  // [from, to) of history
    if (type == KRMEventQueryTypeNewerStoreOnly && anchor) {
      to = at + 1;
      from = to > maxResults ? to - maxResults : 0;
    } else {
      to = std::min(history.size(), at + maxResults);
    }
    std::vector<KRMEventRef> out;
    if (from == 0 && newestMarker) out.push_back(newestMarker);
    out.insert(out.end(), history.begin() + static_cast<long>(from), history.begin() + static_cast<long>(to));
    if (to == history.size() && oldestMarker) out.push_back(oldestMarker);
    return out;
  }

  std::shared_ptr<KRMConversation> conversation_;
  KRMPersonRef self;
  std::vector<Query> queries;
  std::vector<int32_t> focusStates;
  int reads = 0, opens = 0, closes = 0;
};

// Events, persons and a conversation of the user ("me"), alex and sam.
class World {
 public:
  World() {
    me = makePerson("me");
    alex = makePerson("alex");
    sam = makePerson("sam");
    persons->self = me;
    persons->byId = {{KRMPersonId("me"), me}, {KRMPersonId("alex"), alex}, {KRMPersonId("sam"), sam}};
    readUpTo({});
  }
  // The conversation anew, with the participants' read marks (microseconds).
  void readUpTo(const std::vector<std::pair<std::string, int64_t>>& watermarks) {
    KRMConversationRecord record;
    record.rowId = KRMConversationRowId(1);
    record.conversationId = KRMConversationId("c1");
    record.conversationType = KRMConversationTypeGroup;
    record.participantPersonIds = {KRMPersonId("alex"), KRMPersonId("sam")};
    // Ringing, as a new conversation is: a muted one shows its bar.
    record.notificationLevel = KRMNotificationLevelRing;
    for (const auto& [id, micros] : watermarks) record.participantWatermarks.push_back({KRMPersonId(id), micros});
    conversation = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
        {}, persons, nullptr, nullptr, record);
    conversation->setPhotosClient(photosClient);
    plat::MainLoop::drainMainQueue();
    model->conversation_ = conversation;
    model->self = me;
  }
  static constexpr int64_t kSecond = 1000000;
  static constexpr int64_t kBase = 1780000000LL * kSecond;

  KRMEventRef event(int32_t type, const std::shared_ptr<KRMPerson>& sender, int64_t seconds, int32_t state = 201,
                    const std::string& text = "") {
    return eventAt(type, sender, kBase + seconds * kSecond, state, text);
  }
  // At `micros`; a sent (201) message with text carries the server's event,
  // others the outgoing one; `photos` are (width, height) of its photos.
  KRMEventRef eventAt(int32_t type, const std::shared_ptr<KRMPerson>& sender, int64_t micros, int32_t state,
                      const std::string& text, std::vector<std::pair<int32_t, int32_t>> photos = {}) {
    auto eventPersons = std::make_shared<Persons>();
    eventPersons->self = sender;
    eventPersons->byId = persons->byId;
    KRMEventRecord record;
    record.rowId = KRMEventRowId(++rowIds);
    record.eventType = type;
    record.state = state;
    record.timestamp = micros;
    record.sortId = record.timestamp;
    // Text, or photos on their way: the row's data as the tour makes it.
    if (!text.empty() || (!photos.empty() && state != 201)) {
      record.eventData = KRATourChatMessageData(state, sender, micros, "e" + std::to_string(rowIds), text, photos);
    }
    keep.push_back(eventPersons);
    return KRMConversationEventFromEventRecord(record, nullptr, eventPersons.get(), nullptr);
  }
  // A photo of a message: its size as the message states it and the URL
  // its image is fetched from.
  struct Photo {
    int32_t width = 0, height = 0;
    std::string url;
  };
  // The conversation's photos client from now on: its events' photos load
  // their images through it, as the model's do.
  void usePhotosClient(std::shared_ptr<KRMPhotosClient> client) {
    photosClient = std::move(client);
    conversation->setPhotosClient(photosClient);
  }
  // A chat message with `photos` (and `text`, if any), made as the model
  // makes one from its store row: the server's event once sent (state
  // 201), its photos as the photo embeds senders attach; the outgoing event
  // otherwise, its photos as the sender stores them.
  KRMEventRef chatWithPhotos(const std::shared_ptr<KRMPerson>& sender, int64_t micros, int32_t state,
                             const std::string& text, const std::vector<Photo>& photos) {
    KRMChatEventContent::Photos attachments;
    for (const auto& photo : photos)
      attachments.push_back(KRMPhotoAttachment::initWithUrl_width_height(photo.url, photo.width, photo.height));
    KRMEventRecord record;
    record.rowId = KRMEventRowId(++rowIds);
    record.eventType = KRMConversationEventTypeChat;
    record.state = state;
    record.timestamp = micros;
    record.sortId = micros;
    if (state == 201) {
      auto server = CPBClientEvent::message();
      auto senderId = CPBClientParticipantId::message();
      senderId->setChatId(sender ? sender->personId().value() : std::string());
      server->setSenderId(senderId);
      server->setTimestamp(static_cast<uint64_t>(micros));
      server->setEventId("e" + std::to_string(rowIds));
      auto content = CPBClientMessageContent::message();
      if (!text.empty()) {
        auto segment = Segment::message();
        segment->setText(text);
        content->segmentArray()->addObject(segment);
      }
      for (const auto& attachment : attachments) content->attachmentArray()->addObject(attachment->attachmentProto());
      auto chatMessage = CPBClientChatMessage::message();
      chatMessage->setMessageContent(content);
      server->setChatMessage(chatMessage);
      record.eventData = server->data();
    } else {
      auto local = KRPBLocalEvent::message();
      local->setChatMessage(KRMLocalChatMessageFromContent(
          *KRMChatEventContent::chatEventContentWithText_photoAttachments(text, attachments)));
      record.eventData = local->data();
    }
    auto eventPersons = std::make_shared<Persons>();
    eventPersons->self = sender;
    eventPersons->byId = persons->byId;
    keep.push_back(eventPersons);
    return KRMConversationEventFromEventRecord(record, conversation, eventPersons.get(), nullptr);
  }
  // Rename events (one 31-point row each) at the given seconds, newest first.
  std::vector<KRMEventRef> renames(int from, int to) {
    std::vector<KRMEventRef> out;
    for (int s = to; s >= from; --s) out.push_back(event(KRMConversationEventTypeRename, alex, s));
    return out;
  }
  KRMEventRef marker(int32_t type) { return event(type, nullptr, 0, 200); }
  std::shared_ptr<KRMConversationParticipant> participant(const std::shared_ptr<KRMPerson>& person) {
    return KRMConversationParticipant::initWithConversation_person_lastReadTimestamp(conversation, person, 0);
  }

  std::shared_ptr<Persons> persons = std::make_shared<Persons>();
  std::shared_ptr<KRMPerson> me, alex, sam;
  std::shared_ptr<KRMConversation> conversation;
  std::shared_ptr<KRMPhotosClient> photosClient;
  std::shared_ptr<FakeModel> model = std::make_shared<FakeModel>();
  std::vector<std::shared_ptr<Persons>> keep;
  int64_t rowIds = 0;
};

}  // namespace convtest
