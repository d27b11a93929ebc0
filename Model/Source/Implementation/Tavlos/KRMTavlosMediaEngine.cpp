/*
 * Joins a voice engine and a video engine into one media engine and forwards many of its calls
 * unchanged to one of them. Init sets up the platform's audio session, then voice, then video;
 * Terminate takes down video, voice and the session in the reverse order. A process-wide atomic
 * pointer names the voice engine in use, so that audio route changes reach it without a reference
 * to this object. Camera frames go through ProvideFrame to the capturer attached to the video
 * engine, and the default capture sizes depend on the processor count.
 */
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaEngine.h"

#include <strings.h>

#include <atomic>
#include <mutex>
#include <thread>

#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoCapturer.h"
#include "Platform/Audio/AudioSession.h"
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/media/videomediachannel.h"
#include "libdrellmobile/media/voicemediachannel.h"

namespace {

// Play-and-record to the speaker by default; others are told when the
// session ends.
constexpr int kCategoryOptionDefaultToSpeaker = 8;
constexpr int kActivationOptionNotifyOthersOnDeactivation = 1;

// Points at a member of an engine object and owns nothing. It is set once the voice engine has
// started, and a later Init of another object replaces it.
std::atomic<corvid::OstraVoiceEngine*> g_voice_engine{nullptr};

// Clears the process-wide pointer when it is `engine`'s.
void ForgetVoiceEngine(corvid::OstraVoiceEngine* engine) {
  corvid::OstraVoiceEngine* expected = engine;
  // Clears only on a match: if a second engine has started since, destroying the first leaves the
  // second's pointer in place. The exchange writes the value it found into its first argument,
  // hence the local copy.
  g_voice_engine.compare_exchange_strong(expected, nullptr);
}

bool HasMultipleCores() { return std::thread::hardware_concurrency() > 1; }

}  // namespace

KRMTavlosMediaEngine::KRMTavlosMediaEngine() {
  // One connection: the capture states reach the repeater's listeners once.
  signal_state_change_.repeat(video_engine_.SignalCapturerState);
}

// The pointer leads to a member about to be destroyed, so it is withdrawn here even if Terminate
// was never called.
KRMTavlosMediaEngine::~KRMTavlosMediaEngine() { ForgetVoiceEngine(&voice_engine_); }

// The intervals are nanoseconds a frame: 33333333 is 30 frames a second and 66666666 is 15. The
// order matters, because GetStartCaptureFormat takes the first entry.
std::vector<corvid::VideoFormat> KRMTavlosMediaEngine::DefaultFormats() {
  using corvid::VideoFormat;
  if (HasMultipleCores())
    return {VideoFormat(480, 360, 33333333, corvid::kFourccAny), VideoFormat(480, 360, 66666666, corvid::kFourccAny),
            VideoFormat(240, 180, 66666666, corvid::kFourccAny)};
  return {VideoFormat(192, 144, 33333333, corvid::kFourccAny), VideoFormat(192, 144, 66666666, corvid::kFourccAny),
          VideoFormat(96, 72, 66666666, corvid::kFourccAny)};
}

void KRMTavlosMediaEngine::RegisterDefaultFormats() {
  static std::once_flag once;
  // The supported formats are set through a static call and so are shared by the process. Later
  // calls do nothing, and a concurrent one waits until the first has finished.
  std::call_once(once, [] { corvid::VyrVideoEngine::InitSupportedFormats(DefaultFormats()); });
}

// Null before a successful Init and after Terminate, so callers have to test it.
corvid::OstraVoiceEngine* KRMTavlosMediaEngine::CurrentVoiceEngine() { return g_voice_engine.load(); }

bool KRMTavlosMediaEngine::Init() {
  plat::AudioSession& session = plat::AudioSession::sharedInstance();
  // Category and mode come before activation, so the session becomes active already set for
  // two-way voice. Each failure is logged with its code and ends Init before the engines are
  // touched.
  int err = session.setCategory(plat::AudioSessionCategory::kPlayAndRecord, kCategoryOptionDefaultToSpeaker);
  if (err != 0) {
    LOG(LS_ERROR) << "Init: setting the audio session category failed: " << err;
    return false;
  }
  err = session.setMode(plat::AudioSessionMode::kVoiceChat);
  if (err != 0) {
    LOG(LS_ERROR) << "Init: setting the audio session mode failed: " << err;
    return false;
  }
  err = session.setActive(true, kActivationOptionNotifyOthersOnDeactivation);
  if (err != 0) {
    LOG(LS_ERROR) << "Init: activating the audio session failed: " << err;
    return false;
  }
  if (!voice_engine_.Init()) return false;
  // Published only after the voice engine's own Init succeeded, so a route change cannot reach one
  // that has not started.
  g_voice_engine = &voice_engine_;
  if (!InitVideoEngine()) {
    LOG(LS_ERROR) << "video_engine_.Init() failed";
    // The voice engine is terminated: nobody may reach it through the
    // process-wide pointer any more.
    ForgetVoiceEngine(&voice_engine_);
    // Undoes the voice start, so that a false result does not leave one engine running without the
    // other.
    voice_engine_.Terminate();
    return false;
  }
  return true;
}

