/*
 * Sends audio or video as RTP packets and resends stored ones when the receiver reports them lost.
 * SendOutgoingData() checks the payload type and passes a frame to the audio or video sub-sender,
 * one of which exists per object. BuildRTPheader() writes headers from the shared SSRC, sequence
 * number and time stamp, and SendToNetwork() stores a packet before offering it to the pacer or
 * the transport. TimeToSendPacket() and ReSendPacket() later fetch packets from that same history.
 * sendCritsect_ guards the shared state and is not held while the transport is called.
 */
#include "ostra/modules/rtp_rtcp/source/rtp_sender.h"

#include <cstdlib>
#include <cstring>

#include "ostra/modules/rtp_rtcp/source/paced_sender.h"
#include "ostra/modules/rtp_rtcp/source/rtp_sender_audio.h"
#include "ostra/modules/rtp_rtcp/source/rtp_sender_video.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/modules/rtp_rtcp/source/ssrc_database.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

RTPSender::RTPSender(int32_t id, bool audio, Clock* clock, Transport* transport,
                     RtpAudioFeedbackCallback* audioFeedback, PacedSender* pacedSender)
    : id_(id),
      audioConfigured_(audio),
      clock_(clock),
      sendCritsect_(CriticalSectionWrapper::CreateCriticalSection()),
      transport_(transport),
      paced_sender_(pacedSender),
      bitrateSent_(clock),
      nackBitrate_(clock),
      packetHistory_(clock),
      ssrcDB_(*SSRCDatabase::GetSSRCDatabase()) {
  // Seeds the generator of the whole process, so it has to come before the rand() calls that draw
  // the sequence numbers.
  srand(static_cast<uint32_t>(clock_->TimeInMilliseconds()));
  ssrc_ = ssrcDB_.CreateSSRC();
  ssrcRTX_ = ssrcDB_.CreateSSRC();
  // The mask keeps the first number within 0 to 32767, so at least 32768 packets go out before it
  // wraps to 0. The RTX stream counts separately from the media stream.
  sequenceNumberRTX_ = static_cast<uint16_t>((rand() + 1) & 0x7fff);
  sequenceNumber_ = static_cast<uint16_t>((rand() + 1) & 0x7fff);
  // Exactly one sub-sender is created. Other methods rely on this: they use audio_ without a null
  // check when audioConfigured_ is set, and video_ when it is not.
  if (audio) {
    audio_ = std::make_unique<RTPSenderAudio>(id, clock_, this);
    audio_->RegisterAudioCallback(audioFeedback);
  } else {
    video_ = std::make_unique<RTPSenderVideo>(id, clock_, this);
  }
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id, "%s created", "RTPSender");
}

// The SSRCs go back before the database itself is released, since ssrcDB_ is a reference to it.
RTPSender::~RTPSender() {
  if (remoteSSRC_ != 0) ssrcDB_.ReturnSSRC(remoteSSRC_);
  ssrcDB_.ReturnSSRC(ssrc_);
  ssrcDB_.ReturnSSRC(ssrcRTX_);
  SSRCDatabase::ReturnSSRCDatabase();
  delete sendCritsect_;
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id_, "%s deleted", "~RTPSender");
}

void RTPSender::SetTargetSendBitrate(uint32_t bits) {
  CriticalSectionScoped cs(sendCritsect_);
  // Kept in kbit/s, so 1500000 becomes 1500. A stored 0 means no target, and ProcessNACKBitRate()
  // then sets no limit on resends.
  targetSendBitrate_ = static_cast<uint16_t>(bits / 1000);
}

uint16_t RTPSender::ActualSendBitrateKbit() const {
  CriticalSectionScoped cs(sendCritsect_);
  return static_cast<uint16_t>(bitrateSent_.BitrateNow() / 1000);
}

uint32_t RTPSender::BitrateLast() const {
  CriticalSectionScoped cs(sendCritsect_);
  return bitrateSent_.BitrateLast();
}

uint32_t RTPSender::NackOverheadRate() const {
  CriticalSectionScoped cs(sendCritsect_);
  return nackBitrate_.BitrateLast();
}

void RTPSender::ProcessBitrate() {
  {
    CriticalSectionScoped cs(sendCritsect_);
    bitrateSent_.Process();
    nackBitrate_.Process();
  }
  // Called after the lock is released, so the video sub-sender runs without ours held.
  if (video_) video_->ProcessBitrate();
}

