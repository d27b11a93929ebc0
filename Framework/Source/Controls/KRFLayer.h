// A layer that publishes whether it is animating: "isAnimating" turns true
// when its first animation starts and false when the last one ends or is
// taken away, and its observers hear of real changes only. The table view
// uses it, so that the screens can hold their table updates back until an
// animation of the rows is over.
//
// Main thread only.
#pragma once

#include <memory>
#include <vector>

#include "Framework/Source/Controls/KRFAnimationDelegateSplitter.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/Observing.h"

class KRFLayer : public plat::Layer, public KRFAnimationDelegate {
 public:
  static std::shared_ptr<plat::Layer> layer();

  bool isAnimating() const { return isAnimating_; }
  // Observers of "isAnimating" (held weakly), told with the old and new value.
  void addObserver(const std::weak_ptr<plat::PropertyObserver>& observer);
  void removeObserver(const std::shared_ptr<plat::PropertyObserver>& observer);

  // An animation's delegate as the layer wraps it: the splitter tells the
  // original delegate first and then this layer, so that both hear of the
  // animation's start and stop. Null stays null.
  std::shared_ptr<KRFAnimationDelegate> delegateForAnimationWithDelegate(
      const std::shared_ptr<KRFAnimationDelegate>& original);
  void animationDidStop_finished(bool finished) override;

 protected:
  KRFLayer() = default;
  void animationsDidChange() override;

 private:
  void updateAnimatingState();
  void setIsAnimating(bool animating);

  bool isAnimating_ = false;
  std::vector<std::weak_ptr<plat::PropertyObserver>> observers_;
};
