// Views: a rectangle of the screen with its layer, its subviews, layout,
// hit testing and drawing. Geometry lives in the layer (bounds, position,
// anchor point, transform); frame and centre are read and written through
// it. Changing frame, bounds or centre tells the observers with the old
// and new values, lays out subviews by their autoresizing masks when the
// size changed, and asks for a layout pass.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Graphics/Color.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/Graphics/GraphicsContext.h"
#include "Platform/UI/Appearance.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Observing.h"
#include "Platform/UI/Responder.h"

namespace plat {

class ViewController;
class Window;
class GestureRecognizer;
class LayoutConstraint;
enum class LayoutAxis;

struct EdgeInsets {
  float top = 0, left = 0, bottom = 0, right = 0;
  friend bool operator==(const EdgeInsets&, const EdgeInsets&) = default;
};
Rect insetRect(Rect rect, EdgeInsets insets);

// Bits of a view's autoresizing mask.
enum AutoresizingMask : uint32_t {
  kAutoresizingNone = 0,
  kAutoresizingFlexibleLeftMargin = 1 << 0,
  kAutoresizingFlexibleWidth = 1 << 1,
  kAutoresizingFlexibleRightMargin = 1 << 2,
  kAutoresizingFlexibleTopMargin = 1 << 3,
  kAutoresizingFlexibleHeight = 1 << 4,
  kAutoresizingFlexibleBottomMargin = 1 << 5,
};

enum class ContentMode {
  ScaleToFill, ScaleAspectFit, ScaleAspectFill, Redraw, Center, Top, Bottom, Left, Right, TopLeft, TopRight,
  BottomLeft, BottomRight
};
ContentsGravity gravityForContentMode(ContentMode mode);

// The intrinsic size of a view without one along an axis.
inline constexpr float kViewNoIntrinsicMetric = -1;

class View : public Responder, public LayerDelegate {
 public:
  static std::shared_ptr<View> viewWithFrame(Rect frame);
  ~View() override;

  // The kind appearance defaults are looked up by (then the base kinds).
  virtual const char* appearanceKind() const { return "View"; }

  std::shared_ptr<Layer> layer() const { return layer_; }
  // The class of layer backing views of this class, as the factory that
  // makes one; a subclass that needs its own kind of layer answers its
  // factory. Asked once, when the view is made.
  using LayerClass = std::shared_ptr<Layer> (*)();
  virtual LayerClass layerClass() const { return &Layer::layer; }

  Rect frame() const { return layer_->frame(); }
  void setFrame(Rect frame);
  Rect bounds() const { return layer_->bounds(); }
  void setBounds(Rect bounds);
  Point center() const { return layer_->position(); }
  void setCenter(Point center);
  const AffineTransform& transform() const { return layer_->affineTransform(); }
  void setTransform(const AffineTransform& transform);

  float alpha() const { return layer_->opacity(); }
  void setAlpha(float alpha) { layer_->setOpacity(alpha); }
  bool isHidden() const { return layer_->isHidden(); }
  void setHidden(bool hidden) { layer_->setHidden(hidden); }
  bool isOpaque() const { return opaque_; }
  void setOpaque(bool opaque) { opaque_ = opaque; }
  bool clipsToBounds() const { return layer_->masksToBounds(); }
  void setClipsToBounds(bool clips) { layer_->setMasksToBounds(clips); }
  std::optional<Color> backgroundColor() const { return layer_->backgroundColor(); }
  void setBackgroundColor(std::optional<Color> color) { layer_->setBackgroundColor(color); }
  uint32_t autoresizingMask() const { return autoresizingMask_; }
  void setAutoresizingMask(uint32_t mask) { autoresizingMask_ = mask; }
  bool autoresizesSubviews() const { return autoresizesSubviews_; }
  void setAutoresizesSubviews(bool on) { autoresizesSubviews_ = on; }
  ContentMode contentMode() const { return contentMode_; }
  virtual void setContentMode(ContentMode mode);
  bool isUserInteractionEnabled() const { return userInteractionEnabled_; }
  void setUserInteractionEnabled(bool on) { userInteractionEnabled_ = on; }
  int tag() const { return tag_; }
  void setTag(int tag) { tag_ = tag; }
  std::shared_ptr<View> viewWithTag(int tag);
  std::optional<Color> tintColor() const;
  void setTintColor(std::optional<Color> color) { tintColor_ = color; }
  // An appearance default of this view's kind for `key`, if set.
  std::optional<AppearanceValue> appearanceValue(const std::string& key) const;

