// Event objects made from stored rows, and the chat API messages turned into
// what the store keeps: each kind's own properties, the server's and the
// user's forms, damaged bytes, photo embeds, and conversation states.
#include <gtest/gtest.h>

#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationConversions.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/Attachment.rpb.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/EMEmbedClient.rpb.h"
#include "ProtocolBuffers/Schema/EMImageObjectItem.rpb.h"
#include "ProtocolBuffers/Schema/EMVexoPhotoItem.rpb.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "ProtocolBuffers/Schema/RellixProtocolBuffers.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"
#include "tests/Model/Source/Implementation/Conversations/LiveConversationsTestSupport.h"

namespace live_test {
namespace {

// Server chat ids carry a leading "g" which the conversions take off again: participant("ann") has
// the chat id "gann" and is read back as person "ann".
std::shared_ptr<CPBClientParticipantId> participant(const std::string& personId) {
  auto id = CPBClientParticipantId::message();
  id->setChatId("g" + personId);
  return id;
}

// Makes an event with only its common fields. The caller adds the payload that decides its kind;
// without one it is read as an unknown event.
std::shared_ptr<CPBClientEvent> serverEvent(const std::string& id, uint64_t timestamp, const std::string& sender) {
  auto event = CPBClientEvent::message();
  event->setEventId(id);
  event->setTimestamp(timestamp);
  event->setSenderId(participant(sender));
  return event;
}

// Every test works on one stored group conversation. The two store helpers write a row and read it
// back as an event object, so both the conversion and the stored form are exercised.
class ConversationEventTest : public LiveConversationsTest {
 protected:
  // The base fixture must be up first, since it provides the persons and the store. Ann is added
  // before the conversation that lists her is imported and loaded.
  void SetUp() override {
    LiveConversationsTest::SetUp();
    persons_->add("ann", "Ann Archer", "Ann");
    rowId_ = import(group("ev", 1000, {"self", "ann"}));
    conversation_ = conversation(rowId_);
  }
  // The conversation object is let go while the fixture it came from is still standing.
  void TearDown() override {
    conversation_.reset();
    LiveConversationsTest::TearDown();
  }

  // The event object of a freshly stored row.
  KRMEventRef storeServer(const std::shared_ptr<CPBClientEvent>& event) {
    // The server message is first turned into the values the store keeps, so an event below is
    // made only from what survives that step.
    auto values = KRMServerEventValuesFromClientEvent(event);
    KRMEventRef out;
    // The results are written through references into this frame, so the block has to be finished
    // when onSync returns.
    onSync([&] {
      KRMEventRowId rowId;
      bool isNew = false;
      // An ASSERT inside the lambda leaves only the lambda. On failure the result therefore stays
      // null, and the caller's own check on the cast stops the test.
      ASSERT_EQ(store_->insertOrUpdateConversationEventWithValues_forConversationRowId_outRowId_outIsNewEvent(
                    values, rowId_, &rowId, &isNew),
                0);
      ASSERT_EQ(live_->conversationEventForRowId_forConversation_outEvent(rowId, conversation_, &out), 0);
    });
    return out;
  }
  // Stores an event the way the user's own, not yet confirmed events are kept: the type and state
  // are given beside the data, and the sort id has the pending bit added to the time 3000. A null
  // event stores three bytes that are no valid message.
  KRMEventRef storeLocal(const std::shared_ptr<KRPBLocalEvent>& event, int32_t type,
                         int32_t state = KRMEventStatePending) {
    KRMEventRef out;
    onSync([&] {
      KRMEventRowId rowId;
      ASSERT_EQ(store_->insertLocalConversationEventWithData_forConversationRowId_eventState_eventType_eventTimestamp_eventSortId_outRowId(
                    event ? event->data() : plat::Data{0xff, 0xff, 0xff}, rowId_, state, type, 3000,
                    3000 | KRMEventSortIdPendingBit, &rowId),
                0);
      ASSERT_EQ(live_->conversationEventForRowId_forConversation_outEvent(rowId, conversation_, &out), 0);
    });
    return out;
  }

