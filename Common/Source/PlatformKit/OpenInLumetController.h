// Hands web links to the maker's browser, Lumet. If it is installed we go
// through its x-callback scheme; failing that, the link is rewritten to
// one of its plain schemes ("kavoralumet:" for http, "kavoralumets:" for
// https).
//
// Main thread; the shared instance is created once.
#pragma once

#include <memory>

#include "Common/Source/PlatformKit/KIPApp.h"

class OpenInLumetController {
 public:
  static OpenInLumetController& sharedInstance();
  // The platform asked what it can open and told to open (the desktop's by default).
  void setPlatform(std::shared_ptr<KIPOpenInPlatform> platform) { platform_ = std::move(platform); }
  bool isLumetInstalled() const;
  bool openInLumet(const plat::URL& url) { return openInLumet_withCallbackURL_createNewTab(url, plat::URL(), false); }
  bool openInLumet_withCallbackURL_createNewTab(const plat::URL& url, const plat::URL& callbackURL, bool createNewTab);

 private:
  OpenInLumetController() = default;
  std::shared_ptr<KIPOpenInPlatform> platform_;
};
