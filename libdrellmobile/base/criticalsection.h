// A recursive lock shared by the base library's queues, socket server and
// the layers above them. Recursive because a message queue's Clear runs
// under the thread's lock it already holds, and socket-event handlers add and
// remove dispatchers while the server's lock is held.
//
// Thread-safe by construction; usable from any thread.
#pragma once

#include <pthread.h>

namespace drell_base {

class CriticalSection {
 public:
  CriticalSection() {
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mutex_, &attr);
    pthread_mutexattr_destroy(&attr);
  }
  ~CriticalSection() { pthread_mutex_destroy(&mutex_); }
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { pthread_mutex_lock(&mutex_); }
  bool TryEnter() { return pthread_mutex_trylock(&mutex_) == 0; }
  void Leave() { pthread_mutex_unlock(&mutex_); }

 private:
  pthread_mutex_t mutex_;
};

// Holds a CriticalSection for the scope.
class CritScope {
 public:
  explicit CritScope(CriticalSection* cs) : cs_(cs) { cs_->Enter(); }
  ~CritScope() { cs_->Leave(); }
  CritScope(const CritScope&) = delete;
  CritScope& operator=(const CritScope&) = delete;

 private:
  CriticalSection* cs_;
};

}  // namespace drell_base
