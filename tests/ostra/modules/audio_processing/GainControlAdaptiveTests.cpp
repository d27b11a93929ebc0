// The gain controller's adaptive modes, one call at a time, against a second
// writing of the rules in Python (agc_adaptive_reference.py): the capture
// block's boost, envelopes and energies, the virtual microphone, and one
// piece of analog level adaptation from states set at the edges of its
// counters and limits. Also the boost, virtual-microphone and slope tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "ostra/modules/audio_processing/analog_agc.h"
#include "ostra/modules/audio_processing/audio_tables.h"
#include "ostra/modules/audio_processing/gain_control_core.h"
#include "tests/ostra/modules/audio_processing/ReferenceRunner.h"
#include "tests/ostra/modules/audio_processing/StateFields.h"
#include "tests/ostra/modules/audio_processing/TestSignals.h"

namespace {

using ostra_agc::AnalogAgc;
using ostra_test::DumpFields;
using ostra_test::Field;
using ostra_test::LoadFields;
using ostra_test::Record;

enum Step { kAddMic = 0, kVirtualMic = 1, kAnalog = 2, kTables = 3 };

std::vector<Field> AdapterFields(AnalogAgc* s) {
  return {
      {"fs", &s->fs, 1, Field::kU32},
      {"analogTargetLevel", &s->analogTargetLevel, 1, Field::kI32},
      {"startUpperLimit", &s->startUpperLimit, 1, Field::kI32},
      {"startLowerLimit", &s->startLowerLimit, 1, Field::kI32},
      {"upperPrimaryLimit", &s->upperPrimaryLimit, 1, Field::kI32},
      {"lowerPrimaryLimit", &s->lowerPrimaryLimit, 1, Field::kI32},
      {"upperSecondaryLimit", &s->upperSecondaryLimit, 1, Field::kI32},
      {"lowerSecondaryLimit", &s->lowerSecondaryLimit, 1, Field::kI32},
      {"filterState", s->filterState, 8, Field::kI32},
      {"upperLimit", &s->upperLimit, 1, Field::kI32},
      {"lowerLimit", &s->lowerLimit, 1, Field::kI32},
      {"Rxx160w32", &s->Rxx160w32, 1, Field::kI32},
      {"Rxx16_LPw32", &s->Rxx16_LPw32, 1, Field::kI32},
      {"Rxx160_LPw32", &s->Rxx160_LPw32, 1, Field::kI32},
      {"Rxx16_LPw32Max", &s->Rxx16_LPw32Max, 1, Field::kI32},
      {"Rxx16_vectorw32", s->Rxx16_vectorw32, 10, Field::kI32},
      {"Rxx16pos", &s->Rxx16pos, 1, Field::kInt},
      {"Rxx16w32_array", &s->Rxx16w32_array[0][0], 10, Field::kI32},
      {"env", &s->env[0][0], 20, Field::kI32},
      {"envSum", &s->envSum, 1, Field::kI16},
      {"vadThreshold", &s->vadThreshold, 1, Field::kI16},
      {"msTooLow", &s->msTooLow, 1, Field::kI16},
      {"msTooHigh", &s->msTooHigh, 1, Field::kI16},
      {"changeToSlopeCnt", &s->changeToSlopeCnt, 1, Field::kI16},
      {"msZero", &s->msZero, 1, Field::kI16},
      {"msecSpeechOuterChange", &s->msecSpeechOuterChange, 1, Field::kI16},
      {"msecSpeechInnerChange", &s->msecSpeechInnerChange, 1, Field::kI16},
      {"activeSpeech", &s->activeSpeech, 1, Field::kI16},
      {"muteGuardMs", &s->muteGuardMs, 1, Field::kI16},
      {"firstCall", &s->firstCall, 1, Field::kBool},
      {"inQueue", &s->inQueue, 1, Field::kI16},
      {"gainTableIdx", &s->gainTableIdx, 1, Field::kU16},
      {"micVol", &s->micVol, 1, Field::kI32},
      {"maxLevel", &s->maxLevel, 1, Field::kI32},
      {"maxAnalog", &s->maxAnalog, 1, Field::kI32},
      {"maxInit", &s->maxInit, 1, Field::kI32},
      {"minLevel", &s->minLevel, 1, Field::kI32},
      {"minOutput", &s->minOutput, 1, Field::kI32},
      {"zeroCtrlMax", &s->zeroCtrlMax, 1, Field::kI32},
      {"micRef", &s->micRef, 1, Field::kI32},
      {"micGainIdx", &s->micGainIdx, 1, Field::kI32},
      {"lowLevelSignal", &s->lowLevelSignal, 1, Field::kI16},
      {"vad_downState", s->vadMic.downState, 8, Field::kI32},
      {"vad_HPstate", &s->vadMic.HPstate, 1, Field::kI16},
      {"vad_counter", &s->vadMic.counter, 1, Field::kI16},
      {"vad_logRatio", &s->vadMic.logRatio, 1, Field::kI16},
      {"vad_meanLongTerm", &s->vadMic.meanLongTerm, 1, Field::kI16},
      {"vad_varianceLongTerm", &s->vadMic.varianceLongTerm, 1, Field::kI32},
      {"vad_stdLongTerm", &s->vadMic.stdLongTerm, 1, Field::kI16},
      {"vad_meanShortTerm", &s->vadMic.meanShortTerm, 1, Field::kI16},
      {"vad_varianceShortTerm", &s->vadMic.varianceShortTerm, 1, Field::kI32},
      {"vad_stdShortTerm", &s->vadMic.stdShortTerm, 1, Field::kI16},
  };
}

void Load(AnalogAgc* s, const Record& record) { LoadFields(AdapterFields(s), record); }

void Dump(AnalogAgc* s, Record* record) { DumpFields(AdapterFields(s), record); }

std::vector<int64_t> Samples(const std::vector<int16_t>& x) { return {x.begin(), x.end()}; }

// Runs one call per case on the code and on the script and compares
// everything either side wrote.
void CompareCalls(std::vector<Record> cases, const char* what) {
  std::vector<Record> actual;
  for (Record& c : cases) {
    AnalogAgc s;
    ostra_agc::InitAnalog(&s, 0, 255, static_cast<uint32_t>(c["fs"][0]));
    Load(&s, c);
    Dump(&s, &c);
    Record out;
    std::vector<int16_t> low(c["low"].begin(), c["low"].end());
    std::vector<int16_t> high(c["high"].begin(), c["high"].end());
    int16_t* high_ptr = high.empty() ? nullptr : high.data();
    int32_t level = 0;
    uint8_t warning = 0;
    switch (c["step"][0]) {
      case kAddMic:
        out["result"] = {ostra_agc::AddMic(&s, low.data(), high_ptr, static_cast<int>(low.size()))};
        break;
      case kVirtualMic:
        out["result"] = {ostra_agc::VirtualMic(&s, low.data(), high_ptr, static_cast<int>(low.size()),
                                               static_cast<int32_t>(c["level_in"][0]), &level)};
        out["out_level"] = {level};
        break;
      case kAnalog: {
        out["result"] = {ostra_agc::ProcessAnalog(&s, static_cast<int32_t>(c["in_level"][0]), &level,
                                                  static_cast<int16_t>(c["vad_log_ratio"][0]),
                                                  static_cast<int16_t>(c["echo"][0]), &warning,
                                                  static_cast<int16_t>(c["agc_mode"][0]))};
        if (out["result"][0] == 0) {
          out["out_level"] = {level};
          out["saturation_warning"] = {warning};
        }
        break;
      }
    }
    Dump(&s, &out);
    out["low"] = Samples(low);
    out["high"] = Samples(high);
    actual.push_back(out);
  }
  const std::vector<Record> expected = ostra_test::RunReferenceRecords("agc_adaptive_reference.py", cases);
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ostra_test::ExpectRecordMatches(expected[i], actual[i], std::string(what) + " case " + std::to_string(i));
  }
}

