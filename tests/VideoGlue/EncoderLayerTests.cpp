// The channel sets its H.264 encoders' spatial layers from the send codec's
// size and the video options: more layers at lower sizes when asked, one
// for a screencast when asked, one for plain H.264; a bound screencast
// capturer changes the layers of the encoder already running.
#include <memory>
#include <string>
#include <vector>

#include "Vyr/Client/VyrClientMediaSession.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264SvcEncoderPlugIn.h"
#include "VideoGlue/VyrVideoEngine.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "tests/VideoGlue/VideoGlueFixture.h"

namespace rellix::test {
namespace {

// Each case gives the engine a single supported format, opens a channel, applies the options, adds
// a send stream and sets the send codecs. It then reads the layer count back from the encoder of
// the stream's sender. The table test binds a screencast before the codecs are set, while the
// other test swaps capturers once the encoder exists. The supported formats are static state of
// the engine class, so they are set before Init and cleared after each test. The channel lives in
// an inner scope because it must be gone before the engine's Terminate.
constexpr uint32_t kSsrc = 0x5150;

// The cases deliver no frame, so the flag alone makes the channel treat this capturer as a
// screencast.
class ScreencastCapturer : public PatternCapturer {
 public:
  bool IsScreencast() const override { return true; }
};

struct LayerCase {
  const char* codec;
  int width, height;
  // An option left as {} is unset, which is a different input from false: at 640x480 the table
  // checks both, and both give 2 layers.
  corvid::Settable<bool> three_layers;
  corvid::Settable<bool> one_layer_screencast;
  bool screencast;
  size_t layers;
};

class EncoderLayerTest : public ::testing::Test {
 protected:
  void TearDown() override { corvid::VyrVideoEngine::ResetSupportedFormatsForTesting(); }

  // The layer count of the encoder the stream's sender holds.
  static size_t Layers(corvid::VyrVideoMediaChannel* channel) {
    bool secondary = false;
    auto sender = VyrClientMediaSessionGetSender(channel->session(), kSsrc, &secondary);
    // No case expects 0 layers, so a missing sender or encoder shows up as a failed comparison.
    if (!sender) return 0;
    VyrEncoder* encoder = VyrClientSenderGetEncoder(sender.get());
    if (encoder == nullptr) return 0;
    VyrH264EncoderConfig config;
    std::vector<VyrH264LayerConfig> layers;
    VyrH264SvcEncoderPlugInGetParams(encoder, &config, &layers);
    // The encoder reference taken above is given back here; the layers were written into a local
    // vector, so counting them afterwards is fine.
    VyrEncoderRelease(encoder);
    return layers.size();
  }
};

TEST_F(EncoderLayerTest, LayersFollowTheCodecSizeAndOptions) {
  // With three layers asked for, 640x480 goes from 2 to 3, but 480x360 stops at 2 and 240x180 at
  // 1. 960x540 has 3 without asking. The single screencast layer needs both the option and a
  // screencast capturer, as the three rows that set that option show.
  const LayerCase cases[] = {
      {"H264-SVC", 640, 480, {}, {}, false, 2},
      {"H264-SVC", 640, 480, corvid::Settable<bool>(true), {}, false, 3},
      {"H264-SVC", 480, 360, corvid::Settable<bool>(true), {}, false, 2},
      {"H264-SVC", 960, 540, {}, {}, false, 3},
      {"H264-SVC", 640, 480, corvid::Settable<bool>(false), {}, false, 2},
      {"H264-SVC", 240, 180, corvid::Settable<bool>(true), {}, false, 1},
      {"H264-SVC", 960, 540, {}, corvid::Settable<bool>(true), true, 1},
      {"H264-SVC", 960, 540, {}, corvid::Settable<bool>(false), true, 3},
      {"H264-SVC", 960, 540, {}, corvid::Settable<bool>(true), false, 3},
      {"H264", 960, 540, corvid::Settable<bool>(true), {}, false, 1},
  };
  for (const LayerCase& c : cases) {
    SCOPED_TRACE(std::string(c.codec) + " " + std::to_string(c.width) + "x" + std::to_string(c.height) +
                 (c.screencast ? " screencast" : ""));
    corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
    corvid::VyrVideoEngine::InitSupportedFormats({corvid::VideoFormat(c.width, c.height, kInterval30, corvid::kFourccAny)});
    corvid::VyrVideoEngine engine;
    ASSERT_TRUE(engine.Init());
    {
      std::unique_ptr<corvid::VyrVideoMediaChannel> channel(
          static_cast<corvid::VyrVideoMediaChannel*>(engine.CreateChannel(nullptr)));
      ASSERT_TRUE(channel);
      corvid::VideoOptions options;
      options.video_three_layers = c.three_layers;
      options.video_one_layer_screencast = c.one_layer_screencast;
      ASSERT_TRUE(channel->SetOptions(options));
      ScreencastCapturer screen;
      ASSERT_TRUE(channel->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrc)));
      if (c.screencast) {
        ASSERT_TRUE(channel->SetCapturer(kSsrc, &screen));
      }
      std::vector<corvid::VideoCodec> codecs;
      // Keeping just the row's codec makes it the one the encoder is built for, even when the
      // engine lists another one first.
      for (const corvid::VideoCodec& codec : engine.GetCodecs())
        if (codec.name == c.codec) codecs.push_back(codec);
      ASSERT_TRUE(channel->SetSendCodecs(codecs));
      EXPECT_EQ(Layers(channel.get()), c.layers);
      if (c.screencast) {
        // The capturer is declared after the channel and so is destroyed before it; unbinding
        // keeps the channel from holding a dead pointer.
        ASSERT_TRUE(channel->SetCapturer(kSsrc, nullptr));
      }
    }
    engine.Terminate();
  }
}

// The encoder already running takes the screencast's single layer when the
// capturer is bound, and the camera's layers again when a camera is.
TEST_F(EncoderLayerTest, BindingAScreencastChangesTheRunningEncoder) {
  corvid::VyrVideoEngine::InitSupportedFormats({corvid::VideoFormat(960, 540, kInterval30, corvid::kFourccAny)});
  corvid::VyrVideoEngine engine;
  ASSERT_TRUE(engine.Init());
  {
    std::unique_ptr<corvid::VyrVideoMediaChannel> channel(
        static_cast<corvid::VyrVideoMediaChannel*>(engine.CreateChannel(nullptr)));
    ASSERT_TRUE(channel);
    corvid::VideoOptions options;
    options.video_one_layer_screencast = true;
    ASSERT_TRUE(channel->SetOptions(options));
    ASSERT_TRUE(channel->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrc)));
    ASSERT_TRUE(channel->SetSendCodecs(engine.GetCodecs()));
    // The one-layer option is already on, but with no capturer bound it has no effect yet.
    EXPECT_EQ(Layers(channel.get()), 3u);
    ScreencastCapturer screen;
    ASSERT_TRUE(channel->SetCapturer(kSsrc, &screen));
    EXPECT_EQ(Layers(channel.get()), 1u);
    PatternCapturer camera;
    // The camera replaces the screencast directly, with no unbinding in between.
    ASSERT_TRUE(channel->SetCapturer(kSsrc, &camera));
    EXPECT_EQ(Layers(channel.get()), 3u);
    ASSERT_TRUE(channel->SetCapturer(kSsrc, nullptr));
  }
  engine.Terminate();
}

}  // namespace
}  // namespace rellix::test
