// The chat page's bars as its conversation changes under it: the title
// and right buttons by conversation, the spinner while the call is
// prepared, the call glyph following a call event, the blocked or muted
// bar sliding in and out and cross-dissolving, a failed unblock's alert,
// an invitation from a blocked person, and a merge moving the page on.
#include <gtest/gtest.h>

#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Clock/Clock.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationItem.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageView.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "tests/RellixApp/Source/ConversationSettings/SettingsFakes.h"

namespace {

using Options = settingstest::Conversations::Options;

// Reports no call, no start time and nobody in it. Whatever the page shows about a call in these
// tests therefore comes from the conversation, not from a live call.
class NoLiveTavlo : public KRAConversationLiveTavloModel {
 public:
  bool hasActiveTavlo() const override { return false; }
  std::optional<plat::Date> tavloStartTime() const override { return std::nullopt; }
  std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const override { return {}; }
};

// Opens the real page in a navigation controller and a 320 by 480 window. The tests then alter the
// conversation, deliver the news that belongs to the change, and read the bars back from the page.
class EventsPageBarTest : public ::testing::Test {
 protected:
  // A conversation from its store row, alex blocked or not.
  std::shared_ptr<KRMConversation> make(const KRMConversationRecord& record, bool alexBlocked) {
    // Whether alex is blocked is decided by which persons client the conversation gets, since the
    // row itself says nothing about it.
    auto conversation = KRMConversation::initWithUserClient_personsClient_vexoClient_conversationsSyncer_viewQuery(
        {}, alexBlocked ? conversations.blockedPersons : conversations.persons, nullptr, nullptr, record);
    plat::MainLoop::drainMainQueue();
    return conversation;
  }
  void open(const std::shared_ptr<KRMConversation>& conversation) {
    // The model needs its conversation and its user before the page controller is built from it
    // below.
    model->conversation_ = conversation;
    model->self = conversations.world.me;
    page = KRAConversationEventsNavigationPageViewController::initWithModel_liveTavloModel(
        model, std::make_shared<NoLiveTavlo>());
    navigation = KRFNavigationController::initWithRootViewController(page);
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    window->setRootViewController(navigation);
    window->makeKeyAndVisible();
    window->layoutIfNeeded();
    page->layoutContent();
    // Lets a second pass so that whatever moves while the page opens has come to rest before a
    // test looks at it.
    plat::InputScript(window).advance(1);
  }
  // The short form for tests that need no row to edit later. Those that call change() build the
  // record themselves and keep it.
  void open(const Options& options) { open(make(settingstest::Conversations::record(options), options.alexBlocked)); }
  // The model's news of a change to the row, as the syncer gives it.
  void change(const KRMConversationRecord& record) {
    auto conversation = model->conversation_;
    // Two steps, as the page depends on both: the row's new values go into the conversation first,
    // then its observers hear that its metadata changed. Told the other way round, they would read
    // the old values.
    conversation->updateWithViewQuery_previewEvent_highestSortIdEvent_eventsSyncState(record, nullptr, nullptr,
                                                                                      KRMEventsSyncStateNone);
    conversation->dispatchToObserversWithProtocol<KRMConversationObserver>(
        [conversation](const std::shared_ptr<KRMConversationObserver>& observer) {
          observer->conversationChangedMetadata(conversation);
        });
    plat::pumpMainQueueUntilIdle();
  }
  // Also called by hand at the end of each pass in the tests that loop over cases, so it runs once
  // more after the last one. By then the window is already gone, hence the check. The two seconds
  // let running animations end before the window is taken apart.
  void TearDown() override {
    plat::InputScript(window).advance(2);
    if (window) window->setRootViewController(nullptr);
    page.reset();
    navigation.reset();
    window.reset();
    plat::pumpMainQueueUntilIdle();
  }
  std::shared_ptr<KRAConversationEventsNavigationPageView> content() { return page->navigationPageView(); }
  // Which bar shows: "" for none.
  std::string shownBar() {
    auto view = content();
    if (!view->isShowingNotificationBar()) return "";
    // The view lists its bars by priority and the first is the blocked one. Any other bar counts
    // as muted.
    return view->currentNotificationBarView() == view->notificationBarViewsByPriority().front() ? "blocked" : "muted";
  }
  // Gives null when there is no item or when its view is not a button, as with the spinner that
  // stands in for the call glyph.
  std::shared_ptr<plat::Image> faceOf(const std::shared_ptr<plat::BarButtonItem>& item) {
    auto button = item ? std::dynamic_pointer_cast<plat::Button>(item->customView()) : nullptr;
    return button ? button->imageForState(plat::kControlStateNormal) : nullptr;
  }

