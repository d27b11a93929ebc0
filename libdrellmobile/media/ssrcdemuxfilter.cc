#include "libdrellmobile/media/ssrcdemuxfilter.h"

#include <cstddef>

#include "libdrellmobile/media/rtputils.h"

namespace corvid {

namespace {
// RTCP from a sender that has no SSRC yet (an empty receiver report).
const uint32_t kRtcpAnySsrc = 1;
// An SDES packet's first chunk starts where other packets carry the sender:
// the only SSRC of it still in the clear under SRTCP.
const size_t kSdesFirstChunkSsrcOffset = 4;
const size_t kSdesFirstChunkMinLen = 8;
const uint8_t kRtcpCountMask = 0x1f;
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
    if (type == kRtcpTypeSdes) {
      // A compound led by SDES names its stream in the first chunk; one
      // without chunks names none.
      if (len < kSdesFirstChunkMinLen || (static_cast<uint8_t>(data[0]) & kRtcpCountMask) == 0) return false;
      if (!GetBE32(data, kSdesFirstChunkSsrcOffset, &ssrc)) return false;
    } else if (!GetRtcpSsrc(data, len, &ssrc)) {
      return false;
    }
    if (ssrc == kRtcpAnySsrc) return true;
  }
  return FindStream(ssrc);
}

}  // namespace corvid
