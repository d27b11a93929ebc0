// The engine's last-error record. Any thread; each operation takes the
// record's own lock. Owned by the engine's shared data.
#pragma once

#include <cstdint>

#include "ostra/system_wrappers/trace.h"

namespace ostra {

class CriticalSectionWrapper;

class Statistics {
 public:
  explicit Statistics(uint32_t instanceId);
  ~Statistics();
  Statistics(const Statistics&) = delete;
  Statistics& operator=(const Statistics&) = delete;

  int32_t SetInitialized();
  int32_t SetUnInitialized();
  bool Initialized() const;
  int32_t SetLastError(int32_t error) const;
  int32_t SetLastError(int32_t error, TraceLevel level) const;
  int32_t SetLastError(int32_t error, TraceLevel level, const char* msg) const;
  int32_t LastError() const;

 private:
  CriticalSectionWrapper* _critPtr;
  const uint32_t _instanceId;
  mutable int32_t _lastError = 0;
  bool _isInitialized = false;
};

}  // namespace ostra
