// Where the people pages meet the chat page and its settings: a sender's
// avatar opens the profile, a blocked participant or a muted conversation
// shows its bar above the events, and View participants opens the
// participants page.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Clock/Clock.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageView.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAParticipantsNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"
#include "tests/RellixApp/Source/ConversationSettings/SettingsFakes.h"

namespace {

// The unnamed namespace keeps this class private to its file, so another test file can define one
// of the same name.
class NoLiveTavlo : public KRAConversationLiveTavloModel {
 public:
  bool hasActiveTavlo() const override { return false; }
  std::optional<plat::Date> tavloStartTime() const override { return std::nullopt; }
  std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const override { return {}; }
};

class PeopleEntryTest : public ::testing::Test {
 protected:
  // Takes the full options, since these tests vary the type, the notification level and the block.
  // It may run several times in one test: each run replaces the conversation, page, navigation and
  // window, so the previous ones should be torn down first.
  void open(const settingstest::Conversations::Options& options) {
    model->conversation_ = conversations.make(options);
    model->self = conversations.world.me;
    page = KRAConversationEventsNavigationPageViewController::initWithModel_liveTavloModel(
        model, std::make_shared<NoLiveTavlo>());
    navigation = KRFNavigationController::initWithRootViewController(page);
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    page->layoutContent();
  }
  // Runs once more than the loop in TheBarByConversation calls it, because gtest calls it too
  // after the test. The window is already null then, hence the check; resetting an empty pointer
  // does nothing.
  void TearDown() override {
    plat::InputScript(window).advance(2);
    if (window) window->setRootViewController(nullptr);
    page.reset();
    navigation.reset();
    window.reset();
    plat::pumpMainQueueUntilIdle();
  }
  plat::ScopedVirtualClock clock;
  settingstest::Conversations conversations;
  std::shared_ptr<convtest::FakeModel> model = std::make_shared<convtest::FakeModel>();
  std::shared_ptr<KRAConversationEventsNavigationPageViewController> page;
  std::shared_ptr<KRFNavigationController> navigation;
  std::shared_ptr<plat::Window> window;
};

TEST_F(PeopleEntryTest, ASendersAvatarOpensTheProfile) {
  open({.type = KRMConversationTypeGroup});
  // Stands in for a tap on the avatar by calling the table's delegate method on the page, so no
  // event from this person has to be in the table.
  page->conversationEventsTable_didSelectViewProfileForPerson(*page->tableViewController(), conversations.world.alex);
  plat::InputScript(window).advance(1);
  auto profile = std::dynamic_pointer_cast<KRAProfileNavigationPageViewController>(navigation->topViewController());
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->model()->person(), conversations.world.alex);
}

TEST_F(PeopleEntryTest, TheBarByConversation) {
  enum class Kind { None, Blocked, Muted };
  struct Case {
    const char* name;
    settingstest::Conversations::Options options;
    Kind kind;
  };
  // The last row meets both conditions at once and expects the blocked bar, which fixes the
  // priority: the block wins over the muting.
  const std::vector<Case> cases = {
      {"ringing", {.type = KRMConversationTypeOneToOne}, Kind::None},
      {"muted", {.type = KRMConversationTypeGroup, .notificationLevel = KRMNotificationLevelQuiet}, Kind::Muted},
      {"blocked, also muted", {.type = KRMConversationTypeOneToOne, .notificationLevel = KRMNotificationLevelQuiet, .alexBlocked = true},
       Kind::Blocked},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.options);
    auto content = page->navigationPageView();
    ASSERT_TRUE(content);
    const auto& bars = content->notificationBarViewsByPriority();
    // Both bars exist even when neither is showing. The choice below relies on there being two:
    // the first is the blocked bar, and whatever else is current must be the muted one.
    ASSERT_EQ(bars.size(), 2u);
    // Whether a bar is showing is asked first, so that with none showing the current bar is not
    // considered at all.
    const Kind shown = !content->isShowingNotificationBar()                       ? Kind::None
                       : content->currentNotificationBarView() == bars.front() ? Kind::Blocked
                                                                                : Kind::Muted;
    EXPECT_EQ(shown, c.kind);
    const plat::Rect table = page->tableViewController()->view()->frame();
    if (c.kind != Kind::None) {
      const plat::Rect bar = content->notificationBarSlot()->frame();
      EXPECT_FALSE(content->notificationBarSlot()->isHidden());
      EXPECT_FALSE(content->currentNotificationBarView()->isHidden());
      EXPECT_GT(bar.size.height, 0);
      EXPECT_FLOAT_EQ(content->currentNotificationBarView()->frame().size.height, bar.size.height) << "the bar fills its slot";
      // At least the bar's lower edge, so a gap is allowed but no overlap.
      EXPECT_GE(table.origin.y, bar.origin.y + bar.size.height) << "the events start below the bar";
    } else {
      EXPECT_TRUE(content->notificationBarSlot()->isHidden());
      // With no bar the slot must take no room: the events start at the very top.
      EXPECT_FLOAT_EQ(table.origin.y, 0);
    }
    // Takes this case's page and window down before open makes the next ones. If an ASSERT leaves
    // the loop early, gtest's own call does the work instead.
    TearDown();
  }
}

TEST_F(PeopleEntryTest, ViewParticipantsOpensTheParticipantsPage) {
  open({.type = KRMConversationTypeGroup});
  // Goes the way a user would, from chat to settings to participants, with time moved on after
  // each push so that the next top page is in place before it is read.
  page->performAction_withObject("didSelectSettings", nullptr);
  plat::InputScript(window).advance(1);
  auto settings = std::dynamic_pointer_cast<KRAConversationSettingsNavigationPageViewController>(navigation->topViewController());
  ASSERT_TRUE(settings);
  // The settings page is told as its table's delegate, which leaves out finding the row.
  settings->conversationSettingsDidSelectViewParticipants(*settings->tableViewController());
  plat::InputScript(window).advance(1);
  auto participants = std::dynamic_pointer_cast<KRAParticipantsNavigationPageViewController>(navigation->topViewController());
  ASSERT_TRUE(participants);
  EXPECT_EQ(participants->conversation(), model->conversation_);
  // A group made with the default options lists two participants.
  EXPECT_EQ(participants->tableViewController()->list().entitiesCount(), 2u);
  // Position 0 means the title begins with the string, while more text may follow it. A missing
  // string gives npos and fails.
  EXPECT_EQ(participants->navigationItem()->title().find(KRAStrings::stringForId(KRAStringId::conversation_participants_navigation_item_title)), 0u);
}

}  // namespace
