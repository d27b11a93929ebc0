/*
 * Joins the RTP and RTCP senders and receivers of one stream behind a single interface.
 * IncomingPacket sorts each arriving packet into RTCP or RTP and hands it to the matching
 * receiver, and Process, called every few milliseconds, drives time-outs, bit rates, the alive
 * beat and reports. Most setters forward to one part, but SSRC, start timestamp, CSRC status and
 * sending state exist on both the RTP and RTCP sides and have to be changed together. A module may
 * be registered as the child of a default module, and each side clears that link when it is
 * destroyed.
 */
#include "ostra/modules/rtp_rtcp/source/rtp_rtcp_impl.h"

#include <cstring>

#include "ostra/modules/rtp_rtcp/source/forward_error_correction.h"
#include "ostra/modules/rtp_rtcp/source/rtcp_parser.h"
#include "ostra/modules/rtp_rtcp/source/rtp_receiver_video.h"
#include "ostra/modules/rtp_rtcp/source/rtp_utility.h"
#include "ostra/system_wrappers/log_message.h"
#include "ostra/system_wrappers/tick_util.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {
namespace {

// Takes the place of a missing callback, so the receive path can call without testing for null.
// Returning 0 reports the data as accepted.
class NullRtpDataCallback : public RtpDataCallback {
 public:
  int32_t OnReceivedPayloadData(const uint8_t*, uint16_t, const OstraRTPHeader*) override { return 0; }
};

class NullRtpFeedbackCallback : public RtpFeedbackCallback {
 public:
  // Must differ from -1, which the strategies take as a decoder that could not be created.
  int32_t OnInitializeDecoder(int32_t, int8_t, const char[32], int, uint8_t, uint32_t) override { return 0; }
  void OnPacketTimeout(int32_t) override {}
  void OnReceivedPacket(int32_t, RtpRtcpPacketType) override {}
  void OnPeriodicDeadOrAlive(int32_t, RTPAliveType) override {}
  void OnIncomingSSRCChanged(int32_t, uint32_t) override {}
  void OnIncomingCSRCChanged(int32_t, uint32_t, bool) override {}
};

class NullRtpAudioFeedbackCallback : public RtpAudioFeedbackCallback {
 public:
  void OnPlayTelephoneEvent(int32_t, uint8_t, uint16_t, uint8_t) override {}
};

// Created on first use and shared by all modules that lack this callback. It is never deleted, so
// it stays valid for a module destroyed late at program exit.
RtpDataCallback* NullData() {
  static NullRtpDataCallback* const callback = new NullRtpDataCallback();
  return callback;
}
RtpFeedbackCallback* NullFeedback() {
  static NullRtpFeedbackCallback* const callback = new NullRtpFeedbackCallback();
  return callback;
}
RtpAudioFeedbackCallback* NullAudioFeedback() {
  static NullRtpAudioFeedbackCallback* const callback = new NullRtpAudioFeedbackCallback();
  return callback;
}

// Works on a copy and leaves the caller's configuration as it was. Only these four pointers get a
// default; the RTT observer and the bitrate estimator may stay null and are tested where they are
// used.
RtpRtcp::Configuration Completed(const RtpRtcp::Configuration& configuration) {
  RtpRtcp::Configuration completed = configuration;
  if (completed.clock == nullptr) completed.clock = Clock::GetRealTimeClock();
  if (completed.incoming_data == nullptr) completed.incoming_data = NullData();
  if (completed.incoming_messages == nullptr) completed.incoming_messages = NullFeedback();
  if (completed.audio_messages == nullptr) completed.audio_messages = NullAudioFeedback();
  return completed;
}

// The type of the send codec record before a video payload is registered.
constexpr VideoCodecType kNoVideoCodecRegistered = static_cast<VideoCodecType>(5);

// The result passes to RTPReceiver, which deletes it. An audio strategy is made exactly when
// configuration.audio is set, and the constructor's downcast relies on that.
RTPReceiverStrategy* CreateStrategy(const RtpRtcp::Configuration& configuration, RTPPayloadRegistry* registry) {
  if (!configuration.audio) return new RTPReceiverVideo(configuration.id, registry, configuration.incoming_data);
  return new RTPReceiverAudio(configuration.id, configuration.incoming_data, configuration.audio_messages);
}

}  // namespace

