// A recursive lock shared by the base library's queues, socket server and
// the layers above them. Recursive because a message queue's Clear runs
// under the thread's lock it already holds, and socket-event handlers add and
// remove dispatchers while the server's lock is held. It is the voice
// engine's recursive lock under the base library's name, so that the call
// stack has one recursive lock; new code takes a plain std::mutex.
//
// Thread-safe by construction; usable from any thread.
#pragma once

#include "ostra/system_wrappers/critical_section_posix.h"

namespace drell_base {

class CriticalSection {
 public:
  CriticalSection() = default;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;

  void Enter() { mutex_.Enter(); }
  bool TryEnter() { return mutex_.TryEnter(); }
  void Leave() { mutex_.Leave(); }

 private:
  ostra::CriticalSectionPosix mutex_;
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
