/*
 * Shows alerts and action sheets as full-window views holding a box or panel of buttons. Titles
 * are kept as strings, and the views for them are built when the alert or sheet is shown. One
 * index ties together a title, its view and the number the delegate hears, so the layouts may move
 * buttons about but never renumber them. A tap runs the button's action handler, which dismisses
 * through a weak reference. While shown, each view holds a strong reference to itself, which
 * dismissal drops.
 */
#include "Platform/UI/AlertView.h"

#include <algorithm>
#include <cmath>

#include "Platform/Text/Font.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"

namespace plat {

namespace {
// Fills the alert or sheet view itself, which covers the whole window, so whatever lies behind the
// box or panel looks darker.
constexpr Color kDim{0, 0, 0, 0.4};
constexpr Color kLine = colorFromRGB(0xdbdbdf);
constexpr float kAlertWidth = 270;
constexpr float kAlertButtonHeight = 44;
constexpr float kSheetButtonHeight = 57;

// No colour leaves the title colour of the system button type. Both callers replace the white
// background, and the sheet also replaces the font.
std::shared_ptr<Button> makeButton(const std::string& title, bool bold, std::optional<Color> color) {
  auto b = Button::buttonWithType(ButtonType::System);
  b->setTitle_forState(title, kControlStateNormal);
  b->titleLabel()->setFont(bold ? Font::boldSystemFontOfSize(17) : Font::systemFontOfSize(17));
  if (color) b->setTitleColor_forState(*color, kControlStateNormal);
  b->setBackgroundColor(colorFromRGB(0xffffff));
  return b;
}

std::shared_ptr<Label> makeLabel(const std::string& text, std::shared_ptr<Font> font) {
  auto l = Label::labelWithFrame(Rect{});
  l->setFont(std::move(font));
  l->setText(text);
  // Zero lifts the line limit, so long text wraps and its height varies; the layouts therefore
  // measure labels before placing what comes below.
  l->setNumberOfLines(0);
  l->setTextAlignment(TextAlignment::Center);
  return l;
}
}  // namespace

std::shared_ptr<AlertView> AlertView::alertViewWithTitle_message_delegate_cancelButtonTitle_otherButtonTitles(
    const std::string& title, const std::string& message, const std::weak_ptr<AlertViewDelegate>& delegate,
    const std::string& cancelButtonTitle, const std::vector<std::string>& otherButtonTitles) {
  // The empty frame is a placeholder: show() sets the real one from the window.
  auto a = make<AlertView>(Rect{});
  a->title_ = title;
  a->message_ = message;
  a->delegate_ = delegate;
  // Added first so that it gets index 0. With cancel "No" and others "Yes", "Later" the indices
  // are 0, 1, 2; with an empty cancel title the others start at 0 and cancelIndex_ stays -1.
  if (!cancelButtonTitle.empty()) a->cancelIndex_ = a->addButtonWithTitle(cancelButtonTitle);
  for (const auto& t : otherButtonTitles) a->addButtonWithTitle(t);
  a->setBackgroundColor(kDim);
  return a;
}

// Stores the title and leaves the view to show(). Titles have to be complete before then, because
// the layout expects a view for each one.
int AlertView::addButtonWithTitle(const std::string& title) {
  buttons_.push_back(title);
  return static_cast<int>(buttons_.size()) - 1;
}

std::string AlertView::buttonTitleAtIndex(int index) const {
  return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<size_t>(index)] : std::string();
}

// Replaces the fields, so text typed into earlier ones is dropped. Call it before show(), which is
// what puts the fields in the box.
void AlertView::setAlertViewStyle(AlertViewStyle style) {
  style_ = style;
  fields_.clear();
  // Login and password gives two fields, the second one secure; the other two input styles give
  // one.
  const int count = style == AlertViewStyle::Default ? 0 : style == AlertViewStyle::LoginAndPasswordInput ? 2 : 1;
  for (int i = 0; i < count; ++i) {
    auto f = TextField::textFieldWithFrame(Rect{});
    f->setFont(Font::systemFontOfSize(13));
    f->setBackgroundColor(colorFromRGB(0xffffff));
    f->layer()->setBorderWidth(0.5f);
    f->layer()->setBorderColor(kLine);
    const bool secure = style == AlertViewStyle::SecureTextInput || (style == AlertViewStyle::LoginAndPasswordInput && i == 1);
    f->setSecureTextEntry(secure);
    fields_.push_back(f);
  }
}

