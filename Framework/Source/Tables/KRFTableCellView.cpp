/*
 * Measures the platform's default cell height for the whole process, and reads and writes a cell's
 * accessory type on behalf of the check mark and disclosure accessors. Both accessor pairs share
 * that one accessory slot, so turning either mark on replaces the other.
 */
#include "Framework/Source/Tables/KRFTableCellView.h"

namespace {
float cachedDefaultHeight = -1.0f;  // not yet measured
int defaultHeightSamples = 0;
}  // namespace

float KRFTableCellView::defaultHeight() {
  // Any negative value means unmeasured, so later calls skip the sample cell.
  if (cachedDefaultHeight < 0) {
    ++defaultHeightSamples;
    auto sample = plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "");
    cachedDefaultHeight = sample->bounds().size.height;
  }
  return cachedDefaultHeight;
}

int KRFTableCellView::defaultHeightSamplesForTesting() { return defaultHeightSamples; }

bool KRFTableCellIsChecked(const plat::TableViewCell& cell) {
  return cell.accessoryType() == plat::TableViewCellAccessoryType::Checkmark;
}

// Unchecking clears whatever accessory is there, a disclosure indicator included.
void KRFTableCellSetIsChecked(plat::TableViewCell& cell, bool checked) {
  cell.setAccessoryType(checked ? plat::TableViewCellAccessoryType::Checkmark : plat::TableViewCellAccessoryType::None);
}

bool KRFTableCellHasDisclosureIndicator(const plat::TableViewCell& cell) {
  return cell.accessoryType() == plat::TableViewCellAccessoryType::DisclosureIndicator;
}

void KRFTableCellSetHasDisclosureIndicator(plat::TableViewCell& cell, bool shown) {
  cell.setAccessoryType(shown ? plat::TableViewCellAccessoryType::DisclosureIndicator
                              : plat::TableViewCellAccessoryType::None);
}
