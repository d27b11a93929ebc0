// The media-specific part of the RTP receiver. Called on the receive thread
// under the receiver's calls; a strategy keeps its own lock.
#pragma once

#include <cstdint>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"

namespace ostra {

// RTPReceiver deletes the strategy through this type, hence the virtual destructor. Audio and
// video differ in how they treat a payload type change: audio may discard it, video accepts it.
class RTPReceiverStrategy {
 public:
  explicit RTPReceiverStrategy(RtpDataCallback* dataCallback) : data_callback_(dataCallback) {}
  virtual ~RTPReceiverStrategy() = default;

  virtual int32_t ParseRtpPacket(OstraRTPHeader* rtpHeader, const PayloadUnion& specificPayload, bool isRed,
                                 const uint8_t* packet, uint16_t packetLength, int64_t timestampMs,
                                 bool isFirstPacket) = 0;
  virtual int GetFrequencyHz() const = 0;
  virtual RTPAliveType ProcessDeadOrAlive(uint16_t lastPayloadLength) const = 0;
  virtual bool ShouldReportCsrcChanges(uint8_t payloadType) const = 0;
  virtual int32_t OnNewPayloadTypeCreated(const char payloadName[32], int8_t payloadType, uint32_t frequency) = 0;
  virtual int32_t InvokeOnInitializeDecoder(RtpFeedbackCallback* callback, int32_t id, int8_t payloadType,
                                            const char payloadName[32], const PayloadUnion& specificPayload) const = 0;
  // Implementations must write both flags on every path, since the result is returned through them
  // alone.
  virtual void CheckPayloadChanged(int8_t payloadType, PayloadUnion* specificPayload, bool* shouldResetStatistics,
                                   bool* shouldDiscardChanges) = 0;

  // This and the setter take no lock, so the caller has to keep them from running at the same
  // time.
  void GetLastMediaSpecificPayload(PayloadUnion* payload) const { *payload = last_payload_; }
  void SetLastMediaSpecificPayload(const PayloadUnion& payload) { last_payload_ = payload; }

 protected:
  // Borrowed and never deleted here. The module puts a do-nothing callback in place of a null one,
  // so strategies call it unchecked.
  RtpDataCallback* data_callback_;
  PayloadUnion last_payload_;
};

}  // namespace ostra
