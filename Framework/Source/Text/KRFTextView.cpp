#include "Framework/Source/Text/KRFTextView.h"

namespace {
constexpr plat::Color kPlatformGray{0.5f, 0.5f, 0.5f, 1};
}  // namespace

std::shared_ptr<KRFTextView> KRFTextView::initWithFrame(plat::Rect frame) {
  auto v = make<KRFTextView>(frame);
  v->setDelegate(std::static_pointer_cast<plat::TextViewDelegate>(v));
  return v;
}

void KRFTextView::setDelegate(const std::weak_ptr<plat::TextViewDelegate>& delegate) {
  auto d = delegate.lock();
  if (d.get() == static_cast<plat::TextViewDelegate*>(this))
    plat::TextView::setDelegate(delegate);
  else
    externalDelegate_ = delegate;
}

void KRFTextView::setPlaceholder(const std::string& placeholder) {
  if (placeholder == placeholder_) return;
  placeholder_ = placeholder;
  plat::TextAttributes grey;
  grey.foregroundColor = kPlatformGray;
  attributedPlaceholder_ = plat::AttributedString(placeholder, grey);
  if (isPlaceholderShowing_) setNeedsDisplay();
}

void KRFTextView::setAttributedPlaceholder(const plat::AttributedString& placeholder) {
  if (placeholder == attributedPlaceholder_) return;
  attributedPlaceholder_ = placeholder;
  placeholder_ = placeholder.string();
  if (isPlaceholderShowing_) setNeedsDisplay();
}

void KRFTextView::setIsPlaceholderShowing(bool showing) {
  if (showing == isPlaceholderShowing_) return;
  isPlaceholderShowing_ = showing;
  setNeedsDisplay();
}

void KRFTextView::setText(const std::string& text) {
  plat::TextView::setText(text);
  setIsPlaceholderShowing(this->text().empty());
}

void KRFTextView::setAttributedText(const plat::AttributedString& text) {
  plat::TextView::setAttributedText(text);
  setIsPlaceholderShowing(this->text().empty());
}

std::optional<plat::AttributedString> KRFTextView::attributedText() const {
  if (isPlaceholderShowing_) return std::nullopt;
  return plat::TextView::attributedText();
}

void KRFTextView::drawRect(plat::GraphicsContext& context, plat::Rect rect) {
  plat::TextView::drawRect(context, rect);
  if (!isPlaceholderShowing_ || attributedPlaceholder_.length() == 0) return;
  const plat::Rect r = plat::insetRect(rect, plat::EdgeInsets{kPlaceholderInset, kPlaceholderInset, kPlaceholderInset,
                                                              kPlaceholderInset});
  if (auto frame = plat::TextFrame::frameWithString(attributedPlaceholder_, r, plat::ParagraphStyle{},
                                                    plat::TextDefaults{font(), textColor()}))
    frame->drawInContext(context);
}

// Passed on to the external delegate; its default answers (it may answer
// only some messages) are the platform's: editing may begin, end and change.

bool KRFTextView::textViewShouldBeginEditing(plat::TextView& view) {
  auto d = externalDelegate();
  return !d || d->textViewShouldBeginEditing(view);
}
void KRFTextView::textViewDidBeginEditing(plat::TextView& view) {
  if (auto d = externalDelegate()) d->textViewDidBeginEditing(view);
}
bool KRFTextView::textViewShouldEndEditing(plat::TextView& view) {
  auto d = externalDelegate();
  return !d || d->textViewShouldEndEditing(view);
}
void KRFTextView::textViewDidEndEditing(plat::TextView& view) {
  if (auto d = externalDelegate()) d->textViewDidEndEditing(view);
}
bool KRFTextView::textView_shouldChangeTextInRange_replacementText(plat::TextView& view, plat::TextRange range,
                                                                   const std::string& text) {
  auto d = externalDelegate();
  return !d || d->textView_shouldChangeTextInRange_replacementText(view, range, text);
}
void KRFTextView::textViewDidChange(plat::TextView& view) {
  if (auto d = externalDelegate()) d->textViewDidChange(view);
  setIsPlaceholderShowing(text().empty());
}
void KRFTextView::textViewDidChangeSelection(plat::TextView& view) {
  if (auto d = externalDelegate()) d->textViewDidChangeSelection(view);
}