std::shared_ptr<TextField> AlertView::textFieldAtIndex(int index) const {
  return index >= 0 && index < static_cast<int>(fields_.size()) ? fields_[static_cast<size_t>(index)] : nullptr;
}

// Null for any index before the first show(). After a dismissal the old views stay reachable until
// the next show() replaces them.
std::shared_ptr<Button> AlertView::buttonAtIndex(int index) const {
  return index >= 0 && index < static_cast<int>(buttonViews_.size()) ? buttonViews_[static_cast<size_t>(index)] : nullptr;
}

void AlertView::show() {
  auto window = ScreenApplication::sharedApplication()->keyWindow();
  if (!window || visible_) return;
  auto self = this->self<AlertView>();
  // A deliberate cycle: the caller may drop its pointer while the alert is up. The dismissal has
  // to clear it, or the alert would never be freed.
  keepAlive_ = self;
  visible_ = true;
  // Clears the box of an earlier showing. The list is copied because each removal changes the
  // original.
  for (auto& s : std::vector<std::shared_ptr<View>>(subviews())) s->removeFromSuperview();
  box_ = View::viewWithFrame(Rect{});
  box_->setBackgroundColor(colorWithWhite(0.97));
  box_->layer()->setCornerRadius(7);
  box_->setClipsToBounds(true);
  addSubview(box_);
  // The order of adding matters: layoutSubviews() walks the box's children from top to bottom, so
  // title, message and fields must go in as they are to appear.
  if (!title_.empty()) box_->addSubview(makeLabel(title_, Font::boldSystemFontOfSize(17)));
  if (!message_.empty()) box_->addSubview(makeLabel(message_, Font::systemFontOfSize(13)));
  for (auto& f : fields_) box_->addSubview(f);
  buttonViews_.clear();
  for (int i = 0; i < numberOfButtons(); ++i) {
    // Cancel is bold with one or two buttons; in a stack of three or more it looks like the rest.
    auto b = makeButton(buttons_[static_cast<size_t>(i)], i == cancelIndex_ && numberOfButtons() <= 2, std::nullopt);
    b->setBackgroundColor(std::nullopt);
    // The alert owns the button and the button owns the handler, so a strong pointer here would
    // keep the alert alive after its dismissal.
    std::weak_ptr<View> weak = self;
    b->setActionHandler("alertButton", [weak, i](const std::shared_ptr<Responder>&) {
      if (auto a = std::static_pointer_cast<AlertView>(weak.lock())) a->dismissWithClickedButtonIndex_animated(i, true);
    });
    // The button is its own target, since the handler was registered on it under this name.
    b->addTarget_action_forControlEvents(b, "alertButton", kControlEventTouchUpInside);
    box_->addSubview(b);
    buttonViews_.push_back(b);
  }
  setFrame(window->bounds());
  setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  // Attached and laid out at once, so that the box and fields have their frames before the first
  // field takes the focus.
  window->addSubview(self);
  setNeedsLayout();
  layoutIfNeeded();
  if (!fields_.empty()) fields_.front()->becomeFirstResponder();
}

