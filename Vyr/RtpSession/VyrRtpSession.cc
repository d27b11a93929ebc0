/*
 * Runs an RTP session over two transport connections, one for RTP and one for RTCP, with a timer
 * that sends the reports. OpenReceiveSockets starts reception, SetDestinations allows sending and
 * arms the timer, and Stop undoes both. Arriving packets go through rtcp_ first and then to the
 * caller's callbacks. lock_ guards the connections, the timer and the flags, while rtcp_ has its
 * own lock and is called with lock_ released. lock_ is not recursive, so SendCompound, ArmTimer
 * and RequestEarlyFeedback must be called without it.
 */
#include "Vyr/RtpSession/VyrRtpSession.h"

#include <algorithm>

#include "Vyr/Utils/VyrLog.h"

namespace {

constexpr const char* kCat = "VyrRtp";
constexpr uint32_t kRandomSpan = 1000;

// The interval scaled by a random factor in [0.5, 1.5).
VyrTime Randomised(VyrTime interval) {
  // For an interval of 1000, r = 0 gives 500 and r = 999 gives 1499. Spreading the reports keeps
  // the members of a session from sending in step.
  const uint32_t r = VyrRandomUint32() % kRandomSpan;
  return interval / 2 + static_cast<VyrTime>((static_cast<__int128>(interval) * r) / kRandomSpan);
}

}  // namespace

VyrRtpSession::VyrRtpSession() = default;

// Closes without a BYE; does nothing if the session is not running.
VyrRtpSession::~VyrRtpSession() { Stop(nullptr); }

void VyrRtpSession::Receiver::OnTransportReceive(VyrTransportConnection*, const uint8_t* data, size_t size) {
  if (component_ == VYR_COMPONENT_RTP) {
    session_->OnRtp(data, size);
  } else {
    session_->OnRtcp(data, size);
  }
}

// Uses the first address of each list. Nothing can be sent until SetDestinations, and a session
// already running refuses a second open.
bool VyrRtpSession::OpenReceiveSockets(const std::vector<VyrTransportAddress>& rtpAddresses,
                                       const std::vector<VyrTransportAddress>& rtcpAddresses, uint32_t profile,
                                       const VyrRtpSessionCallbacks& callbacks, void* context,
                                       VyrTimerManager* timers, uint32_t rtcpBandwidth, uint32_t clockRate) {
  if (rtpAddresses.empty() || rtcpAddresses.empty()) return false;
  VyrTransport* transport = VyrTransportManagerFind(rtpAddresses[0].transport.c_str());
  VyrTransport* rtcpTransport = VyrTransportManagerFind(rtcpAddresses[0].transport.c_str());
  if (transport == nullptr || rtcpTransport == nullptr) {
    VyrLog(kCat, VYR_LOG_ERROR, "No transport registered for %s", rtpAddresses[0].transport.c_str());
    return false;
  }
  auto rtp = transport->CreateConnection(rtpAddresses[0], VYR_COMPONENT_RTP);
  auto rtcp = rtcpTransport->CreateConnection(rtcpAddresses[0], VYR_COMPONENT_RTCP);
  if (!rtp || !rtcp) return false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (running_) return false;
    // Set before the connections open: a packet may arrive at once, and OnRtp and OnRtcp read
    // these without taking lock_.
    callbacks_ = callbacks;
    context_ = context;
    clockRate_ = clockRate;
    timers_ = timers;
    rtcp_.profile = profile == VYR_RTP_PROFILE_AVPF ? VYR_RTP_PROFILE_AVPF : VYR_RTP_PROFILE_AVP;
    (void)rtcpBandwidth;  // the interval is the RFC's minimum; tests shorten it
  }
  if (!rtp->Open(&rtpReceiver_) || !rtcp->Open(&rtcpReceiver_)) {
    rtp->Close();
    rtcp->Close();
    return false;
  }
  {
    std::lock_guard<std::mutex> guard(lock_);
    rtpConnection_ = std::move(rtp);
    rtcpConnection_ = std::move(rtcp);
    running_ = true;
    hasDestinations_ = false;
    // Created but not armed; the first SetDestinations does that.
    if (timers_ != nullptr) timer_ = timers_->CreateTimer([this] { OnTimer(); });
  }
  return true;
}

bool VyrRtpSession::GetLocalAddresses(VyrTransportAddress* rtp, VyrTransportAddress* rtcp) {
  std::lock_guard<std::mutex> guard(lock_);
  if (!running_) return false;
  return rtpConnection_->GetLocalAddress(rtp) && rtcpConnection_->GetLocalAddress(rtcp);
}

bool VyrRtpSession::SetDestinations(const std::vector<VyrTransportAddress>& rtpAddresses,
                                    const std::vector<VyrTransportAddress>& rtcpAddresses) {
  bool first = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_ || rtpAddresses.empty() || rtcpAddresses.empty()) return false;
    if (!rtpConnection_->SetRemoteAddress(rtpAddresses[0]) || !rtcpConnection_->SetRemoteAddress(rtcpAddresses[0])) {
      return false;
    }
    // Only the first call starts the reports. A later change of address keeps the schedule already
    // running.
    first = !hasDestinations_;
    hasDestinations_ = true;
  }
  // The first report goes out after half an interval, as a new member's does.
  if (first) ArmTimer(Randomised(interval_ / 2));
  return true;
}

