// RTP description parsing and writing, stream and view elements, and the
// numbering of the codecs of an offer.
#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "libdrellmobile/base/xmlelement.h"
#include "libdrellmobile/session/mediadescriptionparser.h"
#include "libdrellmobile/session/mediamessages.h"
#include "libdrellmobile/session/sessionmessages.h"

namespace {

using namespace corvid;

std::unique_ptr<vesk::XmlElement> Parse(const std::string& text) {
  return std::unique_ptr<vesk::XmlElement>(vesk::XmlElement::ForStr(text));
}

class MediaDescriptionTest : public ::testing::Test {
 protected:
  MediaDescriptionTest() : secure_(SEC_ENABLED), parser_(&secure_) {}

  std::unique_ptr<MediaContentDescription> Read(SignalingProtocol protocol, const std::string& text,
                                                ParseError* error) {
    auto elem = Parse(text);
    EXPECT_NE(elem, nullptr) << text;
    if (elem == nullptr) return nullptr;
    ContentDescription* desc = nullptr;
    if (!parser_.ParseContent(protocol, elem.get(), &desc, error)) {
      EXPECT_EQ(desc, nullptr);
      return nullptr;
    }
    return std::unique_ptr<MediaContentDescription>(static_cast<MediaContentDescription*>(desc));
  }

  std::unique_ptr<vesk::XmlElement> Write(SignalingProtocol protocol, const ContentDescription& desc) {
    vesk::XmlElement* elem = nullptr;
    WriteError error;
    EXPECT_TRUE(parser_.WriteContent(protocol, &desc, &elem, &error)) << error.text;
    return std::unique_ptr<vesk::XmlElement>(elem);
  }

