#include "libdrellmobile/base/messagequeue.h"

#include <algorithm>
#include <utility>

#include "libdrellmobile/base/physicalsocketserver.h"

namespace drell_base {
namespace {

Message MakeMessage(MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  Message msg;
  msg.phandler = phandler;
  msg.message_id = id;
  msg.pdata = pdata;
  return msg;
}

// The clock as the millisecond timers see it: the delays are whole
// milliseconds counted from the truncated reading.
int64_t WholeMillisecondNanos() {
  int64_t now = TimeNanos();
  return now - now % 1000000;
}

// Posters and the receiver hold the queue's lock for a few dozen
// instructions. Sleeping in the kernel at the first miss turns a stream of
// posts into a convoy (both sides blocking on every message): try a little
// first.
class SpinCritScope {
 public:
  explicit SpinCritScope(CriticalSection* cs) : cs_(cs) {
    for (int i = 0; i < 100; ++i) {
      if (cs_->TryEnter()) return;
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#elif defined(__aarch64__)
      asm volatile("yield");
#endif
    }
    cs_->Enter();
  }
  ~SpinCritScope() { cs_->Leave(); }
  SpinCritScope(const SpinCritScope&) = delete;
  SpinCritScope& operator=(const SpinCritScope&) = delete;

 private:
  CriticalSection* cs_;
};

}  // namespace

//------------------------------------------------------------------
// MessageQueueManager

MessageQueueManager* MessageQueueManager::Instance() {
  // Lives until the process ends: handlers and queues may be destroyed at exit.
  static MessageQueueManager* instance = new MessageQueueManager;
  return instance;
}

void MessageQueueManager::Add(MessageQueue* queue) {
  CritScope cs(&crit_);
  message_queues_.push_back(queue);
}

void MessageQueueManager::Remove(MessageQueue* queue) {
  CritScope cs(&crit_);
  auto it = std::find(message_queues_.begin(), message_queues_.end(), queue);
  if (it != message_queues_.end()) message_queues_.erase(it);
}

void MessageQueueManager::Clear(MessageHandler* handler) {
  CritScope cs(&crit_);
  for (MessageQueue* queue : message_queues_) queue->Clear(handler);
}

MessageHandler::~MessageHandler() { MessageQueueManager::Instance()->Clear(this); }

//------------------------------------------------------------------
// MessageQueue

MessageQueue::MessageQueue(SocketServer* ss)
    : ss_(ss), fStop_(false), fPeekKeep_(false), active_(false), dmsgq_next_num_(0) {
  if (!ss_) {
    default_ss_ = std::make_unique<PhysicalSocketServer>();
    ss_ = default_ss_.get();
  }
  ss_->SetMessageQueue(this);
}

MessageQueue::~MessageQueue() {
  SignalQueueDestroyed();
  if (active_) {
    MessageQueueManager::Instance()->Remove(this);
    Clear(nullptr);
  }
  if (ss_) ss_->SetMessageQueue(nullptr);
}

void MessageQueue::Activate() {
  // The registry's lock comes first, so it is never taken under crit_.
  CritScope registry_first(&MessageQueueManager::Instance()->crit_);
  CritScope cs(&crit_);
  if (active_) return;
  active_ = true;
  MessageQueueManager::Instance()->message_queues_.push_back(this);
}

void MessageQueue::Quit() {
  fStop_ = true;
  ss_->WakeUp();
}

bool MessageQueue::IsQuitting() { return fStop_; }

void MessageQueue::Restart() { fStop_ = false; }

// The held peeked message is under crit_ like the lists: a Clear from
// another thread may take it away (and delete its payload) at any time.
bool MessageQueue::Peek(Message* pmsg, int cmsWait) {
  {
    CritScope cs(&crit_);
    if (fPeekKeep_) {
      *pmsg = msgPeek_.Header();
      return true;
    }
  }
  if (!Get(pmsg, cmsWait)) return false;
  CritScope cs(&crit_);
  msgPeek_ = std::move(*pmsg);
  *pmsg = msgPeek_.Header();
  fPeekKeep_ = true;
  return true;
}

bool MessageQueue::Get(Message* pmsg, int cmsWait, bool process_io) {
  // The common case on a busy thread first, apart from the waiting loop so
  // that it pays for nothing the loop needs: nothing peeked, nothing
  // delayed, sends served, and the batch in hand holds the next message.
  if (!fPeekKeep_.load(std::memory_order_acquire) && !has_delayed_.load(std::memory_order_acquire)) {
    ReceiveSends();
    MessageData* disposed = nullptr;
    bool taken = false;
    {
      SpinScope batch(&batch_crit_);
      if (!batch_.empty()) {
        batch_.pop_front_into(pmsg);
        taken = true;
      }
    }
    if (taken) {
      if (pmsg->message_id != kMessageIdDispose) return true;
      // As in the loop: deleted with the lock released.
      disposed = pmsg->pdata;
      *pmsg = Message();
      delete disposed;
    }
  }
  return GetWaiting(pmsg, cmsWait, process_io);
}

bool MessageQueue::GetWaiting(Message* pmsg, int cmsWait, bool process_io) {
  if (fPeekKeep_.load(std::memory_order_acquire)) {
    CritScope cs(&crit_);
    if (fPeekKeep_) {
      *pmsg = std::move(msgPeek_);
      fPeekKeep_ = false;
      return true;
    }
  }

  // The clock is read only where a time is needed: a receiver draining a
  // stream of posts would otherwise read it two or three times a message.
  const bool timed = cmsWait != kForever;
  int cmsTotal = cmsWait;
  int cmsElapsed = 0;
  // The whole millisecond of the last clock reading: the wait below counts
  // from it, so a clock move after the reading cannot be slept through.
  int64_t measuredNanos = timed ? WholeMillisecondNanos() : 0;
  uint32_t msStart = static_cast<uint32_t>(measuredNanos / 1000000);
  uint32_t msCurrent = msStart;
  // Raised only once the lists were found empty: a busy receiver leaves the
  // flag alone, so posters only read it.
  bool armed = false;
  for (;;) {
    ReceiveSends();

    int cmsDelayNext = kForever;
    MessageData* disposed = nullptr;
    bool taken = false;
    if (!has_delayed_.load(std::memory_order_acquire)) {
      // Nothing can come due: the batch in hand is next.
      SpinScope batch(&batch_crit_);
      if (!batch_.empty()) {
        batch_.pop_front_into(pmsg);
        taken = true;
      }
    }
    if (!taken) {
      SpinCritScope cs(&crit_);
      SpinScope batch(&batch_crit_);
      // The ready list is the batch, then msgq_; due delayed messages join
      // its END, behind what is already there.
      {
        SpinScope posts(&post_crit_);
        if (batch_.empty()) {
          batch_.swap(&msgq_);
        } else {
          batch_.append(&msgq_);
        }
      }
      if (!dmsgq_.empty()) {
        measuredNanos = WholeMillisecondNanos();
        msCurrent = static_cast<uint32_t>(measuredNanos / 1000000);
        if (timed) cmsElapsed = TimeDiff(msCurrent, msStart);
        while (!dmsgq_.empty()) {
          if (TimeIsLater(msCurrent, dmsgq_.top().msTrigger_)) {
            cmsDelayNext = TimeDiff(dmsgq_.top().msTrigger_, msCurrent);
            break;
          }
          batch_.push_back(dmsgq_.take_top());
        }
        has_delayed_.store(!dmsgq_.empty(), std::memory_order_release);
      }
      if (!batch_.empty()) {
        batch_.pop_front_into(pmsg);
        taken = true;
      }
    }
    if (taken) {
      // Lowered together: after a disposal the next empty look arms again.
      if (armed) receiver_waiting_.store(false);
      armed = false;
      if (pmsg->message_id != kMessageIdDispose) return true;
      disposed = pmsg->pdata;
      *pmsg = Message();
    }
    if (disposed) {
      // Deleted with our lock released: the object is often a handler, whose
      // destructor takes the registry's lock, which never comes after ours.
      delete disposed;
      continue;
    }

    if (fStop_) {
      if (armed) receiver_waiting_.store(false);
      return false;
    }
    if (!armed) {
      // A post made between that look and this store saw no waiter and did
      // not wake us: look once more before waiting.
      receiver_waiting_.store(true);
      armed = true;
      continue;
    }

    int cmsNext;
    if (!timed) {
      cmsNext = cmsDelayNext;
    } else {
      cmsNext = std::max(0, cmsTotal - cmsElapsed);
      if (cmsDelayNext != kForever && cmsDelayNext < cmsNext) cmsNext = cmsDelayNext;
    }

    bool waited = cmsNext == kForever ? ss_->Wait(cmsNext, process_io)
                                      : ss_->WaitFrom(measuredNanos, cmsNext, process_io);
    receiver_waiting_.store(false);
    armed = false;
    if (!waited) return false;

    if (timed) {
      measuredNanos = WholeMillisecondNanos();
      msCurrent = static_cast<uint32_t>(measuredNanos / 1000000);
      cmsElapsed = TimeDiff(msCurrent, msStart);
      if (cmsElapsed >= cmsWait) return false;
    }
  }
}

void MessageQueue::ReceiveSends() {}

void MessageQueue::Post(MessageHandler* phandler, uint32_t id, MessageData* pdata, bool time_sensitive) {
  DoPost(phandler, id, pdata, nullptr, time_sensitive);
}

void MessageQueue::PostBlock(MessageHandler* phandler, uint32_t id, plat::Block&& block, bool time_sensitive) {
  // The signaling thread's every closure comes this way: a record of one or
  // two slots and nothing else to decide. The rest goes through DoPost.
  if (!time_sensitive && !fStop_) {
    EnsureActive();
    bool was_empty;
    bool posted;
    {
      SpinScope posts(&post_crit_);
      was_empty = msgq_.empty();
      posted = msgq_.push_closure(phandler, id, &block);
    }
    if (posted) {
      if (was_empty && receiver_waiting_.load()) ss_->WakeUp();
      return;
    }
  }
  DoPost(phandler, id, nullptr, &block, time_sensitive);
}

void MessageQueue::DoPost(MessageHandler* phandler, uint32_t id, MessageData* pdata, plat::Block* block,
                          bool time_sensitive) {
  if (fStop_) {
    // Nobody will receive it, and the poster handed it over: free it here.
    delete pdata;
    if (block) *block = nullptr;
    return;
  }
  EnsureActive();
  const uint32_t ts_sensitive = time_sensitive ? Time() + kMaxMessageLatencyMs : 0;
  bool was_empty;
  {
    // Only the posting list's own lock: the receiver and Clear take it last,
    // for a swap or one pass, so a post never waits behind a whole Get or
    // Clear, and it costs an exchange rather than a recursive mutex's pair.
    SpinScope posts(&post_crit_);
    was_empty = msgq_.empty();
    // Built in the list itself: the closure is moved once, into its record.
    if (!block) {
      plat::Block none;
      msgq_.push_back(phandler, id, pdata, ts_sensitive, &none);
    } else if (pdata || ts_sensitive || !msgq_.push_closure(phandler, id, block)) {
      msgq_.push_back(phandler, id, pdata, ts_sensitive, block);
    }
  }
  // The receiver waits only after finding the ready list empty under the
  // lock, so the post that ends the emptiness is the one that may have to
  // wake it, and only if it is waiting (a busy receiver looks again before
  // it waits). Posts behind it would only write the descriptor again. Woken
  // outside the lock, so the receiver never stalls on a poster's system call.
  if (was_empty && receiver_waiting_.load()) ss_->WakeUp();
}

void MessageQueue::PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  DoDelayPost(cmsDelay, TimeAfter(cmsDelay), MakeMessage(phandler, id, pdata));
}

