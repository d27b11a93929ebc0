/*
 * Does the quaternion arithmetic for turning a layer and runs the timed animation over it. The
 * animator's timer calls step, which turns elapsed time into an eased fraction, interpolates
 * between the two end orientations and hands the flattened matrix to the layer. A non-null timer_
 * is what marks an animation as running, and both stop and the last step clear it before they call
 * the completion.
 */
#include "Platform/UI/Rotation3D.h"

#include <algorithm>
#include <cmath>

#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Foundation/Timer.h"
#include "Platform/UI/Layer.h"

namespace plat {

namespace {

constexpr double kFrameSeconds = 1.0 / 60;

// The platform's default view-animation curve.
double easeInOut(double t) { return t * t * (3 - 2 * t); }

}  // namespace

// A quaternion holds the sine and cosine of half the angle. A turn of pi about (0, 0, 2) has
// length 2 and s = 0.5, which gives w = 0 and z = 1.
Rotation3D Rotation3D::rotation(double radians, double x, double y, double z) {
  const double length = std::sqrt(x * x + y * y + z * z);
  if (length == 0) return identity();
  const double s = std::sin(radians / 2) / length;
  return Rotation3D{std::cos(radians / 2), x * s, y * s, z * s};
}

Rotation3D Rotation3D::concat(const Rotation3D& next) const {
  // Applying this, then `next`: the product next * this.
  const Rotation3D& a = next;
  const Rotation3D& b = *this;
  return Rotation3D{a.w * b.w - a.x * b.x - a.y * b.y - a.z * b.z, a.w * b.x + a.x * b.w + a.y * b.z - a.z * b.y,
                    a.w * b.y - a.x * b.z + a.y * b.w + a.z * b.x, a.w * b.z + a.x * b.y - a.y * b.x + a.z * b.w};
}

Rotation3D Rotation3D::interpolate(const Rotation3D& from, const Rotation3D& to, double t) {
  Rotation3D end = to;
  double dot = from.w * to.w + from.x * to.x + from.y * to.y + from.z * to.z;
  if (dot < 0) {
    // The other sign of the same orientation is the shorter way.
    end = Rotation3D{-to.w, -to.x, -to.y, -to.z};
    // Negating the end negates the dot product too, so the angle below belongs to the end now in
    // use.
    dot = -dot;
  }
  // Plain linear weights serve for nearly equal orientations, where sin(angle) is close to zero
  // and dividing by it would lose precision.
  double a = 1 - t, b = t;
  if (dot < 0.9995) {
    const double angle = std::acos(std::min(dot, 1.0));
    const double s = std::sin(angle);
    a = std::sin((1 - t) * angle) / s;
    b = std::sin(t * angle) / s;
  }
  Rotation3D r{a * from.w + b * end.w, a * from.x + b * end.x, a * from.y + b * end.y, a * from.z + b * end.z};
  // Linear weights fall slightly short of unit length, and flattened needs a unit quaternion.
  const double n = std::sqrt(r.w * r.w + r.x * r.x + r.y * r.y + r.z * r.z);
  return Rotation3D{r.w / n, r.x / n, r.y / n, r.z / n};
}

// A quarter turn about y has w and y near 0.707, so m00 = 1 - 2 * 0.5 = 0 and the layer is
// edge-on; a half turn gives m00 = -1, its mirror image.
AffineTransform Rotation3D::flattened() const {
  // The upper-left block of the rotation matrix (column vectors), in the
  // row-vector order of AffineTransform.
  const double m00 = 1 - 2 * (y * y + z * z), m01 = 2 * (x * y - w * z);
  const double m10 = 2 * (x * y + w * z), m11 = 1 - 2 * (x * x + z * z);
  return AffineTransform{m00, m10, m01, m11, 0, 0};
}

bool Rotation3D::isEquivalentTo(const Rotation3D& o, double tolerance) const {
  const double dot = w * o.w + x * o.x + y * o.y + z * o.z;
  return std::fabs(std::fabs(dot) - 1) <= tolerance;
}

// The timer's block holds a bare pointer to this object, so it must not fire again. The completion
// is not called here.
Rotation3DAnimator::~Rotation3DAnimator() {
  if (timer_) timer_->invalidate();
}

void Rotation3DAnimator::apply() {
  if (auto layer = layer_.lock()) layer->setAffineTransform(current_.flattened());
}

void Rotation3DAnimator::stop() {
  if (!timer_) return;
  timer_->invalidate();
  timer_.reset();
  // Moved out before the call, so a completion that starts a new animation does not have its state
  // cleared afterwards.
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(false);
}

void Rotation3DAnimator::setRotation(const Rotation3D& rotation) {
  stop();
  current_ = rotation;
  apply();
}

void Rotation3DAnimator::animate(const Rotation3D& from, const Rotation3D& to, double seconds,
                                 std::function<void(bool finished)> completion) {
  stop();
  from_ = from;
  to_ = to;
  current_ = from;
  apply();
  startNanos_ = Clock::monotonicNanos();
  // A negative duration counts as zero.
  durationNanos_ = static_cast<int64_t>(std::max(seconds, 0.0) * 1e9);
  completion_ = std::move(completion);
  // Unretained: the timer is invalidated before the animator goes.
  Rotation3DAnimator* self = this;
  timer_ = Timer::timerWithTimeInterval_repeats_block(kFrameSeconds, true,
                                                      [self](const std::shared_ptr<Timer>&) { self->step(); });
  RunLoop::mainRunLoop()->addTimer_forMode(timer_, RunLoop::kCommonModes);
  // With no duration the animation ends inside this call, and the completion runs before animate
  // returns.
  if (durationNanos_ == 0) step();
}

// Progress comes from the clock, not from a count of frames, so a late timer skips ahead instead
// of stretching the animation. A quarter of the way through, t = 0.25 eases to 0.0625 * 2.5 =
// 0.156.
void Rotation3DAnimator::step() {
  const int64_t elapsed = Clock::monotonicNanos() - startNanos_;
  const double t = durationNanos_ > 0 ? std::min(1.0, static_cast<double>(elapsed) / durationNanos_) : 1.0;
  current_ = t >= 1 ? to_ : Rotation3D::interpolate(from_, to_, easeInOut(t));
  apply();
  if (t < 1) return;
  timer_->invalidate();
  timer_.reset();
  auto completion = std::move(completion_);
  completion_ = nullptr;
  if (completion) completion(true);
}

}  // namespace plat
