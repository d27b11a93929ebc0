#include "ostra/voice_engine/dtmf_inband_queue.h"

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

DtmfInbandQueue::DtmfInbandQueue(int32_t id)
    : _id(id), _DtmfCritsect(CriticalSectionWrapper::CreateCriticalSection()) {}

DtmfInbandQueue::~DtmfInbandQueue() { delete _DtmfCritsect; }

int DtmfInbandQueue::AddDtmf(uint8_t key, uint16_t len, uint8_t level) {
  CriticalSectionScoped lock(_DtmfCritsect);
  if (_nextEmptyIndex >= kDtmfInbandMax) {
    Trace::Add(kTraceWarning, kTraceVoice, _id, "DtmfInbandQueue::AddDtmf() unable to add Dtmf tone");
    return -1;
  }
  const int index = _nextEmptyIndex;
  _DtmfKey[index] = key;
  _DtmfLen[index] = len;
  _DtmfLevel[index] = level;
  _nextEmptyIndex++;
  return 0;
}

int8_t DtmfInbandQueue::NextDtmf(uint16_t* len, uint8_t* level) {
  CriticalSectionScoped lock(_DtmfCritsect);
  if (!(_nextEmptyIndex > 0)) return -1;
  const int8_t nextDtmf = static_cast<int8_t>(_DtmfKey[0]);
  *len = _DtmfLen[0];
  *level = _DtmfLevel[0];
  for (int i = 0; i + 1 < _nextEmptyIndex; ++i) {
    _DtmfKey[i] = _DtmfKey[i + 1];
    _DtmfLen[i] = _DtmfLen[i + 1];
    _DtmfLevel[i] = _DtmfLevel[i + 1];
  }
  _nextEmptyIndex--;
  return nextDtmf;
}

bool DtmfInbandQueue::PendingDtmf() {
  CriticalSectionScoped lock(_DtmfCritsect);
  return _nextEmptyIndex > 0;
}

void DtmfInbandQueue::ResetDtmf() {
  CriticalSectionScoped lock(_DtmfCritsect);
  _nextEmptyIndex = 0;
}

}  // namespace ostra