int PieceOf(int fs) { return fs == 8000 ? 80 : 160; }

// A block of speech-like sound, a sine, full-scale noise or near-silence.
std::vector<int16_t> Block(int kind, int fs, int n, std::mt19937& rng) {
  switch (kind % 4) {
    case 0: return ostra_test::SpeechLike(fs, n, std::uniform_int_distribution<int>(300, 20000)(rng), rng());
    case 1: return ostra_test::Sine(fs, 200 + 1800.0 * (rng() % 100) / 100, 20000, n, rng() % 7);
    case 2: {
      std::vector<int16_t> x(n);
      for (auto& v : x) v = static_cast<int16_t>(std::uniform_int_distribution<int>(-32768, 32767)(rng));
      return x;
    }
    default: {
      std::vector<int16_t> x(n);
      for (auto& v : x) v = static_cast<int16_t>(std::uniform_int_distribution<int>(-3, 3)(rng));
      return x;
    }
  }
}

// An adapter that has heard a few blocks already, so its VAD and filter
// states are what running leaves rather than their starting values.
Record WarmAdapter(int fs, int min_level, int max_level, std::mt19937& rng) {
  AnalogAgc s;
  ostra_agc::InitAnalog(&s, min_level, max_level, fs);
  for (int b = 0; b < 3; ++b) {
    std::vector<int16_t> low = Block(b, fs, PieceOf(fs), rng);
    std::vector<int16_t> high = Block(b + 1, fs, PieceOf(fs), rng);
    ostra_agc::AddMic(&s, low.data(), high.data(), PieceOf(fs));
    ostra_agc::AdvanceQueue(&s);
  }
  Record c;
  Dump(&s, &c);
  return c;
}

