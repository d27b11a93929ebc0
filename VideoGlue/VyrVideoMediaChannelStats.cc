// The channel's statistics: one entry per send stream, per rendered
// receive stream, and one for the bandwidth estimator.
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "VideoGlue/VyrVideoMediaChannel.h"

namespace corvid {

namespace {

constexpr uint32_t kLossFractionDenominator = 256;  // RTCP's 8-bit fraction
constexpr double kFullFraction32 = 4294967296.0;
constexpr int64_t kNanosPerMilli = 1000000;
constexpr int64_t kUnknownRoundTrip = INT64_MAX;
constexpr int kUnknownRoundTripMs = -1;
constexpr int kNoEncoderBitRate = -1;

}  // namespace

bool VyrVideoMediaChannel::GetStats(VideoMediaInfo* info) {
  if (info == nullptr) return false;
  std::vector<std::pair<uint32_t, std::shared_ptr<VyrClientSender>>> senders;
  {
    std::lock_guard<std::mutex> g(send_streams_lock_);
    for (const auto& [ssrc, stream] : send_streams_) senders.push_back({ssrc, stream->sender});
  }
  for (const auto& [ssrc, sender] : senders) {
    VideoSenderInfo s;
    s.ssrc = ssrc;
    s.codec_name = send_codec_.name;
    VyrClientSenderStats st;
    if (sender && VyrClientMediaSessionGetSenderStats(session_.get(), ssrc, &st)) {
      s.bytes_sent = st.rtpBytesSent;
      s.packets_sent = static_cast<int>(st.packetsSent);
      s.packets_lost = st.packetsLost;
      // The receiver's report carries RTCP's 8-bit fraction; the voice
      // channel reads it the same way, so both say 0.1 for 10 % lost.
      s.fraction_lost = static_cast<float>(st.fractionLost) / static_cast<float>(kLossFractionDenominator);
      s.rtt_ms = st.roundTrip == kUnknownRoundTrip ? kUnknownRoundTripMs
                                                   : static_cast<int>(st.roundTrip / kNanosPerMilli);
      s.frame_width = static_cast<int>(st.width);
      s.frame_height = static_cast<int>(st.height);
      s.framerate_input = static_cast<int>(st.inputFrameRate);
      s.framerate_sent = static_cast<int>(st.sentFrameRate);
    }
    s.nominal_bitrate = 0;
    s.preferred_bitrate = kNoEncoderBitRate;
    if (VyrEncoder* e = sender ? VyrClientSenderGetEncoder(sender.get()) : nullptr) {
      if (e->ops->nominalBitRate) s.nominal_bitrate = static_cast<int>(e->ops->nominalBitRate(e));
      s.preferred_bitrate = e->ops->maxBitRate ? static_cast<int>(e->ops->maxBitRate(e)) : 0;
      VyrEncoderRelease(e);
    }
    info->senders.push_back(s);
  }
  std::vector<std::pair<uint32_t, RendererEntry>> entries;
  {
    std::lock_guard<std::mutex> g(renderer_lock_);
    for (const auto& [ssrc, entry] : renderers_) entries.push_back({ssrc, entry});
  }
  for (const auto& [ssrc, entry] : entries) {
    // A renderer may wait for a source that was never registered: only
    // what the session receives is listed.
    VyrClientReceiverStats st;
    if (!session_ || !VyrClientMediaSessionGetReceiverStats(session_.get(), ssrc, &st)) continue;
    VideoReceiverInfo r;
    r.ssrc = ssrc;
    r.bytes_rcvd = st.bytesReceived;
    r.packets_rcvd = static_cast<int>(st.packetsReceived);
    r.packets_lost = static_cast<int>(st.lossCount);
    // The RTCP session keeps the fraction as a 32-bit binary fraction.
    r.fraction_lost = static_cast<float>(static_cast<double>(st.lossFraction) / kFullFraction32);
    // The size the renderer was last told of.
    r.frame_width = entry.width;
    r.frame_height = entry.height;
    info->receivers.push_back(r);
  }
  if (session_) {
    const VyrClientRateFigures f = VyrClientMediaSessionGetRateFigures(session_.get(), VYR_CLIENT_SOURCE_VIDEO);
    BandwidthEstimationInfo bwe;
    bwe.available_send_bandwidth = static_cast<int>(f.availableSend);
    bwe.available_recv_bandwidth = static_cast<int>(f.availableReceive);
    bwe.target_enc_bitrate = static_cast<int>(f.targetEncode);
    bwe.actual_enc_bitrate = static_cast<int>(f.actualEncode);
    bwe.retransmit_bitrate = static_cast<int>(f.retransmit);
    bwe.transmit_bitrate = static_cast<int>(f.transmit);
    bwe.bucket_delay = f.queueDelayMs;
    info->bw_estimations.push_back(bwe);
  }
  return true;
}

}  // namespace corvid
