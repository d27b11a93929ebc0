// The tour's chat screens keep the row heights the chat page measures: the
// tour's model answers while the page is still being laid out, before its
// table has its width, and the rows must not keep what was measured then.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "Framework/Source/KRFNavigationController.h"
#include "Framework/Source/KRFPageLook.h"
#include "Framework/Source/KRFProductLook.h"
#include "Framework/Source/KRFTableView.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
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

INSTANTIATE_TEST_SUITE_P(Screens, TourChatRowsTest, testing::Values(plat::kScreenSize480, plat::kScreenSize568),
                         [](const testing::TestParamInfo<plat::Size>& info) {
                           return "Height" + std::to_string(static_cast<int>(info.param.height));
                         });

}  // namespace
