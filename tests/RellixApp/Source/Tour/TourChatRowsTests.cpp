// The tour's chat screens keep the row heights the chat page measures: the
// tour's model answers while the page is still being laid out, before its
// table has its width, and the rows must not keep what was measured then.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Photos/KRFPhotoView.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "RellixApp/Source/Tour/KRAScreenTour.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"

namespace {

class TourChatRowsTest : public testing::TestWithParam<plat::Size> {
 protected:
  void SetUp() override {
    saved_ = plat::Screen::mainScreen()->bounds().size;
    plat::Screen::mainScreen()->setSize(GetParam());
    app()->resetForTesting();
    app()->becomeActive();
    KRFProductLook::shared().setupProductSettings();
    KRFApplyProductLookToPages(KRFProductLook::shared());
    stage_.world = &world_;
    stage_.window = plat::Window::windowWithFrame(plat::Screen::mainScreen()->bounds());
    stage_.window->makeKeyAndVisible();
  }
  void TearDown() override {
    stage_.advance(5);
    stage_.window->setRootViewController(nullptr);
    stage_.keep.clear();
    stage_.window.reset();
    plat::pumpMainQueueUntilIdle();
    app()->resetForTesting();
    plat::Screen::mainScreen()->setSize(saved_);
  }
  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }
  // The chat page the tour's entry `name` shows, settled as the tour
  // draws it.
  std::shared_ptr<KRAConversationEventsNavigationPageViewController> show(const std::string& name) {
    for (const auto& entry : KRAScreenTour::entries())
      if (entry.name == name) entry.show(stage_);
    stage_.advance(1);
    // As the tour does: the photos asked for are answered and faded in.
    if (world_.photos->settle()) stage_.advance(1);
    stage_.window->layoutIfNeeded();
    auto navigation = std::dynamic_pointer_cast<KRFNavigationController>(stage_.window->rootViewController());
    if (!navigation) return nullptr;
    return std::dynamic_pointer_cast<KRAConversationEventsNavigationPageViewController>(
        navigation->topViewController());
  }

  plat::ScopedVirtualClock clock_;
  plat::Size saved_;
  KRATourWorld world_;
  KRAScreenTour::Stage stage_;
};

TEST_P(TourChatRowsTest, EveryRowIsAsTallAsTheChatPageMeasuresItAtTheTablesWidth) {
  // The group screen holds a photo being sent (400 x 300, fitted to the
  // bubble) and the conversation screen a message that wraps.
  for (const std::string name : {"group", "conversation"}) {
    SCOPED_TRACE(name);
    auto page = show(name);
    ASSERT_TRUE(page) << "the entry shows no chat page";
    auto controller = page->tableViewController();
    auto table = controller->tableView();
    ASSERT_GT(table->bounds().size.width, 0);
    const int rows = table->numberOfRowsInSection(0);
    ASSERT_GT(rows, 0);
    for (int row = 0; row < rows; ++row) {
      const plat::IndexPath path{0, row};
      EXPECT_FLOAT_EQ(table->rectForRowAtIndexPath(path).size.height,
                      controller->tableView_heightForRowAtIndexPath(*table, path))
          << "row " << row;
    }
    stage_.window->setRootViewController(nullptr);
    stage_.keep.clear();
    plat::pumpMainQueueUntilIdle();
  }
}

// Every chat screen of the tour opens at its foot: the newest row (the
// failed message under the photo being sent, on the group screen) lies
// whole in the table, its end on the input bar's top edge.
TEST_P(TourChatRowsTest, TheNewestRowRestsWholeAboveTheInputBar) {
  for (const std::string name : {"group", "conversation", "sent", "answered", "typing"}) {
    SCOPED_TRACE(name);
    auto page = show(name);
    ASSERT_TRUE(page) << "the entry shows no chat page";
    auto table = page->tableViewController()->tableView();
    const int rows = table->numberOfRowsInSection(0);
    ASSERT_GT(rows, 0);
    const plat::Rect newest =
        table->convertRect_toView(table->rectForRowAtIndexPath(plat::IndexPath{0, rows - 1}), nullptr);
    const plat::Rect shown = table->convertRect_toView(table->bounds(), nullptr);
    auto inputBar = page->inputViewController()->view();
    const plat::Rect input = inputBar->convertRect_toView(inputBar->bounds(), nullptr);
    EXPECT_FLOAT_EQ(shown.origin.y + shown.size.height, input.origin.y) << "the table ends at the input bar";
    EXPECT_GE(newest.origin.y, shown.origin.y) << "the newest row starts in sight";
    EXPECT_LE(newest.origin.y + newest.size.height, input.origin.y + 0.5f) << "and ends above the input bar";
    // Below it only the row of those who have the chat open, if shown.
    const float below = table->numberOfSections() > 1 ? table->rectForSection(1).size.height : 0;
    EXPECT_NEAR(newest.origin.y + newest.size.height + below, input.origin.y, 0.5) << "at the table's foot";
    EXPECT_TRUE(table->hasScrolledToBottom());
    EXPECT_TRUE(page->tableViewController()->isTrackingLatestEvent());
    stage_.window->setRootViewController(nullptr);
    stage_.keep.clear();
    plat::pumpMainQueueUntilIdle();
  }
}

