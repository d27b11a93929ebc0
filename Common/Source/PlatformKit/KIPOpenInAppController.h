// The "open in" menu: for a URL, the known apps of the apps list that can
// take it, the installed ones (and, when allowed, those that can be
// downloaded) as the buttons of an action sheet by priority, and the chosen
// one opened with its URL or x-callback URL, or its store page. The sheet
// itself is the screens' (KIPOpenInMenu); this class decides what it holds
// and what a button does.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "Common/Source/PlatformKit/KIPApp.h"

// The sheet as the controller drives it.
class KIPOpenInMenu {
 public:
  virtual ~KIPOpenInMenu() = default;
  // Shows the titled buttons, the cancel button last at `cancelIndex`;
  // a tap calls the controller's actionSheet_clickedButtonAtIndex.
  virtual void show(const std::string& title, const std::vector<std::string>& buttons, int32_t cancelIndex) = 0;
  virtual void dismiss() = 0;
  // The built-in alert of a failed opening.
  virtual void showError(const std::string& title, const std::string& message, const std::string& ok) = 0;
};

class KIPOpenInAppControllerDelegate {
 public:
  virtual ~KIPOpenInAppControllerDelegate() = default;
  // Answers nothing (nullopt) when it does not open URLs itself.
  virtual std::optional<bool> openURL(const plat::URL&) { return std::nullopt; }
  // False when it does not report failures itself.
  virtual bool notifyErrorOpeningURL(const plat::URL&) { return false; }
};

class KIPOpenInAppController : public std::enable_shared_from_this<KIPOpenInAppController> {
 public:
  // The apps list and the top-level-domain list as property-list arrays.
  static std::shared_ptr<KIPOpenInAppController> initWithAppsList_tldList_factoryDelegate(
      const plat::Array& appsList, const std::vector<std::string>& tldList, const std::shared_ptr<KIPFactoryDelegate>& factory,
      const std::shared_ptr<KIPOpenInPlatform>& platform, const std::shared_ptr<KIPOpenInMenu>& menu);
  // Reads the apps list from a property-list file; an unreadable file lists no apps.
  static std::shared_ptr<KIPOpenInAppController> initWithAppsListFile(const std::string& path,
                                                                      const std::shared_ptr<KIPOpenInPlatform>& platform,
                                                                      const std::shared_ptr<KIPOpenInMenu>& menu);
  virtual ~KIPOpenInAppController() = default;

  const std::vector<std::shared_ptr<KIPApp>>& apps() const { return apps_; }
  std::shared_ptr<KIPApp> appWithName(const std::string& name) const;
  std::vector<std::shared_ptr<KIPApp>> knownAppsForURL(const plat::URL& url) const;
  std::vector<std::shared_ptr<KIPApp>> availableAppsForURL(const plat::URL& url) const;
  bool openURL_inApp(const plat::URL& url, const std::shared_ptr<KIPApp>& app);
  bool openURL_inApp_withSuccessURL_errorURL_cancelURL_actionParameters(const plat::URL& url,
                                                                        const std::shared_ptr<KIPApp>& app,
                                                                        const plat::URL& success, const plat::URL& error,
                                                                        const plat::URL& cancel,
                                                                        const KIPXCallbackParameters& parameters);
  void setXSuccessURL_xErrorURL_xCancelURL(const plat::URL& success, const plat::URL& error, const plat::URL& cancel);
  void addXCallbackActionParameterWithKey_value(const std::string& key, const std::string& value);
  void clearXCallbackActionParameters() { xActionParameters_.clear(); }
  const std::string& xSourceApp() const { return xSourceApp_; }
  void setXSourceApp(const std::string& name) { xSourceApp_ = name; }
  bool showsMenuForSingleApp() const { return showsMenuForSingleApp_; }
  void setShowsMenuForSingleApp(bool shows) { showsMenuForSingleApp_ = shows; }
  bool allowsAppsDownload() const { return allowsAppsDownload_; }
  void setAllowsAppsDownload(bool allows) { allowsAppsDownload_ = allows; }
  void setDelegate(const std::weak_ptr<KIPOpenInAppControllerDelegate>& delegate) { delegate_ = delegate; }

  // The menu. No tags: every app; an empty set: none.
  void prepareActionSheetForURL_withTags(const plat::URL& url, const std::optional<std::set<std::string>>& tags);
  bool isActionSheetPrepared() const { return prepared_; }
  const std::vector<std::string>& buttonTitles() const { return buttonTitles_; }
  const std::vector<std::shared_ptr<KIPApp>>& currentApps() const { return currentApps_; }
  const plat::URL& currentURL() const { return currentURL_; }
  // True when the menu is skipped for its one installed app.
  bool shouldShowActionSheetForCurrentURL() const;
  void presentOpenInMenuForURL_withTags(const plat::URL& url, const std::optional<std::set<std::string>>& tags);
  void dismissMenuAnimated(bool animated);
  virtual void actionSheet_clickedButtonAtIndex(int32_t index);
  void actionSheetCancel();
  bool openCurrentURLInApp(const std::shared_ptr<KIPApp>& app);

 protected:
  KIPOpenInAppController() = default;
  void configure(const plat::Array& appsList, const std::vector<std::string>& tldList,
                 const std::shared_ptr<KIPFactoryDelegate>& factory, const std::shared_ptr<KIPOpenInPlatform>& platform,
                 const std::shared_ptr<KIPOpenInMenu>& menu);
  static plat::Array readAppsListFile(const std::string& path);
  const std::shared_ptr<KIPOpenInMenu>& menu() const { return menu_; }
  int32_t cancelButtonIndex() const { return static_cast<int32_t>(currentApps_.size()); }

 private:
  bool open(const plat::URL& url);
  void forgetMenu();

  std::vector<std::shared_ptr<KIPApp>> apps_;
  std::shared_ptr<KIPApp> systemApp_;
  std::map<std::string, std::vector<std::shared_ptr<KIPApp>>> schemesMapping_;
  std::shared_ptr<KIPOpenInPlatform> platform_;
  std::shared_ptr<KIPOpenInMenu> menu_;
  bool prepared_ = false;
  std::string sheetTitle_;
  std::vector<std::string> buttonTitles_;
  plat::URL currentURL_;
  std::vector<std::shared_ptr<KIPApp>> currentApps_;
  bool useXCallbackURL_ = false;
  std::string xSourceApp_;  // the bundle display name at creation
  plat::URL xSuccessURL_, xErrorURL_, xCancelURL_;
  KIPXCallbackParameters xActionParameters_;
  bool showsMenuForSingleApp_ = true;
  bool allowsAppsDownload_ = false;
  std::weak_ptr<KIPOpenInAppControllerDelegate> delegate_;
};