  KRMConversationRowId rowId_;
  KRMConversation::Ref conversation_;
};

// Each part builds one server event, stores it and casts the object that comes back. The cast
// gives null for any other class, so the ASSERT after it also checks that the right kind was
// chosen.
TEST_F(ConversationEventTest, ServerEventsOfEachKind) {
  auto join = serverEvent("join", 100, "ann");
  auto change = CPBClientMembershipChange::message();
  change->setType(CPBClientMembershipChangeTypeJoin);
  change->participantIdArray()->addObject(participant("bob"));
  change->participantIdArray()->addObject(participant("ann"));
  join->setMembershipChange(change);
  join->setSourceType(CPBClientSourceTypeMobile);
  auto joined = std::dynamic_pointer_cast<KRMConversationMembershipJoinEvent>(storeServer(join));
  ASSERT_TRUE(joined);
  EXPECT_EQ(joined->eventType(), KRMConversationEventTypeMembershipJoin);
  // Both participants are listed, including the sender, who is one of those who joined.
  EXPECT_EQ(joined->joinEntities().size(), 2u);
  EXPECT_EQ(joined->sender()->personId().value(), "ann");
  EXPECT_EQ(joined->eventSource(), KRMEventSourceMobile);

  auto leave = serverEvent("leave", 110, "ann");
  auto left = CPBClientMembershipChange::message();
  left->setType(CPBClientMembershipChangeTypeLeave);
  left->participantIdArray()->addObject(participant("ann"));
  leave->setMembershipChange(left);
  auto leaveEvent = std::dynamic_pointer_cast<KRMConversationMembershipLeaveEvent>(storeServer(leave));
  ASSERT_TRUE(leaveEvent);
  // A leave event has one person where a join has a list, although the server message uses the
  // same participant array for both.
  EXPECT_EQ(leaveEvent->leavePerson()->personId().value(), "ann");

  auto rename = serverEvent("rename", 120, "ann");
  auto renameMessage = CPBClientConversationRename::message();
  renameMessage->setNewName("New");
  renameMessage->setOldName("Old");
  rename->setConversationRename(renameMessage);
  auto renamed = std::dynamic_pointer_cast<KRMConversationRenameEvent>(storeServer(rename));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->changedName(), "New");
  EXPECT_EQ(renamed->oldName(), std::optional<std::string>("Old"));

  // A call the user was not in is missed; whole seconds read as seconds.
  for (const bool withSelf : {false, true}) {
    // The two passes need different event ids, because the store updates an event it already has
    // instead of adding a second one.
    auto call = serverEvent(withSelf ? "call-in" : "call-missed", 130, "ann");
    auto tavlo = CPBClientTavloEvent::message();
    tavlo->setEventType(CPBClientTavloEventTypeEndTavlo);
    tavlo->setTavloDurationSecs(90);
    tavlo->participantIdArray()->addObject(participant("ann"));
    // This one participant is the whole difference between the passes. Without "self" in the list
    // the call counts as missed and has one person; with it there are two and it is not missed.
    if (withSelf) tavlo->participantIdArray()->addObject(participant("self"));
    call->setTavloEvent(tavlo);
    auto ended = std::dynamic_pointer_cast<KRMConversationTavloEvent>(storeServer(call));
    ASSERT_TRUE(ended);
    EXPECT_EQ(ended->isMissedTavlo(), !withSelf);
    EXPECT_DOUBLE_EQ(ended->tavloDuration(), 90.0);
    EXPECT_EQ(ended->tavloParticipantPersons().size(), withSelf ? 2u : 1u);
  }

