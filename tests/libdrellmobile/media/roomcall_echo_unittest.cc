// A member whose speaker leaks into its microphone, as a phone's does,
// sends the far end little of its own voice once the engine's echo control
// is on: the echo the far end hears, measured with the capture processing
// plain, without the echo control and with it, over a handset's and a
// speakerphone's echo path.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "Platform/Audio/WavFile.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/libdrellmobile/media/roomcalltest.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"

namespace calltest {
namespace {

// RMS of what a tap kept after its first `skip_seconds`.
double RmsAfter(const plat::WavAudio& wav, double skip_seconds) {
  const size_t from = static_cast<size_t>(skip_seconds * wav.sampleRateHz);
  double power = 0;
  size_t n = 0;
  for (size_t i = from; i < wav.samples.size(); ++i, ++n) power += double(wav.samples[i]) * wav.samples[i];
  return n == 0 ? 0 : std::sqrt(power / static_cast<double>(n));
}

// An echo path of a phone: its speaker heard back by its microphone after
// the device's own period and `delay_ms` more (the acoustic way, and output
// buffering the device does not report), at `gain` with a short tail.
struct EchoPath {
  const char* name;
  int delay_ms;
  double gain;
};

void PrintTo(const EchoPath& path, std::ostream* out) { *out << path.name; }

class RoomEchoTest : public RoomCallTest, public ::testing::WithParamInterface<EchoPath> {};

// Bob talks; Alice is silent, but her speaker comes back into her
// microphone. All that Bob hears from Alice is then his own echo: its level
// with Alice's capture processing plain, and with the engine's echo control
// as the call sets it up, in the same call.
TEST_P(RoomEchoTest, EchoControlCutsTheEchoTheFarEndHearsByMoreThanTwentyDb) {
  const EchoPath path = GetParam();
  rellix::test::TemporaryFolder folder("room-echo");
  plat::WavAudio talk;
  talk.sampleRateHz = 48000;
  talk.channels = 1;
  talk.samples = ostra_test::SpeechLike(48000, 48000 * 6, 20000, 55);
  const std::string talk_path = folder.file("talk.wav");
  ASSERT_EQ(0, plat::writeWavFile(talk_path, talk));
  std::vector<float> echo(static_cast<size_t>(48 * path.delay_ms), 0.0f);
  for (int k = 0; k < 24; ++k) echo.push_back(static_cast<float>(k == 0 ? path.gain : 0.05 * path.gain * std::exp(-k / 6.0)));

  Member* alice = Join("alice", 0);
  ASSERT_NE(alice, nullptr);
  devices_.SetEcho(echo);
  ASSERT_TRUE(Connect(alice)) << RoomLogTail() << Media().dump();
  devices_.SetEcho({});
  Member* bob = Join("bob", 0);
  ASSERT_NE(bob, nullptr);
  devices_.SetInput(talk_path);
  ASSERT_TRUE(Connect(bob)) << RoomLogTail() << Media().dump();

  // Plain first: the echo as it reaches Bob, and Bob's voice at Alice's
  // speaker, the source of that echo.
  Listen(alice, bob, 5000);
  const double direct = RmsAfter(alice->tap.Audio(), 2.0);
  const double echo_plain = RmsAfter(bob->tap.Audio(), 2.0);
  // Then the capture processing the engine applies to every call, first
  // without its echo control (noise suppression and gain alone do not take
  // the echo out), then whole; the mobile echo control takes a few seconds
  // to learn the path.
  ostra::VoEAudioProcessing* processing = alice->voice.voe()->processing();
  ASSERT_TRUE(alice->voice.SetOptions(corvid::AudioOptions()));
  bool ec_on = false;
  ostra::EcModes ec_mode = ostra::kEcUnchanged;
  ASSERT_EQ(0, processing->GetEcStatus(ec_on, ec_mode));
  ASSERT_TRUE(ec_on && ec_mode == ostra::kEcAecm) << "the engine's echo control is on for calls";
  ASSERT_EQ(0, processing->SetEcStatus(false));
  Run(2000);
  bob->tap.Clear();
  Run(3000);
  const double echo_without_ec = RmsAfter(bob->tap.Audio(), 0.5);
  ASSERT_TRUE(alice->voice.SetOptions(corvid::AudioOptions()));
  Run(5000);
  alice->tap.Clear();
  bob->tap.Clear();
  Run(5000);
  const double echo_controlled = RmsAfter(bob->tap.Audio(), 1.0);
  const double direct_after = RmsAfter(alice->tap.Audio(), 1.0);

  ASSERT_GT(direct, 1000.0) << "Bob's voice never reached Alice's speaker";
  ASSERT_GT(echo_plain, 100.0) << "the echo path carried no echo to measure";
  const double cut_db = 20 * std::log10(echo_plain / std::max(echo_controlled, 1e-3));
  const double cut_without_ec_db = 20 * std::log10(echo_plain / std::max(echo_without_ec, 1e-3));
  std::printf("%s: echo at Bob: %.0f rms plain, %.0f with noise suppression and gain alone (cut %.1f dB), %.0f with "
              "echo control (cut %.1f dB); Bob's voice at Alice's speaker %.0f rms (%.0f later), echo %.1f dB below "
              "it plain, %.1f dB with echo control\n",
              path.name, echo_plain, echo_without_ec, cut_without_ec_db, echo_controlled, cut_db, direct, direct_after,
              20 * std::log10(direct / echo_plain), 20 * std::log10(direct_after / std::max(echo_controlled, 1e-3)));
  EXPECT_GT(cut_db, 20.0);
  EXPECT_GT(cut_db, cut_without_ec_db + 10.0) << "the cut is the echo control's";
  EXPECT_GT(direct_after, direct / 2) << "Bob's voice still plays at Alice's";
}

INSTANTIATE_TEST_SUITE_P(RoomCallTest, RoomEchoTest,
                         ::testing::Values(EchoPath{"handset", 10, 0.4}, EchoPath{"speakerphone", 90, 0.7}),
                         [](const ::testing::TestParamInfo<EchoPath>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace calltest
