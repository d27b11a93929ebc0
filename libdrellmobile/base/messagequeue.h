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
#include <vector>

#include "libdrellmobile/base/criticalsection.h"
#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/socketserver.h"
#include "libdrellmobile/base/timeutils.h"

namespace drell_base {

// Base of message payloads.
class MessageData {
 public:
  MessageData() {}
  virtual ~MessageData() {}
};

template <class T>
class TypedMessageData : public MessageData {
 public:
  explicit TypedMessageData(const T& data) : data_(data) {}
  const T& data() const { return data_; }
  T& data() { return data_; }

 private:
  T data_;
};

// Deletes the object it holds when deleted; carries disposal messages.
template <class T>
class DisposeData : public MessageData {
 public:
  explicit DisposeData(T* data) : data_(data) {}
  ~DisposeData() override { delete data_; }

 private:
  T* data_;
};

inline constexpr uint32_t kMessageIdAny = static_cast<uint32_t>(-1);
inline constexpr uint32_t kMessageIdDispose = static_cast<uint32_t>(-2);
inline constexpr uint32_t kMaxMessageLatencyMs = 150;

// The two pointers first and the two 32-bit fields together: 24 bytes
// rather than 32 with padding, a quarter less to move between the posting
// and the receiving core per message.
struct Message {
  Message() : phandler(nullptr), pdata(nullptr), message_id(0), ts_sensitive(0) {}
  bool Match(MessageHandler* handler, uint32_t id) const {
    return (handler == nullptr || handler == phandler) && (id == kMessageIdAny || id == message_id);
  }
  MessageHandler* phandler;
  // Owned by whoever receives the message.
  MessageData* pdata;
  uint32_t message_id;
  // Millisecond time by which a time-sensitive message should run; 0 if not.
  uint32_t ts_sensitive;
};
static_assert(sizeof(Message) == 2 * sizeof(void*) + 2 * sizeof(uint32_t), "a message has no padding");

typedef std::list<Message> MessageList;

struct DelayedMessage {
  DelayedMessage(int delay, uint32_t trigger, uint32_t num, const Message& msg)
      : cmsDelay_(delay), msTrigger_(trigger), num_(num), msg_(msg) {}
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
  virtual bool Peek(Message* pmsg, int cmsWait = 0);
  // Posts to a quitting queue are dropped and their payload deleted.
  virtual void Post(MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr,
                    bool time_sensitive = false);
  virtual void PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);
  virtual void PostAt(uint32_t tstamp, MessageHandler* phandler, uint32_t id = 0, MessageData* pdata = nullptr);
  // Removes matching messages (null handler: any; kMessageIdAny: any id).
  // With `removed` the caller takes them (and their payloads); otherwise the
  // payloads are deleted.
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
  // A FIFO over a vector that keeps its storage when it runs empty. The
  // poster's list and the receiver's batch trade storage by swapping, so a
  // steady stream of posts allocates and frees nothing (a deque's blocks,
  // allocated by posters and freed by the receiver, contended for the
  // allocator's lock). Storage past kKeptCapacity is let go once empty.
  // Sized for a burst of closures posted while the receiver is busy: a
  // smaller cap let a 10,000-message burst's storage go each time and grow
  // it anew from fresh pages on the next, a page fault every 60 messages
  // (384 KB at the most per list).
  class ReadyList {
   public:
    static constexpr size_t kKeptCapacity = 16384;
    bool empty() const { return head_ == items_.size(); }
    size_t size() const { return items_.size() - head_; }
    size_t capacity() const { return items_.capacity(); }
    void push_back(const Message& msg) { items_.push_back(msg); }
    Message pop_front() {
      Message msg = items_[head_++];
      if (empty()) clear();
      return msg;
    }
    void append(ReadyList* other) {
      items_.insert(items_.end(), other->items_.begin() + static_cast<std::ptrdiff_t>(other->head_),
                    other->items_.end());
      other->clear();
    }
    void swap(ReadyList* other) {
      items_.swap(other->items_);
      std::swap(head_, other->head_);
    }
    // Moves every message that `match` accepts into `removed`, in order.
    template <class Match>
    void RemoveInto(Match match, MessageList* removed) {
      auto keep = items_.begin() + static_cast<std::ptrdiff_t>(head_);
      for (auto it = keep; it != items_.end(); ++it) {
        if (match(*it)) {
          removed->push_back(*it);
        } else {
          *keep++ = *it;
        }
      }
      items_.erase(keep, items_.end());
      if (empty()) clear();
    }
    void clear() {
      items_.clear();
      head_ = 0;
      if (items_.capacity() > kKeptCapacity) std::vector<Message>().swap(items_);
    }

   private:
    std::vector<Message> items_;
    size_t head_ = 0;
  };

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
  };

  void EnsureActive();
  // Moves every matching message into `removed` (not null); under crit_.
  void ClearInto(MessageHandler* phandler, uint32_t id, MessageList* removed);
  void DoDelayPost(int cmsDelay, uint32_t tstamp, MessageHandler* phandler, uint32_t id, MessageData* pdata);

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
