/*
 * Connects notification names to a shared activity counter. The init variants fill in defaults and
 * end in the one that takes both name lists, which builds the bridge and then registers its
 * observers. A posted start or stop reaches the notify methods through a weak reference, and they
 * pass the change on to the indicator, directly or through the main queue. The registrations last
 * until the bridge is destroyed.
 */
#include "Toolbox/KIPHTTPFetcherActivityBridge.h"

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"
#include "Toolbox/KTMHTTPFetcher.h"

KIPHTTPFetcherActivityBridge::KIPHTTPFetcherActivityBridge(std::shared_ptr<KIPNetworkActivityIndicator> indicator)
    : indicator_(indicator ? std::move(indicator) : KIPNetworkActivityIndicator::defaultNetworkActivityIndicator()) {}

// The center's blocks hold the bridge only weakly, so they do not go away with it; the stored
// tokens are what ends the registrations.
KIPHTTPFetcherActivityBridge::~KIPHTTPFetcherActivityBridge() {
  auto center = plat::NotificationCenter::defaultCenter();
  for (auto token : tokens_) center->removeObserver(token);
}

std::shared_ptr<KIPHTTPFetcherActivityBridge> KIPHTTPFetcherActivityBridge::init() {
  return initWithNetworkActivityIndicator_spinDuringRetries(nullptr, true);
}

std::shared_ptr<KIPHTTPFetcherActivityBridge> KIPHTTPFetcherActivityBridge::initWithNetworkActivityIndicator(
    std::shared_ptr<KIPNetworkActivityIndicator> indicator) {
  return initWithNetworkActivityIndicator_spinDuringRetries(std::move(indicator), true);
}

std::shared_ptr<KIPHTTPFetcherActivityBridge> KIPHTTPFetcherActivityBridge::initWithNetworkActivityIndicator_spinDuringRetries(
    std::shared_ptr<KIPNetworkActivityIndicator> indicator, bool spinDuringRetries) {
  std::vector<std::string> starts = {kKTMHTTPFetcherStartedNotification};
  std::vector<std::string> stops = {kKTMHTTPFetcherStoppedNotification};
  // Names are added in pairs: a start that raises the counter needs a stop that lowers it again,
  // or the indicator would stay on.
  if (spinDuringRetries) {
    starts.push_back(kKTMHTTPFetcherRetryDelayStartedNotification);
    stops.push_back(kKTMHTTPFetcherRetryDelayStoppedNotification);
  }
  return initWithNetworkActivityIndicator_startNotificationNames_stopNotificationNames(std::move(indicator), starts,
                                                                                      stops);
}

std::shared_ptr<KIPHTTPFetcherActivityBridge>
KIPHTTPFetcherActivityBridge::initWithNetworkActivityIndicator_startNotificationNames_stopNotificationNames(
    std::shared_ptr<KIPNetworkActivityIndicator> indicator, const std::vector<std::string>& startNames,
    const std::vector<std::string>& stopNames) {
  // weak_from_this() is empty until a shared_ptr owns the object, so registration has to follow
  // construction; from inside the constructor, the observers would get a pointer that never locks.
  std::shared_ptr<KIPHTTPFetcherActivityBridge> bridge(new KIPHTTPFetcherActivityBridge(std::move(indicator)));
  bridge->addStartNotificationNames_stopNotificationNames(startNames, stopNames);
  return bridge;
}

void KIPHTTPFetcherActivityBridge::addStartNotificationNames_stopNotificationNames(
    const std::vector<std::string>& startNames, const std::vector<std::string>& stopNames) {
  auto center = plat::NotificationCenter::defaultCenter();
  // A strong capture would let the registered blocks keep the bridge alive, and the destructor
  // that removes them would never run.
  std::weak_ptr<KIPHTTPFetcherActivityBridge> weak = weak_from_this();
  for (const auto& name : startNames) {
    tokens_.push_back(center->addObserverForName_usingBlock(name, [weak](const plat::Notification&) {
      if (auto bridge = weak.lock()) bridge->fetcherNotifyStart();
    }));
  }
  for (const auto& name : stopNames) {
    tokens_.push_back(center->addObserverForName_usingBlock(name, [weak](const plat::Notification&) {
      if (auto bridge = weak.lock()) bridge->fetcherNotifyStop();
    }));
  }
}

void KIPHTTPFetcherActivityBridge::fetcherNotifyStart() {
  // The queued block captures this copy rather than the bridge, so a change already queued still
  // reaches the counter if the bridge is destroyed first.
  auto indicator = indicator_;
  if (plat::isMainThread()) {
    indicator->increment();
  } else {
    plat::DispatchQueue::mainQueue()->async([indicator] { indicator->increment(); });
  }
}

void KIPHTTPFetcherActivityBridge::fetcherNotifyStop() {
  auto indicator = indicator_;
  if (plat::isMainThread()) {
    indicator->decrement();
  } else {
    plat::DispatchQueue::mainQueue()->async([indicator] { indicator->decrement(); });
  }
}
