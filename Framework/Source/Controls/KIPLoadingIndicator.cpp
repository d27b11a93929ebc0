#include "Framework/Source/Controls/KIPLoadingIndicator.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <numbers>

#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"

namespace {

constexpr double kPi = std::numbers::pi;

plat::Color rgb(int r, int g, int b) { return plat::Color::rgba(r / 255.0, g / 255.0, b / 255.0, 1); }

plat::Rotation3D aboutZ(double radians) { return plat::Rotation3D::rotation(radians, 0, 0, 1); }

}  // namespace

// ---- Half circle ------------------------------------------------------------

std::shared_ptr<KIPLoadingHalfCircle> KIPLoadingHalfCircle::initWithDiameter(float d) {
  auto half = make<KIPLoadingHalfCircle>(plat::RectMake(0, 0, d + 6, d * 0.5f + 3));
  half->setBackgroundColor(std::nullopt);
  half->setOpaque(false);
  half->layer()->setAnchorPoint(plat::Point{0.5f, 1.0f});
  half->setClipsToBounds(false);
  half->rotation_ = std::make_unique<plat::Rotation3DAnimator>(half->layer());
  return half;
}

void KIPLoadingHalfCircle::setColor(plat::Color color) {
  color_ = color;
  setNeedsDisplay();
}

void KIPLoadingHalfCircle::drawRect(plat::GraphicsContext& context, plat::Rect) {
  const plat::Size size = bounds().size;
  const float D = std::max(size.width - 6, size.height - 6);
  context.saveState();
  // Only the upper half of the disc: the lower half lies outside the clip.
  context.clipToRect(plat::RectMake(0, 0, size.width, D * 0.5f + 3));
  context.setFillColor(color_);
  context.fillEllipse(plat::RectMake(3, 3, D, D));
  context.restoreState();
}

// ---- Indicator --------------------------------------------------------------

std::vector<plat::Color> KIPLoadingIndicator::interpolateFrom_toColor_frameCount(plat::Color from, plat::Color to,
                                                                                 int n) {
  std::vector<plat::Color> shades;
  if (n < 0) return shades;
  // k = n down to 0: shade 0 lies a step beyond `from`, shade n - ... 1 is
  // `from`, the last is `to`.
  for (int k = n; k >= 0; --k) {
    const double f = n == 1 ? 0 : static_cast<double>(k) / (n - 1);
    shades.push_back(plat::Color::rgba(to.red + (from.red - to.red) * f, to.green + (from.green - to.green) * f,
                                       to.blue + (from.blue - to.blue) * f, 1));
  }
  return shades;
}

std::shared_ptr<KIPLoadingIndicator> KIPLoadingIndicator::initWithFrame_withDelegate(
    plat::Rect frame, KIPLoadingIndicatorDelegate* delegate) {
  auto indicator = make<KIPLoadingIndicator>(frame);
  indicator->delegate_ = delegate;
  indicator->blueColorArray_ = interpolateFrom_toColor_frameCount(rgb(60, 120, 248), rgb(33, 89, 189), 11);
  indicator->redColorArray_ = interpolateFrom_toColor_frameCount(rgb(250, 36, 36), rgb(158, 18, 18), 11);
  indicator->yellowColorArray_ = interpolateFrom_toColor_frameCount(rgb(255, 211, 75), rgb(222, 161, 26), 11);
  indicator->greenColorArray_ = interpolateFrom_toColor_frameCount(rgb(0, 177, 95), rgb(0, 137, 72), 11);
  indicator->setClipsToBounds(false);
  const float m = std::min(frame.size.width, frame.size.height);
  if (frame.size.width > 0 && frame.size.height > 0)
    indicator->layer()->setAnchorPoint(plat::Point{m / frame.size.width * 0.5f, m / frame.size.height * 0.5f});
  indicator->topHalf_ = KIPLoadingHalfCircle::initWithDiameter(m);
  indicator->bottomHalf_ = KIPLoadingHalfCircle::initWithDiameter(m);
  indicator->flipper_ = KIPLoadingHalfCircle::initWithDiameter(m);
  for (const auto& half : {indicator->topHalf_, indicator->bottomHalf_, indicator->flipper_}) {
    indicator->addSubview(half);
    half->setHidden(true);
  }
  indicator->bringSubviewToFront(indicator->flipper_);
  indicator->shouldStop_ = false;
  return indicator;
}

KIPLoadingIndicator::~KIPLoadingIndicator() {
  if (timer_) timer_->invalidate();
  cancelPending();
}

void KIPLoadingIndicator::layoutSubviews() {
  const plat::Rect b = bounds();
  const plat::Point middle{b.minX() + b.size.width / 2, b.minY() + b.size.height / 2};
  // Anchored at their bottom middle: the position is the disc's centre.
  for (const auto& half : {topHalf_, bottomHalf_, flipper_}) half->layer()->setPosition(middle);
}

const plat::Color& KIPLoadingIndicator::shade(const std::vector<plat::Color>& colors) const {
  return colors[static_cast<size_t>(std::abs(frameNum_ % 22 - 11))];
}

void KIPLoadingIndicator::after(double seconds, std::function<void(KIPLoadingIndicator&)> step) {
  std::weak_ptr<KIPLoadingIndicator> weak = weakSelf<KIPLoadingIndicator>();
  auto timer = plat::Timer::timerWithTimeInterval_repeats_block(seconds, false, [weak, step](const auto&) {
    if (auto self = weak.lock()) step(*self);
  });
  plat::RunLoop::mainRunLoop()->addTimer_forMode(timer, plat::RunLoop::kCommonModes);
  pending_.push_back(timer);
}

