// Follows the offer and answer of RTCP multiplexing (RFC 5761): once both
// sides agree, RTCP shares the RTP transport, and packets arriving there are
// told apart by their second byte.
//
// A field of its base channel, used on the channel's worker thread only.
#pragma once

#include <cstddef>

#include "libdrellmobile/p2p/candidate.h"

namespace corvid {

class RtcpMuxFilter {
 public:
  enum State {
    ST_INIT = 0,
    ST_RECEIVEDOFFER = 1,
    ST_SENTOFFER = 2,
    ST_SENTPRANSWER = 3,
    ST_RECEIVEDPRANSWER = 4,
    ST_ACTIVE = 5,
  };

  RtcpMuxFilter() : state_(ST_INIT), offer_enable_(false) {}

  // Whether RTCP goes over the RTP transport.
  bool IsActive() const;
  bool SetOffer(bool offer_enable, ContentSource src);
  bool SetProvisionalAnswer(bool answer_enable, ContentSource src);
  bool SetAnswer(bool answer_enable, ContentSource src);
  // Whether a packet that arrived on the RTP transport is RTCP.
  bool DemuxRtcp(const char* data, size_t len) const;

  int state() const { return state_; }

 private:
  bool ExpectOffer(bool offer_enable, ContentSource src) const;
  bool ExpectAnswer(ContentSource src) const;

  int state_;
  bool offer_enable_;
};

}  // namespace corvid
