// The root page's "open in" menu for outgoing URLs that are not the
// application's own: the open-in kit over the application's apps list, its
// sheet a platform action sheet shown in the root's view, dismissed when
// its cancel button is tapped; what the desktop can open decides which
// apps are installed, and URLs open with the desktop.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Common/Source/PlatformKit/KIPOpenInAppController.h"
#include "Platform/UI/View.h"

class KRAOpenInAppController : public KIPOpenInAppController {
 public:
  static std::shared_ptr<KRAOpenInAppController> initWithAppsListFile(const std::string& path);
  // The application's apps list resource ("KIPAppsList" of type "plist").
  static std::string appsListPath();
  virtual void presentOpenInMenuForURL_withTags_inView(const plat::URL& url,
                                                       const std::optional<std::set<std::string>>& tags,
                                                       const std::shared_ptr<plat::View>& view);
  void actionSheet_clickedButtonAtIndex(int32_t index) override;

 protected:
  KRAOpenInAppController() = default;
};
