#include "Platform/Foundation/NotificationCenter.h"

#include <algorithm>

namespace plat {

std::shared_ptr<NotificationCenter> NotificationCenter::defaultCenter() {
  // Immortal: observers may post from static destructors.
  static auto* center = new std::shared_ptr<NotificationCenter>(std::make_shared<NotificationCenter>());
  return *center;
}

NotificationCenter::Token NotificationCenter::addObserverForName_object_queue_usingBlock(
    std::string name, const void* object, std::shared_ptr<DispatchQueue> queue, Observer block) {
  if (!block) return 0;
  auto entry = std::make_shared<Entry>();
  entry->name = std::move(name);
  entry->object = object;
  entry->queue = std::move(queue);
  entry->block = std::make_shared<Observer>(std::move(block));
  std::lock_guard<ShortLock> lock(mutex_);
  entry->token = nextToken_++;
  entries_.push_back(entry);
  return entry->token;
}

void NotificationCenter::removeObserver(Token token) {
  std::shared_ptr<Entry> removed;
  {
    std::lock_guard<ShortLock> lock(mutex_);
    auto it = std::find_if(entries_.begin(), entries_.end(),
                           [token](const std::shared_ptr<Entry>& e) { return e->token == token; });
    if (it == entries_.end()) return;
    removed = *it;
    entries_.erase(it);
  }
  removed->active.store(false);
}

void NotificationCenter::postNotification(const Notification& notification) {
  std::vector<std::shared_ptr<Entry>> matching;
  {
    std::lock_guard<ShortLock> lock(mutex_);
    for (const auto& entry : entries_) {
      if (!entry->name.empty() && entry->name != notification.name()) continue;
      if (entry->object && entry->object != notification.object().get()) continue;
      matching.push_back(entry);
    }
  }
  for (const auto& entry : matching) {
    if (!entry->active.load()) continue;
    if (entry->queue) {
      entry->queue->async([entry, notification] {
        if (entry->active.load()) (*entry->block)(notification);
      });
    } else {
      (*entry->block)(notification);
    }
  }
}

size_t NotificationCenter::observerCount() const {
  std::lock_guard<ShortLock> lock(mutex_);
  return entries_.size();
}

}  // namespace plat
