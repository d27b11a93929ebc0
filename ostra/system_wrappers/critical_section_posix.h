// The POSIX critical section, plain or recursive; the condition variable
// waits on its mutex. Usable from any thread.
#pragma once

#include <pthread.h>

#include "ostra/system_wrappers/critical_section_wrapper.h"

namespace ostra {

class CriticalSectionPosix : public CriticalSectionWrapper {
 public:
  enum class Kind { kPlain, kRecursive };

  // Recursive unless asked: the base library's lock is one of these.
  explicit CriticalSectionPosix(Kind kind = Kind::kRecursive);
  ~CriticalSectionPosix() override;
  CriticalSectionPosix(const CriticalSectionPosix&) = delete;
  CriticalSectionPosix& operator=(const CriticalSectionPosix&) = delete;
  // A plain lock entered again by its holder aborts in Debug builds.
  void Enter() override;
  void Leave() override;
  // True when entered; false, at once, when another thread holds it (and,
  // for a plain lock, when this one does).
  bool TryEnter();
  pthread_mutex_t* mutex() { return &mutex_; }

 private:
  pthread_mutex_t mutex_;
};

}  // namespace ostra
