// Where the settings pages meet the chat page: its settings button pushes
// the conversation's settings, and while the user is only invited the
// Accept and Decline strip takes the page's foot (and the bar offers
// neither the call nor the settings) until the invitation is accepted.
#include <gtest/gtest.h>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Clock/Clock.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Compose/KRAInviteEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationInvitationControlsViewController.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "tests/RellixApp/Source/ConversationSettings/SettingsFakes.h"

namespace {

// Nothing live: no running tavlo, no start time and nobody taking part, so what the tests see
// comes from the conversation's state alone.
class NoLiveTavlo : public KRAConversationLiveTavloModel {
 public:
  bool hasActiveTavlo() const override { return false; }
  std::optional<plat::Date> tavloStartTime() const override { return std::nullopt; }
  std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const override { return {}; }
};

class ChatPageEntryTest : public ::testing::Test {
 protected:
  // Builds the whole stack for one state. The model gets its conversation and self before the page
  // is made from it. The window is then shown and laid out, and layoutContent runs last, so that a
  // test can read frames as soon as this returns.
  void open(int32_t state) {
    model->conversation_ = conversations.make({.type = KRMConversationTypeGroup, .state = state});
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
  // Scripted time moves on first, so that transitions still under way can end. The page leaves the
  // window before the pointers are dropped, and the main queue is drained last, while the clock,
  // the conversations and the model still exist for any work left on it.
  void TearDown() override {
    plat::InputScript(window).advance(2);
    if (window) window->setRootViewController(nullptr);
    page.reset();
    navigation.reset();
    window.reset();
    plat::pumpMainQueueUntilIdle();
  }
  // Members are destroyed in reverse order, so being declared first keeps the virtual clock in
  // place until the window, the page and the models are gone.
  plat::ScopedVirtualClock clock;
  settingstest::Conversations conversations;
  std::shared_ptr<convtest::FakeModel> model = std::make_shared<convtest::FakeModel>();
  std::shared_ptr<KRAConversationEventsNavigationPageViewController> page;
  std::shared_ptr<KRFNavigationController> navigation;
  std::shared_ptr<plat::Window> window;
};

TEST_F(ChatPageEntryTest, TheSettingsButtonPushesTheConversationsSettings) {
  open(KRMConversationStateActive);
  EXPECT_FALSE(page->invitationControlsViewController());
  ASSERT_EQ(page->navigationItem()->rightBarButtonItems().size(), 2u) << "call and settings";
  // The action is named by a string, which the compiler can't check: a renamed handler shows up
  // only when this test runs.
  page->performAction_withObject("didSelectSettings", nullptr);
  // Gives the push time to run before the top page is read.
  plat::InputScript(window).advance(1);
  auto settings = std::dynamic_pointer_cast<KRAConversationSettingsNavigationPageViewController>(
      navigation->topViewController());
  // The cast gives null if another page is on top, so this must stop the test before settings is
  // used.
  ASSERT_TRUE(settings);
  // Compares pointers: the settings must hold the chat's own conversation object, not an equal
  // copy.
  EXPECT_EQ(settings->conversation(), model->conversation_);
}

TEST_F(ChatPageEntryTest, WhileInvitedTheAnswerStripTakesTheFootUntilAccepted) {
  open(KRMConversationStateInvited);
  // Held in a shared pointer, so the same strip can still be asked whether it is hidden after the
  // invitation is accepted.
  auto strip = page->invitationControlsViewController();
  ASSERT_TRUE(strip);
  EXPECT_TRUE(page->navigationItem()->rightBarButtonItems().empty());
  auto content = page->contentView();
  const plat::Rect stripFrame = strip->view()->frame();
  const plat::Rect tableFrame = page->tableViewController()->view()->frame();
  EXPECT_FALSE(strip->view()->isHidden());
  EXPECT_TRUE(page->inputViewController()->view()->isHidden()) << "no input bar while only invited";
  // The strip's lower edge meets the bottom of the content: y plus height equals the content's
  // height.
  EXPECT_FLOAT_EQ(stripFrame.origin.y + stripFrame.size.height, content->bounds().size.height);
  EXPECT_FLOAT_EQ(stripFrame.size.height, KRAConversationInvitationControlsViewController::preferredHeight());
  EXPECT_LE(tableFrame.origin.y + tableFrame.size.height, stripFrame.origin.y) << "the table ends above the strip";
  // Accepted: the model makes the conversation active, and the page follows.
  model->conversation_->updateWithViewQuery_previewEvent_highestSortIdEvent_eventsSyncState(
      settingstest::Conversations::record({.type = KRMConversationTypeGroup, .state = KRMConversationStateActive}),
      nullptr, nullptr, KRMEventsSyncStateNone);
  // As the syncer tells the conversation's observers (this one has none).
  auto conversation = model->conversation_;
  // Updating the conversation does not by itself tell the page here, so the test sends the notice.
  // The lambda holds its own shared pointer, which keeps the conversation alive for as long as the
  // notice needs it.
  conversation->dispatchToObserversWithProtocol<KRMConversationObserver>(
      [conversation](const std::shared_ptr<KRMConversationObserver>& observer) {
        observer->conversationChangedMetadata(conversation);
      });
  // Runs what the notice put on the main queue; the page is looked at only after that.
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(strip->view()->isHidden());
  EXPECT_EQ(page->navigationItem()->rightBarButtonItems().size(), 2u) << "call and settings come back";
  // The message input bar takes the foot again, under the table.
  auto input = page->inputViewController()->view();
  EXPECT_FALSE(input->isHidden());
  // Read anew, because tableFrame is a copy taken while the strip was showing.
  const plat::Rect after = page->tableViewController()->view()->frame();
  EXPECT_FLOAT_EQ(input->frame().origin.y + input->frame().size.height, content->bounds().size.height);
  // Stricter than the check with the strip, which allowed a gap: here the table must end exactly
  // where the input bar begins.
  EXPECT_FLOAT_EQ(after.origin.y + after.size.height, input->frame().origin.y);
}

// The settings' two "new conversation" rows open the compose page with
// the conversation's people chosen (forcing a new conversation for the
// group's row), and what it makes is shown by the root.
TEST(SettingsComposeTest, TheNewConversationRowsOpenComposeWithThePeopleChosen) {
  plat::ScopedVirtualClock clock;
  settingstest::Conversations conversations;
  struct Case {
    int32_t type;
    // The row sits in a different section for each type: section 0 for one-to-one and section 3
    // for a group, row 0 in both.
    int section;
    bool forced;
  };
  for (const Case& c : {Case{KRMConversationTypeOneToOne, 0, false}, Case{KRMConversationTypeGroup, 3, true}}) {
    SCOPED_TRACE(c.section);
    auto model = std::make_shared<settingstest::FakeSettingsModel>();
    // Kept by the test as well as by the settings model, so that the requests the compose page
    // makes can be read from it.
    auto compose = std::make_shared<settingstest::QuietComposeModel>();
    model->compose = compose;
    auto conversation = conversations.make({.type = c.type});
    auto page = KRAConversationSettingsNavigationPageViewController::initWithConversation_model(conversation, model);
    auto navigation = KRFNavigationController::initWithRootViewController(page);
    auto root = settingstest::FakeRoot::make();
    // Joined before any row is chosen, since the conversation made at the end must reach this root
    // from the settings page.
    root->addChildViewController(navigation);
    auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    // The window has no root view controller in this test; the view is added as a plain subview,
    // so its frame has to be set by hand.
    navigation->view()->setFrame(window->bounds());
    window->addSubview(navigation->view());
    window->layoutIfNeeded();
    auto table = page->tableViewController();
    // Calls the table's selection method directly, so the row need not be scrolled into view or
    // hit by a touch.
    table->tableView_didSelectRowAtIndexPath(*table->tableView(), plat::IndexPath{c.section, 0});
    plat::InputScript(window).advance(1);
    auto composePage =
        std::dynamic_pointer_cast<KRAComposeConversationNavigationPageViewController>(navigation->topViewController());
    ASSERT_TRUE(composePage);
    // Copied into a list of entity references so that both sides have the same type. The
    // comparison covers the order as well as the people.
    std::vector<KRMEntityRef> people;
    for (const auto& person : conversation->participantPersons()) people.push_back(person);
    EXPECT_EQ(composePage->entities(), people);
    composePage->didSelectStartConversation();
    // Equal to a list of one, so this checks that exactly one conversation was asked for, and with
    // the right flag.
    EXPECT_EQ(compose->forced, std::vector<bool>{c.forced});
    auto made = conversations.make({.type = KRMConversationTypeGroup, .rowId = 9});
    // The answer is played by hand: the settings page is told, as the compose page's delegate,
    // that a conversation was made. The root must then have shown that one, once.
    page->composeConversation_didCreateConversation_doneURL(*composePage, made, plat::URL());
    EXPECT_EQ(root->shown, std::vector<std::shared_ptr<KRMConversation>>{made});
    plat::InputScript(window).advance(2);
    // Closed and drained inside the loop, so the second case doesn't start with work left over
    // from the first.
    window.reset();
    plat::pumpMainQueueUntilIdle();
  }
}

// The group's add-people row opens the invite page for the conversation,
// and what it adds goes to the model.
TEST(SettingsComposeTest, AddPeopleOpensTheInvitePageWhoseAdditionsReachTheModel) {
  plat::ScopedVirtualClock clock;
  settingstest::Conversations conversations;
  auto model = std::make_shared<settingstest::FakeSettingsModel>();
  model->compose = std::make_shared<settingstest::QuietComposeModel>();
  auto conversation = conversations.make({.type = KRMConversationTypeGroup});
  auto page = KRAConversationSettingsNavigationPageViewController::initWithConversation_model(conversation, model);
  auto navigation = KRFNavigationController::initWithRootViewController(page);
  auto root = settingstest::FakeRoot::make();
  root->addChildViewController(navigation);
  auto window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
  navigation->view()->setFrame(window->bounds());
  window->addSubview(navigation->view());
  window->layoutIfNeeded();
  auto table = page->tableViewController();
  // The same index path as the one-to-one case above, but in a group section 0, row 0 adds people
  // instead of starting a new conversation.
  table->tableView_didSelectRowAtIndexPath(*table->tableView(), plat::IndexPath{0, 0});
  plat::InputScript(window).advance(1);
  auto invite = std::dynamic_pointer_cast<KRAInviteEntitiesNavigationPageViewController>(navigation->topViewController());
  ASSERT_TRUE(invite);
  EXPECT_EQ(invite->conversation(), conversation);
  // The entity goes in through the compose controller inside the invite page, and the next call
  // submits what has been chosen there.
  invite->composeConversationViewController()->addEntity(conversations.world.me);
  invite->didSelectAddInvitees();
  // The whole list is compared, so any other operation would fail too. It is an ASSERT because
  // front() on an empty list is undefined.
  ASSERT_EQ(model->operations(), std::vector<std::string>{"invite"});
  EXPECT_EQ(model->calls.front().value, 1) << "one person";
  EXPECT_EQ(model->calls.front().conversation, conversation);
  plat::InputScript(window).advance(2);
  window.reset();
  plat::pumpMainQueueUntilIdle();
}

}  // namespace
