// The application delegate's push entry points on a real model root: the
// device token the push service answers reaches the model root; a payload
// reaches the root page, which hears whether the user was in the
// application (a launch by a push says not); and the sign-in page's loading
// counts as network activity from the real start on.
#include <gtest/gtest.h>

#include <optional>
#include <utility>
#include <vector>

#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Framework/Source/Web/KTMOAuth2ViewControllerTouchPage.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Application/Application.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/KeyCommands.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/TextField.h"
#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"
#include "Toolbox/KIPNetworkActivityIndicator.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using rellix::test::drainModelQueues;
using rellix::test::pumpMainQueue;

// A root page that keeps the payloads it is handed.
class PushRecordingRoot : public KRFViewController, public KRARootViewController {
 public:
  // The constructor is private, so make_shared could not reach it; going through here means a page
  // is owned by a shared_ptr from the start.
  static std::shared_ptr<PushRecordingRoot> make() { return std::shared_ptr<PushRecordingRoot>(new PushRecordingRoot()); }
  void openOutgoingURL(const plat::URL&) override {}
  void resumeURL(const plat::URL&) override {}
  void showSendFeedback() override { ++feedbackRequests; }
  void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>&, bool, const plat::URL&) override {}
  void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>&, bool, const plat::URL&) override {}
  void conversation_didShow(const std::shared_ptr<KRMConversation>&, bool) override {}
  void tavlo_didShow(const std::shared_ptr<KRMTavlo>&, bool) override {}
  bool hideOngoingTavloBarForTavlo_animated_completion(const std::shared_ptr<KRMTavlo>&, bool,
                                                       std::function<void()> completion) override {
    // Runs the completion before returning, so a caller waiting for the bar to hide is not left
    // hanging; false goes back whether or not there was one.
    if (completion) completion();
    return false;
  }
  void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>&, bool,
                                               KRADismissCompletion completion) override {
    completion(0);
  }
  bool openIncomingURL(const plat::URL&) override { return false; }
  // Keeps payload and flag together in order of arrival, so a test can check both how many pushes
  // came and what each one said.
  void didReceiveRemoteNotification_wasApplicationActive(const plat::Dictionary& payload, bool active) override {
    pushes.emplace_back(payload, active);
  }
  std::shared_ptr<KRAConversationEventHandler> conversationEventHandler() const override { return nullptr; }
  void setConversationEventHandler(const std::weak_ptr<KRAConversationEventHandler>&) override {}
  std::shared_ptr<KRAOngoingTavloTapHandler> ongoingTavloTapHandler() const override { return nullptr; }
  void setOngoingTavloTapHandler(const std::weak_ptr<KRAOngoingTavloTapHandler>&) override {}

  std::vector<std::pair<plat::Dictionary, bool>> pushes;
  int feedbackRequests = 0;

 private:
  PushRecordingRoot() = default;
};

// Runs the real delegate and a real model root over a scripted platform backend, fake model parts
// and the recording page. SetUp only hands over the factories; the root is built when launch()
// finishes launching, and the tests then send events through the shared application and read the
// result from the delegate or the page. Since application, defaults and activity indicator are
// shared by the whole process, they are reset around each test.
class ApplicationEntryPointsTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::UserDefaults::resetStandardUserDefaults();
    backend_ = std::make_shared<plat::ScriptedApplicationBackend>();
    // The scripted backend is in place before the delegate is made, so whatever the launch asks of
    // the platform goes to it.
    plat::Application::setBackendForTesting(backend_);
    app()->resetForTesting();
    KIPNetworkActivityIndicator::reset();
    KRAApplicationDelegate::Parts parts;
    // Called during the launch, not here. It captures the fixture, so the delegate must not
    // outlive it; TearDown lets go of the delegate first.
    parts.makeModelRoot = [this](bool reset) {
      return KRMRoot::initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
          "B", "en", "2.1", 21234, {"cap"}, "rellix", reset, factory_);
    };
    // The same page is handed out whichever root is passed, which is how the tests can read what
    // the delegate sent to it.
    parts.makeRootViewController = [this](const std::shared_ptr<KRMRoot>&) { return page_; };
    delegate_ = KRAApplicationDelegate::delegateWithParts(parts);
    app()->setDelegate(delegate_);
  }
  void TearDown() override {
    // Termination comes first, while the delegate is still set to hear it. After the delegate is
    // released, the model and main queues are emptied, so that no leftover work runs once the
    // backend is gone or inside the next test.
    app()->terminate();
    app()->resetForTesting();
    delegate_.reset();
    drainModelQueues();
    pumpMainQueue();
    plat::Application::setBackendForTesting(nullptr);
    plat::UserDefaults::resetStandardUserDefaults();
  }
  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }
  void launch(const plat::Dictionary& options = {}) {
    app()->finishLaunchingWithOptions(options);
    // Stage 3 is a launch that went all the way; the crash-recovery tests see 1 while the upgrade
    // alert holds it and 2 while the crash alert does.
    ASSERT_EQ(delegate_->launchStage(), 3);
    ASSERT_TRUE(delegate_->modelRoot());
  }

  rellix::test::TemporaryHome home_;
  std::shared_ptr<plat::ScriptedApplicationBackend> backend_;
  std::shared_ptr<rellix::test::FakePartsFactory> factory_ = std::make_shared<rellix::test::FakePartsFactory>();
  std::shared_ptr<PushRecordingRoot> page_ = PushRecordingRoot::make();
  std::shared_ptr<KRAApplicationDelegate> delegate_;
};