  auto otr = serverEvent("otr", 140, "ann");
  auto modification = CPBClientOtrModification::message();
  modification->setOldOtrStatus(CPBClientOffTheRecordStatusOnTheRecord);
  modification->setNewOtrStatus(CPBClientOffTheRecordStatusOffTheRecord);
  otr->setOtrModification(modification);
  // Set apart from the modification itself: the payload says what the status changed to, while
  // this field says how the event itself was sent.
  otr->setEventOtr(CPBClientOffTheRecordStatusOffTheRecord);
  auto otrEvent = std::dynamic_pointer_cast<KRMConversationOtrModificationEvent>(storeServer(otr));
  ASSERT_TRUE(otrEvent);
  // The server's enumeration is turned into the local numbers, 1 for off the record and 0 for on
  // the record.
  EXPECT_EQ(otrEvent->changedStatus(), 1);
  EXPECT_EQ(otrEvent->oldStatus(), 0);
  // The flag is read only after settle(), unlike the properties above, which are checked as soon
  // as the object is there.
  settle();
  EXPECT_TRUE(otrEvent->isEventOffTheRecord());

  // A stranger's event: the sender is a partial person, not nothing.
  auto unknownKind = serverEvent("other", 150, "zed");
  // No payload was set, so there is nothing to tell the kind by, and the result is an unknown
  // event and not a null.
  auto unknown = storeServer(unknownKind);
  EXPECT_TRUE(std::dynamic_pointer_cast<KRMConversationUnknownEvent>(unknown));
  EXPECT_EQ(unknown->eventType(), KRMConversationEventTypeUnknown);
  ASSERT_TRUE(unknown->sender());
  EXPECT_EQ(unknown->sender()->personId().value(), "zed");
}

// The same kinds of event as the user creates them. They are stored as local messages and name no
// sender, so the sender has to be the user.
TEST_F(ConversationEventTest, TheUsersOwnEventsOfEachKind) {
  auto rename = KRMLocalEventWithExpectedOtr(0);
  auto renameMessage = KRPBLocalConversationRename::message();
  renameMessage->setNewName("Mine");
  rename->setConversationRename(renameMessage);
  auto renamed = std::dynamic_pointer_cast<KRMConversationRenameEvent>(storeLocal(rename, 4));
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->changedName(), "Mine");
  // The local message was given only the new name, so the old one is absent and not an empty
  // string.
  EXPECT_FALSE(renamed->oldName());
  EXPECT_EQ(renamed->sender()->personId().value(), "self");

  struct LevelCase {
    CPBClientNotificationLevel level;
    int32_t expected;
  };
  // Three client levels come down to two local values: Quiet is 0, while Ding and Ring both become
  // 1.
  for (const auto& c : {LevelCase{CPBClientNotificationLevelDing, 1}, LevelCase{CPBClientNotificationLevelQuiet, 0},
                        LevelCase{CPBClientNotificationLevelRing, 1}}) {
    auto event = KRMLocalEventWithExpectedOtr(0);
    auto change = KRPBLocalNotificationLevelChange::message();
    change->setLevel(c.level);
    event->setNotificationLevelChange(change);
    auto level = std::dynamic_pointer_cast<KRMConversationNotificationLevelChangeLocalEvent>(
        storeLocal(event, KRMConversationEventTypeNotificationLevelChange));
    ASSERT_TRUE(level);
    EXPECT_EQ(level->changedNotificationLevel(), c.expected);
  }

  auto view = KRMLocalEventWithExpectedOtr(0);
  auto viewChange = KRPBLocalConversationViewChange::message();
  // The local event stores the view the conversation moved to; the archived view is what makes it
  // an archive action.
  viewChange->setView(CPBClientConversationViewArchivedView);
  view->setViewChange(viewChange);
  auto archive = std::dynamic_pointer_cast<KRMConversationViewChangeLocalEvent>(
      storeLocal(view, KRMConversationEventTypeViewChange));
  ASSERT_TRUE(archive);
  EXPECT_TRUE(archive->isArchiveAction());

