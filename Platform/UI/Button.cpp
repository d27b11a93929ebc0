/*
 * Setters store titles, colours and images by state, and refresh() copies the ones for the current
 * state into three subviews: background, image and title. It runs after each such setter and on
 * each state change, and ends by asking for layout. Layout then measures the image and title and
 * centres them as a pair. States are matched as whole values, so a combined state finds only an
 * entry set for that same combination, and otherwise the normal one.
 */
#include "Platform/UI/Button.h"

#include <algorithm>
#include <cmath>

#include "Platform/Text/Font.h"

namespace plat {

namespace {
// The system button's title colour when no tint is set, and how much a
// pressed system button dims its title.
constexpr Color kSystemTint = colorFromRGB(0x007aff);
// Multiplies the colour's own alpha: a title at 0.5 shows at 0.1 while pressed.
constexpr double kPressedAlpha = 0.2;
}  // namespace

std::shared_ptr<Button> Button::buttonWithType(ButtonType type) {
  auto b = make<Button>(Rect{});
  b->configure(type);
  return b;
}

std::shared_ptr<Button> Button::buttonWithFrame(Rect frame) {
  auto b = make<Button>(frame);
  b->configure(ButtonType::Custom);
  return b;
}

// Must run once before the parts are used, since it creates them; both factories call it straight
// after make<>().
void Button::configure(ButtonType type) {
  type_ = type;
  setOpaque(false);
  background_ = ImageView::imageViewWithFrame(Rect{});
  imageView_ = ImageView::imageViewWithFrame(Rect{});
  titleLabel_ = Label::labelWithFrame(Rect{});
  titleLabel_->setUserInteractionEnabled(false);
  titleLabel_->setTextAlignment(TextAlignment::Center);
  titleLabel_->setFont(Font::systemFontOfSize(type == ButtonType::System ? 15 : 17));
  // Added from back to front: the background lies under the image, and the image under the title.
  addSubview(background_);
  addSubview(imageView_);
  addSubview(titleLabel_);
  refresh();
}

// An empty string is an entry like any other: set for a state, it shows no title there instead of
// falling back to the normal one.
void Button::setTitle_forState(const std::string& title, uint32_t state) {
  titles_[state] = title;
  refresh();
}

std::string Button::titleForState(uint32_t state) const {
  const auto* t = lookup(titles_, state);
  return t ? *t : std::string();
}

void Button::setTitleColor_forState(Color color, uint32_t state) {
  titleColors_[state] = color;
  refresh();
}

std::optional<Color> Button::titleColorForState(uint32_t state) const {
  const auto* c = lookup(titleColors_, state);
  if (c) return *c;
  return std::nullopt;
}

// A null image removes the state's entry, so that state falls back to the normal image again.
void Button::setImage_forState(std::shared_ptr<Image> image, uint32_t state, float imageScale) {
  if (image) {
    images_[state] = StateImage{std::move(image), imageScale, ImageCaps{}};
  } else {
    images_.erase(state);
  }
  refresh();
}

std::shared_ptr<Image> Button::imageForState(uint32_t state) const {
  const auto* i = lookup(images_, state);
  return i ? i->image : nullptr;
}

void Button::setBackgroundImage_forState(std::shared_ptr<Image> image, uint32_t state, float imageScale,
                                         ImageCaps caps) {
  if (image) {
    backgrounds_[state] = StateImage{std::move(image), imageScale, caps};
  } else {
    backgrounds_.erase(state);
  }
  refresh();
}

std::shared_ptr<Image> Button::backgroundImageForState(uint32_t state) const {
  const auto* i = lookup(backgrounds_, state);
  return i ? i->image : nullptr;
}

void Button::setAdjustsImageWhenDisabled(bool adjusts) {
  adjustsImageWhenDisabled_ = adjusts;
  refresh();
}

// Insets move the parts without changing what they show, so a layout pass is enough and refresh()
// is not needed.
void Button::setContentEdgeInsets(EdgeInsets insets) {
  contentInsets_ = insets;
  setNeedsLayout();
}

void Button::setTitleEdgeInsets(EdgeInsets insets) {
  titleInsets_ = insets;
  setNeedsLayout();
}

void Button::setImageEdgeInsets(EdgeInsets insets) {
  imageInsets_ = insets;
  setNeedsLayout();
}

void Button::stateDidChange() { refresh(); }

void Button::refresh() {
  // configure() makes the label last of the three parts, so once it exists the other two do as
  // well.
  if (!titleLabel_) return;
  const uint32_t s = state();
  titleLabel_->setText(titleForState(s));
  // White is what a custom button shows when no title colour is set for the state or for normal.
  Color color = colorFromRGB(0xffffff);
  if (auto c = titleColorForState(s)) {
    color = *c;
  } else if (type_ == ButtonType::System) {
    // Reached only when no title colour applies, so a system button with a normal colour keeps it
    // while disabled instead of turning grey.
    color = tintColor().value_or(kSystemTint);
    if (!isEnabled()) color = colorWithWhite(0.6);
  }
  // A system button shows its press by dimming, unless it has a colour of
  // its own for the pressed state.
  if (type_ == ButtonType::System && isHighlighted() && !titleColors_.count(kControlStateHighlighted))
    color.alpha *= kPressedAlpha;
  titleLabel_->setTextColor(color);
  const auto* image = lookup(images_, s);
  imageView_->setImage(image ? image->image : nullptr, image ? image->scale : 2);
  const auto* back = lookup(backgrounds_, s);
  background_->setImage(back ? back->image : nullptr, back ? back->scale : 2);
  background_->setCaps(back ? back->caps : ImageCaps{});
  // Borrowed images say nothing of the state: dimmed, they show it.
  const bool dim = !isEnabled() && adjustsImageWhenDisabled_;
  // An image set for exactly this state is drawn at full strength, as it already shows the state
  // itself.
  imageView_->setAlpha(dim && !images_.count(s) ? kDisabledImageAlpha : 1);
  background_->setAlpha(dim && !backgrounds_.count(s) ? kDisabledImageAlpha : 1);
  setNeedsLayout();
}

Size Button::titleSize() const {
  if (titleLabel_->text().empty()) return Size{};
  return titleLabel_->sizeThatFits(Size{0, 0});
}

// Converts pixels to points: an image 88 pixels wide at scale 2 takes 44 points.
Size Button::imageSize() const {
  const auto* image = lookup(images_, state());
  if (!image || !image->image) return Size{};
  return Size{image->image->pixelWidth() / image->scale, image->image->pixelHeight() / image->scale};
}

Rect Button::contentRectForBounds(Rect b) const { return insetRect(b, contentInsets_); }

// With content 100 wide from x 0, an image of 20 and a title of 50 leave 30, so the image starts
// at 15 and the title at 35. The image's insets are applied last and do not move the title.
Rect Button::imageRectForContentRect(Rect content) const {
  const Size image = imageSize(), title = titleSize();
  const float total = image.width + title.width;
  const float x = content.minX() + std::floor((content.size.width - total) / 2);
  const float y = content.minY() + std::floor((content.size.height - image.height) / 2);
  return insetRect(Rect::make(x, y, image.width, image.height), imageInsets_);
}

Rect Button::titleRectForContentRect(Rect content) const {
  const Size image = imageSize(), title = titleSize();
  const float total = image.width + title.width;
  const float x = content.minX() + std::floor((content.size.width - total) / 2) + image.width;
  const float y = content.minY() + std::floor((content.size.height - title.height) / 2);
  // A title too wide is cut at the content's right edge. In content 60 wide, an image of 20 and a
  // title of 50 start at -5, so the title begins at 15 and gets 45; past the edge the width is 0,
  // not negative.
  const float w = std::min(title.width, std::max(0.0f, content.maxX() - x));
  return insetRect(Rect::make(x, y, w, title.height), titleInsets_);
}

// Ignores the size offered. The content insets count towards the result, while the title and image
// insets only shift parts within it. Non-zero content insets can thus keep an empty button from
// taking its background's size.
Size Button::sizeThatFits(Size) const {
  const Size image = imageSize(), title = titleSize();
  Size s{image.width + title.width, std::max(image.height, title.height)};
  s.width += contentInsets_.left + contentInsets_.right;
  s.height += contentInsets_.top + contentInsets_.bottom;
  // An empty button still takes its background image's size.
  if (const auto* back = lookup(backgrounds_, state()); back && back->image && s.width == 0 && s.height == 0)
    return Size{back->image->pixelWidth() / back->scale, back->image->pixelHeight() / back->scale};
  return s;
}

void Button::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  // The background fills the whole bounds; the content insets apply only to the image and title.
  background_->setFrame(b);
  const Rect content = contentRectForBounds(b);
  imageView_->setFrame(imageRectForContentRect(content));
  titleLabel_->setFrame(titleRectForContentRect(content));
}

}  // namespace plat
