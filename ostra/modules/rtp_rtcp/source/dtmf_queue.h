// Telephone events still to be sent: filled from API threads, emptied on the
// capture thread, under the queue's lock.
#pragma once

#include <cstdint>

namespace ostra {

class CriticalSectionWrapper;

constexpr int kDtmfOutbandMax = 20;

class DTMFqueue {
 public:
  DTMFqueue();
  virtual ~DTMFqueue();
  int32_t AddDTMF(uint8_t dtmfKey, uint16_t len, uint8_t level);
  int8_t NextDTMF(uint8_t* dtmfKey, uint16_t* len, uint8_t* level);
  bool PendingDTMF();
  void ResetDTMF();

 private:
  CriticalSectionWrapper* dtmfCritsect_;
  uint8_t nextEmptyIndex_ = 0;
  uint8_t dtmfKey_[kDtmfOutbandMax] = {0};
  uint16_t dtmfLen_[kDtmfOutbandMax] = {0};
  uint8_t dtmfLevel_[kDtmfOutbandMax] = {0};
};

}  // namespace ostra
