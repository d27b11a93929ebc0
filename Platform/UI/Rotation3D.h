// Rotations of a layer in three dimensions, seen from the front without
// perspective: a rotation about any axis through the layer's anchor point,
// drawn as its flat (orthographic) result, and animated as a rotation (the
// shortest turn from one orientation to the other, eased in and out), not by
// blending the flat matrices, which would shrink a turning layer through
// nothing instead of showing it edge-on.
//
// Main thread only (the animation runs on the main run loop's timers).
#pragma once

#include <functional>
#include <memory>

#include "Platform/Graphics/GraphicsContext.h"

namespace plat {

class Layer;
class Timer;

// A unit quaternion.
struct Rotation3D {
  double w = 1, x = 0, y = 0, z = 0;

  static Rotation3D identity() { return {}; }
  // `radians` about the axis (x, y, z) (normalised here; a zero axis gives
  // the identity).
  static Rotation3D rotation(double radians, double x, double y, double z);
  // This rotation followed by `next`.
  Rotation3D concat(const Rotation3D& next) const;
  // The rotation a fraction `t` of the shortest way from `from` to `to`.
  static Rotation3D interpolate(const Rotation3D& from, const Rotation3D& to, double t);
  // The front view: the rotated x and y axes projected onto the screen.
  AffineTransform flattened() const;
  // The same orientation (q and -q turn alike).
  bool isEquivalentTo(const Rotation3D& other, double tolerance = 1e-9) const;
};

// Turns a layer from one orientation to another over a duration: sets its
// affine transform on every frame of the main run loop to the flat result of
// the rotation reached, then calls the completion with true (false when
// stopped early or replaced by a new animation of the same animator).
class Rotation3DAnimator {
 public:
  explicit Rotation3DAnimator(std::weak_ptr<Layer> layer) : layer_(std::move(layer)) {}
  ~Rotation3DAnimator();
  Rotation3DAnimator(const Rotation3DAnimator&) = delete;
  Rotation3DAnimator& operator=(const Rotation3DAnimator&) = delete;

  // Sets the orientation at once, ending a running animation.
  void setRotation(const Rotation3D& rotation);
  void animate(const Rotation3D& from, const Rotation3D& to, double seconds,
               std::function<void(bool finished)> completion = nullptr);
  void stop();
  const Rotation3D& rotation() const { return current_; }
  bool isAnimating() const { return timer_ != nullptr; }

 private:
  void step();
  void apply();

  std::weak_ptr<Layer> layer_;
  Rotation3D current_, from_, to_;
  int64_t startNanos_ = 0;
  int64_t durationNanos_ = 0;
  std::shared_ptr<Timer> timer_;
  std::function<void(bool)> completion_;
};

}  // namespace plat
