// Blocking work (host-name resolution) goes to a worker thread of its own
// that ends with the work; the result comes back to the starting thread, where
// SignalWorkDone is emitted when the worker's "done" message is dispatched.
// The owner never deletes the object; it calls Destroy, which may abandon
// running work without waiting (the object then deletes itself when the
// worker ends).
//
// Start, Destroy, OnWorkStart, OnWorkDone and SignalWorkDone belong to the
// starting thread; DoWork runs on the worker.
#pragma once

#include <string>

#include "libdrellmobile/base/criticalsection.h"
#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/base/thread.h"

namespace drell_base {

class SignalThread : public sigslot::has_slots<>, protected MessageHandler {
 public:
  SignalThread();

  bool SetName(const std::string& name, const void* obj);
  void Start();
  // Gives up the owner's reference. With `wait`, running work is stopped and
  // joined first; without, the object goes when the worker ends.
  void Destroy(bool wait);

  sigslot::signal1<SignalThread*> SignalWorkDone;

  enum { ST_MSG_WORKER_DONE = 0, ST_MSG_FIRST_AVAILABLE };

 protected:
  ~SignalThread() override;

  Thread* worker() { return &worker_; }

  virtual void OnWorkStart() {}
  virtual void DoWork() = 0;
  virtual void OnWorkStop() {}
  virtual void OnWorkDone() {}

  void OnMessage(Message* msg) override;

 private:
  enum State { kInit = 0, kRunning = 1, kComplete = 3, kStopping = 4 };

  class Worker : public Thread {
   public:
    explicit Worker(SignalThread* parent) : parent_(parent) {}
    ~Worker() override { Stop(); }
    void Run() override { parent_->Run(); }

   private:
    SignalThread* parent_;
  };

  // Takes the lock and a reference for a public operation; drops the
  // reference on exit and deletes the object when it was the last.
  class EnterExit {
   public:
    explicit EnterExit(SignalThread* t) : t_(t) {
      t_->cs_.Enter();
      ++t_->refcount_;
    }
    ~EnterExit() {
      bool d = (0 == --t_->refcount_);
      t_->cs_.Leave();
      if (d) delete t_;
    }

   private:
    SignalThread* t_;
  };

  void Run();
  void OnMainThreadDestroyed();

  Thread* main_;
  Worker worker_;
  CriticalSection cs_;
  State state_;
  int refcount_;
};

}  // namespace drell_base