// The caller owns the module returned.
RtpRtcp* RtpRtcp::CreateRtpRtcp(const Configuration& configuration) {
  return new ModuleRtpRtcpImpl(Completed(configuration));
}

// The parts are built in the initializer list, and the body then links them. The four timers start
// at the present time, so the first time-out check comes 100 ms later and not on the first call to
// Process.
ModuleRtpRtcpImpl::ModuleRtpRtcpImpl(const Configuration& configuration)
    : id_(configuration.id),
      audio_(configuration.audio),
      clock_(configuration.clock),
      rtp_payload_registry_(configuration.id, RTPPayloadStrategy::CreateStrategy(configuration.audio)),
      rtp_sender_(configuration.id, configuration.audio, configuration.clock, configuration.outgoing_transport,
                  configuration.audio_messages, configuration.paced_sender),
      rtcp_sender_(configuration.id, configuration.audio, configuration.clock, this),
      rtcp_receiver_(configuration.id, configuration.clock, this),
      rtp_telephone_event_handler_(nullptr),
      last_process_time_(configuration.clock->TimeInMilliseconds()),
      last_bitrate_process_time_(configuration.clock->TimeInMilliseconds()),
      last_packet_timeout_process_time_(configuration.clock->TimeInMilliseconds()),
      last_rtt_process_time_(configuration.clock->TimeInMilliseconds()),
      rtt_observer_(configuration.rtt_observer),
      remote_bitrate_estimator_(configuration.remote_bitrate_estimator) {
  send_video_codec_.codecType = kNoVideoCodecRegistered;
  // Needs the registry to exist already, since the video strategy keeps its address.
  RTPReceiverStrategy* strategy = CreateStrategy(configuration, &rtp_payload_registry_);
  // Borrowed: the receiver created next owns the strategy. For video the pointer stays null.
  if (audio_) rtp_telephone_event_handler_ = static_cast<RTPReceiverAudio*>(strategy);
  rtp_receiver_ = std::make_unique<RTPReceiver>(configuration.id, clock_, this, configuration.audio_messages,
                                                configuration.incoming_data, configuration.incoming_messages,
                                                strategy, &rtp_payload_registry_);
  rtcp_receiver_.RegisterRtcpObservers(configuration.intra_frame_callback, configuration.bandwidth_callback,
                                       configuration.rtcp_feedback);
  rtcp_sender_.RegisterSendTransport(configuration.outgoing_transport);
  // The RTP sender holds the SSRC, and both RTCP parts take it from there. Reports name streams by
  // SSRC, so the three must agree.
  const uint32_t SSRC = rtp_sender_.SSRC();
  rtcp_sender_.SetSSRC(SSRC);
  rtcp_receiver_.SetSSRC(SSRC);
  // Last: the default may hand this module a frame as soon as it is listed.
  if (configuration.default_module != nullptr) {
    // The cast holds only for a default module of this same class, such as CreateRtpRtcp makes.
    default_module_ = static_cast<ModuleRtpRtcpImpl*>(configuration.default_module);
    default_module_->RegisterChildModule(this);
  }
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id_, "%s created", "ModuleRtpRtcpImpl");
}

ModuleRtpRtcpImpl::~ModuleRtpRtcpImpl() {
  Trace::Add(kTraceMemory, kTraceRtpRtcp, id_, "%s deleted", "~ModuleRtpRtcpImpl");
  // Leaves the default module's list first, before this module's own child lock is taken, so that
  // call is made without holding it.
  if (default_module_ != nullptr) default_module_->DeRegisterChildModule(this);
  // Children that outlive this module must not leave a freed one.
  std::lock_guard<std::mutex> lock(child_lock_);
  for (ModuleRtpRtcpImpl* child : child_modules_) child->default_module_ = nullptr;
}

int32_t ModuleRtpRtcpImpl::ChangeUniqueId(const int32_t) { return 0; }

// Process is due 5 ms after its last start. The result goes negative when it is late: a start at
// 1000 and a clock of 1008 give -3.
int32_t ModuleRtpRtcpImpl::TimeUntilNextProcess() {
  return static_cast<int32_t>(last_process_time_ + 5 - clock_->TimeInMilliseconds());
}

