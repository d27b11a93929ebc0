// The ring of sent packets kept to answer NACKs. Any thread, under its own
// lock.
#pragma once

#include <cstdint>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"

namespace ostra {

class Clock;
class CriticalSectionWrapper;

class RTPPacketHistory {
 public:
  explicit RTPPacketHistory(Clock* clock);
  ~RTPPacketHistory();

  void SetStorePacketsStatus(bool enable, uint16_t numberToStore);
  bool StorePackets() const;
  int32_t PutRTPPacket(const uint8_t* packet, uint16_t packetLength, uint16_t maxPacketLength,
                       int64_t captureTimeMs, StorageType type);
  int32_t ReplaceRTPHeader(const uint8_t* packet, uint16_t sequenceNumber, uint16_t rtpHeaderLength);
  // Copies the packet out; a packet resent less than minElapsedTimeMs ago
  // answers true with length 0.
  bool GetRTPPacket(uint16_t sequenceNumber, uint32_t minElapsedTimeMs, uint8_t* packet, uint16_t* packetLength,
                    int64_t* storedTimeMs, StorageType* type) const;
  void UpdateResendTime(uint16_t sequenceNumber);

 private:
  void VerifyAndAllocatePacketLength(uint16_t packetLength);
  bool FindSeqNum(uint16_t sequenceNumber, int32_t* index) const;

  Clock* clock_;
  CriticalSectionWrapper* critsect_;
  bool store_ = false;
  uint32_t prevIndex_ = 0;
  uint16_t maxPacketLength_ = 0;
  std::vector<std::vector<uint8_t>> storedPackets_;
  std::vector<uint16_t> storedSeqNums_;
  std::vector<uint16_t> storedLengths_;
  std::vector<int64_t> storedTimes_;
  std::vector<int64_t> storedResendTimes_;
  std::vector<StorageType> storedTypes_;
};

}  // namespace ostra
