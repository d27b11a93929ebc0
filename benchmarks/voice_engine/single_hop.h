// The voice engine's single-hop figures, for bench_voice_engine and for the
// benchmarks that state theirs against them (bench_room_call):
// - CPU per channel for 10 ms (capture chain, encode, RTP, receive, jitter
//   buffer, decode, mix) at a device rate: one engine, one sending channel
//   whose packets go straight into a second, playing channel; the capture
//   and playout callbacks are called back to back.
// - Mouth-to-ear latency on loopback: a chirp in the synthetic microphone of
//   a sending channel, found by cross-correlation in the synthetic speaker of
//   the channel that plays its packets; one engine and one device, so one
//   clock. The device's own capture and playout periods are in it.
//
// Each function runs on the caller's thread and installs, then clears, the
// audio session's device factory.
#pragma once

#include <strings.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Audio/AudioSession.h"
#include "Platform/Audio/SyntheticAudioDevice.h"
#include "Platform/Audio/WavFile.h"
#include "ostra/voice_engine/include/voe_base.h"
#include "ostra/voice_engine/include/voe_codec.h"
#include "ostra/voice_engine/include/voe_network.h"
#include "ostra/voice_engine/voice_engine_impl.h"

namespace single_hop {

inline bool FindCodec(ostra::VoECodec* codec, const char* name, ostra::CodecInst& inst) {
  for (int i = 0; i < codec->NumOfCodecs(); ++i) {
    if (codec->GetCodec(i, inst) == 0 && strcasecmp(inst.plname, name) == 0) return true;
  }
  return false;
}

// Hands what one channel sends straight to another channel of the engine.
class Loop : public ostra::Transport {
 public:
  int SendPacket(int, const void* data, int len) override {
    network->ReceivedRTPPacket(to, data, static_cast<unsigned>(len));
    return len;
  }
  int SendRTCPPacket(int, const void* data, int len) override {
    network->ReceivedRTCPPacket(to, data, static_cast<unsigned>(len));
    return len;
  }
  ostra::VoENetwork* network = nullptr;
  int to = -1;
};

// The 10 ms block the channel's microphone gives every time: a 440 Hz tone
// at `rate`. bench_voice_engine feeds its peer the same block.
inline std::vector<int16_t> MicBlock(int rate) {
  std::vector<int16_t> mic(static_cast<size_t>(rate / 100));
  for (size_t i = 0; i < mic.size(); ++i) mic[i] = static_cast<int16_t>(8000 * std::sin(2 * M_PI * 440.0 * i / rate));
  return mic;
}

// Drives 10 ms blocks of capture and playout through an Opus channel pair
// at `rate`, calling `each` before every block until it answers false (a
// benchmark's state loop passes its own); the CPU time is the caller's to
// take. `channels` is what the call negotiated for Opus: 2 sends and
// receives the codec table's stereo row as offered, 1 a mono call (the
// sender encodes mono, the receiver decodes one channel).
template <typename Each>
void RunEngineChannel(int rate, int channels, Each&& each) {
  plat::AudioSession::sharedInstance().setDeviceFactory(
      [](const plat::AudioPort&, const plat::AudioPort&) -> std::unique_ptr<plat::AudioDevice> {
        return std::make_unique<plat::SyntheticAudioDevice>(plat::SyntheticAudioDevice::Options{});
      });
  ostra::VoiceEngine* engine = ostra::VoiceEngine::Create();
  auto& impl = *static_cast<ostra::VoiceEngineImpl*>(engine);
  ostra::VoEBase* base = ostra::VoEBase::GetInterface(engine);
  ostra::VoECodec* codec = ostra::VoECodec::GetInterface(engine);
  ostra::VoENetwork* network = ostra::VoENetwork::GetInterface(engine);
  base->Init();
  // The caller drives both callbacks; the device stays idle.
  impl.set_ext_recording(true);
  impl.set_ext_playout(true);
  const int sender = base->CreateChannel();
  const int receiver = base->CreateChannel();
  ostra::CodecInst opus;
  FindCodec(codec, "opus", opus);
  opus.channels = channels;
  codec->SetSendCodec(sender, opus);
  codec->SetRecPayloadType(receiver, opus);
  Loop loop;
  loop.network = network;
  loop.to = receiver;
  Loop none;
  none.network = network;
  none.to = sender;
  network->SetExternalTransport(sender, loop);
  network->SetExternalTransport(receiver, none);
  base->StartReceive(receiver);
  base->StartPlayout(receiver);
  base->StartSend(sender);

  const uint32_t n = static_cast<uint32_t>(rate / 100);
  const std::vector<int16_t> mic = MicBlock(rate);
  std::vector<int16_t> speaker(n);
  ostra::AudioTransport& callbacks = impl;
  uint32_t newMicLevel = 0, out = 0;
  while (each()) {
    callbacks.RecordedDataIsAvailable(mic.data(), n, 2, 1, static_cast<uint32_t>(rate), 20, 0, 0, newMicLevel);
    callbacks.NeedMorePlayData(n, 2, 1, static_cast<uint32_t>(rate), speaker.data(), out);
  }
  base->StopSend(sender);
  base->StopPlayout(receiver);
  base->Terminate();
  network->Release();
  codec->Release();
  base->Release();
  ostra::VoiceEngine::Delete(engine);
  plat::AudioSession::sharedInstance().setDeviceFactory(nullptr);
}

// CPU per channel for 10 ms at `rate`, in microseconds: the thread's CPU
// time over `blocks` blocks.
inline double EngineChannelMicrosPer10ms(int rate, int blocks, int channels = 2) {
  auto cpu = [] {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_nsec) / 1e3;
  };
  double from = 0;
  int left = blocks + 50;
  RunEngineChannel(rate, channels, [&] {
    // The first 50 blocks fill the jitter buffer and are not counted.
    if (left == blocks) from = cpu();
    return left-- > 0;
  });
  return (cpu() - from) / blocks;
}

