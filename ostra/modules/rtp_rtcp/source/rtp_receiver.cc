/*
 * Takes parsed RTP packets from one remote stream, detects changes of source, codec and
 * contributing sources, hands the payload to the media-specific receiver and keeps the loss and
 * jitter statistics that reports are built from. IncomingRTPPacket drives the path: RTX unwrapping
 * and SSRC filter, the three change checks, parsing, the old-packet test, the counters, and last
 * the "last received" fields. The later steps compare against what earlier packets stored, so
 * their order matters. One recursive lock guards this state, and calls to the feedback object are
 * made outside the scopes that take it.
 */
#include "ostra/modules/rtp_rtcp/source/rtp_receiver.h"

#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <cstring>

#include "ostra/modules/rtp_rtcp/source/rtp_rtcp_impl.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

RTPReceiver::RTPReceiver(int32_t id, Clock* clock, ModuleRtpRtcpImpl* owner,
                         RtpAudioFeedbackCallback* /*incomingAudioCallback*/,
                         RtpDataCallback* /*incomingPayloadCallback*/, RtpFeedbackCallback* incomingMessagesCallback,
                         RTPReceiverStrategy* rtpMediaReceiver, RTPPayloadRegistry* rtpPayloadRegistry)
    : clock_(clock),
      bitrate_(clock),
      rtpPayloadRegistry_(rtpPayloadRegistry),
      rtpMediaReceiver_(rtpMediaReceiver),
      id_(id),
      rtpRtcp_(owner),
      cbRtpFeedback_(incomingMessagesCallback),
      // Recursive: an incoming packet's handling reads the receiver's own
      // time stamp accessors, which take it again.
      criticalSectionRTPReceiver_(CriticalSectionWrapper::CreateRecursiveCriticalSection()) {
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id, "%s created", "RTPReceiver");
}

RTPReceiver::~RTPReceiver() {
  // Contributors still listed are reported as gone, so a listener that counts additions and
  // removals ends up balanced. The feedback object must therefore outlive the receiver.
  for (int i = 0; i < numCSRCs_; ++i) cbRtpFeedback_->OnIncomingCSRCChanged(id_, currentRemoteCSRC_[i], false);
  delete criticalSectionRTPReceiver_;
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id_, "%s deleted", "~RTPReceiver");
}

int32_t RTPReceiver::RegisterReceivePayload(const char payloadName[32], int8_t payloadType, uint32_t frequency,
                                            uint8_t channels, uint32_t rate) {
  // Held across both calls, so no packet can be handled between the table gaining an entry and the
  // media receiver learning of it.
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  bool createdNewPayload = false;
  int32_t result = rtpPayloadRegistry_->RegisterReceivePayload(payloadName, payloadType, frequency, channels, rate,
                                                               &createdNewPayload);
  // The media receiver is told only about entries the table newly created; registering again
  // without creating one skips this step.
  if (createdNewPayload && rtpMediaReceiver_->OnNewPayloadTypeCreated(payloadName, payloadType, frequency) != 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s failed to register payload", "RegisterReceivePayload");
    return -1;
  }
  return result;
}

int32_t RTPReceiver::DeRegisterReceivePayload(int8_t payloadType) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  return rtpPayloadRegistry_->DeRegisterReceivePayload(payloadType);
}

int32_t RTPReceiver::ReceivePayloadType(const char payloadName[32], uint32_t frequency, uint8_t channels,
                                        uint32_t rate, int8_t* payloadType) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  return rtpPayloadRegistry_->ReceivePayloadType(payloadName, frequency, channels, rate, payloadType);
}

bool RTPReceiver::IsRegisteredPayloadType(uint8_t payloadType) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  return rtpPayloadRegistry_->IsRegistered(payloadType);
}

int32_t RTPReceiver::RegisterRtpHeaderExtension(RTPExtensionType type, uint8_t id) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  return rtpHeaderExtensionMap_.Register(type, id);
}

int32_t RTPReceiver::DeregisterRtpHeaderExtension(RTPExtensionType type) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  return rtpHeaderExtensionMap_.Deregister(type);
}

// Hands out a copy, so the caller can go on using the map without the lock while extensions are
// registered or removed here.
void RTPReceiver::GetHeaderExtensionMapCopy(RtpHeaderExtensionMap* map) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  rtpHeaderExtensionMap_.GetCopy(map);
}

int32_t RTPReceiver::SetPacketTimeout(uint32_t timeoutMS) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  packetTimeOutMS_ = timeoutMS;
  return 0;
}

// Meant to be called periodically. A timeout of 0 turns the check off, and a last receive time of
// 0 means there is nothing to time: either no packet has arrived yet or the silence was already
// reported.
void RTPReceiver::PacketTimeout() {
  bool packetTimeOut = false;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_);
    if (packetTimeOutMS_ == 0 || lastReceiveTime_ == 0) return;
    const int64_t now = clock_->TimeInMilliseconds();
    if (now - lastReceiveTime_ > packetTimeOutMS_) {
      packetTimeOut = true;
      // Zero also makes the next packet count as a first one in IncomingRTPPacket, so
      // OnReceivedPacket fires again when the stream resumes.
      lastReceiveTime_ = 0;  // one report per silence
      // With the last payload type back at -1, the next packet goes through the full codec check
      // instead of the same-type shortcut.
      rtpPayloadRegistry_->ResetLastReceivedPayloadTypes();
    }
  }
  // The decision is taken under the lock and carried out in a local flag, so the callback runs
  // after the lock is released.
  if (packetTimeOut) cbRtpFeedback_->OnPacketTimeout(id_);
}

