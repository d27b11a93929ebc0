#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"

#include "Common/Source/KRCLoggingCategories.h"
#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Framework/Source/Web/KTMOAuth2ViewControllerTouchPage.h"
#include "Model/Source/Implementation/KRMModel.h"
#include "Platform/UI/Screen.h"
#include "Platform/Text/Font.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "RellixApp/Source/AccountSetup/KRAOOBViewController.h"
#include "RellixApp/Source/Shell/KRASettings.h"

std::shared_ptr<KRAWindow> KRAWindow::windowWithFrame(plat::Rect frame) { return plat::View::make<KRAWindow>(frame); }

void KRAWindow::motionEnded_withEvent(plat::EventSubtype subtype, const plat::Event&) {
  if (subtype != plat::EventSubtype::MotionShake) return;
  if (auto d = windowDelegate()) d->deviceDidShake();
}

std::shared_ptr<KRAApplicationDelegate> KRAApplicationDelegate::delegateWithParts(Parts parts) {
  return std::shared_ptr<KRAApplicationDelegate>(new KRAApplicationDelegate(std::move(parts)));
}

// Alerts need a window to stand in before the real start (a pending
// upgrade, the recovery alerts), so the window exists from the first stage;
// its root page comes in stage 3.
void KRAApplicationDelegate::ensureWindow() {
  if (window_) return;
  window_ = KRAWindow::windowWithFrame(plat::Screen::mainScreen()->bounds());
  window_->setWindowDelegate(weak_from_this());
  window_->makeKeyAndVisible();
}

bool KRAApplicationDelegate::application_didFinishLaunchingWithOptions(plat::ScreenApplication& app,
                                                                       const plat::Dictionary& options) {
  launchStage_ = 1;
  // The launch alerts come before the product look is set: they read in its
  // family too.
  plat::Font::setSystemFontsInAppFamily(true);
  KRCInitializeTimebase();
  KRASettings::sharedSettings();
  crashDetector_ = parts_.crashDetector ? parts_.crashDetector : KRACrashDetector::sharedCrashDetector();
  upgradeAlert_ = parts_.upgradeAlert ? parts_.upgradeAlert
                                      : KRAUpgradeAlertViewController::sharedUpgradeAlertViewController();
  ensureWindow();
  std::weak_ptr<KRAApplicationDelegate> weak = weak_from_this();
  plat::ScreenApplication* application = &app;  // the process's one application outlives the launch
  const plat::Dictionary launchOptions = options;
  isShowingUpgradeAlert_ = upgradeAlert_->showUpgradeAlertWithCompletion([weak, application, launchOptions] {
    auto self = weak.lock();
    if (!self) return;
    self->application_didFinishLaunchingAfterUpgradeCheckWithOptions(*application, launchOptions);
    self->isShowingUpgradeAlert_ = false;
  });
  if (!isShowingUpgradeAlert_) application_didFinishLaunchingAfterUpgradeCheckWithOptions(app, options);
  return true;
}

void KRAApplicationDelegate::application_didFinishLaunchingAfterUpgradeCheckWithOptions(
    plat::ScreenApplication& app, const plat::Dictionary& options) {
  launchStage_ = 2;
  crashDetector_->application_didFinishLaunchingWithOptions();
  std::weak_ptr<KRAApplicationDelegate> weak = weak_from_this();
  plat::ScreenApplication* application = &app;
  const plat::Dictionary launchOptions = options;
  crashDetector_->showCrashAlertIfNeeded([weak, application, launchOptions](KRACrashAlertOutcome outcome) {
    auto self = weak.lock();
    if (!self) return;
    if (outcome == KRACrashAlertOutcome::ClearAllData) {
      // Only after the user said yes; the state is set again afterwards so
      // that it survives the removal of the user defaults.
      const int32_t state = self->crashDetector_->crashRecoveryState();
      if (self->parts_.obliterateAllData)
        self->parts_.obliterateAllData();
      else
        KRMModel::obliterateAllData();
      self->didObliterate_ = true;
      self->crashDetector_->setCrashRecoveryState(state);
    }
    self->application_didFinishLaunchingAfterCrashCheckWithOptions(*application, launchOptions);
  });
}

void KRAApplicationDelegate::application_didFinishLaunchingAfterCrashCheckWithOptions(
    plat::ScreenApplication&, const plat::Dictionary& options) {
  if (launchStage_ >= 3) return;
  launchStage_ = 3;
  activityBridge_ = KIPHTTPFetcherActivityBridge::init();
  activityBridge_->addStartNotificationNames_stopNotificationNames({kKTMOAuth2WebViewStartedLoading},
                                                                  {kKTMOAuth2WebViewStoppedLoading});
  setupProductSettings();
  setupModelRoot();
  ensureWindow();
  rootViewController_ = parts_.makeRootViewController ? parts_.makeRootViewController(modelRoot_ ? modelRoot_ : sharedModelRoot_)
                                                      : KRAOOBViewController::initWithCompletionHandler(nullptr);
  window_->setRootViewController(rootViewController_);
  window_->makeKeyAndVisible();
  if (modelRoot_) modelRoot_->applicationDidFinishLaunchingWithOptions(options);
  // A push that launched the application: the user was not in it.
  const auto push = options.find(plat::kApplicationLaunchOptionsRemoteNotificationKey);
  if (push != options.end() && push->second.isDictionary())
    if (auto root = std::dynamic_pointer_cast<KRARootViewController>(rootViewController_))
      root->didReceiveRemoteNotification_wasApplicationActive(push->second.dictionaryValue(), false);
}

