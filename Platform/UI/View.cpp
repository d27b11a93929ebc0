/*
 * Keeps a tree of views in step with a matching tree of layers. Geometry is stored in the layer;
 * each setter notes the old values, changes the layer and calls geometryChanged, which marks
 * layout, resizes subviews and tells observers. Parents own their subviews, while the links to
 * superview and window are weak and are updated by the insert and remove methods together with the
 * move hooks. Layout is lazy: changes set flags, and layoutBelow later updates constraints, lays
 * out this view and then goes down the tree. Points pass between views by way of the root, and hit
 * testing walks down from a view to its frontmost child under the point.
 */
#include "Platform/UI/View.h"

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/LayoutConstraint.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "Platform/UI/ViewController.h"
#include "Platform/UI/Window.h"

namespace plat {

Rect insetRect(Rect r, EdgeInsets i) {
  return Rect::make(r.minX() + i.left, r.minY() + i.top, r.size.width - i.left - i.right,
                    r.size.height - i.top - i.bottom);
}

ContentsGravity gravityForContentMode(ContentMode mode) {
  // Redraw stretches like ScaleToFill. The return after the switch serves values outside the enum.
  switch (mode) {
    case ContentMode::ScaleToFill:
    case ContentMode::Redraw: return ContentsGravity::Resize;
    case ContentMode::ScaleAspectFit: return ContentsGravity::ResizeAspect;
    case ContentMode::ScaleAspectFill: return ContentsGravity::ResizeAspectFill;
    case ContentMode::Center: return ContentsGravity::Center;
    case ContentMode::Top: return ContentsGravity::Top;
    case ContentMode::Bottom: return ContentsGravity::Bottom;
    case ContentMode::Left: return ContentsGravity::Left;
    case ContentMode::Right: return ContentsGravity::Right;
    case ContentMode::TopLeft: return ContentsGravity::TopLeft;
    case ContentMode::TopRight: return ContentsGravity::TopRight;
    case ContentMode::BottomLeft: return ContentsGravity::BottomLeft;
    case ContentMode::BottomRight: return ContentsGravity::BottomRight;
  }
  return ContentsGravity::Resize;
}

View::View() : layer_(Layer::layer()) {}
View::~View() {
  // A subview held elsewhere can outlive its parent, so its link upward is cleared.
  for (auto& s : subviews_) s->superview_.reset();
}

std::shared_ptr<View> View::viewWithFrame(Rect frame) { return make<View>(frame); }

void View::attachLayer() {
  // Needs the shared pointer to this view, which does not exist during construction. The plain
  // layer made by the constructor stays in use when the class names no other factory or the
  // factory returns null.
  auto self = this->self<View>();
  // Only now is the most derived class known to be asked.
  if (const LayerClass make = layerClass(); make && make != &Layer::layer)
    if (auto layer = make()) layer_ = std::move(layer);
  // The layer gets a weak pointer: the view owns the layer, and a strong one back would keep both
  // alive for ever.
  layer_->setDelegate(std::weak_ptr<LayerDelegate>(std::static_pointer_cast<LayerDelegate>(self)));
  // A window is its own window whichever factory made it: a subclass made
  // through make() would otherwise hand its subviews no window at all.
  if (auto window = std::dynamic_pointer_cast<Window>(self)) window_ = window;
}

void View::setFrame(Rect frame) {
  // Frame, bounds and center are all noted before the layer changes, because setting one can alter
  // the others and geometryChanged reports each that differs.
  const Rect oldFrame = this->frame(), oldBounds = bounds();
  const Point oldCenter = center();
  layer_->setFrame(frame);
  geometryChanged(oldFrame, oldBounds, oldCenter);
}

void View::setBounds(Rect b) {
  const Rect oldFrame = frame(), oldBounds = bounds();
  const Point oldCenter = center();
  layer_->setBounds(b);
  geometryChanged(oldFrame, oldBounds, oldCenter);
}

void View::setCenter(Point c) {
  const Rect oldFrame = frame(), oldBounds = bounds();
  const Point oldCenter = center();
  layer_->setPosition(c);
  geometryChanged(oldFrame, oldBounds, oldCenter);
}

void View::setTransform(const AffineTransform& t) {
  const Rect oldFrame = frame(), oldBounds = bounds();
  const Point oldCenter = center();
  layer_->setAffineTransform(t);
  geometryChanged(oldFrame, oldBounds, oldCenter);
}

void View::geometryChanged(Rect oldFrame, Rect oldBounds, Point oldCenter) {
  const Rect newFrame = frame(), newBounds = bounds();
  // Only a new bounds size asks for layout. Moving the bounds origin, as scrolling does, is
  // reported to observers but leaves the subviews' frames alone.
  if (!(oldBounds.size == newBounds.size)) {
    setNeedsLayout();
    if (autoresizesSubviews_) resizeSubviewsWithOldSize(oldBounds.size);
  }
  // Observers run after the subviews have been resized, so they see the children's new frames.
  if (!(oldFrame == newFrame)) notifyObservers("frame", oldFrame, newFrame);
  if (!(oldBounds == newBounds)) notifyObservers("bounds", oldBounds, newBounds);
  if (!(oldCenter == center())) notifyObservers("center", oldCenter, center());
  if (!(oldFrame.size == newFrame.size)) {
    // A parent hears of a child's new size, except from its own layout.
    if (auto s = superview(); s && !s->inLayout_) s->setNeedsLayout();
  }
}

namespace {
// Shares `delta` among the flexible parts in proportion to their sizes, or
// equally when they are all zero.
void distribute(float delta, bool flex[3], float value[3], float out[3]) {
  // With parts 20, 60, 20, the last two flexible and a delta of 100, the sum is 80: the middle
  // gains 75 and the last 25, giving 20, 135, 45.
  float sum = 0;
  int count = 0;
  for (int i = 0; i < 3; ++i) {
    out[i] = value[i];
    if (flex[i]) {
      sum += value[i];
      ++count;
    }
  }
  // With nothing flexible the parts stay as they are, and the division by count below is never
  // reached with zero.
  if (count == 0) return;
  for (int i = 0; i < 3; ++i) {
    if (!flex[i]) continue;
    // Two flexible margins of 0 and a delta of 40 get 20 each, which keeps the middle part
    // centered. A sum below zero is shared equally too.
    out[i] += sum > 0 ? delta * value[i] / sum : delta / count;
  }
}
}  // namespace

void View::resizeSubviewsWithOldSize(Size oldSize) {
  const Size newSize = bounds().size;
  const float dw = newSize.width - oldSize.width, dh = newSize.height - oldSize.height;
  // Also keeps an unchanged size from setting frames for nothing.
  if (dw == 0 && dh == 0) return;
  for (const auto& sub : subviews_) {
    const uint32_t m = sub->autoresizingMask_;
    if (m == kAutoresizingNone) continue;
    Rect f = sub->frame();
    bool hf[3] = {(m & kAutoresizingFlexibleLeftMargin) != 0, (m & kAutoresizingFlexibleWidth) != 0,
                  (m & kAutoresizingFlexibleRightMargin) != 0};
    // Each axis is split into leading margin, size and trailing margin, measured against the old
    // size of this view, since the subview's frame still fits that one.
    float hv[3] = {f.minX(), f.size.width, oldSize.width - f.maxX()}, ho[3];
    distribute(dw, hf, hv, ho);
    bool vf[3] = {(m & kAutoresizingFlexibleTopMargin) != 0, (m & kAutoresizingFlexibleHeight) != 0,
                  (m & kAutoresizingFlexibleBottomMargin) != 0};
    float vv[3] = {f.minY(), f.size.height, oldSize.height - f.maxY()}, vo[3];
    distribute(dh, vf, vv, vo);
    // Only position and size are passed on; the trailing margin follows from them. A size that
    // would shrink below zero stops at 0. Setting the frame goes through geometryChanged, so the
    // subview resizes its own children in turn.
    sub->setFrame(Rect::make(ho[0], vo[0], std::max(0.0f, ho[1]), std::max(0.0f, vo[1])));
  }
}

void View::setContentMode(ContentMode mode) {
  contentMode_ = mode;
  layer_->setContentsGravity(gravityForContentMode(mode));
}

std::shared_ptr<View> View::viewWithTag(int tag) {
  // Depth first, this view before its subviews and back to front among siblings; the first match
  // wins when a tag is used twice.
  if (tag_ == tag) return self<View>();
  for (const auto& s : subviews_)
    if (auto v = s->viewWithTag(tag)) return v;
  return nullptr;
}

std::optional<Color> View::tintColor() const {
  // The view's own color wins, then the appearance for its kind, then whatever the superview
  // resolves by the same steps. Without a color up to the root the answer is empty, and the caller
  // picks a default.
  if (tintColor_) return tintColor_;
  if (auto v = appearanceValue("tintColor"); v && std::holds_alternative<Color>(*v)) return std::get<Color>(*v);
  if (auto s = superview()) return s->tintColor();
  return std::nullopt;
}

std::optional<AppearanceValue> View::appearanceValue(const std::string& key) const {
  // A value set for the view's own kind comes before one set for every view.
  if (auto v = Appearance::valueForKey_ofKind(key, appearanceKind())) return v;
  return Appearance::valueForKey_ofKind(key, "View");
}

std::shared_ptr<Window> View::window() const { return window_.lock(); }

void View::addSubview(const std::shared_ptr<View>& view) { insertSubview_atIndex(view, subviews_.size()); }

void View::insertSubview_atIndex(const std::shared_ptr<View>& view, size_t index) {
  // Refuses null, the view itself and any of its ancestors, which would close the tree into a
  // loop.
  if (!view || view.get() == this || isDescendantOfView(view)) return;
  auto self = this->self<View>();
  // The caller's reference may point into a subview list that is erased from below, so a pointer
  // of our own is needed.
  auto keep = view;
  if (keep->superview().get() == this) {
    // Reordering among siblings: no move hooks.
    auto it = std::find(subviews_.begin(), subviews_.end(), keep);
    const size_t old = static_cast<size_t>(it - subviews_.begin());
    subviews_.erase(it);
    // The index counts positions before the removal. Moving A in [A, B, C] to index 3 erases it at
    // 0, lowers the index to 2 and gives [B, C, A].
    if (index > old) --index;
    index = std::min(index, subviews_.size());
    subviews_.insert(subviews_.begin() + static_cast<long>(index), keep);
    layer_->insertSublayer_atIndex(keep->layer_, index);
    return;
  }
  const auto newWindow = window();
  keep->willMoveToSuperview(self);
  if (keep->window() != newWindow) keep->willMoveToWindow(newWindow);
  // Asked again here, after the hooks above have run. The view has to leave its old parent's list
  // before it enters this one, so that a single parent lists it.
  if (auto old = keep->superview()) {
    old->willRemoveSubview(keep);
    auto& subs = old->subviews_;
    subs.erase(std::remove(subs.begin(), subs.end(), keep), subs.end());
  }
  // Clamped as late as this because the hooks may have changed the list; an index past the end
  // means the front.
  index = std::min(index, subviews_.size());
  subviews_.insert(subviews_.begin() + static_cast<long>(index), keep);
  keep->superview_ = self;
  layer_->insertSublayer_atIndex(keep->layer_, index);
  // Compared before moveToWindow, which overwrites the old window.
  const bool windowChanged = keep->window() != newWindow;
  keep->moveToWindow(newWindow);
  keep->didMoveToSuperview();
  if (windowChanged) keep->didMoveToWindow();
  didAddSubview(keep);
  setNeedsLayout();
}

void View::insertSubview_aboveSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  // The index is taken with the view still in its old place, and insertSubview_atIndex corrects
  // for that when it is already a child here. An unknown sibling puts the view in front; the
  // method below puts it at the back.
  insertSubview_atIndex(view, it == subviews_.end() ? subviews_.size() : static_cast<size_t>(it - subviews_.begin()) + 1);
}

