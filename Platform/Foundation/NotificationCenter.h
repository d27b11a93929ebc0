// Named notifications delivered to closures. An observer gives a name (or
// "" for every name), optionally an object (only notifications posted by
// that object reach it; compared by address, never retained, so poster and
// observer must pass the same pointer, not a pointer to another base) and
// optionally a dispatch queue: without one the closure runs synchronously
// on the posting thread inside postNotification, with one it is dispatched
// there asynchronously.
//
// After removeObserver(token) no post made afterwards reaches the closure,
// and a queued delivery that has not yet started skips it. A post running
// at that very moment on another thread may still be about to call it once
// (as on the platform), so a closure must not hold its observer by a raw
// pointer: capture it weakly. A closure may post, add or remove observers
// (itself included). Thread-safe: any thread may post, add and remove.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/Queue.h"
#include "Platform/Dispatch/ShortLock.h"
#include "Platform/Foundation/Notification.h"

namespace plat {

class NotificationCenter {
 public:
  using Observer = std::function<void(const Notification&)>;
  using Token = uint64_t;

  NotificationCenter() = default;
  NotificationCenter(const NotificationCenter&) = delete;
  NotificationCenter& operator=(const NotificationCenter&) = delete;

  static std::shared_ptr<NotificationCenter> defaultCenter();

  // Returns a token (never 0) for removeObserver. An empty closure gives 0.
  Token addObserverForName_object_queue_usingBlock(std::string name, const void* object,
                                                   std::shared_ptr<DispatchQueue> queue, Observer block);
  Token addObserverForName_usingBlock(std::string name, Observer block) {
    return addObserverForName_object_queue_usingBlock(std::move(name), nullptr, nullptr, std::move(block));
  }
  void removeObserver(Token token);

  void postNotification(const Notification& notification);
  void postNotificationName_object_userInfo(std::string name, std::shared_ptr<void> object = nullptr,
                                            Dictionary userInfo = {}) {
    postNotification(Notification(std::move(name), std::move(object), std::move(userInfo)));
  }

  size_t observerCount() const;

 private:
  struct Entry {
    Token token;
    std::string name;
    const void* object;
    std::shared_ptr<DispatchQueue> queue;
    std::shared_ptr<Observer> block;
    std::atomic<bool> active{true};
  };

  mutable ShortLock mutex_;
  std::vector<std::shared_ptr<Entry>> entries_;
  Token nextToken_ = 1;
};

}  // namespace plat
