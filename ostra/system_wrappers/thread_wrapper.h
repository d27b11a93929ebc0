// A thread object that calls its run function again while it returns true
// and it is alive. Usable from any thread; the alive and dead flags are read
// and written under its critical section.
#pragma once

#include <pthread.h>

namespace ostra {

typedef bool (*ThreadRunFunction)(void*);

enum ThreadPriority {
  kLowPriority = 1,
  kNormalPriority = 2,
  kHighPriority = 3,
  kHighestPriority = 4,
  kRealtimePriority = 5
};

class CriticalSectionWrapper;
class EventWrapper;

class ThreadWrapper {
 public:
  static const int kThreadMaxNameLength = 64;

  // Null when the thread attributes cannot be set up.
  static ThreadWrapper* CreateThread(ThreadRunFunction func, void* obj, ThreadPriority prio = kNormalPriority,
                                     const char* threadName = nullptr);
  // The calling thread's kernel id (shown in trace lines).
  static unsigned int GetThreadId();

  virtual ~ThreadWrapper() = default;
  virtual void SetNotAlive() = 0;
  // True once the new thread runs (its start event came); the id argument
  // is left unchanged.
  virtual bool Start(unsigned int& id) = 0;
  virtual bool SetAffinity(const int* processorNumbers, unsigned int amountOfProcessors) = 0;
  // True once the thread ended (within about 10 s).
  virtual bool Stop() = 0;
};

class ThreadPosix : public ThreadWrapper {
 public:
  ThreadPosix(ThreadRunFunction func, void* obj, ThreadPriority prio, const char* threadName);
  ~ThreadPosix() override;
  int Construct();
  void SetNotAlive() override;
  bool Start(unsigned int& id) override;
  bool SetAffinity(const int* processorNumbers, unsigned int amountOfProcessors) override;
  bool Stop() override;

  const char* name() const { return name_; }

 private:
  static void* StartThread(void* self);
  void Run();

  ThreadRunFunction runFunction_;
  void* obj_;
  CriticalSectionWrapper* critsect_;
  bool alive_ = false;
  bool dead_ = true;
  bool startFailed_ = false;
  ThreadPriority prio_;
  EventWrapper* event_;
  char name_[kThreadMaxNameLength];
  bool setThreadName_ = false;
  pthread_attr_t attr_;
  bool attrInitialized_ = false;
  pthread_t thread_ = 0;
};

}  // namespace ostra