TEST(GainControlAdaptive, TablesFollowTheirFormulas) {
  Record c;
  c["step"] = {kTables};
  const Record expected = ostra_test::RunReferenceRecords("agc_adaptive_reference.py", {c}).at(0);
  EXPECT_EQ(expected.at("boost"), std::vector<int64_t>(OstraAgc_kGainTableAnalog, OstraAgc_kGainTableAnalog + 32));
  EXPECT_EQ(expected.at("virtual_gain"),
            std::vector<int64_t>(OstraAgc_kGainTableVirtualMic, OstraAgc_kGainTableVirtualMic + 128));
  EXPECT_EQ(expected.at("suppression"),
            std::vector<int64_t>(OstraAgc_kSuppressionTableVirtualMic, OstraAgc_kSuppressionTableVirtualMic + 128));
  std::vector<int64_t> slopes;
  for (const int16_t* t : {OstraAgc_kOffset1, OstraAgc_kSlope1, OstraAgc_kOffset2, OstraAgc_kSlope2}) {
    slopes.insert(slopes.end(), t, t + 8);
  }
  EXPECT_EQ(expected.at("slopes"), slopes);
}

TEST(GainControlAdaptive, CaptureBlockBoostEnvelopesAndEnergies) {
  std::mt19937 rng(2821);
  std::vector<Record> cases;
  const int rates[] = {8000, 16000, 32000};
  for (int n = 0; n < 36; ++n) {
    const int fs = rates[n % 3];
    Record c = WarmAdapter(fs, 0, 255, rng);
    c["step"] = {kAddMic};
    // One or two 10 ms pieces (one only at 32 kHz), into an empty or a full
    // queue, with and without the digital boost past the analog range.
    const int samples = PieceOf(fs) * (fs != 32000 && n % 2 ? 2 : 1);
    c["low"] = Samples(Block(n, fs, samples, rng));
    if (fs == 32000 || n % 5 == 0) c["high"] = Samples(Block(n + 1, fs, samples, rng));
    c["inQueue"] = {(n / 3) % 3};
    if (n % 4 != 0) {
      c["micVol"] = {std::uniform_int_distribution<int>(256, c["maxLevel"][0])(rng)};
      c["gainTableIdx"] = {std::uniform_int_distribution<int>(0, 31)(rng)};
    }
    cases.push_back(c);
  }
  // Sizes the rate does not take, and 32 kHz without its upper band.
  struct Refused {
    int fs, samples;
    bool with_high;
  };
  for (auto [fs, samples, with_high] : {Refused{8000, 240, false}, Refused{16000, 80, false},
                                        Refused{32000, 320, true}, Refused{32000, 160, false}}) {
    Record c = WarmAdapter(fs, 0, 255, rng);
    c["step"] = {kAddMic};
    c["low"] = Samples(Block(0, fs, samples, rng));
    if (with_high) c["high"] = Samples(Block(0, fs, samples, rng));
    cases.push_back(c);
  }
  CompareCalls(cases, "capture block");
}

