/*
 * Sorts received audio packets into telephone events, comfort noise and speech, and passes them to
 * the data callback. OnNewPayloadTypeCreated records which payload types mean what, and the packet
 * path compares against those records. ParseRtpPacket finds the payload and
 * ParseAudioCodecSpecific does the rest: it updates the set of active events, then the clock rate,
 * then the frame type, and delivers last. One lock guards this state; it is taken in short
 * separate stretches, because the helpers lock for themselves and the callback must run without
 * it.
 */
#include "ostra/modules/rtp_rtcp/source/rtp_receiver_audio.h"

#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

RTPReceiverAudio::RTPReceiverAudio(int32_t id, RtpDataCallback* dataCallback,
                                   RtpAudioFeedbackCallback* incomingMessagesCallback)
    : RTPReceiverStrategy(dataCallback),
      id_(id),
      criticalSectionRtpReceiverAudio_(CriticalSectionWrapper::CreateCriticalSection()),
      cbAudioFeedback_(incomingMessagesCallback) {
  // Until SetLastMediaSpecificPayload stores another payload, the record reads as mono.
  last_payload_.Audio.channels = 1;
}

RTPReceiverAudio::~RTPReceiverAudio() { delete criticalSectionRtpReceiverAudio_; }

int32_t RTPReceiverAudio::SetTelephoneEventForwardToDecoder(bool forwardToDecoder) {
  CriticalSectionScoped lock(criticalSectionRtpReceiverAudio_);
  telephoneEventForwardToDecoder_ = forwardToDecoder;
  return 0;
}

bool RTPReceiverAudio::TelephoneEventForwardToDecoder() const {
  CriticalSectionScoped lock(criticalSectionRtpReceiverAudio_);
  return telephoneEventForwardToDecoder_;
}

// Returns a copy made under the lock, so the caller can walk it while the receive thread changes
// the set.
std::set<uint8_t> RTPReceiverAudio::TelephoneEvents() const {
  CriticalSectionScoped lock(criticalSectionRtpReceiverAudio_);
  return telephoneEventReported_;
}

bool RTPReceiverAudio::TelephoneEventPayloadType(int8_t payloadType) const {
  CriticalSectionScoped lock(criticalSectionRtpReceiverAudio_);
  return telephoneEventPayloadType_ == payloadType;
}

// More than a query: a match stores the type as the current comfort noise, and a miss decides
// whether G.722 came last. That memory picks the clock of wideband noise: after a G.722 packet it
// is reported as 8000, after another wideband codec as 16000. The frequency is written only on a
// match.
bool RTPReceiverAudio::CNGPayloadType(int8_t payloadType, uint32_t* frequency, bool* cngPayloadTypeHasChanged) {
  CriticalSectionScoped lock(criticalSectionRtpReceiverAudio_);
  *cngPayloadTypeHasChanged = false;
  uint32_t found = 0;
  if (cngNBPayloadType_ == payloadType) found = 8000;
  else if (cngWBPayloadType_ == payloadType) found = lastReceivedG722_ ? 8000 : 16000;  // G.722 clocks at 8 kHz
  else if (cngSWBPayloadType_ == payloadType) found = 32000;
  else if (cngFBPayloadType_ == payloadType) found = 48000;
  // Unregistered types are held as -1, so a payloadType of -1 matches the first test and finds
  // 8000. This check keeps that from counting as comfort noise.
  if (payloadType != -1 && found != 0) {
    *frequency = found;
    // The first comfort noise is no change, since nothing was stored before. Going from type 13 to
    // 98 sets the flag once; a second call with 98 finds 98 stored and reports no change.
    if (cngPayloadType_ != -1 && cngPayloadType_ != payloadType) *cngPayloadTypeHasChanged = true;
    cngPayloadType_ = payloadType;
    return true;
  }
  // Comfort noise returns above, so it leaves the flag as the packet before it did.
  lastReceivedG722_ = G722PayloadType_ == payloadType;
  return false;
}

bool RTPReceiverAudio::ShouldReportCsrcChanges(uint8_t payloadType) const {
  return !TelephoneEventPayloadType(static_cast<int8_t>(payloadType));
}

// Names are tested independently, and a later registration of the same kind replaces the earlier
// type. Only "cn" with a clock other than the four listed fails; names not known here are accepted
// with 0.
int32_t RTPReceiverAudio::OnNewPayloadTypeCreated(const char payloadName[32], int8_t payloadType,
                                                  uint32_t frequency) {
  CriticalSectionScoped lock(criticalSectionRtpReceiverAudio_);
  if (NameEquals(payloadName, "telephone-event", 15)) {
    telephoneEvent_ = true;
    telephoneEventPayloadType_ = payloadType;
  }
  if (NameEquals(payloadName, "G722", 4)) G722PayloadType_ = payloadType;
  if (NameEquals(payloadName, "cn", 2)) {
    switch (frequency) {
      case 8000: cngNBPayloadType_ = payloadType; break;
      case 16000: cngWBPayloadType_ = payloadType; break;
      case 32000: cngSWBPayloadType_ = payloadType; break;
      case 48000: cngFBPayloadType_ = payloadType; break;
      default: return -1;
    }
  }
  return 0;
}

int32_t RTPReceiverAudio::ParseRtpPacket(OstraRTPHeader* rtpHeader, const PayloadUnion& specificPayload, bool isRed,
                                         const uint8_t* packet, uint16_t packetLength, int64_t, bool) {
  const uint8_t* payload = packet + rtpHeader->header.headerLength;
  const uint16_t payloadLength = PayloadLength(*rtpHeader, packetLength);
  return ParseAudioCodecSpecific(rtpHeader, payload, payloadLength, specificPayload.Audio, isRed);
}

