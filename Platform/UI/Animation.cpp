/*
 * Turns property changes made inside a block into timed layer animations, and draws view
 * transitions. While a block runs, a Capture on a stack records what each changed property showed
 * beforehand; the layer's own fields take their final values at once. Values in between are
 * computed from the clock whenever they are asked for, not stepped by the timer, which just
 * retires what has ended. A counted Group ties a block's animations to its single completion. The
 * stack, the list of animating layers and the timer are static and unlocked, so one thread must
 * drive them.
 */
#include "Platform/UI/Animation.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/View.h"

namespace plat {

namespace {

using Key = Layer::AnimatedKey;

// One block's completion, run once when the last of its animations ends or
// is taken over.
struct Group {
  std::function<void(bool)> completion;
  // Animations and transitions still running for the block, plus one hold while the block is being
  // set up.
  int live = 0;
  // Starts true and can only turn false, so one interrupted animation makes the whole block report
  // "not finished".
  bool finished = true;
  bool called = false;
};

void complete(const std::shared_ptr<Group>& g) {
  if (g->called) return;
  g->called = true;
  if (!g->completion) return;
  // Queued rather than called, so that a completion doesn't run in the middle of tick() or of the
  // call that started the block. The lambda keeps the group alive until then.
  dispatchAsync(DispatchQueue::mainQueue(), [g] { g->completion(g->finished); });
}

// Each increment of live needs exactly one release, whether the animation ended, was taken over or
// went away with its layer.
void release(const std::shared_ptr<Group>& g, bool finished) {
  if (!finished) g->finished = false;
  if (--g->live <= 0) complete(g);
}

// Holds one property's value; which member counts depends on the key it travels with, and the
// others keep their defaults.
struct Value {
  Rect rect;
  Point point;
  AffineTransform transform;
  float number = 1;
  std::optional<Color> color;
};

struct PropertyAnimation {
  Key key;
  Value from, to;
  int64_t begin = 0;
  // Must stay above zero, since progress() divides by it; the code that builds animations raises
  // shorter lengths to 1 nanosecond.
  int64_t duration = 1;
  uint32_t options = 0;
  std::shared_ptr<Group> group;
};

struct Transition {
  std::shared_ptr<Image> before;
  float scale = 2;
  uint32_t kind = 0;
  int64_t begin = 0;
  int64_t duration = 1;
  std::shared_ptr<Group> group;
};

// The changes one animation block made, with the values shown before.
struct Capture {
  struct Change {
    std::weak_ptr<Layer> layer;
    Key key;
    // What was on screen, not the layer's field, so a change made mid-animation carries on from
    // the visible position.
    Value from;
  };
  std::vector<Change> changes;
};

// Open blocks, innermost last; a null entry is a stretch without animation
// inside a block.
std::vector<Capture*>& captures() {
  // Holds plain pointers to Capture objects local to the running calls, so each push must be
  // popped before its owner returns.
  static std::vector<Capture*> stack;
  return stack;
}

bool& enabledFlag() {
  static bool enabled = true;
  return enabled;
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }
float lerpf(float a, float b, double t) { return static_cast<float>(a + (b - a) * t); }

// A cubic timing curve through (0,0), (x1,y1), (x2,y2), (1,1), solved for
// x by Newton's method with bisection as a fallback.
double bezier(double x1, double y1, double x2, double y2, double x) {
  auto at = [](double p1, double p2, double t) {
    const double u = 1 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
  };
  // The time itself is a good first guess. For ease-in-out at x = 0.5 the curve's x at t = 0.5 is
  // already 0.5, so the first pass returns 0.5.
  double t = x;
  for (int i = 0; i < 8; ++i) {
    const double f = at(x1, x2, t) - x;
    const double u = 1 - t;
    const double d = 3 * u * u * x1 + 6 * u * t * (x2 - x1) + 3 * t * t * (1 - x2);
    if (std::fabs(f) < 1e-7) return at(y1, y2, t);
    // A nearly flat slope would throw the next guess far off, so bisection takes over.
    if (std::fabs(d) < 1e-6) break;
    t = std::clamp(t - f / d, 0.0, 1.0);
  }
  double lo = 0, hi = 1;
  // Works because x rises with t when x1 and x2 lie within 0 to 1. Forty halvings narrow t to
  // about 1e-12.
  for (int i = 0; i < 40; ++i) {
    t = (lo + hi) / 2;
    (at(x1, x2, t) < x ? lo : hi) = t;
  }
  return at(y1, y2, t);
}

}  // namespace

double animationCurveValue(uint32_t options, double t) {
  t = std::clamp(t, 0.0, 1.0);
  // The curve sits in bits 16 and 17 of the options; a value not named below gets ease-in-out.
  switch (options & (3u << 16)) {
    case kViewAnimationOptionCurveLinear: return t;
    case kViewAnimationOptionCurveEaseIn: return bezier(0.42, 0, 1, 1, t);
    case kViewAnimationOptionCurveEaseOut: return bezier(0, 0, 0.58, 1, t);
    default: return bezier(0.42, 0, 0.58, 1, t);
  }
}

// The running animations of one layer: at most one per property, which add() keeps up, and at most
// one transition. The layer's fields already hold the end values, so erasing an entry is enough to
// show the final state.
struct LayerAnimations {
  std::vector<PropertyAnimation> properties;
  std::optional<Transition> transition;
  ~LayerAnimations() {
    // A layer that goes away mid-animation still answers its completions.
    for (auto& a : properties) release(a.group, false);
    if (transition) release(transition->group, false);
  }

