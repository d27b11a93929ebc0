/*
 * Shows the top item of a stack of navigation items as a title, bar buttons and a back button.
 * Changes to the stack, or to an item whose change handler the bar has set, lead to refresh(),
 * which removes the old button views, builds new ones and asks for layout. layoutSubviews() then
 * places the buttons inwards from both ends and fits the title between them, and drawRect() paints
 * the background and bottom line. Handlers hold the bar weakly, because the bar owns the items
 * that own the handlers.
 */
#include "Platform/UI/NavigationBar.h"

#include <algorithm>
#include <cmath>

#include "Platform/UI/ScreenApplication.h"

namespace plat {

namespace {
constexpr Color kBarTint = colorFromRGB(0x007aff);
constexpr float kMargin = 8;
constexpr float kGap = 6;
constexpr const char* kBackChevron = "\xE2\x80\xB9 ";  // "‹ "

// Items not listed here get an empty title.
const char* systemTitle(BarButtonSystemItem item) {
  switch (item) {
    case BarButtonSystemItem::Done: return "Done";
    case BarButtonSystemItem::Cancel: return "Cancel";
    case BarButtonSystemItem::Edit: return "Edit";
    case BarButtonSystemItem::Save: return "Save";
    case BarButtonSystemItem::Add: return "+";
    case BarButtonSystemItem::Undo: return "Undo";
    case BarButtonSystemItem::Redo: return "Redo";
    default: return "";
  }
}
}  // namespace

// The other three factories go through this one and then add an image or a custom view to an item
// with an empty title, or supply a system title.
std::shared_ptr<BarButtonItem> BarButtonItem::itemWithTitle_style_action(const std::string& title,
                                                                         BarButtonItemStyle style, Action action) {
  std::shared_ptr<BarButtonItem> item(new BarButtonItem());
  item->title_ = title;
  item->style_ = style;
  item->action_ = std::move(action);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::itemWithImage_style_action(std::shared_ptr<Image> image,
                                                                         BarButtonItemStyle style, Action action) {
  auto item = itemWithTitle_style_action("", style, std::move(action));
  item->image_ = std::move(image);
  return item;
}

std::shared_ptr<BarButtonItem> BarButtonItem::itemWithBarButtonSystemItem_action(BarButtonSystemItem system,
                                                                                Action action) {
  // Only the Done item gets the Done style, which viewForItem() shows in bold.
  return itemWithTitle_style_action(systemTitle(system),
                                    system == BarButtonSystemItem::Done ? BarButtonItemStyle::Done
                                                                        : BarButtonItemStyle::Plain,
                                    std::move(action));
}

std::shared_ptr<BarButtonItem> BarButtonItem::itemWithCustomView(std::shared_ptr<View> view) {
  // There is no action, so performAction() does nothing for such an item unless one is set later;
  // the custom view is left to handle its own touches.
  auto item = itemWithTitle_style_action("", BarButtonItemStyle::Plain, nullptr);
  item->customView_ = std::move(view);
  return item;
}

// Tells the bar showing this item to rebuild. Until a handler has been set this does nothing, so
// setters can be called on an item that is not in a bar.
void BarButtonItem::changed() {
  if (changed_) changed_();
}

void BarButtonItem::setTitle(const std::string& title) {
  title_ = title;
  changed();
}

void BarButtonItem::setEnabled(bool enabled) {
  // The state is stored before changed() runs, because the rebuild reads it to enable or disable
  // the new button. A custom view is reused rather than rebuilt, so a control has to be told
  // directly.
  enabled_ = enabled;
  // A control shown as the item takes the taps, and shows the state.
  if (auto control = std::dynamic_pointer_cast<Control>(customView_)) control->setEnabled(enabled);
  changed();
}

void BarButtonItem::setTintColor(std::optional<Color> color) {
  tint_ = color;
  changed();
}

void BarButtonItem::performAction() {
  if (!enabled_ || !action_) return;
  // The action may drop the last outside reference to this item, for example by replacing the
  // bar's items, so the item holds itself until the call returns.
  auto keep = shared_from_this();
  auto action = action_;  // it may replace itself
  action(*this);
}

std::shared_ptr<NavigationItem> NavigationItem::navigationItemWithTitle(const std::string& title) {
  std::shared_ptr<NavigationItem> item(new NavigationItem());
  item->title_ = title;
  return item;
}

void NavigationItem::changed() {
  if (changed_) changed_();
}
void NavigationItem::setTitle(const std::string& title) {
  title_ = title;
  changed();
}
void NavigationItem::setTitleView(std::shared_ptr<View> view) {
  titleView_ = std::move(view);
  changed();
}
// The list must hold no null entries, as refresh() dereferences each one.
void NavigationItem::setLeftBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
  left_ = std::move(items);
  changed();
}
void NavigationItem::setLeftBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  // A null item becomes an empty list rather than a list holding null, so passing null clears that
  // side. The setter for the right side does the same.
  setLeftBarButtonItems(item ? std::vector<std::shared_ptr<BarButtonItem>>{item}
                             : std::vector<std::shared_ptr<BarButtonItem>>{});
}
void NavigationItem::setRightBarButtonItems(std::vector<std::shared_ptr<BarButtonItem>> items) {
  right_ = std::move(items);
  changed();
}
void NavigationItem::setRightBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  setRightBarButtonItems(item ? std::vector<std::shared_ptr<BarButtonItem>>{item}
                              : std::vector<std::shared_ptr<BarButtonItem>>{});
}
// Names the way back to this item, so it is read while another item sits above this one, not while
// this one is on top.
void NavigationItem::setBackBarButtonItem(std::shared_ptr<BarButtonItem> item) {
  back_ = std::move(item);
  changed();
}
void NavigationItem::setHidesBackButton(bool hides) {
  hidesBack_ = hides;
  changed();
}

