#include "Framework/Source/KRFTextField.h"

std::shared_ptr<KRFTextField> KRFTextField::initWithFrame(plat::Rect frame) { return plat::View::make<KRFTextField>(frame); }

void KRFTextField::setTextFieldDelegate(const std::weak_ptr<KRFTextFieldDelegate>& delegate) {
  textFieldDelegate_ = delegate;
  plat::TextField::setDelegate(delegate.lock());
}

void KRFTextField::setPlaceholderColor(plat::Color color) {
  placeholderColor_ = color;
  setNeedsDisplay();
}

void KRFTextField::setPlaceholderFont(std::shared_ptr<plat::Font> font) {
  placeholderFont_ = std::move(font);
  setNeedsDisplay();
}

void KRFTextField::deleteBackward() {
  if (auto d = textFieldDelegate()) d->didPressDelete();
  plat::TextField::deleteBackward();
}

plat::TextDefaults KRFTextField::placeholderTextDefaults() const {
  auto f = placeholderFont();
  if (f && font() && f->pointSize() != font()->pointSize()) f = f->fontWithSize(font()->pointSize());
  return plat::TextDefaults{f, placeholderColor()};
}