  static Value model(const Layer& l, Key key) {
    Value v;
    switch (key) {
      case Key::Bounds: v.rect = l.bounds_; break;
      case Key::Position: v.point = l.position_; break;
      case Key::Transform: v.transform = l.transform_; break;
      case Key::Opacity: v.number = l.opacity_; break;
      case Key::BackgroundColor: v.color = l.background_; break;
    }
    return v;
  }

  static bool same(Key key, const Value& a, const Value& b) {
    switch (key) {
      case Key::Bounds: return a.rect == b.rect;
      case Key::Position: return a.point == b.point;
      case Key::Transform: return a.transform == b.transform;
      case Key::Opacity: return a.number == b.number;
      case Key::BackgroundColor: return a.color == b.color;
    }
    return true;
  }

  // How far along an animation is at `now`, after its curve: held at the
  // start during a delay; forth and back again when it reverses.
  static double progress(const PropertyAnimation& a, int64_t now) {
    // Also covers a clock that reads earlier than the start.
    if (now <= a.begin) return 0;
    double p = static_cast<double>(now - a.begin) / a.duration;
    const bool reverses = a.options & kViewAnimationOptionAutoreverse;
    if (a.options & kViewAnimationOptionRepeat) {
      const double cycle = std::floor(p);
      p -= cycle;
      // Odd cycles run backwards: p = 1.25 is cycle 1 at 0.25, which becomes 0.75.
      if (reverses && static_cast<int64_t>(cycle) % 2 == 1) p = 1 - p;
    } else if (reverses) {
      // One trip forth and back: 1.5 gives 0.5, and from 2 on it rests at 0.
      p = p < 1 ? p : std::max(0.0, 2 - p);
    } else {
      p = std::min(p, 1.0);
    }
    // The curve is applied after the folding, so the way back retraces the same values as the way
    // out.
    return animationCurveValue(a.options, p);
  }

  static Value interpolate(const PropertyAnimation& a, double t) {
    Value v;
    const Value &f = a.from, &to = a.to;
    switch (a.key) {
      case Key::Bounds:
        v.rect = Rect::make(lerpf(f.rect.minX(), to.rect.minX(), t), lerpf(f.rect.minY(), to.rect.minY(), t),
                            lerpf(f.rect.size.width, to.rect.size.width, t),
                            lerpf(f.rect.size.height, to.rect.size.height, t));
        break;
      case Key::Position: v.point = Point{lerpf(f.point.x, to.point.x, t), lerpf(f.point.y, to.point.y, t)}; break;
      case Key::Transform:
        // Component by component: right for moves and scales, the usual
        // shortcut for the small turns the screens use.
        v.transform = AffineTransform{lerp(f.transform.a, to.transform.a, t),   lerp(f.transform.b, to.transform.b, t),
                                      lerp(f.transform.c, to.transform.c, t),   lerp(f.transform.d, to.transform.d, t),
                                      lerp(f.transform.tx, to.transform.tx, t), lerp(f.transform.ty, to.transform.ty, t)};
        break;
      case Key::Opacity: v.number = lerpf(f.number, to.number, t); break;
      case Key::BackgroundColor: {
        // A missing colour is its own colour at no alpha, so that it fades.
        const Color clear{0, 0, 0, 0};
        // From no colour to opaque red, the start is red at alpha 0, and halfway gives red at
        // alpha 0.5; starting from clear black would darken the fade. With both missing the result
        // is clear.
        Color c0 = f.color.value_or(to.color ? Color{to.color->red, to.color->green, to.color->blue, 0} : clear);
        Color c1 = to.color.value_or(Color{c0.red, c0.green, c0.blue, 0});
        v.color = Color{lerp(c0.red, c1.red, t), lerp(c0.green, c1.green, t), lerp(c0.blue, c1.blue, t),
                        lerp(c0.alpha, c1.alpha, t)};
        break;
      }
    }
    return v;
  }

