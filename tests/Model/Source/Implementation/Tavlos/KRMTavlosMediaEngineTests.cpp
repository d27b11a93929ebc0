// The call model's media engine: Init and Terminate over the audio session
// and both engines (with the process-wide voice engine pointer), the voice
// channels it makes, the video side's codecs, the capture formats and the
// camera's frames through the capturer.
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaEngine.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "Model/Source/Implementation/Tavlos/KRMTavlosDeviceManager.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoCapturer.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosServerSupport.h"
#include "libdrellmobile/media/videomediachannel.h"
#include "libdrellmobile/media/voicemediachannel.h"

namespace {

using tavlos_test::SyntheticSound;

// A media engine whose video engine does not start.
class FailingVideoMediaEngine : public KRMTavlosMediaEngine {
 protected:
  bool InitVideoEngine() override { return false; }
};

TEST(KRMTavlosMediaEngine, InitSetsUpTheSessionAndBothEnginesAndTerminateUndoesIt) {
  SyntheticSound sound;
  plat::AudioSession& session = plat::AudioSession::sharedInstance();
  {
    KRMTavlosMediaEngine engine;
    EXPECT_EQ(nullptr, KRMTavlosMediaEngine::CurrentVoiceEngine());
    ASSERT_TRUE(engine.Init());
    EXPECT_TRUE(session.isActive());
    EXPECT_EQ(plat::AudioSessionCategory::kPlayAndRecord, session.category());
    EXPECT_EQ(plat::AudioSessionMode::kVoiceChat, session.mode());
    EXPECT_EQ(&engine.voice_engine(), KRMTavlosMediaEngine::CurrentVoiceEngine());
    EXPECT_TRUE(engine.voice_engine().initialized());
    EXPECT_EQ(15, engine.GetCapabilities());
    engine.Terminate();
    EXPECT_FALSE(session.isActive());
    EXPECT_EQ(nullptr, KRMTavlosMediaEngine::CurrentVoiceEngine());
    EXPECT_FALSE(engine.voice_engine().initialized());
    ASSERT_TRUE(engine.Init());
  }
  EXPECT_EQ(nullptr, KRMTavlosMediaEngine::CurrentVoiceEngine()) << "no pointer outlives its engine";
}

TEST(KRMTavlosMediaEngine, VoiceChannelsAreInConferenceModeAndVideoChannelsFollowTheEncoder) {
  SyntheticSound sound;
  KRMTavlosMediaEngine engine;
  EXPECT_EQ(nullptr, engine.CreateChannel()) << "no voice engine before Init";
  ASSERT_TRUE(engine.Init());
  std::unique_ptr<corvid::VoiceMediaChannel> voice(engine.CreateChannel());
  ASSERT_NE(nullptr, voice);
  corvid::AudioOptions options;
  ASSERT_TRUE(voice->GetOptions(&options));
  EXPECT_EQ(corvid::Settable<bool>(true), options.conference_mode);
  EXPECT_EQ(corvid::AudioOptions().echo_cancellation, options.echo_cancellation) << "only conference mode";
  std::unique_ptr<corvid::VideoMediaChannel> video(engine.CreateVideoChannel(voice.get()));
  ASSERT_NE(nullptr, video);
  corvid::VideoOptions voptions;
  ASSERT_TRUE(video->GetOptions(&voptions));
  EXPECT_EQ(corvid::Settable<bool>(true), voptions.adapt_input_to_encoder);
  EXPECT_TRUE(video->SetSendCodecs({})) << "a peer that takes no video";
  EXPECT_FALSE(video->SetSend(true)) << "nothing to send with";
  ASSERT_FALSE(engine.video_codecs().empty());
  EXPECT_EQ("H264-SVC", engine.video_codecs().front().name);
  EXPECT_EQ(engine.voice_engine().codecs().size(), engine.audio_codecs().size());
  EXPECT_FALSE(engine.SetAudioDelayOffset(10));
  EXPECT_TRUE(engine.SetAudioOptions(corvid::DEFAULT_AUDIO_OPTIONS));
  EXPECT_TRUE(engine.SetSoundDevices(nullptr, nullptr));
  video.reset();
  voice.reset();
  engine.Terminate();
}

TEST(KRMTavlosMediaEngine, AFailedVideoStartLeavesNoVoiceEnginePointer) {
  SyntheticSound sound;
  KRMTavlosMediaEngine working;
  ASSERT_TRUE(working.Init());
  ASSERT_EQ(&working.voice_engine(), KRMTavlosMediaEngine::CurrentVoiceEngine());
  {
    FailingVideoMediaEngine failing;
    EXPECT_FALSE(failing.Init());
    EXPECT_FALSE(failing.voice_engine().initialized()) << "the voice engine is terminated again";
    EXPECT_EQ(nullptr, KRMTavlosMediaEngine::CurrentVoiceEngine()) << "no pointer to a terminated engine";
    failing.OnAudioRouteChanged(true);  // nothing to reach
  }
  // Another engine's end leaves a pointer that is not its own alone.
  ASSERT_TRUE(working.Init());
  {
    KRMTavlosMediaEngine other;
    other.Terminate();
    EXPECT_EQ(&working.voice_engine(), KRMTavlosMediaEngine::CurrentVoiceEngine());
  }
  EXPECT_EQ(&working.voice_engine(), KRMTavlosMediaEngine::CurrentVoiceEngine());
  working.Terminate();
  EXPECT_EQ(nullptr, KRMTavlosMediaEngine::CurrentVoiceEngine());
}

TEST(KRMTavlosMediaEngine, StartFormatAndDefaultFormatsFollowTheCores) {
  const bool many = std::thread::hardware_concurrency() > 1;
  KRMTavlosMediaEngine engine;
  const corvid::VideoFormat start = engine.GetStartCaptureFormat();
  EXPECT_EQ(many ? 480 : 192, start.width);
  EXPECT_EQ(many ? 360 : 144, start.height);
  EXPECT_EQ(33333333, start.interval);
  EXPECT_EQ(corvid::kFourccAny, start.fourcc);
  KRMTavlosMediaEngine::RegisterDefaultFormats();
  KRMTavlosMediaEngine::RegisterDefaultFormats();
  const std::vector<corvid::VideoFormat> formats = corvid::VyrVideoEngine::SupportedFormats();
  ASSERT_EQ(3u, formats.size());
  EXPECT_EQ(start, formats[0]);
  EXPECT_EQ(66666666, formats[1].interval);
  EXPECT_EQ(start.width / 2, formats[2].width);
  engine.PrepareOutgoingVideo();
  EXPECT_EQ(start.width, engine.video_engine().output_width());
  EXPECT_EQ(start.height, engine.video_engine().output_height());
}

struct FrameListener : sigslot::has_slots<sigslot::multi_threaded_local> {
  std::vector<corvid::CapturedFrame> frames;
  void OnFrame(corvid::VideoCapturer*, const corvid::CapturedFrame* frame) { frames.push_back(*frame); }
};

// A camera image over one NV12 block of width x height.
plat::CameraFrame nv12Image(std::vector<uint8_t>& bytes, int width, int height) {
  plat::CameraFrame image;
  image.data = bytes.data();
  image.size = bytes.size();
  image.width = width;
  image.height = height;
  image.format = plat::CameraPixelFormat::Nv12;
  image.planes[0] = {bytes.data(), width};
  image.planes[1] = {bytes.data() + static_cast<size_t>(width) * height, width};
  image.planeCount = 2;
  return image;
}

TEST(KRMTavlosMediaEngine, CameraFramesReachTheCapturerWithTheirSize) {
  KRMTavlosDeviceManager devices;
  EXPECT_TRUE(devices.Init());
  std::unique_ptr<corvid::VideoCapturer> capturer(devices.CreateVideoCapturer(corvid::Device("anything", "9")));
  auto* camera = dynamic_cast<KRMTavlosVideoCapturer*>(capturer.get());
  ASSERT_NE(nullptr, camera);
  std::vector<uint32_t> fourccs;
  ASSERT_TRUE(camera->GetPreferredFourccs(&fourccs));
  EXPECT_EQ(std::vector<uint32_t>{corvid::kFourccNv12}, fourccs);
  EXPECT_FALSE(camera->IsScreencast());

  KRMTavlosMediaEngine engine;
  ASSERT_TRUE(engine.SetVideoCapturer(camera));
  std::vector<uint8_t> nv12(320 * 240 * 3 / 2, 0x80);
  // Not running: dropped.
  engine.ProvideFrame(nv12Image(nv12, 320, 240), 90);
  FrameListener listener;
  camera->SignalFrameCaptured.connect(&listener, &FrameListener::OnFrame);
  engine.ProvideFrame(nv12Image(nv12, 320, 240), 90);
  EXPECT_TRUE(listener.frames.empty());
  ASSERT_TRUE(engine.SetVideoCapture(true));
  EXPECT_TRUE(camera->IsRunning());
  // A new size changes the formats before the frame goes out with it.
  engine.ProvideFrame(nv12Image(nv12, 320, 240), 90);
  ASSERT_EQ(1u, listener.frames.size());
  const corvid::CapturedFrame& f = listener.frames[0];
  EXPECT_EQ(320, f.width);
  EXPECT_EQ(240, f.height);
  EXPECT_EQ(corvid::kFourccNv12, f.fourcc);
  EXPECT_EQ(90, f.rotation);
  EXPECT_EQ(nv12.size(), f.data_size);
  EXPECT_EQ(nv12.data(), f.data);
  EXPECT_EQ(0, f.elapsed_time) << "the first frame after the start";
  ASSERT_NE(nullptr, camera->GetCaptureFormat());
  EXPECT_EQ(corvid::VideoFormat(320, 240, 100000000, corvid::kFourccNv12), *camera->GetCaptureFormat());
  ASSERT_EQ(1u, camera->GetSupportedFormats().size());
  EXPECT_EQ(320, camera->GetSupportedFormats()[0].width);
  engine.ProvideFrame(nv12Image(nv12, 320, 240), 0);
  ASSERT_EQ(2u, listener.frames.size());
  EXPECT_GE(listener.frames[1].elapsed_time, 0);
  EXPECT_EQ(listener.frames[1].time_stamp - listener.frames[0].time_stamp, listener.frames[1].elapsed_time);
  ASSERT_TRUE(engine.SetVideoCapture(false));
  EXPECT_FALSE(camera->IsRunning());
  engine.ProvideFrame(nv12Image(nv12, 320, 240), 0);
  EXPECT_EQ(2u, listener.frames.size());
  engine.SetVideoCapturer(nullptr);
  engine.ProvideFrame(nv12Image(nv12, 640, 480), 0);  // no capturer: nowhere to go
  // From the signal's side, in the order connecting takes the two locks.
  camera->SignalFrameCaptured.disconnect(&listener);
}

}  // namespace
