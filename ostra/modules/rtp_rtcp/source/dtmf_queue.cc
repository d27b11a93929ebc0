/*
 * Keeps events first in, first out in three parallel arrays. One index is both the count and the
 * next free slot, so the oldest event sits in slot 0 and a removal shifts the others down.
 */
#include "ostra/modules/rtp_rtcp/source/dtmf_queue.h"

#include <cstring>

#include "ostra/system_wrappers/critical_section_wrapper.h"

namespace ostra {

DTMFqueue::DTMFqueue() : dtmfCritsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

DTMFqueue::~DTMFqueue() { delete dtmfCritsect_; }

int32_t DTMFqueue::AddDTMF(uint8_t key, uint16_t len, uint8_t level) {
  CriticalSectionScoped lock(dtmfCritsect_);
  // A full queue refuses the new event and keeps the old ones.
  if (nextEmptyIndex_ >= kDtmfOutbandMax) return -1;
  dtmfKey_[nextEmptyIndex_] = key;
  dtmfLen_[nextEmptyIndex_] = len;
  dtmfLevel_[nextEmptyIndex_] = level;
  ++nextEmptyIndex_;
  return 0;
}

int8_t DTMFqueue::NextDTMF(uint8_t* dtmfKey, uint16_t* len, uint8_t* level) {
  CriticalSectionScoped lock(dtmfCritsect_);
  if (nextEmptyIndex_ == 0) return -1;
  *dtmfKey = dtmfKey_[0];
  *len = dtmfLen_[0];
  *level = dtmfLevel_[0];
  // At least 1 is queued here, so this cannot go below zero; with three queued, two move down.
  const size_t rest = nextEmptyIndex_ - 1u;
  memmove(dtmfKey_, dtmfKey_ + 1, rest * sizeof(uint8_t));
  memmove(dtmfLen_, dtmfLen_ + 1, rest * sizeof(uint16_t));
  memmove(dtmfLevel_, dtmfLevel_ + 1, rest * sizeof(uint8_t));
  --nextEmptyIndex_;
  return 0;
}

bool DTMFqueue::PendingDTMF() {
  CriticalSectionScoped lock(dtmfCritsect_);
  return nextEmptyIndex_ > 0;
}

void DTMFqueue::ResetDTMF() {
  CriticalSectionScoped lock(dtmfCritsect_);
  // The arrays need no clearing: slots from the index on are written before they are read.
  nextEmptyIndex_ = 0;
}

}  // namespace ostra
