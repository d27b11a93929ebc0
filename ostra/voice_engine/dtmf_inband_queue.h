// The bounded queue (20 events) of DTMF events a channel sends in band one
// after the other. API threads add, the capture thread takes; every
// operation takes the object's lock.
#pragma once

#include <cstdint>

namespace ostra {

class CriticalSectionWrapper;

class DtmfInbandQueue {
 public:
  explicit DtmfInbandQueue(int32_t id);
  ~DtmfInbandQueue();
  DtmfInbandQueue(const DtmfInbandQueue&) = delete;
  DtmfInbandQueue& operator=(const DtmfInbandQueue&) = delete;

  // -1 when 20 events are queued.
  int AddDtmf(uint8_t DtmfKey, uint16_t len, uint8_t level);
  // The oldest event's key, or -1 when empty.
  int8_t NextDtmf(uint16_t* len, uint8_t* level);
  bool PendingDtmf();
  void ResetDtmf();

 private:
  static constexpr int kDtmfInbandMax = 20;

  int32_t _id;
  CriticalSectionWrapper* _DtmfCritsect;
  uint8_t _nextEmptyIndex = 0;
  uint8_t _DtmfKey[kDtmfInbandMax] = {0};
  uint16_t _DtmfLen[kDtmfInbandMax] = {0};
  uint8_t _DtmfLevel[kDtmfInbandMax] = {0};
};

}  // namespace ostra