  // Declared first, so virtual time is in force before the conversations are made and until after
  // they and the page are gone.
  plat::ScopedVirtualClock clock;
  settingstest::Conversations conversations;
  std::shared_ptr<convtest::FakeModel> model = std::make_shared<convtest::FakeModel>();
  std::shared_ptr<KRAConversationEventsNavigationPageViewController> page;
  std::shared_ptr<KRFNavigationController> navigation;
  std::shared_ptr<plat::Window> window;
};

TEST_F(EventsPageBarTest, TheTitleAndTheRightButtonsByConversation) {
  struct Case {
    const char* name;
    Options options;
    size_t rightItems;
    bool enabled;
    bool twoRows;
  };
  // A blocked person disables the buttons only one to one, because a group still has others to
  // talk to. An invitation has no right buttons at all, so its enabled value is not looked at.
  // Groups, invited or not, get the title in two rows.
  const std::vector<Case> cases = {
      {"group", {.type = KRMConversationTypeGroup, .name = "Lake trip"}, 2, true, true},
      {"one to one", {.type = KRMConversationTypeOneToOne}, 2, true, false},
      {"one to one, blocked", {.type = KRMConversationTypeOneToOne, .alexBlocked = true}, 2, false, false},
      {"group with someone blocked", {.type = KRMConversationTypeGroup, .alexBlocked = true}, 2, true, true},
      {"invitation", {.type = KRMConversationTypeGroup, .state = KRMConversationStateInvited}, 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    open(c.options);
    auto item = page->eventsNavigationItem();
    const auto right = page->navigationItem()->rightBarButtonItems();
    ASSERT_EQ(right.size(), c.rightItems);
    if (c.rightItems) {
      EXPECT_EQ(right[0], item->switchToTavloItem()) << "the call button outermost";
      EXPECT_EQ(faceOf(right[0]), KRAImages::imageForIconId(30)) << "grey: no call";
      EXPECT_EQ(faceOf(right[1]), KRAImages::imageForIconId(26)) << "the people-menu glyph";
      // The bar item and the button inside it each have their own enabled state, and the two have
      // to agree.
      for (const auto& button : right) {
        EXPECT_EQ(button->isEnabled(), c.enabled);
        EXPECT_EQ(std::dynamic_pointer_cast<plat::Button>(button->customView())->isEnabled(), c.enabled);
      }
    }
    const auto& conversation = page->conversation();
    EXPECT_EQ(page->navigationItem()->title(), conversation->displayName());
    auto titleView = page->navigationItem()->titleView();
    // One to one there is no title view and the plain title does the job. A group has both, the
    // title view adding a second row with the number of participants.
    EXPECT_EQ(titleView != nullptr, c.twoRows);
    if (titleView) {
      ASSERT_EQ(titleView->subviews().size(), 2u);
      auto first = std::dynamic_pointer_cast<plat::Label>(titleView->subviews()[0]);
      auto second = std::dynamic_pointer_cast<plat::Label>(titleView->subviews()[1]);
      ASSERT_TRUE(first && second);
      EXPECT_EQ(first->text(), conversation->displayName());
      const auto count = static_cast<uint32_t>(conversation->participants().size());
      // The count is used twice, once to choose the singular or plural wording and once as the
      // number put into it.
      EXPECT_EQ(second->text(), KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::participant_count, count),
                                          {std::to_string(count)}));
      EXPECT_GT(titleView->frame().size.height, first->frame().size.height) << "two rows";
    }
    // Takes the page down so that the next case opens a fresh one.
    TearDown();
  }
}

TEST_F(EventsPageBarTest, WhileSwitchingToTheCallItsButtonIsASpinnerTenPointsWider) {
  open({.type = KRMConversationTypeGroup});
  page->setIsSwitchingToTavlo(true);
  auto right = page->navigationItem()->rightBarButtonItems();
  ASSERT_EQ(right.size(), 2u);
  auto spinner = std::dynamic_pointer_cast<plat::ActivityIndicatorView>(right[0]->customView());
  ASSERT_TRUE(spinner) << "a spinner in place of the call glyph";
  // The reference is the call glyph with icon id 32: if that were 24 points wide, the spinner
  // would have to be 34.
  EXPECT_FLOAT_EQ(spinner->bounds().size.width, KRAImages::imageForIconId(32)->size().width + 10);
  EXPECT_EQ(faceOf(right[1]), KRAImages::imageForIconId(26)) << "the settings stay";
  page->setIsSwitchingToTavlo(false);
  // The list has to be fetched again, because the one held from before still contains the
  // spinner's item.
  right = page->navigationItem()->rightBarButtonItems();
  ASSERT_EQ(right.size(), 2u);
  EXPECT_EQ(faceOf(right[0]), KRAImages::imageForIconId(30)) << "the glyph again";
}

