#include "Platform/UI/TextField.h"

#include <cmath>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/UTF16.h"
#include "Platform/Text/TextFrame.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Pasteboard.h"

namespace plat {

namespace {
constexpr const char* kBullet = "\xE2\x80\xA2";  // "•"
constexpr Color kPlaceholderGrey = Color{0.7, 0.7, 0.7, 1};

void post(const char* name, const std::shared_ptr<TextField>& field) {
  NotificationCenter::defaultCenter()->postNotificationName_object_userInfo(name, field);
}

// Keeps the keyboard up when another text input took over, else hides it
// (asked once the change of first responder is complete).
void hideKeyboardUnlessTyping() {
  dispatchAsync(DispatchQueue::mainQueue(), [] {
    if (!isTextInput(Responder::currentFirstResponder())) ScreenApplication::sharedApplication()->hideKeyboard();
  });
}
}  // namespace

std::shared_ptr<TextField> TextField::textFieldWithFrame(Rect frame) {
  auto f = make<TextField>(frame);
  f->configureTextField();
  return f;
}

void TextField::configureTextField() {
  setOpaque(false);
  font_ = Font::systemFontOfSize(17);
  if (auto v = appearanceValue("font"); v && std::holds_alternative<std::shared_ptr<Font>>(*v))
    font_ = std::get<std::shared_ptr<Font>>(*v);
  if (auto v = appearanceValue("textColor"); v && std::holds_alternative<Color>(*v))
    textColor_ = std::get<Color>(*v);
  configureActions();
}

void TextField::configureActions() {
  std::weak_ptr<View> weak = weakSelf<View>();
  auto self = [weak] { return std::static_pointer_cast<TextField>(weak.lock()); };
  setActionHandler(MenuController::kCopy, [self](const std::shared_ptr<Responder>&) {
    if (auto f = self()) Pasteboard::generalPasteboard()->setString(f->editing_.selectedText());
  });
  setActionHandler(MenuController::kCut, [self](const std::shared_ptr<Responder>&) {
    auto f = self();
    if (!f) return;
    const std::string cut = f->editing_.selectedText();
    if (f->edit(f->editing_.selected, "")) Pasteboard::generalPasteboard()->setString(cut);
  });
  setActionHandler(MenuController::kPaste, [self](const std::shared_ptr<Responder>&) {
    auto f = self();
    if (!f) return;
    if (auto s = Pasteboard::generalPasteboard()->string()) f->edit(f->editing_.insertionRange(), *s);
  });
  setActionHandler(MenuController::kSelectAll, [self](const std::shared_ptr<Responder>&) {
    if (auto f = self()) f->setSelectedRange(TextRange{0, f->editing_.length()});
  });
}

bool TextField::canPerformAction_withSender(const std::string& action, const std::shared_ptr<Responder>& sender) const {
  // A secure field never gives its text away.
  if (action == MenuController::kCopy || action == MenuController::kCut)
    return !secure_ && editing_.selected.length > 0 && (action == MenuController::kCopy || editingNow_);
  if (action == MenuController::kPaste) return editingNow_ && Pasteboard::generalPasteboard()->string().has_value();
  if (action == MenuController::kSelectAll) return editing_.length() > 0 && editing_.selected.length < editing_.length();
  return Control::canPerformAction_withSender(action, sender);
}

void TextField::setText(const std::string& text) {
  editing_.text = utf16::sanitized(text);
  editing_.selected = TextRange{editing_.length(), 0};
  editing_.marked.reset();
  setNeedsDisplay();
}

void TextField::setPlaceholder(const std::string& placeholder) {
  placeholder_ = placeholder;
  // No colour of its own: it is drawn in the placeholder defaults' grey,
  // which a subclass may change.
  attributedPlaceholder_ = AttributedString(placeholder);
  setNeedsDisplay();
}

void TextField::setAttributedPlaceholder(const AttributedString& placeholder) {
  attributedPlaceholder_ = placeholder;
  placeholder_ = placeholder.string();
  setNeedsDisplay();
}

void TextField::setFont(std::shared_ptr<Font> font) {
  font_ = font ? font : Font::systemFontOfSize(17);
  setNeedsDisplay();
}

void TextField::setTextColor(Color color) {
  textColor_ = color;
  setNeedsDisplay();
}

void TextField::setTextAlignment(TextAlignment alignment) {
  alignment_ = alignment;
  setNeedsDisplay();
}

void TextField::setSecureTextEntry(bool secure) {
  secure_ = secure;
  setNeedsDisplay();
}

void TextField::setSelectedRange(TextRange range) {
  editing_.setSelection(range);
  setNeedsDisplay();
}

bool TextField::becomeFirstResponder() {
  if (isFirstResponder()) return true;
  if (!canBecomeFirstResponder()) return false;
  auto self = this->self<TextField>();
  if (auto d = delegate(); d && !d->textFieldShouldBeginEditing(*this)) return false;
  if (!Control::becomeFirstResponder()) return false;
  editingNow_ = true;
  ScreenApplication::sharedApplication()->showKeyboard();
  if (auto d = delegate()) d->textFieldDidBeginEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidBegin);
  post(kTextFieldTextDidBeginEditingNotification, self);
  setNeedsDisplay();
  return true;
}

