// Several bar buttons on one side of a navigation bar shown as one bar
// item: their custom views side by side in a row, each keeping its own
// size, centred vertically, with no gap. The row runs left to right for
// the left side and from the right edge inwards for the right side. A
// single button is used as it is, with no row around it.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Platform/UI/NavigationBar.h"

class KRFBarButtonItems {
 public:
  using Items = std::vector<std::shared_ptr<plat::BarButtonItem>>;
  // `direction` is the row's horizontal direction (KRFLayoutDirection...).
  static std::shared_ptr<KRFBarButtonItems> initWithBarButtonItems_layoutDirection(const Items& items,
                                                                                   uint16_t direction);
  const Items& barButtonItems() const { return barButtonItems_; }
  const std::shared_ptr<plat::BarButtonItem>& barButtonItem() const { return barButtonItem_; }
  // The row, when there is one.
  std::shared_ptr<KRFHorizontalLayout> layout() const;

 private:
  KRFBarButtonItems() = default;
  Items barButtonItems_;
  std::shared_ptr<plat::BarButtonItem> barButtonItem_;
};