// One key with a string is enough, because the tests compare whole dictionaries: payload("launch")
// equals only another payload built from the same text.
plat::Dictionary payload(const char* conversation) {
  plat::Dictionary p;
  p["c"] = plat::Value(std::string(conversation));
  return p;
}

TEST_F(ApplicationEntryPointsTest, TheDeviceTokenTheServiceAnswersReachesTheModelRoot) {
  launch();
  // Each byte is above 0x7f and the token is not text, so the comparison shows that it passes
  // through as raw bytes.
  const std::vector<uint8_t> token{0xde, 0xad, 0xbe, 0xef};
  app()->didRegisterForRemoteNotificationsWithDeviceToken(token);
  EXPECT_EQ(delegate_->modelRoot()->deviceToken(), token);
  // A failed registration keeps the token the root had.
  app()->didFailToRegisterForRemoteNotificationsWithError("no push service");
  EXPECT_EQ(delegate_->modelRoot()->deviceToken(), token);
}

TEST_F(ApplicationEntryPointsTest, APushReachesTheRootPageSayingWhetherTheUserWasInTheApplication) {
  // The payload travels in the launch options and is already with the page when launch() returns;
  // nothing is pumped in between.
  launch({{plat::kApplicationLaunchOptionsRemoteNotificationKey, plat::Value(payload("launch"))}});
  ASSERT_EQ(page_->pushes.size(), 1u) << "the push that launched the application";
  EXPECT_EQ(page_->pushes[0].first, payload("launch"));
  // False because the launch itself came from the push: the user was not yet in the application.
  EXPECT_FALSE(page_->pushes[0].second);

  const struct {
    const char* what;
    bool active;
  } cases[] = {{"in the application", true}, {"away from it", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The state changes before the push is sent. The second case goes to the background from the
    // active state that the first one left.
    if (c.active)
      app()->becomeActive();
    else
      app()->enterBackground();
    // Drops the pushes of earlier steps, on the first pass the launch push, so that a size of 1
    // and index 0 refer to this case alone.
    page_->pushes.clear();
    app()->receiveRemoteNotification(payload(c.what));
    ASSERT_EQ(page_->pushes.size(), 1u);
    EXPECT_EQ(page_->pushes[0].first, payload(c.what));
    EXPECT_EQ(page_->pushes[0].second, c.active);
  }
}

TEST_F(ApplicationEntryPointsTest, TheSignInPagesLoadingCountsAsNetworkActivity) {
  launch();
  ASSERT_TRUE(delegate_->activityBridge());
  auto indicator = delegate_->activityBridge()->indicator();
  ASSERT_TRUE(indicator);
  // The counter is compared with its value after the launch, so the test does not depend on that
  // value being zero.
  const int before = indicator->activityCounter();
  // Posted by hand without a sender or user info: no web view is needed, and the bridge has only
  // the name to go by.
  plat::NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(kKTMOAuth2WebViewStartedLoading,
                                                                                 nullptr, {});
  // The counter is read after the main queue has run, so the test holds even if the bridge passes
  // the notification on from there.
  pumpMainQueue();
  EXPECT_EQ(indicator->activityCounter(), before + 1);
  // The stop must undo exactly one start, or the indicator would go on showing activity after the
  // sign-in page has finished.
  plat::NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(kKTMOAuth2WebViewStoppedLoading,
                                                                                 nullptr, {});
  pumpMainQueue();
  EXPECT_EQ(indicator->activityCounter(), before);
}

// The desktop's shake key reaches the window from wherever the keyboard
// is, and the shake asks the root page for the feedback page; any other
// motion asks nothing.
TEST_F(ApplicationEntryPointsTest, TheShakeKeyAsksTheRootPageForFeedback) {
  launch();
  auto window = delegate_->window();
  ASSERT_TRUE(window);
  EXPECT_TRUE(plat::KeyCommandShake(window));
  EXPECT_EQ(page_->feedbackRequests, 1);

  // The field sits in the page's view and takes the keyboard focus, so this second shake begins
  // with a text field as first responder instead of the window.
  auto field = plat::TextField::textFieldWithFrame(plat::RectMake(10, 10, 200, 30));
  page_->view()->addSubview(field);
  ASSERT_TRUE(field->becomeFirstResponder());
  EXPECT_TRUE(plat::KeyCommandShake(window));
  EXPECT_EQ(page_->feedbackRequests, 2) << "a shake while typing did not reach the window";
  field->resignFirstResponder();

  // Sent straight to the window with another subtype: the count stays at 2, so the window checks
  // the kind of motion and not just that one ended.
  window->motionEnded_withEvent(plat::EventSubtype::None, plat::Event{});
  EXPECT_EQ(page_->feedbackRequests, 2);
  // Without a window there is nothing to shake, and the key reports itself as not handled.
  EXPECT_FALSE(plat::KeyCommandShake(nullptr));
}

}  // namespace
