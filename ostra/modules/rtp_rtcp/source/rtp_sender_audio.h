// The audio sub-sender: one RTP packet per encoded frame, speech-burst
// markers, out-of-band telephone events, the audio-level element and RED.
// SendAudio runs on the capture thread, the settings on API threads; the
// send lock is never held while the RTP sender sends or the callback runs.
#pragma once

#include <cstdint>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/modules/rtp_rtcp/source/dtmf_queue.h"

namespace ostra {

class Clock;
class CriticalSectionWrapper;
class RTPSenderInterface;

class RTPSenderAudio : public DTMFqueue {
 public:
  RTPSenderAudio(int32_t id, Clock* clock, RTPSenderInterface* rtpSender);
  ~RTPSenderAudio() override;

  int32_t RegisterAudioPayload(const char payloadName[32], int8_t payloadType, uint32_t frequency,
                               uint8_t channels, uint32_t rate, Payload*& payload);
  int32_t SendAudio(FrameType frameType, int8_t payloadType, uint32_t captureTimeStamp, const uint8_t* payloadData,
                    uint32_t payloadSize, const RTPFragmentationHeader* fragmentation);
  // The RTP clock rate of what is sent: the current payload's.
  int AudioFrequency() const;
  // Follows the payload that is about to be sent.
  void SetAudioFrequency(uint32_t frequency);
  int32_t SetAudioPacketSize(uint16_t packetSizeSamples);
  int32_t SetAudioLevelIndicationStatus(bool enable, uint8_t id);
  int32_t AudioLevelIndicationStatus(bool& enable, uint8_t& id) const;
  int32_t SetAudioLevel(uint8_t levelDBov);
  int32_t SendTelephoneEvent(uint8_t key, uint16_t time, uint8_t level);
  bool SendTelephoneEventActive(int8_t& telephoneEvent) const;
  int32_t SetRED(int8_t payloadType);
  int32_t RED(int8_t& payloadType) const;
  int32_t RegisterAudioCallback(RtpAudioFeedbackCallback* messagesCallback);

 private:
  int32_t SendTelephoneEventPacket(bool ended, uint32_t dtmfTimeStamp, uint16_t duration, bool markerBit);
  bool MarkerBit(FrameType frameType, int8_t payloadType);

  const int32_t id_;
  Clock* const clock_;
  RTPSenderInterface* const rtpSender_;
  CriticalSectionWrapper* audioFeedbackCritsect_;
  RtpAudioFeedbackCallback* audioFeedback_ = nullptr;
  CriticalSectionWrapper* sendAudioCritsect_;

  uint32_t frequency_ = 8000;
  uint16_t packetSizeSamples_ = 160;

  bool dtmfEventIsOn_ = false;
  bool dtmfEventFirstPacketSent_ = false;
  int8_t dtmfPayloadType_ = -1;
  uint32_t dtmfTimestamp_ = 0;
  uint8_t dtmfKey_ = 0;
  uint32_t dtmfLengthSamples_ = 0;
  uint8_t dtmfLevel_ = 0;
  int64_t dtmfTimeLastSent_ = 0;
  uint32_t dtmfTimestampLastSent_ = 0;

  int8_t REDPayloadType_ = -1;
  bool inbandVADactive_ = false;
  int8_t cngNBPayloadType_ = -1;
  int8_t cngWBPayloadType_ = -1;
  int8_t cngSWBPayloadType_ = -1;
  int8_t cngFBPayloadType_ = -1;
  int8_t lastPayloadType_ = -1;

  bool includeAudioLevelIndication_ = false;
  uint8_t audioLevelIndicationID_ = 0;
  uint8_t audioLevel_dBov_ = 0;
};

}  // namespace ostra