bool TextField::resignFirstResponder() {
  if (!isFirstResponder()) return Control::resignFirstResponder();
  auto self = this->self<TextField>();
  if (auto d = delegate(); d && !d->textFieldShouldEndEditing(*this)) return false;
  editing_.unmark();
  Control::resignFirstResponder();
  editingNow_ = false;
  if (auto d = delegate()) d->textFieldDidEndEditing(*this);
  sendActionsForControlEvents(kControlEventEditingDidEnd);
  post(kTextFieldTextDidEndEditingNotification, self);
  hideKeyboardUnlessTyping();
  setNeedsDisplay();
  return true;
}

bool TextField::edit(TextRange range, const std::string& replacement) {
  if (auto d = delegate(); d && !d->textField_shouldChangeCharactersInRange_replacementString(*this, range, replacement))
    return false;
  editing_.replace(range, replacement);
  didChange();
  return true;
}

void TextField::didChange() {
  setNeedsDisplay();
  sendActionsForControlEvents(kControlEventEditingChanged);
  post(kTextFieldTextDidChangeNotification, self<TextField>());
}

void TextField::insertText(const std::string& text) {
  if (!editingNow_) return;
  if (text == "\n" || text == "\r") {
    auto self = this->self<TextField>();
    if (auto d = delegate()) d->textFieldShouldReturn(*this);
    sendActionsForControlEvents(kControlEventEditingDidEndOnExit);
    return;
  }
  // One line: breaks in pasted or typed text become spaces.
  std::string line = utf16::sanitized(text);
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  edit(editing_.insertionRange(), line);
}

void TextField::deleteBackward() {
  if (!editingNow_) return;
  if (editing_.marked) {
    // Composing: the delete key takes back the composition first.
    editing_.replace(*editing_.marked, "");
    didChange();
    return;
  }
  const TextRange r = editing_.deletionRange();
  if (r.length == 0) return;
  edit(r, "");
}

bool TextField::moveCaret(TextMovement movement, bool extend) {
  if (!editingNow_) return false;
  editing_.move(movement, extend);
  setNeedsDisplay();
  return true;
}

void TextField::deleteForward() {
  if (!editingNow_) return;
  editing_.unmark();
  const TextRange r = editing_.forwardDeletionRange();
  if (r.length > 0) edit(r, "");
}

std::optional<Rect> TextField::caretRect() const {
  if (!editingNow_) return std::nullopt;
  const Rect rect = editingRectForBounds(bounds());
  auto frame = TextFrame::frameWithString(displayedText(), Rect::make(0, 0, 0, 0), ParagraphStyle{},
                                          TextDefaults{font_, textColor_}, 1);
  const float lineHeight = font_->ascender() + font_->descender();
  const float x = rect.minX() + (frame ? frame->offsetForStringIndex(editing_.caret()) : 0);
  return Rect::make(std::floor(x), rect.minY() + std::floor((rect.size.height - lineHeight) / 2), 2, lineHeight);
}

void TextField::setMarkedText_selectedRange(const std::string& text, TextRange selectedWithin) {
  if (!editingNow_) return;
  editing_.setMarkedText(utf16::sanitized(text), selectedWithin);
  didChange();
}

void TextField::unmarkText() {
  if (!editing_.marked) return;
  editing_.unmark();
  setNeedsDisplay();
}