void View::insertSubview_belowSubview(const std::shared_ptr<View>& view, const std::shared_ptr<View>& sibling) {
  auto it = std::find(subviews_.begin(), subviews_.end(), sibling);
  insertSubview_atIndex(view, it == subviews_.end() ? 0 : static_cast<size_t>(it - subviews_.begin()));
}

void View::removeFromSuperview() {
  auto parent = superview();
  if (!parent) return;
  auto self = this->self<View>();  // keeps us alive through the hooks
  // Noted now, since the window is cleared before didMoveToWindow needs the answer.
  const bool hadWindow = window() != nullptr;
  parent->willRemoveSubview(self);
  willMoveToSuperview(nullptr);
  if (hadWindow) willMoveToWindow(nullptr);
  auto& subs = parent->subviews_;
  subs.erase(std::remove(subs.begin(), subs.end(), self), subs.end());
  superview_.reset();
  layer_->removeFromSuperlayer();
  // Focus is given up while the link to the window is still set, and before the didMove hooks run.
  if (isFirstResponder()) resignFirstResponder();
  moveToWindow(nullptr);
  didMoveToSuperview();
  if (hadWindow) didMoveToWindow();
  parent->setNeedsLayout();
}

void View::moveToWindow(const std::shared_ptr<Window>& window) {
  // Calls the window hooks for the descendants only; insertSubview_atIndex and removeFromSuperview
  // call them for the view they move. The link is passed down even when it has not changed, but
  // then without hooks.
  const bool changed = window_.lock() != window;
  window_ = window;
  for (const auto& s : subviews_) {
    if (changed) s->willMoveToWindow(window);
    s->moveToWindow(window);
    if (changed) s->didMoveToWindow();
  }
}