// The group screen's one photo (400 x 300, being sent) is drawn by one
// photo view, fitted to its bubble, in the photo's row; no other row holds
// a photo view, not even a hidden one kept by a reused cell.
TEST_P(TourChatRowsTest, TheGroupScreensOnlyPhotoViewIsInThePhotosRow) {
  auto page = show("group");
  ASSERT_TRUE(page) << "the entry shows no chat page";
  auto table = page->tableViewController()->tableView();
  table->layoutIfNeeded();
  int photoViews = 0;
  for (const auto& path : table->indexPathsForVisibleRows()) {
    auto cell = std::dynamic_pointer_cast<KRAConversationEventChatMessageTableCellView>(table->cellForRowAtIndexPath(path));
    if (!cell) continue;
    SCOPED_TRACE("row " + std::to_string(path.row));
    const auto& strip = cell->photoFilmstrip();
    if (strip->isHidden()) {
      EXPECT_TRUE(strip->subviews().empty()) << "a text row with " << strip->subviews().size() << " photo views";
      continue;
    }
    for (const auto& view : strip->subviews()) {
      ++photoViews;
      const plat::Rect photo = view->convertRect_toView(view->bounds(), table);
      const plat::Rect row = table->rectForRowAtIndexPath(path);
      EXPECT_GT(photo.size.height, 150) << "fitted to the bubble";
      EXPECT_NEAR(photo.size.height, photo.size.width * 300 / 400, 0.5);
      EXPECT_GE(photo.origin.y, row.origin.y);
      EXPECT_LE(photo.origin.y + photo.size.height, row.origin.y + row.size.height) << "inside its row";
    }
  }
  EXPECT_EQ(photoViews, 1);
}

// The photo the group's message carries is drawn from the tour's picture
// of it, at its own size, not left as an empty box or the error mark.
TEST_P(TourChatRowsTest, TheGroupScreensPhotoShowsThePictureItCarries) {
  auto page = show("group");
  ASSERT_TRUE(page) << "the entry shows no chat page";
  auto table = page->tableViewController()->tableView();
  table->layoutIfNeeded();
  std::shared_ptr<KRFPhotoView> photo;
  for (const auto& path : table->indexPathsForVisibleRows()) {
    auto cell = std::dynamic_pointer_cast<KRAConversationEventChatMessageTableCellView>(table->cellForRowAtIndexPath(path));
    if (!cell || cell->photoFilmstrip()->isHidden()) continue;
    for (const auto& view : cell->photoFilmstrip()->subviews())
      if (auto p = std::dynamic_pointer_cast<KRFPhotoView>(view)) photo = p;
  }
  ASSERT_TRUE(photo) << "no photo view on the group screen";
  const auto image = photo->imageView()->image();
  ASSERT_TRUE(image) << "the photo is an empty box";
  EXPECT_NE(image, KRFPhotoView::errorImage());
  EXPECT_EQ(image->pixelWidth(), 400);
  EXPECT_EQ(image->pixelHeight(), 300);
}

// The tour's photos client: the build's picture for a URL it made, a
// failure for one it did not (the photo view's failed state), and no way
// out of its folder.
TEST(TourPhotos, AnswersItsPicturesAndFailsOtherUrls) {
  struct Case {
    std::string url;
    bool found;
  };
  const Case cases[] = {{"https://photos.rellix.test/p400x300", true},
                        {"https://photos.rellix.test/p1x1", false},
                        {"https://photos.rellix.test/../tour-photos/p400x300", true},
                        {"https://photos.rellix.test/p400x300/..", false},
                        {"", false}};
  KRATourPhotos photos;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    int code = -1;
    std::shared_ptr<plat::Image> image;
    photos.photoForUrl_widthType_completionHandler(
        c.url, 0, [&](int32_t answered, std::shared_ptr<plat::Image> got) {
          code = answered;
          image = got;
        });
    EXPECT_EQ(code == 0, c.found);
    EXPECT_EQ(image != nullptr, c.found);
  }
  EXPECT_TRUE(photos.settle()) << "it was asked";
  EXPECT_FALSE(photos.settle()) << "not since";
}

INSTANTIATE_TEST_SUITE_P(Screens, TourChatRowsTest, testing::Values(plat::kScreenSize480, plat::kScreenSize568),
                         [](const testing::TestParamInfo<plat::Size>& info) {
                           return "Height" + std::to_string(static_cast<int>(info.param.height));
                         });

}  // namespace
