/*
 * Text fields that keep room for a view at either end. The same two rect methods place the side
 * views in layoutSubviews and narrow the text area in textRectForBounds, so the text and the side
 * views agree on where each ends. Sizes are asked of the side views at each call and not stored,
 * and the setters swap the subview and request a new layout. The insets start at 0 and are filled
 * in by the factories.
 */
#include "RellixApp/Source/AccountSetup/KRAPhoneTextFields.h"

#include <algorithm>

#include "Platform/Text/TextFrame.h"

namespace {
float widthOf(const plat::AttributedString& text, const std::shared_ptr<plat::Font>& font) {
  plat::TextDefaults defaults;
  defaults.font = font;
  return plat::measureText(text, 0, plat::ParagraphStyle{}, defaults, 1).width;
}
}  // namespace

// Passing the view already in place does nothing, which spares a removal and a second add. Null
// takes the old view out and frees its room for the text.
void KRASideViewTextField::setLeftView(const std::shared_ptr<plat::View>& view) {
  if (leftView_ == view) return;
  if (leftView_) leftView_->removeFromSuperview();
  leftView_ = view;
  if (view) addSubview(view);
  setNeedsLayout();
}

void KRASideViewTextField::setRightView(const std::shared_ptr<plat::View>& view) {
  if (rightView_ == view) return;
  if (rightView_) rightView_->removeFromSuperview();
  rightView_ = view;
  if (view) addSubview(view);
  setNeedsLayout();
}

// An empty rect means no view, or one without a size, and textRectForBounds then leaves that side
// alone. With an inset of 10, a 20 by 20 view in a 200 by 40 field lands at x 10, y 10.
plat::Rect KRASideViewTextField::leftViewRectForBounds(plat::Rect bounds) const {
  if (!leftView_) return plat::Rect{};
  const plat::Size size = leftView_->sizeThatFits(plat::Size{});
  if (size.width <= 0 || size.height <= 0) return plat::Rect{};
  return plat::RectMake(bounds.origin.x + leftViewInset_, bounds.origin.y + (bounds.size.height - size.height) / 2,
                        size.width, size.height);
}

plat::Rect KRASideViewTextField::rightViewRectForBounds(plat::Rect bounds) const {
  if (!rightView_) return plat::Rect{};
  const plat::Size size = rightView_->sizeThatFits(plat::Size{});
  if (size.width <= 0 || size.height <= 0) return plat::Rect{};
  return plat::RectMake(bounds.origin.x + bounds.size.width - rightViewInset_ - size.width,
                        bounds.origin.y + (bounds.size.height - size.height) / 2, size.width, size.height);
}

plat::Rect KRASideViewTextField::textRectForBounds(plat::Rect bounds) const {
  plat::Rect text = KRFTextField::textRectForBounds(bounds);
  const plat::Rect left = leftViewRectForBounds(bounds);
  const plat::Rect right = rightViewRectForBounds(bounds);
  float minX = text.origin.x;
  float maxX = text.origin.x + text.size.width;
  // The inset counts twice, outside the view and again before the text: 10 + 20 + 10 starts the
  // text at 40. Taking the larger value keeps the framework field's own text inset when that
  // reaches further in.
  if (left.size.width > 0) minX = std::max(minX, left.origin.x + left.size.width + leftViewInset_);
  if (right.size.width > 0) maxX = std::min(maxX, right.origin.x - rightViewInset_);
  text.origin.x = minX;
  // Side views that meet or overlap give a width of 0, not a negative one.
  text.size.width = std::max(0.0f, maxX - minX);
  return text;
}

void KRASideViewTextField::layoutSubviews() {
  KRFTextField::layoutSubviews();
  const plat::Rect b = bounds();
  if (leftView_) leftView_->setFrame(leftViewRectForBounds(b));
  if (rightView_) rightView_->setFrame(rightViewRectForBounds(b));
}

std::shared_ptr<KRAPhoneNumberTextField> KRAPhoneNumberTextField::initWithFrame(plat::Rect frame) {
  auto field = make<KRAPhoneNumberTextField>(frame);
  field->rightViewInset_ = kRightViewInset;
  return field;
}

std::shared_ptr<KRAPhoneConfirmationCodeEntryView> KRAPhoneConfirmationCodeEntryView::initWithFrame(plat::Rect frame) {
  auto field = make<KRAPhoneConfirmationCodeEntryView>(frame);
  field->leftViewInset_ = kSideViewInset;
  field->rightViewInset_ = kSideViewInset;
  return field;
}

// With a placeholder 90 wide, a code 60 wide and one side view of 50, the width is 90 + 50 + 40 =
// 180. The offered size affects just the height, through the framework field.
plat::Size KRAPhoneConfirmationCodeEntryView::sizeThatFits(plat::Size size) const {
  const plat::Size usual = KRFTextField::sizeThatFits(size);
  // The placeholder's own look when it has one, else the placeholder font.
  const float placeholderWidth = attributedPlaceholder().length() > 0
                                     ? widthOf(attributedPlaceholder(), placeholderFont())
                                     : widthOf(plat::AttributedString(placeholder()), placeholderFont());
  // Six zeros stand for the code, and the typed text is not measured, so the width holds still
  // while digits are entered.
  const float codeWidth = widthOf(plat::AttributedString("000000"), font());
  float sides = 0;
  if (leftView()) sides += leftView()->sizeThatFits(plat::Size{}).width;
  if (rightView()) sides += rightView()->sizeThatFits(plat::Size{}).width;
  return plat::Size{std::max(placeholderWidth, codeWidth) + sides + kExtraWidth, usual.height};
}
