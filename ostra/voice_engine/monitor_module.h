// Module driven by the process thread that notifies an observer every
// second. Process() invokes the observer while holding the module lock; the
// same lock protects registering and deregistering the observer, so an
// observer cannot be removed mid-callback.
#pragma once

#include <cstdint>

#include "ostra/modules/utility/module.h"

namespace ostra {

class CriticalSectionWrapper;

class MonitorObserver {
 public:
  virtual void OnPeriodicProcess() = 0;

 protected:
  virtual ~MonitorObserver() = default;
};

class MonitorModule : public Module {
 public:
  MonitorModule();
  ~MonitorModule() override;
  MonitorModule(const MonitorModule&) = delete;
  MonitorModule& operator=(const MonitorModule&) = delete;

  // -1 when one is registered.
  int32_t RegisterObserver(MonitorObserver& observer);
  int32_t DeRegisterObserver();

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

 private:
  MonitorObserver* _observerPtr = nullptr;
  CriticalSectionWrapper* _callbackCritSect;
  int32_t _lastProcessTime;
};

}  // namespace ostra