// Each task keeps its own timer, so the calls may come at uneven intervals. The time is read once,
// and all the tasks of a pass work with the same value.
int32_t ModuleRtpRtcpImpl::Process() {
  const int64_t now = clock_->TimeInMilliseconds();
  last_process_time_ = now;
  // Restarts from now, so a late pass delays the following checks and does not cause several in a
  // row.
  if (now >= last_packet_timeout_process_time_ + 100) {
    rtp_receiver_->PacketTimeout();
    rtcp_receiver_.PacketTimeout();
    last_packet_timeout_process_time_ = now;
  }
  if (now >= last_bitrate_process_time_ + 10) {
    rtp_sender_.ProcessBitrate();
    rtp_receiver_->ProcessBitrate();
    last_bitrate_process_time_ = now;
  }
  // Decided under the lock but acted on after its release, since the receiver goes on to call the
  // client, who may change the beat from there.
  bool deadOrAliveBeat = false;
  {
    // The client thread turns the beat on and off while this runs on the
    // process thread.
    std::lock_guard<std::mutex> lock(dead_or_alive_lock_);
    // With a period of 2000 and a last beat at 10000, nothing happens at 12000; at 12001 the beat
    // fires and the timer becomes 12000. After a long stall each pass makes up one beat.
    if (dead_or_alive_active_ && now > dead_or_alive_last_timer_ + dead_or_alive_timeout_ms_) {
      // Step by the period, not to now, so the beat does not drift.
      dead_or_alive_last_timer_ += dead_or_alive_timeout_ms_;
      deadOrAliveBeat = true;
    }
  }
  if (deadOrAliveBeat) {
    // RTCP counts as alive while the last packet is less than 12 seconds old.
    const bool RTCPalive = rtcp_receiver_.LastReceived() + 12000 > now;
    rtp_receiver_->ProcessDeadOrAlive(RTCPalive, now);
  }
  // A default module has no stream of its own: its children report.
  if (!IsDefaultModule()) {
    // The target is updated before the report is considered, so a report sent in this pass comes
    // after the new value. The report itself does not depend on sending: a module that only
    // receives reports too.
    if (rtcp_sender_.Sending()) {
      ProcessReportsReceived(now);
      UpdateTmmbrTarget();
    }
    if (rtcp_sender_.TimeToSendRTCPReport()) rtcp_sender_.SendRTCP(kRtcpFlagReport);
  }
  // Runs for a default module as well. The limits are worked out again only when the timers report
  // a change.
  if (rtcp_receiver_.UpdateRTCPReceiveInformationTimers()) rtcp_receiver_.UpdateTMMBR();
  return 0;
}

// The round-trip part needs a receiver report newer than the last update and at least a second
// since then. The time-out checks below it run on every pass while the module sends.
void ModuleRtpRtcpImpl::ProcessReportsReceived(int64_t now) {
  if (rtcp_receiver_.LastReceivedReceiverReport() > last_rtt_process_time_ &&
      now >= last_rtt_process_time_ + 1000) {
    last_rtt_process_time_ = now;
    std::vector<RTCPReportBlock> receiveBlocks;
    rtcp_receiver_.StatisticsReceived(&receiveBlocks);
    // The worst of the remote receivers counts: with times of 40, 0 and 120 the observer gets 120.
    // A block without a result leaves its rtt at 0, and if all stay at 0 the observer is not
    // called.
    uint16_t maxRtt = 0;
    for (const RTCPReportBlock& block : receiveBlocks) {
      uint16_t rtt = 0;
      // The null arguments are the results not wanted here.
      rtcp_receiver_.RTT(block.remoteSSRC, &rtt, nullptr, nullptr, nullptr);
      if (rtt > maxRtt) maxRtt = rtt;
    }
    if (rtt_observer_ != nullptr && maxRtt != 0) rtt_observer_->OnRttUpdate(maxRtt);
  }
  // A stalled sequence number is looked at only if reports still arrive, so at most one of the two
  // messages is logged per pass.
  if (rtcp_receiver_.RtcpRrTimeout(RtcpReportInterval())) {
    LogMessage(__FILE__, __LINE__, 3).stream() << "Process: " << "Timeout: No RTCP RR received.";
  } else if (rtcp_receiver_.RtcpRrSequenceNumberTimeout(RtcpReportInterval())) {
    LogMessage(__FILE__, __LINE__, 3).stream()
        << "Process: " << "Timeout: No increase in RTCP RR extended highest sequence number.";
  }
}

