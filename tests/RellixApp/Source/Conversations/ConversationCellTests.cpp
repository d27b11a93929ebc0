// The rows' parts: the name line's layout requests and width, the muted
// and error marks and the date line of a conversation row, and the
// invitations row's title and message by the number of invitations.
#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "Model/Source/Implementation/KRMModel.h"
#include "Platform/Dispatch/MainLoop.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "RellixApp/Source/Conversations/KRAConversationPreviewViews.h"
#include "RellixApp/Source/Conversations/KRAConversationTableCellView.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsTableCellView.h"
#include "tests/Framework/Source/Tables/HeldConversationQueries.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

using rellix::test::HeldQueriesClient;

class ConversationCellTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(held.startClient()); }
  // A named group conversation whose latest event is in `eventState`.
  std::shared_ptr<KRMConversation> conversation(int32_t eventState, int32_t notificationLevel = 1,
                                                int32_t eventsSyncState = 0, int32_t state = 0,
                                                double secondsAgo = 30, KRMPersonRef inviter = nullptr) {
    KRMConversationRecord record;
    record.rowId = KRMConversationRowId(++held.rowIds);
    record.conversationId = KRMConversationId("c" + std::to_string(held.rowIds));
    record.conversationType = KRMConversationTypeGroup;
    record.name = "Weekend plans";
    record.notificationLevel = notificationLevel;
    record.state = state;
    // The sort id carries the last update's server time.
    record.sortId = plat::Clock::wallMicros() - static_cast<int64_t>(secondsAgo * 1e6);
    // A full conversation object: the marker kind keeps no notification level.
    auto persons = std::make_shared<convtest::Persons>();
    persons->self = convtest::makePerson("me");
    if (inviter) {
      record.inviterPersonId = inviter->personId();
      persons->byId[inviter->personId()] = inviter;
    }
    auto made = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
        held.client, persons, nullptr, nullptr, record);
    plat::MainLoop::drainMainQueue();
    KRMEventRecord event;
    event.rowId = KRMEventRowId(held.rowIds);
    event.eventType = KRMConversationEventTypeChat;
    event.state = eventState;
    made->setInitialPreviewEvent_highestSortIdEvent_eventsSyncState(
        KRMConversationEventFromEventRecord(event, made, nullptr, nullptr), nullptr, eventsSyncState);
    return made;
  }

  // Moves the clock and runs the timers that came due.
  static void advance(double seconds) {
    plat::VirtualClock::advanceSeconds(seconds);
    int64_t next = 0;
    while (plat::MainLoop::runTurn(next)) {
    }
  }

  plat::ScopedVirtualClock clock;
  HeldQueriesClient held;
};

TEST_F(ConversationCellTest, TheTitleLineAsksForLayoutOnlyForChanges) {
  auto layout = KRAConversationTitleLayout::initWithFrame(plat::RectMake(0, 0, 200, 20));
  layout->setTitle("");
  EXPECT_EQ(layout->layoutRequests(), 0) << "an empty title on a line without one changes nothing";
  layout->setTitle("Book club");
  layout->setTitle("Book club");
  EXPECT_EQ(layout->layoutRequests(), 1);
  layout->setHasMuted(true);
  layout->setHasMuted(true);
  EXPECT_EQ(layout->layoutRequests(), 2);
  // The muted mark widens the line by the gap and its own width.
  const float withMark = layout->sizeThatFits(plat::Size{0, 0}).width;
  layout->setHasMuted(false);
  EXPECT_GT(withMark, layout->sizeThatFits(plat::Size{0, 0}).width + KRAConversationTitleLayout::kGap);
}