TEST(GainControlAdaptive, VirtualMicrophoneGainsClipsAndLowLevelTest) {
  std::mt19937 rng(2822);
  std::vector<Record> cases;
  const int rates[] = {8000, 16000, 32000};
  // Levels from full attenuation through unity to full gain.
  const int levels[] = {0, 40, 126, 127, 128, 129, 200, 254, 255};
  for (int n = 0; n < 54; ++n) {
    const int fs = rates[n % 3];
    Record c = WarmAdapter(fs, 0, 255, rng);
    c["step"] = {kVirtualMic};
    const int samples = PieceOf(fs);
    const int kind = n / 3;
    c["low"] = Samples(Block(kind, fs, samples, rng));
    if (fs == 32000) c["high"] = Samples(Block(kind + 2, fs, samples, rng));
    const int level = levels[n % 9];
    c["micVol"] = {level};
    c["micRef"] = {n % 4 == 0 ? level + 1 : level};  // a changed level restarts at unity
    c["level_in"] = {level};
    cases.push_back(c);
  }
  // Loud enough that every sample clips at +30 dB: the index walks down
  // sample by sample, through the crossing into the attenuation table.
  for (int fs : {16000, 32000}) {
    Record c = WarmAdapter(fs, 0, 255, rng);
    c["step"] = {kVirtualMic};
    c["low"] = Samples(ostra_test::Sine(fs, 500, 30000, PieceOf(fs)));
    if (fs == 32000) c["high"] = Samples(ostra_test::Sine(fs, 700, 30000, PieceOf(fs)));
    c["micVol"] = c["micRef"] = c["level_in"] = {255};
    cases.push_back(c);
  }
  // The low-level test at its crossing counts, quiet and loud: a square wave
  // that changes sign a given number of times.
  for (int crossings : {5, 6, 15, 16, 19, 20}) {
    for (int amplitude : {5, 1000}) {
      Record c = WarmAdapter(16000, 0, 255, rng);
      c["step"] = {kVirtualMic};
      std::vector<int64_t> x(160);
      for (int i = 0; i < 160; ++i) x[i] = ((i * (crossings + 1)) / 160) % 2 ? -amplitude : amplitude;
      c["low"] = x;
      c["micVol"] = c["micRef"] = c["level_in"] = {127};
      cases.push_back(c);
    }
  }
  CompareCalls(cases, "virtual microphone");
}

