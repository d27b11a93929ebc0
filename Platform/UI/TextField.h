// A one-line text field: typed text, the delete key and composed (marked)
// text from the keyboard while it is the first responder, asked of its
// delegate first; a placeholder while empty; copy, cut, paste and select
// all through the edit menu; editing events and a text-changed
// notification after each change.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Text/AttributedString.h"
#include "Platform/Text/Font.h"
#include "Platform/Text/TextFrame.h"
#include "Platform/UI/Control.h"
#include "Platform/UI/TextEditing.h"

namespace plat {

class TextField;

inline constexpr const char* kTextFieldTextDidBeginEditingNotification = "TextFieldTextDidBeginEditingNotification";
inline constexpr const char* kTextFieldTextDidChangeNotification = "TextFieldTextDidChangeNotification";
inline constexpr const char* kTextFieldTextDidEndEditingNotification = "TextFieldTextDidEndEditingNotification";

class TextFieldDelegate {
 public:
  virtual ~TextFieldDelegate() = default;
  virtual bool textFieldShouldBeginEditing(TextField&) { return true; }
  virtual void textFieldDidBeginEditing(TextField&) {}
  virtual bool textFieldShouldEndEditing(TextField&) { return true; }
  virtual void textFieldDidEndEditing(TextField&) {}
  // `range` in UTF-16 units of the current text.
  virtual bool textField_shouldChangeCharactersInRange_replacementString(TextField&, TextRange, const std::string&) {
    return true;
  }
  virtual bool textFieldShouldReturn(TextField&) { return true; }
};

enum class KeyboardType { Default = 0, ASCIICapable = 1, NumbersAndPunctuation = 2, URL = 3, NumberPad = 4,
                          PhonePad = 5, NamePhonePad = 6, EmailAddress = 7 };
enum class ReturnKeyType { Default = 0, Go = 1, Google = 2, Join = 3, Next = 4, Route = 5, Search = 6, Send = 7,
                           Yahoo = 8, Done = 9 };

class TextField : public Control {
 public:
  static std::shared_ptr<TextField> textFieldWithFrame(Rect frame);
  const char* appearanceKind() const override { return "TextField"; }

  const std::string& text() const { return editing_.text; }
  void setText(const std::string& text);
  const std::string& placeholder() const { return placeholder_; }
  void setPlaceholder(const std::string& placeholder);
  const AttributedString& attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(const AttributedString& placeholder);
  std::shared_ptr<Font> font() const { return font_; }
  void setFont(std::shared_ptr<Font> font);
  Color textColor() const { return textColor_; }
  void setTextColor(Color color);
  TextAlignment textAlignment() const { return alignment_; }
  void setTextAlignment(TextAlignment alignment);
  bool isSecureTextEntry() const { return secure_; }
  void setSecureTextEntry(bool secure);
  KeyboardType keyboardType() const { return keyboardType_; }
  void setKeyboardType(KeyboardType type) { keyboardType_ = type; }
  ReturnKeyType returnKeyType() const { return returnKeyType_; }
  void setReturnKeyType(ReturnKeyType type) { returnKeyType_ = type; }
  std::shared_ptr<TextFieldDelegate> delegate() const { return delegate_.lock(); }
  virtual void setDelegate(const std::weak_ptr<TextFieldDelegate>& delegate) { delegate_ = delegate; }
  bool isEditing() const { return editingNow_; }

  TextRange selectedRange() const { return editing_.selected; }
  void setSelectedRange(TextRange range);
  std::optional<TextRange> markedTextRange() const { return editing_.marked; }
  void setMarkedText_selectedRange(const std::string& text, TextRange selectedWithin) override;
  void unmarkText() override;

  // Keyboard input while first responder. A line break is the return key.
  void insertText(const std::string& text) override;
  void deleteBackward() override;
  // One line: Up and Home go to the start, Down and End to the end.
  bool moveCaret(TextMovement movement, bool extend) override;
  void deleteForward() override;
  std::optional<Rect> caretRect() const override;
  bool canBecomeFirstResponder() const override { return isEnabled(); }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool canPerformAction_withSender(const std::string& action, const std::shared_ptr<Responder>& sender) const override;

  virtual Rect textRectForBounds(Rect bounds) const { return bounds; }
  virtual Rect editingRectForBounds(Rect bounds) const { return textRectForBounds(bounds); }
  virtual Rect placeholderRectForBounds(Rect bounds) const { return textRectForBounds(bounds); }
  virtual void drawTextInRect(GraphicsContext& context, Rect rect);
  virtual void drawPlaceholderInRect(GraphicsContext& context, Rect rect);
  // The font and colour of placeholder text that has none of its own: the
  // field's font in grey.
  virtual TextDefaults placeholderTextDefaults() const;
  void drawRect(GraphicsContext& context, Rect rect) override;
  Size sizeThatFits(Size size) const override;

  void endTrackingWithTouch_withEvent(const Touch& touch, const Event& event) override;

 protected:
  TextField() = default;
  friend class View;
  // What textFieldWithFrame sets up (font, colour, edit actions); a
  // subclass made through View::make calls it itself.
  void configureTextField();
  // The text as drawn (bullets for secure entry), with its attributes.
  AttributedString displayedText() const;

 private:
  void configureActions();
  // Asks the delegate, edits, and tells everyone; false when refused.
  bool edit(TextRange range, const std::string& replacement);
  void didChange();

  TextEditing editing_;
  std::string placeholder_;
  AttributedString attributedPlaceholder_;
  std::shared_ptr<Font> font_;
  Color textColor_{0, 0, 0, 1};
  TextAlignment alignment_ = TextAlignment::Natural;
  bool secure_ = false;
  KeyboardType keyboardType_ = KeyboardType::Default;
  ReturnKeyType returnKeyType_ = ReturnKeyType::Default;
  std::weak_ptr<TextFieldDelegate> delegate_;
  bool editingNow_ = false;
};

// Whether `responder` takes typed text (a text field or a text view), so
// that the keyboard stays up while focus moves between them.
bool isTextInput(const std::shared_ptr<Responder>& responder);

}  // namespace plat