void TextField::endTrackingWithTouch_withEvent(const Touch& touch, const Event&) {
  if (!isTouchInside()) return;
  const bool wasEditing = editingNow_;
  if (!becomeFirstResponder() || !wasEditing) return;
  // A tap in a field being edited moves the caret to the nearest place.
  auto self = this->self<View>();
  const Rect r = editingRectForBounds(bounds());
  const Point p = touch.locationInView(self);
  auto frame = TextFrame::frameWithString(displayedText(), Rect::make(0, 0, 0, 0), ParagraphStyle{},
                                          TextDefaults{font_, textColor_});
  if (!frame || frame->lines().empty()) return;
  const auto& line = frame->lines()[0];
  const float y = line.origin.y;
  size_t index = frame->stringIndexForPoint(Point{p.x - r.minX(), y});
  if (index == TextFrame::npos) index = p.x - r.minX() <= 0 ? 0 : editing_.length();
  setSelectedRange(TextRange{index, 0});
}

AttributedString TextField::displayedText() const {
  if (!secure_) return AttributedString(editing_.text);
  std::string bullets;
  for (size_t i = 0, n = utf16::length(editing_.text); i < n; ++i) bullets += kBullet;
  return AttributedString(bullets);
}

void TextField::drawTextInRect(GraphicsContext& ctx, Rect rect) {
  AttributedString shown = displayedText();
  if (editing_.marked && !secure_) shown.setUnderline_range(UnderlineStyle::Single, *editing_.marked);
  ParagraphStyle style;
  style.alignment = alignment_;
  style.lineBreakMode = LineBreakMode::Clip;
  auto frame = TextFrame::frameWithString(shown, Rect::make(0, 0, 0, 0), style, TextDefaults{font_, textColor_}, 1);
  const float lineHeight = font_->ascender() + font_->descender();
  const float y = rect.minY() + std::floor((rect.size.height - lineHeight) / 2);
  ctx.saveState();
  ctx.clipToRect(rect);
  float x = rect.minX();
  if (frame) {
    const float w = frame->lines()[0].width;
    if (alignment_ == TextAlignment::Center) x += std::floor((rect.size.width - w) / 2);
    if (alignment_ == TextAlignment::Right) x += rect.size.width - w;
    ctx.translate(x, y);
    frame->drawInContext(ctx);
    ctx.translate(-x, -y);
  }
  if (editingNow_ && editing_.selected.length == 0) {
    // The caret, as a thin bar in the tint colour.
    const float cx = x + (frame ? frame->offsetForStringIndex(editing_.selected.location) : 0);
    ctx.setFillColor(tintColor().value_or(colorFromRGB(0x007aff)));
    ctx.fillRect(Rect::make(std::floor(cx), y, 2, lineHeight));
  }
  ctx.restoreState();
}

TextDefaults TextField::placeholderTextDefaults() const { return TextDefaults{font_, kPlaceholderGrey}; }

void TextField::drawPlaceholderInRect(GraphicsContext& ctx, Rect rect) {
  if (attributedPlaceholder_.length() == 0) return;
  ParagraphStyle style;
  style.alignment = alignment_;
  style.lineBreakMode = LineBreakMode::TruncateTail;
  auto frame = TextFrame::frameWithString(attributedPlaceholder_, Rect::make(0, 0, rect.size.width, 0), style,
                                          placeholderTextDefaults(), 1);
  if (!frame) return;
  const float y = rect.minY() + std::floor((rect.size.height - frame->suggestedSize().height) / 2);
  ctx.saveState();
  ctx.translate(rect.minX(), y);
  frame->drawInContext(ctx);
  ctx.restoreState();
}

void TextField::drawRect(GraphicsContext& ctx, Rect) {
  const Rect b = bounds();
  if (editing_.text.empty() && !editing_.marked) {
    drawPlaceholderInRect(ctx, placeholderRectForBounds(b));
    if (editingNow_) drawTextInRect(ctx, editingRectForBounds(b));
    return;
  }
  drawTextInRect(ctx, editingNow_ ? editingRectForBounds(b) : textRectForBounds(b));
}

Size TextField::sizeThatFits(Size) const {
  const Size text = measureText(displayedText(), 0, ParagraphStyle{}, TextDefaults{font_, textColor_}, 1);
  return Size{std::max(text.width, 0.0f), std::ceil(font_->ascender() + font_->descender())};
}

}  // namespace plat
