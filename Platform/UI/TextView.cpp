/*
 * Keeps an editable text in a TextEditing value and turns keys, taps, menu commands and composed
 * input into changes of it. Typed, pasted and cut text goes through edit(), which asks the
 * delegate, replaces the range and ends in didChange() for redraw and reports; composed text skips
 * the question but is still reported. Styled text is a second copy, dropped as soon as the plain
 * text changes. Layout is not stored: drawing, caret placement, line movement and taps build a
 * fresh TextFrame from the current text, so an index from one frame must not be used after an
 * edit.
 */
#include "Platform/UI/TextView.h"

#include <cmath>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UTF16.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Pasteboard.h"
#include "Platform/UI/TextField.h"

namespace plat {

bool isTextInput(const std::shared_ptr<Responder>& responder) {
  // A null responder gives null from both casts and so counts as no text input.
  return dynamic_cast<TextField*>(responder.get()) || dynamic_cast<TextView*>(responder.get());
}

std::shared_ptr<TextView> TextView::textViewWithFrame(Rect frame) {
  auto v = make<TextView>(frame);
  v->font_ = Font::systemFontOfSize(12);
  v->setBackgroundColor(colorFromRGB(0xffffff));
  // The view holds these handlers, so a strong capture would make it own itself and never be
  // freed. Each handler locks the pointer and does nothing once the view is gone.
  std::weak_ptr<View> weak = v;
  auto self = [weak] { return std::static_pointer_cast<TextView>(weak.lock()); };
  v->setActionHandler(MenuController::kCopy, [self](const std::shared_ptr<Responder>&) {
    if (auto t = self()) Pasteboard::generalPasteboard()->setString(t->editing_.selectedText());
  });
  v->setActionHandler(MenuController::kCut, [self](const std::shared_ptr<Responder>&) {
    auto t = self();
    if (!t) return;
    // Copied before the edit, which removes the selected text. The pasteboard is written only if
    // the delegate let the edit through, so a refused cut leaves the old clipboard in place.
    const std::string cut = t->editing_.selectedText();
    if (t->edit(t->editing_.selected, "")) Pasteboard::generalPasteboard()->setString(cut);
  });
  v->setActionHandler(MenuController::kPaste, [self](const std::shared_ptr<Responder>&) {
    auto t = self();
    if (!t) return;
    if (auto s = Pasteboard::generalPasteboard()->string()) t->edit(t->editing_.insertionRange(), *s);
  });
  v->setActionHandler(MenuController::kSelectAll, [self](const std::shared_ptr<Responder>&) {
    if (auto t = self()) t->setSelectedRange(TextRange{0, t->editing_.length()});
  });
  return v;
}

bool TextView::canPerformAction_withSender(const std::string& action, const std::shared_ptr<Responder>& sender) const {
  // Copy does not need an editing session, so a selection set in code can be copied even from a
  // view that is not editable. Cut and Paste change the text and do need one.
  if (action == MenuController::kCopy) return editing_.selected.length > 0;
  if (action == MenuController::kCut) return editingNow_ && editing_.selected.length > 0;
  if (action == MenuController::kPaste) return editingNow_ && Pasteboard::generalPasteboard()->string().has_value();
  if (action == MenuController::kSelectAll) return editing_.length() > 0 && editing_.selected.length < editing_.length();
  return View::canPerformAction_withSender(action, sender);
}

void TextView::setText(const std::string& text) {
  // A change from code: the delegate is neither asked nor told. The caret goes to the end, and the
  // marked range is dropped because its indices belong to the old text.
  editing_.text = utf16::sanitized(text);
  editing_.selected = TextRange{editing_.length(), 0};
  editing_.marked.reset();
  styled_.reset();
  setNeedsDisplay();
}

std::optional<AttributedString> TextView::attributedText() const {
  if (styled_) return styled_;
  return AttributedString(editing_.text);
}

void TextView::setAttributedText(const AttributedString& text) {
  // Must come first, since setText clears styled_. The qualified call also keeps a subclass's
  // setText override from running here.
  TextView::setText(text.string());
  // Kept only when sanitizing left the text as it was, so its runs still fit.
  if (editing_.text == text.string()) styled_ = text;
}

void TextView::setFont(std::shared_ptr<Font> font) {
  // The fallback keeps font_ set, as caretRectForIndex reads its metrics without a check.
  font_ = font ? font : Font::systemFontOfSize(12);
  setNeedsDisplay();
}

void TextView::setTextColor(Color color) {
  textColor_ = color;
  setNeedsDisplay();
}

void TextView::setTextContainerInset(EdgeInsets inset) {
  inset_ = inset;
  setNeedsDisplay();
}

void TextView::setSelectedRange(TextRange range) {
  const TextRange before = editing_.selected;
  editing_.setSelection(range);
  setNeedsDisplay();
  // Compares what was stored rather than what was asked for, so setting the same selection again
  // sends no report.
  if (!(before == editing_.selected))
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
}

bool TextView::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  // Holds the view alive in case a delegate callback drops the last outside reference to it.
  auto self = shared_from_this();
  if (auto d = delegate(); d && !d->textViewShouldBeginEditing(*this)) return false;
  if (!View::becomeFirstResponder()) return false;
  // Set before the keyboard and the delegate are told, so that a delegate that inserts text from
  // textViewDidBeginEditing is not turned away by the editingNow_ checks.
  editingNow_ = true;
  ScreenApplication::sharedApplication()->showKeyboard();
  if (auto d = delegate()) d->textViewDidBeginEditing(*this);
  setNeedsDisplay();
  return true;
}

