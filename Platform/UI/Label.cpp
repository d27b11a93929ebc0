/*
 * Draws styled text and still or animated images as views. Label keeps plain and attributed text
 * in step, and its setters for anything baked into the layout drop the cached text frame, which
 * the next drawing builds again through makeFrame. Measuring and layout share the same paragraph
 * style and defaults, so sizes and drawing agree on font and wrapping. ImageView keeps no picture
 * of its own while still: it reads and writes its layer's contents, and a repeating timer swaps
 * them while an image sequence runs.
 */
#include "Platform/UI/Label.h"

#include <algorithm>
#include <cmath>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"

namespace plat {

std::shared_ptr<Label> Label::labelWithFrame(Rect frame) {
  auto l = make<Label>(frame);
  l->setOpaque(false);
  // An appearance value of another type is ignored. A null font gets through here, which the
  // fallback below catches, since layout dereferences font_ when shrinking.
  if (auto v = l->appearanceValue("font"); v && std::holds_alternative<std::shared_ptr<Font>>(*v))
    l->font_ = std::get<std::shared_ptr<Font>>(*v);
  if (auto v = l->appearanceValue("textColor"); v && std::holds_alternative<Color>(*v))
    l->textColor_ = std::get<Color>(*v);
  if (!l->font_) l->font_ = Font::systemFontOfSize(17);
  return l;
}

// Colours are part of the built frame as much as fonts are, so even a colour change must drop it;
// a redraw alone would show the old one.
void Label::changed() {
  frame_.reset();
  setNeedsDisplay();
}

// Replaces the attributed text as well, so run styling given earlier through setAttributedText is
// lost.
void Label::setText(const std::string& text) {
  text_ = text;
  attributed_ = AttributedString(text);
  changed();
}

void Label::setAttributedText(const AttributedString& text) {
  attributed_ = text;
  text_ = text.string();
  changed();
}

void Label::setFont(std::shared_ptr<Font> font) {
  font_ = font ? font : Font::systemFontOfSize(17);
  changed();
}

void Label::setTextColor(Color color) {
  textColor_ = color;
  changed();
}

void Label::setTextAlignment(TextAlignment alignment) {
  style_.alignment = alignment;
  changed();
}

void Label::setLineBreakMode(LineBreakMode mode) {
  style_.lineBreakMode = mode;
  changed();
}

void Label::setNumberOfLines(int lines) {
  numberOfLines_ = lines < 0 ? 0 : lines;
  changed();
}

void Label::setHighlightedTextColor(std::optional<Color> color) {
  highlightedTextColor_ = color;
  // The colour is not in the layout unless the label is highlighted, so the frame can stay
  // otherwise.
  if (highlighted_) changed();
}

void Label::setHighlighted(bool highlighted) {
  if (highlighted == highlighted_) return;
  highlighted_ = highlighted;
  if (highlightedTextColor_) changed();
}

void Label::setEnabled(bool enabled) {
  if (enabled == enabled_) return;
  enabled_ = enabled;
  changed();
}

TextDefaults Label::defaults() const {
  Color color = highlighted_ && highlightedTextColor_ ? *highlightedTextColor_ : textColor_;
  // Scales the colour's own alpha rather than replacing it: 0.8 becomes 0.4.
  if (!enabled_) color.alpha *= kDisabledTextAlpha;
  return TextDefaults{font_, color};
}

void Label::setAdjustsFontSizeToFitWidth(bool adjusts) {
  adjusts_ = adjusts;
  changed();
}

void Label::setMinimumScaleFactor(float scale) {
  minimumScale_ = std::clamp(scale, 0.0f, 1.0f);
  changed();
}

void Label::makeFrame(Rect b) {
  actualScale_ = 1;
  frameRect_ = b;
  if (adjusts_ && numberOfLines_ == 1 && minimumScale_ < 1 && b.size.width > 0) {
    // A width of 0 measures without a width limit, giving the length of the text on one line.
    const float natural = measureText(attributed_, 0, style_, defaults(), 1).width;
    if (natural > b.size.width) {
      // Text widths follow the size closely (no hinting), so the first
      // guess is the ratio; then down by tenths of a point until it fits or
      // the floor is reached. What still does not fit is truncated.
      const float size = font_->pointSize();
      // The extra tenth of a point is taken off again by the loop's first pass. At size 17 with
      // 200 points of text in 150, the ratio gives 12.75, floored to 12.7; the scale starts at
      // 12.8 / 17 and the first size measured is 12.7.
      float scale = std::max(minimumScale_, std::floor(b.size.width / natural * size * 10) / 10 / size + 0.1f / size);
      AttributedString shrunk = attributed_;
      TextDefaults d = defaults();
      while (scale > minimumScale_) {
        scale = std::max(minimumScale_, scale - 0.1f / size);
        d.font = font_->fontWithSize(std::round(size * scale * 10) / 10);
        // Each pass starts from the unshrunk text, so scales do not compound. Runs with their own
        // font are shrunk one by one, because the default font does not reach them.
        shrunk = attributed_;
        for (const auto& run : attributed_.runs()) {
          if (!run.attributes.font) continue;
          TextAttributes a = run.attributes;
          a.font = a.font->fontWithSize(std::round(a.font->pointSize() * scale * 10) / 10);
          shrunk.setAttributes_range(a, run.range);
        }
        if (measureText(shrunk, 0, style_, d, 1).width <= b.size.width) break;
      }
      actualScale_ = scale;
      frame_ = TextFrame::frameWithString(shrunk, b, style_, d, numberOfLines_);
      return;
    }
  }
  frame_ = TextFrame::frameWithString(attributed_, b, style_, defaults(), numberOfLines_);
}

Size Label::sizeThatFits(Size size) const {
  if (attributed_.length() == 0) return Size{};
  const float width = size.width > 0 ? size.width : 0;
  return measureText(attributed_, width, style_, defaults(), numberOfLines_);
}

Size Label::intrinsicContentSize() const { return sizeThatFits(Size{0, 0}); }

Rect Label::textRectForBounds_limitedToNumberOfLines(Rect bounds, int lines) const {
  if (attributed_.length() == 0) return Rect::make(bounds.minX(), bounds.minY(), 0, 0);
  Size s = measureText(attributed_, bounds.size.width, style_, defaults(), lines);
  s.height = std::min(s.height, bounds.size.height);
  return Rect::make(bounds.minX(), bounds.minY(), std::min(s.width, bounds.size.width), s.height);
}

void Label::layoutSubviews() {
  if (frame_ && !(frameRect_.size == bounds().size)) frame_.reset();
}

void Label::drawTextInRect(GraphicsContext& context, Rect rect) {
  if (attributed_.length() == 0) return;
  if (!frame_ || !(frameRect_ == rect)) makeFrame(rect);
  if (frame_) frame_->drawInContext(context);
}

void Label::drawRect(GraphicsContext& context, Rect) {
  // Laid out once for the bounds and kept; drawn centred vertically, as the
  // platform's labels are.
  const Rect b = bounds();
  if (attributed_.length() == 0) return;
  // The whole rectangle is compared, not just its size, because drawTextInRect shares this cache
  // and may have laid out for another one.
  if (!frame_ || !(frameRect_ == b)) makeFrame(b);
  if (!frame_) return;
  // Text taller than the bounds gets offset 0 and starts at the top. Text 20 high in bounds of 44
  // moves down 12.
  const float offset = std::floor((b.size.height - std::min(frame_->suggestedSize().height, b.size.height)) / 2);
  if (shadowColor_ && shadowColor_->alpha > 0) {
    AttributedString shadow = attributed_;
    // Covers the full length so that runs with their own colour also take the shadow's.
    shadow.setForegroundColor_range(*shadowColor_, TextRange{0, shadow.length()});
    TextDefaults d = defaults();
    d.color = *shadowColor_;
    if (actualScale_ < 1) d.font = font_->fontWithSize(std::round(font_->pointSize() * actualScale_ * 10) / 10);
    if (auto frame = TextFrame::frameWithString(shadow, b, style_, d, numberOfLines_)) {
      context.saveState();
      context.translate(shadowOffset_.width, offset + shadowOffset_.height);
      frame->drawInContext(context);
      context.restoreState();
    }
  }
  context.saveState();
  context.translate(0, offset);
  frame_->drawInContext(context);
  context.restoreState();
}

void Label::setShadowColor(std::optional<Color> color) {
  shadowColor_ = color;
  // The shadow is laid out anew on each drawing, outside frame_, so a redraw is enough.
  setNeedsDisplay();
}

void Label::setShadowOffset(Size offset) {
  shadowOffset_ = offset;
  setNeedsDisplay();
}

std::shared_ptr<ImageView> ImageView::imageViewWithFrame(Rect frame) {
  auto v = make<ImageView>(frame);
  v->setUserInteractionEnabled(false);
  v->setOpaque(false);
  return v;
}

std::shared_ptr<ImageView> ImageView::imageViewWithImage(std::shared_ptr<Image> image, float imageScale) {
  Rect f;
  // Pixels become points: 100 pixels at scale 2 make 50. A null image or a scale of 0 or less
  // leaves the frame empty.
  if (image && imageScale > 0) f.size = Size{image->pixelWidth() / imageScale, image->pixelHeight() / imageScale};
  auto v = imageViewWithFrame(f);
  v->setImage(std::move(image), imageScale);
  return v;
}

void ImageView::setImage(std::shared_ptr<Image> image, float imageScale) {
  layer()->setContents(std::move(image));
  layer()->setContentsScale(imageScale);
}

Size ImageView::sizeThatFits(Size) const { return intrinsicContentSize(); }

Size ImageView::intrinsicContentSize() const {
  auto img = image();
  if (!img) return Size{};
  // The layer turns a scale of 0 or less into 1, so this never divides by zero.
  return Size{img->pixelWidth() / layer()->contentsScale(), img->pixelHeight() / layer()->contentsScale()};
}

ImageView::~ImageView() {
  if (animationTimer_) animationTimer_->invalidate();
}

void ImageView::setAnimationImages(std::vector<std::shared_ptr<Image>> images) {
  // Must come before the swap: the running timer's block holds the old count and could index past
  // the end of a shorter list.
  stopAnimating();
  animationImages_ = std::move(images);
}

// The index is not checked; callers keep it below the number of images.
void ImageView::showFrame(size_t index) {
  shown_ = index;
  layer()->setContents(animationImages_[index]);
  setNeedsDisplay();
}

void ImageView::startAnimating() {
  if (animationTimer_ || animationImages_.empty()) return;
  stillImage_ = image();
  const size_t count = animationImages_.size();
  const double duration = animationDuration_ > 0 ? animationDuration_ : count / 30.0;
  // Total ticks before stopping, 0 meaning no end. Four images repeated twice give 8: ticks 1 to 7
  // show images and the eighth stops.
  const size_t total = animationRepeatCount_ > 0 ? count * static_cast<size_t>(animationRepeatCount_) : 0;
  // Held by pointer because the block's own captures are const, while the count must carry over
  // between ticks.
  auto step = std::make_shared<size_t>(0);
  // Weak, so the timer does not keep the view alive; the destructor then invalidates it.
  std::weak_ptr<View> weak = weakSelf<View>();
  showFrame(0);
  animationTimer_ = Timer::timerWithTimeInterval_repeats_block(
      duration / count, true, [weak, step, count, total](const std::shared_ptr<Timer>&) {
        auto self = std::static_pointer_cast<ImageView>(weak.lock());
        if (!self) return;
        ++*step;
        if (total > 0 && *step >= total) {
          self->stopAnimating();
          // Going on would put a sequence image over the still one just restored.
          return;
        }
        self->showFrame(*step % count);
      });
  RunLoop::mainRunLoop()->addTimer_forMode(animationTimer_, RunLoop::kCommonModes);
}

void ImageView::stopAnimating() {
  // Without this, a call while idle would replace the layer's contents with the null stillImage_.
  if (!animationTimer_) return;
  animationTimer_->invalidate();
  animationTimer_ = nullptr;
  layer()->setContents(stillImage_);
  stillImage_ = nullptr;
  setNeedsDisplay();
}

}  // namespace plat
