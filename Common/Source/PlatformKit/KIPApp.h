// An app of the open-in kit's apps list: its names, priority, store id,
// tags and URL-scheme mappings, built from one record of the list, and how
// a URL becomes one the app takes. Whether the app is installed and what
// the platform can open are asked of the platform seam.
//
// Immutable after creation; main thread.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Source/PlatformKit/KIPURLSchemeMapping.h"
#include "Common/Source/PlatformKit/KIPXCallbackURL.h"
#include "Platform/Foundation/URL.h"
#include "Platform/Foundation/Value.h"

// What the platform can open (the desktop's handlers), and the store's host.
class KIPOpenInPlatform {
 public:
  virtual ~KIPOpenInPlatform() = default;
  virtual bool canOpenURL(const plat::URL& url) const = 0;
  virtual bool openURL(const plat::URL& url) = 0;
  virtual std::string appStoreHost() const { return "apps.rellix.test"; }
};

class KIPApp {
 public:
  // Null without a string "AppName".
  static std::shared_ptr<KIPApp> initWithDictionary_tldList_factoryDelegate(
      const plat::Dictionary& record, const std::vector<std::string>& tldList,
      const std::shared_ptr<KIPFactoryDelegate>& factory, const std::shared_ptr<KIPOpenInPlatform>& platform);

  const std::string& name() const { return name_; }
  int32_t priority() const { return priority_; }
  bool isSystemApp() const { return systemApp_; }
  const std::string& storeId() const { return storeId_; }
  const std::set<std::string>& tags() const { return tags_; }
  const plat::Dictionary& additionalData() const { return additionalData_; }
  const std::map<std::string, std::vector<std::shared_ptr<KIPURLSchemeMapping>>>& schemesMapping() const {
    return schemesMapping_;
  }

  std::string localizedNameForLanguage(const std::string& language) const;
  std::string localizedName() const;
  // Invalid when the app cannot take it.
  plat::URL appURLforURL(const plat::URL& url) const;
  plat::URL appXCallbackURLforURL_withSourceApp_successURL_errorURL_cancelURL_actionParameters(
      const plat::URL& url, const std::string& sourceApp, const plat::URL& successURL, const plat::URL& errorURL,
      const plat::URL& cancelURL, const KIPXCallbackParameters& actionParameters) const;
  bool hasTag(const std::string& tag) const { return tags_.count(tag) > 0; }
  bool hasAnyOfTags(const std::set<std::string>& tags) const;
  bool canOpenURL(const plat::URL& url) const;
  std::string appStoreURL() const;
  bool openInAppStore() const;
  bool canOpenInAppStore() const { return !storeId_.empty(); }
  std::set<std::string> registeredSchemes() const;
  std::set<std::string> supportedSchemes() const;
  // Stops when the block answers true.
  void enumerateSchemesWithBlock(const std::function<bool(const std::string& scheme)>& block) const;
  bool isInstalled() const;
  std::string description() const;

 private:
  KIPApp() = default;
  std::string name_;
  std::map<std::string, std::string> localizedNames_;
  int32_t priority_ = 0;
  bool systemApp_ = false;
  std::string storeId_;
  std::set<std::string> tags_;
  std::map<std::string, std::vector<std::shared_ptr<KIPURLSchemeMapping>>> schemesMapping_;
  std::vector<std::shared_ptr<KIPURLSchemeMapping>> mappingsInOrder_;
  plat::Dictionary additionalData_;
  std::shared_ptr<KIPOpenInPlatform> platform_;
};

// A URL scheme in lower case: schemes compare without regard to case.
std::string KIPLowercaseScheme(const std::string& scheme);
