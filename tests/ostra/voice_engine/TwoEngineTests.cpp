// Two engines in two processes talk over RTP on 127.0.0.1 through synthetic
// devices: each hears the other's tone cleanly, and with the echo path of
// the device on, echo control keeps the far end's own tone out of what is
// sent back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "Platform/Audio/WavFile.h"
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
             const std::string& bExtra, const std::string& codec = "opus") {
  const int a = FreePortPair();
  int b = FreePortPair();
  while (b == a) b = FreePortPair();
  Call call;
  call.aOut = home.path() + "/a.wav";
  call.bOut = home.path() + "/b.wav";
  const std::string peer = VOE_TONE_PEER;
  const std::string common = " --seconds " + std::to_string(seconds) + " --codec " + codec;
  const std::string cmd = "(" + peer + " --port " + std::to_string(a) + " --remote-port " + std::to_string(b) +
                          " --tone 440 --out " + call.aOut + common + aExtra + " & " + peer + " --port " +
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

TEST(TwoEngines, EchoControlCutsTheFarEndsEchoByTwentyDb) {
  rellix::test::TemporaryHome home;
  // A's speaker leaks into A's microphone; B listens for its own tone coming
  // back from A.
  const Call plain = RunCall(home, 5.0, " --echo 0.5 --echo-control 0", "");
  ASSERT_EQ(0, plain.status) << plain.output;
  plat::WavAudio withoutControl;
  ASSERT_EQ(0, plat::readWavFile(plain.bOut, withoutControl));
  const ToneMeasure echoPlain = MeasureTone(withoutControl, 1000, 2.0);

  const Call controlled = RunCall(home, 5.0, " --echo 0.5 --echo-control 1", "");
  ASSERT_EQ(0, controlled.status) << controlled.output;
  plat::WavAudio withControl;
  ASSERT_EQ(0, plat::readWavFile(controlled.bOut, withControl));
  const ToneMeasure echoControlled = MeasureTone(withControl, 1000, 2.0);

  ASSERT_GT(echoPlain.toneRms, 100.0) << "the echo path carried no echo to measure";
  const double cutDb = 20 * std::log10(echoPlain.toneRms / std::max(echoControlled.toneRms, 1e-3));
  EXPECT_GT(cutDb, 20.0) << "echo " << echoPlain.toneRms << " -> " << echoControlled.toneRms;
}

}  // namespace
}  // namespace ostra::test
