// The chat page around the event table: links in messages go to the root's
// routing (which asks before acting on the application's own links), the
// new-messages bar follows the table's count, End goes to the newest
// event, and a right click on a message opens its copy menu.
#include <gtest/gtest.h>

#include "Framework/Source/Pages/KRARootViewController.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/KeyCommands.h"
#include "Platform/UI/Pasteboard.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationsListApplicationPages.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

using convtest::World;

class NoLiveTavlo : public KRAConversationLiveTavloModel {
 public:
  bool hasActiveTavlo() const override { return false; }
  std::optional<plat::Date> tavloStartTime() const override { return std::nullopt; }
  std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const override { return {}; }
};

// The root as the page sees it: it records the links and shown states.
class FakeRoot : public KRFViewController, public KRARootViewController {
 public:
  static std::shared_ptr<FakeRoot> make() { return std::shared_ptr<FakeRoot>(new FakeRoot()); }
  void openOutgoingURL(const plat::URL& url) override { links.push_back(url.absoluteString()); }
  void resumeURL(const plat::URL&) override {}
  void showSendFeedback() override {}
  void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>&, bool, const plat::URL&) override {}
  void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>&, bool, const plat::URL&) override {}
  void conversation_didShow(const std::shared_ptr<KRMConversation>&, bool shown) override { shownStates.push_back(shown); }
  void tavlo_didShow(const std::shared_ptr<KRMTavlo>&, bool) override {}
  bool hideOngoingTavloBarForTavlo_animated_completion(const std::shared_ptr<KRMTavlo>&, bool,
                                                       std::function<void()>) override {
    return false;
  }
  void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>&, bool,
                                               KRADismissCompletion) override {}
  bool openIncomingURL(const plat::URL&) override { return false; }
  void didReceiveRemoteNotification_wasApplicationActive(const plat::Dictionary&, bool) override {}
  std::shared_ptr<KRAConversationEventHandler> conversationEventHandler() const override { return nullptr; }
  void setConversationEventHandler(const std::weak_ptr<KRAConversationEventHandler>&) override {}
  std::shared_ptr<KRAOngoingTavloTapHandler> ongoingTavloTapHandler() const override { return nullptr; }
  void setOngoingTavloTapHandler(const std::weak_ptr<KRAOngoingTavloTapHandler>&) override {}
  std::vector<std::string> links;
  std::vector<bool> shownStates;
};

class EventsPageTest : public ::testing::Test {
 protected:
  void SetUp() override {
    page = KRAConversationEventsNavigationPageViewController::initWithModel_liveTavloModel(
        world.model, std::make_shared<NoLiveTavlo>());
    root->addChildViewController(page);
    window = plat::Window::windowWithFrame(plat::Rect{{0, 0}, {320, 480}});
    page->view()->setFrame(window->bounds());
    window->addSubview(page->view());
    page->view()->layoutIfNeeded();
    page->viewWillAppear(false);
    page->viewDidAppear(false);
    page->layoutContent();
  }
  void TearDown() override {
    window.reset();
    page.reset();
    plat::pumpMainQueueUntilIdle();
  }
  // A cell of the table as the table made it.
  std::shared_ptr<KRAConversationEventChatMessageTableCellView> chatCell(int row) {
    auto table = page->tableViewController()->tableView();
    table->setNeedsLayout();
    table->layoutIfNeeded();
    return std::dynamic_pointer_cast<KRAConversationEventChatMessageTableCellView>(
        table->cellForRowAtIndexPath(plat::IndexPath{0, row}));
  }
  World world;
  std::shared_ptr<FakeRoot> root = FakeRoot::make();
  std::shared_ptr<KRAConversationEventsNavigationPageViewController> page;
  std::shared_ptr<plat::Window> window;
};

TEST_F(EventsPageTest, ALinkInAMessageGoesToTheRootsRoutingNeverStraightOut) {
  ASSERT_TRUE(world.model->answer(0, {world.event(KRMConversationEventTypeChat, world.alex, 10, 101, "see the link")}));
  auto cell = chatCell(0);
  ASSERT_TRUE(cell);
  cell->styledLabel_didSelectLinkWithURL(cell->messageLabel(), "com.kavora.tavlos://videochat?h=h1");
  EXPECT_EQ(root->links, std::vector<std::string>{"com.kavora.tavlos://videochat?h=h1"});
  EXPECT_EQ(root->shownStates, std::vector<bool>{true});
}

// The first page of a chat opened from the list often comes while the
// page has no height yet: once laid out, the message rests at the table's
// foot, in sight (the table's frame goes through its own setter, which
// keeps the bottom row in place).
TEST_F(EventsPageTest, AFirstPageThatCameBeforeTheLayoutShowsAtTheFootOnceLaidOut) {
  page->view()->setFrame(plat::Rect{{0, 0}, {320, 0}});
  page->view()->layoutIfNeeded();
  page->layoutContent();
  ASSERT_TRUE(world.model->answer(0, {world.event(KRMConversationEventTypeChat, world.alex, 10, 201, "Are you there?")}));
  page->view()->setFrame(window->bounds());
  page->view()->layoutIfNeeded();
  page->layoutContent();
  auto table = page->tableViewController()->tableView();
  table->layoutIfNeeded();
  ASSERT_GT(table->numberOfRowsInSection(0), 0);
  const int last = table->numberOfRowsInSection(0) - 1;
  const plat::Rect row = table->rectForRowAtIndexPath(plat::IndexPath{0, last});
  const float top = row.origin.y - table->contentOffset().y, bottom = top + row.size.height;
  EXPECT_GE(top, 0) << "the newest row in sight";
  EXPECT_NEAR(bottom, table->bounds().size.height, 0.5) << "at the table's foot";
}

