/*
 * Dresses settings rows in two steps: the framework's cell utilities supply the background views,
 * then the stretch caps belonging to each background image are set on them.
 */
#include "RellixApp/Source/Settings/KRASettingsCardLook.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "Platform/UI/Label.h"

namespace {

// Does nothing when the view is null or is not an image view, since the cast then gives null, or
// when the image has no stretchable caps.
void applyCaps(const std::shared_ptr<plat::View>& view, int32_t imageId) {
  auto image = std::dynamic_pointer_cast<plat::ImageView>(view);
  const KRACapInsets caps = KRAImages::capInsetsForId(imageId);
  if (image && caps.isStretchable())
    image->setCaps(plat::ImageCaps{static_cast<float>(caps.leftCapWidth), static_cast<float>(caps.topCapHeight)});
}

}  // namespace

void KRAApplySettingsCardStyle(plat::TableViewCell& cell) {
  // The style goes first, because the caps are set on the background views the cell has
  // afterwards.
  KRATableCellUtilities::applyKRACardStyle(cell);
  applyCaps(cell.backgroundView(), KRATableCellUtilities::kCardBackgroundImage);
  applyCaps(cell.selectedBackgroundView(), KRATableCellUtilities::kCardSelectedBackgroundImage);
}

std::shared_ptr<plat::TableViewCell> KRASettingsDestructiveButtonCellWithTitle(const std::string& title) {
  auto cell = KRATableCellUtilities::kraDestructiveButtonCellWithTitle(title);
  applyCaps(cell->backgroundView(), KRATableCellUtilities::kDestructiveBackgroundImage);
  applyCaps(cell->selectedBackgroundView(), KRATableCellUtilities::kDestructiveSelectedBackgroundImage);
  return cell;
}
