// Layers: the drawn part of a view, or a free-standing piece of a view's
// drawing. Geometry is bounds, position and anchor point with a transform;
// the look is a background, corner radius with an optional clip to it, a
// border, a shadow, image contents placed by a gravity, an alpha mask
// (another layer, by its alpha) and sublayers. renderInContext draws the
// layer and its sublayers into a GraphicsContext, which is how every view
// tree is put on screen or into a PNG.
//
// Main thread only.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/Graphics/Image.h"

namespace plat {

class Layer;

// What draws a layer's own content (a view for its layer).
class LayerDelegate {
 public:
  virtual ~LayerDelegate() = default;
  virtual void drawLayer_inContext(Layer& layer, GraphicsContext& context) {
    (void)layer;
    (void)context;
  }
};

enum class ContentsGravity {
  Resize, ResizeAspect, ResizeAspectFill, Center, Top, Bottom, Left, Right, TopLeft, TopRight, BottomLeft, BottomRight
};

// Where an image of `contentSize` goes in `bounds` under `gravity`.
Rect rectForGravity(ContentsGravity gravity, Size contentSize, Rect bounds);

struct LayerAnimations;
// Whether property changes are being gathered into an animation now.
bool isCapturingAnimations();

class Layer : public std::enable_shared_from_this<Layer> {
 public:
  static std::shared_ptr<Layer> layer();
  virtual ~Layer();

  // The properties that animate, and their values on screen at this
  // moment (the model's when nothing animates them).
  enum class AnimatedKey { Bounds, Position, Transform, Opacity, BackgroundColor };
  struct Presented {
    Rect bounds;
    Point position;
    AffineTransform transform;
    float opacity = 1;
    std::optional<Color> backgroundColor;
  };
  Presented presentation() const;
  bool hasAnimations() const;
  // Stops every animation at once (their completions hear "not finished").
  void removeAllAnimations();

  Rect bounds() const { return bounds_; }
  void setBounds(Rect bounds) {
    willChange(AnimatedKey::Bounds);
    bounds_ = bounds;
  }
  Point position() const { return position_; }
  void setPosition(Point position) {
    willChange(AnimatedKey::Position);
    position_ = position;
  }
  Point anchorPoint() const { return anchor_; }
  void setAnchorPoint(Point anchor) { anchor_ = anchor; }
  const AffineTransform& affineTransform() const { return transform_; }
  void setAffineTransform(const AffineTransform& t) {
    willChange(AnimatedKey::Transform);
    transform_ = t;
  }
  // Frame in the superlayer: the bounding box of the transformed bounds.
  Rect frame() const;
  void setFrame(Rect frame);
  // Maps this layer's coordinates into its superlayer's.
  AffineTransform transformToSuperlayer() const;

  float opacity() const { return opacity_; }
  void setOpacity(float o) {
    willChange(AnimatedKey::Opacity);
    opacity_ = o;
  }
  bool isHidden() const { return hidden_; }
  void setHidden(bool h) { hidden_ = h; }
  std::optional<Color> backgroundColor() const { return background_; }
  void setBackgroundColor(std::optional<Color> c) {
    willChange(AnimatedKey::BackgroundColor);
    background_ = c;
  }
  float cornerRadius() const { return cornerRadius_; }
  void setCornerRadius(float r) { cornerRadius_ = r; }
  bool masksToBounds() const { return masksToBounds_; }
  void setMasksToBounds(bool m) { masksToBounds_ = m; }
  float borderWidth() const { return borderWidth_; }
  void setBorderWidth(float w) { borderWidth_ = w; }
  Color borderColor() const { return borderColor_; }
  void setBorderColor(Color c) { borderColor_ = c; }
  // A keyframed border colour over the model's, on the process clock: each
  // step moves linearly from its start colour (the colour shown when it
  // begins, unless given) to its end colour; between and after the steps
  // the last colour reached holds until the group's end, then the model's
  // colour shows again. A new group replaces the running one.
  struct BorderColorKeyframe {
    double beginSeconds = 0;
    double durationSeconds = 0;
    std::optional<Color> from;
    Color to;
  };
  void addBorderColorKeyframes(std::vector<BorderColorKeyframe> keyframes, double groupDurationSeconds);
  bool hasBorderColorKeyframes() const;
  void removeBorderColorKeyframes() { borderKeyframes_.reset(); }
  // The border colour on screen now.
  Color presentedBorderColor() const;
  Color shadowColor() const { return shadowColor_; }
  void setShadowColor(Color c) { shadowColor_ = c; }
  float shadowOpacity() const { return shadowOpacity_; }
  void setShadowOpacity(float o) { shadowOpacity_ = o; }
  Size shadowOffset() const { return shadowOffset_; }
  void setShadowOffset(Size s) { shadowOffset_ = s; }
  float shadowRadius() const { return shadowRadius_; }
  void setShadowRadius(float r) { shadowRadius_ = r; }
  // A rounded rect in bounds coordinates the shadow takes (the bounds when
  // unset).
  void setShadowPath(std::optional<Rect> rect, float cornerRadius = 0) {
    shadowPath_ = rect;
    shadowPathRadius_ = cornerRadius;
  }
  // The shape of the layer for its background fill and clip, when not a
  // plain (rounded) rect: an ellipse inside the bounds.
  bool isEllipse() const { return ellipse_; }
  void setEllipse(bool e) { ellipse_ = e; }