void RTPReceiver::ProcessDeadOrAlive(bool RTCPalive, int64_t now) {
  RTPAliveType alive = kRtpDead;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_);
    // A packet within the last second means alive. With a last packet at 5000, a call at 5999
    // reports alive, while one at 6000 falls through to the RTCP test. Without RTCP the answer
    // then stays dead; with it, the media receiver judges by the size of the last payload.
    if (lastReceiveTime_ + 1000 > now) {
      alive = kRtpAlive;
    } else if (RTCPalive) {
      alive = rtpMediaReceiver_->ProcessDeadOrAlive(lastReceivedPayloadLength_);
    }
  }
  cbRtpFeedback_->OnPeriodicDeadOrAlive(id_, alive);
}

void RTPReceiver::ProcessBitrate() {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  bitrate_.Process();
}

int32_t RTPReceiver::SetNACKStatus(NACKMethod method, int maxReorderingThreshold) {
  // InOrderPacket subtracts this threshold from the highest sequence number, so a negative one
  // would push the restart bound above that number.
  if (maxReorderingThreshold < 0) return -1;
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  // The caller's threshold counts only for kNackRtcp; other methods get 50, though the argument is
  // still checked first.
  maxReorderingThreshold_ = method == kNackRtcp ? maxReorderingThreshold : 50;
  nackMethod_ = method;
  return 0;
}

NACKMethod RTPReceiver::NACK() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  return nackMethod_;
}

void RTPReceiver::SetRTXStatus(bool enable, uint32_t ssrc) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  RTX_ = enable;
  SSRCRTX_ = ssrc;
}

void RTPReceiver::RTXStatus(bool* enable, uint32_t* ssrc) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  *enable = RTX_;
  *ssrc = SSRCRTX_;
}

// Reads the Video member of the union whatever media receiver is installed, so the result has
// meaning only for a video stream.
RtpVideoCodecTypes RTPReceiver::VideoCodecType() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  PayloadUnion payload;
  rtpMediaReceiver_->GetLastMediaSpecificPayload(&payload);
  return payload.Video.videoCodecType;
}

uint32_t RTPReceiver::SSRC() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  return SSRC_;
}

// The caller's array needs room for the stored list; only as many entries as the returned count
// are written, and the rest keep their old content.
int32_t RTPReceiver::CSRCs(uint32_t arrOfCSRC[15]) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  for (int i = 0; i < numCSRCs_; ++i) arrOfCSRC[i] = currentRemoteCSRC_[i];
  return numCSRCs_;
}

int32_t RTPReceiver::SetSSRCFilter(bool enable, uint32_t allowedSSRC) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  // A separate flag, rather than a zero SSRC, marks the filter as off, because 0 is itself a
  // possible SSRC to filter on.
  useSSRCFilter_ = enable;
  SSRCFilter_ = enable ? allowedSSRC : 0;
  return 0;
}

int32_t RTPReceiver::SSRCFilter(uint32_t& allowedSSRC) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  if (!useSSRCFilter_) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "%s invalid state", "SSRCFilter");
    return -1;
  }
  allowedSSRC = SSRCFilter_;
  return 0;
}

uint32_t RTPReceiver::TimeStamp() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  return lastReceivedTimestamp_;
}

uint16_t RTPReceiver::SequenceNumber() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  return lastReceivedSequenceNumber_;
}

int8_t RTPReceiver::REDPayloadType() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  return rtpPayloadRegistry_->red_payload_type();
}

// Gives the time at which the RTP timestamp last changed, not the time of the last packet. Only
// the low 32 bits are returned, so the value wraps after about 49.7 days of clock time.
uint32_t RTPReceiver::LastReceivedTimeMs() const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  return static_cast<uint32_t>(lastReceivedFrameTimeMs_);
}

int32_t RTPReceiver::EstimatedRemoteTimeStamp(uint32_t& timestamp) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  // Until UpdateStatistics has stored a local arrival time there is no base to extrapolate from.
  if (!haveLocalRtpTime_) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "%s invalid state", "EstimatedRemoteTimeStamp");
    return -1;
  }
  const uint32_t freq = static_cast<uint32_t>(rtpMediaReceiver_->GetFrequencyHz());
  // Advances the last remote timestamp by the local time passed since, both in RTP ticks. With a
  // last timestamp of 1000 stored at local tick 5000, a call at tick 5800 gives 1800. Unsigned
  // arithmetic keeps this right across a wrap.
  timestamp = lastReceivedTimestamp_ + (CurrentRtpTime(clock_, freq) - localTimeLastReceivedTimestamp_);
  return 0;
}

