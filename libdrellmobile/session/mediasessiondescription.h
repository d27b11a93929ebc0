// Media content descriptions (codecs, header extensions, cryptos, streams,
// RTCP multiplexing, bandwidth, protocol) of the "audio", "video" and "data"
// contents, the lookups over them, and the id allocators that number codecs
// and header extensions of one offer.
//
// Plain data on the signaling thread; nothing is locked.
#pragma once

#include <set>
#include <string>
#include <vector>

#include "libdrellmobile/session/codec.h"
#include "libdrellmobile/session/sessiondescription.h"
#include "libdrellmobile/session/streamparams.h"

namespace corvid {

enum MediaType { MEDIA_TYPE_AUDIO = 0, MEDIA_TYPE_VIDEO = 1, MEDIA_TYPE_DATA = 2 };
enum SecurePolicy { SEC_DISABLED = 0, SEC_ENABLED = 1, SEC_REQUIRED = 2 };
enum MediaContentDirection { MD_INACTIVE = 0, MD_SENDONLY = 1, MD_RECVONLY = 2, MD_SENDRECV = 3 };

inline constexpr int kAutoBandwidth = -1;

extern const char kRtxCodecName[];
extern const char kCodecParamAssociatedPayloadType[];
extern const char kFidSsrcGroupSemantics[];
extern const char kMediaProtocolSavpf[];
extern const char kMediaProtocolAvpf[];
extern const char CS_AES_CM_128_HMAC_SHA1_80[];
extern const char CS_AES_CM_128_HMAC_SHA1_32[];

typedef std::vector<AudioCodec> AudioCodecs;
typedef std::vector<VideoCodec> VideoCodecs;
typedef std::vector<DataCodec> DataCodecs;
typedef std::vector<CryptoParams> CryptoParamsVec;
typedef std::vector<RtpHeaderExtension> RtpHeaderExtensions;

class MediaContentDescription : public ContentDescription {
 public:
  ~MediaContentDescription() override {}
  MediaContentDescription* Copy() const override = 0;
  virtual MediaType type() const = 0;
  virtual bool has_codecs() const = 0;

  bool rtcp_mux = false;
  int bandwidth = kAutoBandwidth;
  std::string protocol;
  CryptoParamsVec cryptos;
  bool crypto_required = false;
  RtpHeaderExtensions rtp_header_extensions;
  bool rtp_header_extensions_set = false;
  bool multistream = false;
  StreamParamsVec streams;
  bool channel_option_flag = false;
  int video_option_value = 0;
  MediaContentDirection direction = MD_SENDRECV;

  void AddStream(const StreamParams& stream) { streams.push_back(stream); }
  void AddCrypto(const CryptoParams& crypto) { cryptos.push_back(crypto); }
  void AddLegacyStream(uint32_t ssrc) { streams.push_back(StreamParams::CreateLegacy(ssrc)); }
};

template <class C>
class MediaContentDescriptionImpl : public MediaContentDescription {
 public:
  bool has_codecs() const override { return !codecs.empty(); }
  void AddCodec(const C& codec) { codecs.push_back(codec); }
  // Highest preference first; equal preferences keep their order.
  void SortCodecs();

  std::vector<C> codecs;
};

class AudioContentDescription : public MediaContentDescriptionImpl<AudioCodec> {
 public:
  AudioContentDescription* Copy() const override { return new AudioContentDescription(*this); }
  MediaType type() const override { return MEDIA_TYPE_AUDIO; }
  bool audio_option_flag = false;
};

class VideoContentDescription : public MediaContentDescriptionImpl<VideoCodec> {
 public:
  VideoContentDescription* Copy() const override { return new VideoContentDescription(*this); }
  MediaType type() const override { return MEDIA_TYPE_VIDEO; }
};

class DataContentDescription : public MediaContentDescriptionImpl<DataCodec> {
 public:
  DataContentDescription* Copy() const override { return new DataContentDescription(*this); }
  MediaType type() const override { return MEDIA_TYPE_DATA; }
};

// Hands out ids of [min, max] downward from max to whatever collides.
class UsedIds {
 public:
  UsedIds(int min_allowed_id, int max_allowed_id)
      : min_allowed_id_(min_allowed_id), max_allowed_id_(max_allowed_id), next_id_(max_allowed_id) {}

  // Keeps `*id` when it is free or outside the range, else gives it a free
  // one. False when the range is spent: the id would collide, so the caller
  // must leave that codec or extension out (handing out the id below the
  // range would give the same number to every later collision).
  bool FindAndSetIdUsed(int* id);
  bool IsIdUsed(int id) const { return used_ids_.count(id) != 0; }

 private:
  int min_allowed_id_;
  int max_allowed_id_;
  int next_id_;
  std::set<int> used_ids_;
};

class UsedPayloadTypes : public UsedIds {
 public:
  UsedPayloadTypes() : UsedIds(96, 127) {}
};

class UsedRtpHeaderExtensionIds : public UsedIds {
 public:
  UsedRtpHeaderExtensionIds() : UsedIds(1, 255) {}
};

// Adds to `offered` every supported codec it does not hold yet, numbered
// through the allocator shared by all media of the offer; RTX codecs come
// last with their "apt" following a renumbered codec. A codec that can get
// no free dynamic id is left out.
template <class C>
void AddCodecsForOffer(const std::vector<C>& supported, UsedPayloadTypes* used, std::vector<C>* offered);

bool IsMediaContentOfType(const ContentInfo* content, MediaType media_type);
const ContentInfo* GetFirstAudioContent(const ContentInfos& contents);
const ContentInfo* GetFirstVideoContent(const ContentInfos& contents);
const ContentInfo* GetFirstDataContent(const ContentInfos& contents);
const ContentInfo* GetFirstAudioContent(const SessionDescription* sdesc);
const ContentInfo* GetFirstVideoContent(const SessionDescription* sdesc);
const ContentInfo* GetFirstDataContent(const SessionDescription* sdesc);
const MediaContentDescription* GetFirstMediaContentDescription(const SessionDescription* sdesc,
                                                               MediaType media_type);

void GetSupportedAudioCryptoSuites(std::vector<std::string>* crypto_suites);
void GetSupportedVideoCryptoSuites(std::vector<std::string>* crypto_suites);
void GetSupportedDataCryptoSuites(std::vector<std::string>* crypto_suites);
void GetSupportedDefaultCryptoSuites(std::vector<std::string>* crypto_suites);

}  // namespace corvid
