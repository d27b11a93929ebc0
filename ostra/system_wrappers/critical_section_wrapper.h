// A recursive mutex and its scoped guard. Usable from any thread; the same
// thread may enter again.
#pragma once

namespace ostra {

class CriticalSectionWrapper {
 public:
  static CriticalSectionWrapper* CreateCriticalSection();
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