// The same with rows whose height follows the width: a photo being sent
// (fitted to the bubble) and a failed message that wraps, at both phone
// sizes. Measured at no width, the photo's row was the cell's 64-point
// least and the message one line; once the page has its size, every row
// and every photo is as tall as the page measures it at the table's
// width, and the newest row lies whole above the input bar.
TEST_F(EventsPageTest, RowsThatCameAtNoWidthGetTheirHeightsAndTheNewestRowRestsAboveTheInputBar) {
  for (const plat::Size size : {plat::kScreenSize480, plat::kScreenSize568}) {
    SCOPED_TRACE(std::to_string(static_cast<int>(size.height)));
    auto chat = KRAConversationEventsNavigationPageViewController::initWithModel_liveTavloModel(
        world.model, std::make_shared<NoLiveTavlo>());
    root->addChildViewController(chat);
    auto screen = plat::Window::windowWithFrame(plat::Rect{{0, 0}, size});
    screen->addSubview(chat->view());
    chat->view()->setFrame(plat::Rect{});
    chat->view()->layoutIfNeeded();
    chat->viewWillAppear(false);
    chat->viewDidAppear(false);
    chat->layoutContent();
    EXPECT_EQ(chat->tableViewController()->tableView()->frame().size.height, 0) << "no height, not less";
    const int64_t now = World::kBase + 3600 * World::kSecond;
    ASSERT_TRUE(world.model->answer(
        0, {world.eventAt(KRMConversationEventTypeChat, world.me, now - 20 * World::kSecond, 1,
                          "This one did not get through, and its text wraps onto a second line at this width"),
            world.eventAt(KRMConversationEventTypeChat, world.me, now - 40 * World::kSecond, 101, "", {{400, 300}}),
            world.event(KRMConversationEventTypeChat, world.sam, 300, 201, "Count me in"),
            world.event(KRMConversationEventTypeChat, world.alex, 200, 201, "Send the photos from last year"),
            world.event(KRMConversationEventTypeRename, world.sam, 100)}));
    chat->view()->setFrame(screen->bounds());
    chat->view()->layoutIfNeeded();
    auto controller = chat->tableViewController();
    auto table = controller->tableView();
    table->layoutIfNeeded();
    ASSERT_EQ(table->bounds().size.width, size.width);
    const int rows = table->numberOfRowsInSection(0);
    ASSERT_EQ(rows, 5);
    for (int row = 0; row < rows; ++row) {
      const plat::IndexPath path{0, row};
      EXPECT_FLOAT_EQ(table->rectForRowAtIndexPath(path).size.height,
                      controller->tableView_heightForRowAtIndexPath(*table, path))
          << "row " << row;
    }
    // The page opens at its foot: the newest row whole above the input bar.
    const plat::Rect newest =
        table->convertRect_toView(table->rectForRowAtIndexPath(plat::IndexPath{0, rows - 1}), nullptr);
    auto inputBar = chat->inputViewController()->view();
    const plat::Rect input = inputBar->convertRect_toView(inputBar->bounds(), nullptr);
    const plat::Rect shown = table->convertRect_toView(table->bounds(), nullptr);
    EXPECT_GE(newest.origin.y, shown.origin.y) << "the newest row starts in sight";
    EXPECT_LE(newest.origin.y + newest.size.height, input.origin.y + 0.5f) << "and ends above the input bar";
    EXPECT_NEAR(newest.origin.y + newest.size.height, input.origin.y, 0.5) << "at the table's foot";
    // The photo's row: taller than the least a cell has, and its photo
    // view as tall as the photo fitted to the bubble.
    const plat::Rect photoRow = table->rectForRowAtIndexPath(plat::IndexPath{0, 3});
    EXPECT_GT(photoRow.size.height, 150) << "the photo's row";
    table->scrollToRowAtIndexPath_atScrollPosition_animated(plat::IndexPath{0, 3}, plat::TableViewScrollPosition::Middle,
                                                            false);
    table->layoutIfNeeded();
    auto photoCell = std::dynamic_pointer_cast<KRAConversationEventChatMessageTableCellView>(
        table->cellForRowAtIndexPath(plat::IndexPath{0, 3}));
    ASSERT_TRUE(photoCell);
    photoCell->layoutIfNeeded();
    const plat::Rect photos = photoCell->photoFilmstrip()->frame();
    EXPECT_FLOAT_EQ(photoCell->frame().size.height, photoRow.size.height) << "the cell fills its row";
    EXPECT_GT(photos.size.height, 100) << "the photo view, " << photos.size.width << " wide";
    EXPECT_FLOAT_EQ(photos.size.height, photos.size.width * 300 / 400) << "the photo fitted at its own shape";
    chat->removeFromParentViewController();
    chat->view()->removeFromSuperview();
    plat::pumpMainQueueUntilIdle();
  }
}