// Without an estimator, with TMMBR off or with no estimate yet, the earlier target stays in force.
void ModuleRtpRtcpImpl::UpdateTmmbrTarget() {
  if (remote_bitrate_estimator_ == nullptr || !rtcp_sender_.TMMBR()) return;
  std::vector<unsigned int> ssrcs;
  unsigned int bitrate = 0;
  if (!remote_bitrate_estimator_->LatestEstimate(&ssrcs, &bitrate)) return;
  // The estimate covers all streams together, so each gets an equal share: 900000 over three SSRCs
  // gives 300000. The test for an empty list avoids a division by zero.
  if (!ssrcs.empty()) bitrate /= static_cast<unsigned int>(ssrcs.size());
  rtcp_sender_.SetTargetBitrate(bitrate);
}

int32_t ModuleRtpRtcpImpl::SetPeriodicDeadOrAliveStatus(bool enable, uint8_t sampleTimeSeconds) {
  if (enable) {
    Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetPeriodicDeadOrAliveStatus(enable, %d)", sampleTimeSeconds);
  } else {
    Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetPeriodicDeadOrAliveStatus(disable)");
  }
  // Zero is refused whether the beat is being turned on or off, so disabling needs a non-zero time
  // too.
  if (sampleTimeSeconds == 0) return -1;
  std::lock_guard<std::mutex> lock(dead_or_alive_lock_);
  dead_or_alive_active_ = enable;
  dead_or_alive_timeout_ms_ = sampleTimeSeconds * 1000u;
  // Starting the timer here puts the first beat a full period after the call, even if the beat was
  // already running.
  dead_or_alive_last_timer_ = clock_->TimeInMilliseconds();
  return 0;
}

int32_t ModuleRtpRtcpImpl::PeriodicDeadOrAliveStatus(bool& enable, uint8_t& sampleTimeSeconds) {
  std::lock_guard<std::mutex> lock(dead_or_alive_lock_);
  enable = dead_or_alive_active_;
  // The period is stored as whole seconds times 1000, so the division gives back exactly the value
  // that was set.
  sampleTimeSeconds = static_cast<uint8_t>(dead_or_alive_timeout_ms_ / 1000);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetPacketTimeout(uint32_t RTPtimeoutMS, uint32_t RTCPtimeoutMS) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetPacketTimeout(%u,%u)", RTPtimeoutMS, RTCPtimeoutMS);
  // RTP goes first. If it fails, the RTCP time-out is untouched; if RTCP fails afterwards, the new
  // RTP time-out remains.
  if (rtp_receiver_->SetPacketTimeout(RTPtimeoutMS) == 0) return rtcp_receiver_.SetPacketTimeout(RTCPtimeoutMS);
  return -1;
}

// A negative rate is passed on as 0, because the receiver's rate is unsigned and -1 would turn
// into 4294967295.
int32_t ModuleRtpRtcpImpl::RegisterReceivePayload(const CodecInst& voiceCodec) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RegisterReceivePayload(voiceCodec)");
  return rtp_receiver_->RegisterReceivePayload(voiceCodec.plname, static_cast<int8_t>(voiceCodec.pltype),
                                               static_cast<uint32_t>(voiceCodec.plfreq),
                                               static_cast<uint8_t>(voiceCodec.channels),
                                               voiceCodec.rate < 0 ? 0 : static_cast<uint32_t>(voiceCodec.rate));
}

// Converts the codec just as the registration does, the negative rate included; the two have to
// stay alike or a registered codec would not be found.
int32_t ModuleRtpRtcpImpl::ReceivePayloadType(const CodecInst& voiceCodec, int8_t* plType) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "ReceivePayloadType(voiceCodec)");
  return rtp_receiver_->ReceivePayloadType(voiceCodec.plname, static_cast<uint32_t>(voiceCodec.plfreq),
                                           static_cast<uint8_t>(voiceCodec.channels),
                                           voiceCodec.rate < 0 ? 0 : static_cast<uint32_t>(voiceCodec.rate), plType);
}

int32_t ModuleRtpRtcpImpl::DeRegisterReceivePayload(int8_t payloadType) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "DeRegisterReceivePayload(%d)", payloadType);
  return rtp_receiver_->DeRegisterReceivePayload(payloadType);
}

int32_t ModuleRtpRtcpImpl::RegisterReceiveRtpHeaderExtension(RTPExtensionType type, uint8_t id) {
  return rtp_receiver_->RegisterRtpHeaderExtension(type, id);
}

