/*
 * Turns a web link into the target text of another app's scheme and passes it to the platform
 * object. Until setPlatform has supplied that object, both the installed check and the open return
 * false. Schemes are probed again on every call, so no answer is cached.
 */
#include "Common/Source/PlatformKit/OpenInLumetController.h"

#include "Common/Source/KRCBundleUtilities.h"

namespace {
constexpr const char* kXCallbackScheme = "kavoralumet-x-callback:";
constexpr const char* kPlainScheme = "kavoralumet:";
constexpr const char* kSecureScheme = "kavoralumets:";
}  // namespace

OpenInLumetController& OpenInLumetController::sharedInstance() {
  static OpenInLumetController* instance = new OpenInLumetController();  // made once, thread-safely; never destroyed
  return *instance;
}

bool OpenInLumetController::isLumetInstalled() const {
  return platform_ && (platform_->canOpenURL(plat::URL::URLWithString(kPlainScheme)) ||
                       platform_->canOpenURL(plat::URL::URLWithString(kXCallbackScheme)));
}

bool OpenInLumetController::openInLumet_withCallbackURL_createNewTab(const plat::URL& url, const plat::URL& callbackURL,
                                                                      bool createNewTab) {
  if (!platform_ || !url.isValid()) return false;
  const std::string scheme = KIPLowercaseScheme(url.scheme());
  const std::string text = url.absoluteString();
  std::string target;
  if (platform_->canOpenURL(plat::URL::URLWithString(kXCallbackScheme))) {
    // Returns without trying the plain schemes, which take the same two link types.
    if (scheme != "http" && scheme != "https") return false;
    // Escaped because a raw & in a link ending in ?p=1&q=2 would cut the url parameter short.
    target = std::string(kXCallbackScheme) + "//x-callback-url/open/?x-source=" + KIPEscapeURLText(KRCBundleUtilities::bundleDisplayName().value_or(std::string())) +
             "&url=" + KIPEscapeURLText(text);
    if (callbackURL.isValid()) target += "&x-success=" + KIPEscapeURLText(callbackURL.absoluteString());
    if (createNewTab) target += "&create-new-tab";
  } else if (platform_->canOpenURL(plat::URL::URLWithString(kPlainScheme))) {
    const size_t colon = text.find(':');
    if (scheme == "http")
      target = kPlainScheme + text.substr(colon + 1);
    else if (scheme == "https")
      target = kSecureScheme + text.substr(colon + 1);
    else
      return false;
  } else {
    return false;
  }
  return platform_->openURL(plat::URL::URLWithString(target));
}