int RTPReceiverAudio::GetFrequencyHz() const {
  CriticalSectionScoped lock(criticalSectionRtpReceiverAudio_);
  return lastReceivedG722_ ? 8000 : static_cast<int>(lastReceivedFrequency_);
}

RTPAliveType RTPReceiverAudio::ProcessDeadOrAlive(uint16_t lastPayloadLength) const {
  // A comfort-noise frame is 9 bytes: shorter payloads mean silence.
  return lastPayloadLength < 10 ? kRtpNoRtp : kRtpDead;
}

// Leaves both flags false for a speech codec, so the change takes effect. Telephone events return
// before the comfort-noise test and so leave its stored state alone. Comfort noise also discards
// the change, but writes its clock into specificPayload, and asks for a statistics reset only when
// one noise type replaces another.
void RTPReceiverAudio::CheckPayloadChanged(int8_t payloadType, PayloadUnion* specificPayload,
                                           bool* shouldResetStatistics, bool* shouldDiscardChanges) {
  *shouldDiscardChanges = false;
  *shouldResetStatistics = false;
  if (TelephoneEventPayloadType(payloadType)) {
    *shouldDiscardChanges = true;
    return;
  }
  bool cngPayloadTypeHasChanged = false;
  if (CNGPayloadType(payloadType, &specificPayload->Audio.frequency, &cngPayloadTypeHasChanged)) {
    *shouldResetStatistics = cngPayloadTypeHasChanged;
    *shouldDiscardChanges = true;
  }
}

int32_t RTPReceiverAudio::InvokeOnInitializeDecoder(RtpFeedbackCallback* callback, int32_t id, int8_t payloadType,
                                                    const char payloadName[32],
                                                    const PayloadUnion& specificPayload) const {
  // Only -1 counts as failure; other return values are taken as success.
  if (callback->OnInitializeDecoder(id, payloadType, payloadName, static_cast<int>(specificPayload.Audio.frequency),
                                    specificPayload.Audio.channels, specificPayload.Audio.rate) == -1) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "Failed to create decoder for payload type:%d", payloadType);
    return -1;
  }
  return 0;
}

int32_t RTPReceiverAudio::ParseAudioCodecSpecific(OstraRTPHeader* rtpHeader, const uint8_t* payloadData,
                                                  uint16_t payloadLength, const AudioPayload& audioSpecific,
                                                  bool isRED) {
  if (payloadLength == 0) return 0;
  const bool telephoneEventPacket = TelephoneEventPayloadType(static_cast<int8_t>(rtpHeader->header.payloadType));
  if (telephoneEventPacket) {
    CriticalSectionScoped lock(criticalSectionRtpReceiverAudio_);
    // Each event takes four bytes, so any other length is refused before a byte is read.
    if ((payloadLength % 4) != 0) return -1;
    uint8_t numberOfEvents = static_cast<uint8_t>(payloadLength / 4);
    // At most ten events are read: a 48-byte payload holds 12, and the last two are ignored.
    if (numberOfEvents >= 10) numberOfEvents = 10;
    for (int n = 0; n < numberOfEvents; ++n) {
      const uint8_t event = payloadData[4 * n];
      const bool end = (payloadData[4 * n + 1] & 0x80) != 0;
      // Event 5 without the end bit enters the set, and its packet with 0x80 in the second byte
      // removes it. Senders repeat the end packet; the repeats find no entry and change nothing.
      if (telephoneEventReported_.count(event) != 0) {
        if (end) telephoneEventReported_.erase(event);
      } else if (!end) {
        telephoneEventReported_.insert(event);
      }
    }
  }
  {
    CriticalSectionScoped lock(criticalSectionRtpReceiverAudio_);
    // Telephone events leave the rate alone, so GetFrequencyHz keeps answering with the codec's.
    if (!telephoneEventPacket) lastReceivedFrequency_ = audioSpecific.frequency;
  }
  uint32_t frequency = 0;
  bool changed = false;
  if (CNGPayloadType(static_cast<int8_t>(rtpHeader->header.payloadType), &frequency, &changed)) {
    rtpHeader->frameType = kAudioFrameCN;
    rtpHeader->audio.isCNG = true;
  } else {
    rtpHeader->frameType = kAudioFrameSpeech;
    rtpHeader->audio.isCNG = false;
  }
  // Returning 0 here means the packet was taken in but not delivered. The set is sorted, so its
  // first entry is the lowest event: with 3 and 40 active the packet passes, with 40 alone it
  // stops. An empty set, as after the end of the last event, passes too.
  if (telephoneEventPacket) {
    CriticalSectionScoped lock(criticalSectionRtpReceiverAudio_);
    if (!telephoneEventForwardToDecoder_) return 0;
    // Only DTMF digits go on to the decoder.
    if (!telephoneEventReported_.empty() && *telephoneEventReported_.begin() > 15) return 0;
  }
  // A clear top bit marks the last RED block header, here the only one. A first byte of 0x6F gives
  // payload type 111, and the data starts one byte later. With the bit set, the payload goes out
  // below with its RED headers still in place.
  if (isRED && !(payloadData[0] & 0x80)) {
    // A single RED block: the payload type is its first byte.
    rtpHeader->header.payloadType = payloadData[0];
    return data_callback_->OnReceivedPayloadData(payloadData + 1, static_cast<uint16_t>(payloadLength - 1), rtpHeader);
  }
  rtpHeader->audio.channel = audioSpecific.channels;
  return data_callback_->OnReceivedPayloadData(payloadData, payloadLength, rtpHeader);
}

}  // namespace ostra
