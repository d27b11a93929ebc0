// Offers and answers of the media description factory.
#include <gtest/gtest.h>

#include <memory>

#include "libdrellmobile/session/mediasessiondescriptionfactory.h"

namespace {

using namespace corvid;

class MediaFactoryTest : public ::testing::Test {
 protected:
  MediaFactoryTest() : factory_(&transport_factory_), answerer_(&transport_factory_) {
    AudioCodecs audio = {AudioCodec(0, "PCMU", 8000, 64000, 1, 1), AudioCodec(100, "opus", 48000, 0, 2, 5)};
    VideoCodecs video = {VideoCodec(100, "VP8", 640, 360, 30, 1)};
    for (MediaSessionDescriptionFactory* f : {&factory_, &answerer_}) {
      f->set_audio_codecs(audio);
      f->set_video_codecs(video);
      f->set_secure(SEC_ENABLED);
    }
  }

  static const AudioContentDescription* Audio(const SessionDescription* sdesc) {
    return static_cast<const AudioContentDescription*>(GetFirstMediaContentDescription(sdesc, MEDIA_TYPE_AUDIO));
  }
  static const VideoContentDescription* Video(const SessionDescription* sdesc) {
    return static_cast<const VideoContentDescription*>(GetFirstMediaContentDescription(sdesc, MEDIA_TYPE_VIDEO));
  }