// Returns a negative value for a rejected packet. The header is changed in place when the packet
// came as RTX, so the caller sees the media SSRC and sequence number afterwards.
int32_t RTPReceiver::IncomingRTPPacket(OstraRTPHeader* rtpHeader, const uint8_t* packet, uint16_t packetLength) {
  const int length = packetLength - rtpHeader->header.paddingLength;
  // Done in int so that a bad padding length shows up as a negative number. A 100-byte packet
  // claiming 95 bytes of padding after a 12-byte header gives 5 - 12 = -7 and is refused.
  if (length - static_cast<int>(rtpHeader->header.headerLength) < 0) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "%s invalid argument", "IncomingRTPPacket");
    return -1;
  }
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_);
    if (RTX_ && rtpHeader->header.ssrc == SSRCRTX_) {
      // An RTX payload starts with the two-byte original sequence number. The first test keeps
      // that read inside the packet; the second makes sure the two bytes are payload and not
      // padding.
      if (packetLength < rtpHeader->header.headerLength + 2 ||
          length - static_cast<int>(rtpHeader->header.headerLength) < 2) {
        return -1;
      }
      // From here on the packet passes for the original media packet. Counting the two bytes as
      // header makes the payload start at the media data for the steps below.
      rtpHeader->header.ssrc = SSRC_;
      rtpHeader->header.sequenceNumber = ReadBigEndian16(packet + rtpHeader->header.headerLength);
      rtpHeader->header.headerLength = static_cast<uint16_t>(rtpHeader->header.headerLength + 2);
    }
    // Comes after the RTX rewrite, so a retransmission is judged by the media SSRC and not dropped
    // for carrying its own.
    if (useSSRCFilter_ && rtpHeader->header.ssrc != SSRCFilter_) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "%s drop packet due to SSRC filter", "IncomingRTPPacket");
      return -1;
    }
  }
  bool firstPacketEver;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_);
    firstPacketEver = lastReceiveTime_ == 0;
  }
  if (firstPacketEver) {
    cbRtpFeedback_->OnReceivedPacket(id_, length == rtpHeader->header.headerLength ? kPacketKeepAlive : kPacketRtp);
  }
  int8_t firstPayloadByte = 0;
  // A packet without payload leaves the byte at 0, because there is nothing after the header to
  // read. The byte matters only for RED, where it holds the inner payload type.
  if (length > rtpHeader->header.headerLength) firstPayloadByte = static_cast<int8_t>(packet[rtpHeader->header.headerLength]);
  // Must run before CheckPayloadChanged, which overwrites the last payload type. This check needs
  // the old value to see that a new source goes on with the same codec.
  CheckSSRCChanged(rtpHeader);
  bool isRED = false;
  PayloadUnion specificPayload;
  if (CheckPayloadChanged(rtpHeader, firstPayloadByte, isRED, &specificPayload) == -1) {
    // An empty packet may carry an unregistered payload type just to keep the path open, so it is
    // accepted here, but it reaches neither the parser nor the statistics.
    if (length - rtpHeader->header.headerLength == 0) {
      Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "%s received keepalive", "IncomingRTPPacket");
      return 0;
    }
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "%s received invalid payloadtype", "IncomingRTPPacket");
    return -1;
  }
  CheckCSRC(rtpHeader);
  const uint16_t payloadDataLength = PayloadLength(*rtpHeader, packetLength);
  bool isFirstPacketInFrame;
  bool isFirstPacket;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_);
    // The cast makes the successor of 65535 come out as 0; in plain int it would be 65536 and
    // never match. A frame start is claimed only when no packet is missing before it and the
    // timestamp changes.
    isFirstPacketInFrame = static_cast<uint16_t>(lastReceivedSequenceNumber_ + 1) ==
                               rtpHeader->header.sequenceNumber &&
                           TimeStamp() != rtpHeader->header.timestamp;
    isFirstPacket = isFirstPacketInFrame || lastReceiveTime_ == 0;
  }
  const int32_t retVal = rtpMediaReceiver_->ParseRtpPacket(rtpHeader, specificPayload, isRED, packet, packetLength,
                                                           clock_->TimeInMilliseconds(), isFirstPacket);
  if (retVal < 0) return retVal;
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  // The order matters: this test reads the highest sequence number, the jitter and the previous
  // receive time, UpdateStatistics then moves the first two, and only after that may the receive
  // time be set.
  const bool oldPacket = RetransmitOfOldPacket(rtpHeader->header.sequenceNumber, rtpHeader->header.timestamp);
  UpdateStatistics(rtpHeader, payloadDataLength, oldPacket);
  lastReceiveTime_ = clock_->TimeInMilliseconds();
  lastReceivedPayloadLength_ = payloadDataLength;
  // A packet judged old must not pull these fields back, or the next packet's jitter and
  // frame-start test would compare against the wrong predecessor.
  if (!oldPacket) {
    // Packets of one frame share a timestamp, so the frame time is that of the first packet to
    // bring the new timestamp.
    if (lastReceivedTimestamp_ != rtpHeader->header.timestamp) {
      lastReceivedTimestamp_ = rtpHeader->header.timestamp;
      lastReceivedFrameTimeMs_ = clock_->TimeInMilliseconds();
    }
    lastReceivedSequenceNumber_ = rtpHeader->header.sequenceNumber;
    lastReceivedTransmissionTimeOffset_ = rtpHeader->extension.transmissionTimeOffset;
  }
  return retVal;
}