  auto invite = KRMLocalEventWithExpectedOtr(1);
  auto addUsers = KRPBLocalAddUsers::message();
  // The circle is put in first and the person after it. The check below expects them the other way
  // round, so the order comes from the event and not from the stored list.
  auto ids = KRMClientInviteeIdsFromEntities({std::make_shared<FakeCircle>("family", "Family")});
  auto personId = CPBClientInviteeId::message();
  // This id is written without the "g" that participant() puts in front, and it still has to be
  // read as a person.
  personId->setChatId("ann");
  ids->inviteeIdArray()->addObject(personId);
  addUsers->setInviteeIds(ids);
  invite->setAddUsers(addUsers);
  auto joined = std::dynamic_pointer_cast<KRMConversationMembershipJoinEvent>(
      storeLocal(invite, KRMConversationEventTypeMembershipJoin));
  ASSERT_TRUE(joined);
  ASSERT_EQ(joined->joinEntities().size(), 2u);
  EXPECT_TRUE(std::dynamic_pointer_cast<KRMConversationsPerson>(joined->joinEntities()[0]));  // persons first
  EXPECT_TRUE(std::dynamic_pointer_cast<KRMConversationsCircle>(joined->joinEntities()[1]));
  // As for the server's event, the flag is checked after settle(). Its value comes from the
  // expected status 1 given when the local event was made.
  settle();
  EXPECT_TRUE(joined->isEventOffTheRecord());

  // A type this client does not know, and bytes that do not parse.
  auto unknown = storeLocal(KRMLocalEventWithExpectedOtr(0), 12);
  EXPECT_TRUE(std::dynamic_pointer_cast<KRMConversationUnknownEvent>(unknown));
  // The event reports the unknown type, not the number 12 it was stored with.
  EXPECT_EQ(unknown->eventType(), KRMConversationEventTypeUnknown);
  // Passing null stores the bytes that do not parse. The class is chosen by the stored type, so
  // this is still a chat event, and its content is empty but not null, which lets callers use it
  // without a check.
  auto damaged = std::dynamic_pointer_cast<KRMConversationChatEvent>(storeLocal(nullptr, 1));
  ASSERT_TRUE(damaged);
  ASSERT_TRUE(damaged->chatEventContent());
  EXPECT_TRUE(damaged->chatEventContent()->segments().empty());
}

// One stored event gives a page of three. The newest marker is in front and the oldest at the
// back, so a page runs from new to old.
TEST_F(ConversationEventTest, PagesBeginAndEndWithTheMarkers) {
  storeServer(serverEvent("a", 100, "ann"));
  auto page = events(conversation_);
  // The size is asserted first, because front() and back() must not be called on an empty page.
  ASSERT_EQ(page.size(), 3u);
  EXPECT_TRUE(std::dynamic_pointer_cast<KRMConversationMarkerLocalEvent>(page.front()));
  EXPECT_EQ(page.front()->eventType(), KRMConversationEventTypeMarkerNewest);
  EXPECT_EQ(page.back()->eventType(), KRMConversationEventTypeMarkerOldest);
  // Markers belong to no message, yet they still have a sender, the user, so code that reads the
  // sender of each event in a page finds one.
  EXPECT_EQ(page.front()->sender()->personId().value(), "self");
}