void View::bringSubviewToFront(const std::shared_ptr<View>& view) {
  // Only for direct children, so this never takes a view from another parent. An index equal to
  // the count comes down by one during the reordering.
  if (view && view->superview().get() == this) insertSubview_atIndex(view, subviews_.size());
}

void View::sendSubviewToBack(const std::shared_ptr<View>& view) {
  if (view && view->superview().get() == this) insertSubview_atIndex(view, 0);
}

bool View::isDescendantOfView(const std::shared_ptr<View>& view) const {
  // A view counts as its own descendant.
  for (const View* v = this; v; v = v->superview_.lock().get())
    if (v == view.get()) return true;
  return false;
}

void View::layoutIfNeeded() {
  // Lay out from the top of the chain that asked, so a parent's layout
  // that moves this view comes first.
  layoutBelow();
}

void View::layoutBelow() {
  // Comes before the layout check, because constraints added in updateConstraints mark the view
  // and are then solved in this same pass.
  updateConstraintsIfNeeded();
  if (needsLayout_) {
    // Cleared before the work starts, so a request made during layout is kept for the next pass.
    needsLayout_ = false;
    auto controller = viewController();
    // While this is set, a child that gets a new size does not mark this view again; without it a
    // layout that resizes children would always ask for another.
    inLayout_ = true;
    if (controller) controller->viewWillLayoutSubviews();
    // Constraints are solved first, so that layoutSubviews finds their frames and has the last
    // word.
    if (!constraints_.empty()) layOutConstraintsOfView(*this);
    layoutSubviews();
    if (controller) controller->viewDidLayoutSubviews();
    inLayout_ = false;
  }
  // A copy, as laying out a child may add or remove subviews here.
  auto subs = subviews_;
  for (const auto& s : subs) s->layoutBelow();
}

