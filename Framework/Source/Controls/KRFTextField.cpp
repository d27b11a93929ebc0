/*
 * Copies class-wide placeholder styling into each new field and reports delete presses to the
 * delegate before the platform edits the text. The class-wide values are read once, at creation,
 * so setting them later does not restyle fields already made.
 */
#include "Framework/Source/Controls/KRFTextField.h"

#include "Platform/UI/Appearance.h"

namespace {
constexpr const char* kAppearanceKind = "KRFTextField";
}  // namespace

std::shared_ptr<KRFTextField> KRFTextField::initWithFrame(plat::Rect frame) {
  auto field = plat::View::make<KRFTextField>(frame);
  field->configureTextField();
  if (auto c = plat::Appearance::typedValueForKey_ofKind<plat::Color>("placeholderColor", kAppearanceKind))
    field->placeholderColor_ = *c;
  if (auto f = plat::Appearance::typedValueForKey_ofKind<std::shared_ptr<plat::Font>>("placeholderFont", kAppearanceKind))
    field->placeholderFont_ = *f;
  return field;
}

void KRFTextField::setAppearancePlaceholderColor(plat::Color color) {
  plat::Appearance::setValue_forKey_ofKind(color, "placeholderColor", kAppearanceKind);
}

void KRFTextField::setAppearancePlaceholderFont(std::shared_ptr<plat::Font> font) {
  plat::Appearance::setValue_forKey_ofKind(std::move(font), "placeholderFont", kAppearanceKind);
}

void KRFTextField::setTextFieldDelegate(const std::weak_ptr<KRFTextFieldDelegate>& delegate) {
  textFieldDelegate_ = delegate;
  // The qualified call is needed because this class's own setDelegate does nothing.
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
  // Told before the deletion, so the delegate still sees the text as it was when the key was
  // pressed.
  if (auto d = textFieldDelegate()) d->didPressDelete();
  plat::TextField::deleteBackward();
}

void KRFTextField::deleteForward() {
  // Text still being composed by an input method also rules out a report.
  if (text().empty() && !markedTextRange())
    if (auto d = textFieldDelegate()) d->didPressDelete();
  plat::TextField::deleteForward();
}

plat::TextDefaults KRFTextField::placeholderTextDefaults() const {
  auto f = placeholderFont();
  // A 12 point placeholder font in a field with a 17 point font comes back at 17 points.
  if (f && font() && f->pointSize() != font()->pointSize()) f = f->fontWithSize(font()->pointSize());
  return plat::TextDefaults{f, placeholderColor()};
}