// The marks follow the conversation's notification level and event sync
// state, but an invitation (state 201) shows neither; the date line shows
// the last update's time once the latest event is sent, else its state.
TEST_F(ConversationCellTest, TheMarksAndTheDateLineFollowTheConversation) {
  struct Case {
    const char* name;
    int32_t eventState, notificationLevel, eventsSyncState, state;
    bool muted, errors;
    std::string date;
  };
  const Case cases[] = {
      {"sent, ringing", 201, 1, 0, 0, false, false, "now"},
      {"muted", 201, 0, 0, 0, true, false, "now"},
      {"events failed to sync", 201, 1, 2, 0, false, true, "now"},
      {"events pending", 201, 1, 1, 0, false, false, "now"},
      {"muted and failed", 201, 0, 2, 0, true, true, "now"},
      {"an invitation, quiet and failed", 201, 0, 2, 201, false, false, "now"},
      {"sending", 101, 1, 0, 0, false, false, "Sending\u2026"},
      {"retrying", 102, 1, 0, 0, false, false, "Retrying\u2026"},
      {"not sent", 103, 1, 0, 0, false, false, "Not sent"},
      {"an invitation whose preview is not sent", 103, 1, 0, 201, false, false, "now"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto cell = KRAConversationTableCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default,
                                                                           KRAConversationTableCellView::kReuseIdentifier);
    cell->setConversation(conversation(c.eventState, c.notificationLevel, c.eventsSyncState, c.state));
    EXPECT_EQ(cell->titleLayout()->hasMuted(), c.muted);
    EXPECT_EQ(cell->titleLayout()->hasErrors(), c.errors);
    EXPECT_EQ(cell->dateLabel()->text(), c.date);
  }
}

// The time moves on by itself: "now" becomes minutes when its text expires,
// with no change to the conversation.
TEST_F(ConversationCellTest, TheDateLineMovesOnWithTheClock) {
  auto cell = KRAConversationTableCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default,
                                                                         KRAConversationTableCellView::kReuseIdentifier);
  cell->setConversation(conversation(201, 1, 0, 0, 50));
  EXPECT_EQ(cell->dateLabel()->text(), "now");
  advance(11);
  EXPECT_EQ(cell->dateLabel()->text(), "1 min");
  advance(60);
  EXPECT_EQ(cell->dateLabel()->text(), "2 min");
}

TEST_F(ConversationCellTest, TheInvitationsRowCountsWhoWantsToChat) {
  struct Case {
    size_t invitations;
    std::string title, message;
  };
  const Case cases[] = {{2, "2 invitations", "2 people want to chat"},
                        {11, "10 and more", "11 people want to chat"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.invitations);
    std::vector<std::shared_ptr<KRMConversation>> invited;
    for (size_t i = 0; i < c.invitations; ++i) invited.push_back(conversation(201, 1, 0, 201));
    auto cell = KRAInvitedConversationsTableCellView::init();
    cell->setInvitedConversations(invited);
    EXPECT_EQ(cell->invitationCount(), c.invitations);
    EXPECT_EQ(cell->titleLabel()->text(), c.title);
    EXPECT_EQ(cell->messageText(), c.message) << "the count is filled in";
  }
}

// The invitations row's picture stands where the rows' avatars do, as large.
TEST_F(ConversationCellTest, TheInvitationsRowsPictureLinesUpWithTheAvatars) {
  auto invitation = conversation(201, 1, 0, 201);
  auto invited = KRAInvitedConversationsTableCellView::init();
  invited->setInvitedConversations({invitation});
  auto row = KRAConversationTableCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default,
                                                                        KRAConversationTableCellView::kReuseIdentifier);
  row->setConversation(invitation);
  for (const auto& cell : std::initializer_list<std::shared_ptr<plat::TableViewCell>>{invited, row}) {
    cell->setFrame(plat::RectMake(0, 0, 310, KRAInvitedConversationsTableCellView::fixedHeight()));
    cell->layoutIfNeeded();
  }
  const plat::Rect icon = invited->iconView()->frame(), avatar = row->compositeAvatarView()->frame();
  EXPECT_FLOAT_EQ(icon.origin.x, avatar.origin.x);
  EXPECT_FLOAT_EQ(icon.origin.y, avatar.origin.y);
  EXPECT_FLOAT_EQ(icon.size.width, avatar.size.width);
  EXPECT_FLOAT_EQ(icon.size.height, avatar.size.height);
}

