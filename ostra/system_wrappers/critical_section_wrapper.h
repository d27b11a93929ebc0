// A mutex and its scoped guard. Usable from any thread. A plain lock is the
// default: its holder must not enter it again (Debug builds abort when it
// does, rather than hang). A recursive lock is for the few whose holder is
// called back and enters again; whoever makes one says what re-enters it.
#pragma once

namespace ostra {

class CriticalSectionWrapper {
 public:
  static CriticalSectionWrapper* CreateCriticalSection();
  static CriticalSectionWrapper* CreateRecursiveCriticalSection();
  virtual ~CriticalSectionWrapper() = default;
  virtual void Enter() = 0;
  virtual void Leave() = 0;
};

// Enters in the constructor, leaves in the destructor.
class CriticalSectionScoped {
 public:
  explicit CriticalSectionScoped(CriticalSectionWrapper* lock) : lock_(lock) { lock_->Enter(); }
  explicit CriticalSectionScoped(CriticalSectionWrapper& lock) : lock_(&lock) { lock_->Enter(); }
  ~CriticalSectionScoped() { lock_->Leave(); }
  CriticalSectionScoped(const CriticalSectionScoped&) = delete;
  CriticalSectionScoped& operator=(const CriticalSectionScoped&) = delete;

 private:
  CriticalSectionWrapper* lock_;
};

}  // namespace ostra
