// The crash-recovery state on the virtual clock: state × event → new state,
// alert and wipe; and the launch stages around it.
#include <gtest/gtest.h>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/AlertView.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"
#include "RellixApp/Source/Shell/KRACrashDetector.h"
#include "tests/RellixApp/Source/Shell/FakeCrashEnvironment.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using rellix::test::Heard;

// Each detector made here stands for one launch of the process. The stored state lives in the
// shared user defaults and carries over from one detector to the next, while heard_ scripts the
// crash marker and waiting report and records exits, wipes and uploads. A test stores a state,
// sets the marker, launches, and then moves the virtual clock or answers the alert.
class CrashRecoveryTest : public testing::Test {
 protected:
  void SetUp() override {
    plat::UserDefaults::resetStandardUserDefaults();
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    // Alerts are shown as subviews of a window, so there has to be a key window before a detector
    // can show one.
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
    window_->makeKeyAndVisible();
  }
  void TearDown() override {
    // Pumping first lets an alert still queued appear and be caught. The search has to come before
    // the application is reset, because it asks the application for its key window.
    plat::pumpMainQueueUntilIdle();
    dismissAlertsLeftShowing();
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    plat::UserDefaults::resetStandardUserDefaults();
  }
  // A shown alert keeps itself alive until it is answered, so one left
  // showing is a leak that the leak checker reports only when no stale
  // pointer happens to hide it: the test fails here instead, every time.
  void dismissAlertsLeftShowing() {
    std::vector<std::shared_ptr<plat::Window>> windows{window_};
    // The tests that run the delegate get a window of the delegate's own, so an alert may hang
    // there and not in window_.
    if (auto key = plat::ScreenApplication::sharedApplication()->keyWindow()) windows.push_back(key);
    for (const auto& w : windows) {
      // Walks a copy of the list, since dismissing an alert can take it out of the window's
      // subviews during the loop.
      for (const auto& v : std::vector<std::shared_ptr<plat::View>>(w->subviews())) {
        auto alert = std::dynamic_pointer_cast<plat::AlertView>(v);
        if (!alert || !alert->isVisible()) continue;
        ADD_FAILURE() << "an alert was left showing: " << alert->message();
        // With the delegate cleared, the dismissal is not taken for the user's answer and cannot
        // change the state or resume a held launch during teardown.
        alert->setDelegate({});
        alert->dismissWithClickedButtonIndex_animated(alert->cancelButtonIndex(), false);
      }
    }
  }
  // One launch of the process: a new detector over the stored state.
  std::shared_ptr<KRACrashDetector> launchDetector() {
    return KRACrashDetector::detectorWithUserDefaults_environment(plat::UserDefaults::standardUserDefaults(), rellix::test::fakeCrashEnvironment(heard_));
  }
  // Writes the state behind the detector's back, as an earlier launch would have left it; a
  // detector launched afterwards starts from it.
  void store(int32_t state) {
    plat::UserDefaults::standardUserDefaults()->setInteger_forKey(state, kCrashRecoveryStateKey);
  }
  int64_t stored() { return plat::UserDefaults::standardUserDefaults()->integerForKey(kCrashRecoveryStateKey); }
  // Moves the time and then runs what has become due; a timer's effect can be read only after
  // both.
  void advance(double seconds) {
    plat::VirtualClock::advanceSeconds(seconds);
    plat::pumpMainQueueUntilIdle();
  }

  rellix::test::TemporaryHome home_;
  plat::ScopedVirtualClock clock_;
  std::shared_ptr<plat::Window> window_;
  std::shared_ptr<Heard> heard_ = std::make_shared<Heard>();
};

