#include "libdrellmobile/session/mediadescriptionparser.h"

#include <cctype>
#include <cstdlib>
#include <memory>

#include "libdrellmobile/session/mediamessages.h"
#include "libdrellmobile/session/sessionmessages.h"

namespace corvid {

namespace {

const vesk::StaticQName QN_JINGLE_RTP_DESCRIPTION = {NS_JINGLE_RTP, "description"};
const vesk::StaticQName QN_JINGLE_RTP_PAYLOADTYPE = {NS_JINGLE_RTP, "payload-type"};
const vesk::StaticQName QN_PARAMETER = {NS_JINGLE_RTP, "parameter"};
const vesk::StaticQName QN_ENCRYPTION = {NS_JINGLE_RTP, "encryption"};
const vesk::StaticQName QN_CRYPTO = {NS_JINGLE_RTP, "crypto"};
const vesk::StaticQName QN_RTCP_MUX = {NS_JINGLE_RTP, "rtcp-mux"};
const vesk::StaticQName QN_JINGLE_BANDWIDTH = {NS_JINGLE_RTP, "bandwidth"};
const vesk::StaticQName QN_PARLUX_AUDIO_DESCRIPTION = {NS_PARLUX_AUDIO, "description"};
const vesk::StaticQName QN_PARLUX_AUDIO_PAYLOADTYPE = {NS_PARLUX_AUDIO, "payload-type"};
const vesk::StaticQName QN_PARLUX_AUDIO_SRCID = {NS_PARLUX_AUDIO, "src-id"};
const vesk::StaticQName QN_PARLUX_AUDIO_USAGE = {NS_PARLUX_AUDIO, "usage"};
const vesk::StaticQName QN_PARLUX_VIDEO_DESCRIPTION = {NS_PARLUX_VIDEO, "description"};
const vesk::StaticQName QN_PARLUX_VIDEO_PAYLOADTYPE = {NS_PARLUX_VIDEO, "payload-type"};
const vesk::StaticQName QN_PARLUX_VIDEO_SRCID = {NS_PARLUX_VIDEO, "src-id"};
const vesk::StaticQName QN_PARLUX_VIDEO_USAGE = {NS_PARLUX_VIDEO, "usage"};
const vesk::StaticQName QN_PARLUX_VIDEO_BANDWIDTH = {NS_PARLUX_VIDEO, "bandwidth"};

const vesk::StaticQName QN_MEDIA = {"", "media"};
const vesk::StaticQName QN_SSRC = {"", "ssrc"};
const vesk::StaticQName QN_ID = {"", "id"};
const vesk::StaticQName QN_NAME = {"", "name"};
const vesk::StaticQName QN_CLOCKRATE = {"", "clockrate"};
const vesk::StaticQName QN_BITRATE = {"", "bitrate"};
const vesk::StaticQName QN_CHANNELS = {"", "channels"};
const vesk::StaticQName QN_WIDTH = {"", "width"};
const vesk::StaticQName QN_HEIGHT = {"", "height"};
const vesk::StaticQName QN_FRAMERATE = {"", "framerate"};
const vesk::StaticQName QN_VALUE = {"", "value"};
const vesk::StaticQName QN_REQUIRED = {"", "required"};
const vesk::StaticQName QN_CRYPTO_SUITE = {"", "crypto-suite"};
const vesk::StaticQName QN_KEY_PARAMS = {"", "key-params"};
const vesk::StaticQName QN_TAG = {"", "tag"};
const vesk::StaticQName QN_SESSION_PARAMS = {"", "session-params"};
const vesk::StaticQName QN_TYPE = {"", "type"};

bool ParseCrypto(const vesk::XmlElement* elem, CryptoParams* crypto, ParseError* error) {
  if (!elem->HasAttr(QN_CRYPTO_SUITE)) return BadParse("crypto: crypto-suite attribute missing ", error);
  if (!elem->HasAttr(QN_KEY_PARAMS)) return BadParse("crypto: key-params attribute missing ", error);
  if (!elem->HasAttr(QN_TAG)) return BadParse("crypto: tag attribute missing ", error);
  crypto->tag = GetXmlAttr(elem, QN_TAG, 0);
  crypto->cipher_suite = elem->Attr(QN_CRYPTO_SUITE);
  crypto->key_params = elem->Attr(QN_KEY_PARAMS);
  crypto->session_params = elem->Attr(QN_SESSION_PARAMS);
  return true;
}

bool ParseCryptos(const vesk::XmlElement* encryption, MediaContentDescription* media, ParseError* error) {
  media->crypto_required = GetXmlAttr(encryption, QN_REQUIRED, false);
  for (const vesk::XmlElement* elem = encryption->FirstNamed(QN_CRYPTO); elem != nullptr;
       elem = elem->NextNamed(QN_CRYPTO)) {
    CryptoParams crypto;
    if (!ParseCrypto(elem, &crypto, error)) return false;
    media->AddCrypto(crypto);
  }
  return true;
}

bool ParseParluxEncryption(const vesk::XmlElement* desc, const vesk::QName& usage, MediaContentDescription* media,
                           ParseError* error) {
  for (const vesk::XmlElement* elem = desc->FirstNamed(QN_ENCRYPTION); elem != nullptr;
       elem = elem->NextNamed(QN_ENCRYPTION)) {
    if (elem->FirstNamed(usage) != nullptr) return ParseCryptos(elem, media, error);
  }
  return true;
}

void ParseParluxSsrc(const vesk::XmlElement* desc, const vesk::QName& name, MediaContentDescription* media) {
  const vesk::XmlElement* elem = desc->FirstNamed(name);
  if (elem == nullptr) return;
  uint32_t ssrc = 0;
  std::string body = elem->BodyText();
  if (!body.empty() && ParseSsrc(body, &ssrc)) media->AddLegacyStream(ssrc);
}

void ParseBandwidth(const vesk::XmlElement* desc, MediaContentDescription* media) {
  const vesk::XmlElement* elem = GetXmlChild(desc, "bandwidth");
  if (elem == nullptr) return;
  std::string body = elem->BodyText();
  char* end = nullptr;
  long value = std::strtol(body.c_str(), &end, 10);
  if (end != body.c_str() && value >= 0 && value <= 2147483) media->bandwidth = static_cast<int>(value * 1000);
}

CodecParameterMap ParseParameters(const vesk::XmlElement* payload) {
  CodecParameterMap params;
  for (const vesk::XmlElement* elem = payload->FirstNamed(QN_PARAMETER); elem != nullptr;
       elem = elem->NextNamed(QN_PARAMETER)) {
    std::string name = elem->Attr(QN_NAME);
    std::string value = elem->Attr(QN_VALUE);
    if (name.empty() || value.empty()) continue;
    params.emplace(name, value);
  }
  return params;
}

int ParamInt(const CodecParameterMap& params, const char* key) {
  auto it = params.find(key);
  return it == params.end() ? 0 : std::atoi(it->second.c_str());
}

bool ParseJingleSsrcOrStreams(const vesk::XmlElement* desc, MediaContentDescription* media, ParseError* error) {
  if (HasJingleStreams(desc)) return ParseJingleStreams(desc, &media->streams, error);
  std::string text = desc->Attr(QN_SSRC);
  if (text.empty()) return true;
  uint32_t ssrc = 0;
  if (!ParseSsrc(text, &ssrc)) return BadParse("Missing or invalid ssrc.", error);
  media->AddLegacyStream(ssrc);
  return true;
}

bool ParseJingleCommon(const vesk::XmlElement* desc, bool with_bandwidth, MediaContentDescription* media,
                       ParseError* error) {
  if (!ParseJingleSsrcOrStreams(desc, media, error)) return false;
  if (with_bandwidth) ParseBandwidth(desc, media);
  const vesk::XmlElement* encryption = desc->FirstNamed(QN_ENCRYPTION);
  if (encryption != nullptr && !ParseCryptos(encryption, media, error)) return false;
  media->rtcp_mux = desc->FirstNamed(QN_RTCP_MUX) != nullptr;
  return true;
}

MediaContentDescription* ParseParluxAudio(const vesk::XmlElement* desc, ParseError* error) {
  auto audio = std::make_unique<AudioContentDescription>();
  if (desc->FirstElement() != nullptr) {
    for (const vesk::XmlElement* pt = desc->FirstNamed(QN_PARLUX_AUDIO_PAYLOADTYPE); pt != nullptr;
         pt = pt->NextNamed(QN_PARLUX_AUDIO_PAYLOADTYPE)) {
      int id = GetXmlAttr(pt, QN_ID, -1);
      if (id < 0) continue;
      audio->AddCodec(AudioCodec(id, pt->Attr(QN_NAME), GetXmlAttr(pt, QN_CLOCKRATE, 0), GetXmlAttr(pt, QN_BITRATE, 0),
                                 GetXmlAttr(pt, QN_CHANNELS, 1), 0));
    }
  } else {
    // An empty legacy voice description stands for the two codecs every
    // legacy peer speaks.
    audio->AddCodec(AudioCodec(103, "ISAC", 16000, -1, 1, 1));
    audio->AddCodec(AudioCodec(0, "PCMU", 8000, 64000, 1, 0));
  }
  ParseParluxSsrc(desc, QN_PARLUX_AUDIO_SRCID, audio.get());
  if (!ParseParluxEncryption(desc, QN_PARLUX_AUDIO_USAGE, audio.get(), error)) return nullptr;
  return audio.release();
}

MediaContentDescription* ParseParluxVideo(const vesk::XmlElement* desc, ParseError* error) {
  auto video = std::make_unique<VideoContentDescription>();
  for (const vesk::XmlElement* pt = desc->FirstNamed(QN_PARLUX_VIDEO_PAYLOADTYPE); pt != nullptr;
       pt = pt->NextNamed(QN_PARLUX_VIDEO_PAYLOADTYPE)) {
    int id = GetXmlAttr(pt, QN_ID, -1);
    if (id < 0) continue;
    video->AddCodec(VideoCodec(id, pt->Attr(QN_NAME), GetXmlAttr(pt, QN_WIDTH, 0), GetXmlAttr(pt, QN_HEIGHT, 0),
                               GetXmlAttr(pt, QN_FRAMERATE, 0), 0));
  }
  ParseParluxSsrc(desc, QN_PARLUX_VIDEO_SRCID, video.get());
  ParseBandwidth(desc, video.get());
  if (!ParseParluxEncryption(desc, QN_PARLUX_VIDEO_USAGE, video.get(), error)) return nullptr;
  return video.release();
}

MediaContentDescription* ParseJingleAudio(const vesk::XmlElement* desc, ParseError* error) {
  auto audio = std::make_unique<AudioContentDescription>();
  for (const vesk::XmlElement* pt = desc->FirstNamed(QN_JINGLE_RTP_PAYLOADTYPE); pt != nullptr;
       pt = pt->NextNamed(QN_JINGLE_RTP_PAYLOADTYPE)) {
    int id = GetXmlAttr(pt, QN_ID, -1);
    if (id < 0) continue;
    CodecParameterMap params = ParseParameters(pt);
    audio->AddCodec(AudioCodec(id, pt->Attr(QN_NAME), GetXmlAttr(pt, QN_CLOCKRATE, 0), ParamInt(params, "bitrate"),
                               GetXmlAttr(pt, QN_CHANNELS, 1), 0));
  }
  if (!ParseJingleCommon(desc, false, audio.get(), error)) return nullptr;
  return audio.release();
}

MediaContentDescription* ParseJingleVideo(const vesk::XmlElement* desc, ParseError* error) {
  auto video = std::make_unique<VideoContentDescription>();
  for (const vesk::XmlElement* pt = desc->FirstNamed(QN_JINGLE_RTP_PAYLOADTYPE); pt != nullptr;
       pt = pt->NextNamed(QN_JINGLE_RTP_PAYLOADTYPE)) {
    int id = GetXmlAttr(pt, QN_ID, -1);
    if (id < 0) continue;
    CodecParameterMap params = ParseParameters(pt);
    VideoCodec codec(id, pt->Attr(QN_NAME), ParamInt(params, "width"), ParamInt(params, "height"),
                     ParamInt(params, "framerate"), 0);
    codec.params = params;
    video->AddCodec(codec);
  }
  if (!ParseJingleCommon(desc, true, video.get(), error)) return nullptr;
  return video.release();
}

MediaContentDescription* ParseJingleData(const vesk::XmlElement* desc, ParseError* error) {
  auto data = std::make_unique<DataContentDescription>();
  for (const vesk::XmlElement* pt = desc->FirstNamed(QN_JINGLE_RTP_PAYLOADTYPE); pt != nullptr;
       pt = pt->NextNamed(QN_JINGLE_RTP_PAYLOADTYPE)) {
    int id = GetXmlAttr(pt, QN_ID, -1);
    if (id < 0) continue;
    data->AddCodec(DataCodec(id, pt->Attr(QN_NAME), 0));
  }
  if (!ParseJingleCommon(desc, true, data.get(), error)) return nullptr;
  return data.release();
}

void AddIntAttr(vesk::XmlElement* elem, const vesk::QName& name, int value) {
  elem->AddAttr(name, std::to_string(value));
}

vesk::XmlElement* NewParameter(const std::string& name, const std::string& value) {
  vesk::XmlElement* elem = new vesk::XmlElement(QN_PARAMETER);
  elem->AddAttr(QN_NAME, name);
  elem->AddAttr(QN_VALUE, value);
  return elem;
}

vesk::XmlElement* NewEncryption(const CryptoParamsVec& cryptos, bool required) {
  vesk::XmlElement* encryption = new vesk::XmlElement(QN_ENCRYPTION);
  if (required) encryption->AddAttr(QN_REQUIRED, "true");
  for (const CryptoParams& crypto : cryptos) {
    vesk::XmlElement* elem = new vesk::XmlElement(QN_CRYPTO);
    AddIntAttr(elem, QN_TAG, crypto.tag);
    elem->AddAttr(QN_CRYPTO_SUITE, crypto.cipher_suite);
    elem->AddAttr(QN_KEY_PARAMS, crypto.key_params);
    AddXmlAttrIfNonEmpty(elem, QN_SESSION_PARAMS, crypto.session_params);
    encryption->AddElement(elem);
  }
  return encryption;
}

void WriteSsrcOrStreams(const MediaContentDescription& media, vesk::XmlElement* desc) {
  if (media.multistream) {
    WriteJingleStreams(media.streams, desc);
  } else if (!media.streams.empty() && media.streams.front().has_ssrcs()) {
    desc->AddAttr(QN_SSRC, std::to_string(media.streams.front().first_ssrc()));
  }
}

void WriteJingleTail(const MediaContentDescription& media, bool required, bool with_bandwidth,
                     vesk::XmlElement* desc) {
  if (!media.cryptos.empty()) desc->AddElement(NewEncryption(media.cryptos, required));
  if (media.rtcp_mux) desc->AddElement(new vesk::XmlElement(QN_RTCP_MUX));
  if (with_bandwidth && media.bandwidth != kAutoBandwidth) {
    vesk::XmlElement* bandwidth = new vesk::XmlElement(QN_JINGLE_BANDWIDTH);
    bandwidth->AddAttr(QN_TYPE, "AS");
    bandwidth->SetBodyText(std::to_string(media.bandwidth / 1000));
    desc->AddElement(bandwidth);
  }
}

vesk::XmlElement* WriteJingleAudio(const AudioContentDescription& audio, bool required) {
  vesk::XmlElement* desc = new vesk::XmlElement(QN_JINGLE_RTP_DESCRIPTION, true);
  desc->AddAttr(QN_MEDIA, "audio");
  WriteSsrcOrStreams(audio, desc);
  for (const AudioCodec& codec : audio.codecs) {
    vesk::XmlElement* pt = new vesk::XmlElement(QN_JINGLE_RTP_PAYLOADTYPE);
    AddIntAttr(pt, QN_ID, codec.id);
    pt->AddAttr(QN_NAME, codec.name);
    if (codec.clockrate > 0) AddIntAttr(pt, QN_CLOCKRATE, codec.clockrate);
    if (codec.channels > 1) AddIntAttr(pt, QN_CHANNELS, codec.channels);
    if (codec.bitrate > 0) pt->AddElement(NewParameter("bitrate", std::to_string(codec.bitrate)));
    desc->AddElement(pt);
  }
  WriteJingleTail(audio, required, false, desc);
  return desc;
}

vesk::XmlElement* WriteJingleVideo(const VideoContentDescription& video, bool required) {
  vesk::XmlElement* desc = new vesk::XmlElement(QN_JINGLE_RTP_DESCRIPTION, true);
  desc->AddAttr(QN_MEDIA, "video");
  WriteSsrcOrStreams(video, desc);
  for (const VideoCodec& codec : video.codecs) {
    vesk::XmlElement* pt = new vesk::XmlElement(QN_JINGLE_RTP_PAYLOADTYPE);
    AddIntAttr(pt, QN_ID, codec.id);
    pt->AddAttr(QN_NAME, codec.name);
    pt->AddElement(NewParameter("width", std::to_string(codec.width)));
    pt->AddElement(NewParameter("height", std::to_string(codec.height)));
    pt->AddElement(NewParameter("framerate", std::to_string(codec.framerate)));
    for (const auto& param : codec.params) pt->AddElement(NewParameter(param.first, param.second));
    desc->AddElement(pt);
  }
  WriteJingleTail(video, required, true, desc);
  return desc;
}

vesk::XmlElement* WriteJingleData(const DataContentDescription& data, bool required) {
  vesk::XmlElement* desc = new vesk::XmlElement(QN_JINGLE_RTP_DESCRIPTION, true);
  desc->AddAttr(QN_MEDIA, "data");
  WriteSsrcOrStreams(data, desc);
  for (const DataCodec& codec : data.codecs) {
    vesk::XmlElement* pt = new vesk::XmlElement(QN_JINGLE_RTP_PAYLOADTYPE);
    AddIntAttr(pt, QN_ID, codec.id);
    pt->AddAttr(QN_NAME, codec.name);
    desc->AddElement(pt);
  }
  WriteJingleTail(data, required, true, desc);
  return desc;
}

void AddParluxSrcId(const MediaContentDescription& media, const vesk::QName& name, vesk::XmlElement* desc) {
  if (media.streams.empty() || !media.streams.front().has_ssrcs()) return;
  vesk::XmlElement* elem = new vesk::XmlElement(name, true);
  uint32_t ssrc = media.streams.front().first_ssrc();
  if (ssrc != 0) elem->SetBodyText(std::to_string(ssrc));
  desc->AddElement(elem);
}

void AddParluxEncryption(const MediaContentDescription& media, bool required, const vesk::QName& usage,
                         vesk::XmlElement* desc) {
  if (media.cryptos.empty()) return;
  vesk::XmlElement* encryption = NewEncryption(media.cryptos, required);
  encryption->AddElement(new vesk::XmlElement(usage));
  desc->AddElement(encryption);
}

vesk::XmlElement* WriteParluxAudio(const AudioContentDescription& audio, bool required) {
  vesk::XmlElement* desc = new vesk::XmlElement(QN_PARLUX_AUDIO_DESCRIPTION, true);
  for (const AudioCodec& codec : audio.codecs) {
    vesk::XmlElement* pt = new vesk::XmlElement(QN_PARLUX_AUDIO_PAYLOADTYPE, true);
    AddIntAttr(pt, QN_ID, codec.id);
    pt->AddAttr(QN_NAME, codec.name);
    if (codec.clockrate > 0) AddIntAttr(pt, QN_CLOCKRATE, codec.clockrate);
    if (codec.bitrate > 0) AddIntAttr(pt, QN_BITRATE, codec.bitrate);
    if (codec.channels > 1) AddIntAttr(pt, QN_CHANNELS, codec.channels);
    desc->AddElement(pt);
  }
  AddParluxSrcId(audio, QN_PARLUX_AUDIO_SRCID, desc);
  AddParluxEncryption(audio, required, QN_PARLUX_AUDIO_USAGE, desc);
  return desc;
}

vesk::XmlElement* WriteParluxVideo(const VideoContentDescription& video, bool required) {
  vesk::XmlElement* desc = new vesk::XmlElement(QN_PARLUX_VIDEO_DESCRIPTION, true);
  for (const VideoCodec& codec : video.codecs) {
    vesk::XmlElement* pt = new vesk::XmlElement(QN_PARLUX_VIDEO_PAYLOADTYPE, true);
    AddIntAttr(pt, QN_ID, codec.id);
    pt->AddAttr(QN_NAME, codec.name);
    AddIntAttr(pt, QN_WIDTH, codec.width);
    AddIntAttr(pt, QN_HEIGHT, codec.height);
    AddIntAttr(pt, QN_FRAMERATE, codec.framerate);
    desc->AddElement(pt);
  }
  AddParluxSrcId(video, QN_PARLUX_VIDEO_SRCID, desc);
  if (video.bandwidth != kAutoBandwidth) {
    vesk::XmlElement* bandwidth = new vesk::XmlElement(QN_PARLUX_VIDEO_BANDWIDTH);
    bandwidth->AddAttr(QN_TYPE, "AS");
    bandwidth->SetBodyText(std::to_string(video.bandwidth / 1000));
    desc->AddElement(bandwidth);
  }
  AddParluxEncryption(video, required, QN_PARLUX_VIDEO_USAGE, desc);
  return desc;
}

}  // namespace

bool MediaDescriptionParser::ParseContent(SignalingProtocol protocol, const vesk::XmlElement* elem,
                                          ContentDescription** content, ParseError* error) {
  MediaContentDescription* desc = nullptr;
  if (protocol == PROTOCOL_PARLUX) {
    const std::string& ns = elem->Name().Namespace();
    if (ns == NS_PARLUX_AUDIO) {
      desc = ParseParluxAudio(elem, error);
    } else if (ns == NS_PARLUX_VIDEO) {
      desc = ParseParluxVideo(elem, error);
    } else {
      return BadParse("Unknown content type: " + ns, error);
    }
  } else {
    std::string media;
    if (!RequireXmlAttr(elem, QN_MEDIA, &media, error)) return false;
    if (media == "audio") {
      desc = ParseJingleAudio(elem, error);
    } else if (media == "video") {
      desc = ParseJingleVideo(elem, error);
    } else if (media == "data") {
      desc = ParseJingleData(elem, error);
    } else {
      return BadParse("Unknown media: " + media, error);
    }
  }
  if (desc == nullptr) return false;
  *content = desc;
  return true;
}

bool MediaDescriptionParser::IsWritable(SignalingProtocol protocol, const ContentDescription* content) {
  const MediaContentDescription* media = dynamic_cast<const MediaContentDescription*>(content);
  return !(protocol == PROTOCOL_PARLUX && media != nullptr && media->type() == MEDIA_TYPE_DATA);
}

bool MediaDescriptionParser::WriteContent(SignalingProtocol protocol, const ContentDescription* content,
                                          vesk::XmlElement** elem, WriteError* error) {
  const MediaContentDescription* media = dynamic_cast<const MediaContentDescription*>(content);
  if (media == nullptr) return BadWrite("Unknown content type: -1", error);
  bool required = secure_ != nullptr && *secure_ == SEC_REQUIRED;
  switch (media->type()) {
    case MEDIA_TYPE_AUDIO: {
      const auto& audio = static_cast<const AudioContentDescription&>(*media);
      *elem = protocol == PROTOCOL_PARLUX ? WriteParluxAudio(audio, required) : WriteJingleAudio(audio, required);
      return true;
    }
    case MEDIA_TYPE_VIDEO: {
      const auto& video = static_cast<const VideoContentDescription&>(*media);
      *elem = protocol == PROTOCOL_PARLUX ? WriteParluxVideo(video, required) : WriteJingleVideo(video, required);
      return true;
    }
    case MEDIA_TYPE_DATA:
      if (protocol == PROTOCOL_PARLUX) return BadWrite("Data channel not supported with Parlux.", error);
      *elem = WriteJingleData(static_cast<const DataContentDescription&>(*media), required);
      return true;
  }
  return BadWrite("Unknown content type: " + std::to_string(static_cast<int>(media->type())), error);
}

}  // namespace corvid