  SecurePolicy secure_;
  MediaDescriptionParser parser_;
};

TEST_F(MediaDescriptionTest, ParseFailures) {
  const std::string rtp = "xmlns='urn:xmpp:jingle:apps:rtp:1'";
  struct {
    const char* name;
    SignalingProtocol protocol;
    std::string text;
    const char* error;
  } cases[] = {
      {"no media", PROTOCOL_JINGLE, "<description " + rtp + "/>",
       "element 'urn:xmpp:jingle:apps:rtp:1:description' missing required attribute 'media'"},
      {"media text", PROTOCOL_JINGLE, "<description " + rtp + " media='text'/>", "Unknown media: text"},
      {"ssrc x", PROTOCOL_HYBRID, "<description " + rtp + " media='audio' ssrc='x'/>", "Missing or invalid ssrc."},
      {"key-params missing", PROTOCOL_JINGLE,
       "<description " + rtp + " media='video'><encryption><crypto crypto-suite='S' tag='1'/></encryption>"
                               "</description>",
       "crypto: key-params attribute missing "},
      {"empty stream ssrc", PROTOCOL_JINGLE,
       "<description " + rtp + " media='video'><streams xmlns='kavora:jingle'><stream><ssrc/></stream></streams>"
                               "</description>",
       "Missing or invalid ssrc."},
      {"legacy of another namespace", PROTOCOL_PARLUX, "<description xmlns='urn:x'/>", "Unknown content type: urn:x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ParseError error;
    EXPECT_EQ(Read(c.protocol, c.text, &error), nullptr);
    EXPECT_EQ(error.text, c.error);
  }
}

TEST_F(MediaDescriptionTest, JingleReadings) {
  ParseError error;
  auto audio = Read(PROTOCOL_JINGLE,
                    "<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='audio' ssrc=' 12abc'>"
                    "<payload-type name='skipped'/><payload-type id='-1' name='skipped'/>"
                    "<payload-type id='abc' name='zero'><parameter name='bitrate' value='3000'/></payload-type>"
                    "<bandwidth>64</bandwidth><rtcp-mux/></description>",
                    &error);
  ASSERT_NE(audio, nullptr) << error.text;
  const auto& codecs = static_cast<AudioContentDescription*>(audio.get())->codecs;
  ASSERT_EQ(codecs.size(), 1u);
  EXPECT_EQ(codecs[0].id, 0);
  EXPECT_EQ(codecs[0].bitrate, 3000);
  EXPECT_EQ(codecs[0].channels, 1);
  ASSERT_EQ(audio->streams.size(), 1u);
  EXPECT_EQ(audio->streams[0].ssrcs, (std::vector<uint32_t>{12}));
  EXPECT_TRUE(audio->rtcp_mux);
  EXPECT_EQ(audio->bandwidth, kAutoBandwidth);  // voice does not read a bandwidth

  struct {
    const char* body;
    int bandwidth;
  } bandwidths[] = {{"64", 64000}, {"-5", kAutoBandwidth}, {"abc", kAutoBandwidth}, {" 7k", 7000}};
  for (const auto& b : bandwidths) {
    auto video = Read(PROTOCOL_JINGLE,
                      std::string("<description xmlns='urn:xmpp:jingle:apps:rtp:1' media='video' ssrc=''>"
                                  "<bandwidth xmlns='urn:any'>") +
                          b.body + "</bandwidth></description>",
                      &error);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->bandwidth, b.bandwidth) << b.body;
    EXPECT_TRUE(video->streams.empty());
  }
}

TEST_F(MediaDescriptionTest, LegacyVoiceDefaultsAndSourceIds) {
  ParseError error;
  auto empty = Read(PROTOCOL_PARLUX, "<description xmlns='http://www.kavora.com/session/phone'/>", &error);
  ASSERT_NE(empty, nullptr);
  const auto& codecs = static_cast<AudioContentDescription*>(empty.get())->codecs;
  ASSERT_EQ(codecs.size(), 2u);
  EXPECT_EQ(codecs[0], AudioCodec(103, "ISAC", 16000, -1, 1, 1));
  EXPECT_EQ(codecs[1], AudioCodec(0, "PCMU", 8000, 64000, 1, 0));

  auto src_only = Read(PROTOCOL_PARLUX,
                       "<description xmlns='http://www.kavora.com/session/phone'><src-id>junk</src-id></description>",
                       &error);
  ASSERT_NE(src_only, nullptr);
  EXPECT_FALSE(src_only->has_codecs());
  EXPECT_TRUE(src_only->streams.empty());
}

TEST_F(MediaDescriptionTest, Writings) {
  VideoContentDescription video;
  VideoCodec codec(100, "VP8", 640, 360, 30, 0);
  codec.SetParam("width", "640");
  video.AddCodec(codec);
  video.bandwidth = 1999;
  video.crypto_required = true;
  video.AddCrypto(CryptoParams(0, CS_AES_CM_128_HMAC_SHA1_80, "inline:x", ""));
  video.multistream = true;
  video.AddLegacyStream(42);
  auto elem = Write(PROTOCOL_JINGLE, video);
  EXPECT_FALSE(elem->HasAttr(vesk::QName("", "ssrc")));
  const vesk::XmlElement* streams = elem->FirstNamed(QN_KAVORA_STREAMS);
  ASSERT_NE(streams, nullptr);
  const vesk::XmlElement* stream = streams->FirstNamed(QN_KAVORA_STREAM);
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(stream->FirstAttr(), nullptr);
  EXPECT_EQ(stream->FirstNamed(QN_KAVORA_SSRC)->BodyText(), "42");
  const vesk::XmlElement* pt = elem->FirstNamed(vesk::QName(NS_JINGLE_RTP, "payload-type"));
  int widths = 0;
  for (const vesk::XmlElement* p = pt->FirstElement(); p != nullptr; p = p->NextElement()) {
    widths += p->Attr(vesk::QName("", "name")) == "width";
  }
  EXPECT_EQ(widths, 2);
  EXPECT_EQ(elem->FirstNamed(vesk::QName(NS_JINGLE_RTP, "bandwidth"))->BodyText(), "1");
  // Only the policy decides "required", not the description's own flag.
  EXPECT_FALSE(elem->FirstNamed(vesk::QName(NS_JINGLE_RTP, "encryption"))->HasAttr(vesk::QName("", "required")));
  secure_ = SEC_REQUIRED;
  auto required = Write(PROTOCOL_JINGLE, video);
  EXPECT_EQ(required->FirstNamed(vesk::QName(NS_JINGLE_RTP, "encryption"))->Attr(vesk::QName("", "required")),
            "true");

  DataContentDescription data;
  EXPECT_FALSE(parser_.IsWritable(PROTOCOL_PARLUX, &data));
  EXPECT_TRUE(parser_.IsWritable(PROTOCOL_JINGLE, &data));
  vesk::XmlElement* out = nullptr;
  WriteError error;
  EXPECT_FALSE(parser_.WriteContent(PROTOCOL_PARLUX, &data, &out, &error));
  EXPECT_EQ(error.text, "Data channel not supported with Parlux.");
  EXPECT_EQ(out, nullptr);

  AudioContentDescription audio;
  audio.AddLegacyStream(0);
  auto legacy = Write(PROTOCOL_PARLUX, audio);
  const vesk::XmlElement* src = legacy->FirstNamed(vesk::QName(NS_PARLUX_AUDIO, "src-id"));
  ASSERT_NE(src, nullptr);
  EXPECT_EQ(src->FirstChild(), nullptr);
}

TEST(ViewRequestTest, NoneAndUnknownViews) {
  struct {
    const char* views;
    bool ok;
    size_t count;
    const char* error;
  } cases[] = {
      {"<view type='static' ssrc='5'><params/></view><view type='none'/>", true, 0, ""},
      {"<view type='none'/><view type='static' ssrc='5'><params/></view>", true, 0, ""},
      {"<view type='odd'/><view type='static' ssrc='5'><params width='9'/></view>", true, 1, ""},
      {"<view type='static'><params/></view>", false, 0, "Invalid or missing view ssrc."},
      {"<view type='static' ssrc='abc'><params/></view>", false, 0, "Invalid or missing view ssrc."},
      {"<view type='static' ssrc='5'/>", false, 0, "Missing view params."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.views);
    // The views and their params are in kavora:jingle.
    std::string views = c.views, fixed;
    for (size_t pos = 0, next; pos < views.size(); pos = next) {
      next = views.find("<view", pos + 1);
      if (next == std::string::npos) next = views.size();
      std::string part = views.substr(pos, next - pos);
      fixed += "<view xmlns='kavora:jingle'" + part.substr(5);
    }
    fixed = "<jingle xmlns='urn:xmpp:jingle:1'>" + fixed + "</jingle>";
    auto elem = Parse(fixed);
    ASSERT_NE(elem, nullptr) << fixed;
    ViewRequest request;
    ParseError error;
    EXPECT_EQ(ParseJingleViewRequest(elem.get(), &request, &error), c.ok);
    EXPECT_EQ(request.static_video_views.size(), c.count);
    EXPECT_EQ(error.text, c.error);
  }
}

TEST(StreamsTest, WrittenAndMatched) {
  StreamParams stream;
  stream.ssrcs = {1};
  ASSERT_TRUE(stream.AddSecondarySsrc(kFidSsrcGroupSemantics, 1, 2));
  EXPECT_FALSE(stream.AddSecondarySsrc(kFidSsrcGroupSemantics, 9, 10));
  vesk::XmlElement parent(vesk::QName(NS_JINGLE_RTP, "description"));
  WriteJingleStreams({stream}, &parent);
  const vesk::XmlElement* elem = parent.FirstNamed(QN_KAVORA_STREAMS)->FirstNamed(QN_KAVORA_STREAM);
  EXPECT_FALSE(elem->HasAttr(vesk::QName("", "name")));
  int ssrcs = 0;
  for (const vesk::XmlElement* s = elem->FirstNamed(QN_KAVORA_SSRC); s != nullptr; s = s->NextNamed(QN_KAVORA_SSRC)) {
    ++ssrcs;
  }
  EXPECT_EQ(ssrcs, 2);
  const vesk::XmlElement* group = elem->FirstNamed(QN_KAVORA_SSRC_GROUP);
  ASSERT_NE(group, nullptr);
  EXPECT_EQ(group->Attr(vesk::QName("", "semantics")), "FID");
  std::vector<StreamParams> read;
  ParseError error;
  ASSERT_TRUE(ParseJingleStreams(&parent, &read, &error)) << error.text;
  ASSERT_EQ(read.size(), 1u);
  EXPECT_EQ(read[0], stream);

  MediaStreams streams;
  StreamParams named;
  named.id = "cam";
  named.ssrcs = {7};
  streams.video = {named, stream};
  StreamParams found;
  EXPECT_TRUE(streams.GetVideoStream(StreamSelector(2), &found));
  EXPECT_EQ(found, stream);
  EXPECT_TRUE(streams.GetVideoStream(StreamSelector("", ""), &found));
  EXPECT_EQ(found, stream);
  EXPECT_FALSE(streams.GetVideoStream(StreamSelector(99), nullptr));

  uint32_t ssrc = 0;
  EXPECT_FALSE(ParseSsrc("4294967296", &ssrc));
  EXPECT_TRUE(ParseSsrc(" 4294967295x", &ssrc));
  EXPECT_EQ(ssrc, 4294967295u);
}

// Payload types of one offer come from one allocator: colliding ids move to
// free ones downward from 127, and once the range is spent a codec is left
// out rather than sharing an id (95 handed to every later collision).
TEST(PayloadTypesTest, NeverCollide) {
  UsedPayloadTypes used;
  AudioCodecs audio;
  AudioCodecs supported_audio = {AudioCodec(100, "A", 8000, 0, 1, 0), AudioCodec(0, "PCMU", 8000, 0, 1, 0),
                                 AudioCodec(0, "PCMU2", 8000, 0, 1, 0)};
  AddCodecsForOffer(supported_audio, &used, &audio);
  VideoCodecs video;
  VideoCodecs supported_video = {VideoCodec(100, "V", 0, 0, 0, 0), VideoCodec(101, "W", 0, 0, 0, 0)};
  VideoCodec rtx(96, "RTX", 0, 0, 0, 0);
  rtx.SetParam(kCodecParamAssociatedPayloadType, "100");
  supported_video.insert(supported_video.begin(), rtx);
  AddCodecsForOffer(supported_video, &used, &video);
  EXPECT_EQ(audio[0].id, 100);
  ASSERT_EQ(video.size(), 3u);
  EXPECT_EQ(video[0].name, "V");
  EXPECT_EQ(video[0].id, 127);
  EXPECT_EQ(video[2].name, "RTX");
  std::string apt;
  ASSERT_TRUE(video[2].GetParam(kCodecParamAssociatedPayloadType, &apt));
  EXPECT_EQ(apt, "127");
  // Static ids are left alone, even where they collide.
  ASSERT_EQ(audio.size(), 2u);  // PCMU2 matches PCMU by its static id
  EXPECT_EQ(audio[1].id, 0);

  // 40 codecs all asking for 96: 32 fit the dynamic range, the rest are left out.
  UsedPayloadTypes crowded;
  DataCodecs supported_data;
  for (int i = 0; i < 40; ++i) supported_data.push_back(DataCodec(96, "d" + std::to_string(i), 0));
  DataCodecs data;
  AddCodecsForOffer(supported_data, &crowded, &data);
  EXPECT_EQ(data.size(), 32u);
  std::set<int> ids;
  for (const DataCodec& codec : data) {
    EXPECT_GE(codec.id, 96);
    EXPECT_LE(codec.id, 127);
    ids.insert(codec.id);
  }
  EXPECT_EQ(ids.size(), data.size());
  int id = 120;
  EXPECT_FALSE(crowded.FindAndSetIdUsed(&id));
  int out_of_range = 200;
  EXPECT_TRUE(crowded.FindAndSetIdUsed(&out_of_range));
  EXPECT_EQ(out_of_range, 200);
}

}  // namespace
