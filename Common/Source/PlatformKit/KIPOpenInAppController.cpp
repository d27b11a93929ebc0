/*
 * Builds the apps from the list's records, indexes them by URL scheme, and uses that index to find
 * the apps for a URL, fill a sheet with them and open the chosen one. Preparing a sheet sets the
 * current URL, the button titles and the current apps, which the later button tap reads by index.
 * Opening goes through the delegate first and the platform second. The prepared state has to be
 * forgotten before another sheet can be prepared.
 */
#include "Common/Source/PlatformKit/KIPOpenInAppController.h"

#include <algorithm>

#include "Common/Source/KRCBundleUtilities.h"
#include "Platform/Foundation/PropertyList.h"

std::shared_ptr<KIPOpenInAppController> KIPOpenInAppController::initWithAppsList_tldList_factoryDelegate(
    const plat::Array& appsList, const std::vector<std::string>& tldList, const std::shared_ptr<KIPFactoryDelegate>& factory,
    const std::shared_ptr<KIPOpenInPlatform>& platform, const std::shared_ptr<KIPOpenInMenu>& menu) {
  // The constructor is protected, so make_shared could not reach it.
  std::shared_ptr<KIPOpenInAppController> c(new KIPOpenInAppController());
  c->configure(appsList, tldList, factory, platform, menu);
  return c;
}

// Appends to the apps and the scheme index without clearing them, so it is meant to run once for
// each controller; a second run would list the apps twice.
void KIPOpenInAppController::configure(const plat::Array& appsList, const std::vector<std::string>& tldList,
                                       const std::shared_ptr<KIPFactoryDelegate>& factory,
                                       const std::shared_ptr<KIPOpenInPlatform>& platform,
                                       const std::shared_ptr<KIPOpenInMenu>& menu) {
  auto* c = this;
  c->platform_ = platform;
  c->menu_ = menu;
  // Apps that call back show the user who sent them: our bundle's display name.
  c->xSourceApp_ = KRCBundleUtilities::bundleDisplayName().value_or(std::string());
  for (const auto& element : appsList) {
    if (!element.isDictionary()) continue;
    auto app = KIPApp::initWithDictionary_tldList_factoryDelegate(element.dictionaryValue(), tldList, factory, platform);
    if (!app) continue;  // a record without a name is no app
    c->apps_.push_back(app);
    // With several system apps in the list, the last one is kept here; the others remain ordinary
    // entries.
    if (app->isSystemApp()) c->systemApp_ = app;
    // An app is filed under each scheme it supports, so one that takes "http" and "https" is found
    // from either.
    for (const auto& scheme : app->supportedSchemes()) c->schemesMapping_[scheme].push_back(app);
  }
}

plat::Array KIPOpenInAppController::readAppsListFile(const std::string& path) {
  auto list = plat::PropertyList::readFile(path);
  return list && list->isArray() ? list->arrayValue() : plat::Array();
}

std::shared_ptr<KIPOpenInAppController> KIPOpenInAppController::initWithAppsListFile(
    const std::string& path, const std::shared_ptr<KIPOpenInPlatform>& platform, const std::shared_ptr<KIPOpenInMenu>& menu) {
  return initWithAppsList_tldList_factoryDelegate(readAppsListFile(path), {}, nullptr, platform, menu);
}

// Names are compared exactly, and the first app in list order wins when two share a name.
std::shared_ptr<KIPApp> KIPOpenInAppController::appWithName(const std::string& name) const {
  for (const auto& app : apps_)
    if (app->name() == name) return app;
  return nullptr;
}

