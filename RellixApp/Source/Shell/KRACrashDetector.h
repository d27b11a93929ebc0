// The launch guard: counts launches that crashed before they became stable
// and escalates the recovery (reset the accounts, then clear all data, at
// last advise reinstalling), with its alert also asking before crash
// reports are sent. Only a real crash counts: the launch step looks for the
// crash marker, so a launch that was killed, signed out or sent to the
// background before it became stable starts the count again instead of
// raising it. Clearing all data waits for the user's yes, and the reinstall
// alert has a way on ("Not now" continues the launch with a fresh count).
//
// The state lives in the user defaults under "CrashRecoveryStateKey".
// Main thread only; the stability timer runs on the main run loop.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/Timer.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/AlertView.h"

inline constexpr const char* kCrashRecoveryStateKey = "CrashRecoveryStateKey";
inline constexpr double kCrashDetectorStabilitySeconds = 7.0;

enum KRACrashRecoveryState : int32_t {
  KRACrashRecoveryStateNone = 0,
  KRACrashRecoveryStateStable = 1,
  KRACrashRecoveryStateUnstable = 2,
  KRACrashRecoveryStateResetAccounts = 3,
  KRACrashRecoveryStateClearAllData = 4,
  KRACrashRecoveryStateReinstall = 5,
};

// What the detector needs of the crash reporter and the process.
struct KRACrashDetectorEnvironment {
  std::function<bool()> crashMarkerExists;
  std::function<void()> clearCrashMarker;
  // Answers whether a stored report waits for the user's consent.
  std::function<void(std::function<void(bool)>)> hasReportToUpload;
  std::function<void(bool)> setUploadingEnabled;
  std::function<void()> wipeCrashLog;
  std::function<void(int)> exitProcess;
  // The process's own: the crash marker, the crash folder under the
  // caches, exit().
  static KRACrashDetectorEnvironment processEnvironment();
};

// How the launch goes on after the crash alert.
enum class KRACrashAlertOutcome {
  Continue,       // no alert that holds the launch, or the user let it go on
  ClearAllData,   // the user agreed to delete all data: wipe, then go on
};

class KRACrashDetector : public plat::AlertViewDelegate, public std::enable_shared_from_this<KRACrashDetector> {
 public:
  static std::shared_ptr<KRACrashDetector> sharedCrashDetector();
  static std::shared_ptr<KRACrashDetector> detectorWithUserDefaults_environment(
      std::shared_ptr<plat::UserDefaults> defaults, KRACrashDetectorEnvironment environment);
  // Drops the shared instance (tests).
  static void resetSharedCrashDetector();

  int32_t crashRecoveryState() const { return crashRecoveryState_; }
  void setCrashRecoveryState(int32_t state);
  std::optional<std::string> crashRecoveryStateString() const;
  bool needsReinstall() const { return crashRecoveryState_ == KRACrashRecoveryStateReinstall; }
  const std::optional<std::string>& recoveryMessage() const { return recoveryMessage_; }
  // Whether the last launch step found the crash marker.
  bool lastLaunchCrashed() const { return lastLaunchCrashed_; }

  // The launch step: advances and persists the state first.
  bool application_didFinishLaunchingWithOptions();
  // Shows the recovery alert or the crash-report question. `then` runs once
  // the launch may go on: at once, unless the alert must be answered first
  // (clearing all data, reinstalling).
  void showCrashAlertIfNeeded(std::function<void(KRACrashAlertOutcome)> then);
  std::shared_ptr<plat::AlertView> currentAlert() const { return alert_; }

  void applicationDidBecomeActive();
  void applicationWillResignActive();
  void applicationDidEnterBackground();
  void applicationWillTerminate();
  void didAddAccount();
  bool shouldStartStabilityTimer() const;
  void didStabilize();
  bool isStabilityTimerRunning() const;

  void alertView_clickedButtonAtIndex(plat::AlertView& alert, int index) override;

 private:
  KRACrashDetector(std::shared_ptr<plat::UserDefaults> defaults, KRACrashDetectorEnvironment environment);
  void startStabilityTimerIfNeeded();
  void invalidateStabilityTimer();
  void showAlert(const std::string& message, bool withCancel);

  std::shared_ptr<plat::UserDefaults> defaults_;
  KRACrashDetectorEnvironment environment_;
  int32_t crashRecoveryState_ = 0;
  std::optional<std::string> recoveryMessage_;
  std::weak_ptr<plat::Timer> stabilityTimer_;
  std::shared_ptr<plat::AlertView> alert_;
  std::function<void(KRACrashAlertOutcome)> pendingThen_;
  bool lastLaunchCrashed_ = false;
};
