#include "Platform/Foundation/OperationQueue.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"

namespace plat {
namespace {

// How many operations a queue with the default count runs at once; the
// dispatch pool bounds the real parallelism.
constexpr int32_t kSystemMaxConcurrentOperations = 64;

thread_local const OperationQueue* tRunningQueue = nullptr;
thread_local const Operation* tRunningOperation = nullptr;

[[noreturn]] void fail(const char* what) {
  std::fprintf(stderr, "plat::OperationQueue: %s\n", what);
  std::fflush(stderr);
  std::abort();
}

}  // namespace

// Operation -----------------------------------------------------------------

Operation::Operation(std::function<void()> block) : block_(std::move(block)) {}
Operation::~Operation() = default;

std::shared_ptr<Operation> Operation::blockOperationWithBlock(std::function<void()> block) {
  return std::shared_ptr<Operation>(new Operation(std::move(block)));
}

void Operation::cancel() {
  std::shared_ptr<OperationQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_ || cancelled_) return;
    cancelled_ = true;
    if (executing_ || !enqueued_) return;
    queue = queue_.lock();
  }
  // Waiting on a queue: take it out and finish it unrun, so that it neither
  // runs nor holds up the queue's waits.
  if (queue) {
    bool removed = false;
    {
      std::lock_guard<std::mutex> lock(queue->mutex_);
      auto it = std::find_if(queue->waiting_.begin(), queue->waiting_.end(),
                             [this](const std::shared_ptr<Operation>& op) { return op.get() == this; });
      if (it != queue->waiting_.end()) {
        queue->waiting_.erase(it);
        removed = true;
      }
    }
    if (removed) {
      finish();
      queue->operationFinished(this);
    }
  }
}

bool Operation::isCancelled() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return cancelled_;
}

bool Operation::isExecuting() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return executing_;
}

bool Operation::isFinished() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return finished_;
}

void Operation::waitUntilFinished() {
  if (tRunningOperation == this) fail("waitUntilFinished called from the operation itself would deadlock");
  std::shared_ptr<OperationQueue> queue;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    queue = queue_.lock();
  }
  if (queue && queue->underlying_->isMainQueue() && isMainThread()) {
    // Inside a main-queue block the main queue cannot be pumped: nothing
    // would ever run the operation.
    if (queue->underlying_->isCurrent()) fail("waitUntilFinished called from a main-queue block would deadlock");
    pumpMainQueueUntil([this] { return isFinished(); }, Clock::kForever);
    return;
  }
  BlockingWaitScope blocking;
  std::unique_lock<std::mutex> lock(mutex_);
  finishedCondition_.wait(lock, [this] { return finished_; });
}

void Operation::start() {
  std::function<void()> block;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (finished_) return;
    if (!cancelled_) {
      executing_ = true;
      block = std::move(block_);
    }
  }
  if (block) {
    const Operation* outer = tRunningOperation;
    tRunningOperation = this;
    block();
    block = nullptr;  // released before the operation reports finished
    tRunningOperation = outer;
  }
  finish();
}

void Operation::finish() {
  std::function<void()> unrun;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    executing_ = false;
    finished_ = true;
    unrun = std::move(block_);
  }
  finishedCondition_.notify_all();
}

// OperationQueue ------------------------------------------------------------

OperationQueue::OperationQueue(std::shared_ptr<DispatchQueue> underlying, int32_t fixedMax)
    : underlying_(std::move(underlying)), fixedMax_(fixedMax) {}

OperationQueue::~OperationQueue() = default;

std::shared_ptr<OperationQueue> OperationQueue::operationQueue() {
  return std::shared_ptr<OperationQueue>(new OperationQueue(DispatchQueue::globalQueue(), 0));
}

std::shared_ptr<OperationQueue> OperationQueue::mainQueue() {
  static auto* queue = new std::shared_ptr<OperationQueue>(
      new OperationQueue(DispatchQueue::mainQueue(), 1));  // immortal, like the main queue
  return *queue;
}

int32_t OperationQueue::maxConcurrentOperationCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return fixedMax_ > 0 ? fixedMax_ : maxConcurrent_;
}