  static Value presented(const Layer& l, Key key, int64_t now) {
    if (l.animations_)
      for (const auto& a : l.animations_->properties)
        if (a.key == key) return interpolate(a, progress(a, now));
    // Without an animation for this key, what is shown is the layer's own field.
    return model(l, key);
  }

  // Writes the fields directly, without recording a change, so drawing can swap values in without
  // starting animations.
  static void set(Layer& l, Key key, const Value& v) {
    switch (key) {
      case Key::Bounds: l.bounds_ = v.rect; break;
      case Key::Position: l.position_ = v.point; break;
      case Key::Transform: l.transform_ = v.transform; break;
      case Key::Opacity: l.opacity_ = v.number; break;
      case Key::BackgroundColor: l.background_ = v.color; break;
    }
  }

  static LayerAnimations& of(Layer& l) {
    if (!l.animations_) l.animations_ = std::make_shared<LayerAnimations>();
    return *l.animations_;
  }

  static std::vector<std::weak_ptr<Layer>>& animating() {
    static std::vector<std::weak_ptr<Layer>> layers;
    return layers;
  }

  static std::shared_ptr<Timer>& ticker() {
    static std::shared_ptr<Timer> timer;
    return timer;
  }

  static int64_t endOf(const PropertyAnimation& a) {
    // A repeating animation never ends by time; it goes when it is taken over, removed or lost
    // with its layer.
    if (a.options & kViewAnimationOptionRepeat) return INT64_MAX;
    // With autoreverse, 200 ms lasts 400 ms, matching the point where progress() is back at 0.
    return a.begin + a.duration * ((a.options & kViewAnimationOptionAutoreverse) ? 2 : 1);
  }

  // Frames at the display rate while anything animates: ended animations
  // leave, and their blocks hear they finished.
  static void startTicking(const std::shared_ptr<Layer>& layer) {
    auto& list = animating();
    bool known = false;
    for (const auto& w : list) known |= w.lock() == layer;
    // Listed once per layer, however many of its properties animate.
    if (!known) list.push_back(layer);
    // A ticker due later than a frame from now belongs to another clock (a
    // test's virtual clock set back); start afresh.
    if (ticker() && ticker()->isValid() && ticker()->fireDateNanos() <= Clock::monotonicNanos() + 1000000000LL / 30)
      return;
    if (ticker()) ticker()->invalidate();
    ticker() = Timer::timerWithTimeInterval_repeats_block(1.0 / 60, true, [](const std::shared_ptr<Timer>&) { tick(); });
    RunLoop::mainRunLoop()->addTimer_forMode(ticker(), RunLoop::kCommonModes);
  }