// The fixed header is 12 bytes, each CSRC adds 4 and registered extensions add their block. Two
// CSRCs and no extension give 20.
uint16_t RTPSender::RTPHeaderLength() const {
  CriticalSectionScoped cs(sendCritsect_);
  uint16_t rtpHeaderLength = 12;
  if (includeCSRCs_) rtpHeaderLength = static_cast<uint16_t>(rtpHeaderLength + 4 * CSRCs_);
  return static_cast<uint16_t>(rtpHeaderLength + rtpHeaderExtensionMap_.GetTotalLengthInBytes());
}

// The room left for media in one packet. For video with a maximum of 1400, a 20-byte header, 10
// bytes of FEC overhead and RTX on, it is 1400 - 20 - 10 - 2 = 1368. The 2 bytes are the original
// sequence number that ReSendPacket() inserts.
uint16_t RTPSender::MaxDataPayloadLength() const {
  // Both lengths are read before the lock is taken here, as RTPHeaderLength() takes it by itself.
  const uint16_t header = RTPHeaderLength();
  const uint16_t fecOverhead = video_ ? video_->FECPacketOverhead() : 0;
  CriticalSectionScoped cs(sendCritsect_);
  if (audioConfigured_) return static_cast<uint16_t>(maxPayloadLength_ - header);
  return static_cast<uint16_t>(maxPayloadLength_ - header - fecOverhead - (rtx_ != kRtxOff ? 2 : 0));
}

int32_t RTPSender::SetMaxPayloadLength(uint16_t maxPayloadLength, uint16_t packetOverHead) {
  // The upper bound matters beyond this method: TimeToSendPacket() and ReSendPacket() copy stored
  // packets into buffers of kIpPacketSize bytes. A refused value leaves the former limits in
  // place.
  if (maxPayloadLength < 100 || maxPayloadLength > kIpPacketSize) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument", "SetMaxPayloadLength");
    return -1;
  }
  CriticalSectionScoped cs(sendCritsect_);
  maxPayloadLength_ = maxPayloadLength;
  packetOverHead_ = packetOverHead;
  Trace::Add(kTraceDebugInfo, kTraceRtpRtcp, id_, "SetMaxPayloadLength to %d.", maxPayloadLength);
  return 0;
}

uint16_t RTPSender::MaxPayloadLength() const {
  CriticalSectionScoped cs(sendCritsect_);
  return maxPayloadLength_;
}

uint16_t RTPSender::PacketOverHead() const {
  CriticalSectionScoped cs(sendCritsect_);
  return packetOverHead_;
}

// Registering the same codec again under its number succeeds without a new entry. A number held by
// a different codec is refused until DeRegisterSendPayload() frees it.
int32_t RTPSender::RegisterPayload(const char payloadName[32], int8_t payloadType, uint32_t frequency,
                                   uint8_t channels, uint32_t rate) {
  CriticalSectionScoped cs(sendCritsect_);
  auto it = payloadTypeMap_.find(payloadType);
  if (it != payloadTypeMap_.end()) {
    Payload* payload = it->second.get();
    if (NameEquals(payload->name, payloadName, 31)) {
      // A rate of 0 on either side matches any rate, and the new value then replaces the stored
      // one. The frequency must be equal.
      if (audioConfigured_ && payload->audio && payload->typeSpecific.Audio.frequency == frequency &&
          (payload->typeSpecific.Audio.rate == rate || payload->typeSpecific.Audio.rate == 0 || rate == 0)) {
        payload->typeSpecific.Audio.rate = rate;
        return 0;
      }
      if (!audioConfigured_ && !payload->audio) return 0;
    }
    return -1;
  }
  Payload* payload = nullptr;
  const int32_t result = audioConfigured_
                             ? audio_->RegisterAudioPayload(payloadName, payloadType, frequency, channels, rate,
                                                            payload)
                             : video_->RegisterVideoPayload(payloadName, payloadType, rate, payload);
  // The sub-sender hands back a new Payload through the pointer, and the map takes ownership of
  // it. It may leave the pointer null, in which case no entry is made.
  if (payload != nullptr) payloadTypeMap_[payloadType].reset(payload);
  return result;
}

int32_t RTPSender::DeRegisterSendPayload(int8_t payloadType) {
  CriticalSectionScoped cs(sendCritsect_);
  auto it = payloadTypeMap_.find(payloadType);
  if (it == payloadTypeMap_.end()) return -1;
  payloadTypeMap_.erase(it);
  return 0;
}

int8_t RTPSender::SendPayloadType() const {
  CriticalSectionScoped cs(sendCritsect_);
  return payloadType_;
}

int RTPSender::SendPayloadFrequency() const { return audio_ ? audio_->AudioFrequency() : 90000; }

int32_t RTPSender::RegisterRtpHeaderExtension(RTPExtensionType type, uint8_t id) {
  CriticalSectionScoped cs(sendCritsect_);
  return rtpHeaderExtensionMap_.Register(type, id);
}

