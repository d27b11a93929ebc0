#include "ostra/modules/rtp_rtcp/source/rtp_sender_audio.h"

#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtp_sender.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

RTPSenderAudio::RTPSenderAudio(int32_t id, Clock* clock, RTPSenderInterface* rtpSender)
    : id_(id),
      clock_(clock),
      rtpSender_(rtpSender),
      audioFeedbackCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      sendAudioCritsect_(CriticalSectionWrapper::CreateCriticalSection()) {}

RTPSenderAudio::~RTPSenderAudio() {
  delete sendAudioCritsect_;
  delete audioFeedbackCritsect_;
}

int32_t RTPSenderAudio::RegisterAudioCallback(RtpAudioFeedbackCallback* messagesCallback) {
  CriticalSectionScoped cs(audioFeedbackCritsect_);
  audioFeedback_ = messagesCallback;
  return 0;
}

int RTPSenderAudio::AudioFrequency() const {
  CriticalSectionScoped cs(sendAudioCritsect_);
  return static_cast<int>(frequency_);
}

void RTPSenderAudio::SetAudioFrequency(uint32_t frequency) {
  CriticalSectionScoped cs(sendAudioCritsect_);
  frequency_ = frequency;
}

int32_t RTPSenderAudio::SetAudioPacketSize(uint16_t packetSizeSamples) {
  CriticalSectionScoped cs(sendAudioCritsect_);
  packetSizeSamples_ = packetSizeSamples;
  return 0;
}

int32_t RTPSenderAudio::RegisterAudioPayload(const char payloadName[32], int8_t payloadType, uint32_t frequency,
                                             uint8_t channels, uint32_t rate, Payload*& payload) {
  CriticalSectionScoped cs(sendAudioCritsect_);
  if (NameEquals(payloadName, "cn", 2)) {
    switch (frequency) {
      case 8000: cngNBPayloadType_ = payloadType; break;
      case 16000: cngWBPayloadType_ = payloadType; break;
      case 32000: cngSWBPayloadType_ = payloadType; break;
      case 48000: cngFBPayloadType_ = payloadType; break;
      default: return -1;
    }
  }
  if (NameEquals(payloadName, "telephone-event", 15)) {
    dtmfPayloadType_ = payloadType;
    return 0;
  }
  payload = new Payload;
  payload->typeSpecific.Audio.frequency = frequency;
  payload->typeSpecific.Audio.channels = channels;
  payload->typeSpecific.Audio.rate = rate;
  payload->audio = true;
  strncpy(payload->name, payloadName, 31);
  payload->name[31] = '\0';
  return 0;
}

bool RTPSenderAudio::MarkerBit(FrameType frameType, int8_t payloadType) {
  CriticalSectionScoped cs(sendAudioCritsect_);
  bool markerBit = false;
  if (lastPayloadType_ != payloadType) {
    if (payloadType != -1 && (cngNBPayloadType_ == payloadType || cngWBPayloadType_ == payloadType ||
                              cngSWBPayloadType_ == payloadType || cngFBPayloadType_ == payloadType)) {
      return false;  // a change to comfort noise never marks
    }
    if (lastPayloadType_ == -1) {
      if (frameType != kAudioFrameCN) return true;
      inbandVADactive_ = true;
      return false;
    }
    markerBit = true;
  }
  if (frameType == kAudioFrameCN) {
    inbandVADactive_ = true;
  } else if (inbandVADactive_) {
    inbandVADactive_ = false;
    markerBit = true;
  }
  return markerBit;
}

bool RTPSenderAudio::SendTelephoneEventActive(int8_t& telephoneEvent) const {
  CriticalSectionScoped cs(sendAudioCritsect_);
  if (dtmfEventIsOn_) {
    telephoneEvent = static_cast<int8_t>(dtmfKey_);
    return true;
  }
  const int64_t delaySinceLastDTMF = clock_->TimeInMilliseconds() - dtmfTimeLastSent_;
  if (delaySinceLastDTMF < 100) {
    telephoneEvent = static_cast<int8_t>(dtmfKey_);
    return true;
  }
  telephoneEvent = -1;
  return false;
}

