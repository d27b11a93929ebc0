#include "Platform/Dispatch/Queue.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include <pthread.h>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/QueueInternals.h"
#include "Platform/Dispatch/ThreadStart.h"
#include "Platform/Dispatch/TimerScheduler.h"

namespace plat {
namespace {

thread_local std::vector<DispatchQueue*> tCurrentQueues;
thread_local bool tIsPoolThread = false;

[[noreturn]] void fail(const char* what, const std::string& label) {
  std::fprintf(stderr, "plat::DispatchQueue: %s (queue \"%s\")\n", what, label.c_str());
  std::fflush(stderr);
  std::abort();
}

// The global concurrent queues share one pool. It keeps about as many threads
// running blocks as there are cores, and more (up to a hard cap) only while
// some of them are blocked in a synchronous wait. Idle threads are woken
// last-idle-first, since that one is most likely still warm in a cache.
// Threads live for the process: the pool is immortal, so nothing is torn
// down under a running block.
class ThreadPool {
 public:
  static ThreadPool& shared() {
    static ThreadPool* pool = new ThreadPool;  // immortal, see above
    return *pool;
  }

  void enqueue(int priority, Block block, DispatchQueue* queue) {
    Worker* wake = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      items_[priority].push_back(Item{std::move(block), queue});
      wake = addRunnerLocked();
    }
    if (wake) wake->wakeup.release();
  }

  size_t pending(int priority) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return items_[priority].size();
  }

  bool hasPending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return !items_[0].empty() || !items_[1].empty();
  }

  void blockingWait(int delta) {
    Worker* wake = nullptr;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      blocked_ += delta;
      if (delta > 0 && !(items_[0].empty() && items_[1].empty())) wake = addRunnerLocked();
    }
    if (wake) wake->wakeup.release();
  }

 private:
  struct Item {
    Block block;
    DispatchQueue* queue = nullptr;  // immortal global queue
  };
  struct Worker {
    std::binary_semaphore wakeup{0};
  };

  ThreadPool() {
    unsigned cores = std::thread::hardware_concurrency();
    softMax_ = static_cast<int>(std::clamp(cores, 4u, 32u));
  }

  // One more thread to run items, if the running ones that are not blocked
  // are fewer than the cores: an idle one (returned, to be woken outside the
  // lock) or a new one. Otherwise a running thread takes the item when done.
  Worker* addRunnerLocked() {
    if (active_ - blocked_ >= softMax_) return nullptr;
    if (!idle_.empty()) {
      Worker* worker = idle_.back();
      idle_.pop_back();
      ++active_;
      return worker;
    }
    if (threads_ < kHardMax) {
      ++threads_;
      ++active_;
      std::thread([this] { work(); }).detach();
    }
    return nullptr;
  }

  void work() {
    threadDidStart();
    pthread_setname_np(pthread_self(), "plat.pool");  // for debuggers and top
    tIsPoolThread = true;
    Worker self;  // on this thread's stack, which lives as long as the pool
    for (;;) {
      Item item;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        std::deque<Item>& from = items_[0].empty() ? items_[1] : items_[0];
        if (from.empty()) {
          idle_.push_back(&self);
          --active_;
        } else {
          item = std::move(from.front());
          from.pop_front();
        }
      }
      if (!item.block) {
        self.wakeup.acquire();  // whoever took us off idle_ released it
        continue;
      }
      QueueInternals::pushCurrent(item.queue);
      item.block();
      item.block.reset();  // release what it captured before the next item
      QueueInternals::popCurrent();
    }
  }

  static constexpr int kHardMax = 128;
  mutable std::mutex mutex_;
  std::deque<Item> items_[2];  // [0] default, [1] background priority
  std::vector<Worker*> idle_;  // last idle at the back
  int softMax_ = 4;
  int threads_ = 0;
  int active_ = 0;   // threads not idle (running or about to look for an item)
  int blocked_ = 0;  // active threads blocked in a synchronous wait
};

class ConcurrentQueue final : public DispatchQueue {
 public:
  ConcurrentQueue(std::string label, int priority) : DispatchQueue(std::move(label), Kind::Concurrent), priority_(priority) {}

 private:
  void enqueue(Block block) override { ThreadPool::shared().enqueue(priority_, std::move(block), this); }
  size_t pending() const override { return ThreadPool::shared().pending(priority_); }
  const int priority_;
};

// A serial queue holds its blocks and, while it has any, keeps one drain
// block in flight on its target; the drain runs blocks one at a time, so the
// queue is serial whatever the target is, and serial targets serialize their
// sources with their own blocks. The drain holds the queue, which keeps a
// queue with pending blocks alive.
class SerialQueue final : public DispatchQueue {
 public:
  SerialQueue(std::string label, std::shared_ptr<DispatchQueue> target)
      : DispatchQueue(std::move(label), Kind::Serial), target_(std::move(target)) {}

 private:
  // Blocks run per drain before the drain yields its target to others.
  static constexpr int kDrainBudget = 1024;