  std::shared_ptr<Image> contents() const { return contents_; }
  void setContents(std::shared_ptr<Image> image) { contents_ = std::move(image); }
  float contentsScale() const { return contentsScale_; }
  void setContentsScale(float s) { contentsScale_ = s > 0 ? s : 1; }
  ContentsGravity contentsGravity() const { return gravity_; }
  void setContentsGravity(ContentsGravity g) { gravity_ = g; }
  // Caps that stretch the contents as nine slices (in contents points).
  void setContentsCaps(ImageCaps caps) { caps_ = caps; }
  // Contents drawn as their alpha filled with this colour.
  void setContentsTint(std::optional<Color> tint) { tint_ = tint; }

  // The mask's alpha limits this layer; it is laid out in this layer's
  // bounds coordinates and has no superlayer.
  std::shared_ptr<Layer> mask() const { return mask_; }
  void setMask(std::shared_ptr<Layer> mask) { mask_ = std::move(mask); }

  std::shared_ptr<Layer> superlayer() const { return superlayer_.lock(); }
  const std::vector<std::shared_ptr<Layer>>& sublayers() const { return sublayers_; }
  void addSublayer(const std::shared_ptr<Layer>& layer);
  void insertSublayer_atIndex(const std::shared_ptr<Layer>& layer, size_t index);
  void removeFromSuperlayer();

  void setDelegate(std::weak_ptr<LayerDelegate> d) { delegate_ = std::move(d); }
  std::shared_ptr<LayerDelegate> delegate() const { return delegate_.lock(); }
  bool needsDisplay() const { return needsDisplay_; }
  void setNeedsDisplay() { needsDisplay_ = true; }

  // Draws the layer with its sublayers in its superlayer's coordinates
  // (the context's current transform is the superlayer's).
  void renderInContext(GraphicsContext& context);
  // Draws only in this layer's own coordinates (no position/transform).
  void renderContentsInContext(GraphicsContext& context);

 protected:
  Layer() = default;
  // After an animation of this layer was added, came to its end or was
  // taken away (hasAnimations() tells what is left), before the
  // completions of the ended ones run. Layer classes that publish their
  // animating state listen here.
  virtual void animationsDidChange() {}

 private:
  friend struct LayerAnimations;
  friend class LayerPresenting;
  void willChange(AnimatedKey key) {
    if (isCapturingAnimations()) captureChange(key);
  }
  void captureChange(AnimatedKey key);
  void fillBackgroundShape(GraphicsContext& context, Rect rect, bool clip);
  void renderTransition(GraphicsContext& context);
  std::shared_ptr<LayerAnimations> animations_;

  Rect bounds_;
  Point position_;
  Point anchor_{0.5f, 0.5f};
  AffineTransform transform_;
  float opacity_ = 1;
  bool hidden_ = false;
  std::optional<Color> background_;
  float cornerRadius_ = 0;
  bool masksToBounds_ = false;
  bool ellipse_ = false;
  float borderWidth_ = 0;
  Color borderColor_{0, 0, 0, 1};
  struct BorderKeyframes;
  std::shared_ptr<BorderKeyframes> borderKeyframes_;
  Color shadowColor_{0, 0, 0, 1};
  float shadowOpacity_ = 0;
  Size shadowOffset_{0, -3};
  float shadowRadius_ = 3;
  std::optional<Rect> shadowPath_;
  float shadowPathRadius_ = 0;
  std::shared_ptr<Image> contents_;
  float contentsScale_ = 1;
  ContentsGravity gravity_ = ContentsGravity::Resize;
  ImageCaps caps_;
  std::optional<Color> tint_;
  std::shared_ptr<Layer> mask_;
  std::weak_ptr<Layer> superlayer_;
  std::vector<std::shared_ptr<Layer>> sublayers_;
  std::weak_ptr<LayerDelegate> delegate_;
  bool needsDisplay_ = false;
};

}  // namespace plat
