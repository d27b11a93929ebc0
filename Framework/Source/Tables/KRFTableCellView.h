// What every table cell of the screens shares: the class-level height
// interface the data sources ask of their cell classes (a cell class hides
// these statics with its own) and the check mark and disclosure accessors.
// A view inside a cell asks it for a layout with
// KRFSetNeedsTableCellViewLayout (KRFViewUtilities.h).
//
// Main thread only.
#pragma once

#include <memory>

#include "Platform/UI/TableViewCell.h"

class KRFTableCellView : public plat::TableViewCell {
 public:
  // The height of a default-style platform cell, measured once per process.
  static float defaultHeight();
  static float fixedHeight() { return 0; }
  static float minimumHeightForWidth(float /*width*/) { return 0; }
  static float heightForWidth_withData(float /*width*/, const std::shared_ptr<void>& /*data*/) { return 0; }
  // How many sample cells defaultHeight has made (it should be one at most).
  static int defaultHeightSamplesForTesting();

 protected:
  KRFTableCellView() = default;
  friend class plat::View;
};

// The accessors every cell has, framework cell or not.
bool KRFTableCellIsChecked(const plat::TableViewCell& cell);
void KRFTableCellSetIsChecked(plat::TableViewCell& cell, bool checked);
bool KRFTableCellHasDisclosureIndicator(const plat::TableViewCell& cell);
void KRFTableCellSetHasDisclosureIndicator(plat::TableViewCell& cell, bool shown);