// The caller holds the lock and must not yet have stored this packet's timestamp, since the jitter
// is measured against the previous one.
void RTPReceiver::UpdateStatistics(const OstraRTPHeader* rtpHeader, uint16_t bytes, bool oldPacket) {
  const uint32_t freq = static_cast<uint32_t>(rtpMediaReceiver_->GetFrequencyHz());
  bitrate_.Update(bytes);
  receivedByteCount_ += bytes;
  // Recognises the first packet after construction or ResetStatisticsLocked. Setting the count to
  // 1 keeps a stream that begins at sequence number 0 from being taken as new a second time.
  // Jitter needs two packets, so nothing more is computed.
  if (receivedSeqMax_ == 0 && receivedSeqWraps_ == 0 && receivedInorderPacketCount_ == 0) {
    receivedSeqFirst_ = rtpHeader->header.sequenceNumber;
    receivedSeqMax_ = rtpHeader->header.sequenceNumber;
    receivedInorderPacketCount_ = 1;
    localTimeLastReceivedTimestamp_ = CurrentRtpTime(clock_, freq);
    haveLocalRtpTime_ = true;
    return;
  }
  if (InOrderPacket(rtpHeader->header.sequenceNumber)) {
    const uint32_t RTPtime = CurrentRtpTime(clock_, freq);
    ++receivedInorderPacketCount_;
    if (rtpHeader->header.sequenceNumber < receivedSeqMax_) ++receivedSeqWraps_;
    receivedSeqMax_ = rtpHeader->header.sequenceNumber;
    // Packets with an unchanged timestamp belong to the same frame and say nothing about jitter.
    if (rtpHeader->header.timestamp != lastReceivedTimestamp_ && receivedInorderPacketCount_ > 1) {
      // Compares the spacing of arrivals with the spacing of timestamps, in RTP ticks. Arrivals
      // 3300 ticks apart for timestamps 3000 apart give 300. The unsigned differences survive a
      // wrap of either clock, and the cast then restores the sign.
      const int32_t timeDiffSamples = static_cast<int32_t>((RTPtime - localTimeLastReceivedTimestamp_) -
                                                           (rtpHeader->header.timestamp - lastReceivedTimestamp_));
      // Widened to 64 bits first, because the most negative 32-bit value has no positive
      // counterpart in 32 bits.
      const uint32_t D = static_cast<uint32_t>(std::abs(static_cast<int64_t>(timeDiffSamples)));
      // Larger jumps are left out of the average. The bound also keeps D << 4 at or below
      // 7,200,000, well inside int32_t.
      if (D < 450000) {
        // RFC 3550 interarrival jitter, J += (|D| - J) / 16, in Q4.
        const int32_t jitterDiffQ4 = static_cast<int32_t>(D << 4) - static_cast<int32_t>(jitterQ4_);
        // Adding 8 before the shift rounds to nearest. With a stored value of 35 and D = 10, the
        // difference is 160 - 35 = 125, (125 + 8) >> 4 is 8, and the new value is 43, or about 2.7
        // ticks.
        jitterQ4_ = static_cast<uint32_t>(static_cast<int32_t>(jitterQ4_) + ((jitterDiffQ4 + 8) >> 4));
      }
      // The same measure, with each timestamp moved by its packet's transmission time offset. This
      // takes out the delay between sampling and sending, leaving the jitter of the network path.
      const int32_t timeDiffSamplesExt = static_cast<int32_t>(
          (RTPtime - localTimeLastReceivedTimestamp_) -
          ((rtpHeader->header.timestamp + static_cast<uint32_t>(rtpHeader->extension.transmissionTimeOffset)) -
           (lastReceivedTimestamp_ + static_cast<uint32_t>(lastReceivedTransmissionTimeOffset_))));
      const uint32_t De = static_cast<uint32_t>(std::abs(static_cast<int64_t>(timeDiffSamplesExt)));
      if (De < 450000) {
        const int32_t jitterDiffQ4 = static_cast<int32_t>(De << 4) - static_cast<int32_t>(jitterQ4TransmissionTimeOffset_);
        jitterQ4TransmissionTimeOffset_ =
            static_cast<uint32_t>(static_cast<int32_t>(jitterQ4TransmissionTimeOffset_) + ((jitterDiffQ4 + 8) >> 4));
      }
    }
    localTimeLastReceivedTimestamp_ = RTPtime;
  } else if (oldPacket) {
    ++receivedOldPacketCount_;
  } else {
    // Late, but not judged a retransmission: it counts as an ordinary arrival, so plain reordering
    // does not show up as loss.
    ++receivedInorderPacketCount_;
  }
  const uint16_t packetOH = static_cast<uint16_t>(rtpHeader->header.headerLength + rtpHeader->header.paddingLength);
  receivedPacketOH_ = static_cast<uint16_t>((15 * receivedPacketOH_ + packetOH) >> 4);
}

