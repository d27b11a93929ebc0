// The engine parts a channel needs, wired the way the engine wires them, and
// the signals and transports of the channel tests.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <string>
#include <vector>

#include "ostra/modules/audio_device/audio_device_impl.h"
#include "ostra/modules/utility/process_thread.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/channel_manager.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/transmit_mixer.h"

namespace voetest {

using ostra::voe::Channel;

// Power of one frequency in a block (Goertzel).
inline double Goertzel(const int16_t* x, size_t n, double freq, int rate) {
  const double w = 2 * M_PI * freq / rate;
  const double coeff = 2 * std::cos(w);
  double s1 = 0, s2 = 0;
  for (size_t i = 0; i < n; ++i) {
    const double s = x[i] + coeff * s1 - s2;
    s2 = s1;
    s1 = s;
  }
  return s1 * s1 + s2 * s2 - coeff * s1 * s2;
}

inline double Goertzel(const std::vector<int16_t>& x, double freq, int rate) {
  return Goertzel(x.data(), x.size(), freq, rate);
}

// One 10 ms block of a tone, continuing across blocks.
inline std::vector<int16_t> ToneBlock(int rate, int block, double freq, double amplitude = 8000) {
  std::vector<int16_t> out(static_cast<size_t>(rate / 100));
  for (size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(block * static_cast<int>(out.size()) + static_cast<int>(i)) / rate;
    out[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * freq * t));
  }
  return out;
}

// An engine's shared parts for the channel tests: statistics, the process
// thread, a dummy audio device, both mixers and the channel table.
class Engine {
 public:
  explicit Engine(uint32_t instanceId = 0)
      : instanceId_(instanceId), statistics_(instanceId), channels_(instanceId) {
    processThread_ = ostra::ProcessThread::CreateProcessThread();
    adm_ = ostra::AudioDeviceModuleImpl::Create(static_cast<int32_t>(instanceId), ostra::kDummyAudio);
    ostra::OutputMixer::Create(outputMixer_, instanceId);
    ostra::TransmitMixer::Create(transmitMixer_, instanceId);
    outputMixer_->SetEngineInformation(statistics_);
    transmitMixer_->SetEngineInformation(*processThread_, statistics_, channels_);
    callbackLock_ = ostra::CriticalSectionWrapper::CreateCriticalSection();
    processThread_->Start();
  }
  ~Engine() {
    int32_t ids[100];
    int32_t n = 100;
    channels_.GetChannelIds(ids, n);
    for (int i = 0; i < n; ++i) channels_.DestroyChannel(ids[i]);
    ostra::TransmitMixer::Destroy(transmitMixer_);
    ostra::OutputMixer::Destroy(outputMixer_);
    processThread_->Stop();
    ostra::ProcessThread::DestroyProcessThread(processThread_);
    adm_->Release();
    delete callbackLock_;
  }

  // A channel set up as the engine's base API sets it up.
  Channel* NewChannel() {
    int32_t id = -1;
    if (!channels_.CreateChannel(id)) return nullptr;
    Channel* channel = nullptr;
    {
      ostra::ScopedChannel sc(channels_, id);
      channel = sc.ChannelPtr();
    }
    channel->SetEngineInformation(statistics_, *outputMixer_, *transmitMixer_, *processThread_, *adm_, nullptr,
                                  callbackLock_);
    EXPECT_EQ(0, channel->Init());
    return channel;
  }

  // One capture block through the transmit mixer to every sending channel.
  int Capture(const std::vector<int16_t>& block, int rate, int channels = 1) {
    const int r = transmitMixer_->PrepareDemux(block.data(), static_cast<uint32_t>(block.size() / channels),
                                               static_cast<uint8_t>(channels), static_cast<uint32_t>(rate), 0, 0, 0);
    transmitMixer_->DemuxAndMix();
    transmitMixer_->EncodeAndSend();
    return r;
  }

  // One playout block as the device asks for it.
  int Playout(int rate, int channels, ostra::AudioFrame& frame) {
    outputMixer_->MixActiveChannels();
    outputMixer_->DoOperationsOnCombinedSignal();
    return outputMixer_->GetMixedAudio(rate, channels, &frame);
  }

  uint32_t instanceId_;
  ostra::Statistics statistics_;
  ostra::ChannelManager channels_;
  ostra::ProcessThread* processThread_ = nullptr;
  ostra::AudioDeviceModule* adm_ = nullptr;
  ostra::OutputMixer* outputMixer_ = nullptr;
  ostra::TransmitMixer* transmitMixer_ = nullptr;
  ostra::CriticalSectionWrapper* callbackLock_ = nullptr;
};

// An external transport that hands every packet to another channel at once
// (or keeps it), the way the call glue's transport does over the network.
class LoopTransport : public ostra::Transport {
 public:
  int SendPacket(int, const void* data, int len) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtp.emplace_back(static_cast<const uint8_t*>(data), static_cast<const uint8_t*>(data) + len);
    if (peer) peer->ReceivedRTPPacket(static_cast<const int8_t*>(data), len);
    return len;
  }
  int SendRTCPPacket(int, const void* data, int len) override {
    std::lock_guard<std::mutex> lock(mutex_);
    rtcp++;
    if (peer) peer->ReceivedRTCPPacket(static_cast<const int8_t*>(data), len);
    return len;
  }
  size_t RtpCount() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp.size();
  }
  std::vector<uint8_t> LastRtp() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp.empty() ? std::vector<uint8_t>() : rtp.back();
  }

  std::mutex mutex_;
  Channel* peer = nullptr;
  std::vector<std::vector<uint8_t>> rtp;
  int rtcp = 0;
};


// Sends from `a` to `b` over the loop transports: `a` sends into `to`, which
// hands each packet to `b`; `b` answers into `back` and receives (and plays
// out, when asked). False at the first step that fails.
inline bool SendOneWay(Channel* a, Channel* b, LoopTransport& to, LoopTransport& back, bool playout = true) {
  to.peer = b;
  return a->RegisterExternalTransport(to) == 0 && b->RegisterExternalTransport(back) == 0 && b->StartReceiving() == 0 &&
         (!playout || b->StartPlayout() == 0) && a->StartSend() == 0;
}

}  // namespace voetest
