#include "libdrellmobile/media/ssrcdemuxfilter.h"

#include "libdrellmobile/media/rtputils.h"

namespace corvid {

namespace {
// RTCP from a sender that has no SSRC yet (an empty receiver report).
const uint32_t kRtcpAnySsrc = 1;
}  // namespace

bool SsrcDemuxFilter::FindStream(uint32_t ssrc) const { return ssrc != 0 && GetStreamBySsrc(streams_, ssrc, nullptr); }

bool SsrcDemuxFilter::AddStream(const StreamParams& stream) {
  if (FindStream(stream.first_ssrc())) return false;
  streams_.push_back(stream);
  return true;
}

bool SsrcDemuxFilter::RemoveStream(uint32_t ssrc) { return RemoveStreamBySsrc(&streams_, ssrc); }

bool SsrcDemuxFilter::DemuxPacket(const char* data, size_t len, bool rtcp) const {
  uint32_t ssrc = 0;
  if (!rtcp) {
    GetRtpSsrc(data, len, &ssrc);
  } else {
    int type = 0;
    if (!GetRtcpType(data, len, &type)) return false;
    if (type == kRtcpTypeSdes) return true;
    if (!GetRtcpSsrc(data, len, &ssrc)) return false;
    if (ssrc == kRtcpAnySsrc) return true;
  }
  return FindStream(ssrc);
}

}  // namespace corvid