bool TextView::resignFirstResponder() {
  if (!isFirstResponder()) return View::resignFirstResponder();
  auto self = shared_from_this();
  // A refusal returns before anything has changed: the view stays first responder and any
  // composition goes on.
  if (auto d = delegate(); d && !d->textViewShouldEndEditing(*this)) return false;
  editing_.unmark();
  View::resignFirstResponder();
  editingNow_ = false;
  if (auto d = delegate()) d->textViewDidEndEditing(*this);
  // Put off until the current call has finished. When focus moves from one text view to another,
  // the new one has taken over by the time this runs, and the keyboard stays up instead of closing
  // and reopening.
  dispatchAsync(DispatchQueue::mainQueue(), [] {
    if (!isTextInput(Responder::currentFirstResponder())) ScreenApplication::sharedApplication()->hideKeyboard();
  });
  setNeedsDisplay();
  return true;
}

bool TextView::edit(TextRange range, const std::string& replacement) {
  // The delegate sees the range in terms of the text before the change. On a refusal the text,
  // selection and styling stay as they were, and the caller gets false.
  if (auto d = delegate(); d && !d->textView_shouldChangeTextInRange_replacementText(*this, range, replacement))
    return false;
  editing_.replace(range, replacement);
  styled_.reset();
  didChange();
  return true;
}

void TextView::didChange() {
  // Keeps the view alive through the delegate's call, so the notification that follows still has
  // an object to carry.
  auto self = this->self<TextView>();
  setNeedsDisplay();
  if (auto d = delegate()) d->textViewDidChange(*this);
  NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(kTextViewTextDidChangeNotification, self);
}

void TextView::insertText(const std::string& text) {
  if (!editingNow_) return;
  // A lone return key arrives as "\r" and is stored as "\n". The test is on the whole string, so a
  // "\r" inside longer text is not converted here.
  edit(editing_.insertionRange(), utf16::sanitized(text == "\r" ? "\n" : text));
}

void TextView::deleteBackward() {
  if (!editingNow_) return;
  // A composition is removed whole, without the delegate's shouldChange question but with the
  // usual report of a change.
  if (editing_.marked) {
    editing_.replace(*editing_.marked, "");
    styled_.reset();
    didChange();
    return;
  }
  const TextRange r = editing_.deletionRange();
  if (r.length > 0) edit(r, "");
}

