// Fixtures of the voice engine API tests: a trace line collector, an audio
// device module that fails a chosen step, and an engine with its
// sub-interfaces on synthetic sound devices.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SyntheticAudioDevice.h"
#include "ostra/modules/audio_device/audio_device_impl.h"
#include "ostra/system_wrappers/trace.h"
#include "ostra/voice_engine/include/voe_audio_processing.h"
#include "ostra/voice_engine/include/voe_base.h"
#include "ostra/voice_engine/include/voe_codec.h"
#include "ostra/voice_engine/include/voe_dtmf.h"
#include "ostra/voice_engine/include/voe_errors.h"
#include "ostra/voice_engine/include/voe_external_media.h"
#include "ostra/voice_engine/include/voe_file.h"
#include "ostra/voice_engine/include/voe_hardware.h"
#include "ostra/voice_engine/include/voe_jit_eq_stats.h"
#include "ostra/voice_engine/include/voe_network.h"
#include "ostra/voice_engine/include/voe_rtp_rtcp.h"
#include "ostra/voice_engine/include/voe_video_sync.h"
#include "ostra/voice_engine/include/voe_volume_control.h"
#include "ostra/voice_engine/voice_engine_impl.h"

namespace ostra::test {

// Every trace line, handed over on the trace's writer thread.
class TraceLines : public TraceCallback {
 public:
  TraceLines() {
    Trace::CreateTrace();
    Trace::LevelFilter(savedFilter_);
    Trace::SetLevelFilter(kTraceAll);
    Trace::SetTraceCallback(this);
  }
  ~TraceLines() override {
    Trace::SetTraceCallback(nullptr);
    Trace::SetLevelFilter(savedFilter_);
    Trace::ReturnTrace();
  }
  void Print(TraceLevel, const char* message, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    lines_.emplace_back(message, static_cast<size_t>(length > 0 && message[length - 1] == '\0' ? length - 1 : length));
    cv_.notify_all();
  }
  // Waits a while for a line holding `text`, since the trace writes behind
  // the caller.
  bool Has(const std::string& text, std::chrono::milliseconds wait = std::chrono::seconds(10)) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, wait, [&] { return CountLocked(text) > 0; });
  }
  // A line holding both texts.
  bool HasBoth(const std::string& first, const std::string& second) {
    std::unique_lock<std::mutex> lock(mutex_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] {
      return std::any_of(lines_.begin(), lines_.end(), [&](const std::string& l) {
        return l.find(first) != std::string::npos && l.find(second) != std::string::npos;
      });
    });
  }
  size_t Count(const std::string& text) {
    std::lock_guard<std::mutex> lock(mutex_);
    return CountLocked(text);
  }

 private:
  size_t CountLocked(const std::string& text) const {
    return static_cast<size_t>(
        std::count_if(lines_.begin(), lines_.end(), [&](const std::string& l) { return l.find(text) != std::string::npos; }));
  }
  uint32_t savedFilter_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
};

// The real module on the synthetic device, with one step made to fail.
class FailingAdm : public AudioDeviceModuleImpl {
 public:
  enum Step { kNone, kInit, kRegisterAudioCallback, kSetAGC, kStartRecording, kStartPlayout };

  static FailingAdm* Create(Step failing) {
    auto* adm = static_cast<FailingAdm*>(Finish(new FailingAdm(failing)));
    return adm;
  }
  int32_t Init() override { return failing_ == kInit ? -1 : AudioDeviceModuleImpl::Init(); }
  int32_t RegisterAudioCallback(AudioTransport* transport) override {
    if (failing_ == kRegisterAudioCallback && transport != nullptr) return -1;
    return AudioDeviceModuleImpl::RegisterAudioCallback(transport);
  }
  int32_t SetAGC(bool enable) override { return failing_ == kSetAGC ? -1 : AudioDeviceModuleImpl::SetAGC(enable); }
  int32_t StartRecording() override {
    return failing_ == kStartRecording ? -1 : AudioDeviceModuleImpl::StartRecording();
  }
  int32_t StartPlayout() override { return failing_ == kStartPlayout ? -1 : AudioDeviceModuleImpl::StartPlayout(); }

 private:
  explicit FailingAdm(Step failing) : AudioDeviceModuleImpl(-1, kPlatformDefaultAudio), failing_(failing) {}
  Step failing_;
};

// Points the shared audio session at synthetic devices; puts it back after.
class SyntheticAudio {
 public:
  explicit SyntheticAudio(plat::SyntheticAudioDevice::Options options = {}) : options_(std::move(options)) {
    plat::AudioSession::sharedInstance().reset();
    plat::AudioSession::sharedInstance().setDeviceFactory(
        [this](const plat::AudioPort&, const plat::AudioPort&) -> std::unique_ptr<plat::AudioDevice> {
          return std::make_unique<plat::SyntheticAudioDevice>(options_);
        });
  }
  ~SyntheticAudio() { plat::AudioSession::sharedInstance().reset(); }

 private:
  plat::SyntheticAudioDevice::Options options_;
};

// One engine with every sub-interface taken; released in the destructor.
struct Engine {
  Engine() {
    engine = VoiceEngine::Create();
    base = VoEBase::GetInterface(engine);
    codec = VoECodec::GetInterface(engine);
    dtmf = VoEDtmf::GetInterface(engine);
    network = VoENetwork::GetInterface(engine);
    rtp = VoERTP_RTCP::GetInterface(engine);
    apm = VoEAudioProcessing::GetInterface(engine);
    file = VoEFile::GetInterface(engine);
    media = VoEExternalMedia::GetInterface(engine);
    hardware = VoEHardware::GetInterface(engine);
    jitter = VoEJitEqStats::GetInterface(engine);
    sync = VoEVideoSync::GetInterface(engine);
    volume = VoEVolumeControl::GetInterface(engine);
  }
  ~Engine() {
    base->Release();
    codec->Release();
    dtmf->Release();
    network->Release();
    rtp->Release();
    apm->Release();
    file->Release();
    media->Release();
    hardware->Release();
    jitter->Release();
    sync->Release();
    volume->Release();
    EXPECT_TRUE(VoiceEngine::Delete(engine));
  }
  VoiceEngineImpl& impl() { return *static_cast<VoiceEngineImpl*>(engine); }
  int lastError() { return base->LastError(); }

  VoiceEngine* engine;
  VoEBase* base;
  VoECodec* codec;
  VoEDtmf* dtmf;
  VoENetwork* network;
  VoERTP_RTCP* rtp;
  VoEAudioProcessing* apm;
  VoEFile* file;
  VoEExternalMedia* media;
  VoEHardware* hardware;
  VoEJitEqStats* jitter;
  VoEVideoSync* sync;
  VoEVolumeControl* volume;
};

}  // namespace ostra::test
