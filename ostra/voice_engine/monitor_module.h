// A process-thread module that calls its observer once a second. Process
// runs on the process thread and calls the observer under the module's
// lock, which also guards (de)registration.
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