int32_t RTPSender::DeregisterRtpHeaderExtension(RTPExtensionType type) {
  CriticalSectionScoped cs(sendCritsect_);
  return rtpHeaderExtensionMap_.Deregister(type);
}

uint16_t RTPSender::RtpHeaderExtensionTotalLength() const {
  CriticalSectionScoped cs(sendCritsect_);
  return rtpHeaderExtensionMap_.GetTotalLengthInBytes();
}

// Makes payloadType the current one and, on a change, tells the sub-sender about the new codec.
// Returns 0 if the type can be used and -1 if it is negative or not registered.
int32_t RTPSender::CheckPayloadType(int8_t payloadType) {
  if (payloadType < 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "\tinvalid payload_type (%d)", payloadType);
    return -1;
  }
  if (audioConfigured_) {
    int8_t redPlType = -1;
    if (audio_->RED(redPlType) == 0 && redPlType == payloadType) return 0;  // RED needs no table entry
  }
  uint32_t frequency = 0;
  Payload videoPayload;
  {
    CriticalSectionScoped cs(sendCritsect_);
    // The usual case for a running stream: an unchanged type needs no lookup and no call to the
    // sub-sender.
    if (payloadType_ == payloadType) return 0;
  auto it = payloadTypeMap_.find(payloadType);
  if (it == payloadTypeMap_.end()) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "\tpayloadType:%d not registered", payloadType);
    return -1;
  }
    payloadType_ = payloadType;
    // The stream's RTP clock follows the codec: the start time stamp and the
    // sender reports count in its rate. G.722 keeps an 8 kHz clock.
    const Payload& payload = *it->second;
    frequency = NameEquals(payload.name, "G722", 5) ? 8000 : payload.typeSpecific.Audio.frequency;
    // Copied so that the codec settings can be used below after the lock is released, when the map
    // entry might already be gone.
    videoPayload = payload;
  }
  if (video_ && !videoPayload.audio) {
    video_->SetVideoCodecType(videoPayload.typeSpecific.Video.videoCodecType);
    video_->SetMaxConfiguredBitrateVideo(videoPayload.typeSpecific.Video.maxRate);
  }
  // The audio sub-sender takes the RTP sender's lock under its own, so it is
  // called without ours.
  if (audioConfigured_) audio_->SetAudioFrequency(frequency);
  return 0;
}

// Returns 0 without sending while media is switched off, so a caller cannot tell this from
// success. An unknown payload type gives -1.
int32_t RTPSender::SendOutgoingData(FrameType frameType, int8_t payloadType, uint32_t captureTimeStamp,
                                    int64_t captureTimeMs, const uint8_t* payloadData, uint32_t payloadSize,
                                    const RTPFragmentationHeader* fragmentation,
                                    VideoCodecInformation* codecInfo, const RTPVideoHeader* rtpVideoHdr) {
  {
    // Held just for the flag, because CheckPayloadType() takes the lock itself and calls the
    // sub-sender without it.
    CriticalSectionScoped cs(sendCritsect_);
    if (!sendingMedia_) return 0;
  }
  if (CheckPayloadType(payloadType) != 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument failed to find payload_type:%d",
               "SendOutgoingData", payloadType);
    return -1;
  }
  if (!audioConfigured_) {
    // Padding by bit rate has no caller yet: an empty frame sends nothing.
    if (frameType == kFrameEmpty) return 0;
    return video_->SendVideo(video_->VideoCodecType(), frameType, payloadType, captureTimeStamp, captureTimeMs,
                             payloadData, payloadSize, fragmentation, codecInfo, rtpVideoHdr);
  }
  return audio_->SendAudio(frameType, payloadType, captureTimeStamp, payloadData, payloadSize, fragmentation);
}

// Starting sets the start time stamp from the clock. Stopping draws a new SSRC and sequence number
// for the next stream, except where the caller has fixed them.
void RTPSender::SetSendingStatus(bool enabled) {
  if (enabled) {
    uint32_t frequency = 90000;
    if (audioConfigured_) {
      frequency = static_cast<uint32_t>(audio_->AudioFrequency());
      switch (frequency) {
        case 8000:
        case 12000:
        case 16000:
        case 24000:
        case 32000:
        case 48000:
          break;
        default:
          // Any other audio rate ends the call here, with the start time stamp as it was.
          return;
      }
    }
    const uint32_t RTPtime = CurrentRtpTime(clock_, frequency);
    // Not forced, so a start time stamp set earlier with force stays in effect.
    SetStartTimestamp(RTPtime, false);
  } else {
    CriticalSectionScoped cs(sendCritsect_);
    if (!ssrcForced_) {
      ssrcDB_.ReturnSSRC(ssrc_);
      ssrc_ = ssrcDB_.CreateSSRC();
    }
    // A forced SSRC keeps the numbering too: the same stream goes on and its sequence numbers must
    // not jump.
    if (!sequenceNumberForced_ && !ssrcForced_) sequenceNumber_ = static_cast<uint16_t>(rand() / 65538);
  }
}

