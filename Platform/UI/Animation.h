// Block animations: property changes made inside an animation block take
// effect at once in the model, while the layers show them moving from the
// values on screen to the new ones over the duration, by a timing curve,
// on the process clock (virtual in tests). The same block again on the same
// property takes over from wherever it is shown; the interrupted block's
// completion then hears "not finished". Each completion runs once, on the
// main queue. Transitions swap a view's content with a cross-dissolve or a
// flip (drawn as a turn about the middle line, without perspective).
// Animations can be switched off for the whole process.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "Platform/UI/Layer.h"

namespace plat {

enum : uint32_t {
  kViewAnimationOptionLayoutSubviews = 1 << 0,
  kViewAnimationOptionAllowUserInteraction = 1 << 1,
  kViewAnimationOptionBeginFromCurrentState = 1 << 2,
  kViewAnimationOptionRepeat = 1 << 3,
  kViewAnimationOptionAutoreverse = 1 << 4,
  kViewAnimationOptionOverrideInheritedDuration = 1 << 5,
  kViewAnimationOptionOverrideInheritedCurve = 1 << 6,
  kViewAnimationOptionAllowAnimatedContent = 1 << 7,
  kViewAnimationOptionShowHideTransitionViews = 1 << 8,
  kViewAnimationOptionCurveEaseInOut = 0 << 16,
  kViewAnimationOptionCurveEaseIn = 1 << 16,
  kViewAnimationOptionCurveEaseOut = 2 << 16,
  kViewAnimationOptionCurveLinear = 3 << 16,
  kViewAnimationOptionTransitionNone = 0 << 20,
  kViewAnimationOptionTransitionFlipFromLeft = 1 << 20,
  kViewAnimationOptionTransitionFlipFromRight = 2 << 20,
  kViewAnimationOptionTransitionCurlUp = 3 << 20,
  kViewAnimationOptionTransitionCurlDown = 4 << 20,
  kViewAnimationOptionTransitionCrossDissolve = 5 << 20,
  kViewAnimationOptionTransitionFlipFromTop = 6 << 20,
  kViewAnimationOptionTransitionFlipFromBottom = 7 << 20,
};

// Puts a layer's presented values in place for the length of a drawing and
// back afterwards.
class LayerPresenting {
 public:
  explicit LayerPresenting(Layer& layer);
  ~LayerPresenting();
  LayerPresenting(const LayerPresenting&) = delete;
  LayerPresenting& operator=(const LayerPresenting&) = delete;
  bool inTransition() const { return transition_; }

 private:
  Layer& layer_;
  bool swapped_ = false;
  bool transition_ = false;
  Layer::Presented saved_;
};

// The timing curves, for a share of the time from 0 to 1.
double animationCurveValue(uint32_t options, double t);

}  // namespace plat
