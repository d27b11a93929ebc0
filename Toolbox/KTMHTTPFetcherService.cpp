/*
 * Limits how many fetches run at once against each host. A fetcher asks for leave before it
 * begins; the service notes it as running under its request's host, or puts it in that host's
 * waiting list when the limit is reached. When a fetcher stops, its slot goes to a waiting one,
 * which is then started. One mutex guards the host table, and fetchers are started and stopped
 * only after it is released. The service also hands its shared settings to the fetchers it makes,
 * and the functions at the end build User-Agent parts.
 */
#include "Toolbox/KTMHTTPFetcherService.h"

#include <sys/utsname.h>

#include <chrono>
#include <fstream>
#include <thread>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/RunLoop.h"

using Lock = std::lock_guard<plat::ShortLock>;

KTMHTTPFetcherService::KTMHTTPFetcherService() = default;

KTMHTTPFetcherService::~KTMHTTPFetcherService() {
  if (authorizer_ && authorizer_->respondsToFetcherService() && authorizer_->fetcherService().get() == this) {
    authorizer_->setFetcherService(nullptr);
  }
}

// An empty factory gives a plain KTMHTTPFetcher. A factory that is given must not return null,
// because configured() uses the result unchecked.
KTMHTTPFetcher::Ptr KTMHTTPFetcherService::fetcherWithRequest_fetcherClass(const plat::URLRequest& request,
                                                                         const FetcherFactory& fetcherClass) {
  return configured(fetcherClass ? fetcherClass(request) : KTMHTTPFetcher::fetcherWithRequest(request));
}

// Every factory method ends here, so a new service-wide setting needs adding only in this place.
// The service must be owned by a shared_ptr, or shared_from_this() throws.
KTMHTTPFetcher::Ptr KTMHTTPFetcherService::configured(KTMHTTPFetcher::Ptr fetcher) {
  KTMHTTPFetcher::ServiceSettings settings;
  settings.history = fetchHistory_;
  settings.delegateQueue = delegateQueue_;
  // This and the other address-of settings point into the service's own fields, so the settings
  // object must not outlive the service.
  settings.runLoopModes = &runLoopModes_;
  settings.cookieStorageMethod = cookieStorageMethod_;
  settings.credential = &credential_;
  settings.proxyCredential = &proxyCredential_;
  settings.shouldFetchInBackground = shouldFetchInBackground_;
  settings.authorizer = authorizer_;
  settings.service = shared_from_this();
  settings.userAgent = &userAgent_;
  settings.timeout = timeout_;
  fetcher->applyServiceSettings(std::move(settings));
  return fetcher;
}

KTMHTTPFetcher::Ptr KTMHTTPFetcherService::fetcherWithRequest(const plat::URLRequest& request) {
  return fetcherWithRequest_fetcherClass(request, nullptr);
}
// The request is made here and moved into the fetcher, not copied.
KTMHTTPFetcher::Ptr KTMHTTPFetcherService::fetcherWithURL(const plat::URL& url) {
  return configured(KTMHTTPFetcher::fetcherWithRequest(plat::URLRequest(url)));
}
KTMHTTPFetcher::Ptr KTMHTTPFetcherService::fetcherWithURLString(const std::string& text) {
  return configured(KTMHTTPFetcher::fetcherWithRequest(plat::URLRequest(plat::URL::URLWithString(text))));
}

bool KTMHTTPFetcherService::fetcherShouldBeginFetching(const KTMHTTPFetcher::Ptr& fetcher) {
  Lock lock(mutex_);
  auto request = fetcher->mutableRequest();
  const std::string host = request ? request->url().host() : std::string();
  // Without a host there is nothing to count against, so the fetcher runs untracked and
  // fetcherDidStop later finds no host for it.
  if (host.empty()) return true;
  auto it = hosts_.find(host);
  if (it != hosts_.end()) {
    const auto& running = it->second.running;
    // A fetcher that already holds a slot is let through without taking a second one.
    if (std::find(running.begin(), running.end(), fetcher) != running.end()) return true;
  } else {
    it = hosts_.try_emplace(host).first;
  }
  Host& entry = it->second;
  // Noted before the limit is checked, so a fetcher that has to wait also carries the host and the
  // run loop it asked from.
  fetcher->setServiceHost_thread(host, plat::RunLoop::currentRunLoop());
  // A limit of 0 means no limit. With a limit of 2, the third fetcher for a host waits.
  if (maxRunningFetchersPerHost_ != 0 && entry.running.size() >= maxRunningFetchersPerHost_) {
    const uint64_t changes = KTMHTTPFetcher::servicePriorityChanges();
    const int32_t priority = fetcher->servicePriority();
    DelayOrder& order = entry.order;
    if (entry.delayed.empty()) order = DelayOrder{changes, priority, 0};
    // The waiting list counts as uniform while count equals its length, the priority-change
    // counter has not moved and the newcomer has the noted priority. Three waiting at priority 0
    // give count 3; a fourth at priority 1 sets SIZE_MAX, which matches no real length, so the
    // next pick scans the list.
    const bool uniform = order.count == entry.delayed.size() && order.changes == changes && order.priority == priority;
    order.count = uniform ? order.count + 1 : SIZE_MAX;
    entry.delayed.push_back(fetcher);
    // A counter, not a flag, because a fetcher that asks again while it waits is queued a second
    // time.
    ++fetcher->serviceDelayedEntries_;
    return false;
  }
  entry.running.push_back(fetcher);
  return true;
}

