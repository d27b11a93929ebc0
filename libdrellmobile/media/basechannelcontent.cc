// How the base channel applies a content description: streams, SRTP
// crypto, RTCP multiplexing, header extensions, bandwidth and direction.
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/media/basechannel.h"

namespace corvid {

// The base part runs first, then codecs, then options, and the results are gathered with &=, so an
// early failure doesn't keep the later steps from running. Only a full success reaches
// ChangeState; after a failure the parts that did apply stay applied.
bool BaseChannel::ApplyLocalContent(const MediaContentDescription* content, ContentAction action) {
  DRELL_CHECK_THREAD(worker_checker_);
  if (content == nullptr) return false;
  bool ret = ApplyBaseLocalContent(content, action);
  // An offer or answer sets the receive codecs even from an empty list; an update that only names
  // streams leaves them alone.
  if (action != CA_UPDATE || content->has_codecs()) ret &= SetRecvCodecsOf(*content);
  if (action != CA_UPDATE) ApplyLocalOptionsOf(*content);
  if (!ret) return false;
  ChangeState();
  return true;
}

// Unlike the local side, the send codecs come before the base part, because for some kinds they
// decide whether the base part runs at all.
bool BaseChannel::ApplyRemoteContent(const MediaContentDescription* content, ContentAction action) {
  DRELL_CHECK_THREAD(worker_checker_);
  if (content == nullptr) return false;
  bool ret;
  if (action == CA_UPDATE && !content->has_codecs()) {
    // An update without codecs keeps the codecs in use.
    ret = ApplyBaseRemoteContent(content, action);
  } else if (!content->has_codecs() && RemoteContentIsItsCodecs()) {
    // Success without a state change: streams, crypto and direction stay as they were too.
    return true;
  } else {
    const bool codecs_ok = SetSendCodecsOf(*content);
    // With codecs_ok false, a kind whose content is its codecs skips the base part through the
    // short circuit; another kind still applies streams, crypto and direction, though the result
    // is false either way.
    const bool base_ok = (codecs_ok || !RemoteContentIsItsCodecs()) && ApplyBaseRemoteContent(content, action);
    ret = codecs_ok && base_ok;
    if (action != CA_UPDATE) ret &= ApplyRemoteOptionsOf(*content);
  }
  if (!ret) return false;
  ChangeState();
  return true;
}

bool BaseChannel::ApplyBaseLocalContent(const MediaContentDescription* content, ContentAction action) {
  DRELL_CHECK_THREAD(worker_checker_);
  // Every step runs even after one failed.
  bool ret = true;
  // Stored ahead of the steps that can fail and kept whatever they return.
  local_crypto_required_ = content->crypto_required;
  ret &= UpdateLocalStreams(content->streams, action);
  ret &= ApplySrtp(content->cryptos, action, CS_LOCAL);
  ret &= ApplyRtcpMux(content->rtcp_mux, action, CS_LOCAL);
  // A description that doesn't set extensions leaves the media channel's list untouched, while one
  // that sets an empty list passes that on.
  if (content->rtp_header_extensions_set) {
    ret &= media_channel_->SetRecvRtpHeaderExtensions(content->rtp_header_extensions);
  }
  local_content_direction_ = content->direction;
  return ret;
}

bool BaseChannel::ApplyBaseRemoteContent(const MediaContentDescription* content, ContentAction action) {
  DRELL_CHECK_THREAD(worker_checker_);
  bool ret = true;
  // Either side may require crypto: a peer that asks for it gets nothing
  // in the clear either.
  remote_crypto_required_ = content->crypto_required;
  ret &= UpdateRemoteStreams(content->streams, action);
  ret &= ApplySrtp(content->cryptos, action, CS_REMOTE);
  ret &= ApplyRtcpMux(content->rtcp_mux, action, CS_REMOTE);
  if (content->rtp_header_extensions_set) {
    ret &= media_channel_->SetSendRtpHeaderExtensions(content->rtp_header_extensions);
  }
  // kAutoBandwidth means no limit was named, so the send bandwidth set earlier stays.
  if (content->bandwidth != kAutoBandwidth) ret &= media_channel_->SetSendBandwidth(false, content->bandwidth);
  remote_content_direction_ = content->direction;
  return ret;
}

// An offer reaches the filter even with DTLS active; answers, provisional or final, reach it only
// without DTLS. crypto_offered_ is only raised here, so a later offer without crypto doesn't take
// it back.
bool BaseChannel::ApplySrtp(const CryptoParamsVec& cryptos, ContentAction action, ContentSource src) {
  const bool dtls = transport_channel_ != nullptr && transport_channel_->IsDtlsActive();
  switch (action) {
    case CA_OFFER: {
      if (!srtp_filter_.SetOffer(cryptos, src)) return false;
      if (!cryptos.empty()) crypto_offered_ = true;
      return true;
    }
    case CA_PRANSWER:
      return dtls || srtp_filter_.SetProvisionalAnswer(cryptos, src);
    case CA_ANSWER:
      // This has to come before the check for missing crypto: under DTLS an answer may leave out
      // the parameters the offer carried.
      if (dtls) return true;
      if (cryptos.empty() && !srtp_filter_.offer_params().empty()) {
        // Crypto was offered: an answer without it fails the content (and so
        // the session) instead of switching the media to cleartext.
        LOG(LS_WARNING) << "Answer for " << content_name_ << " has no crypto though crypto was offered";
        return false;
      }
      return srtp_filter_.SetAnswer(cryptos, src);
    case CA_UPDATE:
      return true;
    default:
      return false;
  }
}

bool BaseChannel::ApplyRtcpMux(bool enable, ContentAction action, ContentSource src) {
  bool ret = false;
  switch (action) {
    case CA_OFFER:
      ret = rtcp_mux_filter_.SetOffer(enable, src);
      break;
    case CA_PRANSWER:
      ret = rtcp_mux_filter_.SetProvisionalAnswer(enable, src);
      break;
    case CA_ANSWER:
      ret = rtcp_mux_filter_.SetAnswer(enable, src);
      if (ret && rtcp_mux_filter_.IsActive()) {
        LOG(LS_INFO) << "Enabling rtcp-mux for " << content_name_ << " by destroying RTCP transport channel";
        // With multiplexing on, SendPacketOnWorker sends RTCP over the RTP transport, so the
        // second one has no more use. A provisional answer leaves it in place, since only the
        // final answer settles the matter.
        SetRtcpTransportChannel(nullptr);
      }
      break;
    case CA_UPDATE:
      ret = true;
      break;
    default:
      return false;
  }
  // A channel that waited for its RTCP transport becomes writable now.
  if (ret && rtcp_mux_filter_.IsActive() && transport_channel_ && transport_channel_->writable()) {
    ChannelWritable();
  }
  return ret;
}

namespace {

// Applies a stream list to the streams in use: offers and answers carry the
// whole set, an update only the streams that changed (no SSRCs: removed).
template <class Add, class Remove>
bool UpdateStreams(StreamParamsVec* current, const StreamParamsVec& streams, ContentAction action, Add add,
                   Remove remove) {
  // Streams are matched by first SSRC. With 10 and 20 in use and a new list of 20 and 30,
  // remove(10) and add(30) run and 20 is left undisturbed. The new list is taken over even when a
  // callback failed; the result reports the failure.
  if (action == CA_OFFER || action == CA_PRANSWER || action == CA_ANSWER) {
    bool ret = true;
    // The callbacks run while this list is being walked, so they must not change it.
    for (const StreamParams& old_stream : *current) {
      if (!GetStreamBySsrc(streams, old_stream.first_ssrc(), nullptr) && !remove(old_stream.first_ssrc())) {
        LOG(LS_ERROR) << "Failed to remove stream with ssrc " << old_stream.first_ssrc();
        ret = false;
      }
    }
    for (const StreamParams& new_stream : streams) {
      if (!GetStreamBySsrc(*current, new_stream.first_ssrc(), nullptr) && !add(new_stream)) {
        LOG(LS_ERROR) << "Failed to add stream ssrc: " << new_stream.first_ssrc();
        ret = false;
      }
    }
    *current = streams;
    return ret;
  }
  if (action != CA_UPDATE) return false;
  for (const StreamParams& update : streams) {
    StreamParams existing;
    // A removal carries no SSRC, so the lookup goes by group and stream id, and the stored entry
    // supplies the SSRC to remove.
    const bool found = GetStreamByIds(*current, update.groupid, update.id, &existing);
    if (found && !update.has_ssrcs()) {
      // An update stops at the first failure and keeps the changes made before it. A known stream
      // with SSRCs or an unknown one without changes nothing.
      if (!remove(existing.first_ssrc())) return false;
      RemoveStreamBySsrc(current, existing.first_ssrc());
    } else if (!found && update.has_ssrcs()) {
      if (!add(update)) return false;
      current->push_back(update);
    }
  }
  return true;
}

}  // namespace

// Local streams are the ones sent, so they go straight to the media channel's send side.
bool BaseChannel::UpdateLocalStreams(const StreamParamsVec& streams, ContentAction action) {
  return UpdateStreams(
      &local_streams_, streams, action, [this](const StreamParams& sp) { return media_channel_->AddSendStream(sp); },
      [this](uint32_t ssrc) { return media_channel_->RemoveSendStream(ssrc); });
}

bool BaseChannel::UpdateRemoteStreams(const StreamParamsVec& streams, ContentAction action) {
  return UpdateStreams(
      &remote_streams_, streams, action, [this](const StreamParams& sp) { return AddRecvStreamOnWorker(sp); },
      [this](uint32_t ssrc) { return RemoveRecvStreamOnWorker(ssrc); });
}

}  // namespace corvid
