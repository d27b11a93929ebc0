#include "ostra/modules/rtp_rtcp/source/rtp_packet_history.h"

#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

RTPPacketHistory::RTPPacketHistory(Clock* clock)
    : clock_(clock), critsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

RTPPacketHistory::~RTPPacketHistory() { delete critsect_; }

void RTPPacketHistory::SetStorePacketsStatus(bool enable, uint16_t numberToStore) {
  CriticalSectionScoped cs(critsect_);
  if (enable) {
    if (store_) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, -1, "SetStorePacketsStatus already set, number: %d", numberToStore);
      return;
    }
    store_ = true;
    storedPackets_.assign(numberToStore, {});
    storedSeqNums_.assign(numberToStore, 0);
    storedLengths_.assign(numberToStore, 0);
    storedTimes_.assign(numberToStore, 0);
    storedResendTimes_.assign(numberToStore, 0);
    storedTypes_.assign(numberToStore, kDontStore);
    prevIndex_ = 0;
  } else {
    store_ = false;
    storedPackets_.clear();
    storedSeqNums_.clear();
    storedLengths_.clear();
    storedTimes_.clear();
    storedResendTimes_.clear();
    storedTypes_.clear();
    prevIndex_ = 0;
    maxPacketLength_ = 0;
  }
}

bool RTPPacketHistory::StorePackets() const {
  CriticalSectionScoped cs(critsect_);
  return store_;
}

void RTPPacketHistory::VerifyAndAllocatePacketLength(uint16_t packetLength) {
  if (packetLength <= maxPacketLength_) return;
  for (auto& buffer : storedPackets_) buffer.resize(packetLength, 0);
  maxPacketLength_ = packetLength;
}

int32_t RTPPacketHistory::PutRTPPacket(const uint8_t* packet, uint16_t packetLength, uint16_t maxPacketLength,
                                       int64_t captureTimeMs, StorageType type) {
  if (type == kDontStore) return 0;
  CriticalSectionScoped cs(critsect_);
  if (!store_ || storedPackets_.empty()) return 0;
  VerifyAndAllocatePacketLength(maxPacketLength);
  if (packetLength > maxPacketLength_) {
    Trace::Add(kTraceError, kTraceRtpRtcp, -1, "Failed to store RTP packet, length: %d", packetLength);
    return -1;
  }
  const uint16_t seqNum = ReadBigEndian16(packet + 2);
  memcpy(storedPackets_[prevIndex_].data(), packet, packetLength);
  storedSeqNums_[prevIndex_] = seqNum;
  storedLengths_[prevIndex_] = packetLength;
  storedTimes_[prevIndex_] = captureTimeMs > 0 ? captureTimeMs : clock_->TimeInMilliseconds();
  storedResendTimes_[prevIndex_] = 0;
  storedTypes_[prevIndex_] = type;
  ++prevIndex_;
  if (prevIndex_ >= storedSeqNums_.size()) prevIndex_ = 0;
  return 0;
}

bool RTPPacketHistory::FindSeqNum(uint16_t sequenceNumber, int32_t* index) const {
  const int32_t size = static_cast<int32_t>(storedSeqNums_.size());
  if (size == 0) return false;
  int32_t newest = static_cast<int32_t>(prevIndex_) - 1;
  if (newest < 0) newest = size - 1;
  const int32_t guess = newest - static_cast<int16_t>(storedSeqNums_[newest] - sequenceNumber);
  int32_t found = -1;
  if (guess >= 0 && guess < size && storedSeqNums_[guess] == sequenceNumber) {
    found = guess;
  } else {
    for (int32_t i = 0; i < size; ++i) {
      if (storedSeqNums_[i] == sequenceNumber) {
        found = i;
        break;
      }
    }
  }
  if (found < 0) return false;
  *index = found;
  return true;
}

int32_t RTPPacketHistory::ReplaceRTPHeader(const uint8_t* packet, uint16_t sequenceNumber, uint16_t rtpHeaderLength) {
  CriticalSectionScoped cs(critsect_);
  if (!store_) return 0;
  if (rtpHeaderLength > maxPacketLength_) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "Failed to replace RTP packet, length: %d", rtpHeaderLength);
    return -1;
  }
  int32_t index = 0;
  if (!FindSeqNum(sequenceNumber, &index)) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "No match for getting seqNum %u", sequenceNumber);
    return -1;
  }
  const uint16_t length = storedLengths_[index];
  if (length == 0 || length > maxPacketLength_) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "No match for getting seqNum %u, len %d", sequenceNumber, length);
    return -1;
  }
  memcpy(storedPackets_[index].data(), packet, rtpHeaderLength);
  return 0;
}

bool RTPPacketHistory::GetRTPPacket(uint16_t sequenceNumber, uint32_t minElapsedTimeMs, uint8_t* packet,
                                    uint16_t* packetLength, int64_t* storedTimeMs, StorageType* type) const {
  CriticalSectionScoped cs(critsect_);
  if (!store_) return false;
  int32_t index = 0;
  if (!FindSeqNum(sequenceNumber, &index)) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "No match for getting seqNum %u", sequenceNumber);
    return false;
  }
  const uint16_t length = storedLengths_[index];
  if (length == 0 || length > maxPacketLength_) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "No match for getting seqNum %u, len %d", sequenceNumber, length);
    return false;
  }
  if (length > *packetLength) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, -1, "Input buffer too short for packet %u", sequenceNumber);
    return false;
  }
  const int64_t now = clock_->TimeInMilliseconds();
  if (minElapsedTimeMs > 0 && now - storedResendTimes_[index] < static_cast<int64_t>(minElapsedTimeMs)) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, -1, "Skip getting packet %u, packet recently resent.", sequenceNumber);
    *packetLength = 0;
    return true;
  }
  memcpy(packet, storedPackets_[index].data(), length);
  *packetLength = length;
  *storedTimeMs = storedTimes_[index];
  *type = storedTypes_[index];
  return true;
}

void RTPPacketHistory::UpdateResendTime(uint16_t sequenceNumber) {
  CriticalSectionScoped cs(critsect_);
  int32_t index = 0;
  if (!store_ || !FindSeqNum(sequenceNumber, &index)) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, -1, "Failed to update resend time, seq num: %u.", sequenceNumber);
    return;
  }
  storedResendTimes_[index] = clock_->TimeInMilliseconds();
}

}  // namespace ostra
