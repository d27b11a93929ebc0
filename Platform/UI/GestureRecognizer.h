// Gesture recognisers: watchers of the touches that reach a view (or any
// view below it), each turning a pattern of touches into a gesture and
// running its actions: taps (one or more, one or more fingers), long
// presses and pans. The window shares each touch with the recognisers of
// the hit view and its superviews (a recogniser on the window sees every
// touch); a recogniser that recognises makes the others of the touch fail
// unless a delegate lets them run together, and by default cancels the
// touch in its view. A recogniser can wait for another to fail first (a
// single tap that must not fire on a double tap).
//
// Timing runs on the process clock through the main run loop, so virtual
// in tests. Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/Responder.h"

namespace plat {

class Timer;
class View;
class GestureRecognizer;

enum class GestureRecognizerState { Possible, Began, Changed, Ended, Cancelled, Failed };
inline constexpr GestureRecognizerState kGestureRecognizerStateRecognized = GestureRecognizerState::Ended;

class GestureRecognizerDelegate {
 public:
  virtual ~GestureRecognizerDelegate() = default;
  virtual bool gestureRecognizerShouldBegin(GestureRecognizer&) { return true; }
  virtual bool gestureRecognizer_shouldReceiveTouch(GestureRecognizer&, const Touch&) { return true; }
  virtual bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(GestureRecognizer&,
                                                                                    GestureRecognizer&) {
    return false;
  }
};

class GestureRecognizer : public std::enable_shared_from_this<GestureRecognizer> {
 public:
  using Action = std::function<void(GestureRecognizer& recognizer)>;
  virtual ~GestureRecognizer();

  // Runs on every change the recogniser reports (once for a tap, on began,
  // changed and ended for a press or a pan). A closure that needs its
  // target captures it weakly.
  void addTarget_action(Action action) { actions_.push_back(std::move(action)); }

  GestureRecognizerState state() const { return state_; }
  std::shared_ptr<View> view() const { return view_.lock(); }
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool cancelsTouchesInView() const { return cancelsTouchesInView_; }
  void setCancelsTouchesInView(bool cancels) { cancelsTouchesInView_ = cancels; }
  std::shared_ptr<GestureRecognizerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<GestureRecognizerDelegate>& delegate) { delegate_ = delegate; }
  // This recogniser does not recognise until `other` has failed, and fails
  // when `other` recognises.
  void requireGestureRecognizerToFail(const std::shared_ptr<GestureRecognizer>& other);

  // Where the touches are (their centre), in `view`'s coordinates.
  Point locationInView(const std::shared_ptr<View>& view) const;
  size_t numberOfTouches() const { return touches_.size(); }

  // Driven by the window.
  void attachToView(const std::weak_ptr<View>& view) { view_ = view; }
  void handleTouch(const std::shared_ptr<Touch>& touch, TouchPhase phase, const Event& event);
  // Fails a recogniser still deciding (another recognised instead).
  void preventByRecognizer(GestureRecognizer& winner);
  bool canRecognizeWith(GestureRecognizer& other);
  bool requiresFailureOf(const GestureRecognizer& other) const;

 protected:
  GestureRecognizer() = default;
  virtual void touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event);
  virtual void touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event);
  virtual void touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event);
  virtual void touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event);
  // Back to Possible, after a gesture ended or failed and its touches are
  // up; subclasses clear their own state and call this.
  virtual void reset();
  void setState(GestureRecognizerState state);
  const std::vector<std::shared_ptr<Touch>>& touches() const { return touches_; }
  // A one-shot timer on the main run loop calling `fn` on this recogniser
  // while it lives; replaces the previous one.
  void startTimer(double seconds, std::function<void(GestureRecognizer&)> fn);
  void stopTimer();

 private:
  void apply(GestureRecognizerState state);
  void requirementFailed();
  void requirementRecognized();
  bool waitingForRequirement() const;
  void resetIfDone();

  std::weak_ptr<View> view_;
  std::weak_ptr<GestureRecognizerDelegate> delegate_;
  std::vector<Action> actions_;
  std::vector<std::shared_ptr<Touch>> touches_;
  std::vector<std::weak_ptr<GestureRecognizer>> mustFail_;    // these must fail first
  std::vector<std::weak_ptr<GestureRecognizer>> dependents_;  // these wait for this one
  std::shared_ptr<Timer> timer_;
  GestureRecognizerState state_ = GestureRecognizerState::Possible;
  bool pending_ = false;  // recognised, held until the requirements fail
  bool enabled_ = true;
  bool cancelsTouchesInView_ = true;
};

class TapGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<TapGestureRecognizer> tapGestureRecognizer();
  int numberOfTapsRequired() const { return tapsRequired_; }
  void setNumberOfTapsRequired(int taps) { tapsRequired_ = taps < 1 ? 1 : taps; }
  int numberOfTouchesRequired() const { return touchesRequired_; }
  void setNumberOfTouchesRequired(int touches) { touchesRequired_ = touches < 1 ? 1 : touches; }

  // A finger that wanders further than this is no tap; the next tap of a
  // multiple tap must come this soon and this near.
  static constexpr float kAllowableMovement = 10;
  static constexpr double kMaximumTapInterval = 0.35;
  static constexpr float kMaximumTapDistance = 45;

 protected:
  TapGestureRecognizer() = default;
  void touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void reset() override;

 private:
  int tapsRequired_ = 1;
  int touchesRequired_ = 1;
  int taps_ = 0;
  size_t fingersDown_ = 0;
  size_t mostFingers_ = 0;
  Point firstTap_;
  Point pressStart_;
};

class LongPressGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<LongPressGestureRecognizer> longPressGestureRecognizer();
  double minimumPressDuration() const { return minimumPressDuration_; }
  void setMinimumPressDuration(double seconds) { minimumPressDuration_ = seconds; }
  float allowableMovement() const { return allowableMovement_; }
  void setAllowableMovement(float points) { allowableMovement_ = points; }

 protected:
  LongPressGestureRecognizer() = default;
  void touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;

 private:
  double minimumPressDuration_ = 0.5;
  float allowableMovement_ = 10;
  Point start_;
};

class PanGestureRecognizer : public GestureRecognizer {
 public:
  static std::shared_ptr<PanGestureRecognizer> panGestureRecognizer();
  // The movement since the pan began (or since the last setTranslation),
  // and the speed in points per second, in `view`'s coordinates.
  Point translationInView(const std::shared_ptr<View>& view) const;
  void setTranslation_inView(Point translation, const std::shared_ptr<View>& view);
  Point velocityInView(const std::shared_ptr<View>& view) const;

  // Movement that starts a pan.
  static constexpr float kHysteresis = 10;

 protected:
  PanGestureRecognizer() = default;
  void touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;
  void touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event& event) override;

 private:
  Point origin_;          // window coordinates the translation is measured from
  Point velocity_;        // window points per second
  Point last_;
  int64_t lastNanos_ = 0;
};

}  // namespace plat
