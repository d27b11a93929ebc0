/*
 * Builds the platform sheet with this object as its delegate and passes the clicked index to the
 * stored closure. Showing takes a reference to itself, and an answer or a dismissal gives it up.
 */
#include "Framework/Source/Controls/KRFActionSheet.h"

std::shared_ptr<KRFActionSheet> KRFActionSheet::initWithTitle_cancelTitle_destructiveTitle_otherTitles_buttonActionHandler(
    const std::string& title, const std::string& cancelTitle, const std::string& destructiveTitle,
    const std::vector<std::string>& otherTitles, ButtonActionHandler handler) {
  std::shared_ptr<KRFActionSheet> s(new KRFActionSheet());
  s->sheet_ = plat::ActionSheet::actionSheetWithTitle_delegate(title, s);
  s->buttonActionHandler_ = std::move(handler);
  // The order of adding fixes the indices: a destructive title, two others and cancel get 0, 1, 2
  // and 3.
  if (!destructiveTitle.empty()) s->sheet_->setDestructiveButtonIndex(s->sheet_->addButtonWithTitle(destructiveTitle));
  for (const auto& t : otherTitles) s->sheet_->addButtonWithTitle(t);
  s->sheet_->setCancelButtonIndex(s->sheet_->addButtonWithTitle(cancelTitle));
  return s;
}

void KRFActionSheet::showInView(const std::shared_ptr<plat::View>& view) {
  keepAlive_ = shared_from_this();
  sheet_->showInView(view);
}

void KRFActionSheet::dismissWithCancel() {
  // Cut off first, so that the dismissal below cannot come back as a click.
  sheet_->setDelegate({});
  if (sheet_->isVisible()) sheet_->dismissWithClickedButtonIndex_animated(sheet_->cancelButtonIndex(), false);
  keepAlive_.reset();
}

void KRFActionSheet::actionSheet_clickedButtonAtIndex(plat::ActionSheet&, int index) {
  // Holds the object through the handler once keepAlive_ is dropped. Dropping it beforehand lets
  // the handler show the sheet again without losing the new reference.
  auto self = shared_from_this();
  keepAlive_.reset();
  if (buttonActionHandler_) buttonActionHandler_(*this, index);
}