void RTPSender::SetSendingMediaStatus(bool enabled) {
  CriticalSectionScoped cs(sendCritsect_);
  sendingMedia_ = enabled;
}

bool RTPSender::SendingMedia() const {
  CriticalSectionScoped cs(sendCritsect_);
  return sendingMedia_;
}

uint32_t RTPSender::PacketCountSent() const {
  CriticalSectionScoped cs(sendCritsect_);
  return packetsSent_;
}

uint32_t RTPSender::ByteCountSent() const {
  CriticalSectionScoped cs(sendCritsect_);
  return payloadBytesSent_;
}

void RTPSender::ResetDataCounters() {
  CriticalSectionScoped cs(sendCritsect_);
  packetsSent_ = 0;
  payloadBytesSent_ = 0;
}

uint32_t RTPSender::StartTimestamp() const {
  CriticalSectionScoped cs(sendCritsect_);
  return startTimeStamp_;
}

// Once a value has been forced, later unforced calls are ignored, and only another forced call
// changes it.
void RTPSender::SetStartTimestamp(uint32_t timestamp, bool force) {
  CriticalSectionScoped cs(sendCritsect_);
  if (force) {
    startTimeStampForced_ = true;
    startTimeStamp_ = timestamp;
  } else if (!startTimeStampForced_) {
    startTimeStamp_ = timestamp;
  }
}

uint32_t RTPSender::GenerateNewSSRC() {
  CriticalSectionScoped cs(sendCritsect_);
  // 0 tells the caller that the SSRC was set explicitly and has not changed; SetRemoteSSRC() in
  // the module stops there.
  if (ssrcForced_) return 0;
  ssrc_ = ssrcDB_.CreateSSRC();
  return ssrc_;
}

void RTPSender::SetSSRC(uint32_t ssrc) {
  CriticalSectionScoped cs(sendCritsect_);
  // Setting the same SSRC twice must not restart the sequence numbers. If the value is equal but
  // was drawn at random, the call goes on, so that it becomes forced.
  if (ssrc_ == ssrc && ssrcForced_) return;
  ssrcForced_ = true;
  // Returned before the new one is registered. In the other order, setting the current value would
  // give back the number just registered.
  ssrcDB_.ReturnSSRC(ssrc_);
  ssrcDB_.RegisterSSRC(ssrc);
  ssrc_ = ssrc;
  if (!sequenceNumberForced_) sequenceNumber_ = static_cast<uint16_t>(rand() / 65538);
}

uint32_t RTPSender::SSRC() const {
  CriticalSectionScoped cs(sendCritsect_);
  return ssrc_;
}

uint32_t RTPSender::Timestamp() const {
  CriticalSectionScoped cs(sendCritsect_);
  return timeStamp_;
}

uint16_t RTPSender::SequenceNumber() const {
  CriticalSectionScoped cs(sendCritsect_);
  return sequenceNumber_;
}

void RTPSender::SetSequenceNumber(uint16_t seq) {
  CriticalSectionScoped cs(sendCritsect_);
  // From now on neither SetSSRC() nor SetSendingStatus() draws a random number in its place.
  sequenceNumberForced_ = true;
  sequenceNumber_ = seq;
}

// Returns the number to use now and leaves the next one stored; 65535 is followed by 0.
uint16_t RTPSender::IncrementSequenceNumber() {
  CriticalSectionScoped cs(sendCritsect_);
  return sequenceNumber_++;
}

void RTPSender::SetCSRCStatus(bool include) {
  CriticalSectionScoped cs(sendCritsect_);
  includeCSRCs_ = include;
}

void RTPSender::SetCSRCs(const uint32_t arrOfCSRC[15], uint8_t arrLength) {
  CriticalSectionScoped cs(sendCritsect_);
  // More than 15 cannot be written; the header refuses them.
  CSRCs_ = arrLength;
  for (int i = 0; i < arrLength && i < 15; ++i) CSRC_[i] = arrOfCSRC[i];
}

int32_t RTPSender::CSRCs(uint32_t arrOfCSRC[15]) const {
  CriticalSectionScoped cs(sendCritsect_);
  // CSRCs_ can hold a larger count than the array, so the copy stops at 15 entries.
  const int count = CSRCs_ < 15 ? CSRCs_ : 15;
  for (int i = 0; i < count; ++i) arrOfCSRC[i] = CSRC_[i];
  return count;
}