// The title label is created once and stays for the bar's life; refresh() only changes its text,
// font and colour. It takes no touches itself.
std::shared_ptr<NavigationBar> NavigationBar::navigationBarWithFrame(Rect frame) {
  auto bar = make<NavigationBar>(frame);
  bar->titleFont_ = Font::boldSystemFontOfSize(17);
  bar->titleLabel_ = Label::labelWithFrame(Rect{});
  bar->titleLabel_->setTextAlignment(TextAlignment::Center);
  bar->titleLabel_->setUserInteractionEnabled(false);
  bar->addSubview(bar->titleLabel_);
  bar->setOpaque(false);
  return bar;
}

// The animated flag is ignored here and in push and pop: the change shows at once.
void NavigationBar::setItems_animated(std::vector<std::shared_ptr<NavigationItem>> items, bool) {
  items_ = std::move(items);
  refresh();
}

void NavigationBar::pushNavigationItem_animated(const std::shared_ptr<NavigationItem>& item, bool) {
  if (!item) return;
  items_.push_back(item);
  refresh();
}

std::shared_ptr<NavigationItem> NavigationBar::popNavigationItemAnimated(bool) {
  if (items_.empty()) return nullptr;
  auto top = items_.back();
  items_.pop_back();
  // The popped item is off the bar, so later changes to it must not trigger a rebuild. The refresh
  // that follows shows the item now on top. Popping an empty bar returns null.
  top->setChangeHandler(nullptr);
  refresh();
  return top;
}

void NavigationBar::setBarTintColor(std::optional<Color> color) {
  barTint_ = color;
  // The tint is used only when drawing, so a redraw is enough and the buttons are not rebuilt.
  setNeedsDisplay();
}

void NavigationBar::setTitleFont(std::shared_ptr<Font> font) {
  // Null restores the default font, so refresh() has a font to give to the label.
  titleFont_ = font ? font : Font::boldSystemFontOfSize(17);
  refresh();
}

void NavigationBar::setTitleColor(Color color) {
  titleColor_ = color;
  refresh();
}

void NavigationBar::setTitleShadowColor(std::optional<Color> color) {
  titleShadowColor_ = color;
  // The shadow goes straight to the label. As the label outlives every refresh and refresh()
  // leaves its shadow alone, no rebuild is needed.
  titleLabel_->setShadowColor(color);
}

void NavigationBar::setTitleShadowOffset(Size offset) {
  titleShadowOffset_ = offset;
  titleLabel_->setShadowOffset(offset);
}

