/*
 * Keeps an animating flag in step with the layer's animations. The delegate's stop callback and
 * the layer's change hook both lead to updateAnimatingState, which asks hasAnimations() afresh, so
 * no running count can drift when animations overlap.
 */
#include "Framework/Source/Controls/KRFLayer.h"

#include <algorithm>

std::shared_ptr<plat::Layer> KRFLayer::layer() { return std::shared_ptr<plat::Layer>(new KRFLayer()); }

void KRFLayer::addObserver(const std::weak_ptr<plat::PropertyObserver>& observer) { observers_.push_back(observer); }

void KRFLayer::removeObserver(const std::shared_ptr<plat::PropertyObserver>& observer) {
  // Expired entries go along with the match, so passing null just clears out the dead ones.
  std::erase_if(observers_, [&](const auto& o) {
    auto held = o.lock();
    return !held || held == observer;
  });
}

std::shared_ptr<KRFAnimationDelegate> KRFLayer::delegateForAnimationWithDelegate(
    const std::shared_ptr<KRFAnimationDelegate>& original) {
  if (!original) return nullptr;
  return KRFAnimationDelegateSplitter::initWithOriginalDelegate_splitter(
      original, std::dynamic_pointer_cast<KRFAnimationDelegate>(shared_from_this()));
}

void KRFLayer::animationDidStop_finished(bool) { updateAnimatingState(); }

void KRFLayer::animationsDidChange() { updateAnimatingState(); }

void KRFLayer::updateAnimatingState() { setIsAnimating(hasAnimations()); }

void KRFLayer::setIsAnimating(bool animating) {
  if (animating == isAnimating_) return;
  // Stored before the observers are told, so one that reads isAnimating() or causes another update
  // already meets the new value.
  isAnimating_ = animating;
  const plat::ValueChange change{!animating, animating};
  // A copy: an observer may stop observing while it is told.
  const auto observers = observers_;
  for (const auto& o : observers)
    if (auto observer = o.lock()) observer->observeValueForKeyPath_ofObject_change("isAnimating", this, change);
}