void View::layoutSubviews() {}

void View::addConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  // Null and a constraint already in the list are ignored, without asking for a layout.
  if (!constraint || std::find(constraints_.begin(), constraints_.end(), constraint) != constraints_.end()) return;
  constraints_.push_back(constraint);
  setNeedsLayout();
}

void View::addConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) addConstraint(c);
}

void View::removeConstraint(const std::shared_ptr<LayoutConstraint>& constraint) {
  auto it = std::find(constraints_.begin(), constraints_.end(), constraint);
  if (it == constraints_.end()) return;
  constraints_.erase(it);
  setNeedsLayout();
}

void View::removeConstraints(const std::vector<std::shared_ptr<LayoutConstraint>>& constraints) {
  for (const auto& c : constraints) removeConstraint(c);
}

void View::setContentCompressionResistancePriority_forAxis(float priority, LayoutAxis axis) {
  compression_[static_cast<int>(axis)] = priority;
  // The priority matters to the layout of the superview, so that is the one marked.
  if (auto s = superview()) s->setNeedsLayout();
}

void View::setContentHuggingPriority_forAxis(float priority, LayoutAxis axis) {
  hugging_[static_cast<int>(axis)] = priority;
  if (auto s = superview()) s->setNeedsLayout();
}

void View::setNeedsUpdateConstraints() {
  needsUpdateConstraints_ = true;
  // updateConstraints is run from the layout pass, so a pass has to be asked for as well.
  setNeedsLayout();
}

