// The level of what a call sends, read off the engine's transport and
// decoded with libopus: the first turn of a call must not come out louder
// than the same turn later, once the capture processing has settled.
#include <gtest/gtest.h>
#include <opus/opus.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "Platform/Audio/WavFile.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"
#include "tests/ostra/voice_engine/VoeApiTestSupport.h"

namespace ostra::test {
namespace {

constexpr int kRate = 48000;
constexpr int kTurnSamples = kRate * 3 / 2;
constexpr int kSilenceSamples = kRate;
// The second turn starts this long after the first.
constexpr int kTurnDistance = kTurnSamples + kSilenceSamples;
constexpr int kWindow = kRate / 10;
constexpr int kMaxOpusFrame = 5760;
// What the suppressors' own settling may leave in a first turn; a gain
// stage starting high would show as ten decibels or more.
constexpr double kSettlingDb = 3.0;

class SentPackets : public Transport {
 public:
  int SendPacket(int, const void* data, int len) override {
    std::lock_guard<std::mutex> lock(mutex_);
    const auto* bytes = static_cast<const uint8_t*>(data);
    rtp_.emplace_back(bytes, bytes + len);
    changed_.notify_all();
    return len;
  }
  int SendRTCPPacket(int, const void*, int len) override { return len; }
  // Waits for `count` packets, as the device delivers in real time.
  bool WaitFor(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(50), [&] { return rtp_.size() >= count; });
  }
  std::vector<std::vector<uint8_t>> Packets() {
    std::lock_guard<std::mutex> lock(mutex_);
    return rtp_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::vector<uint8_t>> rtp_;
};

double Rms(const std::vector<int16_t>& x, size_t from) {
  double sum = 0;
  for (size_t i = from; i < from + kWindow && i < x.size(); ++i) sum += static_cast<double>(x[i]) * x[i];
  return std::sqrt(sum / kWindow);
}

struct Case {
  const char* name;
  bool tone;  // a steady tone, else syllables of speech-like noise
  double peak;
  bool noiseSuppression;
  AgcModes agc = kAgcFixedDigital;  // the call's media engine takes the fixed digital one
};

class SendLevelTest : public ::testing::TestWithParam<Case> {};

TEST_P(SendLevelTest, TheFirstTurnIsNoLouderThanTheSameTurnLater) {
  const Case& c = GetParam();
  const std::vector<int16_t> turn = c.tone ? ostra_test::Sine(kRate, 440, c.peak, kTurnSamples)
                                           : ostra_test::SpeechLike(kRate, kTurnSamples, c.peak, 7);
  plat::WavAudio input;
  input.sampleRateHz = kRate;
  input.channels = 1;
  input.samples.assign(kRate / 2, 0);
  for (int t = 0; t < 2; ++t) {
    input.samples.insert(input.samples.end(), turn.begin(), turn.end());
    input.samples.insert(input.samples.end(), kSilenceSamples, 0);
  }
  rellix::test::TemporaryFolder home;
  const std::string path = home.path() + "/turns.wav";
  ASSERT_EQ(0, plat::writeWavFile(path, input));
  plat::SyntheticAudioDevice::Options device;
  device.inputWavPath = path;
  SyntheticAudio audio(device);

  Engine e;
  ASSERT_EQ(0, e.base->Init());
  const int channel = e.base->CreateChannel();
  ASSERT_GE(channel, 0);
  CodecInst opus{};
  bool found = false;
  for (int i = 0; i < e.codec->NumOfCodecs() && !found; ++i) {
    ASSERT_EQ(0, e.codec->GetCodec(i, opus));
    found = strcmp(opus.plname, "opus") == 0;
  }
  ASSERT_TRUE(found);
  ASSERT_EQ(0, e.codec->SetSendCodec(channel, opus));
  SentPackets sent;
  ASSERT_EQ(0, e.network->SetExternalTransport(channel, sent));
  // The capture processing as the call's media engine sets it on Linux
  // (the engine's own default gain control in one case).
  ASSERT_EQ(0, e.apm->SetEcStatus(true, kEcAecm));
  ASSERT_EQ(0, e.apm->SetAECMMode(kAecmSpeakerphone, false));
  ASSERT_EQ(0, e.apm->SetAgcStatus(true, c.agc));
  ASSERT_EQ(0, e.apm->SetNsStatus(c.noiseSuppression, kNsModerateSuppression));
  ASSERT_EQ(0, e.apm->EnableHighPassFilter(true));
  ASSERT_EQ(0, e.base->StartSend(channel));
  const size_t packetSamples = static_cast<size_t>(opus.pacsize);
  ASSERT_TRUE(sent.WaitFor(input.samples.size() / packetSamples + 1));
  ASSERT_EQ(0, e.base->StopSend(channel));
  ASSERT_EQ(0, e.base->DeleteChannel(channel));
  ASSERT_EQ(0, e.base->Terminate());

  int error = 0;
  OpusDecoder* decoder = opus_decoder_create(kRate, opus.channels, &error);
  ASSERT_EQ(OPUS_OK, error);
  std::vector<int16_t> decoded;
  std::vector<int16_t> pcm(static_cast<size_t>(kMaxOpusFrame * opus.channels));
  for (const std::vector<uint8_t>& packet : sent.Packets()) {
    const int n = opus_decode(decoder, packet.data() + 12, static_cast<int32_t>(packet.size() - 12), pcm.data(),
                              kMaxOpusFrame, 0);
    ASSERT_GT(n, 0);
    for (int i = 0; i < n; ++i) decoded.push_back(pcm[static_cast<size_t>(i * opus.channels)]);
  }
  opus_decoder_destroy(decoder);

  // The send path delays every sample alike: the second turn lies one turn
  // distance after wherever the first one starts.
  size_t onset = 0;
  while (onset < decoded.size() && std::abs(decoded[onset]) < c.peak / 20) ++onset;
  ASSERT_LT(onset + kTurnDistance + kRate, decoded.size()) << "both turns were sent";
  int clipped = 0;
  for (size_t i = onset; i < onset + kTurnSamples; ++i) clipped += decoded[i] == INT16_MAX || decoded[i] == INT16_MIN;
  EXPECT_EQ(0, clipped);
  double loudest = 0;
  for (size_t w = onset; w < onset + kTurnSamples; w += kWindow) loudest = std::max(loudest, Rms(decoded, w + kTurnDistance));
  for (size_t w = onset; w < onset + kRate; w += kWindow) {
    const double first = Rms(decoded, w), later = Rms(decoded, w + kTurnDistance);
    // The pauses between syllables hold what the suppressors leave of the
    // tails: only the sounding windows are compared.
    if (later < loudest / 4) continue;
    EXPECT_LT(20 * std::log10(first / later), kSettlingDb) << "at " << (w - onset) * 1000 / kRate << " ms into the turn";
  }
}

INSTANTIATE_TEST_SUITE_P(Turns, SendLevelTest,
                         ::testing::Values(Case{"speech", false, 6000, true}, Case{"quiet_speech", false, 1500, true},
                                           Case{"tone_without_noise_suppression", true, 9000, false},
                                           Case{"tone_adaptive_gain", true, 3000, false, kAgcAdaptiveDigital}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ostra::test