void MessageQueue::PostAt(uint32_t tstamp, MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  DoDelayPost(TimeUntil(tstamp), tstamp, MakeMessage(phandler, id, pdata));
}

void MessageQueue::PostDelayedBlock(int cmsDelay, MessageHandler* phandler, uint32_t id, plat::Block&& block) {
  Message msg = MakeMessage(phandler, id, nullptr);
  msg.block = std::move(block);
  DoDelayPost(cmsDelay, TimeAfter(cmsDelay), std::move(msg));
}

void MessageQueue::DoDelayPost(int cmsDelay, uint32_t tstamp, Message&& msg) {
  if (fStop_) {
    delete msg.pdata;
    return;
  }
  EnsureActive();
  bool due_first;
  {
    CritScope cs(&crit_);
    dmsgq_.push(DelayedMessage(cmsDelay, tstamp, dmsgq_next_num_, std::move(msg)));
    ++dmsgq_next_num_;
    has_delayed_.store(true, std::memory_order_release);
    // A waiting receiver already sleeps no longer than until the earliest
    // due time; only a new earliest one shortens its wait.
    due_first = dmsgq_.top().num_ == dmsgq_next_num_ - 1;
  }
  if (due_first && receiver_waiting_.load()) ss_->WakeUp();
}

int MessageQueue::GetDelay() {
  CritScope cs(&crit_);
  SpinScope batch(&batch_crit_);
  if (!batch_.empty()) return 0;
  {
    SpinScope posts(&post_crit_);
    if (!msgq_.empty()) return 0;
  }
  if (!dmsgq_.empty()) return std::max(0, TimeUntil(dmsgq_.top().msTrigger_));
  return kForever;
}

