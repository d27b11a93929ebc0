// The POSIX critical section; the condition variable waits on its mutex.
// Usable from any thread.
#pragma once

#include <pthread.h>

#include "ostra/system_wrappers/critical_section_wrapper.h"

namespace ostra {

class CriticalSectionPosix : public CriticalSectionWrapper {
 public:
  CriticalSectionPosix();
  ~CriticalSectionPosix() override;
  void Enter() override;
  void Leave() override;
  // True when entered; false, at once, when another thread holds it.
  bool TryEnter();
  pthread_mutex_t* mutex() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace ostra