// The caller holds the lock. A packet that InOrderPacket accepts is never reported as old.
bool RTPReceiver::RetransmitOfOldPacket(uint16_t sequenceNumber, uint32_t rtpTimeStamp) const {
  if (InOrderPacket(sequenceNumber)) return false;
  const uint32_t frequencyKHz = static_cast<uint32_t>(rtpMediaReceiver_->GetFrequencyHz()) / 1000;
  // A frequency below 1000 Hz becomes 0 kHz in the integer division and would otherwise be divided
  // by below.
  if (frequencyKHz == 0) return false;
  const int64_t timeDiffMS = clock_->TimeInMilliseconds() - lastReceiveTime_;
  const int32_t rtpTimeStampDiffMS = static_cast<int32_t>((rtpTimeStamp - lastReceivedTimestamp_) / frequencyKHz);
  uint16_t minRTT = 0;
  int32_t maxDelayMs = 0;
  // The module's RTT takes the RTCP receiver's lock; ours is recursive and
  // never taken by the RTCP side, so the order stays one-way.
  rtpRtcp_->RTT(SSRC_, nullptr, nullptr, &minRTT, nullptr);
  // With no round-trip time known, the allowance comes from the jitter: twice its square root,
  // turned into milliseconds. A jitter of 8100 ticks at 90 kHz gives 2 * 90 / 90 = 2 ms. The floor
  // of 1 ms keeps the allowance from vanishing.
  if (minRTT == 0) {
    const float jitterStd = std::sqrt(static_cast<float>(jitterQ4_ >> 4));
    maxDelayMs = static_cast<int32_t>((2 * jitterStd) / static_cast<float>(frequencyKHz));
    if (maxDelayMs == 0) maxDelayMs = 1;
  } else {
    // A third of the smallest round trip plus 1 ms; a minimum of 90 ms allows 31 ms.
    maxDelayMs = (minRTT / 3) + 1;
  }
  return timeDiffMS > rtpTimeStampDiffMS + maxDelayMs;
}

// Tells whether a sequence number moves the stream forward, which includes a wrap and a restart of
// the sender. A duplicate of the highest number returns false. The caller holds the lock.
bool RTPReceiver::InOrderPacket(uint16_t sequenceNumber) const {
  if (receivedSeqMax_ >= sequenceNumber) {
    // A highest number near the top together with a very small new one, such as 65530 followed by
    // 3, is a wrap and not a late packet.
    if (!(receivedSeqMax_ > 0xff00 && sequenceNumber < 0x0ff)) {
      // With a highest number of 1000 and a threshold of 50, 960 is merely late, while 940 is too
      // far back for reordering and is taken as a restart.
      if (receivedSeqMax_ - maxReorderingThreshold_ > sequenceNumber) {
        return true;  // a restart
      }
      return false;
    }
    return true;  // a forward wrap
  }
  // The reverse case: the highest number has just wrapped and a packet from before the wrap
  // arrives. The subtraction is done in int and may go negative, so 10 - 50 gives -40 rather than
  // a large number.
  if (sequenceNumber > 0xff00 && receivedSeqMax_ < 0x0ff) {
    // A backward wrap: old, unless it is a restart.
    return receivedSeqMax_ - maxReorderingThreshold_ > sequenceNumber;
  }
  return true;
}

// The caller holds the lock. The zeros are more than a clean slate: UpdateStatistics reads them as
// "no packet yet" and takes the next packet as the new base, and the cleared haveReport_ makes
// Statistics start from that packet.
void RTPReceiver::ResetStatisticsLocked() {
  lastReportInorderPackets_ = 0;
  lastReportOldPackets_ = 0;
  lastReportSeqMax_ = 0;
  lastReportFractionLost_ = 0;
  lastReportCumulativeLost_ = 0;
  lastReportExtendedHighSeqNum_ = 0;
  lastReportJitter_ = 0;
  lastReportJitterTransmissionTimeOffset_ = 0;
  haveReport_ = false;
  jitterQ4_ = 0;
  jitterMaxQ4_ = 0;
  cumulativeLoss_ = 0;
  jitterQ4TransmissionTimeOffset_ = 0;
  receivedSeqWraps_ = 0;
  receivedSeqMax_ = 0;
  receivedSeqFirst_ = 0;
  receivedByteCount_ = 0;
  receivedOldPacketCount_ = 0;
  receivedInorderPacketCount_ = 0;
}

int32_t RTPReceiver::ResetStatistics() {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  ResetStatisticsLocked();
  return 0;
}

int32_t RTPReceiver::ResetDataCounters() {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  receivedByteCount_ = 0;
  receivedOldPacketCount_ = 0;
  receivedInorderPacketCount_ = 0;
  lastReportInorderPackets_ = 0;
  return 0;
}

