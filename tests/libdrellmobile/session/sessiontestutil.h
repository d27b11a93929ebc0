// Descriptions for the message tests and a field-by-field comparison of what
// went out with what was read back.
#pragma once

#include <gtest/gtest.h>

#include "libdrellmobile/session/mediadescriptionparser.h"
#include "libdrellmobile/session/mediasessiondescription.h"
#include "libdrellmobile/session/sessiondescription.h"
#include "libdrellmobile/session/sessionmanager.h"

namespace sessiontest {

// A session client that reads and writes the media descriptions with the
// real parser (encryption not asked for); each test's client says what a
// session's creation and end do.
class ParsingSessionClient : public corvid::SessionClient {
 public:
  // The parser is handed the address of secure_, not a copy, so the policy member has to live as
  // long as the parser does; both belong to this object.
  ParsingSessionClient() : parser_(&secure_) {}
  bool ParseContent(corvid::SignalingProtocol p, const vesk::XmlElement* e, corvid::ContentDescription** c,
                    corvid::ParseError* err) override {
    return parser_.ParseContent(p, e, c, err);
  }
  bool IsWritable(corvid::SignalingProtocol p, const corvid::ContentDescription* c) override {
    return parser_.IsWritable(p, c);
  }
  bool WriteContent(corvid::SignalingProtocol p, const corvid::ContentDescription* c, vesk::XmlElement** e,
                    corvid::WriteError* err) override {
    return parser_.WriteContent(p, c, e, err);
  }

 private:
  // Declared ahead of parser_ because members are initialised in declaration order: the pointer
  // given to the parser then refers to a value that is already set.
  corvid::SecurePolicy secure_ = corvid::SEC_DISABLED;
  corvid::MediaDescriptionParser parser_;
};

// Returns a new description that the caller owns. An ssrc of 0 means no stream at all, which
// leaves the stream list empty for the comparison.
inline corvid::AudioContentDescription* MakeAudio(bool with_crypto, uint32_t ssrc) {
  auto* audio = new corvid::AudioContentDescription();
  audio->AddCodec(corvid::AudioCodec(103, "ISAC", 16000, 32000, 1, 0));
  audio->AddCodec(corvid::AudioCodec(0, "PCMU", 8000, 64000, 1, 0));
  audio->AddCodec(corvid::AudioCodec(111, "opus", 48000, 0, 2, 0));
  if (with_crypto) {
    // The two entries differ in number, suite and key, and the second has "KDR=1" where the first
    // has an empty string, so a round trip is tried with and without that last value.
    audio->AddCrypto(corvid::CryptoParams(0, corvid::CS_AES_CM_128_HMAC_SHA1_32,
                                          "inline:AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA", ""));
    audio->AddCrypto(corvid::CryptoParams(1, corvid::CS_AES_CM_128_HMAC_SHA1_80,
                                          "inline:BBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBBB", "KDR=1"));
  }
  if (ssrc != 0) audio->AddLegacyStream(ssrc);
  return audio;
}

// Returns a new description that the caller owns. The flag picks one of two stream shapes: a fully
// named stream with two grouped ssrcs, or a single legacy stream with ssrc 2002.
inline corvid::VideoContentDescription* MakeVideo(bool multistream, bool with_crypto) {
  auto* video = new corvid::VideoContentDescription();
  video->AddCodec(corvid::VideoCodec(100, "VP8", 640, 360, 30, 0));
  video->AddCodec(corvid::VideoCodec(101, "H264", 320, 180, 15, 0));
  video->bandwidth = 256000;
  if (with_crypto) {
    video->AddCrypto(corvid::CryptoParams(0, corvid::CS_AES_CM_128_HMAC_SHA1_80,
                                          "inline:CCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCCC", ""));
  }
  if (multistream) {
    video->multistream = true;
    corvid::StreamParams stream;
    stream.groupid = "nick1";
    stream.id = "cam";
    stream.cname = "cname-16-charsXX";
    stream.ssrcs.push_back(1001);
    // Ties 1002 to 1001 under the FID semantics, so the stream carries an ssrc group besides its
    // plain ssrc list. 1001 is already in the list at this point.
    stream.AddSecondarySsrc(corvid::kFidSsrcGroupSemantics, 1001, 1002);
    video->AddStream(stream);
  } else {
    video->AddLegacyStream(2002);
  }
  return video;
}

// Takes what was written first and what was read back second. The fatal checks leave this function
// alone, so a caller carries on after one fails.
inline void ExpectSameMedia(const corvid::MediaContentDescription* out, const corvid::MediaContentDescription* in) {
  ASSERT_NE(out, nullptr);
  ASSERT_NE(in, nullptr);
  // Must be fatal: the casts below pick the class of both sides from the type of `out` alone.
  ASSERT_EQ(out->type(), in->type());
  EXPECT_EQ(out->rtcp_mux, in->rtcp_mux);
  EXPECT_EQ(out->cryptos, in->cryptos);
  EXPECT_EQ(out->streams, in->streams);
  if (out->type() == corvid::MEDIA_TYPE_AUDIO) {
    const auto& a = static_cast<const corvid::AudioContentDescription*>(out)->codecs;
    const auto& b = static_cast<const corvid::AudioContentDescription*>(in)->codecs;
    EXPECT_EQ(a, b);
  } else if (out->type() == corvid::MEDIA_TYPE_VIDEO) {
    // Bandwidth is compared for video and not for audio; MakeVideo sets it to 256000, while
    // MakeAudio leaves it as constructed.
    EXPECT_EQ(out->bandwidth, in->bandwidth);
    const auto& a = static_cast<const corvid::VideoContentDescription*>(out)->codecs;
    const auto& b = static_cast<const corvid::VideoContentDescription*>(in)->codecs;
    // Fatal because the loop indexes b by the size of a. The codecs are then compared by these
    // five fields rather than with ==, so a mismatch names the field.
    ASSERT_EQ(a.size(), b.size());
    for (size_t i = 0; i < a.size(); ++i) {
      EXPECT_EQ(a[i].id, b[i].id);
      EXPECT_EQ(a[i].name, b[i].name);
      EXPECT_EQ(a[i].width, b[i].width);
      EXPECT_EQ(a[i].height, b[i].height);
      EXPECT_EQ(a[i].framerate, b[i].framerate);
    }
  }
}

// Contents are paired by position, so a reordering counts as a difference. The size check is fatal
// because in[i] is read up to the size of `out`.
inline void ExpectSameContents(const corvid::ContentInfos& out, const corvid::ContentInfos& in) {
  ASSERT_EQ(out.size(), in.size());
  for (size_t i = 0; i < out.size(); ++i) {
    // Puts the content's name into failures reported further down, those inside ExpectSameMedia
    // included.
    SCOPED_TRACE(out[i].name);
    EXPECT_EQ(out[i].name, in[i].name);
    EXPECT_EQ(out[i].type, in[i].type);
    EXPECT_EQ(out[i].rejected, in[i].rejected);
    // The cast is unchecked, so both sides must hold media descriptions. A null one stays null
    // through the cast and fails inside ExpectSameMedia; the loop then goes on to the next
    // content.
    ExpectSameMedia(static_cast<const corvid::MediaContentDescription*>(out[i].description),
                    static_cast<const corvid::MediaContentDescription*>(in[i].description));
  }
}

}  // namespace sessiontest
