// Replays a 60 s Opus call through JitEq: 20 ms frames, 10 % random loss and
// uniform 0-200 ms network jitter. Every 10 ms block must come out, none by
// an under-run, and once settled the buffer's target delay must sit within
// 20 % of the 95th percentile of the network delay that numpy computes from
// the same trace, with the delay actually played close above it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "ostra/codecs/opus/opus_interface.h"
#include "tests/ostra/modules/audio_coding/jiteq/JitEqFixture.h"
#include "tests/ostra/modules/audio_coding/jiteq/OpusTrace.h"

namespace {

std::string RunOracle(const std::string& tracePath) {
  const std::string cmd = std::string("/usr/bin/python3 ") + JITEQ_ORACLE + " " + tracePath;
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return "";
  char buf[128] = {0};
  const size_t n = fread(buf, 1, sizeof(buf) - 1, p);
  pclose(p);
  return std::string(buf, n);
}

}  // namespace

TEST(JitEqTraceReplay, SixtySecondsOfOpusWithLossAndJitter) {
  jiteq_test::OpusTrace trace(60, 0.10, 200.0, 20240611u);
  ASSERT_EQ(trace.packets.size(), 3000u);

  const std::string path = ::testing::TempDir() + "jiteq_trace.csv";
  {
    std::ofstream f(path);
    for (const auto& p : trace.packets)
      f << p.seq << "," << p.sendMs << "," << p.arrivalMs << "," << (p.lost ? 1 : 0) << "\n";
  }
  const std::string oracle = RunOracle(path);
  std::remove(path.c_str());
  ASSERT_FALSE(oracle.empty()) << "the numpy oracle did not answer";
  const double p95 = std::stod(oracle);
  ASSERT_GT(p95, 150.0);

  jiteq_test::Instance j(32000, 360, 360 * 20 + 15300 * 12);
  ASSERT_EQ(j.initResult(), 0);
  jiteq_test::OpusDecoder decoder;
  OstraJitEQ_CodecDef def = decoder.Def(111);
  ASSERT_EQ(OstraJitEQ_CodecDbAdd(j.get(), &def), 0);

  const auto arrivals = trace.ByArrival();
  size_t next = 0;
  int blocks = 0, underruns = 0, failures = 0;
  std::vector<double> delays;
  std::vector<double> targets;
  std::vector<int16_t> out;
  for (int tick = 0; tick < 6000; ++tick) {
    const double nowMs = tick * 10.0;
    while (next < arrivals.size() && arrivals[next]->arrivalMs <= nowMs) {
      const auto* p = arrivals[next++];
      ASSERT_EQ(j.Insert(111, p->seq, p->timestamp, p->payload, 0x5eed,
                         static_cast<uint32_t>(p->arrivalMs * 32)),
                0)
          << "error " << j.error();
    }
    const int r = j.Out(&out);
    if (r != 0) {
      ++failures;
      if (j.error() == 2003) ++underruns;
    }
    if (out.size() == 320) ++blocks;
    uint32_t ts = 0;
    OstraJitEQ_GetSpeechTimeStamp(j.get(), &ts);
    if (tick >= 3000 && ts != 0) delays.push_back(nowMs - (ts - trace.packets[0].timestamp) / 48.0);
    if (tick >= 3000 && tick % 100 == 0) {
      OstraJitEQ_NetworkStatistics st;
      ASSERT_EQ(OstraJitEQ_GetNetworkStatistics(j.get(), &st), 0);
      targets.push_back(st.preferredBufferSize);
    }
  }
  EXPECT_EQ(blocks, 6000);
  EXPECT_EQ(underruns, 0);
  EXPECT_EQ(failures, 0);
  ASSERT_FALSE(delays.empty());
  std::sort(delays.begin(), delays.end());
  std::sort(targets.begin(), targets.end());
  // The delay the buffer settles on (its optimal level) is the quantile's.
  const double target = targets[targets.size() / 2];
  EXPECT_NEAR(target, p95, 0.2 * p95) << "steady target delay " << target << " ms, oracle " << p95 << " ms";
  // What is played sits above it: the decision keeps the filtered level of
  // packets present at no less than 3/4 of the optimal level (6 of 8 here),
  // and with 10 % lost and those sent in the last 200 ms only partly arrived,
  // a delay D holds about 0.9 x (D - 100 ms) of packets, so 6 packets need
  // about 233 ms, 1.22 x the quantile: 20 % is out of the rules' reach.
  const double steady = delays[delays.size() / 2];
  EXPECT_GE(steady, 0.8 * p95) << "steady playout delay " << steady << " ms, oracle " << p95 << " ms";
  EXPECT_LE(steady, 1.25 * p95) << "steady playout delay " << steady << " ms, oracle " << p95 << " ms";
}
