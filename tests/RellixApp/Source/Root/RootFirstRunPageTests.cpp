// The application's first-run page passes both of its choices on to the
// root: get started (0) and the settings button (1), which the root
// answers with the sign-in and the settings.
#include <gtest/gtest.h>

#include <vector>

#include "Platform/Dispatch/MainLoop.h"
#include "RellixApp/Source/AccountSetup/KRAOOBViewController.h"
#include "RellixApp/Source/Root/KRAApplicationRootPages.h"

namespace {

TEST(RootFirstRunPage, TheApplicationsFirstRunPageTellsBothChoices) {
  auto pages = KRAApplicationRootPages();
  std::vector<int32_t> choices;
  auto page = std::dynamic_pointer_cast<KRAOOBViewController>(
      pages->firstRunPage([&choices](int32_t choice) { choices.push_back(choice); }));
  ASSERT_TRUE(page);
  auto view = page->oobView();
  view->settingsButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  view->getStartedView()->getStartedButton()->sendActionsForControlEvents(plat::kControlEventTouchUpInside);
  EXPECT_EQ(choices, (std::vector<int32_t>{KRAOOBChoiceSettings, KRAOOBChoiceGetStarted}));
  page.reset();
  plat::pumpMainQueueUntilIdle();
}

}  // namespace
