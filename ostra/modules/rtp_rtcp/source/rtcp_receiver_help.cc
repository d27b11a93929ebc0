/*
 * Keeps the bandwidth requests (TMMBR) of a remote sender and collects metrics and APP data for
 * the summary of one datagram. A request and the time it last came share an index in two separate
 * containers, so both must grow and shrink together. InsertTMMBRItem renews or appends a request,
 * and GetTMMBRSet copies one out or drops it once stale.
 */
#include "ostra/modules/rtp_rtcp/source/rtcp_receiver_help.h"

namespace ostra {
namespace RTCPHelp {

void RTCPPacketInformation::AddVoIPMetric(const RTCPVoIPMetric* metric) {
  VoIPMetric = std::make_unique<RTCPVoIPMetric>(*metric);
}

void RTCPPacketInformation::AddApplicationData(const uint8_t* data, uint16_t size) {
  // The 16-bit length caps what one datagram can collect.
  const size_t room = 0xffff - applicationData.size();
  applicationData.insert(applicationData.end(), data, data + (size < room ? size : room));
}

void RTCPReceiveInformation::VerifyAndAllocateBoundingSet(uint32_t minimumSize) {
  TmmbnBoundingSet.VerifyAndAllocateSet(minimumSize);
}

void RTCPReceiveInformation::VerifyAndAllocateTMMBRSet(uint32_t minimumSize) {
  TmmbrSet.VerifyAndAllocateSetKeepingData(minimumSize);
  // The list of times only grows here, so existing indexes and their times stay valid.
  if (_tmmbrSetTimeouts.size() < minimumSize) _tmmbrSetTimeouts.resize(minimumSize, 0);
}

void RTCPReceiveInformation::InsertTMMBRItem(uint32_t senderSSRC, uint32_t bitRateKbit, uint32_t packetOH,
                                             int64_t currentTimeMS) {
  for (uint32_t i = 0; i < TmmbrSet.lengthOfSet(); ++i) {
    if (TmmbrSet.Ssrc(static_cast<int>(i)) == senderSSRC) {
      TmmbrSet.SetEntry(i, bitRateKbit, packetOH, senderSSRC);
      _tmmbrSetTimeouts[i] = currentTimeMS;
      return;
    }
  }
  // Makes room for one more entry in both containers before either is written at the new index.
  VerifyAndAllocateTMMBRSet(TmmbrSet.lengthOfSet() + 1);
  const uint32_t index = TmmbrSet.lengthOfSet();
  TmmbrSet.AddEntry(bitRateKbit, packetOH, senderSSRC);
  _tmmbrSetTimeouts[index] = currentTimeMS;
}

int32_t RTCPReceiveInformation::GetTMMBRSet(uint32_t sourceIdx, uint32_t targetIdx, TMMBRSet* candidateSet,
                                            int64_t currentTimeMS) {
  if (sourceIdx >= TmmbrSet.lengthOfSet() || targetIdx >= candidateSet->sizeOfSet()) return -1;
  // A request not renewed within 25 s is dropped.
  if (currentTimeMS - _tmmbrSetTimeouts[sourceIdx] > 25000) {
    TmmbrSet.RemoveEntry(sourceIdx);
    _tmmbrSetTimeouts.erase(_tmmbrSetTimeouts.begin() + sourceIdx);
    // Erasing moved the later times down by one; the added zero restores the list's length.
    _tmmbrSetTimeouts.push_back(0);
    return -1;
  }
  candidateSet->SetEntry(targetIdx, TmmbrSet.Tmmbr(static_cast<int>(sourceIdx)),
                         TmmbrSet.PacketOH(static_cast<int>(sourceIdx)), TmmbrSet.Ssrc(static_cast<int>(sourceIdx)));
  return 0;
}

}  // namespace RTCPHelp
}  // namespace ostra