  // Retires ended animations, rebuilds the list of animating layers and stops the ticker when that
  // list is empty.
  static void tick() {
    const int64_t now = Clock::monotonicNanos();
    const auto layers = animating();  // a completion may start new animations
    std::vector<std::weak_ptr<Layer>> still;
    for (const auto& w : layers) {
      auto layer = w.lock();
      if (!layer || !layer->animations_) continue;
      auto& anims = *layer->animations_;
      // Erasing an entry drops its hold on the group, so the groups are kept here until they can
      // be released.
      std::vector<std::shared_ptr<Group>> ended;
      auto& props = anims.properties;
      for (auto it = props.begin(); it != props.end();) {
        if (now >= endOf(*it)) {
          ended.push_back(it->group);
          it = props.erase(it);
        } else {
          ++it;
        }
      }
      // Transitions end after one duration; the repeat and autoreverse options don't lengthen
      // them.
      if (anims.transition && now >= anims.transition->begin + anims.transition->duration) {
        ended.push_back(anims.transition->group);
        anims.transition.reset();
      }
      if (!props.empty() || anims.transition) still.push_back(layer);
      // The layer hears of the change before the groups are released, so its ended animations are
      // gone by the time a completion is queued.
      if (!ended.empty()) layer->animationsDidChange();
      for (const auto& g : ended) release(g, true);
    }
    // Layers that started animating during the completions stay listed.
    for (const auto& w : animating())
      if (auto l = w.lock(); l && std::find_if(still.begin(), still.end(), [&](const auto& x) { return x.lock() == l; }) == still.end() && l->hasAnimations())
        still.push_back(l);
    // Replaces the whole list, which is why layers added during the loop were merged in first;
    // layers that are gone or at rest drop out here.
    animating() = still;
    if (still.empty() && ticker()) {
      ticker()->invalidate();
      ticker() = nullptr;
    }
  }

  // Starts an animation, taking over from one already running on the same property.
  static void add(const std::shared_ptr<Layer>& layer, PropertyAnimation animation) {
    auto& anims = of(*layer);
    for (auto it = anims.properties.begin(); it != anims.properties.end(); ++it) {
      if (it->key != animation.key) continue;
      // Taken over: the old block's animation stops where it was shown.
      auto old = it->group;
      // The group was copied first because erasing destroys the entry. The loop must then stop:
      // its iterator is invalid, and no second entry with this key exists.
      anims.properties.erase(it);
      release(old, false);
      break;
    }
    animation.group->live++;
    anims.properties.push_back(std::move(animation));
    startTicking(layer);
    layer->animationsDidChange();
  }