// Without a crash, stored 0 becomes 1 and anything higher becomes 2. With a crash the state rises
// by one and stops at 5: stored 2 gives 3, stored 5 stays 5.
TEST_F(CrashRecoveryTest, LaunchStepByStoredStateAndCrashMarker) {
  struct Case {
    int32_t stored;
    bool crashed;
    int32_t after;
    const char* message;  // key of the recovery message, or null
    // Whether the stability timer runs after the launch: it does in states 2 and 3, but not in 1,
    // nor in 4 and 5, where waiting alone does not lower the state.
    bool timer;
  };
  const Case cases[] = {
      {0, false, 1, nullptr, false},
      {1, false, 2, nullptr, true},
      {1, true, 2, nullptr, true},
      // A launch that never became stable but did not crash counts afresh.
      {2, false, 2, nullptr, true},
      {3, false, 2, nullptr, true},
      {4, false, 2, nullptr, true},
      {5, false, 2, nullptr, true},
      // Real crashes escalate.
      {2, true, 3, "crash_recovery_message_reset", true},
      {3, true, 4, "crash_recovery_message_reauthenticate", false},
      {4, true, 5, "crash_recovery_message_reinstall", false},
      {5, true, 5, "crash_recovery_message_reinstall", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored << (c.crashed ? " crashed" : ""));
    store(c.stored);
    // Set again for each case, because the launch consumes the marker.
    heard_->marker = c.crashed;
    auto d = launchDetector();
    EXPECT_TRUE(d->application_didFinishLaunchingWithOptions());
    EXPECT_EQ(d->crashRecoveryState(), c.after);
    EXPECT_EQ(stored(), c.after) << "persisted before anything else";
    EXPECT_FALSE(heard_->marker) << "the marker is consumed";
    if (c.message) {
      // Stops the test here if there is no message, since the next line dereferences it.
      ASSERT_TRUE(d->recoveryMessage());
      EXPECT_EQ(*d->recoveryMessage(), KRALocalizedStrings::mainBundleStrings()->localizedStringForKey_value(c.message, ""));
    } else {
      EXPECT_FALSE(d->recoveryMessage());
    }
    EXPECT_EQ(d->isStabilityTimerRunning(), c.timer);
  }
}

// The first launch takes 1 to 2 and the other four stay at 2, since a launch cut short without a
// marker is not a crash. The crashes that follow therefore start from 2 and give 3, 4 and 5.
TEST_F(CrashRecoveryTest, ShortKilledLaunchesNeverResetOrWipe) {
  store(1);
  for (int launch = 0; launch < 5; ++launch) {
    auto d = launchDetector();
    d->application_didFinishLaunchingWithOptions();
    // Three seconds is short of the seven needed for stability, so the state cannot fall back to 1
    // between launches.
    advance(3);  // killed after 3 s: no crash marker
    EXPECT_EQ(d->crashRecoveryState(), 2) << launch;
  }
  // Three crashes in a row do escalate.
  for (int32_t expected : {3, 4, 5}) {
    // Each launch has used up the marker, so every further crash needs a new one.
    heard_->marker = true;
    auto d = launchDetector();
    d->application_didFinishLaunchingWithOptions();
    EXPECT_EQ(d->crashRecoveryState(), expected);
  }
}

TEST_F(CrashRecoveryTest, StabilityNeedsSevenUninterruptedSeconds) {
  store(1);
  auto d = launchDetector();
  d->application_didFinishLaunchingWithOptions();
  d->applicationDidBecomeActive();
  advance(5);
  d->applicationDidEnterBackground();
  EXPECT_FALSE(d->isStabilityTimerRunning());
  d->applicationDidBecomeActive();
  advance(6.9);
  EXPECT_EQ(d->crashRecoveryState(), 2) << "the timer started again and needs a full 7 s";
  advance(0.2);
  EXPECT_EQ(d->crashRecoveryState(), 1);
  EXPECT_EQ(stored(), 1);
}

TEST_F(CrashRecoveryTest, TerminationAndAddingAnAccount) {
  // Stored 2 with a crash launches into 3, so the clean termination below has a raised state to
  // lower.
  store(2);
  heard_->marker = true;
  auto d = launchDetector();
  d->application_didFinishLaunchingWithOptions();
  EXPECT_EQ(d->crashRecoveryState(), 3);
  d->applicationWillTerminate();
  EXPECT_EQ(stored(), 2) << "a clean termination lowers the state by one";
  // Starts the second half from a known state: with the marker set, 3 launches into 4, one of the
  // states without a stability timer.
  store(3);
  heard_->marker = true;
  auto e = launchDetector();
  e->application_didFinishLaunchingWithOptions();
  EXPECT_EQ(e->crashRecoveryState(), 4);
  EXPECT_FALSE(e->isStabilityTimerRunning());
  // Adding an account is the way out of state 4: it drops to 2 at once and starts the timer the
  // launch had left off, after which seven quiet seconds bring it to 1.
  e->didAddAccount();
  EXPECT_EQ(e->crashRecoveryState(), 2);
  EXPECT_TRUE(e->isStabilityTimerRunning());
  // Exactly seven seconds are enough; the limit itself counts as stable.
  advance(7);
  EXPECT_EQ(e->crashRecoveryState(), 1);
}