TEST_F(EventsPageBarTest, ACallEventTurnsTheCallGlyphGreenAndMetadataRenamesTheTitle) {
  auto record = settingstest::Conversations::record({.type = KRMConversationTypeGroup, .name = "Lake trip"});
  open(make(record, false));
  // The mark for a running call is a bit inside the sort id, so it is added with an or and the
  // rest of the id stays as it was.
  record.sortId |= KRMSortIdActiveCallBit;
  model->conversation_->updateWithViewQuery_previewEvent_highestSortIdEvent_eventsSyncState(record, nullptr, nullptr,
                                                                                            KRMEventsSyncStateNone);
  plat::pumpMainQueueUntilIdle();
  ASSERT_TRUE(page->conversation()->hasActiveTavlo());
  // The conversation already has an active call at this point, yet the glyph stays grey. The page
  // looks at the call again when a call event arrives, not at any event.
  page->conversation_receivedNewEvent(conversations.world.event(KRMConversationEventTypeChat, conversations.world.alex, 5));
  EXPECT_EQ(faceOf(page->navigationItem()->rightBarButtonItems()[0]), KRAImages::imageForIconId(30))
      << "a chat message leaves the buttons";
  page->conversation_receivedNewEvent(conversations.world.event(KRMConversationEventTypeTavlo, conversations.world.alex, 6));
  EXPECT_EQ(faceOf(page->navigationItem()->rightBarButtonItems()[0]), KRAImages::imageForIconId(32)) << "green";

  // The same record is edited further and so still carries the call bit; a fresh one would end the
  // call along with the rename.
  record.name = "Lake trip in May";
  change(record);
  EXPECT_EQ(page->navigationItem()->title(), "Lake trip in May");
  auto first = std::dynamic_pointer_cast<plat::Label>(page->navigationItem()->titleView()->subviews()[0]);
  EXPECT_EQ(first->text(), "Lake trip in May");
}

// The conversation's news arrives at any time, also while a finger is on a
// button: the press lifted after a rename, a change of state or a call
// event still opens what the button opens.
TEST_F(EventsPageBarTest, APressThatSpansTheConversationsNewsStillOpensTheSettings) {
  auto record = settingstest::Conversations::record({.type = KRMConversationTypeGroup, .name = "Lake trip"});
  open(make(record, false));
  // Holding shared pointers to the button here and to the call item below keeps the old objects
  // alive. A replacement can then not end up at the same address and pass for the original in the
  // comparisons.
  auto settings = page->eventsNavigationItem()->settingsItem()->customView();
  // Converting to a null view gives window coordinates, which is what the touches sent to the
  // window use.
  const plat::Point centre = settings->convertPoint_toView(
      plat::Point{settings->bounds().size.width / 2, settings->bounds().size.height / 2}, nullptr);
  const auto call = page->eventsNavigationItem()->switchToTavloItem();

  window->touchBegan(1, centre);
  record.name = "Boat day";
  change(record);
  page->conversation_receivedNewEvent(conversations.world.event(KRMConversationEventTypeTavlo, conversations.world.alex, 6));
  // A button replaced while it is pressed would take the touch with it, and lifting the finger
  // would open nothing.
  EXPECT_EQ(page->eventsNavigationItem()->settingsItem()->customView().get(), settings.get())
      << "the same button under the finger";
  EXPECT_EQ(page->eventsNavigationItem()->switchToTavloItem().get(), call.get())
      << "no call began: the glyph's face is the same";
  window->touchEnded(1, centre);
  plat::InputScript(window).advance(1);
  EXPECT_NE(navigation->topViewController(), page) << "the settings page is on top";

  // A face that does change is a new call button; the settings stay.
  navigation->popViewControllerAnimated(false);
  // The spinner is a different face from the glyph, so here a new item is right. It also shows
  // that the identity checks above can tell a replaced item from a kept one.
  page->setIsSwitchingToTavlo(true);
  EXPECT_NE(page->eventsNavigationItem()->switchToTavloItem().get(), call.get());
  EXPECT_EQ(page->eventsNavigationItem()->settingsItem()->customView().get(), settings.get());
}

