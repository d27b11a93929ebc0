// The count of network activities under way, which shows the status bar's
// activity indicator while it is above zero. The indicator itself belongs
// to the screens: they install a visibility handler; without one the
// counter still counts and answers isIndicatorVisible().
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

class KIPNetworkActivityIndicator {
 public:
  using VisibilityHandler = std::function<void(bool visible)>;
  KIPNetworkActivityIndicator() = default;
  static std::shared_ptr<KIPNetworkActivityIndicator> defaultNetworkActivityIndicator();
  // Discards the default indicator and the visibility handler.
  static void reset();
  // What the screens do with a change (the platform's indicator).
  static void setVisibilityHandler(VisibilityHandler handler);

  void increment();
  void decrement();
  bool isNetworkActivityInProgress() const { return activityCounter_ != 0; }
  bool isIndicatorVisible() const { return visible_; }
  int activityCounter() const { return activityCounter_; }

 private:
  void show(bool visible);
  int activityCounter_ = 0;
  bool visible_ = false;
};