TEST_F(CrashRecoveryTest, AlertAnswersByState) {
  struct Case {
    // The state before the launch. The marker is set in each case, so the alert being answered
    // belongs to the next state up: stored 3 shows the alert of state 4.
    int32_t stored;
    bool accept;
    KRACrashAlertOutcome outcome;
    // The state after the answer, not after the launch: in the last row the launch raises 4 to 5
    // and declining then sets it to 2.
    int32_t after;
    int exits;
    int wipedLogs;
    bool uploading;
  };
  // Accepting uploads the reports in states 3 and 4 and in 4 also asks for all data to be cleared;
  // in 5 it ends the process without an upload. Declining wipes the crash log in all three and
  // lets the launch go on.
  const Case cases[] = {
      {2, true, KRACrashAlertOutcome::Continue, 3, 0, 0, true},
      {2, false, KRACrashAlertOutcome::Continue, 3, 0, 1, false},
      {3, true, KRACrashAlertOutcome::ClearAllData, 4, 0, 0, true},
      {3, false, KRACrashAlertOutcome::Continue, 4, 0, 1, false},
      {4, true, KRACrashAlertOutcome::Continue, 5, 1, 0, false},
      // The way past the reinstall state: the launch goes on, counted afresh.
      {4, false, KRACrashAlertOutcome::Continue, 2, 0, 1, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "stored " << c.stored << (c.accept ? " accept" : " decline"));
    *heard_ = Heard{};
    store(c.stored);
    heard_->marker = true;
    auto d = launchDetector();
    d->application_didFinishLaunchingWithOptions();
    // Left empty until the callback runs, so that "not called yet" can be told apart from an
    // answer of Continue.
    std::optional<KRACrashAlertOutcome> outcome;
    d->showCrashAlertIfNeeded([&](KRACrashAlertOutcome o) { outcome = o; });
    auto alert = d->currentAlert();
    ASSERT_TRUE(alert);
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->title(), KRAStrings::stringForId(KRAStringId::crash_recovery_title));
    // Stored 2 launches into 3, where the callback runs at once and the alert stays up beside the
    // launch. From stored 3 on, the callback waits for the button.
    const bool holds = c.stored >= 3;
    EXPECT_EQ(outcome.has_value(), !holds) << "wiping and reinstalling wait for the answer";
    EXPECT_EQ(alert->numberOfButtons(), 2);
    // Button 1 accepts and the cancel button declines. Without animation the answer takes effect
    // within this call, so the checks below need no pumping.
    alert->dismissWithClickedButtonIndex_animated(c.accept ? 1 : alert->cancelButtonIndex(), false);
    if (c.exits == 0) {
      ASSERT_TRUE(outcome);
      EXPECT_EQ(*outcome, c.outcome);
    } else {
      // The fake environment only counts the exit and returns, so the test lives on to see that
      // the callback was not run as well.
      EXPECT_FALSE(outcome) << "the launch ends with the process";
    }
    EXPECT_EQ(d->crashRecoveryState(), c.after);
    EXPECT_EQ(heard_->exits, c.exits);
    EXPECT_EQ(heard_->wipedCrashLogs, c.wipedLogs);
    EXPECT_EQ(heard_->uploading, c.uploading);
  }
}

// Stored 1 without a crash launches into 2, which has no recovery message; whether an alert
// appears then depends on a waiting report alone.
TEST_F(CrashRecoveryTest, ReportQuestionOnlyWhenAReportWaits) {
  store(1);
  auto d = launchDetector();
  d->application_didFinishLaunchingWithOptions();
  bool went = false;
  d->showCrashAlertIfNeeded([&](KRACrashAlertOutcome) { went = true; });
  plat::pumpMainQueueUntilIdle();
  EXPECT_TRUE(went);
  EXPECT_FALSE(d->currentAlert());
  heard_->hasReport = true;
  // Same detector and same state as before, with only the report added. The completion may be null
  // when nobody waits for the answer.
  d->showCrashAlertIfNeeded(nullptr);
  plat::pumpMainQueueUntilIdle();
  ASSERT_TRUE(d->currentAlert());
  EXPECT_EQ(d->currentAlert()->message(), KRAStrings::stringForId(KRAStringId::crash_recovery_message_reset));
  d->currentAlert()->dismissWithClickedButtonIndex_animated(1, false);
  EXPECT_TRUE(heard_->uploading);
}