float NavigationBar::titleVerticalPositionAdjustmentForBarMetrics(BarMetrics metrics) const {
  // Slot 1 is for LandscapePhone; any other metrics value shares slot 0. The setter maps them the
  // same way.
  return titleAdjustment_[metrics == BarMetrics::LandscapePhone ? 1 : 0];
}

void NavigationBar::setTitleVerticalPositionAdjustment_forBarMetrics(float adjustment, BarMetrics metrics) {
  titleAdjustment_[metrics == BarMetrics::LandscapePhone ? 1 : 0] = adjustment;
  setNeedsLayout();
}

// Worked out from the status bar orientation on each call and not cached, so a layout pass after a
// rotation picks up the other title adjustment.
BarMetrics NavigationBar::currentBarMetrics() {
  const InterfaceOrientation o = ScreenApplication::sharedApplication()->statusBarOrientation();
  return o == InterfaceOrientation::LandscapeLeft || o == InterfaceOrientation::LandscapeRight ? BarMetrics::LandscapePhone
                                                                                              : BarMetrics::Default;
}

std::shared_ptr<View> NavigationBar::viewForItem(const std::shared_ptr<BarButtonItem>& item) {
  // Set before the custom view is returned, so items with custom views also cause a refresh when
  // they change.
  item->setChangeHandler([weak = std::weak_ptr<View>(self<View>())] {
    if (auto self = std::static_pointer_cast<NavigationBar>(weak.lock())) self->refresh();
  });
  if (item->customView()) return item->customView();
  auto button = Button::buttonWithType(ButtonType::System);
  // The item's own tint wins, then the bar's, then the default blue.
  button->setTintColor(item->tintColor().value_or(tintColor().value_or(kBarTint)));
  if (item->image()) button->setImage_forState(item->image(), kControlStateNormal);
  button->setTitle_forState(item->title(), kControlStateNormal);
  button->titleLabel()->setFont(item->style() == BarButtonItemStyle::Done ? Font::boldSystemFontOfSize(17)
                                                                         : Font::systemFontOfSize(17));
  button->setEnabled(item->isEnabled());
  std::weak_ptr<BarButtonItem> weakItem = item;
  const std::string action = "barButtonItemTapped";
  button->setActionHandler(action, [weakItem](const std::shared_ptr<Responder>&) {
    if (auto i = weakItem.lock()) i->performAction();
  });
  // The button is its own target, and the event finds the handler by name, so the name must match
  // the one registered above. The handler looks the item up weakly at tap time and does nothing if
  // it is gone.
  button->addTarget_action_forControlEvents(button, action, kControlEventTouchUpInside);
  // Must come after the title, image and font are set: layoutSubviews() takes the button's width
  // and height from this frame.
  button->sizeToFit();
  return button;
}

// Rebuilds everything but the title label. Old views are removed first, using the lists from the
// previous run, so with no top item the bar is left with a blank title and no buttons.
void NavigationBar::refresh() {
  for (auto& v : left_) v->removeFromSuperview();
  for (auto& v : right_) v->removeFromSuperview();
  left_.clear();
  right_.clear();
  if (backButton_) backButton_->removeFromSuperview();
  backButton_ = nullptr;
  if (titleView_) titleView_->removeFromSuperview();
  titleView_ = nullptr;
  auto top = topItem();
  if (!top) {
    titleLabel_->setText("");
    return;
  }
  std::weak_ptr<View> weak = weakSelf<View>();
  top->setChangeHandler([weak] {
    if (auto self = std::static_pointer_cast<NavigationBar>(weak.lock())) self->refresh();
  });
  titleLabel_->setFont(titleFont_);
  titleLabel_->setTextColor(titleColor_);
  // A title view replaces the text, so the label is blanked rather than removed.
  titleLabel_->setText(top->titleView() ? "" : top->title());
  if (top->titleView()) {
    titleView_ = top->titleView();
    addSubview(titleView_);
  }
  for (const auto& item : top->leftBarButtonItems()) {
    left_.push_back(viewForItem(item));
    addSubview(left_.back());
  }
  // Left items take the place of the back button, which appears only when there are none, the top
  // item does not hide it and there is an item below.
  if (left_.empty() && !top->hidesBackButton())
    if (auto below = backItem()) {
      // The item below names the way back: its back item, else its title.
      const auto backItem = below->backBarButtonItem();
      // With "Inbox" below and no back item the button reads "‹ Inbox"; an untitled item gives "‹
      // Back". A back item's title is used as it is, even when empty.
      const std::string title = backItem ? backItem->title() : below->title().empty() ? "Back" : below->title();
      backButton_ = Button::buttonWithType(ButtonType::System);
      backButton_->setTintColor(tintColor().value_or(kBarTint));
      backButton_->setTitle_forState(kBackChevron + title, kControlStateNormal);
      backButton_->titleLabel()->setFont(Font::systemFontOfSize(17));
      backButton_->setActionHandler("back", [weak](const std::shared_ptr<Responder>&) {
        // The tap only calls the back callback, if there is one; this handler does not pop the
        // item itself.
        if (auto self = std::static_pointer_cast<NavigationBar>(weak.lock()); self && self->back_) self->back_();
      });
      backButton_->addTarget_action_forControlEvents(backButton_, "back", kControlEventTouchUpInside);
      backButton_->sizeToFit();
      addSubview(backButton_);
    }
  for (const auto& item : top->rightBarButtonItems()) {
    right_.push_back(viewForItem(item));
    addSubview(right_.back());
  }
  setNeedsLayout();
  setNeedsDisplay();
}