bool VyrRtpSession::HasDestinations() {
  std::lock_guard<std::mutex> guard(lock_);
  return hasDestinations_;
}

bool VyrRtpSession::IsRunning() {
  std::lock_guard<std::mutex> guard(lock_);
  return running_;
}

// Fails before the destinations are set, or when header and payload together exceed the packet
// limit.
bool VyrRtpSession::SendRtp(const VyrRtpHeader& header, const uint8_t* payload, size_t size, VyrTime) {
  std::vector<uint8_t> packet;
  packet.reserve(VyrRtpHeaderGetSize(header) + size);
  if (!VyrRtpHeaderWrite(header, &packet)) return false;
  if (size > 0) packet.insert(packet.end(), payload, payload + size);
  if (packet.size() > VYR_RTP_MAX_PACKET_SIZE) return false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_ || !hasDestinations_ || !rtpConnection_->Send(packet.data(), packet.size())) return false;
  }
  // Counted only once the transport has taken the packet, so that the sender report's totals cover
  // what really went out.
  VyrRtcpSessionOnRtpSent(&rtcp_, header.timestamp, size, VyrTimeGetCurrentWallTime());
  return true;
}

// Null sends a regular report; any string, even an empty one, adds our BYE. The compound is built
// before lock_ is taken, as building takes the lock of rtcp_.
bool VyrRtpSession::SendCompound(const char* byeReason) {
  std::vector<uint8_t> compound;
  if (!VyrRtcpSessionBuildCompound(&rtcp_, VyrTimeGetCurrentWallTime(), byeReason, &compound)) {
    VyrLog(kCat, VYR_LOG_ERROR, "Unable to build RTCP compound packet");
    return false;
  }
  std::lock_guard<std::mutex> guard(lock_);
  return running_ && hasDestinations_ && rtcpConnection_->Send(compound.data(), compound.size());
}

bool VyrRtpSession::SendRtcpNow() { return SendCompound(nullptr); }

// A null reason becomes an empty one, since null would send a report without the BYE.
bool VyrRtpSession::SendRtcpBye(const char* reason) { return SendCompound(reason ? reason : ""); }

// One early compound per feedback gap. A request inside the gap is not
// dropped (its NACK or FIR would wait for the next regular compound,
// seconds away): the compound goes at the gap's end, unless one is due
// before then anyway and carries the feedback.
void VyrRtpSession::RequestEarlyFeedback(VyrTime delay) {
  if (rtcp_.profile != VYR_RTP_PROFILE_AVPF) return;
  std::lock_guard<std::mutex> guard(lock_);
  if (timers_ == nullptr || timer_ == 0 || !running_) return;
  const VyrTime now = VyrTimeGetCurrentTime() + std::max<VyrTime>(delay, 0);
  // Say the gap is 50 and the last early compound was set for 100. A request at 120 is put at 150.
  // If the timer is due at 140 it is left alone; if it is due at 900 it is moved forward to 150.
  const VyrTime at = lastEarly_ != 0 ? std::max(now, lastEarly_ + VYR_RTCP_EARLY_FEEDBACK_GAP) : now;
  if (due_ != 0 && due_ <= at) return;
  // The time planned, not the time of the request, so the next gap is counted from when this
  // compound goes out.
  lastEarly_ = at;
  due_ = at;
  timers_->SetTimer(timer_, at);
}

void VyrRtpSession::SetRtcpInterval(VyrTime interval) {
  {
    std::lock_guard<std::mutex> guard(lock_);
    interval_ = interval > 0 ? interval : VYR_RTCP_DEFAULT_INTERVAL;
  }
  // Member timeouts are counted in report intervals and have to follow the new one.
  VyrRtcpSessionSetReportInterval(&rtcp_, interval > 0 ? interval : VYR_RTCP_DEFAULT_INTERVAL);
  if (HasDestinations()) ArmTimer(Randomised(interval));
}

// Replaces whatever was armed. due_ records the time for RequestEarlyFeedback to compare with, 0
// meaning that nothing is armed.
void VyrRtpSession::ArmTimer(VyrTime delay) {
  std::lock_guard<std::mutex> guard(lock_);
  if (timers_ == nullptr || timer_ == 0 || !running_) return;
  due_ = VyrTimeGetCurrentTime() + delay;
  timers_->SetTimer(timer_, due_);
}

