#include "Platform/Application/BackgroundTasks.h"

#include <map>
#include <memory>
#include <mutex>

#include "Platform/Dispatch/Queue.h"

namespace plat {
namespace {

struct Grants {
  std::mutex mutex;
  BackgroundTaskIdentifier next = 1;
  std::map<BackgroundTaskIdentifier, std::shared_ptr<std::function<void()>>> active;
};

Grants& grants() {
  static Grants* g = new Grants;  // used from any thread until exit
  return *g;
}

}  // namespace

BackgroundTaskIdentifier BackgroundTasks::beginBackgroundTaskWithExpirationHandler(std::function<void()> handler) {
  Grants& g = grants();
  std::lock_guard<std::mutex> lock(g.mutex);
  BackgroundTaskIdentifier id = g.next++;
  if (id == kInvalidBackgroundTaskIdentifier) id = g.next++;  // after a wrap
  g.active[id] = std::make_shared<std::function<void()>>(std::move(handler));
  return id;
}

void BackgroundTasks::endBackgroundTask(BackgroundTaskIdentifier identifier) {
  std::shared_ptr<std::function<void()>> released;
  {
    Grants& g = grants();
    std::lock_guard<std::mutex> lock(g.mutex);
    auto it = g.active.find(identifier);
    if (it == g.active.end()) return;
    released = std::move(it->second);
    g.active.erase(it);
  }
  // The handler (and what it captured) goes away outside the lock.
}

bool BackgroundTasks::isBackgroundTaskActive(BackgroundTaskIdentifier identifier) {
  Grants& g = grants();
  std::lock_guard<std::mutex> lock(g.mutex);
  return g.active.count(identifier) != 0;
}

size_t BackgroundTasks::activeBackgroundTaskCount() {
  Grants& g = grants();
  std::lock_guard<std::mutex> lock(g.mutex);
  return g.active.size();
}

std::vector<BackgroundTaskIdentifier> BackgroundTasks::activeBackgroundTasks() {
  Grants& g = grants();
  std::lock_guard<std::mutex> lock(g.mutex);
  std::vector<BackgroundTaskIdentifier> ids;
  for (auto& [id, handler] : g.active) ids.push_back(id);
  return ids;
}

void BackgroundTasks::expireBackgroundTasks() {
  std::vector<std::pair<BackgroundTaskIdentifier, std::shared_ptr<std::function<void()>>>> expiring;
  {
    Grants& g = grants();
    std::lock_guard<std::mutex> lock(g.mutex);
    for (auto& [id, handler] : g.active) expiring.emplace_back(id, handler);
  }
  for (auto& [id, handler] : expiring) {
    DispatchQueue::mainQueue()->async([id = id, handler = handler] {
      if (!isBackgroundTaskActive(id)) return;  // ended meanwhile
      if (*handler) (*handler)();
      endBackgroundTask(id);
    });
  }
}

}  // namespace plat