TEST_F(CrashRecoveryTest, DelegateWipesOnlyAfterTheUserAgrees) {
  plat::ScreenApplication::sharedApplication()->resetForTesting();
  // Together with the marker this launches into 4, the state whose accepted alert asks for all
  // data to be cleared.
  store(3);
  heard_->marker = true;
  int obliterated = 0;
  bool reset = false;
  KRAApplicationDelegate::Parts parts;
  // Only built here; the launch step that raises the state runs inside the delegate's own launch.
  parts.crashDetector = launchDetector();
  parts.upgradeAlert = KRAUpgradeAlertViewController::controllerWithUserDefaults(plat::UserDefaults::standardUserDefaults());
  // Removes the stored state as a real wipe would. The later check for 4 can therefore pass only
  // if the state is written again after the wipe.
  parts.obliterateAllData = [&] {
    ++obliterated;
    plat::UserDefaults::standardUserDefaults()->removeObjectForKey(kCrashRecoveryStateKey);
  };
  // A null root is enough: the launch still reaches its last stage with a window and a root page.
  // The flag is kept to see what the delegate asks for.
  parts.makeModelRoot = [&](bool shouldReset) {
    reset = shouldReset;
    return std::shared_ptr<KRMRoot>();
  };
  auto delegate = KRAApplicationDelegate::delegateWithParts(parts);
  auto app = plat::ScreenApplication::sharedApplication();
  delegate->application_didFinishLaunchingWithOptions(*app, {});
  EXPECT_EQ(delegate->launchStage(), 2) << "held at the alert";
  EXPECT_EQ(obliterated, 0) << "nothing is wiped before the user answers";
  auto alert = delegate->crashDetector()->currentAlert();
  ASSERT_TRUE(alert);
  alert->dismissWithClickedButtonIndex_animated(1, false);
  EXPECT_EQ(obliterated, 1);
  EXPECT_EQ(stored(), 4) << "the state survives the wipe";
  EXPECT_EQ(delegate->launchStage(), 3);
  // The data went through obliterateAllData, so the model root is not asked to reset the accounts
  // as well.
  EXPECT_FALSE(reset);
  ASSERT_TRUE(delegate->window());
  EXPECT_TRUE(delegate->rootViewController());
}

TEST_F(CrashRecoveryTest, SuggestedUpgradeHoldsTheLaunchUntilAnswered) {
  plat::ScreenApplication::sharedApplication()->resetForTesting();
  // Launches into 2 without a message, so no crash alert adds a second hold and the upgrade alert
  // is the only thing to answer.
  store(1);
  auto upgrade = KRAUpgradeAlertViewController::controllerWithUserDefaults(plat::UserDefaults::standardUserDefaults());
  upgrade->setPersistentUpgradeState(1);
  upgrade->setPersistentUpgradeUrl("https://example.invalid/update");
  KRAApplicationDelegate::Parts parts;
  parts.crashDetector = launchDetector();
  parts.upgradeAlert = upgrade;
  int roots = 0;
  parts.makeModelRoot = [&](bool) {
    ++roots;
    return std::shared_ptr<KRMRoot>();
  };
  auto delegate = KRAApplicationDelegate::delegateWithParts(parts);
  auto app = plat::ScreenApplication::sharedApplication();
  std::vector<std::string> opened;
  // Records the address instead of opening it, and answers true as if it had been opened.
  app->setURLOpener([&](const std::string& url) {
    opened.push_back(url);
    return true;
  });
  delegate->application_didFinishLaunchingWithOptions(*app, {});
  EXPECT_TRUE(delegate->isShowingUpgradeAlert());
  // Stage 1 comes before the stage 2 at which the crash alert holds a launch: the upgrade question
  // is put first, and no model root exists yet.
  EXPECT_EQ(delegate->launchStage(), 1);
  EXPECT_EQ(roots, 0);
  EXPECT_FALSE(upgrade->showUpgradeAlertWithCompletion([] {})) << "once per stay in the foreground";
  auto alert = upgrade->currentAlert();
  ASSERT_TRUE(alert);
  alert->dismissWithClickedButtonIndex_animated(1, false);  // the upgrade button
  EXPECT_EQ(opened, std::vector<std::string>{"https://example.invalid/update"});
  EXPECT_EQ(delegate->launchStage(), 3);
  // The launch resumes after the upgrade button too, and goes through the rest once, building a
  // single root.
  EXPECT_EQ(roots, 1);
  EXPECT_FALSE(delegate->isShowingUpgradeAlert());
}

}  // namespace