Record AnalogCase(std::mt19937& rng, int n) {
  Record c = WarmAdapter(16000, 0, 255, rng);
  c["step"] = {kAnalog};
  c["agc_mode"] = {1 + n % 2};
  auto pick = [&](std::initializer_list<int64_t> options) {
    const auto* p = options.begin() + std::uniform_int_distribution<size_t>(0, options.size() - 1)(rng);
    return std::vector<int64_t>{*p};
  };
  c["firstCall"] = pick({0, 0, 1});
  c["micVol"] = pick({20, 60, 127, 200, 255, 270, 300});
  c["in_level"] = pick({0, 10, 30, 60, 127, 200, 255, 256});
  c["echo"] = pick({0, 0, 1});
  c["vad_log_ratio"] = pick({-500, 300, 1000, 1600, 2048});
  c["vad_stdLongTerm"] = pick({1000, 2499, 2500, 3000, 4499, 4500, 6000});
  c["vadThreshold"] = pick({400, 900, 1500});
  // Envelopes: silent, ordinary, or loud enough to count towards saturation.
  const int env_kind = n % 3;
  for (int i = 0; i < 20; ++i) {
    const int64_t hi = env_kind == 0 ? 40 : (env_kind == 1 ? 400000000 : 1073676289);
    c["env"][i] = std::uniform_int_distribution<int64_t>(env_kind == 2 ? 920000000 : 0, hi)(rng);
  }
  c["envSum"] = pick({0, 5000, 20000, 24000});
  c["msZero"] = pick({0, 480, 490, 500});
  c["muteGuardMs"] = pick({0, 10, 4000, 8000});
  // Long-window energies on either side of every limit, and the counters
  // one step before their change times.
  c["Rxx160_LPw32"] = pick({2000000, 4244000, 4244100, 8000000, 10660000, 10661000, 13420950, 16896000, 21000000,
                            42440000, 42441000, 60000000});
  c["Rxx160w32"] = pick({1250, 4000000, 13000000, 50000000});
  for (int i = 0; i < 5; ++i) c["Rxx16w32_array"][i] = std::uniform_int_distribution<int64_t>(0, 60000000)(rng);
  c["Rxx16pos"] = {std::uniform_int_distribution<int>(0, 9)(rng)};
  c["msTooHigh"] = pick({0, 330, 338, 339, 518, 519, -100});
  c["msTooLow"] = pick({0, 330, 338, 339, 518, 519});
  c["activeSpeech"] = pick({0, 100, 246, 248, 250, 252});
  c["Rxx16_LPw32Max"] = pick({0, 9000000, 30000000});
  c["changeToSlopeCnt"] = pick({0, 3998, 4000, 4002});
  c["maxLevel"] = pick({318, 300, 400});
  c["zeroCtrlMax"] = pick({100, 255});
  if (n % 7 == 0) {
    c["upperLimit"] = c["upperPrimaryLimit"];
    c["lowerLimit"] = c["lowerPrimaryLimit"];
  }
  return c;
}

TEST(GainControlAdaptive, AnalogLevelStepsAtTheEdgesOfItsCountersAndLimits) {
  std::mt19937 rng(2823);
  std::vector<Record> cases;
  for (int n = 0; n < 400; ++n) cases.push_back(AnalogCase(rng, n));
  // The slope segments over the whole range of levels, far below the lower
  // limits with the too-low counter about to fire.
  for (int level = 0; level <= 255; level += 15) {
    for (bool outer : {true, false}) {
      Record c = AnalogCase(rng, 0);
      c["firstCall"] = {0};
      c["echo"] = {0};
      c["muteGuardMs"] = {0};
      c["env"].assign(20, 1000000);
      c["envSum"] = {0};
      c["micVol"] = c["in_level"] = {std::max(level, 26)};
      c["vad_log_ratio"] = {2048};
      c["vadThreshold"] = {400};
      c["vad_stdLongTerm"] = {6000};
      c["Rxx160_LPw32"] = {outer ? 1000000 : 9000000};
      c["Rxx160w32"] = c["Rxx160_LPw32"];
      c["Rxx16w32_array"].assign(10, c["Rxx160_LPw32"][0]);
      c["msTooLow"] = {outer ? 339 : 519};
      c["activeSpeech"] = {252};
      cases.push_back(c);
    }
  }
  // Each slope segment's edge and the value below it, found as a level and
  // an initial maximum that give exactly that ratio. The curve is nearly
  // continuous there, so only a wide level range (up to 65535) shows which
  // segment was taken.
  const Record far_below = cases[cases.size() - 2];
  for (int edge : {1312, 2622, 3933, 5244, 6555, 7865, 12125}) {
    for (int w : {edge - 1, edge}) {
      for (int64_t level = 40000; level <= 65535; ++level) {
        const int64_t max_init = (level << 14) / w;
        if (max_init <= level || (level << 14) / max_init != w) continue;
        Record c = far_below;
        c["maxAnalog"] = {65535};
        c["maxLevel"] = {65535 + 16383};
        c["minOutput"] = {3000};
        c["zeroCtrlMax"] = {65535};
        c["micVol"] = c["in_level"] = {level};
        c["maxInit"] = {max_init};
        cases.push_back(c);
        break;
      }
    }
  }
  // Saturation counted only past 875 (in units of 2^20): ten envelopes of
  // 876 tip an accumulator of 16300 over 25000.
  {
    Record c = AnalogCase(rng, 1);
    c["env"].assign(20, int64_t{876} << 20);
    c["envSum"] = {16300};
    cases.push_back(c);
  }
  // A microphone counts as muted only while the envelopes sum below 500.
  for (int64_t each : {49, 50}) {
    Record c = AnalogCase(rng, 1);
    c["env"].assign(20, each);
    c["msZero"] = {500};
    cases.push_back(c);
  }
  CompareCalls(cases, "analog adaptation");
}

}  // namespace