// The apps under the URL's scheme, compared without regard to case, as
// schemes are: "HTTP://h/" finds the apps of "http".
std::vector<std::shared_ptr<KIPApp>> KIPOpenInAppController::knownAppsForURL(const plat::URL& url) const {
  std::vector<std::shared_ptr<KIPApp>> known;
  auto it = schemesMapping_.find(KIPLowercaseScheme(url.scheme()));
  if (it != schemesMapping_.end())
    for (const auto& app : it->second) {
      // An app counts as known if it takes the URL in either form. The x-callback URL is built
      // only to see whether it is valid, so the source name and callback URLs are left blank.
      const bool takes = app->appURLforURL(url).isValid() ||
                         app->appXCallbackURLforURL_withSourceApp_successURL_errorURL_cancelURL_actionParameters(
                                url, "", plat::URL(), plat::URL(), plat::URL(), {})
                             .isValid();
      if (takes) known.push_back(app);
    }
  // The system app can join without a mapping of its own for the URL, as long as the platform can
  // open it; the search keeps it from being listed twice.
  if (systemApp_ && std::find(known.begin(), known.end(), systemApp_) == known.end() && platform_ &&
      platform_->canOpenURL(url))
    known.push_back(systemApp_);
  // Highest priority first. The sort is stable, so priorities 5, 9, 5 become 9, 5, 5 with the two
  // fives still in list order, and a system app appended above follows its equals.
  std::stable_sort(known.begin(), known.end(), [](const auto& a, const auto& b) { return a->priority() > b->priority(); });
  return known;
}

std::vector<std::shared_ptr<KIPApp>> KIPOpenInAppController::availableAppsForURL(const plat::URL& url) const {
  auto known = knownAppsForURL(url);
  std::erase_if(known, [](const auto& app) { return !app->isInstalled(); });
  return known;
}

bool KIPOpenInAppController::open(const plat::URL& url) {
  if (!url.isValid()) return false;
  // The condition tests whether the delegate answered, not what it answered: a false is final and
  // the platform is not tried. Only nullopt goes on to the platform.
  if (auto d = delegate_.lock())
    if (auto answer = d->openURL(url)) return *answer;
  return platform_ && platform_->openURL(url);
}

bool KIPOpenInAppController::openURL_inApp(const plat::URL& url, const std::shared_ptr<KIPApp>& app) {
  if (!app) return false;
  plat::URL target = app->appURLforURL(url);
  // The plain URL is preferred; the x-callback form serves apps that take nothing else. If both
  // are invalid, open() refuses the target and the result is false.
  if (!target.isValid())
    target = app->appXCallbackURLforURL_withSourceApp_successURL_errorURL_cancelURL_actionParameters(
        url, "", plat::URL(), plat::URL(), plat::URL(), {});
  return open(target);
}

bool KIPOpenInAppController::openURL_inApp_withSuccessURL_errorURL_cancelURL_actionParameters(
    const plat::URL& url, const std::shared_ptr<KIPApp>& app, const plat::URL& success, const plat::URL& error,
    const plat::URL& cancel, const KIPXCallbackParameters& parameters) {
  if (!app) return false;
  // There is no fallback to the plain URL here; openCurrentURLInApp adds it when this returns
  // false.
  return open(app->appXCallbackURLforURL_withSourceApp_successURL_errorURL_cancelURL_actionParameters(
      url, xSourceApp_, success, error, cancel, parameters));
}

void KIPOpenInAppController::setXSuccessURL_xErrorURL_xCancelURL(const plat::URL& success, const plat::URL& error,
                                                                 const plat::URL& cancel) {
  xSuccessURL_ = success;
  xErrorURL_ = error;
  xCancelURL_ = cancel;
  // One valid URL is enough to switch the x-callback form on, and passing three invalid ones
  // switches it off again.
  useXCallbackURL_ = success.isValid() || error.isValid() || cancel.isValid();
}

void KIPOpenInAppController::addXCallbackActionParameterWithKey_value(const std::string& key, const std::string& value) {
  // An empty value is kept as a key without a value rather than dropped. An existing key is
  // overwritten in place, so the parameters keep the order in which they were first added.
  std::optional<std::string> v = value.empty() ? std::nullopt : std::optional<std::string>(value);
  for (auto& [k, old] : xActionParameters_)
    if (k == key) {
      old = v;
      return;
    }
  xActionParameters_.emplace_back(key, v);
}