// Writes the header into dataBuffer and returns its length, or -1 for more than 15 CSRCs. The
// buffer must have room for the CSRCs and the extension block as well as the 12 fixed bytes.
int32_t RTPSender::BuildRTPheader(uint8_t* dataBuffer, int8_t payloadType, bool markerBit, uint32_t captureTimeStamp,
                                  bool timeStampProvided, bool incSequenceNumber) {
  CriticalSectionScoped cs(sendCritsect_);
  // RTP version 2 in the top two bits, with the padding, extension and CSRC count bits still
  // clear.
  dataBuffer[0] = 0x80;
  dataBuffer[1] = static_cast<uint8_t>(payloadType);
  // The marker is the bit above the 7-bit payload type: type 96 with the marker gives 0xe0.
  if (markerBit) dataBuffer[1] |= 0x80;
  if (timeStampProvided) {
    timeStamp_ = startTimeStamp_ + captureTimeStamp;
  } else {
    // Without a time stamp from the caller, the last one written moves on by a single tick.
    timeStamp_ += 1;
  }
  WriteBigEndian16(dataBuffer + 2, sequenceNumber_);
  WriteBigEndian32(dataBuffer + 4, timeStamp_);
  WriteBigEndian32(dataBuffer + 8, ssrc_);
  int32_t rtpHeaderLength = 12;
  if (includeCSRCs_ && CSRCs_ > 0) {
    // Refused before the sequence number is raised, so the failed packet leaves no gap in the
    // numbering.
    if (CSRCs_ > 15) return -1;
    for (int i = 0; i < CSRCs_; ++i) WriteBigEndian32(dataBuffer + 12 + 4 * i, CSRC_[i]);
    // The count takes the low four bits, which is why 15 is the limit. Two CSRCs turn 0x80 into
    // 0x82.
    dataBuffer[0] = static_cast<uint8_t>((dataBuffer[0] & 0xf0) | CSRCs_);
    rtpHeaderLength += 4 * CSRCs_;
  }
  // The packet already carries the value from before this step. Without the increment, the next
  // header gets the same number.
  if (incSequenceNumber) ++sequenceNumber_;
  const uint16_t extensionLength = BuildRTPHeaderExtension(dataBuffer + rtpHeaderLength);
  if (extensionLength > 0) {
    // The extension bit is set only when a block was really written; a reader would otherwise take
    // payload bytes for an extension.
    dataBuffer[0] |= 0x10;
    rtpHeaderLength += extensionLength;
  }
  return rtpHeaderLength;
}

// Writes a 4-byte block header followed by the elements, and returns the size of both, or 0 if no
// element was written. It takes no lock and relies on BuildRTPheader() holding it.
uint16_t RTPSender::BuildRTPHeaderExtension(uint8_t* dataBuffer) const {
  if (rtpHeaderExtensionMap_.Size() <= 0) return 0;
  WriteBigEndian16(dataBuffer, kRtpOneByteHeaderExtensionId);
  uint16_t total = 0;
  for (RTPExtensionType type = rtpHeaderExtensionMap_.First(); type != kRtpExtensionNone;
       type = rtpHeaderExtensionMap_.Next(type)) {
    if (type == kRtpExtensionTransmissionTimeOffset) {
      total = static_cast<uint16_t>(total + BuildTransmissionTimeOffsetExtension(dataBuffer + 4 + total));
    }
  }
  if (total == 0) return 0;
  // The length field counts 32-bit words without the block header. One 4-byte time offset element
  // gives a length of 1 and a return value of 8.
  WriteBigEndian16(dataBuffer + 2, static_cast<uint16_t>(total / 4));
  return static_cast<uint16_t>(4 + total);
}

uint8_t RTPSender::BuildTransmissionTimeOffsetExtension(uint8_t* dataBuffer) const {
  uint8_t id;
  if (rtpHeaderExtensionMap_.GetId(kRtpExtensionTransmissionTimeOffset, &id) != 0) return 0;
  // The ID goes in the high four bits and the number of data bytes minus one in the low four.
  // Three bytes of offset are coded as 2, so ID 3 gives 0x32.
  dataBuffer[0] = static_cast<uint8_t>((id << 4) + 2);
  WriteBigEndian24(dataBuffer + 1, static_cast<uint32_t>(transmissionTimeOffset_));
  return kTransmissionTimeOffsetLength;
}