int32_t RTPReceiver::DataCounters(uint32_t* bytesReceived, uint32_t* packetsReceived) const {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  if (bytesReceived != nullptr) *bytesReceived = receivedByteCount_;
  // The total includes packets judged to be retransmissions.
  if (packetsReceived != nullptr) *packetsReceived = receivedOldPacketCount_ + receivedInorderPacketCount_;
  return 0;
}

// With reset set, closes the current interval, computes a new report and stores it; without it,
// repeats the stored report. Returns -1 when there is nothing to report. The output pointers other
// than missing may be null.
int32_t RTPReceiver::Statistics(uint8_t* fractionLost, uint32_t* cumulativeLost, uint32_t* extendedMax,
                                uint32_t* jitter, uint32_t* maxJitter, uint32_t* jitterTransmissionTimeOffset,
                                int32_t* missing, bool reset) {
  CriticalSectionScoped lock(criticalSectionRTPReceiver_);
  if (missing == nullptr) return -1;
  if (receivedSeqFirst_ == 0 && receivedByteCount_ == 0 && receivedInorderPacketCount_ == 0) return -1;
  if (!reset) {
    if (!haveReport_) return -1;
    if (fractionLost) *fractionLost = lastReportFractionLost_;
    if (cumulativeLost) *cumulativeLost = lastReportCumulativeLost_;
    if (extendedMax) *extendedMax = lastReportExtendedHighSeqNum_;
    if (jitter) *jitter = lastReportJitter_;
    if (maxJitter) *maxJitter = jitterMaxQ4_ >> 4;
    if (jitterTransmissionTimeOffset) *jitterTransmissionTimeOffset = lastReportJitterTransmissionTimeOffset_;
    return 0;
  }
  // Starts one below the first packet so that this packet counts as expected. First 100 and
  // highest 109 give 109 - 99 = 10.
  if (!haveReport_) lastReportSeqMax_ = static_cast<uint16_t>(receivedSeqFirst_ - 1);
  uint16_t expected = 0;
  // The signed 16-bit test covers an interval that spans a wrap: from 65535 to 9 the difference is
  // 10, so 10 packets are expected. If the highest number went backwards, expected stays 0.
  if (lastReportSeqMax_ <= receivedSeqMax_ ||
      static_cast<int16_t>(receivedSeqMax_ - lastReportSeqMax_) > 0) {
    expected = static_cast<uint16_t>(receivedSeqMax_ - lastReportSeqMax_);
  }
  uint32_t received = receivedInorderPacketCount_ - lastReportInorderPackets_;
  // Without NACK nobody asked for a resend, so late packets fill gaps and count as received. With
  // NACK they are left out, so that the loss which caused the resend stays visible.
  if (nackMethod_ == kNackOff) received += receivedOldPacketCount_ - lastReportOldPackets_;
  // Signed, because duplicates can bring more packets than expected: 10 expected and 12 received
  // give -2, which is then clamped to 0.
  const int32_t missingNow = static_cast<int32_t>(expected) - static_cast<int32_t>(received);
  *missing = missingNow > 0 ? missingNow : 0;
  uint8_t localFractionLost = 0;
  // Scaled so that 255 means everything was lost; 3 missing of 10 gives 76. An interval with
  // nothing expected keeps 0 and avoids the division.
  if (expected > 0) localFractionLost = static_cast<uint8_t>((255 * *missing) / expected);
  if (fractionLost) *fractionLost = localFractionLost;
  cumulativeLoss_ += static_cast<uint32_t>(*missing);
  // The maximum is sampled only when a new report is made, so a peak between two reports is not
  // recorded.
  if (jitterQ4_ > jitterMaxQ4_) jitterMaxQ4_ = jitterQ4_;
  // Wraps go in the upper 16 bits: one wrap and a highest number of 2 give 65538.
  const uint32_t extended = (static_cast<uint32_t>(receivedSeqWraps_) << 16) + receivedSeqMax_;
  if (cumulativeLost) *cumulativeLost = cumulativeLoss_;
  if (extendedMax) *extendedMax = extended;
  if (jitter) *jitter = jitterQ4_ >> 4;
  if (maxJitter) *maxJitter = jitterMaxQ4_ >> 4;
  if (jitterTransmissionTimeOffset) *jitterTransmissionTimeOffset = jitterQ4TransmissionTimeOffset_ >> 4;
  lastReportFractionLost_ = localFractionLost;
  lastReportCumulativeLost_ = cumulativeLoss_;
  lastReportExtendedHighSeqNum_ = extended;
  lastReportJitter_ = jitterQ4_ >> 4;
  lastReportJitterTransmissionTimeOffset_ = jitterQ4TransmissionTimeOffset_ >> 4;
  // These values become the base of the next interval; the next report counts only what arrives
  // after this point.
  lastReportInorderPackets_ = receivedInorderPacketCount_;
  lastReportOldPackets_ = receivedOldPacketCount_;
  lastReportSeqMax_ = receivedSeqMax_;
  haveReport_ = true;
  return 0;
}