namespace {

// Loud 500 Hz blocks through the adaptive digital mode: the index of the
// block at which the virtual level first drops (the saturation step).
int FirstLevelDrop(bool leading_silence) {
  void* agc = nullptr;
  EXPECT_EQ(OstraAgc_Create(&agc), 0);
  EXPECT_EQ(OstraAgc_Init(agc, 0, 255, ostra_agc::kAgcModeAdaptiveDigital, 16000), 0);
  int32_t level = 127;
  int drop = -1;
  const std::vector<int16_t> loud = ostra_test::Sine(16000, 500, 32767, 160);
  for (int b = leading_silence ? -1 : 0; b < 8 && drop < 0; ++b) {
    std::vector<int16_t> x = b < 0 ? std::vector<int16_t>(160, 0) : loud;
    int32_t virtual_level = 0;
    EXPECT_EQ(OstraAgc_VirtualMic(agc, x.data(), nullptr, 160, level, &virtual_level), 0);
    std::vector<int16_t> out(160);
    int32_t next = 0;
    uint8_t saturated = 0;
    EXPECT_EQ(OstraAgc_Process(agc, x.data(), nullptr, 160, out.data(), nullptr, virtual_level, &next, 0, &saturated),
              0);
    if (b >= 0 && next < virtual_level) drop = b;
    level = next;
  }
  OstraAgc_Free(agc);
  return drop;
}

TEST(GainControlAdaptive, ALowLevelBlockLeavesNoLagInTheMeasurements) {
  // A silent block skips the level step; the loud blocks after it must
  // still be judged on their own envelopes, so saturation strikes on the
  // same loud block as without the silence (the third: 10 x 1023 a block
  // against 25000, less the decay).
  EXPECT_EQ(FirstLevelDrop(false), 2);
  EXPECT_EQ(FirstLevelDrop(true), 2);
}

}  // namespace

namespace {

// The analog target the adaptive modes derive from the compression.
int AdaptiveAnalogTarget(int compression) { return std::max(4, 4 + (5 * compression + 5) / 11); }

TEST(GainControlAdaptive, GainTablesOfEveryModeFollowTheirFormulas) {
  std::vector<Record> cases;
  // Compression 0..90 with the adaptive modes' analog target, the fixed
  // mode's compression plus target (up to 121) with itself as target, and
  // past the curve's end (refused).
  for (int c = 0; c <= 90; c += 3) {
    for (int t : {0, 3, 17, 31}) {
      for (int limiter : {0, 1}) {
        cases.push_back({{"step", {4}}, {"compression", {c}}, {"target", {t}}, {"limiter", {limiter}},
                         {"analog_target", {AdaptiveAnalogTarget(c)}}});
        cases.push_back({{"step", {4}}, {"compression", {c + t}}, {"target", {t}}, {"limiter", {limiter}},
                         {"analog_target", {c + t}}});
      }
    }
  }
  for (int c : {185, 186, 187, 191}) {
    cases.push_back({{"step", {4}}, {"compression", {c}}, {"target", {3}}, {"limiter", {1}},
                     {"analog_target", {AdaptiveAnalogTarget(c)}}});
  }
  // A target 13 dB above the analog target (-17 dBFS against 4) is a curve
  // that only attenuates: about -13 dB everywhere, nowhere near unity.
  int32_t attenuating[32];
  ASSERT_EQ(ostra_agc::CalculateGainTable(attenuating, 0, 17, 0, 4), 0);
  for (int32_t g : attenuating) EXPECT_NEAR(20 * std::log10(g / 65536.0), -13.0, 0.2);

  const std::vector<Record> expected = ostra_test::RunReferenceRecords("agc_adaptive_reference.py", cases);
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    Record& c = cases[i];
    int32_t gains[32] = {};
    Record actual;
    actual["result"] = {ostra_agc::CalculateGainTable(
        gains, static_cast<int16_t>(c["compression"][0]), static_cast<int16_t>(c["target"][0]),
        static_cast<uint8_t>(c["limiter"][0]), static_cast<int16_t>(c["analog_target"][0]))};
    if (actual["result"][0] == 0) actual["gains"].assign(gains, gains + 32);
    ostra_test::ExpectRecordMatches(expected[i], actual, "gain table " + std::to_string(c["compression"][0]) + "/" +
                                                             std::to_string(c["target"][0]));
  }
}