void NavigationBar::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  // Places one view, centred vertically, and returns where the next one may start. From the left
  // at x = 8, a view 40 wide returns 54, which is 8 + 40 plus the gap of 6. From the right at 312,
  // a view 50 wide sits at 262 and returns 256. A view without height gets 30, and no view is
  // taller than the bar.
  auto place = [&](View& v, float x, bool fromRight) {
    const Size s = v.frame().size;
    const float h = std::min(s.height > 0 ? s.height : 30, b.size.height);
    const float w = std::max(s.width, 1.0f);
    const float left = fromRight ? x - w : x;
    v.setFrame(Rect::make(left, std::floor((b.size.height - h) / 2), w, h));
    return fromRight ? left - kGap : left + w + kGap;
  };
  float leftEdge = kMargin;
  if (backButton_) leftEdge = place(*backButton_, leftEdge, false);
  for (auto& v : left_) leftEdge = place(*v, leftEdge, false);
  float rightEdge = b.size.width - kMargin;
  // Works inwards, so the first right item is the outermost one.
  for (auto& v : right_) rightEdge = place(*v, rightEdge, true);
  // The title is centred on the bar, and moves aside only when the buttons
  // would cover it.
  const float room = std::max(0.0f, rightEdge - leftEdge);
  if (titleView_) {
    const Size s = titleView_->frame().size;
    const float w = std::min(s.width, room);
    float x = std::floor((b.size.width - w) / 2);
    // On a bar 320 wide with edges at 120 and 312, a view 100 wide would centre at 110 and is
    // moved to 120. The inner max keeps the upper bound from falling below the lower one when the
    // buttons leave no room, which std::clamp does not allow.
    x = std::clamp(x, leftEdge, std::max(leftEdge, rightEdge - w));
    titleView_->setFrame(Rect::make(x, std::floor((b.size.height - s.height) / 2), w, s.height));
  }
  const Size natural = titleLabel_->sizeThatFits(Size{});
  const float w = std::min(natural.width, room);
  float x = std::floor((b.size.width - w) / 2);
  x = std::clamp(x, leftEdge, std::max(leftEdge, rightEdge - w));
  // The label is as high as the bar, and the adjustment for the current orientation is its y, so
  // the title shifts as a whole.
  titleLabel_->setFrame(Rect::make(x, titleVerticalPositionAdjustmentForBarMetrics(currentBarMetrics()), w, b.size.height));
}

void NavigationBar::drawRect(GraphicsContext& ctx, Rect) {
  const Rect b = bounds();
  ctx.setFillColor(barTint_.value_or(colorFromRGB(0xf7f7f7)));
  ctx.fillRect(b);
  ctx.setFillColor(colorWithWhite(0, 0.3));
  // A line half a point high along the bottom, drawn after the background so that it is not
  // covered: on a bar 44 high it runs from 43.5 to 44.
  ctx.fillRect(Rect::make(0, b.maxY() - 0.5f, b.size.width, 0.5f));
}

}  // namespace plat