void KRMTavlosMediaEngine::Terminate() {
  // Withdrawn first, so new route changes no longer find an engine that is shutting down. The
  // audio session is deactivated last, when neither engine needs it.
  ForgetVoiceEngine(&voice_engine_);
  video_engine_.Terminate();
  voice_engine_.Terminate();
  const int err = plat::AudioSession::sharedInstance().setActive(false, 0);
  // The engines are already down and there is no result to return, so a failure is only logged, in
  // hexadecimal.
  if (err != 0) LOG(LS_ERROR) << "AudioSessionSetActive(false) failed with error code: " << std::hex << err;
}

int KRMTavlosMediaEngine::GetCapabilities() {
  // The capabilities are bit flags, so the union reports whatever either engine offers.
  return voice_engine_.GetCapabilities() | video_engine_.GetCapabilities();
}

corvid::VoiceMediaChannel* KRMTavlosMediaEngine::CreateChannel() {
  corvid::VoiceMediaChannel* channel = voice_engine_.CreateChannel();
  if (channel) {
    corvid::AudioOptions options;
    // Only this option is set on a fresh object, and it is applied before the caller gets the
    // channel. A failed creation skips this and returns null.
    options.conference_mode = true;
    channel->SetOptions(options);
  }
  return channel;
}

corvid::VideoMediaChannel* KRMTavlosMediaEngine::CreateVideoChannel(corvid::VoiceMediaChannel* voice_media_channel) {
  // The voice channel is passed along so the video engine can relate the two, for instance to
  // synchronise them.
  corvid::VideoMediaChannel* channel = video_engine_.CreateChannel(voice_media_channel);
  if (channel) {
    corvid::VideoOptions options;
    options.adapt_input_to_encoder = true;
    channel->SetOptions(options);
  }
  return channel;
}

corvid::SoundclipMedia* KRMTavlosMediaEngine::CreateSoundclip() { return voice_engine_.CreateSoundclip(); }

bool KRMTavlosMediaEngine::SetAudioOptions(int options) { return voice_engine_.SetOptions(options); }

bool KRMTavlosMediaEngine::SetVideoOptions(int options) { return video_engine_.SetOptions(options); }

// Refuses every offset, so a caller must not take the delay as applied.
bool KRMTavlosMediaEngine::SetAudioDelayOffset(int) { return false; }

bool KRMTavlosMediaEngine::SetDefaultVideoEncoderConfig(const corvid::VideoEncoderConfig& config) {
  return video_engine_.SetDefaultEncoderConfig(config);
}

bool KRMTavlosMediaEngine::SetSoundDevices(const corvid::Device* in_device, const corvid::Device* out_device) {
  return voice_engine_.SetDevices(in_device, out_device);
}

bool KRMTavlosMediaEngine::SetVideoCapturer(corvid::VideoCapturer* capturer) {
  return video_engine_.SetVideoCapturer(capturer);
}

corvid::VideoCapturer* KRMTavlosMediaEngine::GetVideoCapturer() const { return video_engine_.GetVideoCapturer(); }

bool KRMTavlosMediaEngine::GetOutputVolume(int* level) { return voice_engine_.GetOutputVolume(level); }

bool KRMTavlosMediaEngine::SetOutputVolume(int level) { return voice_engine_.SetOutputVolume(level); }

int KRMTavlosMediaEngine::GetInputLevel() { return voice_engine_.GetInputLevel(); }

bool KRMTavlosMediaEngine::SetLocalMonitor(bool enable) { return voice_engine_.SetLocalMonitor(enable); }

bool KRMTavlosMediaEngine::SetLocalRenderer(corvid::VideoRenderer* renderer) {
  return video_engine_.SetLocalRenderer(renderer);
}

