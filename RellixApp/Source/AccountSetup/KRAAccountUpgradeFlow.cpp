#include "RellixApp/Source/AccountSetup/KRAAccountUpgradeFlow.h"

#include <mutex>

#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Foundation/AsciiText.h"
#include "Platform/Foundation/PercentEncoding.h"

namespace {

constexpr const char* kFlowPath = "/app/vexo/oob";
constexpr const char* kBuildContinueURL = "https://www.kavora.com/";
constexpr const char* kBuildSourceTagName = "source";
constexpr const char* kBuildSourceTagValue = "rellix";

std::mutex& settingsMutex() {
  static std::mutex mutex;
  return mutex;
}

KRAAccountUpgradeSettings& settingsStore() {
  static KRAAccountUpgradeSettings settings = [] {
    KRAAccountUpgradeSettings s;
    s.host = KRMRootServiceSettings::fromBuild().webHost;
    s.continueURL = plat::URL::URLWithString(kBuildContinueURL);
    s.sourceTagName = kBuildSourceTagName;
    s.sourceTagValue = kBuildSourceTagValue;
    return s;
  }();
  return settings;
}

std::string queryItem(const std::string& name, const std::string& value) {
  return plat::percentEncode(name, plat::URLCharacterClass::Unreserved) + "=" +
         plat::percentEncode(value, plat::URLCharacterClass::Unreserved);
}

}  // namespace

KRAAccountUpgradeSettings KRAAccountUpgradeSettings::current() {
  std::lock_guard<std::mutex> lock(settingsMutex());
  return settingsStore();
}

void KRAAccountUpgradeSettings::setCurrent(const KRAAccountUpgradeSettings& settings) {
  std::lock_guard<std::mutex> lock(settingsMutex());
  settingsStore() = settings;
}

plat::URL KRAAccountUpgradeFlowURL(const KRAAccountUpgradeSettings& settings, const std::string& language) {
  std::string text = settings.scheme + "://" + settings.host + kFlowPath + "?";
  text += queryItem("continue", settings.continueURL.absoluteString());
  text += "&" + queryItem("hl", language);
  text += "&" + queryItem(settings.sourceTagName, settings.sourceTagValue);
  return plat::URL::URLWithString(text);
}

bool KRAIsAccountUpgradeContinueURL(const plat::URL& url, const plat::URL& continueURL) {
  if (!url.isValid() || !continueURL.isValid()) return false;
  if (plat::lowercase(url.scheme()) != plat::lowercase(continueURL.scheme())) return false;
  if (plat::lowercase(url.host()) != plat::lowercase(continueURL.host())) return false;
  if (url.port() != continueURL.port()) return false;
  const std::string& path = url.percentEncodedPath();
  std::string base = continueURL.percentEncodedPath();
  if (path == base || (base.empty() && path == "/")) return true;
  if (base.empty() || base.back() != '/') base += '/';
  return path.compare(0, base.size(), base) == 0;
}
