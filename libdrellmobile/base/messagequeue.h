// Message queues: a FIFO of ready messages and a heap of delayed ones, drained
// by the queue's own thread. The only blocking is the socket server's wait,
// so one wait serves sockets and messages alike.
//
// Posting, clearing and the delay and count queries are safe from every
// thread; only the owning thread takes messages out (Get, Peek, Dispatch).
// Lock order: the process-wide queue registry's lock, then a queue's lock. A
// handler runs with no queue lock held.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <list>
#include <memory>
#include <queue>
#include <sched.h>
#include <utility>
#include <vector>

#include "libdrellmobile/base/criticalsection.h"
#include "libdrellmobile/base/message.h"
#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/messagereadylist.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/socketserver.h"
#include "libdrellmobile/base/timeutils.h"

namespace drell_base {

struct DelayedMessage {
  DelayedMessage(int delay, uint32_t trigger, uint32_t num, Message&& msg)
      : cmsDelay_(delay), msTrigger_(trigger), num_(num), msg_(std::move(msg)) {}
  // The heap's top is the entry due first; equal due times keep posting order.
  // Due times are compared wrap-safely, so the order holds across the 32-bit
  // wrap of the millisecond clock.
  bool operator<(const DelayedMessage& other) const {
    int32_t d = TimeDiff(other.msTrigger_, msTrigger_);
    return d < 0 || (d == 0 && static_cast<int32_t>(other.num_ - num_) < 0);
  }
  int cmsDelay_;
  uint32_t msTrigger_;
  uint32_t num_;
  Message msg_;
};

class MessageQueue {
 public:
  static constexpr int kForever = -1;

  // Without a socket server the queue makes (and owns) a physical one.
  explicit MessageQueue(SocketServer* ss = nullptr);
  virtual ~MessageQueue();
  MessageQueue(const MessageQueue&) = delete;
  MessageQueue& operator=(const MessageQueue&) = delete;

  SocketServer* socketserver() { return ss_; }

  virtual void Quit();
  virtual bool IsQuitting();
  virtual void Restart();

  // Waits up to `cmsWait` ms (kForever: no limit) for a message. False when
  // the time ran out, the socket server's wait failed, or the queue quits.
  virtual bool Get(Message* pmsg, int cmsWait = kForever, bool process_io = true);
  // The message Get would hand out next, left in the queue. Its closure stays
  // there too (the peeked copy has none), so it runs only once, by the
  // caller of the Get that takes the message.
  virtual bool Peek(Message* pmsg, int cmsWait = 0);
  // Posts to a quitting queue are dropped and their payload deleted.
  virtual void Post(MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr,
                    bool time_sensitive = false);
  virtual void PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);
  virtual void PostAt(uint32_t tstamp, MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);
  // The same with a closure carried in the message instead of a payload; the
  // handler runs it (msg->block). Dropped by a quitting queue, and released
  // unrun where the message is cleared.
  void PostBlock(MessageHandler* phandler, uint32_t id, plat::Block&& block, bool time_sensitive = false);
  void PostDelayedBlock(int cmsDelay, MessageHandler* phandler, uint32_t id, plat::Block&& block);
  // Removes matching messages (null handler: any; kMessageIdAny: any id).
  // With `removed` the caller takes them (and their payloads and closures);
  // otherwise the payloads are deleted and the closures released unrun.
  virtual void Clear(MessageHandler* phandler, uint32_t id = kMessageIdAny, MessageList* removed = nullptr);
  virtual void Dispatch(Message* pmsg);
  virtual void ReceiveSends();
  // 0 with a ready message, the ms until the next delayed one, or kForever.
  virtual int GetDelay();

  // Ready messages, the held peeked one and every delayed message.
  size_t PendingCount();
  bool empty() { return PendingCount() == 0; }

  // Deletes `doomed` later, on this queue's thread.
  template <class T>
  void Dispose(T* doomed) {
    if (doomed) Post(nullptr, kMessageIdDispose, new DisposeData<T>(doomed));
  }

  sigslot::signal0<> SignalQueueDestroyed;

 protected:
  // The poster's list and the receiver's batch trade storage by swapping, so
  // a steady stream of posts allocates and frees nothing (a deque's blocks,
  // allocated by posters and freed by the receiver, contended for the
  // allocator's lock).
  using ReadyList = MessageReadyList;