  void enqueue(Block block) override {
    std::shared_ptr<DispatchQueue> target;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      blocks_.push_back(std::move(block));
      if (scheduled_) return;
      scheduled_ = true;
      target = targetLocked();
    }
    scheduleDrain(target);
  }

  size_t pending() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return blocks_.size() + running_.load(std::memory_order_relaxed);
  }

  void retarget(std::shared_ptr<DispatchQueue> target) override {
    std::lock_guard<std::mutex> lock(mutex_);
    target_ = std::move(target);
  }

  std::shared_ptr<DispatchQueue> currentTarget() const override {
    std::lock_guard<std::mutex> lock(mutex_);
    return target_;
  }

  std::shared_ptr<DispatchQueue> targetLocked() const {
    return target_ ? target_ : DispatchQueue::globalQueue(QueuePriority::Default);
  }

  void scheduleDrain(const std::shared_ptr<DispatchQueue>& target) {
    auto self = std::static_pointer_cast<SerialQueue>(shared_from_this());
    QueueInternals::enqueue(*target, Block([self] { self->drain(); }));
  }

  // Takes all queued blocks at once, one lock per batch rather than per
  // block, so that producers rarely wait for the drain. After a budget of
  // blocks it yields its target when something else waits for it, putting
  // the rest of the batch back in front.
  void drain() {
    QueueInternals::pushCurrent(this);
    std::shared_ptr<DispatchQueue> resubmitTo;
    std::deque<Block> batch;
    int ran = 0;
    for (;;) {
      {
        std::lock_guard<std::mutex> lock(mutex_);
        if (blocks_.empty()) {
          scheduled_ = false;
          break;
        }
        batch.swap(blocks_);
        running_ = batch.size();
      }
      while (!batch.empty()) {
        if (ran >= kDrainBudget) {
          ran = 0;
          if (shouldYield()) {
            std::lock_guard<std::mutex> lock(mutex_);
            running_ = 0;
            blocks_.insert(blocks_.begin(), std::make_move_iterator(batch.begin()),
                           std::make_move_iterator(batch.end()));
            batch.clear();
            resubmitTo = targetLocked();
            break;
          }
        }
        Block block = std::move(batch.front());
        batch.pop_front();
        running_.fetch_sub(1, std::memory_order_relaxed);
        block();
        ++ran;
      }
      if (resubmitTo) break;
    }
    QueueInternals::popCurrent();
    if (resubmitTo) scheduleDrain(resubmitTo);
  }

  // Yield only when something else waits for the target: on an idle pool a
  // hand-over to another thread would only cost time.
  bool shouldYield() const {
    std::shared_ptr<DispatchQueue> target = currentTarget();
    return (target && target->kind() != Kind::Concurrent) || ThreadPool::shared().hasPending();
  }

  mutable std::mutex mutex_;
  std::deque<Block> blocks_;
  std::atomic<size_t> running_{0};  // taken by the drain's batch, not yet started
  bool scheduled_ = false;
  std::shared_ptr<DispatchQueue> target_;
};

class MainQueue final : public DispatchQueue {
 public:
  MainQueue() : DispatchQueue("com.rellix.main-queue", Kind::Main) {}

 private:
  void enqueue(Block block) override {
    MainState& state = mainState();
    bool kick;
    {
      std::lock_guard<std::mutex> lock(state.mutex);
      state.blocks.push_back(std::move(block));
      kick = state.takeKick();
    }
    state.notify(kick);
  }

  size_t pending() const override {
    MainState& state = mainState();
    std::lock_guard<std::mutex> lock(state.mutex);
    return state.blocks.size() + state.batchLeft.load(std::memory_order_relaxed);
  }
};

