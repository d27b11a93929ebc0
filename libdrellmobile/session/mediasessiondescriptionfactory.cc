/*
 * Builds the session descriptions for both halves of an offer/answer exchange. CreateOffer numbers
 * codecs and header extensions through allocators shared by its media, then gives each requested
 * medium its streams, keys and transport; CreateAnswer walks the offered media and keeps what both
 * sides support. Both start from the streams of the current description and extend that list as
 * they go, which lets a renegotiation keep its SSRCs and lets media with one sync label share a
 * CNAME. Bundling comes last because it copies ICE credentials and keys between finished contents.
 * A failed step yields null, not a partial description.
 */
#include "libdrellmobile/session/mediasessiondescriptionfactory.h"

#include <algorithm>
#include <memory>
#include <strings.h>

#include "libdrellmobile/base/helpers.h"

namespace corvid {

namespace {

const size_t kCnameLength = 16;
const size_t kKeyLength = 40;
const char kInline[] = "inline:";

bool IsRtxName(const std::string& name) { return strcasecmp(name.c_str(), kRtxCodecName) == 0; }

// Seeds the working list that AddStreamParams searches for known streams and used SSRCs. Without a
// current description the list stays empty.
void GetCurrentStreamParams(const SessionDescription* sdesc, StreamParamsVec* streams) {
  if (sdesc == nullptr) return;
  for (const ContentInfo& content : sdesc->contents()) {
    // The type check guards the static_cast below: only RTP contents carry a
    // MediaContentDescription.
    if (content.type != NS_JINGLE_RTP || content.description == nullptr) continue;
    const auto* media = static_cast<const MediaContentDescription*>(content.description);
    streams->insert(streams->end(), media->streams.begin(), media->streams.end());
  }
}

bool SsrcInUse(const StreamParamsVec& streams, uint32_t ssrc) {
  for (const StreamParams& stream : streams) {
    if (stream.has_ssrc(ssrc)) return true;
  }
  return false;
}

// Draws until it has `count` ids that differ from each other and from every SSRC in `streams`; a
// clash is discarded and drawn again.
std::vector<uint32_t> GenerateSsrcs(const StreamParamsVec& streams, int count) {
  std::vector<uint32_t> ssrcs;
  while (static_cast<int>(ssrcs.size()) < count) {
    uint32_t ssrc = drell_base::CreateRandomNonZeroId();
    if (SsrcInUse(streams, ssrc) || std::find(ssrcs.begin(), ssrcs.end(), ssrc) != ssrcs.end()) continue;
    ssrcs.push_back(ssrc);
  }
  return ssrcs;
}

// Streams with the same sync label must share a CNAME, since that is how a receiver knows to
// synchronise them. Looks for a sibling with this label that is already in `current` and reuses
// its name; otherwise makes a new one.
bool GenerateCname(const StreamParamsVec& current, const std::vector<CallOptions::Stream>& options_streams,
                   const std::string& sync_label, std::string* cname) {
  for (const CallOptions::Stream& stream : options_streams) {
    if (stream.sync_label != sync_label) continue;
    StreamParams found;
    // For example, an audio stream labelled "L" gets a random CNAME and joins `current`; when a
    // video stream labelled "L" follows, this lookup finds the audio stream and copies its CNAME.
    if (GetStreamByIds(current, "", stream.id, &found)) {
      *cname = found.cname;
      return true;
    }
  }
  for (;;) {
    if (!drell_base::CreateRandomString(kCnameLength, cname)) return false;
    bool used = false;
    // A CNAME already in use would tie unrelated streams together, so a repeat is drawn again.
    for (const StreamParams& stream : current) used = used || stream.cname == *cname;
    if (!used) return true;
  }
}

// Gives `content` its outgoing streams. The codecs must be in place first, because an RTX codec
// among them decides whether a new stream gets one SSRC or two.
template <class C>
bool AddStreamParams(MediaType media_type, const CallOptions& options, bool add_legacy, StreamParamsVec* current,
                     MediaContentDescriptionImpl<C>* content) {
  bool include_rtx = false;
  for (const C& codec : content->codecs) include_rtx = include_rtx || IsRtxName(codec.name);
  int count = include_rtx ? 2 : 1;
  // The legacy stream stands in only when the options list no streams for any medium. If they list
  // just an audio stream, video gets none.
  if (options.streams.empty() && add_legacy) {
    std::vector<uint32_t> ssrcs = GenerateSsrcs(*current, count);
    StreamParams stream = StreamParams::CreateLegacy(ssrcs[0]);
    if (include_rtx) {
      stream.AddSecondarySsrc(kFidSsrcGroupSemantics, ssrcs[0], ssrcs[1]);
      content->multistream = true;
    }
    content->AddStream(stream);
    return true;
  }
  for (const CallOptions::Stream& option : options.streams) {
    if (option.type != media_type) continue;
    StreamParams found;
    // A stream known from the current description keeps its SSRCs and CNAME, so the remote side
    // sees no change.
    if (GetStreamByIds(*current, "", option.id, &found)) {
      content->AddStream(found);
      continue;
    }
    std::string cname;
    if (!GenerateCname(*current, options.streams, option.sync_label, &cname)) return false;
    std::vector<uint32_t> ssrcs = GenerateSsrcs(*current, count);
    StreamParams stream;
    stream.id = option.id;
    stream.ssrcs.push_back(ssrcs[0]);
    // The first SSRC carries the media and the second its retransmissions, tied together by a FID
    // group. Two SSRCs in one stream also make the content multistream.
    if (include_rtx) {
      stream.AddSecondarySsrc(kFidSsrcGroupSemantics, ssrcs[0], ssrcs[1]);
      content->multistream = true;
    }
    stream.cname = cname;
    stream.sync_label = option.sync_label;
    content->AddStream(stream);
    // Later streams, also those of the next medium, must see this one to avoid its SSRCs and to
    // find its CNAME.
    current->push_back(stream);
  }
  return true;
}

// Makes a fresh random key on each call. `*out` is untouched when the random source fails.
bool CreateCryptoParams(int tag, const std::string& suite, CryptoParams* out) {
  std::string key;
  if (!drell_base::CreateRandomString(kKeyLength, &key)) return false;
  *out = CryptoParams(tag, suite, kInline + key, "");
  return true;
}

// The tag is the position in `suites`, so tags are unique within one content and start at 0.
bool CreateMediaCryptos(const std::vector<std::string>& suites, MediaContentDescription* media) {
  for (size_t i = 0; i < suites.size(); ++i) {
    CryptoParams crypto;
    if (!CreateCryptoParams(static_cast<int>(i), suites[i], &crypto)) return false;
    media->AddCrypto(crypto);
  }
  return true;
}

// Takes the first acceptable suite in the offerer's order. The 32-bit suite is accepted only for
// audio outside a bundle: video and data never select it, so bundled audio that did would have no
// suite in common with them. False means no usable suite or no key.
bool SelectCrypto(const MediaContentDescription* offer, bool bundle, CryptoParams* crypto) {
  bool audio = offer->type() == MEDIA_TYPE_AUDIO;
  for (const CryptoParams& offered : offer->cryptos) {
    if (offered.cipher_suite == CS_AES_CM_128_HMAC_SHA1_80 ||
        (offered.cipher_suite == CS_AES_CM_128_HMAC_SHA1_32 && audio && !bundle)) {
      // The answer repeats the offered tag, which tells the offerer which line was chosen, but
      // carries a key of our own.
      return CreateCryptoParams(offered.tag, offered.cipher_suite, crypto);
    }
  }
  return false;
}

// Codecs already in use claim their payload types before new ones are added, so within this medium
// a new codec cannot take the number of a running one.
template <class C>
void FindCodecsToOffer(const std::vector<C>& supported, const MediaContentDescriptionImpl<C>* current,
                       UsedPayloadTypes* used, std::vector<C>* offered) {
  if (current != nullptr) {
    for (C codec : current->codecs) {
      if (used->FindAndSetIdUsed(&codec.id)) offered->push_back(codec);
    }
  }
  AddCodecsForOffer(supported, used, offered);
}

// Extensions are compared by URI, so one already in `offered` keeps its entry and id. An extension
// that finds no free id is left out and the offer goes on.
void FindExtensionsToOffer(const RtpHeaderExtensions& supported, UsedRtpHeaderExtensionIds* used,
                           RtpHeaderExtensions* offered) {
  for (RtpHeaderExtension ext : supported) {
    bool present = false;
    for (const RtpHeaderExtension& o : *offered) present = present || o.uri == ext.uri;
    if (present) continue;
    if (used->FindAndSetIdUsed(&ext.id)) offered->push_back(ext);
  }
}

// Fills everything in the offered content except protocol, bandwidth and transport, which
// CreateOffer sets afterwards. `current_streams` grows with each new stream; `current_media` may
// be null.
template <class C>
bool CreateMediaContentOffer(const CallOptions& options, const std::vector<C>& codecs,
                             const RtpHeaderExtensions& extensions, const std::vector<std::string>& suites,
                             const MediaContentDescription* current_media, SecurePolicy secure, bool add_legacy,
                             StreamParamsVec* current_streams, MediaType media_type,
                             MediaContentDescriptionImpl<C>* offer) {
  for (const C& codec : codecs) offer->AddCodec(codec);
  offer->SortCodecs();
  offer->crypto_required = secure == SEC_REQUIRED;
  offer->rtcp_mux = options.rtcp_mux_enabled;
  // Set before AddStreamParams, which may turn it on for RTX; assigning it later would undo that.
  offer->multistream = options.is_muc;
  offer->rtp_header_extensions = extensions;
  offer->rtp_header_extensions_set = true;
  if (!AddStreamParams(media_type, options, add_legacy, current_streams, offer)) return false;
  if (secure != SEC_DISABLED) {
    // Existing keys are offered again, so a renegotiation does not force a key change. New ones
    // are made only when there are none to carry over.
    if (current_media != nullptr) {
      offer->cryptos.insert(offer->cryptos.end(), current_media->cryptos.begin(), current_media->cryptos.end());
    }
    if (offer->cryptos.empty() && !CreateMediaCryptos(suites, offer)) return false;
  }
  // Fails an offer that demands encryption but has no key to offer.
  return !(offer->crypto_required && offer->cryptos.empty());
}

bool AddTransportOffer(const TransportDescriptionFactory* factory, const std::string& name,
                       const TransportOptions& options, const SessionDescription* current,
                       SessionDescription* offer) {
  if (factory == nullptr) return false;
  // The current transport of this content, when there is one, goes to the factory so that it can
  // build on it.
  const TransportInfo* current_info = current == nullptr ? nullptr : current->GetTransportInfoByName(name);
  std::unique_ptr<TransportDescription> desc(
      factory->CreateOffer(options, current_info == nullptr ? nullptr : &current_info->description));
  if (desc == nullptr) return false;
  return offer->AddTransportInfo(TransportInfo(name, *desc));
}

// Bundled contents run over one transport, so all take the ICE user fragment and password of the
// first content in the group. An empty group, or a first content without transport info, fails.
bool UpdateTransportInfoForBundle(const ContentGroup& group, SessionDescription* sdesc) {
  if (sdesc == nullptr || group.FirstContentName() == nullptr) return false;
  const TransportInfo* first = sdesc->GetTransportInfoByName(*group.FirstContentName());
  if (first == nullptr) return false;
  const std::string ufrag = first->description.ice_ufrag;
  const std::string pwd = first->description.ice_pwd;
  for (const TransportInfo& info : sdesc->transport_infos()) {
    // Contents outside the group keep their own credentials.
    if (info.content_name == *group.FirstContentName() || !group.HasContentName(info.content_name)) continue;
    TransportInfo* target = sdesc->GetTransportInfoByName(info.content_name);
    target->description.ice_ufrag = ufrag;
    target->description.ice_pwd = pwd;
  }
  return true;
}

// Bundled contents must also share keys. Intersects the suites of all contents, keeping the first
// content's entries, and then writes the result to each. In a fresh offer audio has the 32-bit
// suite as tag 0 and the 80-bit suite as tag 1, while video has the 80-bit suite as tag 0: both
// end up with audio's entry, tag 1 and its key.
bool UpdateCryptoParamsForBundle(const ContentGroup& group, SessionDescription* sdesc) {
  if (sdesc == nullptr || group.FirstContentName() == nullptr) return false;
  CryptoParamsVec common;
  bool first = true;
  for (const std::string& name : group.content_names()) {
    const ContentInfo* content = sdesc->GetContentByName(name);
    if (content == nullptr || content->type != NS_JINGLE_RTP || content->description == nullptr) return false;
    const auto* media = static_cast<const MediaContentDescription*>(content->description);
    if (first) {
      common = media->cryptos;
      // A first content without keys means SDES is not in use for it, so there is nothing to share
      // and the others are left alone.
      if (common.empty()) return true;
      first = false;
      continue;
    }
    CryptoParamsVec kept;
    for (const CryptoParams& crypto : common) {
      for (const CryptoParams& other : media->cryptos) {
        if (other.cipher_suite == crypto.cipher_suite) {
          // One match is enough; going on could add the same entry twice.
          kept.push_back(crypto);
          break;
        }
      }
    }
    common.swap(kept);
  }
  // Keys exist but no suite is common to all, so the bundle cannot be encrypted with one set.
  if (common.empty()) return false;
  for (const std::string& name : group.content_names()) {
    ContentInfo* content = sdesc->GetContentByName(name);
    // The first pass has already checked that each of these contents exists and is an RTP content
    // with a description.
    static_cast<MediaContentDescription*>(content->description)->cryptos = common;
  }
  return true;
}

// Results come out in the order of `supported`, so our preferences rank the answer once it is
// sorted. A codec the other side did not offer is dropped.
template <class C>
void NegotiateCodecs(const std::vector<C>& supported, const std::vector<C>& offered, std::vector<C>* negotiated) {
  for (const C& ours : supported) {
    for (const C& theirs : offered) {
      if (!ours.Matches(theirs)) continue;
      C codec = ours;
      codec.IntersectFeedbackParams(theirs);
      // "apt" must name a payload type in the offerer's numbering. If our list has "apt" 100 but
      // the offer gave that codec 120, only the offered parameters point to the right codec.
      if (IsRtxName(codec.name)) codec.params = theirs.params;
      // The answer uses the offerer's payload type, whatever number we list the codec under.
      codec.id = theirs.id;
      negotiated->push_back(codec);
    }
  }
}

// An empty protocol passes, so a description that names no profile is not rejected for it.
bool IsSupportedProtocol(const std::string& protocol) {
  return protocol.empty() || protocol == kMediaProtocolAvpf || protocol == kMediaProtocolSavpf;
}

// Answers one offered content. False aborts the whole answer, whereas a content that is merely
// unwanted or has an unsupported protocol is added as rejected. `offered_content` must be of
// `media_type`, since its description is cast to the matching codec type unchecked.
template <class C>
bool AnswerContent(const ContentInfo& offered_content, const CallOptions& options, bool has_media,
                   const std::vector<C>& supported, const RtpHeaderExtensions& supported_exts,
                   const TransportDescriptionFactory* factory, SecurePolicy secure, bool bundle, bool add_legacy,
                   const SessionDescription* offer, const SessionDescription* current,
                   StreamParamsVec* current_streams, MediaType media_type, int bandwidth,
                   MediaContentDescriptionImpl<C>* answer_ptr, SessionDescription* answer) {
  // Takes ownership at once, so each early return below frees the description.
  std::unique_ptr<MediaContentDescriptionImpl<C>> answer_media(answer_ptr);
  const auto* offer_media = static_cast<const MediaContentDescriptionImpl<C>*>(offered_content.description);
  if (factory == nullptr) return false;
  const TransportInfo* offer_tinfo = offer->GetTransportInfoByName(offered_content.name);
  const TransportInfo* current_tinfo = current == nullptr ? nullptr : current->GetTransportInfoByName(
                                                                          offered_content.name);
  std::unique_ptr<TransportDescription> tdesc(
      factory->CreateAnswer(offer_tinfo == nullptr ? nullptr : &offer_tinfo->description, options.transport_options,
                            current_tinfo == nullptr ? nullptr : &current_tinfo->description));
  if (tdesc == nullptr) return false;
  // A fingerprint in the transport answer means DTLS supplies the keys, so no SDES keys are
  // negotiated.
  SecurePolicy sdes = tdesc->identity_fingerprint != nullptr ? SEC_DISABLED : secure;

  std::vector<C> negotiated;
  NegotiateCodecs(supported, offer_media->codecs, &negotiated);
  // The codecs go in before AddStreamParams runs, which looks among them for RTX.
  for (const C& codec : negotiated) answer_media->AddCodec(codec);
  answer_media->SortCodecs();
  answer_media->protocol = offer_media->protocol;
  for (const RtpHeaderExtension& ours : supported_exts) {
    for (const RtpHeaderExtension& theirs : offer_media->rtp_header_extensions) {
      if (ours.uri == theirs.uri) {
        // The offered entry is used, not ours, so the answer keeps the offerer's extension id.
        answer_media->rtp_header_extensions.push_back(theirs);
        break;
      }
    }
  }
  answer_media->rtp_header_extensions_set = true;
  // RTCP multiplexing needs both sides; one refusal turns it off.
  answer_media->rtcp_mux = options.rtcp_mux_enabled && offer_media->rtcp_mux;
  if (sdes != SEC_DISABLED) {
    CryptoParams crypto;
    if (SelectCrypto(offer_media, bundle, &crypto)) {
      const MediaContentDescription* current_media = GetFirstMediaContentDescription(current, media_type);
      if (current_media != nullptr) {
        for (const CryptoParams& c : current_media->cryptos) {
          // If the same tag and suite are already in use, our existing key replaces the one just
          // generated, so the running stream is not re-keyed.
          if (c.tag == crypto.tag && c.cipher_suite == crypto.cipher_suite) {
            crypto = c;
            break;
          }
        }
      }
      answer_media->AddCrypto(crypto);
    }
  }
  // No key was agreed although one side insists on encryption. This comes before the rejection
  // test, so it also fails the answer for a content that would have been rejected.
  if (answer_media->cryptos.empty() && (offer_media->crypto_required || sdes == SEC_REQUIRED)) return false;
  if (!AddStreamParams(media_type, options, add_legacy, current_streams, answer_media.get())) return false;
  bool rejected = !has_media || offered_content.rejected || !IsSupportedProtocol(answer_media->protocol);
  if (!rejected) {
    // Only accepted contents get a transport. CreateAnswer relies on this by leaving rejected ones
    // out of the bundle.
    if (!answer->AddTransportInfo(TransportInfo(offered_content.name, *tdesc))) return false;
    // Audio keeps the default, kAutoBandwidth.
    if (media_type != MEDIA_TYPE_AUDIO) answer_media->bandwidth = bandwidth;
  }
  // A rejected content is still added, so the offerer finds a reply under the same name.
  answer->AddContent(offered_content.name, offered_content.type, rejected, answer_media.release());
  return true;
}

}  // namespace

// `current` is null for a first offer and the description in force for a renegotiation. The caller
// owns the result.
SessionDescription* MediaSessionDescriptionFactory::CreateOffer(const CallOptions& options,
                                                                const SessionDescription* current) const {
  if (transport_desc_factory_ == nullptr) return nullptr;
  auto offer = std::make_unique<SessionDescription>();
  StreamParamsVec current_streams;
  GetCurrentStreamParams(current, &current_streams);

  // The lookup returns only descriptions of the requested media type, which makes these casts
  // valid; null stays null.
  const auto* current_audio =
      static_cast<const AudioContentDescription*>(GetFirstMediaContentDescription(current, MEDIA_TYPE_AUDIO));
  const auto* current_video =
      static_cast<const VideoContentDescription*>(GetFirstMediaContentDescription(current, MEDIA_TYPE_VIDEO));
  const auto* current_data =
      static_cast<const DataContentDescription*>(GetFirstMediaContentDescription(current, MEDIA_TYPE_DATA));
  // One allocator spans all three media, because bundled contents are told apart by payload type.
  // Audio claims first, so a video codec listed with a number audio has taken moves to the highest
  // free one.
  UsedPayloadTypes used_pts;
  AudioCodecs audio_codecs;
  VideoCodecs video_codecs;
  DataCodecs data_codecs;
  FindCodecsToOffer(audio_codecs_, current_audio, &used_pts, &audio_codecs);
  FindCodecsToOffer(video_codecs_, current_video, &used_pts, &video_codecs);
  FindCodecsToOffer(data_codecs_, current_data, &used_pts, &data_codecs);

  UsedRtpHeaderExtensionIds used_ext_ids;
  RtpHeaderExtensions audio_exts, video_exts;
  // Extensions in use by audio and video both claim their ids before any new one is added below,
  // so a new audio extension cannot take an id that video already uses.
  if (current_audio != nullptr) {
    for (RtpHeaderExtension ext : current_audio->rtp_header_extensions) {
      if (used_ext_ids.FindAndSetIdUsed(&ext.id)) audio_exts.push_back(ext);
    }
  }
  if (current_video != nullptr) {
    for (RtpHeaderExtension ext : current_video->rtp_header_extensions) {
      if (used_ext_ids.FindAndSetIdUsed(&ext.id)) video_exts.push_back(ext);
    }
  }
  FindExtensionsToOffer(audio_rtp_header_extensions_, &used_ext_ids, &audio_exts);
  FindExtensionsToOffer(video_rtp_header_extensions_, &used_ext_ids, &video_exts);

  // Call this only after the content's keys are set, since it reads them. Keys or a secure
  // transport policy each suffice for SAVPF.
  auto set_protocol = [this](MediaContentDescription* media) {
    media->protocol = (!media->cryptos.empty() || transport_desc_factory_->secure() != SEC_DISABLED)
                          ? kMediaProtocolSavpf
                          : kMediaProtocolAvpf;
  };
  if (options.has_audio) {
    auto audio = std::make_unique<AudioContentDescription>();
    std::vector<std::string> suites;
    GetSupportedAudioCryptoSuites(&suites);
    // Contents are built as audio, video, data, and each call sees the streams the earlier ones
    // added to `current_streams`. That order also makes audio, when present, the first content of
    // the bundle, whose credentials and keys the others take.
    if (!CreateMediaContentOffer(options, audio_codecs, audio_exts, suites, current_audio, secure_, add_legacy_,
                                 &current_streams, MEDIA_TYPE_AUDIO, audio.get())) {
      return nullptr;
    }
    set_protocol(audio.get());
    offer->AddContent(CN_AUDIO, NS_JINGLE_RTP, audio.release());
    if (!AddTransportOffer(transport_desc_factory_, CN_AUDIO, options.transport_options, current, offer.get())) {
      return nullptr;
    }
  }
  if (options.has_video) {
    auto video = std::make_unique<VideoContentDescription>();
    std::vector<std::string> suites;
    GetSupportedVideoCryptoSuites(&suites);
    if (!CreateMediaContentOffer(options, video_codecs, video_exts, suites, current_video, secure_, add_legacy_,
                                 &current_streams, MEDIA_TYPE_VIDEO, video.get())) {
      return nullptr;
    }
    video->bandwidth = options.video_bandwidth;
    set_protocol(video.get());
    offer->AddContent(CN_VIDEO, NS_JINGLE_RTP, video.release());
    if (!AddTransportOffer(transport_desc_factory_, CN_VIDEO, options.transport_options, current, offer.get())) {
      return nullptr;
    }
  }
  if (options.has_data) {
    auto data = std::make_unique<DataContentDescription>();
    std::vector<std::string> suites;
    GetSupportedDataCryptoSuites(&suites);
    // Data is offered without header extensions.
    if (!CreateMediaContentOffer(options, data_codecs, RtpHeaderExtensions(), suites, current_data, secure_,
                                 add_legacy_, &current_streams, MEDIA_TYPE_DATA, data.get())) {
      return nullptr;
    }
    data->bandwidth = options.data_bandwidth;
    set_protocol(data.get());
    offer->AddContent(CN_DATA, NS_JINGLE_RTP, data.release());
    if (!AddTransportOffer(transport_desc_factory_, CN_DATA, options.transport_options, current, offer.get())) {
      return nullptr;
    }
  }
  // Puts every content of the offer into the group. Runs after the keys and transports exist,
  // since both updates overwrite them.
  if (options.bundle_enabled) {
    ContentGroup group(GROUP_TYPE_BUNDLE);
    for (const ContentInfo& content : offer->contents()) group.AddContentName(content.name);
    offer->AddGroup(group);
    if (!UpdateTransportInfoForBundle(group, offer.get()) || !UpdateCryptoParamsForBundle(group, offer.get())) {
      return nullptr;
    }
  }
  return offer.release();
}

// `offer` is the remote description and `current` the one in force, or null. Handles the first
// audio, video and data content of the offer, in that order; the caller owns the result.
SessionDescription* MediaSessionDescriptionFactory::CreateAnswer(const SessionDescription* offer,
                                                                 const CallOptions& options,
                                                                 const SessionDescription* current) const {
  if (offer == nullptr) return nullptr;
  auto answer = std::make_unique<SessionDescription>();
  StreamParamsVec current_streams;
  GetCurrentStreamParams(current, &current_streams);
  // Must be known before any content is answered, because it limits which crypto suite audio may
  // select.
  bool bundle = offer->HasGroup(GROUP_TYPE_BUNDLE) && options.bundle_enabled;

  if (const ContentInfo* content = GetFirstAudioContent(offer)) {
    if (!AnswerContent(*content, options, options.has_audio, audio_codecs_, audio_rtp_header_extensions_,
                       transport_desc_factory_, secure_, bundle, add_legacy_, offer, current, &current_streams,
                       MEDIA_TYPE_AUDIO, kAutoBandwidth, new AudioContentDescription(), answer.get())) {
      return nullptr;
    }
  }
  if (const ContentInfo* content = GetFirstVideoContent(offer)) {
    if (!AnswerContent(*content, options, options.has_video, video_codecs_, video_rtp_header_extensions_,
                       transport_desc_factory_, secure_, bundle, add_legacy_, offer, current, &current_streams,
                       MEDIA_TYPE_VIDEO, options.video_bandwidth, new VideoContentDescription(), answer.get())) {
      return nullptr;
    }
  }
  if (const ContentInfo* content = GetFirstDataContent(offer)) {
    if (!AnswerContent(*content, options, options.has_data, data_codecs_, RtpHeaderExtensions(),
                       transport_desc_factory_, secure_, bundle, add_legacy_, offer, current, &current_streams,
                       MEDIA_TYPE_DATA, options.data_bandwidth, new DataContentDescription(), answer.get())) {
      return nullptr;
    }
  }
  if (bundle) {
    const ContentGroup* offered = offer->GetGroupByName(GROUP_TYPE_BUNDLE);
    ContentGroup group(GROUP_TYPE_BUNDLE);
    for (const ContentInfo& content : answer->contents()) {
      // Rejected contents have no transport info, so one at the head of the group would make
      // UpdateTransportInfoForBundle fail. The offered group also sets the limit: the answer may
      // drop names from it but not add any.
      if (!content.rejected && offered->HasContentName(content.name)) group.AddContentName(content.name);
    }
    // If nothing bundled was accepted, the answer goes out without a group instead of failing on
    // an empty one.
    if (group.FirstContentName() != nullptr) {
      answer->AddGroup(group);
      if (!UpdateTransportInfoForBundle(group, answer.get()) || !UpdateCryptoParamsForBundle(group, answer.get())) {
        return nullptr;
      }
    }
  }
  return answer.release();
}

}  // namespace corvid