TEST_F(ConversationEventTest, PhotoEmbedsSurviveTheConversions) {
  // A photo going out, as the attachment it becomes, read back from the
  // server's message next to an attachment without a photo.
  auto photo = KRMPhotoAttachment::initWithUrl_width_height(std::string("https://photos.example/p/1.jpg"), 640, 480);
  auto content = CPBClientMessageContent::message();
  auto text = Segment::message();
  text->setType(SegmentType_SegmentTypeEnumText);
  text->setText("look");
  content->segmentArray()->addObject(text);
  // This attachment has an embed with an image size but no photo item. It is added before the real
  // photo, so taking simply the first attachment would give the wrong result.
  auto other = Attachment::message();
  auto item = EMEmbedClientItem::message();
  auto image = EMImageObject::message();
  image->setWidthPx(10);
  item->setExtension_value(EMImageObject::imageObject(), image);
  other->setEmbedItem(item);
  content->attachmentArray()->addObject(other);
  // The attachment is written by the same code that sends a photo, so the test ties the sending
  // side to the reading side.
  content->attachmentArray()->addObject(photo->attachmentProto());
  auto chatMessage = CPBClientChatMessage::message();
  chatMessage->setMessageContent(content);
  auto event = serverEvent("photo", 200, "ann");
  event->setChatMessage(chatMessage);

  auto chat = std::dynamic_pointer_cast<KRMConversationChatEvent>(storeServer(event));
  ASSERT_TRUE(chat);
  const auto& photos = chat->chatEventContent()->photoAttachments();
  // Two attachments went in and one photo comes out; the other is dropped without disturbing the
  // one after it.
  ASSERT_EQ(photos.size(), 1u);
  EXPECT_EQ(photos[0]->url(), std::optional<std::string>("https://photos.example/p/1.jpg"));
  EXPECT_EQ(photos[0]->width(), 640);
  EXPECT_EQ(photos[0]->height(), 480);
  // The photo adds nothing to the plain text, neither its address nor a placeholder.
  EXPECT_EQ(chat->chatEventContent()->plainText(), "look");

  // The stored outgoing form keeps the photo too.
  auto outgoing = KRMChatEventContent::chatEventContentWithText_photoAttachments("a\nb", {photo});
  // The second way through: the content is stored as a local message and read back from its own
  // row, without the server's format in between.
  auto local = KRMLocalEventWithExpectedOtr(0);
  local->setChatMessage(KRMLocalChatMessageFromContent(*outgoing));
  auto mine = std::dynamic_pointer_cast<KRMConversationChatEvent>(storeLocal(local, 1));
  ASSERT_TRUE(mine);
  ASSERT_EQ(mine->chatEventContent()->photoAttachments().size(), 1u);
  EXPECT_EQ(mine->chatEventContent()->photoAttachments()[0]->width(), 640);
  EXPECT_EQ(mine->chatEventContent()->plainText(), "a\nb");
}