int32_t ModuleRtpRtcpImpl::DeregisterReceiveRtpHeaderExtension(RTPExtensionType type) {
  return rtp_receiver_->DeregisterRtpHeaderExtension(type);
}

uint32_t ModuleRtpRtcpImpl::RemoteTimestamp() const { return rtp_receiver_->TimeStamp(); }

int64_t ModuleRtpRtcpImpl::LocalTimeOfRemoteTimeStamp() const {
  return static_cast<int64_t>(static_cast<int32_t>(rtp_receiver_->LastReceivedTimeMs()));
}

int32_t ModuleRtpRtcpImpl::EstimatedRemoteTimeStamp(uint32_t& timestamp) const {
  return rtp_receiver_->EstimatedRemoteTimeStamp(timestamp);
}

uint32_t ModuleRtpRtcpImpl::RemoteSSRC() const { return rtp_receiver_->SSRC(); }

int32_t ModuleRtpRtcpImpl::RemoteCSRCs(uint32_t arrOfCSRC[15]) const { return rtp_receiver_->CSRCs(arrOfCSRC); }

int32_t ModuleRtpRtcpImpl::SSRCFilter(uint32_t& allowedSSRC) const { return rtp_receiver_->SSRCFilter(allowedSSRC); }

int32_t ModuleRtpRtcpImpl::SetSSRCFilter(bool enable, uint32_t allowedSSRC) {
  return rtp_receiver_->SetSSRCFilter(enable, allowedSSRC);
}

int32_t ModuleRtpRtcpImpl::SetRTXReceiveStatus(bool enable, uint32_t SSRC) {
  rtp_receiver_->SetRTXStatus(enable, SSRC);
  return 0;
}

int32_t ModuleRtpRtcpImpl::RTXReceiveStatus(bool* enable, uint32_t* SSRC) const {
  rtp_receiver_->RTXStatus(enable, SSRC);
  return 0;
}

// Runs on the receive thread. The checks go from cheap to costly, and a packet that fails one
// returns -1 before any receiver sees it. Otherwise the result is that of the RTCP or RTP
// receiver.
int32_t ModuleRtpRtcpImpl::IncomingPacket(const uint8_t* incomingPacket, uint16_t incomingPacketLength) {
  Trace::Add(kTraceStream, kTraceRtpRtcp, id_, "IncomingPacket(packetLength:%u)", incomingPacketLength);
  // This must come first, because the version test and the payload type test read the first two
  // bytes.
  if (incomingPacket == nullptr || incomingPacketLength < 8) {
    Trace::Add(kTraceDebug, kTraceRtpRtcp, id_, "IncomingPacket invalid buffer or length");
    return -1;
  }
  // The version is in the top two bits: a first byte of 0x80 shifted by six gives 2.
  if ((incomingPacket[0] >> 6) != 2) {
    Trace::Add(kTraceDebug, kTraceRtpRtcp, id_, "IncomingPacket invalid RTP version");
    return -1;
  }
  RTPHeaderParser rtpParser(incomingPacket, incomingPacketLength);
  // With RTCP multiplexed, an RTP packet of a negotiated type whose marker
  // bit makes its second byte look like an RTCP type (67 + marker = 195) is
  // RTP: the negotiated types decide first.
  const bool negotiatedRtp = rtp_receiver_->IsRegisteredPayloadType(incomingPacket[1] & 0x7f);
  if (!negotiatedRtp && rtpParser.RTCP()) {
    RTCPParser rtcpParser(incomingPacket, incomingPacketLength, true);
    if (!rtcpParser.IsValid()) {
      Trace::Add(kTraceDebug, kTraceRtpRtcp, id_, "IncomingPacket invalid RTCP packet");
      return -1;
    }
    RTCPHelp::RTCPPacketInformation rtcpPacketInformation;
    const int32_t retVal = rtcp_receiver_.IncomingRTCPPacket(rtcpPacketInformation, &rtcpParser);
    // Callbacks fire only after the whole packet was handled without error, from what was gathered
    // in the information struct.
    if (retVal == 0) rtcp_receiver_.TriggerCallbacksFromRTCPPacket(rtcpPacketInformation);
    return retVal;
  }
  OstraRTPHeader rtpHeader;
  RtpHeaderExtensionMap map;
  // Parsing uses a local copy, so extensions may be registered from another thread in the
  // meantime.
  rtp_receiver_->GetHeaderExtensionMapCopy(&map);
  if (!rtpParser.Parse(rtpHeader, &map)) {
    Trace::Add(kTraceDebug, kTraceRtpRtcp, id_, "IncomingPacket invalid RTP header");
    return -1;
  }
  return rtp_receiver_->IncomingRTPPacket(&rtpHeader, incomingPacket, incomingPacketLength);
}

