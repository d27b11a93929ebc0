// A view showing styled text: one line by default, truncated at the tail,
// vertically centred in its bounds. The layout is kept until the text, its
// styling or the size changes.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Text/AttributedString.h"
#include "Platform/Text/TextFrame.h"
#include "Platform/UI/View.h"

namespace plat {

class Timer;

class Label : public View {
 public:
  static std::shared_ptr<Label> labelWithFrame(Rect frame);
  const char* appearanceKind() const override { return "Label"; }

  const std::string& text() const { return text_; }
  void setText(const std::string& text);
  const AttributedString& attributedText() const { return attributed_; }
  void setAttributedText(const AttributedString& text);
  std::shared_ptr<Font> font() const { return font_; }
  void setFont(std::shared_ptr<Font> font);
  Color textColor() const { return textColor_; }
  void setTextColor(Color color);
  // Drawn instead of the text colour while highlighted (a table row's
  // labels are while the row is); none keeps the text colour.
  std::optional<Color> highlightedTextColor() const { return highlightedTextColor_; }
  void setHighlightedTextColor(std::optional<Color> color);
  bool isHighlighted() const { return highlighted_; }
  void setHighlighted(bool highlighted);
  // A disabled label draws its text dimmed, at kDisabledTextAlpha of its colour.
  static constexpr float kDisabledTextAlpha = 0.5f;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  TextAlignment textAlignment() const { return style_.alignment; }
  void setTextAlignment(TextAlignment alignment);
  LineBreakMode lineBreakMode() const { return style_.lineBreakMode; }
  void setLineBreakMode(LineBreakMode mode);
  int numberOfLines() const { return numberOfLines_; }
  void setNumberOfLines(int lines);
  // A one-line label that adjusts shrinks its fonts to fit the width, down
  // to the minimum scale of their sizes, before truncating.
  bool adjustsFontSizeToFitWidth() const { return adjusts_; }
  void setAdjustsFontSizeToFitWidth(bool adjusts);
  float minimumScaleFactor() const { return minimumScale_; }
  void setMinimumScaleFactor(float scale);
  // The scale the last layout drew at (1 when not shrunk).
  float actualScaleFactor() const { return actualScale_; }
  // A copy of the text in one colour drawn under it, moved by the offset;
  // none (or a clear colour) draws no shadow.
  std::optional<Color> shadowColor() const { return shadowColor_; }
  void setShadowColor(std::optional<Color> color);
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size offset);

  // The size of the text for a width (and the label's line limit), rounded
  // up; zero for empty text.
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;
  // The text's rectangle within `bounds` under a line limit.
  virtual Rect textRectForBounds_limitedToNumberOfLines(Rect bounds, int lines) const;
  virtual void drawTextInRect(GraphicsContext& context, Rect rect);
  void drawRect(GraphicsContext& context, Rect rect) override;
  void layoutSubviews() override;

  // The frame of the last drawing (null before it or for empty text).
  std::shared_ptr<TextFrame> textFrame() const { return frame_; }

 protected:
  Label() = default;
  friend class View;

 private:
  void changed();
  TextDefaults defaults() const;
  void makeFrame(Rect bounds);
  std::string text_;
  AttributedString attributed_;
  std::shared_ptr<Font> font_;
  Color textColor_{0, 0, 0, 1};
  ParagraphStyle style_{TextAlignment::Natural, LineBreakMode::TruncateTail, 0, 0};
  int numberOfLines_ = 1;
  bool adjusts_ = false;
  float minimumScale_ = 0;
  float actualScale_ = 1;
  std::optional<Color> shadowColor_;
  std::optional<Color> highlightedTextColor_;
  bool highlighted_ = false;
  bool enabled_ = true;
  Size shadowOffset_{0, -1};
  std::shared_ptr<TextFrame> frame_;
  Rect frameRect_;
};

// A view showing an image by its content mode, optionally tinted.
class ImageView : public View {
 public:
  static std::shared_ptr<ImageView> imageViewWithImage(std::shared_ptr<Image> image, float imageScale = 2);
  static std::shared_ptr<ImageView> imageViewWithFrame(Rect frame);
  const char* appearanceKind() const override { return "ImageView"; }
  std::shared_ptr<Image> image() const { return layer()->contents(); }
  void setImage(std::shared_ptr<Image> image, float imageScale = 2);
  void setCaps(ImageCaps caps) { layer()->setContentsCaps(caps); }
  void setImageTint(std::optional<Color> tint) { layer()->setContentsTint(tint); }
  Size sizeThatFits(Size size) const override;
  Size intrinsicContentSize() const override;

  // An image sequence shown in turn over the animation duration (a thirtieth
  // of a second per image when 0), repeated the given number of times (0:
  // until stopped), on the main run loop's clock; the still image comes
  // back when it stops.
  const std::vector<std::shared_ptr<Image>>& animationImages() const { return animationImages_; }
  void setAnimationImages(std::vector<std::shared_ptr<Image>> images);
  double animationDuration() const { return animationDuration_; }
  void setAnimationDuration(double seconds) { animationDuration_ = seconds; }
  int animationRepeatCount() const { return animationRepeatCount_; }
  void setAnimationRepeatCount(int count) { animationRepeatCount_ = count < 0 ? 0 : count; }
  void startAnimating();
  void stopAnimating();
  bool isAnimating() const { return animationTimer_ != nullptr; }
  ~ImageView() override;

 protected:
  ImageView() = default;
  friend class View;

 private:
  void showFrame(size_t index);
  std::vector<std::shared_ptr<Image>> animationImages_;
  double animationDuration_ = 0;
  int animationRepeatCount_ = 0;
  std::shared_ptr<Timer> animationTimer_;
  std::shared_ptr<Image> stillImage_;
  size_t shown_ = 0;
};

}  // namespace plat
