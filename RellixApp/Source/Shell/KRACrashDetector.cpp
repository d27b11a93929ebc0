/*
 * Turns a stored recovery state and the crash marker into a decision at each launch. The launch
 * step moves the state and picks a message; showing the alert then either lets the launch go on at
 * once or keeps its continuation until the user answers. A one-shot timer brings the state back to
 * stable once the application has stayed active long enough, and the lifecycle events start and
 * cancel it. The launch step has to run before the alert is asked for, since it sets the message
 * the alert shows.
 */
#include "RellixApp/Source/Shell/KRACrashDetector.h"

#include <cstdlib>
#include <filesystem>
#include <vector>

#include "CrashReporter/TarnwickController.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/Dispatch/Queue.h"
#include "RellixApp/Source/Shell/KRACrashMarker.h"

// The detector tests each of these functions before calling it, so an environment may leave some
// of them empty.
KRACrashDetectorEnvironment KRACrashDetectorEnvironment::processEnvironment() {
  KRACrashDetectorEnvironment env;
  env.crashMarkerExists = [] { return KRACrashMarker::exists(); };
  env.clearCrashMarker = [] { KRACrashMarker::clear(); };
  // The reporter answers on its own queue; the detector comes back to the
  // main queue itself.
  env.hasReportToUpload = [](std::function<void(bool)> answer) {
    KavoraTarnwickController::sharedInstance()->hasReportToUpload(std::move(answer));
  };
  env.setUploadingEnabled = [](bool on) { KavoraTarnwickController::sharedInstance()->setUploadingEnabled(on); };
  // The reports go, the folder stays: the running reporter writes the next
  // crash's dump into it.
  env.wipeCrashLog = [] {
    // The entries are collected before the first one is removed, because changing a directory
    // while iterating over it gives unspecified results. A missing folder sets the error code and
    // leaves the list empty.
    std::error_code ec;
    std::vector<std::filesystem::path> entries;
    for (auto it = std::filesystem::directory_iterator(KRACrashMarker::crashFolder(), ec);
         !ec && it != std::filesystem::directory_iterator(); it.increment(ec))
      entries.push_back(it->path());
    for (const auto& entry : entries) std::filesystem::remove_all(entry, ec);
  };
  env.exitProcess = [](int status) { std::exit(status); };
  return env;
}

namespace {
std::shared_ptr<KRACrashDetector>& sharedSlot() {
  static std::shared_ptr<KRACrashDetector> shared;
  return shared;
}
}  // namespace

std::shared_ptr<KRACrashDetector> KRACrashDetector::sharedCrashDetector() {
  auto& s = sharedSlot();
  if (!s)
    s = detectorWithUserDefaults_environment(plat::UserDefaults::standardUserDefaults(),
                                             KRACrashDetectorEnvironment::processEnvironment());
  return s;
}

// Whoever still holds the old instance keeps it alive; the next call for the shared one builds a
// new detector that reads the state from the defaults again.
void KRACrashDetector::resetSharedCrashDetector() { sharedSlot().reset(); }

std::shared_ptr<KRACrashDetector> KRACrashDetector::detectorWithUserDefaults_environment(
    std::shared_ptr<plat::UserDefaults> defaults, KRACrashDetectorEnvironment environment) {
  return std::shared_ptr<KRACrashDetector>(new KRACrashDetector(std::move(defaults), std::move(environment)));
}

KRACrashDetector::KRACrashDetector(std::shared_ptr<plat::UserDefaults> defaults, KRACrashDetectorEnvironment environment)
    : defaults_(std::move(defaults)), environment_(std::move(environment)) {
  crashRecoveryState_ = static_cast<int32_t>(defaults_->integerForKey(kCrashRecoveryStateKey));
}

void KRACrashDetector::setCrashRecoveryState(int32_t state) {
  crashRecoveryState_ = state;
  defaults_->setInteger_forKey(state, kCrashRecoveryStateKey);
  // Written out at once, since the process may crash moments later and the next launch has to find
  // this value.
  defaults_->synchronize();
}

std::optional<std::string> KRACrashDetector::crashRecoveryStateString() const {
  static const char* const names[] = {"None", "Stable", "Unstable", "ResetAcconts", "ClearAllData", "Reinstall"};
  // The setter takes any number, so the range is checked before the state indexes the table.
  if (crashRecoveryState_ < 0 || crashRecoveryState_ > 5) return std::nullopt;
  return names[crashRecoveryState_];
}