void KTMHTTPFetcherService::startFetcherOnItsThread(const KTMHTTPFetcher::Ptr& fetcher) {
  auto thread = fetcher->thread();
  // With a delegate queue, or when already on the right run loop, the fetcher starts directly.
  // Otherwise the start is posted to its run loop, and the block keeps the fetcher alive until
  // then. The first argument is false because the fetcher was given its slot before this call.
  if (!fetcher->delegateQueue() && thread && thread != plat::RunLoop::currentRunLoop()) {
    thread->performBlock([fetcher] { fetcher->beginFetchMayDelay_mayAuthorize(false, true); });
  } else {
    fetcher->beginFetchMayDelay_mayAuthorize(false, true);
  }
}

void KTMHTTPFetcherService::startFetcher(const KTMHTTPFetcher::Ptr& fetcher) { startFetcherOnItsThread(fetcher); }

// Picks the thread the same way as startFetcherOnItsThread, so a posted stop may still be pending
// when this returns.
void KTMHTTPFetcherService::stopFetcher(const KTMHTTPFetcher::Ptr& fetcher) {
  auto thread = fetcher->thread();
  if (!fetcher->delegateQueue() && thread && thread != plat::RunLoop::currentRunLoop()) {
    thread->performBlock([fetcher] { fetcher->stopFetching(); });
  } else {
    fetcher->stopFetching();
  }
}

void KTMHTTPFetcherService::fetcherDidStop(const KTMHTTPFetcher::Ptr& fetcher) {
  // A stop usually lets one waiting fetcher in: that one needs no list.
  KTMHTTPFetcher::Ptr firstToStart;
  std::vector<KTMHTTPFetcher::Ptr> toStart;
  // The fetcher's host and run loop, left unset in one step; the run loop
  // goes after the lock.
  std::pair<std::string, std::shared_ptr<plat::RunLoop>> hostAndThread;
  {
    Lock lock(mutex_);
    hostAndThread = fetcher->takeServiceHost_thread();
    const std::string& host = hostAndThread.first;
    // Taking the host also clears it, so a second stop report for the same fetch ends here and
    // cannot free another slot.
    if (host.empty()) return;
    auto hostIt = hosts_.find(host);
    if (hostIt != hosts_.end()) {
      auto& running = hostIt->second.running;
      auto& delayed = hostIt->second.delayed;
      DelayOrder& order = hostIt->second.order;
      std::erase(running, fetcher);
      // Taking fetchers out keeps the rest sharing one priority. Only a
      // fetcher that waits is looked for: a host may have a thousand
      // waiting, and each running one that stops would walk them all.
      if (fetcher->serviceDelayedEntries_ > 0) {
        const size_t before = delayed.size();
        std::erase(delayed, fetcher);
        fetcher->serviceDelayedEntries_ = 0;
        // If the list was uniform before the removal it still is, so only the count follows the
        // new length.
        if (order.count == before) order.count = delayed.size();
      }
      // A loop, because the limit may have been raised or lifted since the fetchers were queued,
      // and one stop can then let several in.
      while (!delayed.empty() && (maxRunningFetchersPerHost_ == 0 || running.size() < maxRunningFetchersPerHost_)) {
        auto best = delayed.begin();
        const uint64_t changes = KTMHTTPFetcher::servicePriorityChanges();
        // While the note holds, all waiting fetchers share one priority and the front one has
        // waited longest, so it is taken without a scan.
        if (order.count != delayed.size() || order.changes != changes) {
          // Lowest priority first, the longest waiting among equals; each
          // fetcher is asked once, and the list's uniformity noted again.
          int32_t lowest = (*best)->servicePriority();
          bool uniform = true;
          for (auto it = delayed.begin() + 1; it != delayed.end(); ++it) {
            const int32_t priority = (*it)->servicePriority();
            if (priority != lowest) uniform = false;
            // The strict comparison keeps the earlier of two equals: priorities 1, 0, 0 pick the
            // second entry.
            if (priority < lowest) {
              lowest = priority;
              best = it;
            }
          }
          order = uniform ? DelayOrder{changes, lowest, delayed.size()} : DelayOrder{changes, 0, SIZE_MAX};
        }
        KTMHTTPFetcher::Ptr next = std::move(*best);
        delayed.erase(best);
        --next->serviceDelayedEntries_;
        // The slot is taken while the lock is still held, so another thread cannot claim it before
        // the start below.
        running.push_back(next);
        if (order.count != SIZE_MAX) order.count = delayed.size();
        if (!firstToStart) {
          firstToStart = std::move(next);
        } else {
          toStart.push_back(std::move(next));
        }
      }
      // Drops hosts with nothing left, so the table does not grow with every host ever contacted.
      if (running.empty() && delayed.empty()) hosts_.erase(hostIt);
    }
  }
  // Started after the lock: a start runs the fetcher's and its authorizer's
  // code, which must never wait on this service's lock from another thread.
  if (firstToStart) startFetcherOnItsThread(firstToStart);
  for (const auto& next : toStart) startFetcherOnItsThread(next);
}