// Runs before the packet is parsed. State changes under the lock, while the owner and the listener
// are told afterwards from local copies.
void RTPReceiver::CheckSSRCChanged(const OstraRTPHeader* rtpHeader) {
  bool newSSRC = false;
  bool reInitializeDecoder = false;
  char payloadName[32] = {0};
  uint32_t frequency = 8000;
  uint8_t channels = 1;
  uint32_t rate = 0;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_);
    const int8_t lastReceivedPayloadType = rtpPayloadRegistry_->last_received_payload_type();
    // The second condition covers a source whose SSRC really is 0: it equals the initial value and
    // would otherwise never be announced.
    if (SSRC_ != rtpHeader->header.ssrc || (lastReceivedPayloadType == -1 && SSRC_ == 0)) {
      newSSRC = true;
      // Sequence numbers and timestamps of two sources are unrelated, so loss or jitter computed
      // across the change would be meaningless.
      ResetStatisticsLocked();
      lastReceivedTimestamp_ = 0;
      lastReceivedSequenceNumber_ = 0;
      lastReceivedTransmissionTimeOffset_ = 0;
      lastReceivedFrameTimeMs_ = 0;
      // With the same payload type, CheckPayloadChanged will take its shortcut and not touch the
      // decoder, so the new source's decoder has to be set up from here. A different type is left
      // to that method.
      if (SSRC_ != 0 && rtpHeader->header.payloadType == lastReceivedPayloadType) {
        reInitializeDecoder = true;
        Payload* payload = nullptr;
        if (rtpPayloadRegistry_->PayloadTypeToPayload(rtpHeader->header.payloadType, payload) != 0) return;
        // Copied while the lock is held, since the entry belongs to the table and may be
        // deregistered once the lock is released.
        snprintf(payloadName, sizeof(payloadName), "%s", payload->name);
        if (payload->audio) {
          frequency = payload->typeSpecific.Audio.frequency;
          channels = payload->typeSpecific.Audio.channels;
          rate = payload->typeSpecific.Audio.rate;
        } else {
          frequency = 90000;
        }
      }
      SSRC_ = rtpHeader->header.ssrc;
    }
  }
  if (newSSRC) {
    // The owner learns of the new SSRC before the listener does, so a listener that reacts at once
    // finds the owner already updated.
    rtpRtcp_->SetRemoteSSRC(rtpHeader->header.ssrc);
    cbRtpFeedback_->OnIncomingSSRCChanged(id_, rtpHeader->header.ssrc);
  }
  if (reInitializeDecoder &&
      cbRtpFeedback_->OnInitializeDecoder(id_, static_cast<int8_t>(rtpHeader->header.payloadType), payloadName,
                                          static_cast<int>(frequency), channels, rate) == -1) {
    Trace::Add(kTraceError, kTraceRtpRtcp, id_, "Failed to create decoder for payload type:%d",
               rtpHeader->header.payloadType);
  }
}

// Finds the real payload type, sets isRED and fills specificPayload for the parser. Returns -1 for
// a type that cannot be used; a changed media type also restarts the statistics and the decoder.
int32_t RTPReceiver::CheckPayloadChanged(const OstraRTPHeader* rtpHeader, int8_t firstPayloadByte, bool& isRED,
                                         PayloadUnion* specificPayload) {
  bool reInitializeDecoder = false;
  char payloadName[32] = {0};
  int8_t payloadType = static_cast<int8_t>(rtpHeader->header.payloadType);
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_);
    const int8_t lastReceivedPayloadType = rtpPayloadRegistry_->last_received_payload_type();
    // The common case: the codec is unchanged, so the stored description is reused without a table
    // lookup.
    if (payloadType == lastReceivedPayloadType) {
      isRED = false;
      rtpMediaReceiver_->GetLastMediaSpecificPayload(specificPayload);
      return 0;
    }
    if (payloadType == rtpPayloadRegistry_->red_payload_type()) {
      // The top bit of a RED block header only says whether another block follows, so it is masked
      // off: 0xE4 gives type 100.
      payloadType = firstPayloadByte & 0x7f;
      isRED = true;
      // Refused before the type is stored; otherwise RED would become the last type and later
      // packets would take the shortcut above.
      if (payloadType == rtpPayloadRegistry_->red_payload_type()) return -1;  // RED inside RED
      // RED around the current codec is no codec change. isRED stays true so that the parser knows
      // to unwrap it.
      if (payloadType == lastReceivedPayloadType) {
        rtpMediaReceiver_->GetLastMediaSpecificPayload(specificPayload);
        return 0;
      }
    }
    bool shouldResetStatistics = false;
    bool shouldDiscardChanges = false;
    rtpMediaReceiver_->CheckPayloadChanged(payloadType, specificPayload, &shouldResetStatistics,
                                           &shouldDiscardChanges);
    if (shouldResetStatistics) ResetStatisticsLocked();
    // The media receiver has asked for the packet to leave the current codec alone, so the last
    // payload type is not updated.
    if (shouldDiscardChanges) {
      isRED = false;
      return 0;
    }
    Payload* payload = nullptr;
    if (rtpPayloadRegistry_->PayloadTypeToPayload(static_cast<uint8_t>(payloadType), payload) != 0) return -1;
    snprintf(payloadName, sizeof(payloadName), "%s", payload->name);
    rtpPayloadRegistry_->set_last_received_payload_type(payloadType);
    rtpMediaReceiver_->SetLastMediaSpecificPayload(payload->typeSpecific);
    rtpMediaReceiver_->GetLastMediaSpecificPayload(specificPayload);
    if (payload->audio) {
      // An audio type change always restarts the decoder. For video, FEC packets do not, and
      // neither does a type the table reports as the current media type, so a stream alternating
      // between media and FEC keeps its decoder.
      reInitializeDecoder = true;
    } else if (payload->typeSpecific.Video.videoCodecType != kRtpFecVideo &&
               !rtpPayloadRegistry_->ReportMediaPayloadType(static_cast<uint8_t>(payloadType))) {
      reInitializeDecoder = true;
    }
    if (reInitializeDecoder) ResetStatisticsLocked();
  }
  // Uses the copied name and description, because the table entry may be gone now that the lock is
  // released.
  if (reInitializeDecoder &&
      rtpMediaReceiver_->InvokeOnInitializeDecoder(cbRtpFeedback_, id_, payloadType, payloadName,
                                                   *specificPayload) == -1) {
    return -1;
  }
  return 0;
}