// One invitation's title is the inviter's name in that conversation, and
// so is the preview of its row on the invitations page. A stranger the
// model has no name for yet reads as the model's unknown person (the name
// start-up gives it), never as an empty name.
TEST_F(ConversationCellTest, OneInvitationsTitleIsTheInvitersNameOrTheUnknownPerson) {
  KRMModel::setUnknownPersonFirstName_unknownPersonDisplayName("Unknown", "Unknown person");
  auto nameless = KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId("stranger"), 1, "", "", false, "", false, false);
  struct Case {
    const char* name;
    KRMPersonRef inviter;
    std::string title;
  };
  const Case cases[] = {{"a known inviter", convtest::makePerson("Sam Chen"), "Sam Chen"},
                        {"a stranger not yet known", nameless, "Unknown person"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto invitation = conversation(201, 1, 0, 201, 30, c.inviter);
    auto cell = KRAInvitedConversationsTableCellView::init();
    cell->setInvitedConversations({invitation});
    EXPECT_EQ(cell->titleLabel()->text(), c.title);
    EXPECT_EQ(cell->messageText(), "1 person wants to chat");
    auto row = KRAConversationTableCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default,
                                                                          KRAConversationTableCellView::kReuseIdentifier);
    row->setConversation(invitation);
    ASSERT_TRUE(row->previewView());
    EXPECT_EQ(row->previewView()->previewText(), c.title + " wants to chat");
  }
  KRMPerson::resetUnknownPersonNamesForTesting();
}

// A call's row says who the user was in the call with, by the other's first
// name when there was one other, in words that fit a call with or without
// video.
TEST_F(ConversationCellTest, ACallsRowNamesWhoTheUserWasInTheCallWith) {
  struct Case {
    std::vector<std::string> inTheCall;  // besides "me"
    std::string shown;
  };
  for (const Case& c : {Case{{}, "You were in a call"}, Case{{"alex"}, "You were in a call with alex"},
                        Case{{"alex", "sam"}, "You were in a call with 2 people"},
                        Case{{"alex", "sam", "kim"}, "You were in a call with several people"}}) {
    SCOPED_TRACE(c.shown);
    auto persons = std::make_shared<convtest::Persons>();
    persons->self = convtest::makePerson("me");
    persons->byId[persons->self->personId()] = persons->self;
    KRMConversationRecord record;
    record.rowId = KRMConversationRowId(++held.rowIds);
    record.conversationId = KRMConversationId("c" + std::to_string(held.rowIds));
    record.conversationType = KRMConversationTypeGroup;
    record.participantPersonIds = {persons->self->personId()};
    auto call = CPBClientTavloEvent::message();
    call->setEventType(CPBClientTavloEventTypeEndTavlo);
    call->setTavloDurationSecs(12);
    for (const std::string& id : std::vector<std::string>{"me"}) {
      auto participant = CPBClientParticipantId::message();
      participant->setChatId(id);
      call->participantIdArray()->addObject(participant);
    }
    for (const auto& id : c.inTheCall) {
      persons->byId[KRMPersonId(id)] = convtest::makePerson(id);
      record.participantPersonIds.push_back(KRMPersonId(id));
      auto participant = CPBClientParticipantId::message();
      participant->setChatId(id);
      call->participantIdArray()->addObject(participant);
    }
    auto conversation = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
        held.client, persons, nullptr, nullptr, record);
    plat::MainLoop::drainMainQueue();
    auto server = CPBClientEvent::message();
    server->setEventId("call-" + std::to_string(held.rowIds));
    server->setTimestamp(1780000000000000ULL);
    server->setTavloEvent(call);
    KRMEventRecord event;
    event.rowId = KRMEventRowId(held.rowIds);
    event.eventType = KRMConversationEventTypeTavlo;
    event.state = 201;
    event.eventData = server->data();
    conversation->setInitialPreviewEvent_highestSortIdEvent_eventsSyncState(
        KRMConversationEventFromEventRecord(event, conversation, persons.get(), nullptr), nullptr, 0);
    auto view = KRAConversationPreviewView::previewOfKind(KRAConversationPreviewKind::Tavlo,
                                                          plat::Rect::make(0, 0, 200, 40));
    ASSERT_TRUE(view);
    view->updatePreviewForConversation(conversation);
    EXPECT_EQ(view->previewText(), c.shown);
  }
}

}  // namespace