void View::updateConstraintsIfNeeded() {
  if (!needsUpdateConstraints_) return;
  // Cleared first, so that a new request made inside updateConstraints is not lost.
  needsUpdateConstraints_ = false;
  updateConstraints();
}

Size View::sizeThatFits(Size) const { return bounds().size; }

void View::addGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  if (!recognizer) return;
  // A recognizer belongs to one view at a time and leaves its old one first. Adding it again to
  // the same view changes nothing.
  if (auto old = recognizer->view(); old && old.get() != this) old->removeGestureRecognizer(recognizer);
  if (std::find(recognizers_.begin(), recognizers_.end(), recognizer) != recognizers_.end()) return;
  recognizers_.push_back(recognizer);
  recognizer->attachToView(self<View>());
}

void View::removeGestureRecognizer(const std::shared_ptr<GestureRecognizer>& recognizer) {
  auto it = std::find(recognizers_.begin(), recognizers_.end(), recognizer);
  if (it == recognizers_.end()) return;
  recognizers_.erase(it);
  recognizer->attachToView({});
}

void View::sizeToFit() {
  // Keeps the frame's origin. The current size is the proposal, so a text view keeps its width and
  // takes the height of its wrapped text.
  const Size s = sizeThatFits(bounds().size);
  Rect f = frame();
  f.size = s;
  setFrame(f);
}

namespace {
AffineTransform toRoot(const View* v) {
  AffineTransform t;
  // Applies the view's own step to its parent first and the outer ones after it. The root has no
  // superview and adds nothing, so results are in the root's own coordinates.
  for (; v && v->superview(); v = v->superview().get()) t = t.concat(v->layer()->transformToSuperlayer());
  return t;
}
}  // namespace

Point View::convertPoint_toView(Point p, const std::shared_ptr<View>& view) const {
  // Up to the root and down again, which expects both views to share that root. A null view means
  // root coordinates.
  const Point inRoot = toRoot(this).apply(p);
  return view ? toRoot(view.get()).inverted().apply(inRoot) : inRoot;
}

Point View::convertPoint_fromView(Point p, const std::shared_ptr<View>& view) const {
  const Point inRoot = view ? toRoot(view.get()).apply(p) : p;
  return toRoot(this).inverted().apply(inRoot);
}

