// The part every component shares: its per-channel core instances (handles),
// created on first enable and rebuilt when the module re-initializes. Runs
// under the owning module's lock.
#pragma once

#include <vector>

namespace ostra {

class AudioProcessingImpl;

class ProcessingComponent {
 public:
  explicit ProcessingComponent(const AudioProcessingImpl* apm) : apm_(apm) {}
  virtual ~ProcessingComponent() = default;

  virtual int Initialize();
  virtual int Destroy();
  virtual int Configure();

  bool is_component_enabled() const { return enabled_; }

 protected:
  int EnableComponent(bool enable);
  void* handle(int index) const { return handles_[index]; }
  int num_handles() const { return num_handles_; }

 private:
  virtual void* CreateHandle() const = 0;
  virtual int InitializeHandle(void* handle) const = 0;
  virtual int ConfigureHandle(void* handle) const = 0;
  virtual int DestroyHandle(void* handle) const = 0;
  virtual int num_handles_required() const = 0;
  virtual int GetHandleError(void* handle) const = 0;

  const AudioProcessingImpl* apm_;  // owns this component
  std::vector<void*> handles_;
  bool initialized_ = false;
  bool enabled_ = false;
  int num_handles_ = 0;
};

}  // namespace ostra