  // A new transition replaces the running one, whose block hears "not finished".
  static void addTransition(const std::shared_ptr<Layer>& layer, Transition transition) {
    auto& anims = of(*layer);
    if (anims.transition) release(anims.transition->group, false);
    transition.group->live++;
    anims.transition = std::move(transition);
    startTicking(layer);
    layer->animationsDidChange();
  }
};

bool isCapturingAnimations() { return !captures().empty() && captures().back() != nullptr; }

Layer::~Layer() = default;

// Call it only while isCapturingAnimations() is true, as the top entry is used unchecked, and
// before the field is written, since without a running animation the start value is read from that
// field.
void Layer::captureChange(AnimatedKey key) {
  Capture* capture = captures().back();
  // The first change wins: moving a layer from 0 to 10 and then to 20 in one block animates from 0
  // to 20, as the end value is read after the block.
  for (const auto& c : capture->changes)
    if (c.key == key && c.layer.lock().get() == this) return;
  capture->changes.push_back(
      Capture::Change{weak_from_this(), key, LayerAnimations::presented(*this, key, Clock::monotonicNanos())});
}

Layer::Presented Layer::presentation() const {
  // One reading of the clock for all five properties, so they belong to the same instant.
  const int64_t now = Clock::monotonicNanos();
  Presented p;
  p.bounds = LayerAnimations::presented(*this, Key::Bounds, now).rect;
  p.position = LayerAnimations::presented(*this, Key::Position, now).point;
  p.transform = LayerAnimations::presented(*this, Key::Transform, now).transform;
  p.opacity = LayerAnimations::presented(*this, Key::Opacity, now).number;
  p.backgroundColor = LayerAnimations::presented(*this, Key::BackgroundColor, now).color;
  return p;
}

bool Layer::hasAnimations() const {
  return animations_ && (!animations_->properties.empty() || animations_->transition);
}

void Layer::removeAllAnimations() {
  if (!animations_) return;
  // Moved out first, so that the layer already counts as having no animations when it hears of the
  // change.
  auto gone = std::move(animations_);
  animations_ = nullptr;
  animationsDidChange();
  // Their destructor answers the completions with "not finished".
}

// While this object lives, the layer's fields hold the values to be shown; the destructor puts the
// real ones back. The layer must outlive it, and changes made to those five fields in the meantime
// are overwritten.
LayerPresenting::LayerPresenting(Layer& layer) : layer_(layer) {
  if (!layer.hasAnimations()) return;
  const int64_t now = Clock::monotonicNanos();
  saved_ = Layer::Presented{layer.bounds_, layer.position_, layer.transform_, layer.opacity_, layer.background_};
  for (const auto& a : layer.animations_->properties)
    LayerAnimations::set(layer, a.key, LayerAnimations::interpolate(a, LayerAnimations::progress(a, now)));
  swapped_ = true;
  const auto& t = layer.animations_->transition;
  // A transition past its end may still await the next tick; it no longer counts, so the layer is
  // drawn normally.
  transition_ = t && now < t->begin + t->duration;
}

LayerPresenting::~LayerPresenting() {
  if (!swapped_) return;
  layer_.bounds_ = saved_.bounds;
  layer_.position_ = saved_.position;
  layer_.transform_ = saved_.transform;
  layer_.opacity_ = saved_.opacity;
  layer_.background_ = saved_.backgroundColor;
}

// Needs a transition to be present, since it is dereferenced unchecked.
void Layer::renderTransition(GraphicsContext& ctx) {
  const Transition& tr = *animations_->transition;
  const int64_t now = Clock::monotonicNanos();
  // The curve is fixed here, whatever the options say. Times past the end are clamped to 1 by
  // animationCurveValue().
  const double t = animationCurveValue(
      kViewAnimationOptionCurveEaseInOut,
      now <= tr.begin ? 0.0 : static_cast<double>(now - tr.begin) / static_cast<double>(tr.duration));
  const uint32_t kind = tr.kind & (7u << 20);
  const bool flip = kind == kViewAnimationOptionTransitionFlipFromLeft || kind == kViewAnimationOptionTransitionFlipFromRight ||
                    kind == kViewAnimationOptionTransitionFlipFromTop || kind == kViewAnimationOptionTransitionFlipFromBottom;
  if (!flip) {
    // Cross-dissolve (curls too): the old picture fades out as the new
    // content fades in.
    if (tr.before) {
      ctx.beginTransparencyLayer();
      ctx.drawImage(*tr.before, bounds_, tr.scale);
      ctx.endTransparencyLayer(static_cast<float>(1 - t));
    }
    ctx.beginTransparencyLayer();
    renderContentsInContext(ctx);
    ctx.endTransparencyLayer(static_cast<float>(t));
    return;
  }
  // A turn about the middle line: the old side narrows to nothing, then
  // the new side widens from nothing.
  const bool horizontal = kind == kViewAnimationOptionTransitionFlipFromLeft || kind == kViewAnimationOptionTransitionFlipFromRight;
  // The width follows the cosine of the turn: about 0.71 at t = 0.25, nearly 0 at 0.5, 0.71 again
  // at 0.75. The floor of 0.001 keeps the scale from reaching zero, where the transform could not
  // be inverted.
  const double squeeze = std::max(1e-3, std::fabs(std::cos(M_PI * t)));
  ctx.saveState();
  // Moving the centre to the origin and back makes the scaling shrink towards the middle, not
  // towards a corner.
  ctx.translate(bounds_.midX(), bounds_.midY());
  ctx.scaleBy(horizontal ? static_cast<float>(squeeze) : 1, horizontal ? 1 : static_cast<float>(squeeze));
  ctx.translate(-bounds_.midX(), -bounds_.midY());
  if (t < 0.5) {
    if (tr.before) ctx.drawImage(*tr.before, bounds_, tr.scale);
  } else {
    renderContentsInContext(ctx);
  }
  ctx.restoreState();
}

namespace {

// Runs the block, then compares each recorded start with the layer's value now and animates the
// difference.
void animateImpl(double duration, double delay, uint32_t options, const std::function<void()>& animations,
                 std::function<void(bool)> completion) {
  auto group = std::make_shared<Group>();
  group->completion = std::move(completion);
  // The changes apply at once and the completion still hears "finished". No capture is pushed, so
  // inside an outer animated block the changes join that block.
  if (!enabledFlag() || (duration <= 0 && delay <= 0)) {
    if (animations) animations();
    complete(group);
    return;
  }
  Capture capture;
  captures().push_back(&capture);
  if (animations) animations();
  captures().pop_back();
  // Read after the block, so that time spent in it isn't taken from the animation.
  const int64_t now = Clock::monotonicNanos();
  // Zero duration with a delay becomes 1 ns: the old value holds through the delay, then the new
  // one appears.
  const int64_t length = std::max<int64_t>(1, static_cast<int64_t>(std::llround(std::max(duration, 0.0) * 1e9)));
  const int64_t begin = now + static_cast<int64_t>(std::llround(std::max(delay, 0.0) * 1e9));
  // With three animations live reaches 4, and the last release below brings it to 3. If none are
  // added, that release completes the block right away.
  group->live++;  // held while the animations are added
  for (const auto& c : capture.changes) {
    auto layer = c.layer.lock();
    if (!layer) continue;
    const Value to = LayerAnimations::model(*layer, c.key);
    // An unchanged property is skipped unless its layer is animating; then it may have to take
    // over a running animation.
    if (LayerAnimations::same(c.key, c.from, to) && !layer->hasAnimations()) continue;
    LayerAnimations::add(layer, PropertyAnimation{c.key, c.from, to, begin, length, options, group});
  }
  release(group, true);
}

}  // namespace

void View::animateWithDuration_delay_options_animations_completion(double duration, double delay, uint32_t options,
                                                                   std::function<void()> animations,
                                                                   std::function<void(bool finished)> completion) {
  animateImpl(duration, delay, options, animations, std::move(completion));
}

void View::animateWithDuration_animations_completion(double duration, std::function<void()> animations,
                                                     std::function<void(bool finished)> completion) {
  animateImpl(duration, 0, kViewAnimationOptionCurveEaseInOut, animations, std::move(completion));
}

void View::animateWithDuration_animations(double duration, std::function<void()> animations) {
  animateImpl(duration, 0, kViewAnimationOptionCurveEaseInOut, animations, nullptr);
}

// Pictures the view, applies the changes, then lets renderTransition() lead from the picture to
// the new content.
void View::transitionWithView_duration_options_animations_completion(const std::shared_ptr<View>& view,
                                                                     double duration, uint32_t options,
                                                                     std::function<void()> animations,
                                                                     std::function<void(bool finished)> completion) {
  auto group = std::make_shared<Group>();
  group->completion = std::move(completion);
  if (!view || !enabledFlag() || duration <= 0) {
    if (animations) animations();
    complete(group);
    return;
  }
  // The picture before the change, at the screen's scale.
  const float scale = Screen::mainScreen()->scale();
  std::shared_ptr<Image> before;
  const Rect b = view->bounds();
  if (auto ctx = GraphicsContext::imageContextWithSize_scale(b.size, scale)) {
    // Shifts the bounds' origin to the picture's corner, so a view whose bounds start at (0, 100)
    // isn't cut off.
    ctx->translate(-b.minX(), -b.minY());
    // Pending layout is settled first, so that the picture shows the view as it stands before the
    // block.
    view->layoutIfNeeded();
    view->layer()->renderContentsInContext(*ctx);
    before = ctx->makeImage();
  }
  // Changes inside a transition happen at once, unless animated content is
  // asked for.
  Capture capture;
  const bool animated = options & kViewAnimationOptionAllowAnimatedContent;
  // A null entry also shields the changes from an outer animated block; the capture then stays
  // empty and the loop below adds nothing.
  captures().push_back(animated ? &capture : nullptr);
  if (animations) animations();
  captures().pop_back();
  const int64_t now = Clock::monotonicNanos();
  const int64_t length = std::max<int64_t>(1, static_cast<int64_t>(std::llround(duration * 1e9)));
  // The same hold as in animateImpl(): the group can't complete before everything is added.
  group->live++;
  LayerAnimations::addTransition(view->layer(), Transition{before, scale, options, now, length, group});
  for (const auto& c : capture.changes)
    if (auto layer = c.layer.lock())
      LayerAnimations::add(layer, PropertyAnimation{c.key, c.from, LayerAnimations::model(*layer, c.key), now, length,
                                                    options, group});
  release(group, true);
}

// Read when a block starts, so switching it off leaves running animations and blocks already open
// as they are.
void View::setAnimationsEnabled(bool enabled) { enabledFlag() = enabled; }
bool View::areAnimationsEnabled() { return enabledFlag(); }

void View::performWithoutAnimation(const std::function<void()>& actions) {
  // Hides an outer block's capture until the pop. An animation block started inside pushes its own
  // capture and still animates.
  captures().push_back(nullptr);
  if (actions) actions();
  captures().pop_back();
}

}  // namespace plat