Rect View::convertRect_toView(Rect r, const std::shared_ptr<View>& view) const {
  // A transform may turn the rectangle, so the four corners are converted one by one and the
  // answer is the upright box around them. A quarter turn makes 10 by 20 into 20 by 10.
  const Point p[4] = {convertPoint_toView({r.minX(), r.minY()}, view), convertPoint_toView({r.maxX(), r.minY()}, view),
                      convertPoint_toView({r.minX(), r.maxY()}, view), convertPoint_toView({r.maxX(), r.maxY()}, view)};
  return RectBoundingPoints(p);
}

Rect View::convertRect_fromView(Rect r, const std::shared_ptr<View>& view) const {
  const Point p[4] = {convertPoint_fromView({r.minX(), r.minY()}, view),
                      convertPoint_fromView({r.maxX(), r.minY()}, view),
                      convertPoint_fromView({r.minX(), r.maxY()}, view),
                      convertPoint_fromView({r.maxX(), r.maxY()}, view)};
  return RectBoundingPoints(p);
}

bool View::pointInside_withEvent(Point p, const Event*) const {
  const Rect b = bounds();
  // The right and bottom edges are outside: in bounds 100 wide from 0, x = 0 is a hit and x = 100
  // is not, so a point on a shared edge belongs to one neighbor.
  return p.x >= b.minX() && p.x < b.maxX() && p.y >= b.minY() && p.y < b.maxY();
}

std::shared_ptr<View> View::hitTest_withEvent(Point p, const Event* event) {
  // Turns away the whole subtree, so children of a hidden, disabled or nearly clear view get no
  // touches. The bounds test below does the same for the parts of a child that stick out of its
  // parent.
  if (isHidden() || !userInteractionEnabled_ || alpha() < 0.01f) return nullptr;
  if (!pointInside_withEvent(p, event)) return nullptr;
  // Later subviews lie in front, so the search goes backward and stops at the first hit.
  for (auto it = subviews_.rbegin(); it != subviews_.rend(); ++it) {
    const auto& sub = *it;
    const Point q = sub->layer()->transformToSuperlayer().inverted().apply(p);
    if (auto hit = sub->hitTest_withEvent(q, event)) return hit;
  }
  return self<View>();
}

void View::drawRect(GraphicsContext&, Rect) {}

void View::drawLayer_inContext(Layer&, GraphicsContext& context) { drawRect(context, bounds()); }

void View::addObserver(const std::weak_ptr<PropertyObserver>& observer) { observers_.push_back(observer); }

void View::removeObserver(const std::shared_ptr<PropertyObserver>& observer) {
  // Also drops observers that no longer exist. An observer added twice is removed completely by
  // one call.
  observers_.erase(std::remove_if(observers_.begin(), observers_.end(),
                                  [&](const auto& w) {
                                    auto s = w.lock();
                                    return !s || s == observer;
                                  }),
                   observers_.end());
}

void View::notifyObservers(const std::string& keyPath, const ObservedValue& oldValue, const ObservedValue& newValue) {
  if (observers_.empty()) return;
  // An observer taken out by an earlier one during this round still hears of this change if it is
  // alive.
  auto copy = observers_;  // an observer may remove itself
  const ValueChange change{oldValue, newValue};
  for (const auto& w : copy)
    if (auto o = w.lock()) o->observeValueForKeyPath_ofObject_change(keyPath, this, change);
}

std::shared_ptr<Responder> View::nextResponder() const {
  // A view with a controller passes events to it before its superview.
  if (auto c = viewController()) return c;
  return superview();
}

std::string View::debugDescription() const {
  const Rect f = frame();
  char buf[160];
  // Cut off to fit the buffer when the text is longer.
  std::snprintf(buf, sizeof buf, "<%s frame=(%g %g; %g %g)%s alpha=%g subviews=%zu>", appearanceKind(), f.minX(),
                f.minY(), f.size.width, f.size.height, isHidden() ? " hidden" : "", alpha(), subviews_.size());
  return buf;
}

}  // namespace plat
