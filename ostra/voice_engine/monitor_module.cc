#include "ostra/voice_engine/monitor_module.h"

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/tick_util.h"

namespace ostra {

MonitorModule::MonitorModule()
    : _callbackCritSect(CriticalSectionWrapper::CreateCriticalSection()),
      _lastProcessTime(static_cast<int32_t>(TickTime::MillisecondTimestamp())) {}

MonitorModule::~MonitorModule() { delete _callbackCritSect; }

int32_t MonitorModule::RegisterObserver(MonitorObserver& observer) {
  CriticalSectionScoped lock(_callbackCritSect);
  if (_observerPtr) return -1;
  _observerPtr = &observer;
  return 0;
}

int32_t MonitorModule::DeRegisterObserver() {
  CriticalSectionScoped lock(_callbackCritSect);
  _observerPtr = nullptr;
  return 0;
}

int32_t MonitorModule::ChangeUniqueId(const int32_t /*id*/) { return 0; }

int32_t MonitorModule::TimeUntilNextProcess() {
  const int32_t now = static_cast<int32_t>(TickTime::MillisecondTimestamp());
  return _lastProcessTime - now + 1000;
}

int32_t MonitorModule::Process() {
  _lastProcessTime = static_cast<int32_t>(TickTime::MillisecondTimestamp());
  CriticalSectionScoped lock(_callbackCritSect);
  if (_observerPtr) _observerPtr->OnPeriodicProcess();
  return 0;
}

}  // namespace ostra
