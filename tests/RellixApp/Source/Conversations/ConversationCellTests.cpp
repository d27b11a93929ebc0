// The rows' parts: the name line's layout requests and width, and the
// invitations row's title and message by the number of invitations.
#include <gtest/gtest.h>

#include "Platform/Clock/Clock.h"
#include "RellixApp/Source/Conversations/KRAConversationTableCellView.h"
#include "RellixApp/Source/Conversations/KRAInvitedConversationsTableCellView.h"
#include "tests/Framework/Source/HeldConversationQueries.h"

namespace {

using rellix::test::HeldQueriesClient;

class ConversationCellTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(held.startClient()); }
  // A named group conversation whose latest event is in `eventState`.
  std::shared_ptr<KRMConversation> conversation(int32_t eventState, int32_t notificationLevel = 1,
                                                int32_t eventsSyncState = 0, int32_t state = 0) {
    KRMConversationRecord record;
    record.rowId = KRMConversationRowId(++held.rowIds);
    record.conversationId = KRMConversationId("c" + std::to_string(held.rowIds));
    record.conversationType = KRMConversationTypeGroup;
    record.name = "Weekend plans";
    record.notificationLevel = notificationLevel;
    record.state = state;
    record.sortId = 100;
    auto made = KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType(
        held.client, record, KRMConversationTypeGroup);
    KRMEventRecord event;
    event.rowId = KRMEventRowId(held.rowIds);
    event.eventType = KRMConversationEventTypeChat;
    event.state = eventState;
    made->setInitialPreviewEvent_highestSortIdEvent_eventsSyncState(
        KRMConversationEventFromEventRecord(event, made, nullptr, nullptr), nullptr, eventsSyncState);
    return made;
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

}  // namespace
