// Busy indicator in four colours. Two half-discs form a disc, and a third
// half (the flipper) turns over from one side to the other like a page,
// its colour stepping through blue, red, yellow and green as it goes. It
// opens by unfolding the disc, then keeps flipping; a stop request lets the
// flip under way complete, plays a closing flip, takes the icon away and
// notifies the delegate. A repeating 0.02 s timer on the main run loop
// drives it, and every flip rotates the flipper's layer in 3-D.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Platform/UI/Rotation3D.h"
#include "Platform/UI/View.h"

class KIPLoadingIndicator;

// The upper half of a disc, in a view with 3 points of room around it,
// anchored at the middle of its bottom edge (the disc's centre).
class KIPLoadingHalfCircle : public plat::View {
 public:
  static std::shared_ptr<KIPLoadingHalfCircle> initWithDiameter(float diameter);
  const plat::Color& color() const { return color_; }
  void setColor(plat::Color color);
  void drawRect(plat::GraphicsContext& context, plat::Rect rect) override;
  // Its 3-D orientation, animated as a rotation.
  plat::Rotation3DAnimator& rotation() { return *rotation_; }

 protected:
  KIPLoadingHalfCircle() = default;
  friend class plat::View;

 private:
  plat::Color color_{0, 0, 0, 0};
  std::unique_ptr<plat::Rotation3DAnimator> rotation_;
};

class KIPLoadingIndicatorDelegate {
 public:
  virtual ~KIPLoadingIndicatorDelegate() = default;
  virtual void loadingAnimationFinished(KIPLoadingIndicator& indicator) = 0;
};

class KIPLoadingIndicator : public plat::View {
 public:
  static constexpr double kTickSeconds = 0.02;
  static constexpr double kFirstUnfoldSeconds = 0.22;
  static constexpr double kFlipSeconds = 0.44;
  static constexpr double kEndingFlipDelaySeconds = 0.42;
  static constexpr double kRemoveIconDelaySeconds = 0.64;
  enum : int32_t { kStageStart = 0, kStageNormal = 1, kStageEnding = 2 };

  // Unretained delegate: it outlives the indicator's animation.
  static std::shared_ptr<KIPLoadingIndicator> initWithFrame_withDelegate(plat::Rect frame,
                                                                         KIPLoadingIndicatorDelegate* delegate);
  ~KIPLoadingIndicator() override;

  // n + 1 shades from one step beyond `from` to `to`; none for n < 0.
  static std::vector<plat::Color> interpolateFrom_toColor_frameCount(plat::Color from, plat::Color to, int frameCount);

  void startLoader();
  void stopLoader() { shouldStop_ = true; }
  void timerTick();
  void layoutSubviews() override;

  KIPLoadingIndicatorDelegate* delegate() const { return delegate_; }
  void setDelegate(KIPLoadingIndicatorDelegate* delegate) { delegate_ = delegate; }
  const std::shared_ptr<KIPLoadingHalfCircle>& topHalf() const { return topHalf_; }
  const std::shared_ptr<KIPLoadingHalfCircle>& bottomHalf() const { return bottomHalf_; }
  const std::shared_ptr<KIPLoadingHalfCircle>& flipper() const { return flipper_; }
  int32_t frameNum() const { return frameNum_; }
  int32_t stage() const { return stage_; }
  bool shouldStop() const { return shouldStop_; }
  bool isTicking() const { return timer_ != nullptr; }
  const std::vector<plat::Color>& blueColorArray() const { return blueColorArray_; }
  const std::vector<plat::Color>& redColorArray() const { return redColorArray_; }
  const std::vector<plat::Color>& yellowColorArray() const { return yellowColorArray_; }
  const std::vector<plat::Color>& greenColorArray() const { return greenColorArray_; }

 protected:
  KIPLoadingIndicator() = default;
  friend class plat::View;

 private:
  void startTick();
  void normalTick();
  void endingAnimation(int quarter);
  void removeIcon();
  const plat::Color& shade(const std::vector<plat::Color>& colors) const;
  void after(double seconds, std::function<void(KIPLoadingIndicator&)> step);
  void cancelPending();

  std::shared_ptr<KIPLoadingHalfCircle> topHalf_, bottomHalf_, flipper_;
  KIPLoadingIndicatorDelegate* delegate_ = nullptr;
  std::shared_ptr<plat::Timer> timer_;
  std::vector<std::shared_ptr<plat::Timer>> pending_;  // the ending's delayed steps
  int32_t frameNum_ = 0;
  int32_t stage_ = kStageStart;
  bool shouldStop_ = false;
  std::vector<plat::Color> blueColorArray_, redColorArray_, yellowColorArray_, greenColorArray_;
};