  TransportDescriptionFactory transport_factory_;
  MediaSessionDescriptionFactory factory_;
  MediaSessionDescriptionFactory answerer_;
};

TEST_F(MediaFactoryTest, AudioOfferWithDefaults) {
  std::unique_ptr<SessionDescription> offer(factory_.CreateOffer(CallOptions(), nullptr));
  ASSERT_NE(offer, nullptr);
  ASSERT_EQ(offer->contents().size(), 1u);
  EXPECT_EQ(offer->contents()[0].name, CN_AUDIO);
  EXPECT_EQ(offer->contents()[0].type, NS_JINGLE_RTP);
  const AudioContentDescription* audio = Audio(offer.get());
  ASSERT_NE(audio, nullptr);
  ASSERT_EQ(audio->codecs.size(), 2u);
  EXPECT_EQ(audio->codecs[0].name, "opus");  // sorted by preference
  EXPECT_TRUE(audio->rtcp_mux);
  ASSERT_EQ(audio->streams.size(), 1u);
  ASSERT_EQ(audio->streams[0].ssrcs.size(), 1u);
  EXPECT_NE(audio->streams[0].ssrcs[0], 0u);
  ASSERT_EQ(audio->cryptos.size(), 2u);
  EXPECT_EQ(audio->cryptos[0].tag, 0);
  EXPECT_EQ(audio->cryptos[0].cipher_suite, CS_AES_CM_128_HMAC_SHA1_32);
  EXPECT_EQ(audio->cryptos[1].tag, 1);
  EXPECT_EQ(audio->cryptos[1].key_params.size(), 7u + 40u);
  EXPECT_EQ(audio->cryptos[1].key_params.compare(0, 7, "inline:"), 0);
  EXPECT_EQ(audio->protocol, "RTP/SAVPF");
  EXPECT_NE(offer->GetTransportInfoByName(CN_AUDIO), nullptr);

  factory_.set_secure(SEC_DISABLED);
  std::unique_ptr<SessionDescription> plain(factory_.CreateOffer(CallOptions(), nullptr));
  ASSERT_NE(plain, nullptr);
  EXPECT_TRUE(Audio(plain.get())->cryptos.empty());
  EXPECT_EQ(Audio(plain.get())->protocol, "RTP/AVPF");
}

TEST_F(MediaFactoryTest, CodecsOfDifferentMediaNeverShareAPayloadType) {
  CallOptions options;
  options.has_video = true;
  std::unique_ptr<SessionDescription> offer(factory_.CreateOffer(options, nullptr));
  ASSERT_NE(offer, nullptr);
  const AudioContentDescription* audio = Audio(offer.get());
  const VideoContentDescription* video = Video(offer.get());
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(audio->codecs[0].id, 100);
  EXPECT_EQ(video->codecs[0].id, 127);
}

TEST_F(MediaFactoryTest, BundledOfferSharesCredentialsAndOneCrypto) {
  CallOptions options;
  options.has_video = true;
  options.bundle_enabled = true;
  std::unique_ptr<SessionDescription> offer(factory_.CreateOffer(options, nullptr));
  ASSERT_NE(offer, nullptr);
  const TransportInfo* audio_t = offer->GetTransportInfoByName(CN_AUDIO);
  const TransportInfo* video_t = offer->GetTransportInfoByName(CN_VIDEO);
  ASSERT_NE(video_t, nullptr);
  EXPECT_EQ(audio_t->description.ice_ufrag, video_t->description.ice_ufrag);
  EXPECT_EQ(audio_t->description.ice_pwd, video_t->description.ice_pwd);
  for (const MediaContentDescription* media :
       {static_cast<const MediaContentDescription*>(Audio(offer.get())),
        static_cast<const MediaContentDescription*>(Video(offer.get()))}) {
    ASSERT_EQ(media->cryptos.size(), 1u);
    EXPECT_EQ(media->cryptos[0].tag, 1);
    EXPECT_EQ(media->cryptos[0].cipher_suite, CS_AES_CM_128_HMAC_SHA1_80);
  }
  EXPECT_EQ(Audio(offer.get())->cryptos, Video(offer.get())->cryptos);
}

TEST_F(MediaFactoryTest, AnswerRejectsWhatItCannotServe) {
  CallOptions offer_options;
  offer_options.has_video = true;
  offer_options.bundle_enabled = true;
  std::unique_ptr<SessionDescription> offer(factory_.CreateOffer(offer_options, nullptr));
  ASSERT_NE(offer, nullptr);

  CallOptions answer_options;  // audio only
  answer_options.bundle_enabled = true;
  std::unique_ptr<SessionDescription> answer(answerer_.CreateAnswer(offer.get(), answer_options, nullptr));
  ASSERT_NE(answer, nullptr);
  ASSERT_EQ(answer->contents().size(), 2u);
  EXPECT_FALSE(answer->contents()[0].rejected);
  EXPECT_TRUE(answer->contents()[1].rejected);
  EXPECT_EQ(answer->GetTransportInfoByName(CN_VIDEO), nullptr);
  ASSERT_NE(answer->GetGroupByName(GROUP_TYPE_BUNDLE), nullptr);
  EXPECT_EQ(answer->GetGroupByName(GROUP_TYPE_BUNDLE)->content_names(), (ContentNames{CN_AUDIO}));
  const AudioContentDescription* audio = Audio(answer.get());
  ASSERT_EQ(audio->codecs.size(), 2u);
  ASSERT_EQ(audio->cryptos.size(), 1u);
  EXPECT_EQ(audio->cryptos[0].cipher_suite, CS_AES_CM_128_HMAC_SHA1_80);
  EXPECT_EQ(audio->cryptos[0].tag, 1);
  EXPECT_NE(audio->cryptos[0].key_params, Audio(offer.get())->cryptos[0].key_params);

  // An offered protocol outside RTP/AVPF and RTP/SAVPF is refused.
  static_cast<AudioContentDescription*>(offer->GetContentByName(CN_AUDIO)->description)->protocol = "RTP/AVP";
  std::unique_ptr<SessionDescription> refused(answerer_.CreateAnswer(offer.get(), CallOptions(), nullptr));
  ASSERT_NE(refused, nullptr);
  EXPECT_TRUE(refused->contents()[0].rejected);
  EXPECT_EQ(refused->GetTransportInfoByName(CN_AUDIO), nullptr);
}

TEST_F(MediaFactoryTest, AnswerCryptoSelection) {
  std::unique_ptr<SessionDescription> offer(factory_.CreateOffer(CallOptions(), nullptr));
  ASSERT_NE(offer, nullptr);
  auto* audio = static_cast<AudioContentDescription*>(offer->GetContentByName(CN_AUDIO)->description);
  audio->cryptos.resize(1);  // only the 32-bit tag suite
  std::unique_ptr<SessionDescription> answer(answerer_.CreateAnswer(offer.get(), CallOptions(), nullptr));
  ASSERT_NE(answer, nullptr);
  ASSERT_EQ(Audio(answer.get())->cryptos.size(), 1u);
  EXPECT_EQ(Audio(answer.get())->cryptos[0].cipher_suite, CS_AES_CM_128_HMAC_SHA1_32);
  EXPECT_NE(Audio(answer.get())->cryptos[0].key_params, audio->cryptos[0].key_params);

  // Bundled, the 32-bit suite is not taken; that fails only when crypto is required.
  ContentGroup group(GROUP_TYPE_BUNDLE);
  group.AddContentName(CN_AUDIO);
  offer->AddGroup(group);
  CallOptions bundled;
  bundled.bundle_enabled = true;
  std::unique_ptr<SessionDescription> no_crypto(answerer_.CreateAnswer(offer.get(), bundled, nullptr));
  ASSERT_NE(no_crypto, nullptr);
  EXPECT_TRUE(Audio(no_crypto.get())->cryptos.empty());
  audio->crypto_required = true;
  EXPECT_EQ(std::unique_ptr<SessionDescription>(answerer_.CreateAnswer(offer.get(), bundled, nullptr)), nullptr);
}

TEST_F(MediaFactoryTest, StreamsShareCnamesBySyncLabelAndKeepCurrentOnes) {
  CallOptions options;
  options.has_video = true;
  options.AddStream(MEDIA_TYPE_AUDIO, "mic", "me");
  options.AddStream(MEDIA_TYPE_VIDEO, "cam", "me");
  options.AddStream(MEDIA_TYPE_VIDEO, "screen", "other");
  std::unique_ptr<SessionDescription> offer(factory_.CreateOffer(options, nullptr));
  ASSERT_NE(offer, nullptr);
  const StreamParamsVec& audio = Audio(offer.get())->streams;
  const StreamParamsVec& video = Video(offer.get())->streams;
  ASSERT_EQ(audio.size(), 1u);
  ASSERT_EQ(video.size(), 2u);
  EXPECT_EQ(audio[0].cname.size(), 16u);
  EXPECT_EQ(audio[0].cname, video[0].cname);
  EXPECT_NE(video[0].cname, video[1].cname);
  EXPECT_NE(audio[0].ssrcs, video[0].ssrcs);

  // A second offer keeps the streams it already described.
  std::unique_ptr<SessionDescription> again(factory_.CreateOffer(options, offer.get()));
  ASSERT_NE(again, nullptr);
  EXPECT_EQ(Video(again.get())->streams, video);
  EXPECT_EQ(Audio(again.get())->cryptos, Audio(offer.get())->cryptos);
}

}  // namespace