  // Hierarchy.
  std::shared_ptr<View> superview() const { return superview_.lock(); }
  const std::vector<std::shared_ptr<View>>& subviews() const { return subviews_; }
  std::shared_ptr<Window> window() const;
  void addSubview(const std::shared_ptr<View>& view);
  void insertSubview_atIndex(const std::shared_ptr<View>& view, size_t index);
  void insertSubview_aboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void insertSubview_belowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling);
  void removeFromSuperview();
  void bringSubviewToFront(const std::shared_ptr<View>& view);
  void sendSubviewToBack(const std::shared_ptr<View>& view);
  bool isDescendantOfView(const std::shared_ptr<View>& view) const;

  // Hooks, empty by default.
  virtual void willMoveToSuperview(const std::shared_ptr<View>&) {}
  virtual void didMoveToSuperview() {}
  virtual void willMoveToWindow(const std::shared_ptr<Window>&) {}
  virtual void didMoveToWindow() {}
  virtual void didAddSubview(const std::shared_ptr<View>&) {}
  virtual void willRemoveSubview(const std::shared_ptr<View>&) {}

  // Layout.
  void setNeedsLayout() { needsLayout_ = true; }
  bool needsLayout() const { return needsLayout_; }
  // Runs layoutSubviews here and below wherever a layout is pending.
  void layoutIfNeeded();
  virtual void layoutSubviews();
  virtual Size sizeThatFits(Size size) const;
  void sizeToFit();
  virtual Size intrinsicContentSize() const { return Size{kViewNoIntrinsicMetric, kViewNoIntrinsicMetric}; }

  // Coordinates. A null view means the window's coordinates.
  Point convertPoint_toView(Point point, const std::shared_ptr<View>& view) const;
  Point convertPoint_fromView(Point point, const std::shared_ptr<View>& view) const;
  Rect convertRect_toView(Rect rect, const std::shared_ptr<View>& view) const;
  Rect convertRect_fromView(Rect rect, const std::shared_ptr<View>& view) const;

  // Hit testing: the deepest visible, interactive view under `point` (in
  // this view's coordinates), front-most first.
  virtual std::shared_ptr<View> hitTest_withEvent(Point point, const Event* event);
  virtual bool pointInside_withEvent(Point point, const Event* event) const;

