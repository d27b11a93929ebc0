// The RTCP receiver's records: per remote SSRC what it reported, and the
// summary of one received datagram. Guarded by the RTCP receiver's lock; a
// packet summary lives on the receiving thread's stack.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/rtp_rtcp/source/tmmbr_help.h"

namespace ostra {
namespace RTCPHelp {

class RTCPReportBlockInformation {
 public:
  RTCPReportBlock remoteReceiveBlock;
  uint32_t remoteMaxJitter = 0;
  uint16_t RTT = 0;
  uint16_t minRTT = 0;
  uint16_t maxRTT = 0;
  uint16_t avgRTT = 0;
  uint32_t numAverageCalcs = 0;
};

// The TMMBR set may be read directly, but requests must be added through InsertTMMBRItem, which
// also records their time.
class RTCPReceiveInformation {
 public:
  void InsertTMMBRItem(uint32_t senderSSRC, uint32_t bitRateKbit, uint32_t packetOH, int64_t currentTimeMS);
  int32_t GetTMMBRSet(uint32_t sourceIdx, uint32_t targetIdx, TMMBRSet* candidateSet, int64_t currentTimeMS);
  void VerifyAndAllocateTMMBRSet(uint32_t minimumSize);
  void VerifyAndAllocateBoundingSet(uint32_t minimumSize);

  int64_t lastTimeReceived = 0;
  // An FIR command number is 8 bits wide, so -1 matches none and the first request is not taken
  // for a repeat.
  int32_t lastFIRSequenceNumber = -1;
  int64_t lastFIRRequest = 0;
  TMMBRSet TmmbnBoundingSet;
  TMMBRSet TmmbrSet;
  // Set on BYE; the record itself outlives the BYE because it may still hold TMMBR entries.
  bool readyForDelete = false;

 private:
  // Element i is the time in ms at which entry i of TmmbrSet last came, not the time it expires.
  // The list may be longer than the set.
  std::vector<int64_t> _tmmbrSetTimeouts;
};

// Holds 255 characters and the terminator, and reads as an empty string until filled.
struct RTCPCnameInformation {
  char name[256] = {0};
};

class RTCPPacketInformation {
 public:
  // Up to this many NACKed sequence numbers are kept per datagram.
  static constexpr size_t kMaxNackEntries = 20000;

  RTCPPacketInformation() = default;
  void AddVoIPMetric(const RTCPVoIPMetric* metric);
  void AddApplicationData(const uint8_t* data, uint16_t size);
  void ResetNACKPacketIdArray() { nackSequenceNumbers.clear(); }
  // Numbers beyond the cap are dropped silently; those already kept stay.
  void AddNACKPacket(uint16_t packetid) {
    if (nackSequenceNumbers.size() < kMaxNackEntries) nackSequenceNumbers.push_back(packetid);
  }
  void AddReportInfo(uint8_t fraction, uint16_t rtt, uint32_t extendedHighSeqNum, uint32_t j) {
    reportBlock = true;
    fractionLost = fraction;
    roundTripTime = rtt;
    lastReceivedExtendedHighSeqNum = extendedHighSeqNum;
    jitter = j;
  }

  // Handlers OR their bit in here. Fields such as sliPictureId or rpsiPictureId stay zero by
  // default, so the bit tells whether a value was received.
  uint32_t rtcpPacketTypeFlags = 0;
  uint32_t remoteSSRC = 0;
  std::vector<uint16_t> nackSequenceNumbers;
  uint8_t applicationSubType = 0;
  uint32_t applicationName = 0;
  std::vector<uint8_t> applicationData;
  bool reportBlock = false;
  uint8_t fractionLost = 0;
  uint16_t roundTripTime = 0;
  uint32_t lastReceivedExtendedHighSeqNum = 0;
  uint32_t jitter = 0;
  uint32_t interArrivalJitter = 0;
  uint8_t sliPictureId = 0;
  uint64_t rpsiPictureId = 0;
  uint32_t receiverEstimatedMaxBitrate = 0;
  uint32_t ntp_secs = 0;
  uint32_t ntp_frac = 0;
  uint32_t rtp_timestamp = 0;
  // Null unless the datagram held a metric block about our own SSRC.
  std::unique_ptr<RTCPVoIPMetric> VoIPMetric;
};

}  // namespace RTCPHelp
}  // namespace ostra