void TextView::setMarkedText_selectedRange(const std::string& text, TextRange selectedWithin) {
  if (!editingNow_) return;
  // Runs on each step of a composition. The new marked text goes in without asking the delegate,
  // and styled_ is dropped as its runs no longer fit.
  editing_.setMarkedText(utf16::sanitized(text), selectedWithin);
  styled_.reset();
  didChange();
}

void TextView::unmarkText() {
  if (!editing_.marked) return;
  editing_.unmark();
  setNeedsDisplay();
}

Rect TextView::textRect() const {
  // With the default inset, bounds of 200 by 100 give a text box at (5, 8) of 190 by 84. The width
  // stops at 0 in a view narrower than its padding.
  Rect r = insetRect(bounds(), inset_);
  return Rect::make(r.minX() + kLinePadding, r.minY(), std::max(0.0f, r.size.width - 2 * kLinePadding),
                    r.size.height);
}

std::shared_ptr<TextFrame> TextView::textFrame() const {
  // A copy, so the underline that shows the composition never gets into styled_.
  AttributedString shown = styled_ ? *styled_ : AttributedString(editing_.text);
  if (editing_.marked) shown.setUnderline_range(UnderlineStyle::Single, *editing_.marked);
  const Rect r = textRect();
  return TextFrame::frameWithString(shown, Rect::make(r.minX(), r.minY(), r.size.width, 0), ParagraphStyle{},
                                    TextDefaults{font_, textColor_});
}

Size TextView::sizeThatFits(Size size) const {
  // A width of zero or less means the current one. The width is handed back unchanged and only the
  // height follows the text: at 200 wide with default insets the text wraps at 190, and 30 points
  // of text give a height of 46. Empty text is measured as one space, so that the view keeps the
  // height of a line.
  const float width = size.width > 0 ? size.width : bounds().size.width;
  const float textWidth = std::max(0.0f, width - inset_.left - inset_.right - 2 * kLinePadding);
  Size text = measureText(styled_ && !editing_.text.empty() ? *styled_
                                                             : AttributedString(editing_.text.empty() ? " " : editing_.text),
                          textWidth, ParagraphStyle{},
                          TextDefaults{font_, textColor_});
  return Size{width, text.height + inset_.top + inset_.bottom};
}

Rect TextView::caretRectForIndex(const std::shared_ptr<TextFrame>& frame, size_t index) const {
  const Rect r = textRect();
  // Used when there are no lines: the caret stands at the top left of the text box, as tall as the
  // font.
  float x = r.minX(), top = r.minY(), height = font_->ascender() + font_->descender();
  if (frame && !frame->lines().empty()) {
    size_t li = frame->lineIndexForStringIndex(index);
    // An index outside the laid out lines puts the caret on the last one.
    if (li == TextFrame::npos) li = frame->lines().size() - 1;
    const auto& line = frame->lines()[li];
    x = r.minX() + frame->offsetForStringIndex(index);
    // The line's origin is on its baseline, so the ascent is taken off to reach the top. With the
    // box at 8, a baseline at 12 and an ascent of 11, the caret starts at 9.
    top = r.minY() + line.origin.y - line.ascent;
    height = line.ascent + line.descent;
  }
  return Rect::make(std::floor(x), top, 2, height);
}

std::optional<Rect> TextView::caretRect() const {
  if (!editingNow_) return std::nullopt;
  return caretRectForIndex(textFrame(), editing_.caret());
}

void TextView::drawRect(GraphicsContext& ctx, Rect) {
  auto frame = textFrame();
  if (frame) frame->drawInContext(ctx);
  // The caret shows only while editing and with nothing selected.
  if (!editingNow_ || editing_.selected.length > 0) return;
  ctx.setFillColor(tintColor().value_or(colorFromRGB(0x007aff)));
  ctx.fillRect(caretRectForIndex(frame, editing_.selected.location));
}

