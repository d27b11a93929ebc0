/*
 * Implements the lookups, id allocation and crypto suite lists that building an offer or answer
 * rests on. AddCodecsForOffer merges supported codecs into a partly filled list, taking each
 * payload type from a UsedIds allocator that remembers what earlier calls claimed. The content
 * lookups filter by RTP type and media type, which is what makes the casts of their callers valid.
 */
#include "libdrellmobile/session/mediasessiondescription.h"

#include <algorithm>
#include <map>
#include <strings.h>

namespace corvid {

const char kRtxCodecName[] = "rtx";
const char kCodecParamAssociatedPayloadType[] = "apt";
// Groups a media SSRC with the SSRC that carries its retransmissions.
const char kFidSsrcGroupSemantics[] = "FID";
// SAVPF is the profile for encrypted media, AVPF the one for plain media.
const char kMediaProtocolSavpf[] = "RTP/SAVPF";
const char kMediaProtocolAvpf[] = "RTP/AVPF";
const char CS_AES_CM_128_HMAC_SHA1_80[] = "AES_CM_128_HMAC_SHA1_80";
const char CS_AES_CM_128_HMAC_SHA1_32[] = "AES_CM_128_HMAC_SHA1_32";

template <class C>
void MediaContentDescriptionImpl<C>::SortCodecs() {
  std::stable_sort(codecs.begin(), codecs.end(), [](const C& a, const C& b) { return a.preference > b.preference; });
}

// The template bodies live in this file, so another codec type needs its own instantiation here or
// it will not link.
template class MediaContentDescriptionImpl<AudioCodec>;
template class MediaContentDescriptionImpl<VideoCodec>;
template class MediaContentDescriptionImpl<DataCodec>;

bool UsedIds::FindAndSetIdUsed(int* id) {
  // Ids outside the range are neither changed nor recorded: with 96 to 127, two codecs that both
  // carry id 0 keep it.
  if (*id < min_allowed_id_ || *id > max_allowed_id_) return true;
  // With 96 to 127, a second request for 100 gets 127 and a third gets 126. `next_id_` only moves
  // down, past ids already claimed.
  if (IsIdUsed(*id)) {
    while (next_id_ >= min_allowed_id_ && IsIdUsed(next_id_)) --next_id_;
    // `*id` is left as it was, and later collisions fail here too.
    if (next_id_ < min_allowed_id_) return false;
    *id = next_id_;
  }
  used_ids_.insert(*id);
  return true;
}

namespace {

bool IsRtx(const Codec& codec) { return strcasecmp(codec.name.c_str(), kRtxCodecName) == 0; }

template <class C>
bool ListMatches(const std::vector<C>& list, const C& codec) {
  for (const C& c : list) {
    if (c.Matches(codec)) return true;
  }
  return false;
}

}  // namespace

template <class C>
void AddCodecsForOffer(const std::vector<C>& supported, UsedPayloadTypes* used, std::vector<C>* offered) {
  // RTX codecs are held back, keyed by the listed payload type they refer to, until the main
  // codecs have their final numbers. Of two RTX codecs with the same "apt", emplace keeps the
  // first.
  std::map<int, C> rtx_by_apt;
  for (const C& codec : supported) {
    if (!IsRtx(codec) || ListMatches(*offered, codec)) continue;
    std::string apt;
    codec.GetParam(kCodecParamAssociatedPayloadType, &apt);
    rtx_by_apt.emplace(std::atoi(apt.c_str()), codec);
  }
  for (const C& codec : supported) {
    if (IsRtx(codec) || ListMatches(*offered, codec)) continue;
    C copy = codec;
    // Saved before the allocator may overwrite `copy.id`, because the RTX map uses the listed
    // number. If 100 is taken and the codec becomes 127, its RTX is found under 100 and gets "apt"
    // 127.
    int listed_id = copy.id;
    if (!used->FindAndSetIdUsed(&copy.id)) continue;
    offered->push_back(copy);
    auto rtx = rtx_by_apt.find(listed_id);
    if (rtx != rtx_by_apt.end()) rtx->second.SetParam(kCodecParamAssociatedPayloadType, std::to_string(copy.id));
  }
  // The map orders these by listed "apt", not by their place in `supported`.
  for (auto& entry : rtx_by_apt) {
    C copy = entry.second;
    if (!used->FindAndSetIdUsed(&copy.id)) continue;
    offered->push_back(copy);
  }
}

template void AddCodecsForOffer<AudioCodec>(const AudioCodecs&, UsedPayloadTypes*, AudioCodecs*);
template void AddCodecsForOffer<VideoCodec>(const VideoCodecs&, UsedPayloadTypes*, VideoCodecs*);
template void AddCodecsForOffer<DataCodec>(const DataCodecs&, UsedPayloadTypes*, DataCodecs*);

bool IsMediaContentOfType(const ContentInfo* content, MediaType media_type) {
  if (content == nullptr || content->type != NS_JINGLE_RTP || content->description == nullptr) return false;
  // The dynamic_cast turns a description of another class into a plain false, so callers may cast
  // statically after a true result.
  const MediaContentDescription* desc = dynamic_cast<const MediaContentDescription*>(content->description);
  return desc != nullptr && desc->type() == media_type;
}

namespace {
const ContentInfo* GetFirstMediaContent(const ContentInfos& contents, MediaType type) {
  for (const ContentInfo& content : contents) {
    if (IsMediaContentOfType(&content, type)) return &content;
  }
  return nullptr;
}
}  // namespace

const ContentInfo* GetFirstAudioContent(const ContentInfos& contents) {
  return GetFirstMediaContent(contents, MEDIA_TYPE_AUDIO);
}
const ContentInfo* GetFirstVideoContent(const ContentInfos& contents) {
  return GetFirstMediaContent(contents, MEDIA_TYPE_VIDEO);
}
const ContentInfo* GetFirstDataContent(const ContentInfos& contents) {
  return GetFirstMediaContent(contents, MEDIA_TYPE_DATA);
}
const ContentInfo* GetFirstAudioContent(const SessionDescription* sdesc) {
  return sdesc == nullptr ? nullptr : GetFirstAudioContent(sdesc->contents());
}
const ContentInfo* GetFirstVideoContent(const SessionDescription* sdesc) {
  return sdesc == nullptr ? nullptr : GetFirstVideoContent(sdesc->contents());
}
const ContentInfo* GetFirstDataContent(const SessionDescription* sdesc) {
  return sdesc == nullptr ? nullptr : GetFirstDataContent(sdesc->contents());
}

const MediaContentDescription* GetFirstMediaContentDescription(const SessionDescription* sdesc,
                                                               MediaType media_type) {
  if (sdesc == nullptr) return nullptr;
  const ContentInfo* content = GetFirstMediaContent(sdesc->contents(), media_type);
  return content == nullptr ? nullptr : static_cast<const MediaContentDescription*>(content->description);
}

void GetSupportedAudioCryptoSuites(std::vector<std::string>* crypto_suites) {
  // The order matters: an offer uses the position as the crypto tag, so here the 32-bit suite gets
  // tag 0 and the 80-bit suite tag 1.
  crypto_suites->push_back(CS_AES_CM_128_HMAC_SHA1_32);
  crypto_suites->push_back(CS_AES_CM_128_HMAC_SHA1_80);
}
void GetSupportedVideoCryptoSuites(std::vector<std::string>* crypto_suites) {
  GetSupportedDefaultCryptoSuites(crypto_suites);
}
void GetSupportedDataCryptoSuites(std::vector<std::string>* crypto_suites) {
  GetSupportedDefaultCryptoSuites(crypto_suites);
}
void GetSupportedDefaultCryptoSuites(std::vector<std::string>* crypto_suites) {
  crypto_suites->push_back(CS_AES_CM_128_HMAC_SHA1_80);
}

}  // namespace corvid