// Muted, the bar slides down under the bar's area; no longer muted it
// slides back up behind it and hides once there.
TEST_F(EventsPageBarTest, TheMutedBarSlidesInAndOutWithTheConversation) {
  auto record = settingstest::Conversations::record({.type = KRMConversationTypeGroup});
  open(make(record, false));
  page->viewDidAppear(false);
  auto view = content();
  EXPECT_EQ(shownBar(), "");
  EXPECT_TRUE(view->notificationBarSlot()->isHidden());
  record.notificationLevel = KRMNotificationLevelQuiet;
  // The bar counts as showing as soon as the news is delivered, while the slide itself still lies
  // ahead.
  change(record);
  EXPECT_EQ(shownBar(), "muted");
  EXPECT_FALSE(view->notificationBarSlot()->isHidden());
  // Halfway, the bar is on its way down, clipped by the page.
  plat::InputScript(window).advance(0.15);
  EXPECT_TRUE(view->clipsToBounds()) << "clipped while it slides";
  plat::InputScript(window).advance(1);
  // Kept by value, as its height is needed again below to check where the bar ends up once it has
  // gone.
  const plat::Rect bar = view->notificationBarSlot()->frame();
  EXPECT_FLOAT_EQ(bar.origin.y, 0);
  EXPECT_GT(bar.size.height, 0);
  EXPECT_FLOAT_EQ(page->tableViewController()->view()->frame().origin.y, bar.size.height) << "the table under it";
  EXPECT_FALSE(view->clipsToBounds()) << "no longer clipped once in";

  record.notificationLevel = KRMNotificationLevelRing;
  change(record);
  EXPECT_EQ(shownBar(), "");
  // The page stops counting the bar as shown at once, but the slot may be hidden only after the
  // slide; hidden any earlier, the bar would vanish instead of moving away.
  EXPECT_FALSE(view->notificationBarSlot()->isHidden()) << "still sliding away";
  plat::InputScript(window).advance(1);
  EXPECT_TRUE(view->notificationBarSlot()->isHidden());
  // The slot rests exactly its own height above the page: a bar 44 points high would sit at -44.
  // From there the next slide can start without a jump.
  EXPECT_FLOAT_EQ(view->notificationBarSlot()->frame().origin.y, -bar.size.height) << "tucked above";
  EXPECT_FLOAT_EQ(page->tableViewController()->view()->frame().origin.y, 0);
}

// Blocked and muted: the blocked bar. Alex unblocked, the account tells
// the page and the muted bar takes the blocked one's place.
TEST_F(EventsPageBarTest, UnblockingABlockedAndMutedConversationCrossDissolvesToTheMutedBar) {
  open({.type = KRMConversationTypeOneToOne, .notificationLevel = KRMNotificationLevelQuiet, .alexBlocked = true});
  page->viewDidAppear(false);
  auto view = content();
  ASSERT_EQ(shownBar(), "blocked");
  auto blocked = view->currentNotificationBarView();
  EXPECT_EQ(blocked->superview(), view->notificationBarSlot());
  const auto alex = conversations.blockedAlex;
  // This changes the person and so the conversation, but the page has not been told yet. That gap
  // is what the next checks make use of.
  alex->updateWithDisplayName_firstName_isBlocked_avatarUrlSuffix("alex", "alex", false, "");
  plat::MainLoop::drainMainQueue();
  ASSERT_TRUE(page->conversation()->blockedParticipants().empty());
  // Someone else's block is not this page's news.
  page->userClient_locallyChangedBlockedForEntity(conversations.world.sam);
  EXPECT_EQ(shownBar(), "blocked");
  page->userClient_locallyChangedBlockedForEntity(alex);
  EXPECT_EQ(shownBar(), "muted");
  // Both bars live in one slot. The old one has to leave it as the new one enters, or the two
  // would lie on top of each other after the dissolve.
  EXPECT_EQ(blocked->superview(), nullptr) << "the blocked bar left the view";
  EXPECT_EQ(view->currentNotificationBarView()->superview(), view->notificationBarSlot());
  EXPECT_TRUE(view->notificationBarSlot()->layer()->hasAnimations()) << "cross-dissolving";
  // With alex blocked one to one these were disabled, so the same news has to bring them back.
  for (const auto& button : page->navigationItem()->rightBarButtonItems()) EXPECT_TRUE(button->isEnabled());
  plat::InputScript(window).advance(1);
  EXPECT_FALSE(view->notificationBarSlot()->layer()->hasAnimations());
}