  // Constraint layout (LayoutConstraint.h): constraints held here are
  // solved in this view's layout pass. A view placed by constraints has
  // translatesAutoresizingMaskIntoConstraints off; one left on keeps its
  // frame.
  void addConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  void addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  void removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint);
  void removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints);
  const std::vector<std::shared_ptr<LayoutConstraint>>& constraints() const { return constraints_; }
  bool translatesAutoresizingMaskIntoConstraints() const { return translatesMask_; }
  void setTranslatesAutoresizingMaskIntoConstraints(bool on) { translatesMask_ = on; }
  float contentCompressionResistancePriorityForAxis(LayoutAxis axis) const { return compression_[static_cast<int>(axis)]; }
  void setContentCompressionResistancePriority_forAxis(float priority, LayoutAxis axis);
  float contentHuggingPriorityForAxis(LayoutAxis axis) const { return hugging_[static_cast<int>(axis)]; }
  void setContentHuggingPriority_forAxis(float priority, LayoutAxis axis);
  // Override to (re)build constraints; called before the layout pass when
  // asked for with setNeedsUpdateConstraints.
  virtual void updateConstraints() {}
  void setNeedsUpdateConstraints();
  void updateConstraintsIfNeeded();

  // Gesture recognisers watching the touches of this view and those below.
  void addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  void removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer);
  const std::vector<std::shared_ptr<GestureRecognizer>>& gestureRecognizers() const { return recognizers_; }

  // Animations (the option bits are in Animation.h). Changes made in
  // `animations` move on screen over `duration` seconds after `delay`;
  // `completion` runs once on the main queue, with false when another
  // animation took over or the animations were removed.
  static void animateWithDuration_delay_options_animations_completion(double duration, double delay, uint32_t options,
                                                                      std::function<void()> animations,
                                                                      std::function<void(bool finished)> completion);
  static void animateWithDuration_animations_completion(double duration, std::function<void()> animations,
                                                        std::function<void(bool finished)> completion);
  static void animateWithDuration_animations(double duration, std::function<void()> animations);
  // The view's content changes by a cross-dissolve or a flip.
  static void transitionWithView_duration_options_animations_completion(const std::shared_ptr<View>& view,
                                                                        double duration, uint32_t options,
                                                                        std::function<void()> animations,
                                                                        std::function<void(bool finished)> completion);
  // Off: every block applies at once and completes as finished.
  static void setAnimationsEnabled(bool enabled);
  static bool areAnimationsEnabled();
  static void performWithoutAnimation(const std::function<void()>& actions);

  // Drawing: override drawRect to draw the view's own content.
  virtual void drawRect(GraphicsContext& context, Rect rect);
  void setNeedsDisplay() { layer_->setNeedsDisplay(); }

  // Observers of "frame", "bounds" and "center".
  void addObserver(const std::weak_ptr<PropertyObserver>& observer);
  void removeObserver(const std::shared_ptr<PropertyObserver>& observer);

  // The controller whose view this is (set by the controller).
  std::shared_ptr<ViewController> viewController() const { return viewController_.lock(); }
  void setViewController(const std::weak_ptr<ViewController>& controller) { viewController_ = controller; }

  std::shared_ptr<Responder> nextResponder() const override;
  void drawLayer_inContext(Layer& layer, GraphicsContext& context) override;

  std::string debugDescription() const;

 protected:
  View();
  // Wires the layer to the view; called by the factories once the shared
  // pointer exists.
  void attachLayer();
  template <class T>
  static std::shared_ptr<T> make(Rect frame) {
    std::shared_ptr<T> v(new T());
    v->attachLayer();
    v->setFrame(frame);
    return v;
  }
  void notifyObservers(const std::string& keyPath, const ObservedValue& oldValue, const ObservedValue& newValue);

 private:
  void geometryChanged(Rect oldFrame, Rect oldBounds, Point oldCenter);
  void resizeSubviewsWithOldSize(Size oldSize);
  void moveToWindow(const std::shared_ptr<Window>& window);
  void layoutBelow();

  std::shared_ptr<Layer> layer_;
  std::weak_ptr<View> superview_;
  std::vector<std::shared_ptr<View>> subviews_;
  std::weak_ptr<ViewController> viewController_;
  std::vector<std::weak_ptr<PropertyObserver>> observers_;
  std::vector<std::shared_ptr<GestureRecognizer>> recognizers_;
  std::vector<std::shared_ptr<LayoutConstraint>> constraints_;
  bool translatesMask_ = true;
  bool needsUpdateConstraints_ = false;
  float compression_[2] = {750, 750};
  float hugging_[2] = {250, 250};
  uint32_t autoresizingMask_ = kAutoresizingNone;
  bool autoresizesSubviews_ = true;
  ContentMode contentMode_ = ContentMode::ScaleToFill;
  bool opaque_ = true;
  bool userInteractionEnabled_ = true;
  bool needsLayout_ = true;
  bool inLayout_ = false;
  int tag_ = 0;
  std::optional<Color> tintColor_;

 protected:
  std::weak_ptr<Window> window_;
  friend class Window;
};

}  // namespace plat