void AlertView::layoutSubviews() {
  View::layoutSubviews();
  // A layout pass can come before the first show(), when there is nothing to place.
  if (!box_) return;
  const float inner = kAlertWidth - 32;
  float y = 19;
  for (const auto& v : box_->subviews()) {
    if (auto label = std::dynamic_pointer_cast<Label>(v)) {
      const Size s = label->sizeThatFits(Size{inner, 0});
      label->setFrame(Rect::make(16, y, inner, s.height));
      y += s.height + 4;
    } else if (auto field = std::dynamic_pointer_cast<TextField>(v)) {
      y += 8;
      field->setFrame(Rect::make(16, y, inner, 24));
      y += 24;
    }
  }
  // With a title 20 high and nothing else, y is 19 + 20 + 4 + 16 = 59; two buttons then make the
  // box 103 high.
  y += 16;
  const int n = numberOfButtons();
  float height = y;
  if (n == 2) {
    // Side by side: cancel on the left.
    for (int i = 0; i < 2; ++i)
      buttonViews_[static_cast<size_t>(i)]->setFrame(Rect::make(i * kAlertWidth / 2, y, kAlertWidth / 2, kAlertButtonHeight));
    height += kAlertButtonHeight;
  } else {
    // Stacked, the cancel button last.
    std::vector<int> order;
    // Reorders positions, not indices: three buttons with cancel at 0 are stacked as 1, 2, 0.
    for (int i = 0; i < n; ++i)
      if (i != cancelIndex_) order.push_back(i);
    // The range check covers -1 for no cancel button, and an index set from outside, which the
    // setter takes unchecked.
    if (cancelIndex_ >= 0 && cancelIndex_ < n) order.push_back(cancelIndex_);
    for (int i : order) {
      buttonViews_[static_cast<size_t>(i)]->setFrame(Rect::make(0, height, kAlertWidth, kAlertButtonHeight));
      height += kAlertButtonHeight;
    }
  }
  // Hairlines between the buttons.
  for (auto& v : std::vector<std::shared_ptr<View>>(box_->subviews()))
    if (v->tag() == -7) v->removeFromSuperview();
  // The tag lets the next layout pass find and remove these lines, which would otherwise pile up.
  // They lie above the buttons, so they must let touches through.
  auto line = [&](Rect r) {
    auto l = View::viewWithFrame(r);
    l->setBackgroundColor(kLine);
    l->setTag(-7);
    l->setUserInteractionEnabled(false);
    box_->addSubview(l);
  };
  if (n > 0) line(Rect::make(0, y - 0.5f, kAlertWidth, 0.5f));
  if (n == 2) line(Rect::make(kAlertWidth / 2 - 0.25f, y, 0.5f, kAlertButtonHeight));
  // For three buttons with y at 59, the lines fall at 58.5 (drawn above), 102.5 and 146.5.
  if (n > 2)
    for (int k = 1; k < n; ++k) line(Rect::make(0, y + k * kAlertButtonHeight - 0.5f, kAlertWidth, 0.5f));
  const Rect b = bounds();
  // Rounded down to whole coordinates: in a window 375 wide the box starts at 52, not 52.5.
  box_->setFrame(Rect::make(std::floor((b.size.width - kAlertWidth) / 2), std::floor((b.size.height - height) / 2),
                            kAlertWidth, height));
}

void AlertView::dismissWithClickedButtonIndex_animated(int index, bool) {
  if (!visible_) return;
  // Removal and clearing keepAlive_ may drop the last other references, so this one keeps the
  // object valid until the method returns.
  auto self = this->self<AlertView>();
  // The click is reported while the alert is still visible, the dismissal after it has left the
  // window. The delegate is looked up afresh each time, as the first call may have replaced or
  // released it.
  if (auto d = delegate()) d->alertView_clickedButtonAtIndex(*this, index);
  if (auto r = Responder::currentFirstResponder()) r->resignFirstResponder();
  visible_ = false;
  removeFromSuperview();
  if (auto d = delegate()) d->alertView_didDismissWithButtonIndex(*this, index);
  keepAlive_ = nullptr;
}

// The cancel and destructive indices stay at -1 until set, so callers add buttons and then mark
// them by the index returned.
std::shared_ptr<ActionSheet> ActionSheet::actionSheetWithTitle_delegate(const std::string& title,
                                                                        const std::weak_ptr<ActionSheetDelegate>& delegate) {
  auto s = make<ActionSheet>(Rect{});
  s->title_ = title;
  s->delegate_ = delegate;
  s->setBackgroundColor(kDim);
  return s;
}

int ActionSheet::addButtonWithTitle(const std::string& title) {
  buttons_.push_back(title);
  return static_cast<int>(buttons_.size()) - 1;
}

std::string ActionSheet::buttonTitleAtIndex(int index) const {
  return index >= 0 && index < numberOfButtons() ? buttons_[static_cast<size_t>(index)] : std::string();
}

std::shared_ptr<Button> ActionSheet::buttonAtIndex(int index) const {
  return index >= 0 && index < static_cast<int>(buttonViews_.size()) ? buttonViews_[static_cast<size_t>(index)] : nullptr;
}