bool KRACrashDetector::application_didFinishLaunchingWithOptions() {
  int32_t s = crashRecoveryState_;
  lastLaunchCrashed_ = environment_.crashMarkerExists && environment_.crashMarkerExists();
  // Cleared as soon as it is read, so that one crash counts for one launch only.
  if (environment_.clearCrashMarker) environment_.clearCrashMarker();
  if (s >= KRACrashRecoveryStateUnstable && !lastLaunchCrashed_) {
    // The last run never became stable but did not crash either (killed,
    // signed out, sent away): nothing to recover from, count afresh.
    s = KRACrashRecoveryStateUnstable;
  } else if (s >= 0 && s <= 4) {
    // A normal start goes from 1 to 2 and the timer brings it back to 1. If the run crashes before
    // that, the next launch finds 2 and the marker and goes to 3, then to 4 and 5 with further
    // early crashes; 5 stays 5.
    s = s + 1;
  } else if (s != KRACrashRecoveryStateReinstall) {
    s = KRACrashRecoveryStateStable;  // a stored value outside the table
  }
  // Stored before the rest of the launch runs, so that a crash during the launch itself is met by
  // the raised state next time.
  setCrashRecoveryState(s);
  switch (s) {
    case KRACrashRecoveryStateResetAccounts:
      recoveryMessage_ = KRAStrings::stringForId(KRAStringId::crash_recovery_message_reset);
      break;
    case KRACrashRecoveryStateClearAllData:
      recoveryMessage_ = KRAStrings::stringForId(KRAStringId::crash_recovery_message_reauthenticate);
      break;
    case KRACrashRecoveryStateReinstall:
      recoveryMessage_ = KRAStrings::stringForId(KRAStringId::crash_recovery_message_reinstall);
      break;
    default: recoveryMessage_.reset(); break;
  }
  // Of the states let through here, the timer's own check accepts Unstable and ResetAccounts; the
  // two higher ones wait for an answer or a new account.
  if (s != KRACrashRecoveryStateNone && s != KRACrashRecoveryStateStable) startStabilityTimerIfNeeded();
  return true;
}

void KRACrashDetector::showAlert(const std::string& message, bool withCancel) {
  auto self = shared_from_this();
  alert_ = plat::AlertView::alertViewWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      KRAStrings::stringForId(KRAStringId::crash_recovery_title), message, self,
      withCancel ? KRAStrings::stringForId(KRAStringId::common_decline) : "",
      {KRAStrings::stringForId(KRAStringId::common_ok)});
  alert_->show();
}

// Takes one of three ways. A message in state 4 or 5 keeps the continuation until the button is
// pressed; the state 3 message is shown while the launch goes on; without a message the launch
// goes on first and the reporter is asked afterwards.
void KRACrashDetector::showCrashAlertIfNeeded(std::function<void(KRACrashAlertOutcome)> then) {
  if (recoveryMessage_ && !recoveryMessage_->empty()) {
    const bool holdsLaunch = crashRecoveryState_ == KRACrashRecoveryStateClearAllData ||
                             crashRecoveryState_ == KRACrashRecoveryStateReinstall;
    showAlert(*recoveryMessage_, true);
    if (holdsLaunch) {
      pendingThen_ = std::move(then);
      return;
    }
    if (then) then(KRACrashAlertOutcome::Continue);
    return;
  }
  if (then) then(KRACrashAlertOutcome::Continue);
  if (!environment_.hasReportToUpload) return;
  std::weak_ptr<KRACrashDetector> weak = weak_from_this();
  environment_.hasReportToUpload([weak](bool hasReport) {
    if (!hasReport) return;
    // The answer may come on the reporter's queue, while alerts and the detector's state belong to
    // the main one. The weak pointer lets the detector go away in the meantime.
    plat::DispatchQueue::mainQueue()->async([weak] {
      if (auto self = weak.lock())
        self->showAlert(KRAStrings::stringForId(KRAStringId::crash_recovery_message_reset), true);
    });
  });
}

