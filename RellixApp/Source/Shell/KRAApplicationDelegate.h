// Drives the launch: first any pending upgrade alert, then what the last
// runs' crashes call for, and only then the real start (look, model root,
// window and root page). Afterwards it hands each lifecycle event on to
// whoever keeps state across it: the crash detector, the upgrade alert, the
// model root and the root page.
//
// Main thread only; the platform's application loop calls it.
#pragma once

#include <functional>
#include <memory>

#include "Model/Source/Implementation/KRMRoot.h"
#include "Toolbox/KIPHTTPFetcherActivityBridge.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Shell/KRACrashDetector.h"
#include "RellixApp/Source/Shell/KRAUpgradeAlertViewController.h"

class KRAWindowDelegate {
 public:
  virtual ~KRAWindowDelegate() = default;
  virtual void deviceDidShake() = 0;
};

// The window; a shake tells its delegate.
class KRAWindow : public plat::Window {
 public:
  static std::shared_ptr<KRAWindow> windowWithFrame(plat::Rect frame);
  std::shared_ptr<KRAWindowDelegate> windowDelegate() const { return windowDelegate_.lock(); }
  void setWindowDelegate(const std::weak_ptr<KRAWindowDelegate>& delegate) { windowDelegate_ = delegate; }
  // A shake tells the delegate; other motions are ignored, and go no
  // further up the chain.
  void motionEnded_withEvent(plat::EventSubtype subtype, const plat::Event& event) override;

 protected:
  KRAWindow() = default;
  friend class plat::View;

 private:
  std::weak_ptr<KRAWindowDelegate> windowDelegate_;
};

class KRAApplicationDelegate : public plat::ApplicationDelegate,
                               public KRAWindowDelegate,
                               public KRMRootObserver,
                               public std::enable_shared_from_this<KRAApplicationDelegate> {
 public:
  using ModelRootMaker = std::function<std::shared_ptr<KRMRoot>(bool shouldResetAccounts)>;
  using RootViewControllerMaker = std::function<std::shared_ptr<plat::ViewController>(const std::shared_ptr<KRMRoot>&)>;
  struct Parts {
    ModelRootMaker makeModelRoot;                 // none: no model root (the screens show no data)
    RootViewControllerMaker makeRootViewController;  // none: the first-run page
    std::function<void()> obliterateAllData;      // none: the model's
    std::shared_ptr<KRACrashDetector> crashDetector;              // none: the shared one
    std::shared_ptr<KRAUpgradeAlertViewController> upgradeAlert;  // none: the shared one
    bool modelRootIsShared = false;  // another owner (the demo session) takes it down
  };
  static std::shared_ptr<KRAApplicationDelegate> delegateWithParts(Parts parts);

  bool application_didFinishLaunchingWithOptions(plat::ScreenApplication& app, const plat::Dictionary& options) override;
  void application_didFinishLaunchingAfterUpgradeCheckWithOptions(plat::ScreenApplication& app,
                                                                  const plat::Dictionary& options);
  void application_didFinishLaunchingAfterCrashCheckWithOptions(plat::ScreenApplication& app,
                                                                const plat::Dictionary& options);
  void setupProductSettings();
  void setupModelRoot();
  void teardownModelRoot();

  void applicationDidBecomeActive(plat::ScreenApplication&) override;
  void applicationWillResignActive(plat::ScreenApplication&) override;
  void applicationWillEnterForeground(plat::ScreenApplication&) override;
  void applicationDidEnterBackground(plat::ScreenApplication&) override;
  void applicationWillTerminate(plat::ScreenApplication&) override;
  void applicationDidReceiveMemoryWarning(plat::ScreenApplication&) override;
  bool application_openURL_sourceApplication(plat::ScreenApplication&, const std::string& url,
                                             const std::string& source) override;
  // The push service's answers go to the model root; a payload goes to the
  // model root and then to the root page, saying whether the user was in
  // the application when it came.
  void application_didRegisterForRemoteNotificationsWithDeviceToken(plat::ScreenApplication&,
                                                                    const std::vector<uint8_t>& token) override;
  void application_didFailToRegisterForRemoteNotificationsWithError(plat::ScreenApplication&,
                                                                    const std::string& error) override;
  void application_didReceiveRemoteNotification(plat::ScreenApplication& app, const plat::Dictionary& payload) override;

  void root_didAddUserClient(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&) override;
  void root_didReceiveUpgradeState_upgradeUrl(const std::shared_ptr<KRMRoot>&, int32_t state,
                                              const std::string& url) override;
  void deviceDidShake() override;

  std::shared_ptr<KRAWindow> window() const { return window_; }
  std::shared_ptr<KRMRoot> modelRoot() const { return modelRoot_; }
  std::shared_ptr<plat::ViewController> rootViewController() const { return rootViewController_; }
  std::shared_ptr<KRACrashDetector> crashDetector() const { return crashDetector_; }
  // Counts the sign-in page's loading as network activity, from the real
  // start on.
  std::shared_ptr<KIPHTTPFetcherActivityBridge> activityBridge() const { return activityBridge_; }
  bool isShowingUpgradeAlert() const { return isShowingUpgradeAlert_; }
  // The last launch stage that ran (0 before the launch).
  int launchStage() const { return launchStage_; }
  bool didObliterateAllData() const { return didObliterate_; }

 private:
  explicit KRAApplicationDelegate(Parts parts) : parts_(std::move(parts)) {}
  void ensureWindow();

  Parts parts_;
  std::shared_ptr<KRAWindow> window_;
  std::shared_ptr<KRACrashDetector> crashDetector_;
  std::shared_ptr<KRAUpgradeAlertViewController> upgradeAlert_;
  std::shared_ptr<KRMRoot> modelRoot_;
  std::shared_ptr<KRMRoot> sharedModelRoot_;
  std::shared_ptr<plat::ViewController> rootViewController_;
  std::shared_ptr<KIPHTTPFetcherActivityBridge> activityBridge_;
  bool isShowingUpgradeAlert_ = false;
  int launchStage_ = 0;
  bool didObliterate_ = false;
};
