// The root page's "open in" menu for outgoing URLs that are not the
// application's own.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <set>
#include <string>

#include "Platform/Foundation/URL.h"
#include "Platform/UI/View.h"

class KRAOpenInAppController {
 public:
  virtual ~KRAOpenInAppController() = default;
  virtual void presentOpenInMenuForURL_withTags_inView(const plat::URL& url,
                                                       const std::optional<std::set<std::string>>& tags,
                                                       const std::shared_ptr<plat::View>& view) = 0;
};