void KIPOpenInAppController::prepareActionSheetForURL_withTags(const plat::URL& url,
                                                              const std::optional<std::set<std::string>>& tags) {
  // A sheet already prepared keeps its URL and buttons; this call then changes nothing.
  if (prepared_) return;
  prepared_ = true;
  sheetTitle_ = url.absoluteString();
  currentURL_ = url;
  currentApps_.clear();
  buttonTitles_.clear();
  for (const auto& app : allowsAppsDownload_ ? knownAppsForURL(url) : availableAppsForURL(url)) {
    if (tags && !app->hasAnyOfTags(*tags)) continue;
    if (app->isInstalled())
      buttonTitles_.push_back("Open in " + app->localizedName());
    else if (app->canOpenInAppStore())
      buttonTitles_.push_back("Download " + app->localizedName());
    else
      continue;
    // Titles and apps grow together, so button i belongs to currentApps_[i]. An app that is
    // neither installed nor in the store is skipped above before either list changes. With two
    // apps, "Cancel" lands at index 2, which is what cancelButtonIndex() returns.
    currentApps_.push_back(app);
  }
  buttonTitles_.push_back("Cancel");
}

bool KIPOpenInAppController::shouldShowActionSheetForCurrentURL() const {
  // A single app that still has to be downloaded does not qualify, so the user sees the sheet
  // before being sent to the store.
  return !showsMenuForSingleApp_ && currentApps_.size() == 1 && currentApps_.front()->isInstalled();
}

void KIPOpenInAppController::presentOpenInMenuForURL_withTags(const plat::URL& url,
                                                             const std::optional<std::set<std::string>>& tags) {
  prepareActionSheetForURL_withTags(url, tags);
  if (shouldShowActionSheetForCurrentURL()) {
    // Copied, since forgetMenu() clears the list that holds it.
    auto app = currentApps_.front();
    forgetMenu();  // opened directly: nothing stays prepared
    // forgetMenu() has just cleared the current URL, and openCurrentURLInApp reads it from the
    // member.
    currentURL_ = url;
    openCurrentURLInApp(app);
    currentURL_ = plat::URL();
    return;
  }
  if (menu_) menu_->show(sheetTitle_, buttonTitles_, cancelButtonIndex());
}

void KIPOpenInAppController::dismissMenuAnimated(bool) {
  if (menu_ && prepared_) menu_->dismiss();
  forgetMenu();
}

void KIPOpenInAppController::forgetMenu() {
  prepared_ = false;
  buttonTitles_.clear();
  currentApps_.clear();
  currentURL_ = plat::URL();
}

void KIPOpenInAppController::actionSheet_clickedButtonAtIndex(int32_t index) {
  // The cancel button's index equals the number of apps, so it fails this test and opens nothing,
  // as does a negative index. The state is forgotten only afterwards because opening still needs
  // the current URL.
  if (index >= 0 && index < static_cast<int32_t>(currentApps_.size())) openCurrentURLInApp(currentApps_[index]);
  forgetMenu();
}

void KIPOpenInAppController::actionSheetCancel() {
  currentApps_.clear();
  currentURL_ = plat::URL();
}

// Opens currentURL_, which has to be set beforehand, in an app that must not be null. An installed
// app is tried with the x-callback form if that is on, then with openURL_inApp; any other app
// leads to its store page. On failure the delegate may report the error itself, and the menu's
// alert appears only if it does not.
bool KIPOpenInAppController::openCurrentURLInApp(const std::shared_ptr<KIPApp>& app) {
  bool opened = false;
  if (app->isInstalled()) {
    if (useXCallbackURL_)
      opened = openURL_inApp_withSuccessURL_errorURL_cancelURL_actionParameters(currentURL_, app, xSuccessURL_, xErrorURL_,
                                                                                 xCancelURL_, xActionParameters_);
    if (!opened) opened = openURL_inApp(currentURL_, app);
  } else {
    opened = app->openInAppStore();
  }
  if (opened) return true;
  auto d = delegate_.lock();
  if (!d || !d->notifyErrorOpeningURL(currentURL_))
    if (menu_) menu_->showError("Error", "Unable to open URL: " + currentURL_.absoluteString(), "OK");
  return false;
}
