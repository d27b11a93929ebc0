// Operation queues: closures run as operations over the dispatch layer, with
// a maximum count of concurrent operations (1 makes the queue serial; the
// default lets the system choose), cancel of one or all operations and waits
// until they are finished.
//
// Operations start in the order they were added. A cancelled operation that
// has not started never runs its block (it finishes at once); a running
// operation sees isCancelled() and may stop early.
//
// Thread-safe: any thread may add, cancel and inspect. A wait called from an
// operation of the queue it waits for would deadlock, so it aborts with a
// message instead; so does a wait for the main operation queue from a block
// running on the main queue.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Dispatch/Queue.h"

namespace plat {

class OperationQueue;

class Operation : public std::enable_shared_from_this<Operation> {
 public:
  static std::shared_ptr<Operation> blockOperationWithBlock(std::function<void()> block);
  ~Operation();
  Operation(const Operation&) = delete;
  Operation& operator=(const Operation&) = delete;

  void cancel();
  bool isCancelled() const;
  bool isExecuting() const;
  bool isFinished() const;
  // Blocks until the operation has finished (run or cancelled unrun). Must
  // not be called from the operation itself.
  void waitUntilFinished();

 private:
  friend class OperationQueue;
  explicit Operation(std::function<void()> block);
  void start();  // runs the block unless cancelled, then finishes
  void finish();

  mutable std::mutex mutex_;
  std::condition_variable finishedCondition_;
  std::function<void()> block_;
  std::weak_ptr<OperationQueue> queue_;
  bool cancelled_ = false;
  bool executing_ = false;
  bool finished_ = false;
  bool enqueued_ = false;
};

class OperationQueue : public std::enable_shared_from_this<OperationQueue> {
 public:
  static constexpr int32_t kDefaultMaxConcurrentOperationCount = -1;

  // A queue whose operations run on the global default-priority queue.
  static std::shared_ptr<OperationQueue> operationQueue();
  // The queue whose operations run on the main queue, one at a time.
  static std::shared_ptr<OperationQueue> mainQueue();
  ~OperationQueue();
  OperationQueue(const OperationQueue&) = delete;
  OperationQueue& operator=(const OperationQueue&) = delete;

  int32_t maxConcurrentOperationCount() const;
  // 1 = serial; kDefaultMaxConcurrentOperationCount (or any value below 1)
  // lets the system choose. Raising it starts waiting operations.
  void setMaxConcurrentOperationCount(int32_t count);
  std::string name() const;
  void setName(std::string name);

  // An operation belongs to one queue; adding it twice, or adding a finished
  // one, does nothing.
  void addOperation(const std::shared_ptr<Operation>& operation);
  void addOperationWithBlock(std::function<void()> block);
  // Cancels every operation queued or running; queued ones finish unrun.
  void cancelAllOperations();
  // Blocks until every operation added before and during the wait finished.
  void waitUntilAllOperationsAreFinished();

  // Operations not yet finished, in the order added.
  std::vector<std::shared_ptr<Operation>> operations() const;
  size_t operationCount() const;

 private:
  friend class Operation;
  OperationQueue(std::shared_ptr<DispatchQueue> underlying, int32_t fixedMax);
  void startWaitingLocked(std::unique_lock<std::mutex>& lock);
  void operationFinished(const Operation* operation);
  int32_t effectiveMaxLocked() const;

  const std::shared_ptr<DispatchQueue> underlying_;
  const int32_t fixedMax_;  // 0 when settable
  mutable std::mutex mutex_;
  std::condition_variable idleCondition_;
  std::string name_;
  int32_t maxConcurrent_ = kDefaultMaxConcurrentOperationCount;
  std::deque<std::shared_ptr<Operation>> waiting_;
  std::vector<std::shared_ptr<Operation>> running_;
};

}  // namespace plat
