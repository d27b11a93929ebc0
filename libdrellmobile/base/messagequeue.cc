#include "libdrellmobile/base/messagequeue.h"

#include <algorithm>

#include "libdrellmobile/base/physicalsocketserver.h"

namespace drell_base {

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

void MessageQueue::EnsureActive() {
  // The registry's lock comes first, so it is never taken under crit_.
  if (active_.load(std::memory_order_acquire)) return;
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
      *pmsg = msgPeek_;
      return true;
    }
  }
  if (!Get(pmsg, cmsWait)) return false;
  CritScope cs(&crit_);
  msgPeek_ = *pmsg;
  fPeekKeep_ = true;
  return true;
}

bool MessageQueue::Get(Message* pmsg, int cmsWait, bool process_io) {
  {
    CritScope cs(&crit_);
    if (fPeekKeep_) {
      *pmsg = msgPeek_;
      fPeekKeep_ = false;
      return true;
    }
  }

  int cmsTotal = cmsWait;
  int cmsElapsed = 0;
  uint32_t msStart = Time();
  uint32_t msCurrent = msStart;
  for (;;) {
    ReceiveSends();

    int cmsDelayNext = kForever;
    MessageData* disposed = nullptr;
    {
      CritScope cs(&crit_);
      // Due delayed messages join the END of the ready list, behind what is
      // already there.
      msCurrent = Time();
      while (!dmsgq_.empty()) {
        if (TimeIsLater(msCurrent, dmsgq_.top().msTrigger_)) {
          cmsDelayNext = TimeDiff(dmsgq_.top().msTrigger_, msCurrent);
          break;
        }
        msgq_.push_back(dmsgq_.top().msg_);
        dmsgq_.pop();
      }
      while (!msgq_.empty()) {
        *pmsg = msgq_.front();
        msgq_.pop_front();
        if (pmsg->message_id == kMessageIdDispose) {
          disposed = pmsg->pdata;
          *pmsg = Message();
          break;
        }
        return true;
      }
    }
    if (disposed) {
      // Deleted with our lock released: the object is often a handler, whose
      // destructor takes the registry's lock, which never comes after ours.
      delete disposed;
      continue;
    }

    if (fStop_) return false;

    int cmsNext;
    if (cmsWait == kForever) {
      cmsNext = cmsDelayNext;
    } else {
      cmsNext = std::max(0, cmsTotal - cmsElapsed);
      if (cmsDelayNext != kForever && cmsDelayNext < cmsNext) cmsNext = cmsDelayNext;
    }

    if (!ss_->Wait(cmsNext, process_io)) return false;

    msCurrent = Time();
    cmsElapsed = TimeDiff(msCurrent, msStart);
    if (cmsWait != kForever && cmsElapsed >= cmsWait) return false;
  }
}

void MessageQueue::ReceiveSends() {}

void MessageQueue::Post(MessageHandler* phandler, uint32_t id, MessageData* pdata, bool time_sensitive) {
  if (fStop_) {
    // Nobody will receive it, and the poster handed it over: free it here.
    delete pdata;
    return;
  }
  EnsureActive();
  CritScope cs(&crit_);
  Message msg;
  msg.phandler = phandler;
  msg.message_id = id;
  msg.pdata = pdata;
  if (time_sensitive) msg.ts_sensitive = Time() + kMaxMessageLatencyMs;
  msgq_.push_back(msg);
  ss_->WakeUp();
}

void MessageQueue::PostDelayed(int cmsDelay, MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  DoDelayPost(cmsDelay, TimeAfter(cmsDelay), phandler, id, pdata);
}

void MessageQueue::PostAt(uint32_t tstamp, MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  DoDelayPost(TimeUntil(tstamp), tstamp, phandler, id, pdata);
}

void MessageQueue::DoDelayPost(int cmsDelay, uint32_t tstamp, MessageHandler* phandler, uint32_t id,
                               MessageData* pdata) {
  if (fStop_) {
    delete pdata;
    return;
  }
  EnsureActive();
  CritScope cs(&crit_);
  Message msg;
  msg.phandler = phandler;
  msg.message_id = id;
  msg.pdata = pdata;
  dmsgq_.push(DelayedMessage(cmsDelay, tstamp, dmsgq_next_num_, msg));
  ++dmsgq_next_num_;
  ss_->WakeUp();
}

int MessageQueue::GetDelay() {
  CritScope cs(&crit_);
  if (!msgq_.empty()) return 0;
  if (!dmsgq_.empty()) return std::max(0, TimeUntil(dmsgq_.top().msTrigger_));
  return kForever;
}

size_t MessageQueue::PendingCount() {
  CritScope cs(&crit_);
  return msgq_.size() + (fPeekKeep_ ? 1 : 0) + dmsgq_.size();
}

void MessageQueue::Clear(MessageHandler* phandler, uint32_t id, MessageList* removed) {
  // Payloads are deleted after the lock is released: a payload may own a
  // handler (or a closure holding one), whose destructor takes the registry's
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
    removed->push_back(msgPeek_);
    fPeekKeep_ = false;
  }

  for (auto it = msgq_.begin(); it != msgq_.end();) {
    if (it->Match(phandler, id)) {
      removed->push_back(*it);
      it = msgq_.erase(it);
    } else {
      ++it;
    }
  }

  auto& heap = dmsgq_.container();
  auto keep = heap.begin();
  for (auto it = heap.begin(); it != heap.end(); ++it) {
    if (it->msg_.Match(phandler, id)) {
      removed->push_back(it->msg_);
    } else {
      if (keep != it) *keep = *it;
      ++keep;
    }
  }
  heap.erase(keep, heap.end());
  dmsgq_.reheap();
}

void MessageQueue::Dispatch(Message* pmsg) { pmsg->phandler->OnMessage(pmsg); }

}  // namespace drell_base