bool KTMHTTPFetcherService::isDelayingFetcher(const KTMHTTPFetcher::Ptr& fetcher) {
  Lock lock(mutex_);
  auto request = fetcher->mutableRequest();
  if (!request) return false;
  auto it = hosts_.find(request->url().host());
  if (it == hosts_.end()) return false;
  const auto& delayed = it->second.delayed;
  return std::find(delayed.begin(), delayed.end(), fetcher) != delayed.end();
}

uint32_t KTMHTTPFetcherService::numberOfRunningFetchers() const {
  Lock lock(mutex_);
  size_t n = 0;
  for (const auto& [h, entry] : hosts_) n += entry.running.size();
  return static_cast<uint32_t>(n);
}

uint32_t KTMHTTPFetcherService::numberOfDelayedFetchers() const {
  Lock lock(mutex_);
  size_t n = 0;
  for (const auto& [h, entry] : hosts_) n += entry.delayed.size();
  return static_cast<uint32_t>(n);
}

uint32_t KTMHTTPFetcherService::numberOfFetchers() const { return numberOfRunningFetchers() + numberOfDelayedFetchers(); }

// Running fetchers come before waiting ones in the result. URLs match only if their absolute
// strings are identical, and no match gives nullopt, not an empty vector.
std::optional<std::vector<KTMHTTPFetcher::Ptr>> KTMHTTPFetcherService::issuedFetchersWithRequestURL(
    const plat::URL& url) const {
  Lock lock(mutex_);
  const std::string host = url.host();
  if (host.empty()) return std::nullopt;
  std::vector<KTMHTTPFetcher::Ptr> found;
  auto it = hosts_.find(host);
  if (it == hosts_.end()) return std::nullopt;
  auto collect = [&](const auto& list) {
    for (const auto& f : list) {
      auto request = f->mutableRequest();
      if (request && request->url().absoluteString() == url.absoluteString()) found.push_back(f);
    }
  };
  collect(it->second.running);
  collect(it->second.delayed);
  if (found.empty()) return std::nullopt;
  return found;
}

void KTMHTTPFetcherService::stopAllFetchers() {
  std::map<std::string, Host, std::less<>> hosts;
  {
    Lock lock(mutex_);
    // The counters must be cleared along with the lists, since they tell fetcherDidStop whether to
    // search for a waiting entry.
    for (auto& [host, entry] : hosts_) {
      for (auto& f : entry.delayed) f->serviceDelayedEntries_ = 0;
    }
    // The local map keeps the fetchers alive while they are stopped outside the lock.
    hosts = std::move(hosts_);
    hosts_.clear();
  }
  // The lists were emptied first, so no stop below starts a delayed
  // fetcher; every waiting one is stopped before any running one.
  for (auto& [host, entry] : hosts) {
    for (auto& f : entry.delayed) stopFetcher(f);
  }
  for (auto& [host, entry] : hosts) {
    for (auto& f : entry.running) stopFetcher(f);
  }
}