int32_t ModuleRtpRtcpImpl::SetMaxTransferUnit(uint16_t MTU) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetMaxTransferUnit(%u)", MTU);
  // The limit is checked before anything changes, so a refused value leaves the earlier payload
  // length in place.
  if (MTU > kIpPacketSize) {
    Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "Invalid in argument to SetMaxTransferUnit(%u)", MTU);
    return -1;
  }
  // The payload limit is what the transport leaves over: an MTU of 1200 with an overhead of 28
  // gives 1172.
  return rtp_sender_.SetMaxPayloadLength(static_cast<uint16_t>(MTU - packet_overhead_), packet_overhead_);
}

int32_t ModuleRtpRtcpImpl::SetTransportOverhead(bool TCP, bool IPV6, uint8_t authenticationOverhead) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetTransportOverhead(TCP:%d, IPV6:%d authOverhead:%u)", TCP, IPV6,
             authenticationOverhead);
  // IP takes 20 bytes, or 40 for IPv6, and TCP takes 20 against 8 for UDP. IPv6 over UDP with 10
  // bytes of authentication makes 58.
  uint16_t packetOverHead = static_cast<uint16_t>((IPV6 ? 40 : 20) + (TCP ? 20 : 8) + authenticationOverhead);
  if (packetOverHead == packet_overhead_) return 0;
  // Shifts the payload limit by the change in overhead, so the packet size on the wire stays the
  // same. Going from 28 to 58 lowers a limit of 1472 to 1442, and going back raises it again. The
  // difference has to be taken before the stored overhead is replaced.
  const int16_t packetOverHeadDiff = static_cast<int16_t>(packetOverHead - packet_overhead_);
  packet_overhead_ = packetOverHead;
  const uint16_t length = static_cast<uint16_t>(rtp_sender_.MaxPayloadLength() - packetOverHeadDiff);
  return rtp_sender_.SetMaxPayloadLength(length, packet_overhead_);
}

uint16_t ModuleRtpRtcpImpl::MaxPayloadLength() const { return rtp_sender_.MaxPayloadLength(); }

// The send side has a registration of its own; this does not make the type known to the receiver.
int32_t ModuleRtpRtcpImpl::RegisterSendPayload(const CodecInst& voiceCodec) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "RegisterSendPayload(plName:%s plType:%d frequency:%u)",
             voiceCodec.plname, voiceCodec.pltype, voiceCodec.plfreq);
  return rtp_sender_.RegisterPayload(voiceCodec.plname, static_cast<int8_t>(voiceCodec.pltype),
                                     static_cast<uint32_t>(voiceCodec.plfreq),
                                     static_cast<uint8_t>(voiceCodec.channels),
                                     voiceCodec.rate < 0 ? 0 : static_cast<uint32_t>(voiceCodec.rate));
}

int32_t ModuleRtpRtcpImpl::DeRegisterSendPayload(int8_t payloadType) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "DeRegisterSendPayload(%d)", payloadType);
  return rtp_sender_.DeRegisterSendPayload(payloadType);
}

int8_t ModuleRtpRtcpImpl::SendPayloadType() const { return rtp_sender_.SendPayloadType(); }

int32_t ModuleRtpRtcpImpl::RegisterSendRtpHeaderExtension(RTPExtensionType type, uint8_t id) {
  return rtp_sender_.RegisterRtpHeaderExtension(type, id);
}

int32_t ModuleRtpRtcpImpl::DeregisterSendRtpHeaderExtension(RTPExtensionType type) {
  return rtp_sender_.DeregisterRtpHeaderExtension(type);
}

uint32_t ModuleRtpRtcpImpl::StartTimestamp() const { return rtp_sender_.StartTimestamp(); }

// Both senders need the same start value, since RTCP sender reports relate wall-clock time to the
// RTP timestamps of the stream.
int32_t ModuleRtpRtcpImpl::SetStartTimestamp(uint32_t timestamp) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetStartTimestamp(%d)", timestamp);
  rtcp_sender_.SetStartTimestamp(timestamp);
  rtp_sender_.SetStartTimestamp(timestamp, true);
  return 0;
}

