// Two engines in two processes talk over RTP on 127.0.0.1 through synthetic
// devices: each hears the other's tone cleanly, and with the echo path of
// the device on, echo control keeps the far end's own tone out of what is
// sent back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Platform/Audio/WavFile.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"
#include "tests/ostra/voice_engine/ToneMeasure.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"

namespace ostra::test {
namespace {

struct Call {
  std::string aOut, bOut;
  int status = -1;
  std::string output;
};

// Runs the two peers side by side for `seconds`.
Call RunCall(const rellix::test::TemporaryHome& home, double seconds, const std::string& aExtra,
             const std::string& bExtra, double aToneHz = 440, const std::string& codec = "opus") {
  const int a = FreePortPair();
  int b = FreePortPair();
  while (b == a) b = FreePortPair();
  Call call;
  call.aOut = home.path() + "/a.wav";
  call.bOut = home.path() + "/b.wav";
  const std::string peer = VOE_TONE_PEER;
  const std::string common = " --seconds " + std::to_string(seconds) + " --codec " + codec;
  const std::string cmd = "(" + peer + " --port " + std::to_string(a) + " --remote-port " + std::to_string(b) +
                          " --tone " + std::to_string(aToneHz) + " --out " + call.aOut + common + aExtra + " & " + peer + " --port " +
                          std::to_string(b) + " --remote-port " + std::to_string(a) + " --tone 1000 --out " +
                          call.bOut + common + bExtra + " & wait %1 && wait %2) 2>&1";
  const auto result = rellix::test::RunCommand("sh -c '" + cmd + "'");
  call.status = result.status;
  call.output = result.output;
  return call;
}

TEST(TwoEngines, EachOutputHoldsTheOthersTone) {
  rellix::test::TemporaryHome home;
  const Call call = RunCall(home, 4.0, "", "");
  ASSERT_EQ(0, call.status) << call.output;
  plat::WavAudio a, b;
  ASSERT_EQ(0, plat::readWavFile(call.aOut, a));
  ASSERT_EQ(0, plat::readWavFile(call.bOut, b));
  const ToneMeasure atA = MeasureTone(a, 1000, 1.5);
  const ToneMeasure atB = MeasureTone(b, 440, 1.5);
  EXPECT_GT(atA.snrDb, 20.0) << "engine A's speaker, B's 1000 Hz tone";
  EXPECT_GT(atB.snrDb, 20.0) << "engine B's speaker, A's 440 Hz tone";
  EXPECT_GT(atA.toneRms, 300.0);
  EXPECT_GT(atB.toneRms, 300.0);
}

double RmsAfter(const plat::WavAudio& wav, double skipSeconds) {
  const size_t from = static_cast<size_t>(skipSeconds * wav.sampleRateHz);
  double acc = 0;
  size_t n = 0;
  for (size_t i = from; i < wav.frames(); ++i, ++n) acc += static_cast<double>(wav.samples[i]) * wav.samples[i];
  return n ? std::sqrt(acc / static_cast<double>(n)) : 0;
}

TEST(TwoEngines, EchoControlCutsTheFarEndsEchoByTwentyDb) {
  rellix::test::TemporaryHome home;
  plat::WavAudio talk;
  talk.sampleRateHz = 48000;
  talk.channels = 1;
  // B talks in syllables with pauses between them, at about -26 dBFS. The
  // pauses matter: a far end that never pauses reads as background noise to
  // the mobile echo control, which then leaves it alone.
  talk.samples = ostra_test::SpeechLike(48000, 48000 * 6, 1200, 12345);
  const std::string talkPath = home.path() + "/talk.wav";
  ASSERT_EQ(0, plat::writeWavFile(talkPath, talk));
  // B talks; A's speaker leaks into A's microphone and A's own talker is
  // silent, so all that B hears from A is the echo of B.
  const std::string bTalks = " --input " + talkPath;
  // A wideband codec: the capture chain then runs at 16 kHz, where the
  // mobile echo control works (it refuses 32 kHz).
  const Call plain = RunCall(home, 6.0, " --echo 0.5 --echo-control 0", bTalks, 0, "G722");
  ASSERT_EQ(0, plain.status) << plain.output;
  plat::WavAudio withoutControl;
  ASSERT_EQ(0, plat::readWavFile(plain.bOut, withoutControl));
  const double echoPlain = RmsAfter(withoutControl, 3.0);

  const Call controlled = RunCall(home, 6.0, " --echo 0.5 --echo-control 1", bTalks, 0, "G722");
  ASSERT_EQ(0, controlled.status) << controlled.output;
  plat::WavAudio withControl;
  ASSERT_EQ(0, plat::readWavFile(controlled.bOut, withControl));
  const double echoControlled = RmsAfter(withControl, 3.0);

  ASSERT_GT(echoPlain, 100.0) << "the echo path carried no echo to measure";
  const double cutDb = 20 * std::log10(echoPlain / std::max(echoControlled, 1e-3));
  EXPECT_GT(cutDb, 20.0) << "echo " << echoPlain << " -> " << echoControlled;
}

}  // namespace
}  // namespace ostra::test