// Overwrites the time offset in a finished packet. It first checks that the element is registered,
// lies within the packet and has the expected bytes, and returns false with the packet unchanged
// if a check fails.
bool RTPSender::UpdateTransmissionTimeOffset(uint8_t* rtpPacket, uint16_t rtpPacketLength,
                                             const OstraRTPHeader& rtpHeader, int64_t timeDiffMs) const {
  CriticalSectionScoped cs(sendCritsect_);
  const int32_t extensionBlockPos = rtpHeaderExtensionMap_.GetLengthUntilBlockStartInBytes(
      kRtpExtensionTransmissionTimeOffset);
  if (extensionBlockPos < 0) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "Failed to update transmission time offset, not registered.");
    return false;
  }
  // The extension block follows the 12 fixed bytes and 4 for each CSRC, so two CSRCs put it at
  // byte 20.
  const int blockStart = 12 + rtpHeader.header.numCSRCs * 4;
  const int position = blockStart + extensionBlockPos;
  // The 4 bytes of the element must fit both in the packet and in the parsed header, or the write
  // below would reach into the payload or past the end.
  if (rtpPacketLength < position + 4 || rtpHeader.header.headerLength < position + 4) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "Failed to update transmission time offset, invalid length.");
    return false;
  }
  // 0xbede marks the one-byte element format that BuildRTPHeaderExtension() writes.
  if (!(rtpPacket[blockStart] == 0xbe && rtpPacket[blockStart + 1] == 0xde)) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, id_,
               "Failed to update transmission time offset, hdr extension not found.");
    return false;
  }
  uint8_t id = 0;
  if (rtpHeaderExtensionMap_.GetId(kRtpExtensionTransmissionTimeOffset, &id) != 0) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "Failed to update transmission time offset, no id.");
    return false;
  }
  if (rtpPacket[position] != ((id << 4) + 2)) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "Failed to update transmission time offset.");
    return false;
  }
  // The offset counts ticks of a 90 kHz clock, 90 per millisecond: a delay of 20 ms is stored as
  // 1800. The ID byte in front of it is kept.
  WriteBigEndian24(rtpPacket + position + 1, static_cast<uint32_t>(timeDiffMs * 90));
  return true;
}

// The bit rate includes headers, while the payload count leaves them out: 1212 bytes with a
// 12-byte header add 1200.
void RTPSender::UpdateSendStatistics(int bytesSent, uint16_t headerLength) {
  CriticalSectionScoped cs(sendCritsect_);
  bitrateSent_.Update(bytesSent);
  ++packetsSent_;
  if (bytesSent > headerLength) payloadBytesSent_ += static_cast<uint32_t>(bytesSent - headerLength);
}

// Returns 0 when the packet was sent, its length when the pacer holds it back, and -1 on failure,
// so a positive result is no error.
int32_t RTPSender::SendToNetwork(uint8_t* buffer, uint16_t payloadLength, uint16_t rtpHeaderLength,
                                 int64_t captureTimeMs, StorageType storage) {
  const uint16_t length = static_cast<uint16_t>(payloadLength + rtpHeaderLength);
  OstraRTPHeader rtpHeader;
  RTPHeaderParser rtpParser(buffer, length);
  rtpParser.Parse(rtpHeader);
  // A capture time of 0 or less gives no delay to compute, and the offset written with the header
  // stays.
  if (captureTimeMs > 0) {
    UpdateTransmissionTimeOffset(buffer, length, rtpHeader, clock_->TimeInMilliseconds() - captureTimeMs);
  }
  // Stored before the pacer is asked, because a packet held back is found again only through the
  // history. Storing after the offset update also keeps the new offset in the stored copy.
  if (packetHistory_.PutRTPPacket(buffer, length, MaxPayloadLength(), captureTimeMs, storage) != 0) return -1;
  if (paced_sender_ != nullptr &&
      !paced_sender_->SendPacket(kPacedNormalPriority, rtpHeader.header.ssrc, rtpHeader.header.sequenceNumber,
                                 captureTimeMs, length)) {
    // Held back: it stays in the history until the pacer asks for it.
    return length;
  }
  if (transport_ == nullptr) return -1;
  const int bytesSent = transport_->SendPacket(id_, buffer, length);
  if (bytesSent <= 0) return -1;
  UpdateSendStatistics(bytesSent, rtpHeaderLength);
  return 0;
}