int32_t RTPSenderAudio::SendAudio(FrameType frameType, int8_t payloadType, uint32_t captureTimeStamp,
                                  const uint8_t* payloadData, uint32_t dataSize,
                                  const RTPFragmentationHeader* fragmentation) {
  // 1. Start a queued telephone event once the last one is 100 ms past.
  if (!dtmfEventIsOn_ && PendingDTMF()) {
    bool started = false;
    uint8_t key = 0, level = 0;
    uint16_t lengthMs = 0;
    {
      CriticalSectionScoped cs(sendAudioCritsect_);
      const int64_t delaySinceLastDTMF = clock_->TimeInMilliseconds() - dtmfTimeLastSent_;
      if (delaySinceLastDTMF > 100 && NextDTMF(&key, &lengthMs, &level) >= 0) {
        dtmfTimestamp_ = captureTimeStamp;
        dtmfEventFirstPacketSent_ = false;
        dtmfKey_ = key;
        dtmfLengthSamples_ = (frequency_ / 1000) * lengthMs;
        dtmfLevel_ = level;
        dtmfEventIsOn_ = true;
        started = true;
      }
    }
    if (started) {
      CriticalSectionScoped cs(audioFeedbackCritsect_);
      if (audioFeedback_ != nullptr) audioFeedback_->OnPlayTelephoneEvent(id_, key, lengthMs, level);
    }
  }
  // 2. While an event is on, it is sent instead of audio.
  if (dtmfEventIsOn_) {
    bool send = true;
    bool ended = false;
    uint32_t dtmfDurationSamples = 0;
    uint32_t eventTimestamp = 0;
    bool longEvent = false;
    {
      CriticalSectionScoped cs(sendAudioCritsect_);
      if (frameType == kFrameEmpty && captureTimeStamp - dtmfTimestampLastSent_ < packetSizeSamples_) return 0;
      dtmfTimestampLastSent_ = captureTimeStamp;
      dtmfDurationSamples = captureTimeStamp - dtmfTimestamp_;
      if (dtmfDurationSamples < dtmfLengthSamples_) {
        if (dtmfDurationSamples == 0) send = false;
      } else {
        ended = true;
        dtmfEventIsOn_ = false;
        dtmfTimeLastSent_ = clock_->TimeInMilliseconds();
      }
      eventTimestamp = dtmfTimestamp_;
      longEvent = dtmfDurationSamples > 0xffff;
      if (send && longEvent) {
        dtmfTimestamp_ = captureTimeStamp;
        dtmfLengthSamples_ -= 0xffff;
      }
    }
    if (!send) return 0;
    int32_t result = 0;
    if (longEvent) {
      // RFC 4733 long events: close this segment, go on from a new time stamp.
      const bool marker = !dtmfEventFirstPacketSent_;
      dtmfEventFirstPacketSent_ = true;
      SendTelephoneEventPacket(ended, eventTimestamp, 0xffff, marker);
      result = SendTelephoneEventPacket(ended, captureTimeStamp,
                                        static_cast<uint16_t>(dtmfDurationSamples - 0xffff), false);
    } else {
      const bool marker = !dtmfEventFirstPacketSent_;
      dtmfEventFirstPacketSent_ = true;
      result = SendTelephoneEventPacket(ended, eventTimestamp, static_cast<uint16_t>(dtmfDurationSamples), marker);
    }
    return result;
  }
  // 3. Empty frames only drive telephone events.
  if (dataSize == 0 || payloadData == nullptr) return frameType == kFrameEmpty ? 0 : -1;

  uint8_t dataBuffer[kIpPacketSize];
  const bool markerBit = MarkerBit(frameType, payloadType);
  int8_t redPayloadType;
  {
    CriticalSectionScoped cs(sendAudioCritsect_);
    redPayloadType = REDPayloadType_;
  }
  const bool red = redPayloadType >= 0 && fragmentation != nullptr && fragmentation->fragmentationVectorSize > 1 &&
                   !markerBit;
  int32_t rtpHeaderLength = 0;
  uint16_t timestampOffset = 0;
  if (red) {
    const uint32_t oldTimeStamp = rtpSender_->Timestamp();
    rtpHeaderLength = rtpSender_->BuildRTPheader(dataBuffer, redPayloadType, markerBit, captureTimeStamp);
    timestampOffset = static_cast<uint16_t>(rtpSender_->Timestamp() - oldTimeStamp);
  } else {
    rtpHeaderLength = rtpSender_->BuildRTPheader(dataBuffer, payloadType, markerBit, captureTimeStamp);
  }
  if (rtpHeaderLength <= 0) return -1;
  {
    CriticalSectionScoped cs(sendAudioCritsect_);
    if (includeAudioLevelIndication_) {
      dataBuffer[0] |= 0x10;  // X bit
      uint8_t* ext = dataBuffer + rtpHeaderLength;
      ext[0] = 0xbe;
      ext[1] = 0xde;
      ext[2] = 0x00;
      ext[3] = 0x01;
      ext[4] = static_cast<uint8_t>(audioLevelIndicationID_ << 4);
      ext[5] = frameType == kAudioFrameSpeech ? static_cast<uint8_t>(0x80 + audioLevel_dBov_) : audioLevel_dBov_;
      ext[6] = 0;
      ext[7] = 0;
      rtpHeaderLength += 8;
    }
  }
  if (rtpSender_->MaxPayloadLength() < rtpHeaderLength + dataSize) return -1;
  uint32_t payloadSize = 0;
  uint8_t* payload = dataBuffer + rtpHeaderLength;
  if (red) {
    if (timestampOffset <= 0x3fff) {
      if (fragmentation->fragmentationVectorSize != 2) return -1;
      const uint32_t redundantLength = fragmentation->fragmentationLength[1];
      if (redundantLength > 0x3ff) return -1;
      const uint32_t primaryLength = fragmentation->fragmentationLength[0];
      // The blocks must lie in the frame and fit the packet.
      if (fragmentation->fragmentationOffset[1] + redundantLength > dataSize ||
          fragmentation->fragmentationOffset[0] + primaryLength > dataSize ||
          rtpHeaderLength + 5u + redundantLength + primaryLength > rtpSender_->MaxPayloadLength()) {
        return -1;
      }
      payload[0] = static_cast<uint8_t>(0x80 + fragmentation->fragmentationPlType[1]);
      WriteBigEndian24(payload + 1, (static_cast<uint32_t>(timestampOffset) << 10) + redundantLength);
      payload[4] = fragmentation->fragmentationPlType[0];
      memcpy(payload + 5, payloadData + fragmentation->fragmentationOffset[1], redundantLength);
      memcpy(payload + 5 + redundantLength, payloadData + fragmentation->fragmentationOffset[0], primaryLength);
      payloadSize = 5 + redundantLength + primaryLength;
    } else {
      const uint32_t primaryLength = fragmentation->fragmentationLength[0];
      if (fragmentation->fragmentationOffset[0] + primaryLength > dataSize) return -1;
      payload[0] = fragmentation->fragmentationPlType[0];
      memcpy(payload + 1, payloadData + fragmentation->fragmentationOffset[0], primaryLength);
      payloadSize = 1 + primaryLength;
    }
  } else if (fragmentation != nullptr && fragmentation->fragmentationVectorSize > 0) {
    const uint32_t primaryLength = fragmentation->fragmentationLength[0];
    if (fragmentation->fragmentationOffset[0] + primaryLength > dataSize ||
        rtpHeaderLength + 1u + primaryLength > rtpSender_->MaxPayloadLength()) {
      return -1;
    }
    payload[0] = fragmentation->fragmentationPlType[0];
    memcpy(payload + 1, payloadData + fragmentation->fragmentationOffset[0], primaryLength);
    payloadSize = 1 + primaryLength;
  } else {
    memcpy(payload, payloadData, dataSize);
    payloadSize = dataSize;
  }
  {
    CriticalSectionScoped cs(sendAudioCritsect_);
    lastPayloadType_ = payloadType;
  }
  return rtpSender_->SendToNetwork(dataBuffer, static_cast<uint16_t>(payloadSize),
                                   static_cast<uint16_t>(rtpHeaderLength), -1, kAllowRetransmission);
}

