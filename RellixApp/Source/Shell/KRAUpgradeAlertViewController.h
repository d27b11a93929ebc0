// The server's suggested or forced upgrade, shown as an alert once per stay
// in the foreground; while it is up at launch the rest of the launch waits.
// State and page address live in the user defaults ("UpgradeStateKey",
// "UpgradeUrlKey").
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/AlertView.h"

inline constexpr const char* kUpgradeStateKey = "UpgradeStateKey";
inline constexpr const char* kUpgradeUrlKey = "UpgradeUrlKey";

class KRAUpgradeAlertViewController : public plat::AlertViewDelegate,
                                      public std::enable_shared_from_this<KRAUpgradeAlertViewController> {
 public:
  static std::shared_ptr<KRAUpgradeAlertViewController> sharedUpgradeAlertViewController();
  static std::shared_ptr<KRAUpgradeAlertViewController> controllerWithUserDefaults(
      std::shared_ptr<plat::UserDefaults> defaults);
  static void resetSharedUpgradeAlertViewController();

  int32_t persistentUpgradeState() const { return persistentUpgradeState_; }
  void setPersistentUpgradeState(int32_t state);
  const std::string& persistentUpgradeUrl() const { return persistentUpgradeUrl_; }
  void setPersistentUpgradeUrl(const std::string& url);
  std::optional<std::string> persistentUpgradeStateString() const;

  // True when an alert is now on screen; `completion` runs only when the
  // user lets the launch go on.
  bool showUpgradeAlertWithCompletion(std::function<void()> completion);
  void applicationDidEnterBackground();
  std::shared_ptr<plat::AlertView> currentAlert() const { return alert_; }

  // How the process ends after a forced upgrade (exit() unless replaced).
  void setExitProcess(std::function<void(int)> exitProcess) { exitProcess_ = std::move(exitProcess); }

  void alertView_clickedButtonAtIndex(plat::AlertView& alert, int index) override;

 private:
  explicit KRAUpgradeAlertViewController(std::shared_ptr<plat::UserDefaults> defaults);

  std::shared_ptr<plat::UserDefaults> defaults_;
  int32_t persistentUpgradeState_ = 0;
  std::string persistentUpgradeUrl_;
  bool alertShown_ = false;
  int32_t stateWhenShown_ = 0;
  std::function<void()> completion_;
  std::shared_ptr<plat::AlertView> alert_;
  std::function<void(int)> exitProcess_;
};
