#include "libdrellmobile/base/thread.h"

#include <cstdio>
#include <utility>

#include "Platform/Dispatch/ThreadStart.h"

namespace drell_base {

//------------------------------------------------------------------
// ThreadManager

ThreadManager* ThreadManager::Instance() {
  // Never deleted: OS threads read the key until the process ends.
  static ThreadManager* instance = new ThreadManager;
  return instance;
}

ThreadManager::ThreadManager() {
  pthread_key_create(&key_, nullptr);
  // The OS thread that first needs the registry gets a record of its own.
  if (!pthread_getspecific(key_)) {
    Thread* wrapped = new Thread;
    wrapped->WrapCurrentThread();
    pthread_setspecific(key_, wrapped);
  }
}

Thread* ThreadManager::CurrentThread() { return static_cast<Thread*>(pthread_getspecific(key_)); }

void ThreadManager::SetCurrent(Thread* thread) { pthread_setspecific(key_, thread); }

//------------------------------------------------------------------
// Thread

Thread::Thread(SocketServer* ss)
    : MessageQueue(ss), priority_(PRIORITY_NORMAL), started_(false), has_sends_(false), thread_(), owned_(true) {
  char buf[32];
  std::snprintf(buf, sizeof(buf), " 0x%p", static_cast<void*>(this));
  name_ = std::string("Thread") + buf;
}

Thread::~Thread() {
  Stop();
  if (active_) {
    // Leave the registry while this is still a whole Thread: a handler
    // destroyed on another thread clears its messages through the registry,
    // and must not reach this queue once its members start to go.
    MessageQueueManager::Instance()->Remove(this);
    Clear(nullptr);
  }
}

Thread* Thread::Current() { return ThreadManager::Instance()->CurrentThread(); }

bool Thread::IsCurrent() const { return ThreadManager::Instance()->CurrentThread() == this; }

bool Thread::SetName(const std::string& name, const void* obj) {
  if (started_) return false;
  name_ = name;
  if (obj) {
    char buf[16];
    std::snprintf(buf, sizeof(buf), " 0x%p", obj);
    name_ += buf;
  }
  return true;
}

bool Thread::SetPriority(ThreadPriority priority) {
  if (started_) return false;
  priority_ = priority;
  return true;
}

void Thread::WrapCurrentThread() {
  owned_ = false;
  started_ = true;
  thread_ = pthread_self();
}

bool Thread::Start() {
  if (!owned_ || started_) return false;
  Restart();
  ThreadManager::Instance();

  pthread_attr_t attr;
  pthread_attr_init(&attr);
  if (priority_ != PRIORITY_IDLE && priority_ != PRIORITY_NORMAL) {
    // Without explicit scheduling the attribute only takes effect where the
    // platform honours it; an unprivileged Linux process keeps its default.
    sched_param param;
    if (pthread_attr_getschedparam(&attr, &param) == 0) {
      param.sched_priority = priority_ == PRIORITY_HIGH ? 6 : 4;
      pthread_attr_setschedpolicy(&attr, SCHED_RR);
      pthread_attr_setschedparam(&attr, &param);
    }
  }
  int error = pthread_create(&thread_, &attr, PreRun, this);
  pthread_attr_destroy(&attr);
  if (error != 0) return false;
  started_ = true;
  return true;
}

void* Thread::PreRun(void* pv) {
  Thread* thread = static_cast<Thread*>(pv);
  plat::threadDidStart();
  ThreadManager::Instance()->SetCurrent(thread);
  thread->Run();
  ThreadManager::Instance()->SetCurrent(nullptr);
  return nullptr;
}

void Thread::Run() { ProcessMessages(kForever); }

void Thread::Stop() {
  MessageQueue::Quit();
  Join();
}

void Thread::Join() {
  if (!started_ || !owned_) return;
  // A thread cannot wait for itself; the owner joins it later.
  if (pthread_equal(pthread_self(), thread_)) return;
  pthread_join(thread_, nullptr);
  started_ = false;
}

bool Thread::ProcessMessages(int cmsLoop) {
  uint32_t msEnd = cmsLoop == kForever ? 0 : TimeAfter(cmsLoop);
  int cmsNext = cmsLoop;
  // One message for the whole loop; each Get fills it anew.
  Message msg;
  for (;;) {
    if (!Get(&msg, cmsNext)) return !IsQuitting();
    Dispatch(&msg);
    // A closure the handler left is released now, before the next message.
    msg.block = nullptr;
    if (cmsLoop != kForever) {
      cmsNext = TimeUntil(msEnd);
      if (cmsNext < 0) return true;
    }
  }
}

void Thread::Send(MessageHandler* phandler, uint32_t id, MessageData* pdata) {
  if (fStop_) return;

  Message msg;
  msg.phandler = phandler;
  msg.message_id = id;
  msg.pdata = pdata;
  if (IsCurrent()) {
    phandler->OnMessage(&msg);
    return;
  }

  AutoThread thread;
  Thread* current_thread = Thread::Current();

  bool ready = false;
  EnsureActive();
  {
    CritScope cs(&crit_);
    _SendMessage smsg;
    smsg.thread = current_thread;
    smsg.msg = std::move(msg);
    smsg.ready = &ready;
    sendlist_.push_back(std::move(smsg));
    has_sends_ = true;
  }
  ss_->WakeUp();

  bool waited = false;
  for (;;) {
    {
      CritScope cs(&crit_);
      if (ready) break;
    }
    // Serving our own sends while we wait lets two threads that send to each
    // other both finish.
    current_thread->ReceiveSends();
    {
      CritScope cs(&crit_);
      if (ready) break;
    }
    current_thread->socketserver()->Wait(kForever, false);
    waited = true;
  }
  // Our wait may have swallowed a wake-up meant for a post to us.
  if (waited) current_thread->socketserver()->WakeUp();
}

void Thread::ReceiveSends() {
  // Asked before every message: the check stays apart from the serving,
  // which needs a frame of its own.
  if (has_sends_.load(std::memory_order_acquire)) ServeSends();
}

void Thread::ServeSends() {
  crit_.Enter();
  while (!sendlist_.empty()) {
    _SendMessage smsg = std::move(sendlist_.front());
    sendlist_.pop_front();
    crit_.Leave();
    smsg.msg.phandler->OnMessage(&smsg.msg);
    crit_.Enter();
    *smsg.ready = true;
    smsg.thread->socketserver()->WakeUp();
  }
  has_sends_ = false;
  crit_.Leave();
}

void Thread::Clear(MessageHandler* phandler, uint32_t id, MessageList* removed) {
  // As in the queue's Clear, payloads are deleted once the lock is released.
  MessageList doomed;
  MessageList* out = removed ? removed : &doomed;
  {
    CritScope cs(&crit_);
    for (auto it = sendlist_.begin(); it != sendlist_.end();) {
      if (it->msg.Match(phandler, id)) {
        out->push_back(std::move(it->msg));
        *it->ready = true;
        it->thread->socketserver()->WakeUp();
        it = sendlist_.erase(it);
      } else {
        ++it;
      }
    }
    ClearInto(phandler, id, out);
  }
  for (Message& msg : doomed) delete msg.pdata;
}

//------------------------------------------------------------------
// AutoThread

AutoThread::AutoThread(SocketServer* ss) : Thread(ss) {
  if (!ThreadManager::Instance()->CurrentThread()) ThreadManager::Instance()->SetCurrent(this);
}

AutoThread::~AutoThread() {
  if (ThreadManager::Instance()->CurrentThread() == this) ThreadManager::Instance()->SetCurrent(nullptr);
}

}  // namespace drell_base