void KRACrashDetector::alertView_clickedButtonAtIndex(plat::AlertView& alert, int index) {
  const bool declined = index == alert.cancelButtonIndex();
  // Moved out and emptied before anything else runs, so the continuation runs at most once and may
  // itself lead to another alert. It is empty for alerts that did not hold the launch.
  auto then = std::move(pendingThen_);
  pendingThen_ = nullptr;
  alert_.reset();
  // The state tells which alert was answered. Accepting here ends the process, so the continuation
  // is dropped on that way.
  if (crashRecoveryState_ == KRACrashRecoveryStateReinstall) {
    if (!declined) {
      if (environment_.exitProcess) environment_.exitProcess(0);
      return;
    }
    // Not now: the launch goes on, and only new crashes count again.
    if (environment_.wipeCrashLog) environment_.wipeCrashLog();
    // The state has to change before the timer is asked for, because the timer does not start in
    // state 5.
    setCrashRecoveryState(KRACrashRecoveryStateUnstable);
    startStabilityTimerIfNeeded();
    if (then) then(KRACrashAlertOutcome::Continue);
    return;
  }
  // For the other alerts the answer is about the reports: declining deletes them, accepting turns
  // uploading on. In state 4 the same yes also agrees to the wipe, and a no continues with the
  // data kept.
  if (declined) {
    if (environment_.wipeCrashLog) environment_.wipeCrashLog();
  } else if (environment_.setUploadingEnabled) {
    environment_.setUploadingEnabled(true);
  }
  if (then)
    then(!declined && crashRecoveryState_ == KRACrashRecoveryStateClearAllData ? KRACrashAlertOutcome::ClearAllData
                                                                                 : KRACrashAlertOutcome::Continue);
}

bool KRACrashDetector::shouldStartStabilityTimer() const {
  return !isStabilityTimerRunning() && (crashRecoveryState_ == KRACrashRecoveryStateUnstable ||
                                        crashRecoveryState_ == KRACrashRecoveryStateResetAccounts);
}

// The timer is held weakly, so one that is gone counts as not running, just like an invalidated
// one.
bool KRACrashDetector::isStabilityTimerRunning() const {
  auto timer = stabilityTimer_.lock();
  return timer && timer->isValid();
}

// Can be called repeatedly: a running timer is left alone. After a cancel the full interval starts
// over, so the seconds must pass in one active stretch.
void KRACrashDetector::startStabilityTimerIfNeeded() {
  if (!shouldStartStabilityTimer()) return;
  std::weak_ptr<KRACrashDetector> weak = weak_from_this();
  auto timer = plat::Timer::scheduledTimerWithTimeInterval_repeats_block(
      kCrashDetectorStabilitySeconds, false, [weak](const std::shared_ptr<plat::Timer>&) {
        if (auto self = weak.lock()) self->didStabilize();
      });
  stabilityTimer_ = timer;
}

void KRACrashDetector::invalidateStabilityTimer() {
  if (auto timer = stabilityTimer_.lock()) timer->invalidate();
  stabilityTimer_.reset();
}

// A crash after this point does not escalate: the next launch goes from 1 to 2 even with the
// marker there, and shows no recovery message.
void KRACrashDetector::didStabilize() { setCrashRecoveryState(KRACrashRecoveryStateStable); }

void KRACrashDetector::applicationDidBecomeActive() { startStabilityTimerIfNeeded(); }
void KRACrashDetector::applicationWillResignActive() { invalidateStabilityTimer(); }
void KRACrashDetector::applicationDidEnterBackground() { invalidateStabilityTimer(); }

void KRACrashDetector::applicationWillTerminate() {
  // Takes back one step for an orderly end: 2 is stored as 1, so the next launch arrives at 2
  // again. None stays, as there is nothing below it.
  if (crashRecoveryState_ != KRACrashRecoveryStateNone) setCrashRecoveryState(crashRecoveryState_ - 1);
  invalidateStabilityTimer();
}

void KRACrashDetector::didAddAccount() {
  // An account added after the wipe stage shows that the user got through, so the state drops from
  // 4 to 2, where the timer can run and bring it to stable.
  if (crashRecoveryState_ == KRACrashRecoveryStateClearAllData) setCrashRecoveryState(KRACrashRecoveryStateUnstable);
  startStabilityTimerIfNeeded();
}