  // The batch's lock: held for a pop or, by Clear, for one pass over the
  // batch. The receiver takes it for every message, where a recursive mutex
  // cost more than the rest of the pop; nothing takes it twice.
  class SpinLock {
   public:
    void Enter() {
      for (int spins = 0; flag_.exchange(true, std::memory_order_acquire);) {
        while (flag_.load(std::memory_order_relaxed)) {
          if (++spins > 100) {
            sched_yield();
          } else {
#if defined(__x86_64__) || defined(__i386__)
            __builtin_ia32_pause();
#endif
          }
        }
      }
    }
    void Leave() { flag_.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> flag_{false};
  };
  class SpinScope {
   public:
    explicit SpinScope(SpinLock* lock) : lock_(lock) { lock_->Enter(); }
    ~SpinScope() { lock_->Leave(); }
    SpinScope(const SpinScope&) = delete;
    SpinScope& operator=(const SpinScope&) = delete;

   private:
    SpinLock* lock_;
  };

  class PriorityQueue : public std::priority_queue<DelayedMessage> {
   public:
    container_type& container() { return c; }
    void reheap() { std::make_heap(c.begin(), c.end(), comp); }
    // Takes the message due first out of the heap, its closure with it (top()
    // only gives it to look at).
    Message take_top() {
      std::pop_heap(c.begin(), c.end(), comp);
      Message msg = std::move(c.back().msg_);
      c.pop_back();
      return msg;
    }
  };

  // Get's loop: its first look and, when that finds nothing, the wait.
  bool GetWaiting(Message* pmsg, int cmsWait, bool process_io);
  // Joins the registry on the first post; the check is all later posts pay.
  void EnsureActive() {
    if (!active_.load(std::memory_order_acquire)) Activate();
  }
  void Activate();
  // Moves every matching message into `removed` (not null); under crit_.
  void ClearInto(MessageHandler* phandler, uint32_t id, MessageList* removed);
  // `block`, when given, is moved into the message.
  void DoPost(MessageHandler* phandler, uint32_t id, MessageData* pdata, plat::Block* block, bool time_sensitive);
  void DoDelayPost(int cmsDelay, uint32_t tstamp, Message&& msg);

  SocketServer* ss_;
  std::unique_ptr<SocketServer> default_ss_;
  std::atomic<bool> fStop_;
  // Set only by the queue's own thread, cleared by any Clear: read without
  // the lock, a false is final for the own thread.
  std::atomic<bool> fPeekKeep_;
  Message msgPeek_;
  // Read without the lock on the posting fast path; set under both locks.
  std::atomic<bool> active_;
  // True while Get is about to wait or waiting on the socket server. Get
  // sets it after finding the lists empty and then looks once more under
  // the locks: a poster whose message that look missed sees it set and wakes the
  // receiver; a poster that sees it clear knows the receiver will look.
  std::atomic<bool> receiver_waiting_{false};
  // Posted messages, guarded by post_crit_ alone: posters take nothing
  // else. Whoever else reads or moves them (the receiver's swap, Clear, the
  // counts) holds crit_ and batch_crit_ first and takes post_crit_ last.
  // The posting list and the batch sit on cache lines of their own: posters
  // write the one on every post, the receiver the other on every pop, and
  // sharing a line would move it between the two cores each closure.
  alignas(64) ReadyList msgq_;
  SpinLock post_crit_;
  // Ready messages the receiver took from msgq_ in one go (still pending:
  // Clear and PendingCount see them). Guarded by batch_crit_, which is taken
  // after crit_ when both are held; the receiver pops from here without
  // crit_, so posters and the receiver meet on the lock once per batch
  // instead of once per message.
  alignas(64) ReadyList batch_;
  SpinLock batch_crit_;
  // Whether dmsgq_ holds anything; written under crit_, read without it.
  alignas(64) std::atomic<bool> has_delayed_{false};
  PriorityQueue dmsgq_;
  uint32_t dmsgq_next_num_;
  CriticalSection crit_;

 private:
};

// The process-wide list of active queues; handlers use it to clear their
// messages everywhere when they are destroyed.
class MessageQueueManager {
 public:
  static MessageQueueManager* Instance();
  void Add(MessageQueue* queue);
  void Remove(MessageQueue* queue);
  void Clear(MessageHandler* handler);

 private:
  friend class MessageQueue;
  MessageQueueManager() {}
  std::vector<MessageQueue*> message_queues_;
  CriticalSection crit_;
};

}  // namespace drell_base