TEST_F(EventsPageTest, TheNewMessagesBarFollowsTheTablesCount) {
  ASSERT_TRUE(world.model->answer(0, world.renames(1, 30)));
  auto table = page->tableViewController();
  table->scrollViewWillBeginDragging(*table->tableView());
  EXPECT_TRUE(page->newEventsButton()->isHidden());
  table->conversation_receivedNewEvent(world.conversation, world.event(KRMConversationEventTypeChat, world.alex, 100));
  table->conversation_receivedNewEvent(world.conversation, world.event(KRMConversationEventTypeChat, world.sam, 101));
  EXPECT_TRUE(page->isShowingNewEventsBar());
  EXPECT_FALSE(page->newEventsButton()->isHidden());
  EXPECT_NE(page->newEventsButton()->titleForState(plat::kControlStateNormal).find('2'), std::string::npos);
  const plat::Rect bar = page->newEventsButton()->frame();
  const plat::Rect tableFrame = table->view()->frame();
  EXPECT_FLOAT_EQ(bar.origin.y + bar.size.height, tableFrame.origin.y + tableFrame.size.height) << "over the table's foot";
  // Tapping it goes to the newest events and follows them.
  const size_t queries = world.model->queries.size();
  page->performAction_withObject("didSelectViewNewEvents", nullptr);
  plat::pumpMainQueueUntil([&] { return world.model->queries.size() > queries; }, 2000000000LL);
  ASSERT_GT(world.model->queries.size(), queries);
  EXPECT_EQ(world.model->queries.back().anchor, nullptr);
  EXPECT_TRUE(table->isTrackingLatestEvent());
}

TEST_F(EventsPageTest, EndOnTheKeyboardGoesToTheNewestEvent) {
  ASSERT_TRUE(world.model->answer(0, world.renames(1, 30)));
  auto table = page->tableViewController();
  table->scrollViewWillBeginDragging(*table->tableView());
  table->tableView()->setContentOffset(plat::Point{0, 0});
  const size_t queries = world.model->queries.size();
  EXPECT_TRUE(plat::KeyCommandScroll(window, plat::Point{160, 240}, plat::KeyScrollCommand::End));
  plat::pumpMainQueueUntil([&] { return world.model->queries.size() > queries; }, 2000000000LL);
  EXPECT_TRUE(table->isTrackingLatestEvent());
  EXPECT_TRUE(table->tableView()->hasScrolledToBottom());
}

TEST_F(EventsPageTest, ARightClickOnAMessageOpensItsCopyMenu) {
  ASSERT_TRUE(world.model->answer(0, {world.event(KRMConversationEventTypeChat, world.alex, 10, 101, "copy me")}));
  auto cell = chatCell(0);
  ASSERT_TRUE(cell);
  cell->layoutIfNeeded();
  const plat::Rect bubble = cell->chatBubble()->convertRect_toView(cell->chatBubble()->bounds(), nullptr);
  const plat::Point inside{bubble.origin.x + bubble.size.width / 2, bubble.origin.y + bubble.size.height / 2};
  ASSERT_TRUE(plat::KeyCommandSecondaryClick(window, inside));
  auto menu = plat::MenuController::sharedMenuController();
  EXPECT_TRUE(menu->isMenuVisible());
  EXPECT_TRUE(cell->isBubbleHighlighted());
  ASSERT_TRUE(menu->performAction(plat::MenuController::kCopy));
  EXPECT_EQ(plat::Pasteboard::generalPasteboard()->string().value_or(""), "copy me");
  EXPECT_FALSE(cell->isBubbleHighlighted());
  EXPECT_FALSE(menu->isMenuVisible());
}

}  // namespace

namespace {

// The list opens a conversation as its own page: the tile host with the
// chat in front, which the list then knows as showing that conversation.
TEST(ConversationPageFromTheList, TheListOpensTheChatOfTheRowsConversation) {
  convtest::World world;
  auto pages = KRAConversationsListApplicationPages();
  auto page = pages->conversationPage(world.conversation, plat::URL());
  auto host = std::dynamic_pointer_cast<KRATileHostNavigationPageViewController>(page);
  ASSERT_TRUE(host);
  ASSERT_TRUE(host->chatRootViewController());
  EXPECT_EQ(host->chatRootViewController()->conversation(), world.conversation);
  EXPECT_TRUE(pages->isPage_showingConversation(page, world.conversation));
  convtest::World other;
  EXPECT_FALSE(pages->isPage_showingConversation(page, other.conversation));
  EXPECT_FALSE(pages->isPage_showingConversation(nullptr, world.conversation));
  page.reset();
  host.reset();
  plat::MainLoop::drainMainQueue();
}

}  // namespace
