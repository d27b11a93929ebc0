#include "ostra/system_wrappers/critical_section_posix.h"

namespace ostra {

CriticalSectionWrapper* CriticalSectionWrapper::CreateCriticalSection() { return new CriticalSectionPosix(); }

CriticalSectionPosix::CriticalSectionPosix() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&mutex_, &attr);
  pthread_mutexattr_destroy(&attr);
}

CriticalSectionPosix::~CriticalSectionPosix() { pthread_mutex_destroy(&mutex_); }

void CriticalSectionPosix::Enter() { pthread_mutex_lock(&mutex_); }

void CriticalSectionPosix::Leave() { pthread_mutex_unlock(&mutex_); }

bool CriticalSectionPosix::TryEnter() { return pthread_mutex_trylock(&mutex_) == 0; }

}  // namespace ostra
