// A scroll view: a window onto content larger than itself. The content
// offset is the bounds' origin; dragging (its own pan recogniser) moves it,
// past the edges by half the finger's movement when it bounces, and a
// flick decelerates on the main run loop's clock until it stops or comes
// back inside; paging settles on whole pages. Zooming scales the view the
// delegate names. The delegate hears every step; observers hear
// "contentOffset" and "contentSize". A view that takes wheel pulls lets
// the wheel carry it past its vertical edges as a drag would (so that a
// pull-to-refresh header sees a pull); the pull ends, like a released
// drag, when the wheel rests.
//
// Main thread only.
#pragma once

#include <memory>

#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/View.h"

namespace plat {

class ScrollView;
class Timer;

class ScrollViewDelegate {
 public:
  virtual ~ScrollViewDelegate() = default;
  virtual void scrollViewDidScroll(ScrollView&) {}
  virtual void scrollViewWillBeginDragging(ScrollView&) {}
  // `targetContentOffset` may be changed to where the scroll should end.
  virtual void scrollViewWillEndDragging_withVelocity_targetContentOffset(ScrollView&, Point, Point*) {}
  virtual void scrollViewDidEndDragging_willDecelerate(ScrollView&, bool) {}
  virtual void scrollViewWillBeginDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndDecelerating(ScrollView&) {}
  virtual void scrollViewDidEndScrollingAnimation(ScrollView&) {}
  virtual std::shared_ptr<View> viewForZoomingInScrollView(ScrollView&) { return nullptr; }
  virtual void scrollViewDidZoom(ScrollView&) {}
  virtual bool scrollViewShouldScrollToTop(ScrollView&) { return true; }
  virtual void scrollViewDidScrollToTop(ScrollView&) {}
};

class ScrollView : public View {
 public:
  static std::shared_ptr<ScrollView> scrollViewWithFrame(Rect frame);
  ~ScrollView() override;
  const char* appearanceKind() const override { return "ScrollView"; }

  Size contentSize() const { return contentSize_; }
  void setContentSize(Size size);
  Point contentOffset() const { return bounds().origin; }
  void setContentOffset(Point offset);
  // Animated: moves there in 0.3 s and then tells the delegate.
  void setContentOffset_animated(Point offset, bool animated);
  EdgeInsets contentInset() const { return contentInset_; }
  void setContentInset(EdgeInsets inset);
  EdgeInsets scrollIndicatorInsets() const { return indicatorInsets_; }
  void setScrollIndicatorInsets(EdgeInsets insets) { indicatorInsets_ = insets; }
  void scrollRectToVisible_animated(Rect rect, bool animated);
  // Scrolls to the top (the status bar tap), when the delegate agrees.
  void scrollToTop();

  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled);
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }
  bool alwaysBounceVertical() const { return alwaysBounceVertical_; }
  void setAlwaysBounceVertical(bool on) { alwaysBounceVertical_ = on; }
  bool alwaysBounceHorizontal() const { return alwaysBounceHorizontal_; }
  void setAlwaysBounceHorizontal(bool on) { alwaysBounceHorizontal_ = on; }
  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool paging) { paging_ = paging; }
  bool scrollsToTop() const { return scrollsToTop_; }
  void setScrollsToTop(bool on) { scrollsToTop_ = on; }
  bool showsVerticalScrollIndicator() const { return showsVertical_; }
  void setShowsVerticalScrollIndicator(bool on) { showsVertical_ = on; }
  bool showsHorizontalScrollIndicator() const { return showsHorizontal_; }
  void setShowsHorizontalScrollIndicator(bool on) { showsHorizontal_ = on; }

  // Whether the wheel may pull the content past its vertical edges.
  bool takesWheelPulls() const { return takesWheelPulls_; }
  void setTakesWheelPulls(bool takes) { takesWheelPulls_ = takes; }
  bool isWheelPulling() const { return wheelPull_ != nullptr; }
  // Sets the offset as the wheel moved it; the delegate's
  // scrollViewDidScroll sees isWheelScrolling meanwhile (and during a
  // wheel pull's start and moves), for it to take the move as the user's
  // own, as it takes a drag.
  void scrollByWheelTo(Point offset);
  bool isWheelScrolling() const { return wheelScrolling_; }
  // Moves a wheel pull by `deltaY` points of offset (positive: towards the
  // content's end), past the edge at half the wheel's movement, starting
  // the pull (as a drag) when none goes on; back inside the edge it ends.
  // False when the view takes no pulls this way.
  bool pullByWheel(float deltaY);

  bool isTracking() const { return tracking_; }
  bool isDragging() const { return dragging_; }
  bool isDecelerating() const { return decelerating_; }

  float zoomScale() const { return zoomScale_; }
  void setZoomScale(float scale);
  float minimumZoomScale() const { return minZoom_; }
  void setMinimumZoomScale(float scale) { minZoom_ = scale; }
  float maximumZoomScale() const { return maxZoom_; }
  void setMaximumZoomScale(float scale) { maxZoom_ = scale; }

  std::shared_ptr<ScrollViewDelegate> delegate() const { return delegate_.lock(); }
  virtual void setDelegate(const std::weak_ptr<ScrollViewDelegate>& delegate) { delegate_ = delegate; }
  std::shared_ptr<PanGestureRecognizer> panGestureRecognizer() const { return pan_; }

  // The offsets the content may rest at (insets included).
  Point minimumContentOffset() const;
  Point maximumContentOffset() const;

 protected:
  ScrollView() = default;
  friend class View;
  void configureScrollView();
  // Called after every offset change, before the delegate hears it.
  virtual void contentOffsetDidChange() {}
  // Where a drag that ends now should come to rest, before the delegate
  // may change it again; true when it chose the place.
  virtual bool adjustTargetContentOffset(Point velocity, Point* target) {
    (void)velocity;
    (void)target;
    return false;
  }

 private:
  void handlePan(PanGestureRecognizer& pan);
  void startDeceleration(Point velocity);
  void decelerationStep();
  void animateTo(Point target, bool decelerationEnds);
  void stopMotion();
  void endWheelPull();
  Point clamped(Point p) const;
  bool canScrollHorizontally() const;
  bool canScrollVertically() const;

  Size contentSize_;
  EdgeInsets contentInset_, indicatorInsets_;
  bool scrollEnabled_ = true, bounces_ = true, alwaysBounceVertical_ = false, alwaysBounceHorizontal_ = false;
  bool paging_ = false, scrollsToTop_ = true, showsVertical_ = true, showsHorizontal_ = true;
  bool tracking_ = false, dragging_ = false, decelerating_ = false;
  float zoomScale_ = 1, minZoom_ = 1, maxZoom_ = 1;
  std::weak_ptr<ScrollViewDelegate> delegate_;
  std::shared_ptr<PanGestureRecognizer> pan_;
  Point dragStart_;
  // Motion after the finger: a flick's velocity (points per second), or an
  // animated move from `from_` to `to_`.
  std::shared_ptr<Timer> motion_;
  Point velocity_;
  Point from_, to_;
  int64_t motionStart_ = 0;
  bool motionEndsDeceleration_ = false;
  // A move back to the top or bottom edge after the content was let go past
  // it (-1 top, 1 bottom, 0 neither): it follows the edge if the insets
  // move it on the way.
  int bounceEdge_ = 0;
  bool takesWheelPulls_ = false;
  // Ends the wheel pull once the wheel has rested this long.
  std::shared_ptr<Timer> wheelPull_;
  bool wheelScrolling_ = false;
};

}  // namespace plat