bool TextView::moveCaret(TextMovement movement, bool extend) {
  if (!editingNow_) return false;
  const TextRange before = editing_.selected;
  const bool byLine = movement == TextMovement::Up || movement == TextMovement::Down ||
                      movement == TextMovement::LineStart || movement == TextMovement::LineEnd;
  // Only moves that depend on wrapping pay for a layout. The others, and moves in a view without
  // lines, are left to editing_.
  auto frame = byLine ? textFrame() : nullptr;
  if (!frame || frame->lines().empty()) {
    editing_.move(movement, extend);
  } else {
    const size_t caret = editing_.caret();
    const auto& lines = frame->lines();
    // The line the caret starts: a caret at a line's break belongs to it.
    size_t li = 0;
    while (li + 1 < lines.size() && lines[li + 1].range.location <= caret) ++li;
    // For lines that start at 0, 6 and 12, a caret at 6 is on the second line, not at the end of
    // the first.
    const TextLine& line = lines[li];
    // A line's end before its own break, so that the caret stays on it.
    auto lineEnd = [&](size_t i) {
      size_t end = lines[i].range.end();
      if (end > lines[i].range.location && i + 1 < lines.size() && end == lines[i + 1].range.location) {
        // For "ab\ncd" the first line covers 0 to 3 and ends in the break, so its end is 2; index
        // 3 would already be the start of the second line. The last line has no line after it and
        // keeps its full end.
        const std::string last = utf16::substring(editing_.text, end - 1, 1);
        if (last == "\n" || last == " ") end -= 1;
      }
      return end;
    };
    size_t target = caret;
    if (movement == TextMovement::LineStart) {
      target = line.range.location;
    } else if (movement == TextMovement::LineEnd) {
      target = lineEnd(li);
    } else if (movement == TextMovement::Up && li == 0) {
      target = 0;
    } else if (movement == TextMovement::Down && li + 1 >= lines.size()) {
      target = editing_.length();
    } else {
      const size_t ni = movement == TextMovement::Up ? li - 1 : li + 1;
      const TextLine& next = lines[ni];
      const float x = frame->offsetForStringIndex(caret);
      // The caret is further right than the target line reaches. With the caret at 80 and a line
      // that ends at 50, it goes to that line's end, before the break.
      if (x >= next.origin.x + next.width) {
        target = lineEnd(ni);
      } else {
        // A line may start to the right of the caret's offset, so the point is moved in to where
        // the line begins.
        target = frame->stringIndexForPoint(Point{std::max(x, next.origin.x), next.origin.y});
        if (target == TextFrame::npos) target = next.range.location;
      }
    }
    editing_.moveCaretTo(target, extend);
  }
  setNeedsDisplay();
  if (!(before == editing_.selected))
    if (auto d = delegate()) d->textViewDidChangeSelection(*this);
  // True even if the caret could not move, since the key was still taken by this view.
  return true;
}

void TextView::deleteForward() {
  if (!editingNow_) return;
  if (editing_.marked) {
    // Unlike deleteBackward, this ends the composition first and then deletes after the caret.
    editing_.unmark();
    setNeedsDisplay();
  }
  const TextRange r = editing_.forwardDeletionRange();
  if (r.length > 0) edit(r, "");
}

void TextView::touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) {
  if (!editable_) {
    View::touchesEnded_withEvent(touches, event);
    return;
  }
  // Read before becomeFirstResponder, which sets the flag. The tap that starts editing leaves the
  // caret where it was; later taps move it.
  const bool wasEditing = editingNow_;
  if (!becomeFirstResponder() || !wasEditing || touches.empty()) return;
  auto frame = textFrame();
  if (!frame) return;
  const Point p = touches.front()->locationInView(self<View>());
  const Rect r = textRect();
  // The frame measures from the corner of the text box, so this takes off the offset that
  // caretRectForIndex adds.
  size_t index = frame->stringIndexForPoint(Point{p.x - r.minX(), p.y - r.minY()});
  if (index == TextFrame::npos) index = editing_.length();
  setSelectedRange(TextRange{index, 0});
}

}  // namespace plat
