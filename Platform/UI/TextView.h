// An editable view of wrapped text: typed text (line breaks included), the
// delete key and composed text while it is the first responder, asked of
// its delegate first and reported after; the edit menu as in text fields.
// The text sits inside its container inset, 8 points above and below and 5
// on each side.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Platform/Text/AttributedString.h"
#include "Platform/Text/Font.h"
#include "Platform/Text/TextFrame.h"
#include "Platform/UI/TextEditing.h"
#include "Platform/UI/View.h"

namespace plat {

class TextView;

inline constexpr const char* kTextViewTextDidChangeNotification = "TextViewTextDidChangeNotification";

class TextViewDelegate {
 public:
  virtual ~TextViewDelegate() = default;
  virtual bool textViewShouldBeginEditing(TextView&) { return true; }
  virtual void textViewDidBeginEditing(TextView&) {}
  virtual bool textViewShouldEndEditing(TextView&) { return true; }
  virtual void textViewDidEndEditing(TextView&) {}
  virtual bool textView_shouldChangeTextInRange_replacementText(TextView&, TextRange, const std::string&) {
    return true;
  }
  virtual void textViewDidChange(TextView&) {}
  virtual void textViewDidChangeSelection(TextView&) {}
};

class TextView : public View {
 public:
  static std::shared_ptr<TextView> textViewWithFrame(Rect frame);
  const char* appearanceKind() const override { return "TextView"; }

  const std::string& text() const { return editing_.text; }
  virtual void setText(const std::string& text);
  // Styled text shows its own attributes until the user edits it, when it
  // becomes plain text in the view's font and colour. The platform always
  // answers a value (runs without attributes take the view's font).
  virtual std::optional<AttributedString> attributedText() const;
  virtual void setAttributedText(const AttributedString& text);
  std::shared_ptr<Font> font() const { return font_; }
  void setFont(std::shared_ptr<Font> font);
  Color textColor() const { return textColor_; }
  void setTextColor(Color color);
  bool isEditable() const { return editable_; }
  void setEditable(bool editable) { editable_ = editable; }
  EdgeInsets textContainerInset() const { return inset_; }
  void setTextContainerInset(EdgeInsets inset);
  std::shared_ptr<TextViewDelegate> delegate() const { return delegate_.lock(); }
  virtual void setDelegate(const std::weak_ptr<TextViewDelegate>& delegate) { delegate_ = delegate; }
  bool isEditing() const { return editingNow_; }

  TextRange selectedRange() const { return editing_.selected; }
  void setSelectedRange(TextRange range);
  std::optional<TextRange> markedTextRange() const { return editing_.marked; }
  void setMarkedText_selectedRange(const std::string& text, TextRange selectedWithin) override;
  void unmarkText() override;

  void insertText(const std::string& text) override;
  void deleteBackward() override;
  // Up and Down keep the caret's offset on the line above or below; Home
  // and End go to the ends of the caret's line.
  bool moveCaret(TextMovement movement, bool extend) override;
  void deleteForward() override;
  std::optional<Rect> caretRect() const override;
  bool canBecomeFirstResponder() const override { return editable_; }
  bool becomeFirstResponder() override;
  bool resignFirstResponder() override;
  bool canPerformAction_withSender(const std::string& action, const std::shared_ptr<Responder>& sender) const override;

  // The text laid out in the bounds less the inset (null when empty).
  std::shared_ptr<TextFrame> textFrame() const;
  Size sizeThatFits(Size size) const override;
  void drawRect(GraphicsContext& context, Rect rect) override;
  void touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;

 protected:
  TextView() = default;
  friend class View;

 private:
  static constexpr float kLinePadding = 5;
  bool edit(TextRange range, const std::string& replacement);
  void didChange();
  Rect textRect() const;
  // The caret's box in the view: after the character before `index`.
  Rect caretRectForIndex(const std::shared_ptr<TextFrame>& frame, size_t index) const;

  TextEditing editing_;
  std::optional<AttributedString> styled_;  // set by setAttributedText until the next edit
  std::shared_ptr<Font> font_;
  Color textColor_{0, 0, 0, 1};
  EdgeInsets inset_{8, 0, 8, 0};
  bool editable_ = true;
  bool editingNow_ = false;
  std::weak_ptr<TextViewDelegate> delegate_;
};

}  // namespace plat
