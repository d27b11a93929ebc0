/*
 * Keeps the engine's last error code and initialized flag behind one lock, and traces the error as
 * it is set or read, so the value in a trace line is the one stored at that moment.
 */
#include "ostra/voice_engine/statistics.h"

#include <cstdio>

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {

Statistics::Statistics(uint32_t instanceId)
    : _critPtr(CriticalSectionWrapper::CreateCriticalSection()), _instanceId(instanceId) {}

Statistics::~Statistics() { delete _critPtr; }

int32_t Statistics::SetInitialized() {
  CriticalSectionScoped lock(_critPtr);
  _isInitialized = true;
  return 0;
}

int32_t Statistics::SetUnInitialized() {
  CriticalSectionScoped lock(_critPtr);
  _isInitialized = false;
  return 0;
}

bool Statistics::Initialized() const {
  CriticalSectionScoped lock(_critPtr);
  return _isInitialized;
}

int32_t Statistics::SetLastError(int32_t error) const {
  CriticalSectionScoped lock(_critPtr);
  _lastError = error;
  return 0;
}

// The trace is written while the lock is held, so no other thread can change _lastError between
// storing it and printing it.
int32_t Statistics::SetLastError(int32_t error, TraceLevel level) const {
  CriticalSectionScoped lock(_critPtr);
  _lastError = error;
  Trace::Add(level, kTraceVoice, VoEId(_instanceId, -1), "error code is set to %d", _lastError);
  return 0;
}

int32_t Statistics::SetLastError(int32_t error, TraceLevel level, const char* msg) const {
  CriticalSectionScoped lock(_critPtr);
  char traceMessage[256];
  // A longer text is cut to 255 characters plus the terminator; the error code comes last, so it
  // is what a long msg loses first.
  std::snprintf(traceMessage, sizeof(traceMessage), "%s (error=%d)", msg, error);
  _lastError = error;
  // Passed as an argument to "%s", so that a percent sign in msg is not read as a format.
  Trace::Add(level, kTraceVoice, VoEId(_instanceId, -1), "%s", traceMessage);
  return 0;
}

int32_t Statistics::LastError() const {
  CriticalSectionScoped lock(_critPtr);
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, -1), "LastError() => %d", _lastError);
  return _lastError;
}

}  // namespace ostra
