// Text field adding text insets, a placeholder colour and font, and a
// delegate told about each delete-key press, including in an empty field
// (the token field uses that to remove the token before the caret). A
// forward Delete in an empty field, with nothing ahead of the caret to
// take, counts as such a press too.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>

#include "Platform/UI/TextField.h"

class KRFTextFieldDelegate : public plat::TextFieldDelegate {
 public:
  virtual void didPressDelete() = 0;
};

class KRFTextField : public plat::TextField {
 public:
  // A new field takes the placeholder colour and font set for every field
  // of the class (start-up sets them from the product look).
  static std::shared_ptr<KRFTextField> initWithFrame(plat::Rect frame);
  static void setAppearancePlaceholderColor(plat::Color color);
  static void setAppearancePlaceholderFont(std::shared_ptr<plat::Font> font);

  std::shared_ptr<KRFTextFieldDelegate> textFieldDelegate() const { return textFieldDelegate_.lock(); }
  // Also the platform delegate; a plain setDelegate is ignored.
  void setTextFieldDelegate(const std::weak_ptr<KRFTextFieldDelegate>& delegate);
  void setDelegate(const std::weak_ptr<plat::TextFieldDelegate>&) override {}
  plat::EdgeInsets textEdgeInsets() const { return textEdgeInsets_; }
  void setTextEdgeInsets(plat::EdgeInsets insets) { textEdgeInsets_ = insets; }
  plat::Color placeholderColor() const { return placeholderColor_.value_or(plat::Color{0.75f, 0.75f, 0.75f, 1}); }
  void setPlaceholderColor(plat::Color color);
  std::shared_ptr<plat::Font> placeholderFont() const { return placeholderFont_ ? placeholderFont_ : font(); }
  void setPlaceholderFont(std::shared_ptr<plat::Font> font);

  void deleteBackward() override;
  void deleteForward() override;
  plat::Rect textRectForBounds(plat::Rect bounds) const override { return plat::insetRect(bounds, textEdgeInsets_); }
  // What fits the text fits it inside the text insets: a field sized to fit
  // draws its whole line, descenders too.
  plat::Size sizeThatFits(plat::Size size) const override {
    const plat::Size text = plat::TextField::sizeThatFits(size);
    return plat::Size{text.width + textEdgeInsets_.left + textEdgeInsets_.right,
                      text.height + textEdgeInsets_.top + textEdgeInsets_.bottom};
  }
  // A placeholder without a colour or font of its own is drawn in the
  // placeholder colour and the placeholder font at the field's point size.
  plat::TextDefaults placeholderTextDefaults() const override;

 protected:
  KRFTextField() = default;
  friend class plat::View;

 private:
  std::weak_ptr<KRFTextFieldDelegate> textFieldDelegate_;
  plat::EdgeInsets textEdgeInsets_{};
  std::optional<plat::Color> placeholderColor_;
  std::shared_ptr<plat::Font> placeholderFont_;
};
