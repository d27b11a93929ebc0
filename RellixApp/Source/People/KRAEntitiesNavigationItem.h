// The bar item of a people page: the back button, and the title, which
// from two entries on has a second row counting them (on one line the two
// overran the bar).
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationItem.h"

class KRAEntitiesNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRAEntitiesNavigationItem> initWithTitle_forViewController(
      const std::string& title, const std::weak_ptr<KRFViewController>& viewController);
  uint32_t entitiesCount() const { return entitiesCount_; }
  void setEntitiesCount(uint32_t count);
  void updateNavigationTitle();

 protected:
  KRAEntitiesNavigationItem() = default;

 private:
  uint32_t entitiesCount_ = 0;
};
