// The conversation page's call face: opened from a call it shows the call
// page at once; the call's end closes the page when no chat is behind it;
// hanging up tells the call to leave.
#include <gtest/gtest.h>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/Calls/KRATavloNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

using calls_test::FakeParticipant;
using calls_test::FakeTavlo;
using calls_test::ParentPage;

class TileHostTavloFaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::View::setAnimationsEnabled(false);
    tavlo->state = KRMTavloConnectionStateMediaConnected;
    tavlo->people.push_back(std::make_shared<FakeParticipant>());
    host = KRATileHostNavigationPageViewController::initWithTavlo_doneURL(tavlo, plat::URL());
    nav = KRFNavigationController::initWithRootViewController(list);
    nav->pushViewController_animated(host, false);
    plat::MainLoop::drainMainQueue();
  }
  void TearDown() override {
    plat::View::setAnimationsEnabled(true);
    plat::MainLoop::drainMainQueue();
  }
  std::shared_ptr<KRATavloNavigationPageViewController> callPage() {
    auto front = std::dynamic_pointer_cast<KRFNavigationController>(host->frontViewController());
    return front ? std::dynamic_pointer_cast<KRATavloNavigationPageViewController>(front->rootViewController()) : nullptr;
  }
  std::shared_ptr<FakeTavlo> tavlo = FakeTavlo::make();
  std::shared_ptr<ParentPage> list = ParentPage::make();
  std::shared_ptr<KRATileHostNavigationPageViewController> host;
  std::shared_ptr<KRFNavigationController> nav;
};

TEST_F(TileHostTavloFaceTest, OpenedFromACallItShowsTheCallPageAtOnce) {
  ASSERT_TRUE(callPage());
  EXPECT_EQ(callPage()->tavlo(), std::static_pointer_cast<KRATavloCall>(tavlo));
  EXPECT_EQ(host->tavloViewController(), host->frontViewController());
  EXPECT_FALSE(host->shouldShowMinorWarningDialog());
}

TEST_F(TileHostTavloFaceTest, HangingUpTellsTheCallToLeaveAndItsEndClosesThePageWithoutAChat) {
  callPage()->view();
  KRFHandleAction_withObject(callPage()->tavloViewController()->tavloControlsViewController(), "didSelectExitTavlo",
                             nullptr);
  EXPECT_EQ(tavlo->count("exit"), 1u);
  EXPECT_EQ(nav->topViewController(), host);
  tavlo->tellState(KRMTavloConnectionStateIdle);
  EXPECT_EQ(nav->topViewController(), list);
}

}  // namespace
