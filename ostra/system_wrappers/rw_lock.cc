/*
 * Implements the reader-writer lock over pthread_rwlock_t and hands it out through the factory,
 * which returns a lock after successful initialization or null. The caller owns the result.
 */
#include "ostra/system_wrappers/rw_lock_wrapper.h"

namespace ostra {
namespace {

class RWLockPosix : public RWLockWrapper {
 public:
  bool Init() { return pthread_rwlock_init(&lock_, nullptr) == 0; }
  ~RWLockPosix() override {
    // Destroying an rwlock whose init failed is undefined, and CreateRWLock deletes such an
    // object.
    if (initialized_) pthread_rwlock_destroy(&lock_);
  }
  void AcquireLockExclusive() override { pthread_rwlock_wrlock(&lock_); }
  void ReleaseLockExclusive() override { pthread_rwlock_unlock(&lock_); }
  void AcquireLockShared() override { pthread_rwlock_rdlock(&lock_); }
  void ReleaseLockShared() override { pthread_rwlock_unlock(&lock_); }
  bool initialized_ = false;

 private:
  pthread_rwlock_t lock_;
};

}  // namespace

RWLockWrapper* RWLockWrapper::CreateRWLock() {
  auto* lock = new RWLockPosix();
  lock->initialized_ = lock->Init();
  if (!lock->initialized_) {
    delete lock;
    return nullptr;
  }
  return lock;
}

}  // namespace ostra