bool KRMTavlosMediaEngine::SetVideoCapture(bool capture) { return video_engine_.SetCapture(capture); }

const std::vector<corvid::AudioCodec>& KRMTavlosMediaEngine::audio_codecs() { return voice_engine_.codecs(); }

const std::vector<corvid::RtpHeaderExtension>& KRMTavlosMediaEngine::audio_rtp_header_extensions() {
  return voice_engine_.rtp_header_extensions();
}

// Returns a reference to the member list, which is not changed once filled, so it stays valid as
// long as this object. If no codec passes, the list stays empty and the next call asks the video
// engine again.
const std::vector<corvid::VideoCodec>& KRMTavlosMediaEngine::video_codecs() {
  // Filled once; retransmission is not a codec this system offers.
  if (video_codecs_.empty()) {
    // The comparison ignores case: from "VP8" and "RTX" only "VP8" is kept.
    for (const corvid::VideoCodec& codec : video_engine_.GetCodecs())
      if (strcasecmp(codec.name.c_str(), "rtx") != 0) video_codecs_.push_back(codec);
  }
  return video_codecs_;
}

const std::vector<corvid::RtpHeaderExtension>& KRMTavlosMediaEngine::video_rtp_header_extensions() {
  return video_engine_.GetRtpHeaderExtensions();
}

void KRMTavlosMediaEngine::SetVoiceLogging(int min_sev, const char* filter) {
  voice_engine_.SetLogging(min_sev, filter);
}

void KRMTavlosMediaEngine::SetVideoLogging(int min_sev, const char* filter) {
  video_engine_.SetLogging(min_sev, filter);
}

bool KRMTavlosMediaEngine::RegisterVideoProcessor(corvid::VideoProcessor* video_processor) {
  return video_engine_.RegisterProcessor(video_processor);
}

bool KRMTavlosMediaEngine::UnregisterVideoProcessor(corvid::VideoProcessor* video_processor) {
  return video_engine_.UnregisterProcessor(video_processor);
}

bool KRMTavlosMediaEngine::RegisterVoiceProcessor(uint32_t ssrc, corvid::VoiceProcessor* voice_processor,
                                                  corvid::MediaProcessorDirection direction) {
  return voice_engine_.RegisterProcessor(ssrc, voice_processor, direction);
}

bool KRMTavlosMediaEngine::UnregisterVoiceProcessor(uint32_t ssrc, corvid::VoiceProcessor* voice_processor,
                                                    corvid::MediaProcessorDirection direction) {
  return voice_engine_.UnregisterProcessor(ssrc, voice_processor, direction);
}

// The first default format: 480 by 360 at 30 frames a second with several cores, else 192 by 144
// at the same rate.
corvid::VideoFormat KRMTavlosMediaEngine::GetStartCaptureFormat() const { return DefaultFormats().front(); }

sigslot::repeater2<corvid::VideoCapturer*, corvid::CaptureState>&
KRMTavlosMediaEngine::SignalVideoCaptureStateChange() {
  return signal_state_change_;
}

void KRMTavlosMediaEngine::ProvideFrame(const plat::CameraFrame& frame, int rotation) {
  // The size is recorded for each frame, before the capturer is looked up, so it follows the
  // camera even while none is attached. The cast below also gives null for a capturer of another
  // class, and such a frame is dropped too.
  video_engine_.SetCaptureSize(static_cast<uint32_t>(frame.width), static_cast<uint32_t>(frame.height));
  // A frame with no capturer attached has nowhere to go.
  if (auto* capturer = dynamic_cast<KRMTavlosVideoCapturer*>(video_engine_.GetVideoCapturer()))
    capturer->ProvideFrame(frame, rotation);
}

void KRMTavlosMediaEngine::PrepareOutgoingVideo() {
  // Fills in a size only when either side is still zero. An output of 0 by 0 on a single core
  // becomes 192 by 144, while one already set is kept.
  if (video_engine_.output_width() == 0 || video_engine_.output_height() == 0) {
    const corvid::VideoFormat start = GetStartCaptureFormat();
    video_engine_.UpdateOutputFormat(start.width, start.height, nullptr);
  }
}

void KRMTavlosMediaEngine::OnAudioRouteChanged(bool not_built_in_speaker) {
  // Loaded once into a local, so the null test and the call use the same pointer even if another
  // thread clears the global in between. With no engine running the change is ignored.
  if (corvid::OstraVoiceEngine* engine = g_voice_engine.load()) engine->OnAudioRouteChanged(not_built_in_speaker);
}