// Sends a packet that SendToNetwork() left with the pacer. Nothing goes out if storing has been
// turned off or the packet is no longer in the history.
void RTPSender::TimeToSendPacket(uint16_t sequenceNumber, int64_t captureTimeMs) {
  if (!packetHistory_.StorePackets()) return;
  uint8_t dataBuffer[kIpPacketSize];
  uint16_t length = kIpPacketSize;
  int64_t storedTimeMs = 0;
  StorageType type;
  // length goes in as the size of the buffer and comes back as that of the packet. The 0 asks for
  // no minimum time since an earlier send.
  if (!packetHistory_.GetRTPPacket(sequenceNumber, 0, dataBuffer, &length, &storedTimeMs, &type) || length == 0) {
    return;
  }
  OstraRTPHeader rtpHeader;
  RTPHeaderParser rtpParser(dataBuffer, length);
  if (!rtpParser.Parse(rtpHeader)) return;
  // Computed again at the moment of sending, so that the offset includes the wait in the pacer.
  // The stored header is replaced as well, and a later resend then carries the same offset.
  if (UpdateTransmissionTimeOffset(dataBuffer, length, rtpHeader, clock_->TimeInMilliseconds() - captureTimeMs)) {
    packetHistory_.ReplaceRTPHeader(dataBuffer, rtpHeader.header.sequenceNumber, rtpHeader.header.headerLength);
  }
  if (transport_ == nullptr) return;
  const int bytesSent = transport_->SendPacket(id_, dataBuffer, length);
  if (bytesSent > 0) UpdateSendStatistics(bytesSent, rtpHeader.header.headerLength);
}

void RTPSender::SetStorePacketsStatus(bool enable, uint16_t numberToStore) {
  packetHistory_.SetStorePacketsStatus(enable, numberToStore);
}

bool RTPSender::StorePackets() const { return packetHistory_.StorePackets(); }

// Returns the bytes sent, 0 if the history does not give out the packet or it must not be resent,
// and -1 if the transport fails. OnReceivedNACK() goes on after 0 and stops after -1.
int32_t RTPSender::ReSendPacket(uint16_t packetId, uint32_t minResendTime) {
  uint8_t dataBuffer[kIpPacketSize];
  uint16_t length = kIpPacketSize;
  int64_t storedTimeMs = 0;
  StorageType type;
  if (!packetHistory_.GetRTPPacket(packetId, minResendTime, dataBuffer, &length, &storedTimeMs, &type)) return 0;
  if (length == 0 || type == kDontRetransmit) return 0;
  uint8_t dataBufferRTX[kIpPacketSize];
  uint8_t* bufferToSend = dataBuffer;
  {
    // Guards the RTX mode, SSRC and sequence number while the copy is built, and is released
    // before the transport is called.
    CriticalSectionScoped cs(sendCritsect_);
    if (rtx_ != kRtxOff) {
      OstraRTPHeader rtpHeader;
      RTPHeaderParser rtpParser(dataBuffer, length);
      // A stored packet one byte short of room for the original sequence
      // number goes out as it is.
      if (rtpParser.Parse(rtpHeader) && length + 2u <= kIpPacketSize) {
        // The RTX copy has its own SSRC and sequence number, with the original number in the first
        // two bytes after the header. A 1000-byte packet with a 12-byte header gets that number at
        // bytes 12 and 13, its payload from byte 14 on, and a length of 1002.
        const uint16_t headerLength = rtpHeader.header.headerLength;
        memcpy(dataBufferRTX, dataBuffer, headerLength);
        WriteBigEndian16(dataBufferRTX + 2, sequenceNumberRTX_++);
        WriteBigEndian32(dataBufferRTX + 8, ssrcRTX_);
        WriteBigEndian16(dataBufferRTX + headerLength, rtpHeader.header.sequenceNumber);
        memcpy(dataBufferRTX + headerLength + 2, dataBuffer + headerLength, length - headerLength);
        length = static_cast<uint16_t>(length + 2);
        bufferToSend = dataBufferRTX;
      }
    }
  }
  const int bytesSent = transport_ != nullptr ? transport_->SendPacket(id_, bufferToSend, length) : -1;
  if (bytesSent <= 0) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "Transport failed to resend packet_id %u", packetId);
    return -1;
  }
  {
    CriticalSectionScoped cs(sendCritsect_);
    bitrateSent_.Update(bytesSent);
    ++packetsSent_;
  }
  // Noted only after a successful send, so a failed attempt does not delay the next one.
  packetHistory_.UpdateResendTime(packetId);
  return bytesSent;
}

