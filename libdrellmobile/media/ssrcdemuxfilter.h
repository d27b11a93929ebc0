// The receive streams of a channel: once one is known, only packets of
// known streams (and the RTCP that names no stream) are let in; an SDES
// packet is known by its first chunk's SSRC.
//
// A field of its base channel, used on the channel's worker thread only.
#pragma once

#include <cstddef>
#include <cstdint>

#include "libdrellmobile/session/streamparams.h"

namespace corvid {

class SsrcDemuxFilter {
 public:
  // False when a stream already holds the stream's first SSRC.
  bool AddStream(const StreamParams& stream);
  // Removes every stream holding the SSRC; true when one was.
  bool RemoveStream(uint32_t ssrc);
  bool IsActive() const { return !streams_.empty(); }
  bool DemuxPacket(const char* data, size_t len, bool rtcp) const;

 private:
  bool FindStream(uint32_t ssrc) const;

  StreamParamsVec streams_;
};

}  // namespace corvid
