/*
 * Styles table cells and builds ready-made button cells. The apply functions change a cell they
 * are given, while the factory functions build on one another:
 * kraButtonCellWithStyle_position_title() makes the cell and applies the looks, and the navigation
 * and destructive versions then add to or override its result. No state is kept here, so a look
 * lives in the cell alone.
 */
#include "Framework/Source/Tables/KRATableCellUtilities.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Label.h"

namespace {

std::shared_ptr<plat::ImageView> imageViewOf(int32_t imageId) {
  return plat::ImageView::imageViewWithImage(KRAImages::imageForId(imageId));
}

}  // namespace

void KRATableCellUtilities::applyKRATableCellStyle(plat::TableViewCell& cell) {
  // Removes a background left by another look, such as the card images.
  cell.setBackgroundView(nullptr);
  cell.setBackgroundColor(plat::Color{0, 0, 0, 0});
  auto selected = plat::View::viewWithFrame(cell.bounds());
  selected->setBackgroundColor(KRAColorForRole(KRAColorRole::kraTableCellHighlighted));
  cell.setSelectedBackgroundView(selected);
}

void KRATableCellUtilities::applyKRAButtonStyle(plat::TableViewCell& cell) {
  if (auto title = cell.textLabel()) {
    title->setFont(KRAFonts::fontForRole(KRAFontRole::kraSettingsButtonTitle));
    // One role gives both colours: the flag is true for the normal text and false for the
    // highlighted text.
    title->setTextColor(KRAColorForRole(KRAColorRole::kraSettingsButtonTitle, true));
    title->setHighlightedTextColor(KRAColorForRole(KRAColorRole::kraSettingsButtonTitle, false));
  }
  if (auto detail = cell.detailTextLabel()) {
    detail->setFont(KRAFonts::fontForRole(KRAFontRole::kraSettingsButtonSubtitle));
    detail->setTextColor(KRAColorForRole(KRAColorRole::kraSettingsButtonSubtitle, true));
    detail->setHighlightedTextColor(KRAColorForRole(KRAColorRole::kraSettingsButtonSubtitle, false));
  }
}

void KRATableCellUtilities::applyKRACardStyle(plat::TableViewCell& cell) {
  cell.setBackgroundView(imageViewOf(kCardBackgroundImage));
  cell.setSelectedBackgroundView(imageViewOf(kCardSelectedBackgroundImage));
}

std::shared_ptr<plat::TableViewCell> KRATableCellUtilities::kraButtonCellWithStyle_position_title(
    plat::TableViewCellStyle style, int32_t position, const std::string& title) {
  auto cell = plat::TableViewCell::cellWithStyle_reuseIdentifier(style, "");
  // The style must provide a text label, since it is used here without the null test that
  // applyKRAButtonStyle() makes.
  cell->textLabel()->setText(title);
  cell->textLabel()->setTextAlignment(plat::TextAlignment::Left);
  applyKRAButtonStyle(*cell);
  // Positions 1, 2 and -1 all give the same card images; the value matters only as zero or not.
  if (position != 0) applyKRACardStyle(*cell);
  return cell;
}

std::shared_ptr<plat::TableViewCell> KRATableCellUtilities::kraButtonCellWithTitle(const std::string& title) {
  return kraButtonCellWithStyle_position_title(plat::TableViewCellStyle::Default, 0, title);
}

std::shared_ptr<plat::TableViewCell> KRATableCellUtilities::kraNavigationButtonCellWithStyle_position_title(
    plat::TableViewCellStyle style, int32_t position, const std::string& title) {
  auto cell = kraButtonCellWithStyle_position_title(style, position, title);
  cell->setAccessoryView(imageViewOf(kNavigationAccessoryImage));
  return cell;
}

std::shared_ptr<plat::TableViewCell> KRATableCellUtilities::kraNavigationButtonCellWithTitle(const std::string& title) {
  return kraNavigationButtonCellWithStyle_position_title(plat::TableViewCellStyle::Default, 0, title);
}

std::shared_ptr<plat::TableViewCell> KRATableCellUtilities::kraDestructiveButtonCellWithTitle(const std::string& title) {
  // The overrides must come after this call, which sets left alignment and the button colours; at
  // position 0 it sets no card images.
  auto cell = kraButtonCellWithTitle(title);
  cell->textLabel()->setTextAlignment(plat::TextAlignment::Center);
  cell->setBackgroundView(imageViewOf(kDestructiveBackgroundImage));
  cell->setSelectedBackgroundView(imageViewOf(kDestructiveSelectedBackgroundImage));
  const plat::Color color = KRAColorForRole(KRAColorRole::kraDestructiveButtonTitle);
  cell->textLabel()->setTextColor(color);
  cell->textLabel()->setHighlightedTextColor(color);
  return cell;
}

void KRATableCellUtilities::setAccessoryViewToInProgess_withDefaultImage(plat::TableViewCell& cell, bool inProgress,
                                                                         const std::shared_ptr<plat::Image>& defaultImage) {
  if (inProgress) {
    // Each change made here is reversed in the other branch, so a call with true needs a later
    // call with false to make the cell usable again.
    cell.setSelectionStyle(plat::TableViewCellSelectionStyle::None);
    if (auto title = cell.textLabel()) title->setEnabled(false);
    cell.setUserInteractionEnabled(false);
    auto spinner = plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
    spinner->startAnimating();
    cell.setAccessoryView(spinner);
    return;
  }
  // Sets fixed values, not the cell's earlier ones: a cell that had another selection style ends
  // up with Blue.
  cell.setSelectionStyle(plat::TableViewCellSelectionStyle::Blue);
  if (auto title = cell.textLabel()) title->setEnabled(true);
  cell.setUserInteractionEnabled(true);
  // A null view here also removes the spinner.
  cell.setAccessoryView(defaultImage ? plat::ImageView::imageViewWithImage(defaultImage) : nullptr);
}