void ActionSheet::showInView(const std::shared_ptr<View>& view) {
  // The view merely leads to its window; the sheet covers that whole window, not the view.
  auto window = view ? view->window() : nullptr;
  if (!window || visible_) return;
  auto self = this->self<ActionSheet>();
  keepAlive_ = self;
  visible_ = true;
  for (auto& s : std::vector<std::shared_ptr<View>>(subviews())) s->removeFromSuperview();
  panel_ = View::viewWithFrame(Rect{});
  // No background, so the dimmed window shows through the gaps between buttons as separators.
  panel_->setBackgroundColor(std::nullopt);
  addSubview(panel_);
  titleLabel_ = title_.empty() ? nullptr : makeLabel(title_, Font::systemFontOfSize(13));
  if (titleLabel_) {
    titleLabel_->setTextColor(colorFromRGB(0x8f8e94));
    titleLabel_->setBackgroundColor(colorWithWhite(0.97));
    panel_->addSubview(titleLabel_);
  }
  buttonViews_.clear();
  for (int i = 0; i < numberOfButtons(); ++i) {
    auto b = makeButton(buttons_[static_cast<size_t>(i)], i == cancelIndex_,
                        i == destructiveIndex_ ? std::optional<Color>(colorFromRGB(0xff3b30)) : std::nullopt);
    b->setBackgroundColor(colorWithWhite(0.97));
    b->titleLabel()->setFont(i == cancelIndex_ ? Font::boldSystemFontOfSize(20) : Font::systemFontOfSize(20));
    std::weak_ptr<View> weak = self;
    b->setActionHandler("sheetButton", [weak, i](const std::shared_ptr<Responder>&) {
      if (auto s = std::static_pointer_cast<ActionSheet>(weak.lock())) s->dismissWithClickedButtonIndex_animated(i, true);
    });
    b->addTarget_action_forControlEvents(b, "sheetButton", kControlEventTouchUpInside);
    panel_->addSubview(b);
    buttonViews_.push_back(b);
  }
  setFrame(window->bounds());
  setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
  window->addSubview(self);
  setNeedsLayout();
  layoutIfNeeded();
}

void ActionSheet::layoutSubviews() {
  View::layoutSubviews();
  if (!panel_) return;
  const Rect b = bounds();
  const float width = b.size.width - 16;
  float y = 0;
  if (titleLabel_) {
    // At least 44 high, else the text plus 28: text 34 high gives 62.
    const float h = std::max(44.0f, titleLabel_->sizeThatFits(Size{width - 32, 0}).height + 28);
    titleLabel_->setFrame(Rect::make(0, 0, width, h));
    y = h + 0.5f;
  }
  for (int i = 0; i < numberOfButtons(); ++i) {
    if (i == cancelIndex_) continue;
    buttonViews_[static_cast<size_t>(i)]->setFrame(Rect::make(0, y, width, kSheetButtonHeight));
    y += kSheetButtonHeight + 0.5f;
  }
  float height = y;
  if (cancelIndex_ >= 0 && cancelIndex_ < numberOfButtons()) {
    height += 8;
    buttonViews_[static_cast<size_t>(cancelIndex_)]->setFrame(Rect::make(0, height, width, kSheetButtonHeight));
    height += kSheetButtonHeight;
  }
  // Anchored 8 above the bottom edge. Without a title, three buttons with one as cancel take 2 ×
  // 57.5 + 8 + 57 = 180, so in a window 568 high the panel starts at 380.
  panel_->setFrame(Rect::make(8, b.size.height - 8 - height, width, height));
}

void ActionSheet::dismissWithClickedButtonIndex_animated(int index, bool) {
  if (!visible_) return;
  // Holds the sheet through both delegate calls, as in the alert; the steps keep the same order.
  auto self = this->self<ActionSheet>();
  if (auto d = delegate()) d->actionSheet_clickedButtonAtIndex(*this, index);
  visible_ = false;
  removeFromSuperview();
  if (auto d = delegate()) d->actionSheet_didDismissWithButtonIndex(*this, index);
  keepAlive_ = nullptr;
}

}  // namespace plat
