/*
 * A text field with its own placeholder colour and font, and a delegate that hears of delete
 * presses. Class-wide placeholder values are written to the appearance store and copied into each
 * field when it is created; the instance setters then change that one field and ask for a redraw.
 */
#include "Framework/Source/KRFTextField.h"

#include "Platform/UI/Appearance.h"

namespace {
constexpr const char* kAppearanceKind = "KRFTextField";
}  // namespace

// The stored values are applied after configureTextField, so they win over anything it sets.
// get_if skips a value of another type.
std::shared_ptr<KRFTextField> KRFTextField::initWithFrame(plat::Rect frame) {
  auto field = plat::View::make<KRFTextField>(frame);
  field->configureTextField();
  if (auto v = plat::Appearance::valueForKey_ofKind("placeholderColor", kAppearanceKind))
    if (auto* c = std::get_if<plat::Color>(&*v)) field->placeholderColor_ = *c;
  if (auto v = plat::Appearance::valueForKey_ofKind("placeholderFont", kAppearanceKind))
    if (auto* f = std::get_if<std::shared_ptr<plat::Font>>(&*v)) field->placeholderFont_ = *f;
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
  // Told before the deletion, so the delegate still sees the text as it was.
  if (auto d = textFieldDelegate()) d->didPressDelete();
  plat::TextField::deleteBackward();
}

void KRFTextField::deleteForward() {
  // Forward delete reports only when there is no text and no marked text.
  if (text().empty() && !markedTextRange())
    if (auto d = textFieldDelegate()) d->didPressDelete();
  plat::TextField::deleteForward();
}

plat::TextDefaults KRFTextField::placeholderTextDefaults() const {
  auto f = placeholderFont();
  // The placeholder follows the size of the field's text: a 12 point placeholder font beside 16
  // point text is drawn at 16. The stored font is unchanged.
  if (f && font() && f->pointSize() != font()->pointSize()) f = f->fontWithSize(font()->pointSize());
  return plat::TextDefaults{f, placeholderColor()};
}
