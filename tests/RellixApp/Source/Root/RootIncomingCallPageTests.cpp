// The application's page for a ringing call: the incoming-call screen of
// the answer's invite, its accept block the root's; no invite, no page.
#include <gtest/gtest.h>

#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Dispatch/MainLoop.h"
#include "RellixApp/Source/Calls/KRATavloIncomingViewController.h"
#include "RellixApp/Source/Root/KRAApplicationRootPages.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

TEST(RootIncomingCallPage, ARingingCallsInviteGetsTheIncomingScreenAndNothingElseAPage) {
  auto pages = KRAApplicationRootPages();
  auto call = calls_test::FakeTavlo::make();
  auto answer = std::make_shared<KRMRemoteNotificationAnswer>();
  answer->tavloInvite = KRMTavloInvite::initWithTavlo_conversation_inviter(call, nullptr, nullptr);
  int accepts = 0;
  auto page = std::dynamic_pointer_cast<KRATavloIncomingViewController>(
      pages->tavloIncomingPage(answer, [&accepts] { ++accepts; }));
  ASSERT_TRUE(page);
  EXPECT_EQ(page->tavloInvite(), answer->tavloInvite);
  page->accept();
  plat::MainLoop::drainMainQueue();
  EXPECT_EQ(accepts, 1);

  EXPECT_EQ(pages->tavloIncomingPage(std::make_shared<KRMRemoteNotificationAnswer>(), [] {}), nullptr);
  EXPECT_EQ(pages->tavloIncomingPage(nullptr, [] {}), nullptr);
}

}  // namespace