// Compares the packet's contributor list with the stored one, replaces the stored one under the
// lock, then reports additions and removals from local copies.
void RTPReceiver::CheckCSRC(const OstraRTPHeader* rtpHeader) {
  int32_t numCSRCsDiff = 0;
  uint32_t oldRemoteCSRC[15];
  uint8_t oldNumCSRCs = 0;
  {
    CriticalSectionScoped lock(criticalSectionRTPReceiver_);
    if (!rtpMediaReceiver_->ShouldReportCsrcChanges(rtpHeader->header.payloadType)) return;
    numEnergy_ = rtpHeader->audio.numEnergy;
    if (rtpHeader->audio.numEnergy > 0 && rtpHeader->audio.numEnergy <= 15) {
      memcpy(currentRemoteEnergy_, rtpHeader->audio.arrOfEnergy, rtpHeader->audio.numEnergy);
    }
    oldNumCSRCs = numCSRCs_;
    // The old list has to be saved before the packet's list overwrites it; both loops below
    // compare against it.
    if (oldNumCSRCs > 0) memcpy(oldRemoteCSRC, currentRemoteCSRC_, numCSRCs_ * sizeof(uint32_t));
    const uint8_t numCSRCs = rtpHeader->header.numCSRCs;
    if (numCSRCs > 0 && numCSRCs <= 15) {
      memcpy(currentRemoteCSRC_, rtpHeader->header.arrOfCSRCs, numCSRCs * sizeof(uint32_t));
    }
    // When neither the old nor the new list has entries there is nothing to compare, which is the
    // usual case for a stream that was not mixed.
    if (numCSRCs > 0 || oldNumCSRCs > 0) {
      numCSRCsDiff = numCSRCs - oldNumCSRCs;
      numCSRCs_ = numCSRCs;
    } else {
      return;
    }
  }
  bool haveCalledCallback = false;
  for (uint8_t i = 0; i < rtpHeader->header.numCSRCs; ++i) {
    const uint32_t csrc = rtpHeader->header.arrOfCSRCs[i];
    bool foundMatch = false;
    for (uint8_t j = 0; j < oldNumCSRCs; ++j) {
      if (csrc == oldRemoteCSRC[j]) {
        foundMatch = true;
        break;
      }
    }
    // A CSRC of 0 is not reported by itself, since 0 is the value the fallback at the end uses for
    // a change without a named source.
    if (!foundMatch && csrc != 0) {
      haveCalledCallback = true;
      cbRtpFeedback_->OnIncomingCSRCChanged(id_, csrc, true);
    }
  }
  // The same comparison the other way round: what was in the old list and is no longer in the
  // packet has left.
  for (uint8_t i = 0; i < oldNumCSRCs; ++i) {
    const uint32_t csrc = oldRemoteCSRC[i];
    bool foundMatch = false;
    for (uint8_t j = 0; j < rtpHeader->header.numCSRCs; ++j) {
      if (csrc == rtpHeader->header.arrOfCSRCs[j]) {
        foundMatch = true;
        break;
      }
    }
    if (!foundMatch && csrc != 0) {
      haveCalledCallback = true;
      cbRtpFeedback_->OnIncomingCSRCChanged(id_, csrc, false);
    }
  }
  // The count can change without a nameable CSRC. Going from {5} to {5, 0} finds no new non-zero
  // entry, yet the difference is 1, so an addition is reported with CSRC 0.
  if (!haveCalledCallback) {
    if (numCSRCsDiff > 0) cbRtpFeedback_->OnIncomingCSRCChanged(id_, 0, true);
    else if (numCSRCsDiff < 0) cbRtpFeedback_->OnIncomingCSRCChanged(id_, 0, false);
  }
}

}  // namespace ostra