void KRAApplicationDelegate::setupProductSettings() {
  KRFProductLook::shared().setupProductSettings();
  KRFApplyProductLookToPages(KRFProductLook::shared());
  auto names = KRFProductLook::shared().valuesFor("KRMModel", "setUnknownPersonFirstName:unknownPersonDisplayName:");
  if (!names.empty() && names.front().size() == 2)
    KRMModel::setUnknownPersonFirstName_unknownPersonDisplayName(names.front()[0].text, names.front()[1].text);
}

void KRAApplicationDelegate::setupModelRoot() {
  if (!parts_.makeModelRoot) return;
  const bool reset = crashDetector_->crashRecoveryState() == KRACrashRecoveryStateResetAccounts;
  auto root = parts_.makeModelRoot(reset);
  if (root) root->addObserver(shared_from_this());
  // A root owned elsewhere is shown, but its life is its owner's business.
  if (parts_.modelRootIsShared)
    sharedModelRoot_ = root;
  else
    modelRoot_ = root;
}

void KRAApplicationDelegate::teardownModelRoot() {
  if (sharedModelRoot_) sharedModelRoot_->removeObserver(shared_from_this());
  sharedModelRoot_.reset();
  if (!modelRoot_) return;
  modelRoot_->removeObserver(shared_from_this());
  modelRoot_->goOfflineWithShutdown(true);
  modelRoot_.reset();
}

void KRAApplicationDelegate::applicationDidBecomeActive(plat::ScreenApplication&) {
  if (crashDetector_) crashDetector_->applicationDidBecomeActive();
  if (modelRoot_) modelRoot_->applicationDidBecomeActive();
}

void KRAApplicationDelegate::applicationWillResignActive(plat::ScreenApplication&) {
  if (crashDetector_) crashDetector_->applicationWillResignActive();
  if (modelRoot_) modelRoot_->applicationWillResignActive();
}

void KRAApplicationDelegate::applicationWillEnterForeground(plat::ScreenApplication&) {
  if (modelRoot_) modelRoot_->applicationWillEnterForeground();
}

void KRAApplicationDelegate::applicationDidEnterBackground(plat::ScreenApplication&) {
  if (upgradeAlert_) upgradeAlert_->applicationDidEnterBackground();
  if (crashDetector_) crashDetector_->applicationDidEnterBackground();
  if (modelRoot_) modelRoot_->applicationDidEnterBackground();
}

void KRAApplicationDelegate::applicationWillTerminate(plat::ScreenApplication&) {
  if (crashDetector_) crashDetector_->applicationWillTerminate();
  if (window_) window_->setRootViewController(nullptr);
  rootViewController_.reset();
  if (modelRoot_) modelRoot_->applicationWillTerminate();
  teardownModelRoot();
}

void KRAApplicationDelegate::application_didRegisterForRemoteNotificationsWithDeviceToken(
    plat::ScreenApplication&, const std::vector<uint8_t>& token) {
  if (modelRoot_) modelRoot_->applicationDidRegisterForRemoteNotificationsWithDeviceToken(token);
}

void KRAApplicationDelegate::application_didFailToRegisterForRemoteNotificationsWithError(plat::ScreenApplication&,
                                                                                         const std::string& error) {
  if (modelRoot_) modelRoot_->applicationDidFailToRegisterForRemoteNotificationsWithError(error);
}

void KRAApplicationDelegate::application_didReceiveRemoteNotification(plat::ScreenApplication& app,
                                                                      const plat::Dictionary& payload) {
  if (modelRoot_) modelRoot_->applicationDidReceiveRemoteNotification(payload);
  if (auto root = std::dynamic_pointer_cast<KRARootViewController>(rootViewController_))
    root->didReceiveRemoteNotification_wasApplicationActive(payload,
                                                           app.applicationState() == plat::ApplicationState::Active);
}

void KRAApplicationDelegate::applicationDidReceiveMemoryWarning(plat::ScreenApplication&) {
  if (modelRoot_) modelRoot_->applicationDidReceiveMemoryWarning();
}

bool KRAApplicationDelegate::application_openURL_sourceApplication(plat::ScreenApplication&, const std::string& url,
                                                                   const std::string&) {
  auto root = std::dynamic_pointer_cast<KRARootViewController>(rootViewController_);
  return root && root->openIncomingURL(plat::URL::URLWithString(url));
}

void KRAApplicationDelegate::root_didAddUserClient(const std::shared_ptr<KRMRoot>&,
                                                   const std::shared_ptr<KRMUserClient>&) {
  if (crashDetector_) crashDetector_->didAddAccount();
  // An account added elsewhere than on the root's own sign-in page.
  if (auto root = std::dynamic_pointer_cast<KRAPhoneRootViewController>(rootViewController_))
    if (!root->isShowingAuthentication()) root->loadProperFrontViewController();
}

void KRAApplicationDelegate::root_didReceiveUpgradeState_upgradeUrl(const std::shared_ptr<KRMRoot>&, int32_t state,
                                                                    const std::string& url) {
  if (!upgradeAlert_) return;
  upgradeAlert_->setPersistentUpgradeState(state);
  upgradeAlert_->setPersistentUpgradeUrl(url);
  upgradeAlert_->showUpgradeAlertWithCompletion([] {});
}

void KRAApplicationDelegate::deviceDidShake() {
  if (auto root = std::dynamic_pointer_cast<KRARootViewController>(rootViewController_)) root->showSendFeedback();
}
