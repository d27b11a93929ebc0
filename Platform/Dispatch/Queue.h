// Dispatch queues: serial queues with labels and target queues, the global
// concurrent queues over one thread pool, and the main queue, which runs on
// the main thread when the main loop turns (MainLoop.h).
//
// Every dispatch is asynchronous: a block is never run by the call that
// submits it, even when the caller is on that very queue; blocks run in the
// order they were queued (FIFO per queue). Delays read
// plat::Clock, so a virtual clock drives them in tests: once
// VirtualClock::advance() returns, every delayed block that became due is
// already enqueued on its queue.
//
// Queues are held by std::shared_ptr; a queue stays alive while it has
// pending blocks. A block is released right after it ran (or when it is
// dropped unrun). Thread-safe: any thread may use any queue.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Platform/Dispatch/Block.h"

namespace plat {

enum class QueuePriority {
  Default,
  Background,  // runs only when no default-priority work is waiting
};

class DispatchQueue : public std::enable_shared_from_this<DispatchQueue> {
 public:
  enum class Kind { Serial, Concurrent, Main };

  virtual ~DispatchQueue();
  DispatchQueue(const DispatchQueue&) = delete;
  DispatchQueue& operator=(const DispatchQueue&) = delete;

  // A new serial queue; its blocks run one at a time, in order, on the
  // global default-priority queue unless another target is set.
  static std::shared_ptr<DispatchQueue> serialQueueWithLabel(std::string label);
  // A serial queue whose blocks run through `target`: a serial target
  // serializes this queue's blocks with its own; null means the global
  // default-priority queue.
  static std::shared_ptr<DispatchQueue> serialQueueWithLabel_targetQueue(
      std::string label, std::shared_ptr<DispatchQueue> target);
  // The process's global concurrent queues (immortal).
  static std::shared_ptr<DispatchQueue> globalQueue(QueuePriority priority = QueuePriority::Default);
  // The main queue (immortal). Its blocks run on the main thread, in order,
  // when the main loop turns or a test pumps it.
  static std::shared_ptr<DispatchQueue> mainQueue();
  // The queue whose block the calling thread is running (the innermost one
  // when a serial queue runs through its target), or null.
  static std::shared_ptr<DispatchQueue> currentQueue();

  const std::string& label() const { return label_; }
  Kind kind() const { return kind_; }
  bool isSerial() const { return kind_ != Kind::Concurrent; }
  bool isMainQueue() const { return kind_ == Kind::Main; }

  // Serial queues only (others ignore it, as the platform does). Null means
  // the global default-priority queue. A target that would make a cycle is
  // refused: the process aborts with a message, since that is a bug in the
  // caller. Blocks already handed to the old target still run there.
  void setTargetQueue(std::shared_ptr<DispatchQueue> target);
  std::shared_ptr<DispatchQueue> targetQueue() const;

  // Enqueues `block`; it runs after what is queued before it.
  void async(Block block);
  // Enqueues `block` `delayNanos` nanoseconds from now (plat::Clock). A delay
  // of 0 means now (still asynchronous: the next turn); a negative delay is
  // due at once. Delays that overflow the clock never fire; the block is
  // released at once.
  void asyncAfter(int64_t delayNanos, Block block);
  // Enqueues `block` when plat::Clock reaches `deadlineNanos` (at once when
  // it has passed). Clock::kForever never fires; the block is released at
  // once. For a schedule kept on a grid of deadlines: a delay worked out
  // from one clock reading and added to another by asyncAfter drifts by
  // whatever time passed between the two.
  void asyncAt(int64_t deadlineNanos, Block block);
  // Runs `block` on this queue and returns after it ran. For tests and
  // shutdown paths only. Called from this queue itself (or from a queue that
  // runs through it) it would deadlock, so it aborts the process with a
  // message instead. On the main thread, outside a main-queue block, a sync to
  // the main queue pumps the main queue until the block has run.
  void syncForTesting(Block block);

  // True when the calling thread runs a block of this queue, directly or
  // through a queue that targets it.
  bool isCurrent() const;

  // Blocks enqueued and not yet started (delayed blocks not counted).
  size_t pendingCount() const;

  // "<label> (serial|concurrent|main) pending: N" for logs.
  std::string description() const;

 protected:
  DispatchQueue(std::string label, Kind kind);

 private:
  friend class QueueInternals;
  virtual void enqueue(Block block) = 0;
  virtual size_t pending() const = 0;
  virtual void retarget(std::shared_ptr<DispatchQueue> target);
  virtual std::shared_ptr<DispatchQueue> currentTarget() const;

  const std::string label_;
  const Kind kind_;
};

// Free-function forms. A null queue does nothing (messaging nil), so callers
// holding an optional queue need not check it.
void dispatchAsync(const std::shared_ptr<DispatchQueue>& queue, Block block);
void dispatchAfter(int64_t delayNanos, const std::shared_ptr<DispatchQueue>& queue, Block block);
void dispatchSyncForTesting(const std::shared_ptr<DispatchQueue>& queue, Block block);

// Held around a wait that blocks the calling thread until work on the queues
// is done (operation-queue waits and the like). On a thread of the global
// queues' pool it lets the pool start another thread, so that the work
// waited for cannot be starved by the waiting thread itself. Elsewhere it
// does nothing.
class BlockingWaitScope {
 public:
  BlockingWaitScope();
  ~BlockingWaitScope();
  BlockingWaitScope(const BlockingWaitScope&) = delete;
  BlockingWaitScope& operator=(const BlockingWaitScope&) = delete;

 private:
  const bool onPoolThread_;
};

constexpr int64_t kNanosPerSecond = 1000000000LL;
constexpr int64_t kNanosPerMillisecond = 1000000LL;

}  // namespace plat
