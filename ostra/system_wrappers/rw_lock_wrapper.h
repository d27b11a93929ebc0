// A reader-writer lock. Usable from any thread.
#pragma once

#include <pthread.h>

namespace ostra {

class RWLockWrapper {
 public:
  // Null when the lock cannot be initialized.
  static RWLockWrapper* CreateRWLock();
  // Virtual, since the owner deletes the platform lock through this type.
  virtual ~RWLockWrapper() = default;
  virtual void AcquireLockExclusive() = 0;
  virtual void ReleaseLockExclusive() = 0;
  virtual void AcquireLockShared() = 0;
  virtual void ReleaseLockShared() = 0;
};

// Holds the lock shared for its scope, so several readers can overlap. It keeps a reference, so
// the lock must outlive it.
class ReadLockScoped {
 public:
  explicit ReadLockScoped(RWLockWrapper& lock) : lock_(lock) { lock_.AcquireLockShared(); }
  ~ReadLockScoped() { lock_.ReleaseLockShared(); }
  ReadLockScoped(const ReadLockScoped&) = delete;
  ReadLockScoped& operator=(const ReadLockScoped&) = delete;

 private:
  RWLockWrapper& lock_;
};

// Exclusive for its scope. Taking it while the same thread holds the shared lock can deadlock, as
// there is no upgrade.
class WriteLockScoped {
 public:
  explicit WriteLockScoped(RWLockWrapper& lock) : lock_(lock) { lock_.AcquireLockExclusive(); }
  ~WriteLockScoped() { lock_.ReleaseLockExclusive(); }
  WriteLockScoped(const WriteLockScoped&) = delete;
  WriteLockScoped& operator=(const WriteLockScoped&) = delete;

 private:
  RWLockWrapper& lock_;
};

}  // namespace ostra
