// Two engines in two processes talk over RTP on 127.0.0.1 through synthetic
// devices: each hears the other's tone cleanly, and with the echo path of
// the device on, echo control keeps the far end's own tone out of what is
// sent back.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "Platform/Audio/WavFile.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"

namespace ostra::test {
namespace {

// An even UDP port on loopback that was free a moment ago (RTCP takes the
// next one).
int FreePortPair() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = 0;
    socklen_t len = sizeof(addr);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
      int port = ntohs(addr.sin_port);
      ::close(fd);
      if (port % 2 == 0 && port < 65534) {
        int probe = ::socket(AF_INET, SOCK_DGRAM, 0);
        addr.sin_port = htons(static_cast<uint16_t>(port + 1));
        const bool free = ::bind(probe, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) == 0;
        ::close(probe);
        if (free) return port;
      }
      continue;
    }
    ::close(fd);
  }
  return -1;
}

// Power of the tone at `hz` against everything else, in dB, over 100 ms
// windows after the first `skipSeconds`; the median window, so that a window
// holding a jitter-buffer adjustment does not decide.
struct ToneMeasure {
  double snrDb = -100;
  double toneRms = 0;
};

ToneMeasure MeasureTone(const plat::WavAudio& wav, double hz, double skipSeconds) {
  const int rate = wav.sampleRateHz;
  const size_t window = static_cast<size_t>(rate / 10);
  std::vector<double> snrs;
  std::vector<double> rmss;
  for (size_t start = static_cast<size_t>(skipSeconds * rate); start + window <= wav.frames(); start += window) {
    // Least-squares fit of a sine and a cosine at the tone's frequency.
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0, xx = 0;
    for (size_t i = 0; i < window; ++i) {
      const double t = 2 * M_PI * hz * static_cast<double>(start + i) / rate;
      const double x = wav.samples[(start + i) * static_cast<size_t>(wav.channels)];
      const double s = std::sin(t), c = std::cos(t);
      ss += s * s;
      cc += c * c;
      sc += s * c;
      xs += x * s;
      xc += x * c;
      xx += x * x;
    }
    const double det = ss * cc - sc * sc;
    const double a = (xs * cc - xc * sc) / det;
    const double b = (xc * ss - xs * sc) / det;
    const double fitted = a * xs + b * xc;
    const double residual = std::max(xx - fitted, 1e-9);
    snrs.push_back(10 * std::log10(std::max(fitted, 1e-9) / residual));
    rmss.push_back(std::sqrt(std::max(fitted, 0.0) / static_cast<double>(window)));
  }
  ToneMeasure m;
  if (snrs.empty()) return m;
  std::sort(snrs.begin(), snrs.end());
  std::sort(rmss.begin(), rmss.end());
  m.snrDb = snrs[snrs.size() / 2];
  m.toneRms = rmss[rmss.size() / 2];
  return m;
}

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