void KIPLoadingIndicator::cancelPending() {
  for (auto& timer : pending_) timer->invalidate();
  pending_.clear();
}

void KIPLoadingIndicator::startLoader() {
  if (shouldStop_) {
    removeIcon();
    return;
  }
  // One timer at a time: a second start begins the sequence again.
  if (timer_) timer_->invalidate();
  cancelPending();
  frameNum_ = 0;
  stage_ = kStageStart;
  topHalf_->rotation().setRotation(aboutZ(0));
  bottomHalf_->rotation().setRotation(aboutZ(-kPi));
  flipper_->rotation().setRotation(plat::Rotation3D::rotation(-kPi / 2, 1, 0, 0));
  flipper_->setHidden(false);
  topHalf_->setColor(redColorArray_[0]);
  std::weak_ptr<KIPLoadingIndicator> weak = weakSelf<KIPLoadingIndicator>();
  timer_ = plat::Timer::timerWithTimeInterval_repeats_block(kTickSeconds, true, [weak](const auto&) {
    if (auto self = weak.lock()) self->timerTick();
  });
  plat::RunLoop::mainRunLoop()->addTimer_forMode(timer_, plat::RunLoop::kCommonModes);
}

void KIPLoadingIndicator::timerTick() {
  if (stage_ == kStageStart) {
    startTick();
  } else if (stage_ == kStageNormal) {
    normalTick();
  }
}

void KIPLoadingIndicator::startTick() {
  if (frameNum_ == 33) {
    bottomHalf_->setHidden(false);
    stage_ = kStageNormal;
    return;
  }
  flipper_->setColor(shade(frameNum_ < 22 ? blueColorArray_ : redColorArray_));
  if (frameNum_ == 0) {
    flipper_->rotation().animate(plat::Rotation3D::rotation(-kPi / 2, 1, 0, 0), plat::Rotation3D::identity(),
                                 kFirstUnfoldSeconds);
  } else if (frameNum_ == 11) {
    topHalf_->setHidden(false);
    flipper_->rotation().animate(plat::Rotation3D::identity(), plat::Rotation3D::rotation(-kPi, 1, 0, 0), kFlipSeconds);
  }
  ++frameNum_;
}

void KIPLoadingIndicator::normalTick() {
  const int q = frameNum_ % 88;
  const int c = ((frameNum_ - 11) % 88 + 88) % 88;
  flipper_->setColor(shade(q < 22 ? blueColorArray_ : q < 44 ? redColorArray_ : q < 66 ? yellowColorArray_
                                                                                       : greenColorArray_));
  if (c % 22 != 0) {
    ++frameNum_;
    return;
  }
  if (shouldStop_) {
    topHalf_->setHidden(true);
    const int quarter = q / 22;
    after(kEndingFlipDelaySeconds, [quarter](KIPLoadingIndicator& self) { self.endingAnimation(quarter); });
    after(kRemoveIconDelaySeconds, [](KIPLoadingIndicator& self) { self.removeIcon(); });
  }
  struct Flip {
    double t1, t2;
    const std::vector<plat::Color>* top;
    const std::vector<plat::Color>* bottom;
    plat::Rotation3D target;
  };
  const Flip flips[] = {
      {0, -kPi, &redColorArray_, &blueColorArray_, plat::Rotation3D::rotation(-kPi, 1, 0, 0)},
      {kPi / 2, -kPi / 2, &yellowColorArray_, &redColorArray_, plat::Rotation3D::rotation(-kPi, 1, 1, 0)},
      {kPi, 0, &greenColorArray_, &yellowColorArray_, plat::Rotation3D::rotation(kPi, 0, 1, 0)},
      {-kPi / 2, kPi / 2, &blueColorArray_, &greenColorArray_, plat::Rotation3D::rotation(kPi, 1, -1, 0)},
  };
  const Flip& flip = flips[c / 22];
  topHalf_->rotation().setRotation(aboutZ(flip.t1));
  bottomHalf_->rotation().setRotation(aboutZ(flip.t2));
  topHalf_->setColor((*flip.top)[0]);
  bottomHalf_->setColor((*flip.bottom)[0]);
  flipper_->rotation().animate(aboutZ(flip.t1), flip.target, kFlipSeconds);
  ++frameNum_;
}

void KIPLoadingIndicator::endingAnimation(int quarter) {
  stage_ = kStageEnding;
  bottomHalf_->setHidden(true);
  plat::Rotation3D start = plat::Rotation3D::identity(), target = plat::Rotation3D::identity();
  switch (quarter) {
    case 0:
      start = aboutZ(kPi);
      target = plat::Rotation3D::rotation(kPi, 0, 1, 0);
      break;
    case 1:
      start = aboutZ(-kPi / 2);
      target = plat::Rotation3D::rotation(kPi, 1, -1, 0);
      break;
    case 2:
      target = plat::Rotation3D::rotation(-kPi, 1, 0, 0);
      break;
    case 3:
      start = aboutZ(kPi / 2);
      target = plat::Rotation3D::rotation(-kPi, 1, 1, 0);
      break;
    default:
      break;
  }
  flipper_->rotation().animate(start, target, kFlipSeconds);
}

void KIPLoadingIndicator::removeIcon() {
  flipper_->setHidden(true);
  shouldStop_ = false;
  if (timer_) timer_->invalidate();
  timer_.reset();
  if (delegate_) delegate_->loadingAnimationFinished(*this);
}
