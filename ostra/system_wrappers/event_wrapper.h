// An auto-reset event with an optional periodic or one-shot timer. Usable
// from any thread; state changes happen under the event's mutex, the timer
// runs on its own thread "Ostra_event_timer_thread".
#pragma once

#include <pthread.h>

#include <ctime>

namespace ostra {

enum EventTypeWrapper { kEventSignaled = 1, kEventError = 2, kEventTimeout = 3 };

class ThreadWrapper;

class EventWrapper {
 public:
  static EventWrapper* Create();
  virtual ~EventWrapper() = default;
  virtual bool Set() = 0;
  virtual bool Reset() = 0;
  virtual EventTypeWrapper Wait(unsigned long maxTime) = 0;
  virtual bool StartTimer(bool periodic, unsigned long time) = 0;
  virtual bool StopTimer() = 0;
  // No keyboard state on this platform.
  static int KeyPressed() { return -1; }
};

class EventPosix : public EventWrapper {
 public:
  static EventPosix* Make();
  ~EventPosix() override;
  bool Set() override;
  bool Reset() override;
  EventTypeWrapper Wait(unsigned long maxTime) override;
  // Waits until the absolute wall-clock deadline.
  EventTypeWrapper Wait(const timespec& deadline);
  bool StartTimer(bool periodic, unsigned long time) override;
  bool StopTimer() override;

 private:
  enum State { kUp = 1, kDown = 2 };
  EventPosix() = default;
  int Construct();
  static bool Run(void* obj);
  bool Process();

  State state_ = kDown;
  pthread_mutex_t mutex_;
  pthread_cond_t cond_;
  ThreadWrapper* timerThread_ = nullptr;
  EventPosix* timerEvent_ = nullptr;
  bool periodic_ = false;
  unsigned long time_ = 0;
  timespec tCreate_{0, 0};
  unsigned long count_ = 0;
  bool constructed_ = false;
};

}  // namespace ostra