TEST(ConversationConversions, ConversationStatesBecomeStorePages) {
  // One row holds the user's state as the server sends it, followed by the state, group and sort
  // id the store should get.
  struct Case {
    const char* what;
    CPBClientConversationStatus status;
    std::optional<CPBClientConversation_ClientUserConversationState_InvitationAffinity> affinity;
    bool archived;
    bool activeCall;
    int32_t state, group;
    int64_t sortId;
  };
  // Bit 62 is the highest one below the sign bit. Set on 5000 it gives 4611686018427392904, which
  // is still positive and lies above every sort id without the bit, so conversations with a
  // running call come first when sorted downwards.
  constexpr int64_t call = int64_t{1} << 62;
  // Active conversations have state 101 and go to group 0, or to group 1 when archived.
  // Invitations have state 201 and go to group 2 or 3 by their affinity, and they take the
  // invitation time 4000 in place of the sort time 5000.
  const std::vector<Case> cases = {
      {"active", CPBClientConversationStatusActive, std::nullopt, false, false, 101, 0, 5000},
      {"active with a call", CPBClientConversationStatusActive, std::nullopt, false, true, 101, 0, 5000 | call},
      {"archived", CPBClientConversationStatusActive, std::nullopt, true, false, 101, 1, 5000},
      {"invited, high affinity: sorted by the invitation, no call bit", CPBClientConversationStatusInvited,
       CPBClientConversation_ClientUserConversationState_InvitationAffinityHigh, false, true, 201, 2, 4000},
      {"invited, low affinity", CPBClientConversationStatusInvited,
       CPBClientConversation_ClientUserConversationState_InvitationAffinityLow, false, false, 201, 3, 4000},
  };
  for (const auto& c : cases) {
    // Adds the row's description to any failure below, since all rows run through the same checks.
    SCOPED_TRACE(c.what);
    auto conversation = CPBClientConversation::message();
    auto id = CPBClientConversationId::message();
    id->setId_p("conv");
    conversation->setId_p(id);
    // The sticky one-to-one type becomes the plain one-to-one type. It is also why a person is
    // expected in oneToOnePersonId: of "self" and "ann", the one who is not the user.
    conversation->setType(CPBClientConversationTypeStickyOneToOne);
    conversation->setHasActiveTavlo(c.activeCall);
    conversation->currentParticipantArray()->addObject(participant("self"));
    conversation->currentParticipantArray()->addObject(participant("ann"));
    auto self = CPBClientConversation_ClientUserConversationState::message();
    self->setStatus(c.status);
    // Set only when the row names an affinity, so the active rows also cover a state in which the
    // field is absent.
    if (c.affinity) self->setInviteAffinity(*c.affinity);
    if (c.archived) self->viewArray()->addInt32(CPBClientConversationViewArchivedView);
    self->setSortTimestamp(5000);
    self->setInviteTimestamp(4000);
    self->setClientGeneratedId(0xABC);
    self->setNotificationLevel(CPBClientNotificationLevelQuiet);
    conversation->setSelfConversationState(self);
    auto read = CPBClientUserReadState::message();
    read->setParticipantId(participant("ann"));
    // A read time of zero carries no information. It must not become a watermark, because that
    // would replace a real one already stored.
    read->setLatestReadTimestamp(0);
    conversation->readStateArray()->addObject(read);

    auto state = CPBClientConversationState::message();
    state->setConversation(conversation);
    auto chat = serverEvent("e1", 4500, "ann");
    // An empty chat message is enough: the kind of the event follows from which payload is
    // present, not from what is in it.
    chat->setChatMessage(CPBClientChatMessage::message());
    chat->setAdvancesSortTimestamp(true);
    auto joinCall = serverEvent("e2", 4600, "ann");
    auto tavlo = CPBClientTavloEvent::message();
    // This event comes after the chat event, so the page must drop it and still keep the one
    // before.
    tavlo->setEventType(CPBClientTavloEventTypeJoinTavlo);
    joinCall->setTavloEvent(tavlo);
    state->eventArray()->addObject(chat);
    state->eventArray()->addObject(joinCall);
    auto token = CPBClientEventContinuationToken::message();
    token->setStorageContinuationToken(std::vector<uint8_t>{1, 2, 3});
    state->setEventContinuationToken(token);

    // The user's own id is passed in because the conversion has to know which of the participants
    // is the other person.
    const auto page = KRMConversationPageFromConversationState(state, KRMPersonId("self"));
    EXPECT_EQ(page.conversation.conversationId, KRMConversationId("conv"));
    EXPECT_EQ(page.conversation.conversationType, KRMConversationTypeOneToOne);
    EXPECT_EQ(page.conversation.state, c.state);
    EXPECT_EQ(page.conversation.group, c.group);
    EXPECT_EQ(page.conversation.sortId, std::optional<int64_t>(c.sortId));
    EXPECT_EQ(page.conversation.oneToOnePersonId, std::optional<KRMPersonId>(KRMPersonId("ann")));
    EXPECT_EQ(page.conversation.clientGeneratedId, std::optional<uint64_t>(0xABC));
    // The Quiet level set above is stored as 0, and the optional holds that 0, which differs from
    // having no level at all.
    EXPECT_EQ(page.conversation.notificationLevel, std::optional<int32_t>(0));
    EXPECT_EQ(page.conversation.participantPersonIds, (std::vector<KRMPersonId>{KRMPersonId("self"), KRMPersonId("ann")}));
    EXPECT_TRUE(page.conversation.participantWatermarks.empty());  // all zero: the stored ones stay
    ASSERT_EQ(page.events.size(), 1u);                              // a join-call event is not kept
    EXPECT_EQ(page.events[0].eventId, "e1");
    EXPECT_EQ(page.events[0].eventType, KRMConversationEventTypeChat);
    EXPECT_TRUE(page.events[0].advancesSortTimestamp);
    // The sync state is derived from the same server message but kept as bytes apart from the
    // page, so it is parsed here before its fields are read.
    auto syncState = KRPBConversationEventSyncState::parseFromData(*KRMEventSyncStateFromConversationState(state));
    EXPECT_EQ(syncState->storageContinuationToken(), (std::vector<uint8_t>{1, 2, 3}));
    // The server sent a token to continue from, so the history is not marked as completely
    // fetched.
    EXPECT_FALSE(syncState->isFullySyncedBackwards());
  }
}

