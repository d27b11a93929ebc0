/*
 * Reports only the counter's moves between zero and one, so overlapping activities cause one show
 * and one hide. The default instance and the handler are process-wide, and the handler serves
 * every instance.
 */
#include "Toolbox/KIPNetworkActivityIndicator.h"

namespace {
std::shared_ptr<KIPNetworkActivityIndicator>& defaultIndicator() {
  static auto* indicator = new std::shared_ptr<KIPNetworkActivityIndicator>;
  return *indicator;
}
KIPNetworkActivityIndicator::VisibilityHandler& visibilityHandler() {
  static auto* handler = new KIPNetworkActivityIndicator::VisibilityHandler;
  return *handler;
}
}  // namespace

std::shared_ptr<KIPNetworkActivityIndicator> KIPNetworkActivityIndicator::defaultNetworkActivityIndicator() {
  if (!defaultIndicator()) defaultIndicator() = std::make_shared<KIPNetworkActivityIndicator>();
  return defaultIndicator();
}

void KIPNetworkActivityIndicator::reset() {
  defaultIndicator().reset();
  visibilityHandler() = nullptr;
}

void KIPNetworkActivityIndicator::setVisibilityHandler(VisibilityHandler handler) {
  visibilityHandler() = std::move(handler);
}

void KIPNetworkActivityIndicator::show(bool visible) {
  // Set before the handler runs, so a handler that asks isIndicatorVisible() gets the new state.
  visible_ = visible;
  if (visibilityHandler()) visibilityHandler()(visible);
}

void KIPNetworkActivityIndicator::increment() {
  if (activityCounter_ < 0) activityCounter_ = 0;
  if (++activityCounter_ == 1) show(true);
}

void KIPNetworkActivityIndicator::decrement() {
  // An unmatched decrement ends at zero: 0 is raised to 1, drops back to 0 and calls show(false)
  // again, so the next increment still shows.
  if (activityCounter_ <= 0) activityCounter_ = 1;
  if (--activityCounter_ == 0) show(false);
}