void OperationQueue::setMaxConcurrentOperationCount(int32_t count) {
  std::unique_lock<std::mutex> lock(mutex_);
  if (fixedMax_ > 0) return;
  maxConcurrent_ = count < 1 ? kDefaultMaxConcurrentOperationCount : count;
  startWaitingLocked(lock);
}

std::string OperationQueue::name() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return name_;
}

void OperationQueue::setName(std::string name) {
  std::lock_guard<std::mutex> lock(mutex_);
  name_ = std::move(name);
}

int32_t OperationQueue::effectiveMaxLocked() const {
  if (fixedMax_ > 0) return fixedMax_;
  return maxConcurrent_ < 1 ? kSystemMaxConcurrentOperations : maxConcurrent_;
}

void OperationQueue::addOperation(const std::shared_ptr<Operation>& operation) {
  if (!operation) return;
  bool cancelledAlready;
  {
    std::lock_guard<std::mutex> lock(operation->mutex_);
    if (operation->enqueued_ || operation->finished_) return;
    operation->enqueued_ = true;
    operation->queue_ = weak_from_this();
    cancelledAlready = operation->cancelled_;
  }
  if (cancelledAlready) {  // it finishes without running
    operation->finish();
    return;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  waiting_.push_back(operation);
  startWaitingLocked(lock);
}

void OperationQueue::addOperationWithBlock(std::function<void()> block) {
  addOperation(Operation::blockOperationWithBlock(std::move(block)));
}

void OperationQueue::startWaitingLocked(std::unique_lock<std::mutex>& lock) {
  (void)lock;
  while (!waiting_.empty() && static_cast<int32_t>(running_.size()) < effectiveMaxLocked()) {
    std::shared_ptr<Operation> operation = std::move(waiting_.front());
    waiting_.pop_front();
    running_.push_back(operation);
    // The block holds the queue, so a queue with operations outlives its owner.
    underlying_->async([self = shared_from_this(), operation] {
      const OperationQueue* outer = tRunningQueue;
      tRunningQueue = self.get();
      operation->start();
      tRunningQueue = outer;
      self->operationFinished(operation.get());
    });
  }
}

void OperationQueue::operationFinished(const Operation* operation) {
  std::shared_ptr<Operation> done;  // released outside the lock
  std::unique_lock<std::mutex> lock(mutex_);
  auto it = std::find_if(running_.begin(), running_.end(),
                         [operation](const std::shared_ptr<Operation>& op) { return op.get() == operation; });
  if (it != running_.end()) {
    done = std::move(*it);
    running_.erase(it);
  }
  startWaitingLocked(lock);
  if (running_.empty() && waiting_.empty()) idleCondition_.notify_all();
  lock.unlock();
}

void OperationQueue::cancelAllOperations() {
  std::vector<std::shared_ptr<Operation>> all = operations();
  for (auto& operation : all) operation->cancel();
}

void OperationQueue::waitUntilAllOperationsAreFinished() {
  if (tRunningQueue == this) fail("waitUntilAllOperationsAreFinished called from one of its operations would deadlock");
  if (underlying_->isMainQueue() && isMainThread()) {
    if (operationCount() == 0) return;
    // Inside a main-queue block the main queue cannot be pumped: nothing
    // would ever run the operations.
    if (underlying_->isCurrent())
      fail("waitUntilAllOperationsAreFinished called from a main-queue block would deadlock");
    pumpMainQueueUntil([this] { return operationCount() == 0; }, Clock::kForever);
    return;
  }
  BlockingWaitScope blocking;
  std::unique_lock<std::mutex> lock(mutex_);
  idleCondition_.wait(lock, [this] { return running_.empty() && waiting_.empty(); });
}

std::vector<std::shared_ptr<Operation>> OperationQueue::operations() const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<std::shared_ptr<Operation>> all(running_.begin(), running_.end());
  all.insert(all.end(), waiting_.begin(), waiting_.end());
  return all;
}

size_t OperationQueue::operationCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return running_.size() + waiting_.size();
}

}  // namespace plat