TEST(ConversationConversions, EnumerationsBothWays) {
  // Converts to the client's value and back, so the two functions have to be exact inverses for
  // both states.
  for (int32_t otr : {0, 1}) EXPECT_EQ(KRMOtrStatusFromClientOtrStatus(KRMClientOtrStatusFromOtrStatus(otr)), otr);
  for (int32_t reply : {0, 1}) {
    EXPECT_EQ(KRMInviteReplyTypeFromClientReply(KRMClientReplyFromInviteReplyType(reply)), reply);
  }
  EXPECT_EQ(KRMClientLevelFromNotificationLevel(0), CPBClientNotificationLevelQuiet);
  EXPECT_EQ(KRMClientLevelFromNotificationLevel(1), CPBClientNotificationLevelRing);
  // The levels do not make a round trip: local 2 becomes Ding, but Ding is read back as 1.
  EXPECT_EQ(KRMClientLevelFromNotificationLevel(2), CPBClientNotificationLevelDing);
  EXPECT_EQ(KRMNotificationLevelFromClientLevel(CPBClientNotificationLevelDing), 1);
  EXPECT_EQ(KRMPersonIdFromChatId("g123"), KRMPersonId("123"));
  // Only one leading "g" is taken off, so a person id that itself begins with "g" stays intact.
  EXPECT_EQ(KRMPersonIdFromChatId("gg1"), KRMPersonId("g1"));
  // A local id is "c:" followed by the value in upper-case hexadecimal, here 0xBEEF as "c:BEEF".
  EXPECT_EQ(KRMLocalConversationIdForValue(0xBEEF), KRMConversationId("c:BEEF"));
  EXPECT_EQ(KRMValueFromLocalConversationId(KRMConversationId("c:BEEF")), 0xBEEFu);
  // No digits, or text that is not hexadecimal as in "c:zz", reads as 0. A result of 0 therefore
  // does not show that the id was valid.
  EXPECT_EQ(KRMValueFromLocalConversationId(KRMConversationId("c:")), 0u);
  EXPECT_EQ(KRMValueFromLocalConversationId(KRMConversationId("c:zz")), 0u);
  // The prefix counts only at the very start; finding "c:" further inside the id is not enough.
  EXPECT_FALSE(KRMIsLocalConversationId(KRMConversationId("x:c:1")));
  // The full width both ways, and the event ids in the same upper-case form
  // the server's copies are matched by.
  EXPECT_EQ(KRMValueFromLocalConversationId(KRMLocalConversationIdForValue(UINT64_MAX)), UINT64_MAX);
  EXPECT_EQ(KRMLocalEventIdFromClientGeneratedId(0xABCDEF0123456789ull), "e:ABCDEF0123456789");
  std::unordered_set<KRMPersonId> ids;
  // The array of a fresh membership change serves only as a ready list of participant ids.
  auto participants = CPBClientMembershipChange::message()->participantIdArray();
  participants->addObject(participant("a"));
  participants->addObject(participant("b"));
  participants->addObject(participant("a"));
  // The ids are added to the caller's set, so "a", which appears twice in the list, ends up there
  // once.
  KRMAddPersonIdsOfParticipantIds(participants, &ids);
  EXPECT_EQ(ids, (std::unordered_set<KRMPersonId>{KRMPersonId("a"), KRMPersonId("b")}));
  // The user is "a", who stands both before and after "b" in the list; every entry equal to the
  // user is passed over and "b" is the answer.
  EXPECT_EQ(KRMOtherParticipantPersonId(KRMPersonId("a"), participants), std::optional<KRMPersonId>(KRMPersonId("b")));
}

}  // namespace
}  // namespace live_test