// Polls until no fetcher is running or waiting, or the time is up; it stops nothing, so fetchers
// may remain after a timeout. With zero or negative seconds it returns without pumping.
void KTMHTTPFetcherService::waitForCompletionOfAllFetchersWithTimeout(double seconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (numberOfFetchers() > 0 && std::chrono::steady_clock::now() < deadline) {
    // Work queued for this thread cannot run while it waits here, so each round lets some through:
    // the main queue on the main thread, otherwise the current run loop when there is no delegate
    // queue.
    if (plat::isMainThread()) {
      plat::pumpMainQueue();
    } else if (!delegateQueue_) {
      plat::RunLoop::currentRunLoop()->runInMode(plat::RunLoop::kDefaultMode, 0, false);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void KTMHTTPFetcherService::setAuthorizer(std::shared_ptr<KTMFetcherAuthorizationProtocol> authorizer) {
  if (authorizer == authorizer_) return;
  // The old authorizer's link back is cleared only if it still points here; it may have been given
  // to another service since.
  if (authorizer_ && authorizer_->respondsToFetcherService() && authorizer_->fetcherService().get() == this) {
    authorizer_->setFetcherService(nullptr);
  }
  authorizer_ = std::move(authorizer);
  if (authorizer_ && authorizer_->respondsToFetcherService()) authorizer_->setFetcherService(shared_from_this());
}

// Returns a copy, so callers can walk it without the lock. A host with two waiting and none
// running is left out here and appears in delayedHosts.
std::map<std::string, std::vector<KTMHTTPFetcher::Ptr>> KTMHTTPFetcherService::runningHosts() const {
  Lock lock(mutex_);
  std::map<std::string, std::vector<KTMHTTPFetcher::Ptr>> hosts;
  for (const auto& [host, entry] : hosts_) {
    if (!entry.running.empty()) hosts.emplace(host, entry.running);
  }
  return hosts;
}
std::map<std::string, std::vector<KTMHTTPFetcher::Ptr>> KTMHTTPFetcherService::delayedHosts() const {
  Lock lock(mutex_);
  std::map<std::string, std::vector<KTMHTTPFetcher::Ptr>> hosts;
  for (const auto& [host, entry] : hosts_) {
    if (!entry.delayed.empty()) hosts.emplace(host, std::vector<KTMHTTPFetcher::Ptr>(entry.delayed.begin(), entry.delayed.end()));
  }
  return hosts;
}

// ---- User-Agent parts ----

std::optional<std::string> KTMUserAgentSafeString(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string out;
  // The slash is removed because the functions below use it to separate a name from its version.
  // For example, "My App (2.0)" becomes "My_App_2.0".
  static const std::string removed = "()<>@,;:\\\"/[]?={}";
  for (char c : *text) {
    if (c == ' ') {
      out += '_';
    } else if (c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f' || removed.find(c) != std::string::npos) {
      continue;
    } else {
      out += c;
    }
  }
  return out;
}

std::string KTMDeviceSystemVersionString() {
  static const std::string value = [] {
    // Zeroed first, so the fields read as empty strings if uname fails.
    utsname u{};
    ::uname(&u);
    return KTMUserAgentSafeString(std::string(u.machine)).value_or("") + "/" + u.release;
  }();
  return value;
}

std::string KTMBundleUserAgentIdentifier(const std::string& bundleIdentifier, const std::string& version) {
  // Built once, from the arguments of the first call; later calls return the same string whatever
  // they pass.
  static const std::string value = [&] {
    std::string identifier = bundleIdentifier;
    if (identifier.empty()) {
      std::string name = "rellix";
      // On Linux this file holds the process name. A process called "my tool" with no bundle
      // identifier ends up as "proc_my_tool".
      if (std::ifstream comm("/proc/self/comm"); comm) std::getline(comm, name);
      identifier = "proc_" + name;
    }
    std::string result = KTMUserAgentSafeString(identifier).value_or("");
    const std::string safeVersion = KTMUserAgentSafeString(version).value_or("");
    // The slash is added only when something is left of the version: "com.example.app" with "1.2
    // (3)" gives "com.example.app/1.2_3", and with an empty version just the identifier.
    if (!safeVersion.empty()) result += "/" + safeVersion;
    return result;
  }();
  return value;
}
