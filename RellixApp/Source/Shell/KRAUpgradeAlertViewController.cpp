/*
 * Keeps an upgrade state and link in user defaults and shows an alert for them. The constructor
 * loads both into members, the setters write changes through to the defaults, and
 * showUpgradeAlertWithCompletion() works from the members. The answer comes back to
 * alertView_clickedButtonAtIndex(), which may open the link, end the process or run the
 * completion.
 */
#include "RellixApp/Source/Shell/KRAUpgradeAlertViewController.h"

#include <cstdlib>

#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/UI/ScreenApplication.h"

namespace {
std::shared_ptr<KRAUpgradeAlertViewController>& sharedSlot() {
  static std::shared_ptr<KRAUpgradeAlertViewController> shared;
  return shared;
}
}  // namespace

std::shared_ptr<KRAUpgradeAlertViewController> KRAUpgradeAlertViewController::sharedUpgradeAlertViewController() {
  auto& s = sharedSlot();
  if (!s) s = controllerWithUserDefaults(plat::UserDefaults::standardUserDefaults());
  return s;
}

// The next request for the shared controller builds a new one, which reads the defaults again;
// holders of the old one keep it.
void KRAUpgradeAlertViewController::resetSharedUpgradeAlertViewController() { sharedSlot().reset(); }

std::shared_ptr<KRAUpgradeAlertViewController> KRAUpgradeAlertViewController::controllerWithUserDefaults(
    std::shared_ptr<plat::UserDefaults> defaults) {
  return std::shared_ptr<KRAUpgradeAlertViewController>(new KRAUpgradeAlertViewController(std::move(defaults)));
}

KRAUpgradeAlertViewController::KRAUpgradeAlertViewController(std::shared_ptr<plat::UserDefaults> defaults)
    : defaults_(std::move(defaults)), exitProcess_([](int status) { std::exit(status); }) {
  persistentUpgradeState_ = static_cast<int32_t>(defaults_->integerForKey(kUpgradeStateKey));
  persistentUpgradeUrl_ = defaults_->stringForKey(kUpgradeUrlKey).value_or("");
}

void KRAUpgradeAlertViewController::setPersistentUpgradeState(int32_t state) {
  // An unchanged value stops here, which spares a write and a synchronize.
  if (state == persistentUpgradeState_) return;
  persistentUpgradeState_ = state;
  defaults_->setInteger_forKey(state, kUpgradeStateKey);
  defaults_->synchronize();
}

void KRAUpgradeAlertViewController::setPersistentUpgradeUrl(const std::string& url) {
  if (url == persistentUpgradeUrl_) return;
  persistentUpgradeUrl_ = url;
  defaults_->setString_forKey(url, kUpgradeUrlKey);
  defaults_->synchronize();
}

std::optional<std::string> KRAUpgradeAlertViewController::persistentUpgradeStateString() const {
  switch (persistentUpgradeState_) {
    case 0: return "None";
    case 1: return "Suggested";
    case 2: return "Forced";
    default: return std::nullopt;
  }
}

bool KRAUpgradeAlertViewController::showUpgradeAlertWithCompletion(std::function<void()> completion) {
  // A state other than 1 or 2 shows nothing, and a refused call drops its completion without
  // running it.
  if (alertShown_ || (persistentUpgradeState_ != 1 && persistentUpgradeState_ != 2)) return false;
  const bool forced = persistentUpgradeState_ == 2;
  // Kept apart from the live state: if 2 becomes 1 while the alert is up, confirming it still ends
  // the process.
  stateWhenShown_ = persistentUpgradeState_;
  completion_ = std::move(completion);
  alert_ = plat::AlertView::alertViewWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
      KRAStrings::stringForId(KRAStringId::app_upgrade_title),
      KRAStrings::stringForId(forced ? KRAStringId::app_upgrade_message_forced
                                     : KRAStringId::app_upgrade_message_suggested),
      weak_from_this(), forced ? "" : KRAStrings::stringForId(KRAStringId::common_cancel),
      {KRAStrings::stringForId(KRAStringId::app_upgrade_confirm_button_title)});
  alert_->show();
  alertShown_ = true;
  return true;
}

void KRAUpgradeAlertViewController::alertView_clickedButtonAtIndex(plat::AlertView& alert, int index) {
  // Moved out and cleared, so a completion runs at most once.
  auto completion = std::move(completion_);
  completion_ = nullptr;
  alert_.reset();
  if (index != alert.cancelButtonIndex()) {
    // The link is opened before the forced case below can end the process.
    if (!persistentUpgradeUrl_.empty()) plat::ScreenApplication::sharedApplication()->openURL(persistentUpgradeUrl_);
    if (stateWhenShown_ == 2) {
      // The forced case does not run the completion, which is left for a cancel or a confirmed
      // suggestion.
      exitProcess_(0);
      return;
    }
  }
  if (completion) completion();
}

// Answering the alert leaves alertShown_ set, so further show calls return false until the
// application has entered the background.
void KRAUpgradeAlertViewController::applicationDidEnterBackground() { alertShown_ = false; }