size_t MessageQueue::PendingCount() {
  CritScope cs(&crit_);
  SpinScope batch(&batch_crit_);
  SpinScope posts(&post_crit_);
  return batch_.size() + msgq_.size() + (fPeekKeep_ ? 1 : 0) + dmsgq_.size();
}

void MessageQueue::Clear(MessageHandler* phandler, uint32_t id, MessageList* removed) {
  // Payloads and closures are released after the lock is: a payload may own
  // a handler (or a closure hold one), whose destructor takes the registry's
  // lock, and that lock is never taken under a queue's.
  MessageList doomed;
  {
    CritScope cs(&crit_);
    ClearInto(phandler, id, removed ? removed : &doomed);
  }
  for (Message& msg : doomed) delete msg.pdata;
}

void MessageQueue::ClearInto(MessageHandler* phandler, uint32_t id, MessageList* removed) {
  CritScope cs(&crit_);

  if (fPeekKeep_ && msgPeek_.Match(phandler, id)) {
    removed->push_back(std::move(msgPeek_));
    msgPeek_ = Message();
    fPeekKeep_ = false;
  }

  {
    SpinScope batch(&batch_crit_);
    batch_.RemoveInto(phandler, id, removed);
    SpinScope posts(&post_crit_);
    msgq_.RemoveInto(phandler, id, removed);
  }

  auto& heap = dmsgq_.container();
  auto keep = heap.begin();
  for (auto it = heap.begin(); it != heap.end(); ++it) {
    if (it->msg_.Match(phandler, id)) {
      removed->push_back(std::move(it->msg_));
    } else {
      if (keep != it) *keep = std::move(*it);
      ++keep;
    }
  }
  heap.erase(keep, heap.end());
  dmsgq_.reheap();
  has_delayed_.store(!dmsgq_.empty(), std::memory_order_release);
}

void MessageQueue::Dispatch(Message* pmsg) { pmsg->phandler->OnMessage(pmsg); }

}  // namespace drell_base
