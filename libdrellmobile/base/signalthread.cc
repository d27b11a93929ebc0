#include "libdrellmobile/base/signalthread.h"

namespace drell_base {

SignalThread::SignalThread() : main_(Thread::Current()), worker_(this), state_(kInit), refcount_(1) {
  if (main_) main_->SignalQueueDestroyed.connect(this, &SignalThread::OnMainThreadDestroyed);
  worker_.SetName("SignalThread", this);
}

SignalThread::~SignalThread() {}

bool SignalThread::SetName(const std::string& name, const void* obj) {
  EnterExit ee(this);
  return worker_.SetName(name, obj);
}

void SignalThread::Start() {
  EnterExit ee(this);
  if (kInit == state_ || kComplete == state_) {
    state_ = kRunning;
    OnWorkStart();
    worker_.Start();
  }
}

void SignalThread::Destroy(bool wait) {
  EnterExit ee(this);
  if ((kInit == state_) || (kComplete == state_)) {
    --refcount_;
  } else if (kRunning == state_) {
    state_ = kStopping;
    // The worker may be blocked in its work; it cannot be interrupted, only
    // told to end its loop once the work returns.
    worker_.Quit();
    OnWorkStop();
    // Without a main thread no "done" message will come to release the
    // reference later: wait for the worker now.
    if (wait || !main_) {
      // The worker's final post takes the lock: release it while joining.
      cs_.Leave();
      worker_.Stop();
      cs_.Enter();
      --refcount_;
    }
  }
}

void SignalThread::OnMessage(Message* msg) {
  EnterExit ee(this);
  if (ST_MSG_WORKER_DONE == msg->message_id) {
    OnWorkDone();
    bool do_delete = false;
    if (kRunning == state_) {
      state_ = kComplete;
    } else {
      do_delete = true;
    }
    if (kStopping != state_) {
      // Before signalling, so that a handler may Start again.
      worker_.Stop();
      SignalWorkDone(this);
    }
    if (do_delete) --refcount_;
  }
}

void SignalThread::Run() {
  DoWork();
  {
    EnterExit ee(this);
    // The starting thread may be in its destructor right now (its queue
    // tells us only once the Thread part is gone): call the queue's Post
    // directly, so the object's changing dynamic type is never consulted.
    if (main_) main_->MessageQueue::Post(this, ST_MSG_WORKER_DONE);
  }
}

void SignalThread::OnMainThreadDestroyed() {
  EnterExit ee(this);
  main_ = nullptr;
}

}  // namespace drell_base