TEST(GainControlAdaptive, CompressorOfTheAdaptiveModesSampleForSample) {
  // The slow capacitor of the adaptive modes starts high and falls only on
  // steady input that the level adapter did not call low: speech with a far
  // end talking now and then, low-level flags on some pieces, both bands at
  // 32 kHz.
  std::vector<Record> cases;
  std::mt19937 rng(2824);
  for (int fs : {8000, 16000, 32000}) {
    for (int mode : {1, 2}) {
      const int n = PieceOf(fs);
      const int pieces = 60;
      std::vector<int16_t> low = ostra_test::SpeechLike(fs, n * pieces / 2, 3000, rng());
      const std::vector<int16_t> loud = ostra_test::SpeechLike(fs, n * pieces / 2, 25000, rng());
      low.insert(low.end(), loud.begin(), loud.end());
      Record c;
      c["step"] = {5};
      c["fs"] = {fs};
      c["mode"] = {mode};
      c["compression"] = {9};
      c["target"] = {3};
      c["limiter"] = {1};
      c["analog_target"] = {AdaptiveAnalogTarget(9)};
      c["low"] = Samples(low);
      if (fs == 32000) c["high"] = Samples(ostra_test::SpeechLike(fs, n * pieces, 8000, rng()));
      std::vector<int16_t> far = ostra_test::SpeechLike(fs, n * pieces, 12000, rng());
      for (int p = 0; p < pieces; ++p) {
        if ((p / 10) % 2) std::fill(far.begin() + p * n, far.begin() + (p + 1) * n, 0);
      }
      c["far"] = Samples(far);
      for (int p = 0; p < pieces; ++p) c["low_level"].push_back(p % 7 == 3);
      cases.push_back(c);
    }
  }
  const std::vector<Record> expected = ostra_test::RunReferenceRecords("agc_adaptive_reference.py", cases);
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    Record& c = cases[i];
    const int fs = static_cast<int>(c["fs"][0]);
    const int n = PieceOf(fs);
    ostra_agc::DigitalAgc stt;
    ASSERT_EQ(ostra_agc::InitDigital(&stt, static_cast<int16_t>(c["mode"][0])), 0);
    ASSERT_EQ(ostra_agc::CalculateGainTable(stt.gainTable, 9, 3, 1, static_cast<int16_t>(c["analog_target"][0])), 0);
    std::vector<int16_t> low(c["low"].begin(), c["low"].end()), high(c["high"].begin(), c["high"].end());
    std::vector<int16_t> far(c["far"].begin(), c["far"].end());
    for (size_t p = 0; p * n < low.size(); ++p) {
      ASSERT_EQ(ostra_agc::AddFarendToDigital(&stt, far.data() + p * n, n), 0);
      int16_t* h = high.empty() ? nullptr : high.data() + p * n;
      ASSERT_EQ(ostra_agc::ProcessDigital(&stt, low.data() + p * n, h, low.data() + p * n, h, fs,
                                          static_cast<int16_t>(c["low_level"][p])),
                0);
    }
    Record actual;
    actual["fs"] = {fs};
    actual["low"] = Samples(low);
    actual["high"] = Samples(high);
    actual["gain"] = {stt.gain};
    actual["capacitorSlow"] = {stt.capacitorSlow};
    actual["capacitorFast"] = {stt.capacitorFast};
    ostra_test::ExpectRecordMatches(expected[i], actual,
                                    "compressor " + std::to_string(fs) + " Hz mode " + std::to_string(c["mode"][0]));
  }
}

}  // namespace

