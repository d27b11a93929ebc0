// iSAC round trips: tones and speech-like signals through both coding modes
// and both frame lengths with an SNR floor, the rate following the
// bottleneck, 60-ms packets, the first frame's fade-in and coded silence.
#include <cstring>
#include <thread>

#include "tests/ostra/codecs/IsacTestSupport.h"

namespace {

using namespace isac_test;

// Waveform SNRs are against the filter bank's own all-pass output. The
// floors are what this encoder reaches with margin; the pitch post-filter
// deliberately boosts periodic parts, which caps a pure tone's figure.
TEST(IsacRoundTripTest, SignalsKeepTheirShapeAtEveryRate) {
  struct Case {
    const char* name;
    std::vector<int16_t> signal;
    int rate;
    int frame_ms;
    double min_snr;
  } cases[] = {
      {"voice", Voice(16000 * 2), 32000, 30, 12.0}, {"voice", Voice(16000 * 2), 20000, 30, 8.0},
      {"voice", Voice(16000 * 2), 10000, 30, 4.0},  {"voice", Voice(16000 * 2), 32000, 60, 12.0},
      {"tone", Tone(16000 * 2, 440, 8000), 32000, 30, 5.0}, {"tone", Tone(16000 * 2, 1000, 6000), 20000, 60, 5.0},
      {"quiet voice", Voice(16000 * 2, 300), 32000, 30, 8.0},
  };
  for (const auto& c : cases) {
    const auto coded = RoundTrip(c.signal, 1, c.rate, c.frame_ms);
    ASSERT_FALSE(coded.packets.empty());
    EXPECT_EQ(coded.decoded.size(), coded.packets.size() * 16 * c.frame_ms) << c.name;
    const double snr = BestSnr(FilterBankOnly(c.signal), coded.decoded, 3200);
    EXPECT_GE(snr, c.min_snr) << c.name << " at " << c.rate << " bit/s, " << c.frame_ms << " ms";
  }
}

// The LPC gains carry the rate: more bits for a higher bottleneck, and never
// far above it.
TEST(IsacRoundTripTest, RateFollowsTheBottleneck) {
  const auto voice = Voice(16000 * 3);
  double previous = 0;
  for (int rate : {10000, 16000, 24000, 32000}) {
    const double kbps = Kbps(RoundTrip(voice, 1, rate, 30), 30);
    EXPECT_GT(kbps, previous) << rate;
    EXPECT_LT(kbps, rate / 1000.0 * 1.25) << rate;
    previous = kbps;
  }
}

TEST(IsacRoundTripTest, SixtyMillisecondPacketsDecodeToTwoBlocks) {
  const auto voice = Voice(16000);
  Instance enc = Make(1);
  ASSERT_EQ(OstraIsacfix_Control(enc.get(), 24000, 60), 0);
  uint8_t payload[600];
  int packets = 0;
  for (int at = 0; at + 160 <= 16000; at += 160) {
    const int16_t bytes = OstraIsacfix_Encode(enc.get(), voice.data() + at, payload);
    ASSERT_GE(bytes, 0);
    if (bytes == 0) continue;
    EXPECT_EQ((at + 160) % 960, 0) << "a packet only every 6th call";
    ++packets;
    Instance dec = Make(1);
    int16_t out[960], type;
    EXPECT_EQ(OstraIsacfix_Decode(dec.get(), payload, bytes, out, &type), 960);
    EXPECT_EQ(type, 1);
  }
  EXPECT_EQ(packets, 16);
}

// A frame-length change between the halves of a 60-ms packet waits for the
// next packet: the packet stays whole and every packet decodes.
TEST(IsacRoundTripTest, FrameLengthChangeMidPacketTakesEffectWithTheNext) {
  const auto voice = Voice(16000);
  Instance enc = Make(1), dec = Make(1);
  ASSERT_EQ(OstraIsacfix_Control(enc.get(), 24000, 60), 0);
  uint8_t payload[600];
  int16_t out[960], type;
  std::vector<int> lengths;
  for (int at = 0, block = 0; at + 160 <= 16000; at += 160, ++block) {
    if (block == 3) {
      ASSERT_EQ(OstraIsacfix_Control(enc.get(), 24000, 30), 0);  // after the first half
    }
    const int16_t bytes = OstraIsacfix_Encode(enc.get(), voice.data() + at, payload);
    ASSERT_GE(bytes, 0) << OstraIsacfix_GetErrorCode(enc.get());
    if (bytes == 0) continue;
    lengths.push_back(OstraIsacfix_Decode(dec.get(), payload, bytes, out, &type));
  }
  ASSERT_GE(lengths.size(), 3u);
  EXPECT_EQ(lengths[0], 960);
  for (size_t i = 1; i < lengths.size(); ++i) EXPECT_EQ(lengths[i], 480) << i;
}

// Adaptive mode switches the frame length from the send bandwidth: up from
// 27000 bit/s a 60-ms frame is followed by 30-ms ones, below 18000 a 30-ms
// frame by 60-ms ones; with the length enforced it stays.
TEST(IsacRoundTripTest, AdaptiveModeSwitchesFrameLengthWithTheBandwidth) {
  struct Case {
    int16_t rate, frame_ms, enforce, next;
  } cases[] = {{27000, 60, 0, 480}, {26000, 60, 0, 960}, {17000, 30, 0, 960},
               {18000, 30, 0, 480}, {17000, 30, 1, 480}, {28000, 60, 1, 960}};
  const auto voice = Voice(960);
  for (const auto& c : cases) {
    Instance enc = Make(0);
    ASSERT_EQ(OstraIsacfix_ControlBwe(enc.get(), c.rate, c.frame_ms, c.enforce), 0);
    uint8_t payload[600];
    int packets = 0;
    for (int at = 0; at + 160 <= 16 * c.frame_ms; at += 160) packets += OstraIsacfix_Encode(enc.get(), voice.data() + at, payload) > 0;
    EXPECT_EQ(packets, 1);
    EXPECT_EQ(OstraIsacfix_GetNewFrameLen(enc.get()), c.next) << c.rate << " " << c.frame_ms << " " << c.enforce;
  }
}

// Adaptive mode pads to the rate model's minimum and starts with 60-ms frames;
// every padded packet still decodes, and the padding count is checked.
TEST(IsacRoundTripTest, AdaptiveModePadsAndStillDecodes) {
  const auto voice = Voice(16000 * 2);
  const auto coded = RoundTrip(voice, 0);
  ASSERT_FALSE(coded.packets.empty());
  EXPECT_EQ(coded.decoded.size(), coded.packets.size() * 960) << "adaptive mode starts with 60 ms";
  EXPECT_GE(BestSnr(FilterBankOnly(voice), coded.decoded, 3200), 8.0);

  // A damaged padding count is refused with 6730 and zeroed output.
  std::vector<uint8_t> packet = coded.packets[2];
  Instance dec = Make(0);
  int16_t out[960], type;
  packet.push_back(0x55);
  EXPECT_EQ(OstraIsacfix_Decode(dec.get(), packet.data(), static_cast<int16_t>(packet.size()), out, &type), -1);
  EXPECT_EQ(OstraIsacfix_GetErrorCode(dec.get()), 6730);
  for (int16_t s : out) ASSERT_EQ(s, 0);
}

TEST(IsacRoundTripTest, FirstFrameFadesInAndSilenceIsLowLevelNoise) {
  // Full-scale tone from the first sample: the first decoded 5 ms stay
  // below the level reached later.
  const auto tone = Tone(16000, 500, 12000);
  const auto coded = RoundTrip(tone, 1, 32000, 30);
  auto peak = [&](size_t from, size_t to) {
    int m = 0;
    for (size_t i = from; i < to; ++i) m = std::max(m, std::abs(int(coded.decoded[i])));
    return m;
  };
  EXPECT_LT(peak(0, 40), peak(4800, 9600) / 2);

  const std::vector<int16_t> silence(16000 * 1, 0);
  const auto quiet = RoundTrip(silence, 1, 32000, 30);
  ASSERT_FALSE(quiet.decoded.empty());
  int loudest = 0;
  bool any = false;
  for (int16_t s : quiet.decoded) loudest = std::max(loudest, std::abs(int(s))), any |= s != 0;
  EXPECT_LT(loudest, 200);
  EXPECT_TRUE(any) << "the dither leaves low-level noise, not exact zeros";
}

// Full-scale and degenerate inputs run through both modes without an
// arithmetic fault (the sanitizers watch) and every packet decodes.
TEST(IsacRoundTripTest, ExtremeInputsCodeCleanly) {
  std::mt19937 rng(9);
  std::vector<std::vector<int16_t>> inputs;
  std::vector<int16_t> v(16000);
  for (auto& x : v) x = static_cast<int16_t>(rng());
  inputs.push_back(v);                                      // full-scale noise
  for (size_t i = 0; i < v.size(); ++i) v[i] = (i / 40) % 2 ? 32767 : -32768;
  inputs.push_back(v);                                      // square wave
  inputs.push_back(std::vector<int16_t>(16000, 32767));     // DC at the top
  for (size_t i = 0; i < v.size(); ++i) v[i] = i % 997 == 0 ? -32768 : 0;
  inputs.push_back(v);                                      // lone impulses
  inputs.push_back(Tone(16000, 7900, 32000));               // near the band edge
  for (const auto& input : inputs) {
    for (int mode : {0, 1}) {
      const auto coded = RoundTrip(input, mode);
      EXPECT_FALSE(coded.packets.empty());
    }
  }
}

// Instances on different threads share only the kernel table, which the
// first initialization fills once: each thread's packets are the ones a lone
// instance makes.
TEST(IsacRoundTripTest, InstancesOnSeparateThreadsCodeAlike) {
  const auto voice = Voice(16000);
  const auto alone = RoundTrip(voice, 1, 24000, 30);
  std::vector<Coded> results(4);
  std::vector<std::thread> threads;
  for (auto& r : results) threads.emplace_back([&] { r = RoundTrip(voice, 1, 24000, 30); });
  for (auto& t : threads) t.join();
  for (const auto& r : results) {
    EXPECT_EQ(r.packets, alone.packets);
    EXPECT_EQ(r.decoded, alone.decoded);
  }
}

}  // namespace