uint16_t ModuleRtpRtcpImpl::SequenceNumber() const { return rtp_sender_.SequenceNumber(); }

int32_t ModuleRtpRtcpImpl::SetSequenceNumber(uint16_t seq) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetSequenceNumber(%d)", seq);
  rtp_sender_.SetSequenceNumber(seq);
  return 0;
}

uint32_t ModuleRtpRtcpImpl::SSRC() const { return rtp_sender_.SSRC(); }

// Updates all three holders of the local SSRC; changing only one would leave RTCP speaking for a
// stream that RTP no longer sends.
int32_t ModuleRtpRtcpImpl::SetSSRC(uint32_t ssrc) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetSSRC(%d)", ssrc);
  rtp_sender_.SetSSRC(ssrc);
  rtcp_receiver_.SetSSRC(ssrc);
  rtcp_sender_.SetSSRC(ssrc);
  return 0;
}

// Set on both senders, so RTP and RTCP agree on whether contributing sources are included.
int32_t ModuleRtpRtcpImpl::SetCSRCStatus(bool include) {
  rtcp_sender_.SetCSRCStatus(include);
  rtp_sender_.SetCSRCStatus(include);
  return 0;
}

int32_t ModuleRtpRtcpImpl::SetRTXSendStatus(RtxMode mode, bool setSSRC, uint32_t SSRC) {
  rtp_sender_.SetRTXStatus(mode, setSSRC, SSRC);
  return 0;
}

int32_t ModuleRtpRtcpImpl::RTXSendStatus(RtxMode* mode, uint32_t* SSRC) const {
  rtp_sender_.RTXStatus(mode, SSRC);
  return 0;
}

int32_t ModuleRtpRtcpImpl::CSRCs(uint32_t arrOfCSRC[15]) const { return rtp_sender_.CSRCs(arrOfCSRC); }

uint32_t ModuleRtpRtcpImpl::PacketCountSent() const { return rtp_sender_.PacketCountSent(); }

int ModuleRtpRtcpImpl::CurrentSendFrequencyHz() const { return rtp_sender_.SendPayloadFrequency(); }

uint32_t ModuleRtpRtcpImpl::ByteCountSent() const { return rtp_sender_.ByteCountSent(); }

int32_t ModuleRtpRtcpImpl::SetSendingStatus(bool sending) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, sending ? "SetSendingStatus(sending)" : "SetSendingStatus(stopped)");
  // A call that repeats the present state does nothing, and so does not disturb the SSRC or the
  // start timestamp.
  if (rtcp_sender_.Sending() != sending) {
    // The RTCP sender switches first, while it still has the SSRC used so far. A BYE that could
    // not be sent is only logged, and the change of state goes on.
    if (rtcp_sender_.SetSendingStatus(sending) != 0) {
      Trace::Add(kTraceWarning, kTraceRtpRtcp, id_, "Failed to send RTCP BYE");
    }
    collision_detected_ = false;
    rtp_sender_.SetSendingStatus(sending);
    // Copied only on a start, and after the RTP sender has switched, so RTCP gets the timestamp
    // the new run begins with.
    if (sending) rtcp_sender_.SetStartTimestamp(rtp_sender_.StartTimestamp());
    // Read again after the switch, so both RTCP parts follow whichever SSRC the RTP sender now
    // holds.
    const uint32_t SSRC = rtp_sender_.SSRC();
    rtcp_receiver_.SetSSRC(SSRC);
    rtcp_sender_.SetSSRC(SSRC);
  }
  return 0;
}

// The RTCP sender's state is the one that counts, and SetSendingStatus compares with the same
// value.
bool ModuleRtpRtcpImpl::Sending() const { return rtcp_sender_.Sending(); }

// Reaches the RTP sender only. Sending() and the RTCP reports do not follow it, so media can be
// paused while the session goes on.
int32_t ModuleRtpRtcpImpl::SetSendingMediaStatus(bool sending) {
  Trace::Add(kTraceModuleCall, kTraceRtpRtcp, id_, "SetSendingMediaStatus(%d)", sending);
  rtp_sender_.SetSendingMediaStatus(sending);
  return 0;
}

}  // namespace ostra