namespace {

TEST(GainControlAdaptive, CapturePathOfTheAdaptiveModesSampleForSample) {
  // Through the controller's own calls: a quiet talker, then a loud one,
  // then a pause and a clipped burst, with the recommended level fed back
  // each block. Level steps, the compressor and the queue between the
  // measurement and the processing all have to line up, for both bands at
  // 32 kHz.
  std::vector<Record> cases;
  std::mt19937 rng(2825);
  for (int fs : {8000, 16000, 32000}) {
    for (int mode : {1, 2}) {
      // At 32 kHz the bands are 16 kHz each; the upper one carries quieter
      // speech of its own.
      const int band = std::min(fs, 16000);
      std::vector<int16_t> x = ostra_test::SpeechLike(band, band * 3, 1200, rng());
      const auto loud = ostra_test::SpeechLike(band, band * 3, 26000, rng());
      x.insert(x.end(), loud.begin(), loud.end());
      x.insert(x.end(), band, 0);
      const auto burst = ostra_test::Sine(band, 400, 32767, band / 2);
      x.insert(x.end(), burst.begin(), burst.end());
      Record c;
      c["step"] = {6};
      c["fs"] = {fs};
      c["mode"] = {mode};
      c["low"] = Samples(x);
      if (fs == 32000) c["high"] = Samples(ostra_test::SpeechLike(band, static_cast<int>(x.size()), 6000, rng()));
      cases.push_back(c);
    }
  }
  const std::vector<Record> expected = ostra_test::RunReferenceRecords("agc_adaptive_reference.py", cases);
  ASSERT_EQ(expected.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    Record& c = cases[i];
    const int fs = static_cast<int>(c["fs"][0]);
    const int mode = static_cast<int>(c["mode"][0]);
    const int n = std::min(fs, 16000) / 100;  // per band at 32 kHz
    void* agc = nullptr;
    ASSERT_EQ(OstraAgc_Create(&agc), 0);
    ASSERT_EQ(OstraAgc_Init(agc, 0, 255, static_cast<int16_t>(mode), fs), 0);
    std::vector<int16_t> x(c["low"].begin(), c["low"].end());
    std::vector<int16_t> h(c["high"].begin(), c["high"].end());
    Record actual;
    actual["fs"] = {fs};
    int32_t level = mode == 2 ? 127 : 255;
    for (size_t at = 0; at + n <= x.size(); at += n) {
      int16_t* block = x.data() + at;
      int16_t* upper = h.empty() ? nullptr : h.data() + at;
      if (mode == 2) {
        int32_t virtual_level = 0;
        ASSERT_EQ(OstraAgc_VirtualMic(agc, block, upper, static_cast<int16_t>(n), level, &virtual_level), 0);
        level = virtual_level;
      } else {
        ASSERT_EQ(OstraAgc_AddMic(agc, block, upper, static_cast<int16_t>(n)), 0);
      }
      int32_t next = 0;
      uint8_t saturated = 0;
      ASSERT_EQ(OstraAgc_Process(agc, block, upper, static_cast<int16_t>(n), block, upper, level, &next, 0,
                                 &saturated),
                0);
      level = next;
      actual["levels"].push_back(level);
    }
    OstraAgc_Free(agc);
    // The run has to move the level both ways to show anything.
    const auto& levels = actual["levels"];
    EXPECT_GT(*std::max_element(levels.begin(), levels.end()) - *std::min_element(levels.begin(), levels.end()), 20)
        << fs << " Hz mode " << mode;
    actual["low"] = Samples(x);
    actual["high"] = Samples(h);
    ostra_test::ExpectRecordMatches(expected[i], actual,
                                    "capture path " + std::to_string(fs) + " Hz mode " + std::to_string(mode));
  }
}

}  // namespace
