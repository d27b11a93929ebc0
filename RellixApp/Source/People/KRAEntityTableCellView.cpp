/*
 * Manages the accessory slot and the rounded corners that entity rows have in common. The slot has
 * one occupant and the last writer wins: asking the provider again replaces a check mark, and
 * unchecking leaves the slot empty without asking the provider. The rounding is remembered in the
 * row so that each layout can apply it again.
 */
#include "RellixApp/Source/People/KRAEntityTableCellView.h"

#include "Framework/Source/Controls/KRAViewUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "RellixApp/Source/People/KRAEntityTableCellAccessoryProvider.h"

// Has to run before setIsChecked, which would otherwise put a null check mark in the slot.
void KRAEntityTableCellView::configureEntityCell(const std::string& reuseIdentifier) {
  configure(plat::TableViewCellStyle::Default, reuseIdentifier);
  contentView()->setBackgroundColor(plat::Color{1, 1, 1, 1});
  selectedCheckMark_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kCheckMarkImageId));
  selectedCheckMark_->sizeToFit();
}

void KRAEntityTableCellView::setAccessoryProvider(const std::shared_ptr<KRAEntityTableCellAccessoryProvider>& provider) {
  accessoryProvider_ = provider;
  configureAccessory();
}

void KRAEntityTableCellView::configureAccessory() {
  auto provider = accessoryProvider_.lock();
  // entity() is virtual; a row class that does not override it shows an empty entity, so its slot
  // is cleared.
  const KRAPeopleEntity shown = entity();
  if (provider && !shown.isEmpty())
    provider->entityCell_configureAccessoryForEntity(*this, shown);
  else
    setAccessoryView(nullptr);
}

bool KRAEntityTableCellView::isChecked() const {
  // Without the null test, a row not yet configured and with an empty slot would compare null with
  // null and read as checked.
  return selectedCheckMark_ && accessoryView() == selectedCheckMark_;
}

void KRAEntityTableCellView::setIsChecked(bool checked) {
  // The check mark takes the one accessory slot from any provider's control.
  setAccessoryView(checked ? selectedCheckMark_ : nullptr);
}

void KRAEntityTableCellView::addCornerRadius_toCorners(float radius, uint32_t corners) {
  // Corners 3 is top left 1 plus top right 2; a repeated call with the same radius and 3 stops
  // here.
  if (radius == cornerRadius_ && corners == cornersToRound_) return;
  cornerRadius_ = radius;
  cornersToRound_ = corners;
  KRAViewUtilities::setRadius_forCorners(*this, radius, corners);
}

void KRAEntityTableCellView::removeCornerRadius() {
  if (!hasCornerRadius()) return;
  KRAViewUtilities::clearCornerRadius(*this);
  // The fields must be reset too, or the next layout would put the mask back.
  cornerRadius_ = 0;
  cornersToRound_ = 0;
}

void KRAEntityTableCellView::layoutSubviews() {
  // The base lays out first. The mask is then set directly, because addCornerRadius_toCorners
  // would return early on unchanged values.
  KRFTableCellView::layoutSubviews();
  // The corner mask follows the row's size.
  if (cornersToRound_ != 0) KRAViewUtilities::setRadius_forCorners(*this, cornerRadius_, cornersToRound_);
}

std::shared_ptr<plat::Label> KRAEntityTableCellView::rowLabel(KRAColorRole colour, KRAFontRole font) {
  auto label = plat::Label::labelWithFrame(plat::Rect{});
  label->setBackgroundColor(plat::Color{0, 0, 0, 0});
  label->setTextColor(KRAColorForRole(colour));
  label->setFont(KRAFonts::fontForRole(font));
  return label;
}