int32_t RTPSenderAudio::SetAudioLevelIndicationStatus(bool enable, uint8_t id) {
  if (id < 1 || id > 14) return -1;
  CriticalSectionScoped cs(sendAudioCritsect_);
  includeAudioLevelIndication_ = enable;
  audioLevelIndicationID_ = id;
  return 0;
}

int32_t RTPSenderAudio::AudioLevelIndicationStatus(bool& enable, uint8_t& id) const {
  CriticalSectionScoped cs(sendAudioCritsect_);
  enable = includeAudioLevelIndication_;
  id = audioLevelIndicationID_;
  return 0;
}

int32_t RTPSenderAudio::SetAudioLevel(uint8_t levelDBov) {
  if (levelDBov > 127) return -1;
  CriticalSectionScoped cs(sendAudioCritsect_);
  audioLevel_dBov_ = levelDBov;
  return 0;
}

int32_t RTPSenderAudio::SetRED(int8_t payloadType) {
  if (payloadType < -1) return -1;
  CriticalSectionScoped cs(sendAudioCritsect_);
  REDPayloadType_ = payloadType;
  return 0;
}

int32_t RTPSenderAudio::RED(int8_t& payloadType) const {
  CriticalSectionScoped cs(sendAudioCritsect_);
  if (REDPayloadType_ == -1) return -1;
  payloadType = REDPayloadType_;
  return 0;
}

int32_t RTPSenderAudio::SendTelephoneEvent(uint8_t key, uint16_t time, uint8_t level) {
  {
    CriticalSectionScoped cs(sendAudioCritsect_);
    if (dtmfPayloadType_ < 0) return -1;
  }
  return AddDTMF(key, time, level);
}

int32_t RTPSenderAudio::SendTelephoneEventPacket(bool ended, uint32_t dtmfTimeStamp, uint16_t duration,
                                                 bool markerBit) {
  uint8_t dtmfbuffer[kIpPacketSize];
  uint8_t sendCount = ended ? 3 : 1;
  int32_t retVal = 0;
  do {
    int8_t payloadType;
    uint8_t key, level;
    {
      CriticalSectionScoped cs(sendAudioCritsect_);
      payloadType = dtmfPayloadType_;
      key = dtmfKey_;
      level = dtmfLevel_;
    }
    // The RTP sender's lock is taken without ours: it calls us under its own.
    if (rtpSender_->BuildRTPheader(dtmfbuffer, payloadType, markerBit, dtmfTimeStamp) < 0) return -1;
    dtmfbuffer[0] &= 0xe0;  // a plain 12-byte header
    dtmfbuffer[12] = key;
    dtmfbuffer[13] = static_cast<uint8_t>((ended ? 0x80 : 0x00) | level);
    WriteBigEndian16(dtmfbuffer + 14, duration);
    retVal = rtpSender_->SendToNetwork(dtmfbuffer, 4, 12, -1, kAllowRetransmission);
    --sendCount;
  } while (sendCount > 0 && retVal == 0);
  return retVal;
}

}  // namespace ostra
