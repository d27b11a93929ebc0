// The root page rendered at @2 on both phone sizes and compared with its
// goldens (tests/RellixApp/Source/Root/goldens; RELLIX_UPDATE_GOLDENS=1
// rewrites them): the first-run page under the connection-error bar, the
// conversation list under the ongoing-call bar with a new-event toast, and
// a page half-way through its push.
#include <gtest/gtest.h>

#include <filesystem>

#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "tests/Support/PlainTextPage.h"
#include "tests/RellixApp/Source/Root/RootFakes.h"
#include "tests/Support/ScreenGoldenTest.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// Each test puts a root page into a screen-sized window, moves a virtual clock to a chosen moment
// and compares the window with a stored image. Test and root share the model, so a field is set
// before the call that makes the root read it: ahead of show() for what decides the front page,
// later for calls and events the root is told of. Time passes through advance(), which lets a
// picture be taken in mid-animation.
class RootGoldenTest : public rellix::test::ScreenGoldenTest {
 protected:
  void SetUp() override {
    ScreenGoldenTest::SetUp();
    window_ = plat::Window::windowWithFrame(plat::Screen::mainScreen()->bounds());
  }
  void TearDown() override {
    // Runs out the toast or push that a test stopped part-way, while the window still has its
    // root. The window and root_ both hold the page, so both let go before the queue is pumped.
    advance(5);
    if (window_) window_->setRootViewController(nullptr);
    root_.reset();
    plat::pumpMainQueueUntilIdle();
    ScreenGoldenTest::TearDown();
  }
  void show() {
    root_ = KRAPhoneRootViewController::initWithModel_pages(model_, KRAApplicationRootPages());
    window_->setRootViewController(root_);
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
  }
  void advance(double seconds) { plat::InputScript(window_).advance(seconds); }
  void expectGolden(const std::string& name) {
    expectWindowMatchesGolden(window_, "tests/RellixApp/Source/Root/goldens", name);
  }

  rellix::test::TemporaryHome home_;
  // Declared ahead of the window, model and root, so it is in place before they are made and
  // outlives them.
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<rellix::test::FakeRootModel> model_ = std::make_shared<rellix::test::FakeRootModel>();
  std::shared_ptr<KRAPhoneRootViewController> root_;
};

TEST_P(RootGoldenTest, FirstRunUnderTheConnectionErrorBar) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  model_->hasAccounts = false;
  model_->connectionError = true;
  show();
  // The first-run page's entrance is over.
  advance(1);
  expectGolden("root-first-run-offline");
}

TEST_P(RootGoldenTest, TheListUnderTheCallBarWithAToast) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  show();
  auto call = rellix::test::identityToken<KRMTavlo>();
  model_->calls = {call};
  // The call began 75 * 60 + 3 = 4503 seconds ago; the 0.6 advanced below makes that 4503.6, still
  // within the same whole second.
  model_->callStart = plat::Date::dateWithTimeIntervalSinceNow(-75 * 60 - 3).timeIntervalSince1970();
  root_->tavlo_didShow(call, false);
  KRAPhoneRootModel::EventFacts facts;
  facts.eventType = 1;
  facts.senderName = "Alex Rivera";
  facts.messageText = "Saturday works for me!";
  // Set before the root is told, since the message itself carries only nulls and the facts come
  // from the model.
  model_->nextEvent = facts;
  root_->root_receivedNewEvent(nullptr, nullptr);
  advance(0.6);
  expectGolden("root-list-call-toast");
}

TEST_P(RootGoldenTest, APageHalfWayThroughItsPush) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  show();
  auto nav = root_->conversationsNavigationController();
  ASSERT_TRUE(nav);
  nav->pushViewController_animated(rellix::test::PlainTextPage::pageWithTitle_text("Weekend plans", "Saturday works for me!"), true);
  // Stops inside the animated push; a long enough advance would picture the finished page instead.
  advance(0.2);
  expectGolden("root-push-half-way");
}

RELLIX_SCREEN_GOLDEN_SIZES(RootGoldenTest);

}  // namespace
