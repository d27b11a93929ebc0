// The base channel's packet paths: outgoing packets hop to the worker, are
// protected and sent on the transport; incoming ones are sorted, filtered
// by stream, unprotected and handed to the media channel.
#include <cstring>

#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/media/basechannel.h"
#include "libdrellmobile/media/rtputils.h"

namespace corvid {

namespace {

// The most protection adds: an RTCP index and the longest tag, with room
// to spare for a key identifier.
constexpr size_t kMaxSrtpOverhead = 32;

bool ValidPacket(bool rtcp, const drell_base::Buffer* packet) {
  const size_t min_len = rtcp ? kMinRtcpPacketLen : kMinRtpPacketLen;
  return packet->length() >= min_len && packet->length() <= kMaxRtpPacketLen;
}

// Protection wrote the trailer (index and tag) past the old length, within
// the capacity; the buffer's SetLength would zero those bytes, so they are
// kept across it.
bool SetProtectedLength(drell_base::Buffer* packet, size_t len) {
  const size_t old_len = packet->length();
  if (len <= old_len) {
    packet->SetLength(len);
    return true;
  }
  uint8_t trailer[64];
  const size_t trailer_len = len - old_len;
  if (trailer_len > sizeof(trailer)) return false;
  std::memcpy(trailer, packet->data() + old_len, trailer_len);
  packet->SetLength(len);
  std::memcpy(packet->data() + old_len, trailer, trailer_len);
  return true;
}

}  // namespace

bool BaseChannel::SendPacket(drell_base::Buffer* packet) { return SendPacketOnWorker(false, packet); }

bool BaseChannel::SendRtcp(drell_base::Buffer* packet) { return SendPacketOnWorker(true, packet); }

bool BaseChannel::SendPacketOnWorker(bool rtcp, drell_base::Buffer* packet) {
  if (!writable_) return false;
  if (!worker_thread_->IsCurrent()) {
    // The bytes move into the message, so the hop copies nothing.
    PacketMessageData* data = new PacketMessageData;
    packet->TransferTo(&data->packet);
    worker_thread_->Post(this, rtcp ? MSG_RTCPPACKET : MSG_RTPPACKET, data);
    return true;
  }
  TransportChannel* channel =
      (!rtcp || rtcp_mux_filter_.IsActive()) ? transport_channel_ : rtcp_transport_channel_;
  if (channel == nullptr || !channel->writable() || packet == nullptr) return false;
  if (!ValidPacket(rtcp, packet)) {
    LOG(LS_ERROR) << "Dropping outgoing " << content_name_ << " " << (rtcp ? "RTCP" : "RTP")
                  << " packet: wrong size=" << packet->length();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(signal_send_packet_cs_);
    SignalSendPacketClear(packet->data(), packet->length(), rtcp);
  }
  if (srtp_filter_.IsActive()) {
    // A media channel may hand over a packet without room for the trailer
    // (the video channel copies its packets exactly): it grows here rather
    // than failing protection and being lost.
    packet->SetCapacity(packet->length() + kMaxSrtpOverhead);
    int len = static_cast<int>(packet->length());
    const int capacity = static_cast<int>(packet->capacity());
    bool ok = rtcp ? srtp_filter_.ProtectRtcp(packet->data(), len, capacity, &len)
                   : srtp_filter_.ProtectRtp(packet->data(), len, capacity, &len);
    if (!ok || !SetProtectedLength(packet, static_cast<size_t>(len))) return false;
  } else if (secure_required()) {
    // Nothing goes out in the clear once crypto was asked for.
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(signal_send_packet_cs_);
    SignalSendPacketProtected(packet->data(), packet->length(), rtcp);
  }
  const int flags = (srtp_filter_.IsActive() && dtls_keyed_) ? PF_SRTP_BYPASS : 0;
  const int sent = channel->SendPacket(reinterpret_cast<const char*>(packet->data()), packet->length(), flags);
  return sent == static_cast<int>(packet->length());
}

void BaseChannel::OnChannelRead(TransportChannel* channel, const char* data, size_t len, int flags) {
  DRELL_CHECK_THREAD(worker_checker_);
  (void)flags;
  const bool rtcp = channel == rtcp_transport_channel_ || rtcp_mux_filter_.DemuxRtcp(data, len);
  drell_base::Buffer packet(data, len);
  HandlePacket(rtcp, &packet);
}

void BaseChannel::HandlePacket(bool rtcp, drell_base::Buffer* packet) {
  DRELL_CHECK_THREAD(worker_checker_);
  if (!has_received_packet_) {
    has_received_packet_ = true;
    session_->signaling_thread()->Post(this, MSG_FIRSTPACKETRECEIVED);
  }
  if (!ValidPacket(rtcp, packet)) return;
  // Before unprotection: media of unknown streams costs no decryption.
  // Reports and feedback are not sorted so: a peer's engine may report
  // under an SSRC of its own that no stream announces (the video engine
  // does), and its NACKs and FIRs are what repairs our own streams; SRTCP
  // authentication still keeps out what the peer did not send.
  if (!rtcp && ssrc_filter_.IsActive() &&
      !ssrc_filter_.DemuxPacket(reinterpret_cast<const char*>(packet->data()), packet->length(), rtcp)) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(signal_recv_packet_cs_);
    SignalRecvPacketProtected(packet->data(), packet->length(), rtcp);
  }
  if (srtp_filter_.IsActive()) {
    int len = static_cast<int>(packet->length());
    bool ok = rtcp ? srtp_filter_.UnprotectRtcp(packet->data(), len, &len)
                   : srtp_filter_.UnprotectRtp(packet->data(), len, &len);
    if (!ok) return;
    packet->SetLength(static_cast<size_t>(len));
  } else if (secure_required()) {
    return;
  }
  {
    std::lock_guard<std::mutex> lock(signal_recv_packet_cs_);
    SignalRecvPacketClear(packet->data(), packet->length(), rtcp);
  }
  if (rtcp) {
    media_channel_->OnRtcpReceived(packet);
  } else {
    media_channel_->OnPacketReceived(packet);
  }
}

}  // namespace corvid
