#include "libdrellmobile/media/rtcpmuxfilter.h"

#include <cstdint>

namespace corvid {

bool RtcpMuxFilter::IsActive() const {
  return state_ == ST_SENTPRANSWER || state_ == ST_RECEIVEDPRANSWER || state_ == ST_ACTIVE;
}

bool RtcpMuxFilter::ExpectOffer(bool offer_enable, ContentSource src) const {
  return state_ == ST_INIT || (state_ == ST_ACTIVE && offer_enable == offer_enable_) ||
         (state_ == ST_SENTOFFER && src == CS_LOCAL) || (state_ == ST_RECEIVEDOFFER && src == CS_REMOTE);
}

bool RtcpMuxFilter::ExpectAnswer(ContentSource src) const {
  return ((state_ == ST_SENTOFFER || state_ == ST_RECEIVEDPRANSWER) && src == CS_REMOTE) ||
         ((state_ == ST_RECEIVEDOFFER || state_ == ST_SENTPRANSWER) && src == CS_LOCAL);
}

bool RtcpMuxFilter::SetOffer(bool offer_enable, ContentSource src) {
  if (!ExpectOffer(offer_enable, src)) return false;
  offer_enable_ = offer_enable;
  state_ = src == CS_LOCAL ? ST_SENTOFFER : ST_RECEIVEDOFFER;
  return true;
}

bool RtcpMuxFilter::SetProvisionalAnswer(bool answer_enable, ContentSource src) {
  if (!ExpectAnswer(src)) return false;
  if (!offer_enable_) {
    // Mux cannot be turned on by an answer to an offer without it.
    return !answer_enable;
  }
  if (answer_enable) {
    state_ = src == CS_LOCAL ? ST_SENTPRANSWER : ST_RECEIVEDPRANSWER;
  } else {
    // Back to waiting for the answer to our (or their) offer.
    state_ = src == CS_LOCAL ? ST_RECEIVEDOFFER : ST_SENTOFFER;
  }
  return true;
}

bool RtcpMuxFilter::SetAnswer(bool answer_enable, ContentSource src) {
  if (!ExpectAnswer(src)) return false;
  if (offer_enable_ && answer_enable) {
    state_ = ST_ACTIVE;
    return true;
  }
  if (answer_enable) return false;
  state_ = ST_INIT;
  return true;
}

bool RtcpMuxFilter::DemuxRtcp(const char* data, size_t len) const {
  // A sent offer already lets muxed RTCP in before the answer arrives.
  if (!offer_enable_ || state_ < ST_SENTOFFER) return false;
  if (data == nullptr || len < 2) return false;
  // RTCP packet types 192..223 have their low seven bits in 64..95.
  const int type = static_cast<uint8_t>(data[1]) & 0x7F;
  return type >= 64 && type < 96;
}

}  // namespace corvid