// A 100 ms linear chirp from 300 Hz to 3 kHz, then silence, once a second.
inline std::vector<int16_t> Chirp(int rate, int seconds) {
  std::vector<int16_t> out(static_cast<size_t>(rate * seconds), 0);
  const int len = rate / 10;
  for (int s = 1; s < seconds; ++s) {
    for (int i = 0; i < len; ++i) {
      const double t = static_cast<double>(i) / rate;
      const double f = 300 + (2700.0 / 0.1) * t / 2;
      out[static_cast<size_t>(s * rate + i)] = static_cast<int16_t>(12000 * std::sin(2 * M_PI * f * t));
    }
  }
  return out;
}

// The lag (in samples) at which `heard` best matches the chirp sent at
// second `s`.
inline int BestLag(const std::vector<int16_t>& sent, const std::vector<int16_t>& heard, int rate, int s, int maxLag) {
  const int len = rate / 10;
  double best = 0;
  int bestLag = -1;
  for (int lag = 0; lag < maxLag; ++lag) {
    double acc = 0;
    for (int i = 0; i < len; ++i) {
      const size_t at = static_cast<size_t>(s * rate + i);
      if (at + static_cast<size_t>(lag) >= heard.size()) break;
      acc += static_cast<double>(sent[at]) * heard[at + static_cast<size_t>(lag)];
    }
    if (acc > best) {
      best = acc;
      bestLag = lag;
    }
  }
  return bestLag;
}

// Mouth-to-ear on loopback over `seconds` of a call, median of the chirps
// after the first; -1 when no output was written.
inline double MouthToEarMs(int seconds = 6) {
  const int rate = 48000;
  const std::string dir = std::string(std::getenv("TMPDIR") ? std::getenv("TMPDIR") : "/tmp");
  const std::string chirpPath = dir + "/voe_bench_chirp.wav";
  const std::string heardPath = dir + "/voe_bench_heard.wav";
  const auto chirp = Chirp(rate, seconds + 2);
  {
    plat::WavAudio wav;
    wav.sampleRateHz = rate;
    wav.channels = 1;
    wav.samples = chirp;
    plat::writeWavFile(chirpPath, wav);
  }
  // One engine and one device, so one clock: the sending channel takes the
  // chirp from the device's microphone, its packets go straight into the
  // playing channel, which plays into the device's speaker file.
  plat::SyntheticAudioDevice* device = nullptr;
  plat::AudioSession::sharedInstance().setDeviceFactory(
      [&](const plat::AudioPort&, const plat::AudioPort&) -> std::unique_ptr<plat::AudioDevice> {
        plat::SyntheticAudioDevice::Options o;
        o.inputWavPath = chirpPath;
        o.outputWavPath = heardPath;
        auto made = std::make_unique<plat::SyntheticAudioDevice>(o);
        device = made.get();
        return made;
      });
  ostra::VoiceEngine* engine = ostra::VoiceEngine::Create();
  ostra::VoEBase* base = ostra::VoEBase::GetInterface(engine);
  ostra::VoENetwork* network = ostra::VoENetwork::GetInterface(engine);
  ostra::VoECodec* codec = ostra::VoECodec::GetInterface(engine);
  base->Init();
  const int sender = base->CreateChannel();
  const int receiver = base->CreateChannel();
  ostra::CodecInst opus;
  FindCodec(codec, "opus", opus);
  codec->SetSendCodec(sender, opus);
  Loop toReceiver;
  toReceiver.network = network;
  toReceiver.to = receiver;
  Loop toSender;
  toSender.network = network;
  toSender.to = sender;
  network->SetExternalTransport(sender, toReceiver);
  network->SetExternalTransport(receiver, toSender);
  base->StartReceive(receiver);
  base->StartSend(sender);
  base->StartPlayout(receiver);
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  // Playback started after capture: the speaker file begins that many
  // periods later than the microphone file.
  int64_t startGapPeriods = 0;
  if (device) {
    for (int tries = 0; tries < 5; ++tries) {
      const uint64_t captured = device->capturedPeriods();
      const uint64_t played = device->playedPeriods();
      if (captured == device->capturedPeriods()) {
        startGapPeriods = static_cast<int64_t>(captured) - static_cast<int64_t>(played);
        break;
      }
    }
  }
  base->StopSend(sender);
  base->StopPlayout(receiver);
  base->Terminate();
  codec->Release();
  network->Release();
  base->Release();
  ostra::VoiceEngine::Delete(engine);
  plat::AudioSession::sharedInstance().setDeviceFactory(nullptr);

  plat::WavAudio heard;
  if (plat::readWavFile(heardPath, heard) != 0) return -1;
  // Put the speaker file on the microphone's time line.
  std::vector<int16_t> aligned(static_cast<size_t>(std::max<int64_t>(startGapPeriods, 0)) * 480, 0);
  aligned.insert(aligned.end(), heard.samples.begin(), heard.samples.end());
  // The chirps of seconds 2.. (the first one meets an empty jitter buffer).
  std::vector<int> lags;
  for (int s = 2; s < seconds - 1; ++s) lags.push_back(BestLag(chirp, aligned, rate, s, rate / 2));
  std::sort(lags.begin(), lags.end());
  return lags.empty() ? -1 : 1000.0 * lags[lags.size() / 2] / rate;
}

}  // namespace single_hop
