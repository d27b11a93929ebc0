// The audio strategy of the RTP receiver: telephone events, comfort noise,
// single-block RED, and delivery to the channel. Receive thread; its lock
// guards its payload types and event set and is not held in the callback.
#pragma once

#include <cstdint>
#include <set>

#include "ostra/modules/rtp_rtcp/source/rtp_receiver_strategy.h"

namespace ostra {

class CriticalSectionWrapper;

// Created by the module, which keeps a pointer of this type to reach the telephone-event settings,
// while RTPReceiver owns and deletes the object through the base class.
class RTPReceiverAudio : public RTPReceiverStrategy {
 public:
  RTPReceiverAudio(int32_t id, RtpDataCallback* dataCallback, RtpAudioFeedbackCallback* incomingMessagesCallback);
  ~RTPReceiverAudio() override;

  int32_t ParseRtpPacket(OstraRTPHeader* rtpHeader, const PayloadUnion& specificPayload, bool isRed,
                         const uint8_t* packet, uint16_t packetLength, int64_t timestampMs,
                         bool isFirstPacket) override;
  int GetFrequencyHz() const override;
  RTPAliveType ProcessDeadOrAlive(uint16_t lastPayloadLength) const override;
  bool ShouldReportCsrcChanges(uint8_t payloadType) const override;
  int32_t OnNewPayloadTypeCreated(const char payloadName[32], int8_t payloadType, uint32_t frequency) override;
  int32_t InvokeOnInitializeDecoder(RtpFeedbackCallback* callback, int32_t id, int8_t payloadType,
                                    const char payloadName[32], const PayloadUnion& specificPayload) const override;
  void CheckPayloadChanged(int8_t payloadType, PayloadUnion* specificPayload, bool* shouldResetStatistics,
                           bool* shouldDiscardChanges) override;

  bool TelephoneEventPayloadType(int8_t payloadType) const;
  // Not const: it records the comfort-noise type and whether G.722 came last, so calling it twice
  // for a packet can lose the change flag.
  bool CNGPayloadType(int8_t payloadType, uint32_t* frequency, bool* cngPayloadTypeHasChanged);
  int32_t SetTelephoneEventForwardToDecoder(bool forwardToDecoder);
  bool TelephoneEventForwardToDecoder() const;
  // The events currently reported, lowest first.
  std::set<uint8_t> TelephoneEvents() const;

 private:
  // Returns 0 without a callback for an empty payload and for events that are not forwarded;
  // otherwise the callback's result is passed up.
  int32_t ParseAudioCodecSpecific(OstraRTPHeader* rtpHeader, const uint8_t* payloadData, uint16_t payloadLength,
                                  const AudioPayload& audioSpecific, bool isRED);

  int32_t id_;
  CriticalSectionWrapper* criticalSectionRtpReceiverAudio_;
  // The rate reported until the first packet that is not a telephone event.
  uint32_t lastReceivedFrequency_ = 8000;
  bool telephoneEvent_ = false;
  bool telephoneEventForwardToDecoder_ = false;
  bool telephoneEventDetectEndOfTone_ = false;
  // The value -1 stands for no registered type here and in the payload type fields below; RTP
  // types run from 0 to 127.
  int8_t telephoneEventPayloadType_ = -1;
  // Holds events that have started and not yet ended. The order matters, as the forwarding test
  // looks at the first entry only.
  std::set<uint8_t> telephoneEventReported_;
  int8_t cngNBPayloadType_ = -1;
  int8_t cngWBPayloadType_ = -1;
  int8_t cngSWBPayloadType_ = -1;
  int8_t cngFBPayloadType_ = -1;
  // The comfort-noise type last received, unlike the four above, which hold what was registered.
  int8_t cngPayloadType_ = -1;
  int8_t G722PayloadType_ = -1;
  bool lastReceivedG722_ = false;
  RtpAudioFeedbackCallback* cbAudioFeedback_;
};

}  // namespace ostra