// Tells whether resends over about the last second are still below the target bit rate.
// UpdateNACKBitRate() fills the table it reads, newest entry first.
bool RTPSender::ProcessNACKBitRate(uint32_t now) {
  CriticalSectionScoped cs(sendCritsect_);
  if (targetSendBitrate_ == 0) return true;
  uint32_t num = 0;
  int32_t byteCount = 0;
  for (num = 0; num < kNackByteCountSize; ++num) {
    // Entries run from new to old, so the first one older than a second ends the sum.
    if (now - nackByteCountTimes_[num] > 1000) break;
    byteCount += nackByteCount_[num];
  }
  uint32_t timeInterval = 1000;
  // If even the oldest slot is within the second, the table covers less time than that, and its
  // real span replaces the 1000 ms.
  if (num == kNackByteCountSize) {
    const int64_t interval = static_cast<int64_t>(now) - nackByteCountTimes_[num - 1];
    timeInterval = interval < 0 ? 1000 : static_cast<uint32_t>(interval);
  }
  // Bits on the left, and kbit/s times ms, which is also bits, on the right. A target of 500 over
  // 1000 ms allows 500000 bits, so resending stops at 62500 bytes. The 64-bit casts keep the
  // products from overflowing.
  return static_cast<int64_t>(byteCount) * 8 < static_cast<int64_t>(targetSendBitrate_) * timeInterval;
}

void RTPSender::UpdateNACKBitRate(uint32_t bytes, uint32_t now) {
  CriticalSectionScoped cs(sendCritsect_);
  if (bytes == 0) return;
  // Without a time the bytes join the newest entry instead of getting one of their own.
  if (now == 0) {
    nackByteCount_[0] += static_cast<int32_t>(bytes);
    return;
  }
  // A time of 0 in the first slot means it holds no timed entry yet, so there is nothing to shift.
  if (nackByteCountTimes_[0] != 0) {
    // Runs from the old end so that each entry is copied before it is overwritten; the oldest
    // drops out.
    for (int i = kNackByteCountSize - 2; i >= 0; --i) {
      nackByteCount_[i + 1] = nackByteCount_[i];
      nackByteCountTimes_[i + 1] = nackByteCountTimes_[i];
    }
  }
  nackByteCount_[0] = static_cast<int32_t>(bytes);
  nackByteCountTimes_[0] = now;
}

// Resends the listed packets in order until one of two limits is met: the bit rate over the last
// second, checked once at the start, and the amount allowed for this one NACK.
void RTPSender::OnReceivedNACK(uint16_t nackSequenceNumbersLength, const uint16_t* nackSequenceNumbers,
                               uint16_t avgRTT) {
  const uint32_t now = static_cast<uint32_t>(clock_->TimeInMilliseconds());
  if (!ProcessNACKBitRate(now)) {
    Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "NACK bitrate reached. Skip sending NACK response. Target %d",
               targetSendBitrate_);
    return;
  }
  uint32_t bytesReSent = 0;
  uint16_t target;
  {
    CriticalSectionScoped cs(sendCritsect_);
    // Copied once so that the whole list is measured against the same target, without holding the
    // lock over the resends.
    target = targetSendBitrate_;
  }
  for (uint16_t i = 0; i < nackSequenceNumbersLength; ++i) {
    // A packet resent less than the RTT plus 5 ms ago is not due yet, since its last copy may
    // still be on the way.
    const int32_t bytesSent = ReSendPacket(nackSequenceNumbers[i], 5 + avgRTT);
    if (bytesSent > 0) {
      bytesReSent += static_cast<uint32_t>(bytesSent);
      // Stops after about one RTT's worth of data at the target rate: 100 ms at 500 kbit/s is
      // 50000 bits, or 6250 bytes after the shift by 3. The check follows the send, so the packet
      // that crosses the limit still goes out.
      if (target != 0 && avgRTT != 0 && bytesReSent > (static_cast<uint32_t>(avgRTT) * target) >> 3) break;
    } else if (bytesSent < 0) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "Failed resending RTP packet %d, Discard rest of packets",
                 nackSequenceNumbers[i]);
      break;
    }
  }
  if (bytesReSent > 0) {
    // Called before the lock is taken, as it takes the lock itself. One entry covers the whole
    // NACK, under the time read at the start.
    UpdateNACKBitRate(bytesReSent, now);
    CriticalSectionScoped cs(sendCritsect_);
    nackBitrate_.Update(static_cast<int32_t>(bytesReSent));
  }
}

// Turning RTX on uses the caller's SSRC if setSSRC is true, or else a new one from the database.
// Turning it off leaves the last SSRC in place, and RTXStatus() still reports it.
void RTPSender::SetRTXStatus(RtxMode mode, bool setSSRC, uint32_t ssrc) {
  CriticalSectionScoped cs(sendCritsect_);
  rtx_ = mode;
  if (rtx_ != kRtxOff) ssrcRTX_ = setSSRC ? ssrc : ssrcDB_.CreateSSRC();
}

void RTPSender::RTXStatus(RtxMode* mode, uint32_t* ssrc) const {
  CriticalSectionScoped cs(sendCritsect_);
  *mode = rtx_;
  *ssrc = ssrcRTX_;
}

}  // namespace ostra
