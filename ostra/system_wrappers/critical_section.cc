/*
 * Creates plain and recursive locks over one pthread mutex whose type is chosen at construction.
 * Enter and Leave must pair up on the same thread, a recursive lock needing one Leave for each
 * Enter.
 */
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "ostra/system_wrappers/critical_section_posix.h"

namespace ostra {

CriticalSectionWrapper* CriticalSectionWrapper::CreateCriticalSection() {
  return new CriticalSectionPosix(CriticalSectionPosix::Kind::kPlain);
}

CriticalSectionWrapper* CriticalSectionWrapper::CreateRecursiveCriticalSection() {
  return new CriticalSectionPosix(CriticalSectionPosix::Kind::kRecursive);
}

CriticalSectionPosix::CriticalSectionPosix(Kind kind) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
#ifdef NDEBUG
  const int plainType = PTHREAD_MUTEX_NORMAL;
#else
  // Error-checking, so that a holder entering again is caught, not hung.
  const int plainType = PTHREAD_MUTEX_ERRORCHECK;
#endif
  // A recursive lock keeps its type in both build modes; only the plain one depends on NDEBUG.
  pthread_mutexattr_settype(&attr, kind == Kind::kRecursive ? PTHREAD_MUTEX_RECURSIVE : plainType);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

CriticalSectionPosix::~CriticalSectionPosix() { pthread_mutex_destroy(&mutex_); }

void CriticalSectionPosix::Enter() {
  // Only the error-checking type reports EDEADLK here. With PTHREAD_MUTEX_NORMAL a holder that
  // enters again blocks forever.
  if (pthread_mutex_lock(&mutex_) == EDEADLK) {
    std::fprintf(stderr, "CriticalSectionPosix: a plain lock was entered again by the thread that holds it\n");
    std::abort();
  }
}

void CriticalSectionPosix::Leave() { pthread_mutex_unlock(&mutex_); }

// Even a recursive lock must be left once for each success.
bool CriticalSectionPosix::TryEnter() { return pthread_mutex_trylock(&mutex_) == 0; }

}  // namespace ostra