// Drops silent members first, so that the compound does not report on them, then sends it and
// chooses the next time.
void VyrRtpSession::OnTimer() {
  {
    std::lock_guard<std::mutex> guard(lock_);
    // The timer has fired. Left at its old value, due_ would make RequestEarlyFeedback believe a
    // compound was still coming.
    due_ = 0;
  }
  VyrRtcpSessionTimeOutMembers(&rtcp_, VyrTimeGetCurrentTime());
  SendCompound(nullptr);
  const bool firOutstanding =
      rtcp_.profile == VYR_RTP_PROFILE_AVPF && VyrRtcpSessionHasOutstandingFirs(&rtcp_);
  // A packet the compound left out, still within the reordering tolerance,
  // goes in an early one once it is due.
  const VyrTime nackDue = rtcp_.profile == VYR_RTP_PROFILE_AVPF ? VyrRtcpSessionNextNackTime(&rtcp_) : 0;
  if (nackDue != 0) RequestEarlyFeedback(nackDue - VyrTimeGetCurrentTime());
  std::lock_guard<std::mutex> guard(lock_);
  // Feedback asked for while the compound went out has armed its own.
  if (timers_ == nullptr || timer_ == 0 || !running_ || due_ != 0) return;
  VyrTime next = Randomised(interval_);
  // A FIR is repeated by sending another compound, so one still outstanding shortens the wait.
  if (firOutstanding) next = std::min(next, VYR_RTCP_FIR_REPEAT_INTERVAL);
  due_ = VyrTimeGetCurrentTime() + next;
  timers_->SetTimer(timer_, due_);
}

// Stores the value even when the session is not running; the result tells only whether it is.
bool VyrRtpSession::SetPrecedence(int precedence) {
  std::lock_guard<std::mutex> guard(lock_);
  precedence_ = precedence;
  return running_;
}

int VyrRtpSession::precedence() {
  std::lock_guard<std::mutex> guard(lock_);
  return precedence_;
}

// Concerns the RTP connection alone, as does the setter.
bool VyrRtpSession::GetReceiveBufferSize(int* bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  return running_ && rtpConnection_->GetReceiveBufferSize(bytes);
}

bool VyrRtpSession::SetReceiveBufferSize(int bytes) {
  std::lock_guard<std::mutex> guard(lock_);
  return running_ && rtpConnection_->SetReceiveBufferSize(bytes);
}

// Ends the session in a fixed order: timer, BYE, connections. A null reason sends no BYE. Calling
// it again after it has finished does nothing.
void VyrRtpSession::Stop(const char* byeReason) {
  uint64_t timer = 0;
  VyrTimerManager* timers = nullptr;
  bool pointed = false;
  {
    std::lock_guard<std::mutex> guard(lock_);
    if (!running_) return;
    timer = timer_;
    timers = timers_;
    // Zeroed under the lock, so that a callback still running, or a feedback request, does not arm
    // the timer being destroyed. running_ stays true for now, because SendCompound refuses to send
    // the BYE without it.
    timer_ = 0;
    pointed = hasDestinations_;
  }
  // The timer's callback takes the lock: destroy it outside.
  if (timers != nullptr && timer != 0) timers->DestroyTimer(timer);
  if (pointed && byeReason != nullptr) SendCompound(byeReason);
  std::unique_ptr<VyrTransportConnection> rtp, rtcp;
  {
    std::lock_guard<std::mutex> guard(lock_);
    running_ = false;
    hasDestinations_ = false;
    // Taken out under the lock but closed outside it: a receive callback still at work may need
    // lock_, and Close would wait for it for ever.
    rtp = std::move(rtpConnection_);
    rtcp = std::move(rtcpConnection_);
  }
  // No receive callback runs once Close has returned.
  rtp->Close();
  rtcp->Close();
}

void VyrRtpSession::OnRtp(const uint8_t* data, size_t size) {
  VyrRtpHeader header;
  size_t offset = 0, payloadSize = 0;
  if (!VyrRtpHeaderParse(data, size, &header, &offset, &payloadSize)) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Dropping malformed RTP packet of %zu bytes", size);
    return;
  }
  const VyrTime arrival = VyrTimeGetCurrentTime();
  // Comes before the callback, because VyrRtcpSessionOnRtpKept finds only members already on
  // record. The callback runs without lock_, so it may call back into the session, and its payload
  // points into the received datagram.
  VyrRtcpSessionOnRtpReceived(&rtcp_, header.ssrc, header.sequenceNumber, header.timestamp, clockRate_, arrival);
  if (callbacks_.rtpReceived) callbacks_.rtpReceived(context_, header, data + offset, payloadSize, arrival);
}

void VyrRtpSession::OnRtcp(const uint8_t* data, size_t size) {
  std::vector<VyrRtcpMessage> messages;
  if (!VyrRtcpParseCompound(data, size, &messages)) {
    VyrLog(kCat, VYR_LOG_DEBUG, "Dropping malformed RTCP packet of %zu bytes", size);
    return;
  }
  // Leaves in `messages` only what the session accepted, so the callback does not see the rest.
  // Wall time serves the round trip and report delays, the other clock the member timeouts.
  VyrRtcpSessionOnRtcpReceived(&rtcp_, &messages, VyrTimeGetCurrentWallTime(), VyrTimeGetCurrentTime());
  if (callbacks_.rtcpReceived == nullptr) return;
  for (const auto& message : messages) callbacks_.rtcpReceived(context_, message);
}