// Waits for a block handed to another queue; a pool thread tells the pool.
class Completion {
 public:
  void signal() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done_ = true;
    }
    cv_.notify_all();
  }
  bool isDone() {
    std::lock_guard<std::mutex> lock(mutex_);
    return done_;
  }
  void wait() {
    BlockingWaitScope blocking;
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait(lock, [this] { return done_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  bool done_ = false;
};

}  // namespace

void QueueInternals::pushCurrent(DispatchQueue* queue) { tCurrentQueues.push_back(queue); }
void QueueInternals::popCurrent() { tCurrentQueues.pop_back(); }
bool QueueInternals::isOnStack(const DispatchQueue* queue) {
  return std::find(tCurrentQueues.begin(), tCurrentQueues.end(), queue) != tCurrentQueues.end();
}
void QueueInternals::enterBlockingWait() { ThreadPool::shared().blockingWait(+1); }
void QueueInternals::leaveBlockingWait() { ThreadPool::shared().blockingWait(-1); }

BlockingWaitScope::BlockingWaitScope() : onPoolThread_(tIsPoolThread) {
  if (onPoolThread_) QueueInternals::enterBlockingWait();
}

BlockingWaitScope::~BlockingWaitScope() {
  if (onPoolThread_) QueueInternals::leaveBlockingWait();
}

DispatchQueue::DispatchQueue(std::string label, Kind kind) : label_(std::move(label)), kind_(kind) {}
DispatchQueue::~DispatchQueue() = default;

void DispatchQueue::retarget(std::shared_ptr<DispatchQueue>) {}
std::shared_ptr<DispatchQueue> DispatchQueue::currentTarget() const { return nullptr; }

std::shared_ptr<DispatchQueue> DispatchQueue::serialQueueWithLabel(std::string label) {
  return std::make_shared<SerialQueue>(std::move(label), nullptr);
}

std::shared_ptr<DispatchQueue> DispatchQueue::serialQueueWithLabel_targetQueue(std::string label,
                                                                               std::shared_ptr<DispatchQueue> target) {
  // A new queue cannot be part of a cycle yet.
  return std::make_shared<SerialQueue>(std::move(label), std::move(target));
}

std::shared_ptr<DispatchQueue> DispatchQueue::globalQueue(QueuePriority priority) {
  // Immortal: blocks may run on them while the process exits.
  static auto* defaultQueue = new std::shared_ptr<DispatchQueue>(
      std::make_shared<ConcurrentQueue>("com.rellix.global.default", 0));
  static auto* backgroundQueue = new std::shared_ptr<DispatchQueue>(
      std::make_shared<ConcurrentQueue>("com.rellix.global.background", 1));
  return priority == QueuePriority::Background ? *backgroundQueue : *defaultQueue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::mainQueue() {
  static auto* queue = new std::shared_ptr<DispatchQueue>(std::make_shared<MainQueue>());  // immortal
  return *queue;
}

std::shared_ptr<DispatchQueue> DispatchQueue::currentQueue() {
  if (tCurrentQueues.empty()) return nullptr;
  return tCurrentQueues.back()->shared_from_this();
}

void DispatchQueue::setTargetQueue(std::shared_ptr<DispatchQueue> target) {
  if (kind_ != Kind::Serial) return;
  for (auto q = target; q; q = q->currentTarget()) {
    if (q.get() == this) fail("setTargetQueue would make a cycle of target queues", label_);
  }
  retarget(std::move(target));
}

std::shared_ptr<DispatchQueue> DispatchQueue::targetQueue() const { return currentTarget(); }

void DispatchQueue::async(Block block) {
  if (!block) return;
  enqueue(std::move(block));
}

void DispatchQueue::asyncAfter(int64_t delayNanos, Block block) {
  if (!block) return;
  if (delayNanos <= 0) {
    enqueue(std::move(block));
    return;
  }
  int64_t now = Clock::monotonicNanos();
  if (delayNanos >= Clock::kForever - now) return;  // never due: drop it now
  TimerScheduler::shared().scheduleBlock(now + delayNanos, shared_from_this(), std::move(block));
}

void DispatchQueue::asyncAt(int64_t deadlineNanos, Block block) {
  if (!block) return;
  if (deadlineNanos == Clock::kForever) return;  // never due: drop it now
  if (deadlineNanos <= Clock::monotonicNanos()) {
    enqueue(std::move(block));
    return;
  }
  TimerScheduler::shared().scheduleBlock(deadlineNanos, shared_from_this(), std::move(block));
}

void DispatchQueue::syncForTesting(Block block) {
  if (!block) return;
  // Waiting here deadlocks when a serial queue on the path the block takes is
  // the one this thread is running (this queue itself, or a target of it).
  bool endsOnMain = false;
  for (std::shared_ptr<const DispatchQueue> q = shared_from_this(); q; q = q->currentTarget()) {
    if (q->isSerial() && QueueInternals::isOnStack(q.get()))
      fail("syncForTesting called from a block that runs on this queue (or on its target) would deadlock", label_);
    if (q->isMainQueue()) endsOnMain = true;
  }
  auto completion = std::make_shared<Completion>();
  enqueue(Block([completion, block = std::move(block)]() mutable {
    block();
    block.reset();
    completion->signal();
  }));
  if (endsOnMain && isMainThread()) {
    // Nobody else runs the main queue: run it here until the block has run.
    while (!completion->isDone()) pumpMainQueueUntil([&] { return completion->isDone(); }, Clock::kForever);
    return;
  }
  completion->wait();
}

bool DispatchQueue::isCurrent() const { return QueueInternals::isOnStack(this); }

size_t DispatchQueue::pendingCount() const { return pending(); }

std::string DispatchQueue::description() const {
  const char* kind = kind_ == Kind::Serial ? "serial" : kind_ == Kind::Main ? "main" : "concurrent";
  return label_ + " (" + kind + ") pending: " + std::to_string(pending());
}

void dispatchAsync(const std::shared_ptr<DispatchQueue>& queue, Block block) {
  if (queue) queue->async(std::move(block));
}

void dispatchAfter(int64_t delayNanos, const std::shared_ptr<DispatchQueue>& queue, Block block) {
  if (queue) queue->asyncAfter(delayNanos, std::move(block));
}

void dispatchSyncForTesting(const std::shared_ptr<DispatchQueue>& queue, Block block) {
  if (queue) queue->syncForTesting(std::move(block));
}

}  // namespace plat