TEST_F(EventsPageBarTest, AFailedUnblockTellsTheUserAndTheBarStays) {
  // No syncer behind the conversation: the unblock fails.
  open({.type = KRMConversationTypeOneToOne, .alexBlocked = true});
  ASSERT_EQ(shownBar(), "blocked");
  EXPECT_FALSE(page->isShowingAlert());
  content()->currentNotificationBarView()->didSelectButton();
  // The failure comes back later and not within the button press, so the queue is run until the
  // alert is up. The limit makes a missing alert fail the next assertion rather than hang the
  // test.
  plat::pumpMainQueueUntil([&] { return page->isShowingAlert(); }, 5000000000LL);
  ASSERT_TRUE(page->isShowingAlert());
  EXPECT_EQ(page->alertView()->alertView()->title(), KRAStrings::stringForId(KRAStringId::unblock_person_failed_title));
  EXPECT_EQ(page->alertView()->alertView()->message(),
            KRAStrings::stringForId(KRAStringId::unblock_person_failed_message));
  // Nothing about alex has changed, so the bar stays and the user can try again.
  EXPECT_EQ(shownBar(), "blocked");
  page->dismissAlertView();
}

TEST_F(EventsPageBarTest, AnInvitationFromABlockedPersonOneToOneShowsTheBlockedBarNotTheInvitation) {
  struct Case {
    const char* name;
    int32_t type;
    bool blocked;
    bool invitationShows;
  };
  // The block outweighs the invitation only one to one. In a group both show at once, the blocked
  // bar along with the invitation.
  for (const Case& c : {Case{"one to one, inviter blocked", KRMConversationTypeOneToOne, true, false},
                        Case{"one to one", KRMConversationTypeOneToOne, false, true},
                        Case{"group, inviter blocked", KRMConversationTypeGroup, true, true}}) {
    SCOPED_TRACE(c.name);
    auto record = settingstest::Conversations::record({.type = c.type, .state = KRMConversationStateInvited});
    // The options have no field set for the inviter here, so it is put into the row directly. It
    // names alex, the person whose block is switched by make().
    record.inviterPersonId = KRMPersonId("alex");
    open(make(record, c.blocked));
    ASSERT_TRUE(page->conversation()->inviter());
    auto view = content();
    EXPECT_EQ(view->isShowingInvitation(), c.invitationShows);
    EXPECT_EQ(page->invitationControlsView()->superview() != nullptr, c.invitationShows);
    EXPECT_EQ(page->invitationParticipantsInfoView()->superview() != nullptr, c.invitationShows);
    EXPECT_EQ(shownBar(), c.blocked ? "blocked" : "");
    // The input and the invitation exclude each other, so exactly one of them can be seen in each
    // case.
    EXPECT_TRUE(page->eventInputView()->isHidden() == c.invitationShows);
    // Holds in the first case too, where the blocked bar has displaced the invitation: what counts
    // is the invited state, not what is on screen.
    EXPECT_TRUE(page->navigationItem()->rightBarButtonItems().empty()) << "an invitation has no right buttons";
    TearDown();
  }
}

TEST_F(EventsPageBarTest, TheInvitationsPeopleOpenTheirProfiles) {
  open({.type = KRMConversationTypeGroup, .state = KRMConversationStateInvited});
  auto info = page->invitationParticipantsInfoController();
  ASSERT_TRUE(info);
  // The cast turns the page into its delegate interface before the comparison, so that both sides
  // point to the same part of the object.
  ASSERT_EQ(info->delegate().get(), static_cast<KRAConversationInvitationParticipantsInfoViewDelegate*>(page.get()));
  info->delegate()->participantsInfoViewController_didSelectViewProfileForPerson(*info, conversations.world.alex);
  plat::InputScript(window).advance(1);
  EXPECT_NE(navigation->topViewController(), page) << "the profile pushed";
}

// Merged into another conversation, the page shows that one: its title,
// its buttons, and the bar of the new one.
TEST_F(EventsPageBarTest, AMergeMovesThePageToTheMergedConversation) {
  open({.type = KRMConversationTypeGroup, .name = "Old name"});
  // The row id sets this conversation apart from the one opened above. It is muted while the old
  // one is not, so a muted bar at the end can only come from the new one.
  auto merged = make(settingstest::Conversations::record(
                         {.type = KRMConversationTypeGroup, .name = "New name", .notificationLevel = KRMNotificationLevelQuiet, .rowId = 7}),
                     false);
  page->conversationMerged(merged);
  EXPECT_EQ(page->conversation(), merged);
  // The navigation item keeps a conversation of its own, which has to move along with the page's
  // or the buttons would go on serving the old one.
  EXPECT_EQ(page->eventsNavigationItem()->conversation(), merged);
  EXPECT_EQ(page->navigationItem()->title(), "New name");
  plat::InputScript(window).advance(1);
  EXPECT_EQ(shownBar(), "muted");
}

}  // namespace
