// The mobile echo control core's adaptation, one block step at a time, against
// a second writing of the rules in Python (aecm_adaptation_reference.py): each
// case sets the core's state from a seeded generator (plus a few chosen
// cases at the branch edges), runs one step and compares every value the
// step leaves.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "ostra/modules/audio_processing/aecm_core.h"
#include "ostra/modules/audio_processing/audio_tables.h"
#include "tests/ostra/modules/audio_processing/ReferenceRunner.h"
#include "tests/ostra/modules/audio_processing/StateFields.h"

namespace {

using ostra_test::DumpFields;
using ostra_test::Field;
using ostra_test::LoadFields;
using ostra_test::Record;

enum Step { kEnergies = 0, kUpdate = 1, kSupGain = 2, kWiener = 3, kNoise = 4, kTables = 5, kSpectrum = 6 };

// The core state the steps read or write, by the names the script uses.
std::vector<Field> CoreFields(AecmCore* a) {
  return {
      {"mult", &a->mult, 1, Field::kI16},
      {"startupState", &a->startupState, 1, Field::kI16},
      {"dfaNoisyQDomain", &a->dfaNoisyQDomain, 1, Field::kI16},
      {"dfaCleanQDomain", &a->dfaCleanQDomain, 1, Field::kI16},
      {"dfaCleanQDomainOld", &a->dfaCleanQDomainOld, 1, Field::kI16},
      {"nearLogEnergy", a->nearLogEnergy, MAX_BUF_LEN, Field::kI16},
      {"echoAdaptLogEnergy", a->echoAdaptLogEnergy, MAX_BUF_LEN, Field::kI16},
      {"echoStoredLogEnergy", a->echoStoredLogEnergy, MAX_BUF_LEN, Field::kI16},
      {"farLogEnergy", &a->farLogEnergy, 1, Field::kI16},
      {"farEnergyMin", &a->farEnergyMin, 1, Field::kI16},
      {"farEnergyMax", &a->farEnergyMax, 1, Field::kI16},
      {"farEnergyMaxMin", &a->farEnergyMaxMin, 1, Field::kI16},
      {"farEnergyVAD", &a->farEnergyVAD, 1, Field::kI16},
      {"farEnergyMSE", &a->farEnergyMSE, 1, Field::kI16},
      {"vadUpdateCount", &a->vadUpdateCount, 1, Field::kI16},
      {"currentVADValue", &a->currentVADValue, 1, Field::kInt},
      {"firstVAD", &a->firstVAD, 1, Field::kInt},
      {"channelStored", a->channelStored, PART_LEN1, Field::kI16},
      {"channelAdapt16", a->channelAdapt16, PART_LEN1, Field::kI16},
      {"channelAdapt32", a->channelAdapt32, PART_LEN1, Field::kI32},
      {"mseChannelCount", &a->mseChannelCount, 1, Field::kI16},
      {"mseStoredOld", &a->mseStoredOld, 1, Field::kI32},
      {"mseAdaptOld", &a->mseAdaptOld, 1, Field::kI32},
      {"mseThreshold", &a->mseThreshold, 1, Field::kI32},
      {"supGain", &a->supGain, 1, Field::kI16},
      {"supGainOld", &a->supGainOld, 1, Field::kI16},
      {"supGainErrParamA", &a->supGainErrParamA, 1, Field::kI16},
      {"supGainErrParamD", &a->supGainErrParamD, 1, Field::kI16},
      {"supGainErrParamDiffAB", &a->supGainErrParamDiffAB, 1, Field::kI16},
      {"supGainErrParamDiffBD", &a->supGainErrParamDiffBD, 1, Field::kI16},
      {"echoFilt", a->echoFilt, PART_LEN1, Field::kI32},
      {"nearFilt", a->nearFilt, PART_LEN1, Field::kI16},
      {"noiseEst", a->noiseEst, PART_LEN1, Field::kI32},
      {"noiseEstTooLowCtr", a->noiseEstTooLowCtr, PART_LEN1, Field::kInt},
      {"noiseEstTooHighCtr", a->noiseEstTooHighCtr, PART_LEN1, Field::kInt},
      {"noiseEstCtr", &a->noiseEstCtr, 1, Field::kI16},
      {"seed", &a->seed, 1, Field::kU32},
  };
}

void Load(AecmCore* core, const Record& record) { LoadFields(CoreFields(core), record); }

void Dump(AecmCore* core, Record* record) { DumpFields(CoreFields(core), record); }

// A core whose whole state is in the record, so that the script sees
// exactly what the code sees.
class CoreCase {
 public:
  explicit CoreCase(int rate) {
    EXPECT_EQ(OstraAecm_CreateCore(&core_), 0);
    EXPECT_EQ(OstraAecm_InitCore(core_, rate), 0);
  }
  ~CoreCase() { OstraAecm_FreeCore(core_); }
  AecmCore* core() { return core_; }

 private:
  AecmCore* core_ = nullptr;
};

std::vector<int64_t> Values(int n, std::mt19937& rng, int64_t lo, int64_t hi) {
  std::uniform_int_distribution<int64_t> d(lo, hi);
  std::vector<int64_t> v(n);
  for (auto& x : v) x = d(rng);
  return v;
}

// Magnitudes spread over many octaves (each value shifted down by a random
// amount), with some zero bins: the normalisation shifts all get exercised.
std::vector<int64_t> Magnitudes(int n, std::mt19937& rng, int max_bits) {
  std::vector<int64_t> v(n);
  for (auto& x : v) {
    const int bits = std::uniform_int_distribution<int>(0, max_bits)(rng);
    x = bits == 0 ? 0 : std::uniform_int_distribution<int64_t>(int64_t{1} << (bits - 1), (int64_t{1} << bits) - 1)(rng);
  }
  return v;
}

// Runs the step on the code and the script for every case and compares.
void CompareStep(std::vector<Record> cases, const char* what) {
  std::vector<Record> actual;
  for (Record& c : cases) {
    CoreCase holder(c["mult"][0] * 8000);
    AecmCore* core = holder.core();
    Load(core, c);
    Dump(core, &c);  // the script starts from the whole state, defaults included
    Record out;
    std::vector<uint16_t> far(c["far"].begin(), c["far"].end());
    const int far_q = static_cast<int>(c["far_q"][0]);
    std::vector<int32_t> echo(PART_LEN1, 0);
    if (c.count("echo_est")) std::copy(c["echo_est"].begin(), c["echo_est"].end(), echo.begin());
    switch (c["step"][0]) {
      case kEnergies: {
        OstraAecm_CalcEnergies(core, far.data(), far_q, static_cast<uint32_t>(c["near_ener"][0]), echo.data());
        out["mu"] = {OstraAecm_CalcStepSize(core)};
        break;
      }
      case kUpdate: {
        std::vector<uint16_t> dfa(c["dfa"].begin(), c["dfa"].end());
        OstraAecm_UpdateChannel(core, far.data(), far_q, dfa.data(), static_cast<int16_t>(c["mu"][0]), echo.data());
        break;
      }
      case kSupGain:
        OstraAecm_CalcSuppressionGain(core);
        break;
      case kWiener: {
        std::vector<uint16_t> clean(c["dfaClean"].begin(), c["dfaClean"].end());
        int16_t hnl[PART_LEN1];
        out["numPosCoef"] = {OstraAecm_CalcWienerGain(core, echo.data(), clean.data(), far_q, hnl)};
        out["hnl"].assign(hnl, hnl + PART_LEN1);
        break;
      }
      case kNoise: {
        std::vector<uint16_t> clean(c["dfaClean"].begin(), c["dfaClean"].end());
        std::vector<int16_t> hnl(c["hnl"].begin(), c["hnl"].end());
        std::vector<int16_t> efw(c["efw"].begin(), c["efw"].end());
        OstraAecm_ComfortNoise(core, clean.data(), hnl.data(), efw.data());
        out["efw"].assign(efw.begin(), efw.end());
        break;
      }
      case kSpectrum: {
        std::vector<int16_t> time(c["time"].begin(), c["time"].end());
        int16_t freq[2 * PART_LEN1];
        uint16_t magn[PART_LEN1];
        uint32_t sum = 0;
        out["q"] = {OstraAecm_TimeToFrequency(core, time.data(), freq, magn, &sum)};
        out["freq"].assign(freq, freq + 2 * PART_LEN1);
        out["magn"].assign(magn, magn + PART_LEN1);
        out["sum"] = {sum};
        break;
      }
    }
    Dump(core, &out);
    out["echo_est"].assign(echo.begin(), echo.end());
    actual.push_back(out);
  }
  const std::vector<Record> expected = ostra_test::RunReferenceRecords("aecm_adaptation_reference.py", cases);
  ASSERT_EQ(expected.size(), actual.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    ostra_test::ExpectRecordMatches(expected[i], actual[i], std::string(what) + " case " + std::to_string(i));
  }
}

Record BaseCase(Step step, int mult, std::mt19937& rng) {
  Record c;
  c["step"] = {step};
  c["mult"] = {mult};
  c["far_q"] = {std::uniform_int_distribution<int>(0, 4)(rng)};
  c["far"] = Magnitudes(PART_LEN1, rng, 16);
  return c;
}

TEST(EchoControlMobileAdaptation, EnergiesActivityAndStepSizeFollowTheRules) {
  std::mt19937 rng(2811);
  std::vector<Record> cases;
  for (int n = 0; n < 48; ++n) {
    Record c = BaseCase(kEnergies, 1 + n % 2, rng);
    const int startup = (n / 2) % 3;
    c["startupState"] = {startup};
    c["dfaNoisyQDomain"] = {std::uniform_int_distribution<int>(0, 8)(rng)};
    // Quiet far ends stay below the activity floor, loud ones pass it.
    if (n % 6 == 5) c["far"] = Magnitudes(PART_LEN1, rng, 4);
    c["far_q"] = {std::uniform_int_distribution<int>(0, 10)(rng)};
    c["near_ener"] = {std::uniform_int_distribution<int64_t>(0, 0x7FFFFFFF)(rng) >> (n % 20)};
    const bool fresh = n % 8 == 0;
    c["farEnergyMin"] = {fresh ? 32767 : Values(1, rng, 900, 3500)[0]};
    c["farEnergyMax"] = {fresh ? -32768 : Values(1, rng, 1500, 5000)[0]};
    c["farEnergyMaxMin"] = {c["farEnergyMax"][0] - c["farEnergyMin"][0]};
    c["farEnergyVAD"] = Values(1, rng, 1025, 4000);
    c["vadUpdateCount"] = {n % 5 == 0 ? 1025 : Values(1, rng, 0, 1024)[0]};
    c["currentVADValue"] = {n % 3 == 0};
    c["firstVAD"] = {n % 4 == 1};
    c["channelStored"] = Values(PART_LEN1, rng, 0, 4400);
    c["channelAdapt16"] = Values(PART_LEN1, rng, 0, 4400);
    c["nearLogEnergy"] = Values(MAX_BUF_LEN, rng, 0, 6000);
    c["echoAdaptLogEnergy"] = Values(MAX_BUF_LEN, rng, 0, 6000);
    c["echoStoredLogEnergy"] = Values(MAX_BUF_LEN, rng, 0, 6000);
    cases.push_back(c);
  }
  // A silent far end: every log is that of zero.
  Record silent = cases[0];
  silent["far"].assign(PART_LEN1, 0);
  silent["near_ener"] = {0};
  cases.push_back(silent);
  CompareStep(cases, "energies");
}

TEST(EchoControlMobileAdaptation, ChannelUpdateAndTheStoredOrAdaptiveChoice) {
  std::mt19937 rng(2812);
  std::vector<Record> cases;
  int store_or_reset = 0;
  for (int n = 0; n < 72; ++n) {
    Record c = BaseCase(kUpdate, 1 + n % 2, rng);
    c["mu"] = {n % 11};
    c["dfaNoisyQDomain"] = {std::uniform_int_distribution<int>(0, 6)(rng)};
    c["dfa"] = Magnitudes(PART_LEN1, rng, 15);
    std::vector<int64_t> adapt = Magnitudes(PART_LEN1, rng, 31);
    c["channelAdapt32"] = adapt;
    std::vector<int64_t> adapt16;
    for (int64_t v : adapt) adapt16.push_back(v >> 16);
    c["channelAdapt16"] = adapt16;
    c["channelStored"] = Values(PART_LEN1, rng, 0, 4400);
    std::vector<int64_t> echo;
    for (int i = 0; i < PART_LEN1; ++i) echo.push_back(c["channelStored"][i] * c["far"][i]);
    c["echo_est"] = echo;
    // The choice between channels: start-up with activity stores at once;
    // later the counter, the two errors and the threshold decide.
    const int regime = n % 6;
    c["startupState"] = {regime == 0 ? 0 : 1 + n % 2};
    c["currentVADValue"] = {regime == 0 || n % 4 != 3};
    c["farEnergyMSE"] = {2000};
    c["farLogEnergy"] = {regime == 5 ? 1500 : 2600};
    c["mseChannelCount"] = {regime == 4 ? 10 : 29};
    std::vector<int64_t> near = Values(MAX_BUF_LEN, rng, 2000, 4000);
    const int64_t stored_spread = regime == 1 ? 20 : 400;
    const int64_t adapt_spread = regime == 1 ? 400 : (regime == 3 ? 380 : 20);
    std::vector<int64_t> stored_log, adapt_log;
    for (int64_t v : near) {
      stored_log.push_back(v + std::uniform_int_distribution<int64_t>(-stored_spread, stored_spread)(rng));
      adapt_log.push_back(v + std::uniform_int_distribution<int64_t>(-adapt_spread, adapt_spread)(rng));
    }
    c["nearLogEnergy"] = near;
    c["echoStoredLogEnergy"] = stored_log;
    c["echoAdaptLogEnergy"] = adapt_log;
    c["mseStoredOld"] = {regime == 1 ? 100 : 4000};
    c["mseAdaptOld"] = {regime == 1 ? 4000 : 100};
    c["mseThreshold"] = {n % 12 < 6 ? 0x7FFFFFFF : Values(1, rng, 2000, 9000)[0]};
    store_or_reset += regime <= 3;
    cases.push_back(c);
  }
  ASSERT_GT(store_or_reset, 0);
  // A channel bin adapted down to zero over a zero far bin (the shift for
  // that product would be the whole word), next to bins that do adapt.
  Record zero = cases[7];
  zero["channelAdapt32"][0] = zero["channelAdapt16"][0] = 0;
  zero["far"][0] = 0;
  zero["channelAdapt32"][1] = zero["channelAdapt16"][1] = 0;
  zero["far"][1] = 30000;
  zero["dfa"][1] = 20000;
  cases.push_back(zero);
  // The two channel comparisons one step either side of their edges: the
  // adaptive error is 640 over the 20 blocks, the stored error 579 (reset,
  // 32 x 579 just under 29 x 640), 580 (neither) or 707 and 706 (store
  // against a 32 x 640 = 20480 that 29 x 707 passes and 29 x 706 does not).
  for (int64_t stored_error : {579, 580, 706, 707}) {
    Record edge = cases[8];
    edge["startupState"] = {2};
    edge["currentVADValue"] = {1};
    edge["mseChannelCount"] = {29};
    edge["farLogEnergy"] = {2600};
    edge["farEnergyMSE"] = {2000};
    edge["nearLogEnergy"].assign(MAX_BUF_LEN, 3000);
    edge["echoAdaptLogEnergy"].assign(MAX_BUF_LEN, 3032);
    edge["echoStoredLogEnergy"].assign(MAX_BUF_LEN, 3000);
    for (int i = 0; i < 20; ++i) edge["echoStoredLogEnergy"][i] -= stored_error / 20 + (i < stored_error % 20);
    const bool reset_side = stored_error < 600;
    edge["mseStoredOld"] = {reset_side ? 100 : 4000};
    edge["mseAdaptOld"] = {reset_side ? 4000 : 100};
    edge["mseThreshold"] = {5000};
    cases.push_back(edge);
  }
  CompareStep(cases, "update");
}

TEST(EchoControlMobileAdaptation, SuppressionGainOverTheErrorBands) {
  std::mt19937 rng(2813);
  std::vector<Record> cases;
  // Error distances at and around the band edges, for every echo mode.
  const int distances[] = {0, 1, 150, 199, 200, 201, 300, 399, 400, 401, 2000};
  for (int mode = 0; mode <= 4; ++mode) {
    for (int d : distances) {
      for (int vad = 0; vad <= 1; ++vad) {
        CoreCase holder(8000);
        OstraAecm_SetModeGains(holder.core(), mode);
        Record c;
        Dump(holder.core(), &c);
        c["step"] = {kSupGain};
        c["far"].assign(PART_LEN1, 0);
        c["far_q"] = {0};
        c["currentVADValue"] = {vad};
        const int64_t near = Values(1, rng, 1000, 5000)[0];
        c["nearLogEnergy"][0] = near;
        c["echoStoredLogEnergy"][0] = (d % 2) ? near + d : near - d;
        c["supGain"] = Values(1, rng, 0, 12 * (32 << mode));
        c["supGainOld"] = Values(1, rng, 0, 12 * (32 << mode));
        cases.push_back(c);
      }
    }
  }
  CompareStep(cases, "suppression gain");
}

TEST(EchoControlMobileAdaptation, WienerGainPerBinAtBothRates) {
  std::mt19937 rng(2814);
  std::vector<Record> cases;
  const int64_t gains[] = {0, 1, 32, 256, 1000, 3072, 6144};
  for (int n = 0; n < 56; ++n) {
    Record c = BaseCase(kWiener, 1 + n % 2, rng);
    c["far_q"] = {std::uniform_int_distribution<int>(0, 8)(rng)};
    c["supGain"] = {gains[n % 7]};
    std::vector<int64_t> echo;
    const std::vector<int64_t> channel = Values(PART_LEN1, rng, 0, 4400);
    for (int i = 0; i < PART_LEN1; ++i) echo.push_back(channel[i] * c["far"][i]);
    c["echo_est"] = echo;
    c["echoFilt"] = Magnitudes(PART_LEN1, rng, 28);
    c["nearFilt"] = Magnitudes(PART_LEN1, rng, n % 4 == 0 ? 4 : 15);
    c["dfaClean"] = Magnitudes(PART_LEN1, rng, 15);
    // Q domains that rise, fall and stay, so the near smoothing rescales.
    const int q = std::uniform_int_distribution<int>(0, 12)(rng);
    c["dfaCleanQDomain"] = {q};
    c["dfaCleanQDomainOld"] = {std::clamp(q + (n % 5) - 2 - (n % 3 == 0 ? 6 : 0), 0, 14)};
    cases.push_back(c);
  }
  // A silent echo estimate passes everything; a silent near end with an
  // echo estimate removes everything.
  Record pass = cases[0];
  pass["echo_est"].assign(PART_LEN1, 0);
  pass["echoFilt"].assign(PART_LEN1, 0);
  cases.push_back(pass);
  Record block = cases[1];
  block["nearFilt"].assign(PART_LEN1, 0);
  block["dfaClean"].assign(PART_LEN1, 0);
  cases.push_back(block);
  CompareStep(cases, "wiener gain");
}

TEST(EchoControlMobileAdaptation, ComfortNoiseFloorTrackingAndPhases) {
  std::mt19937 rng(2815);
  std::vector<Record> cases;
  for (int n = 0; n < 40; ++n) {
    Record c = BaseCase(kNoise, 1 + n % 2, rng);
    const int q = std::uniform_int_distribution<int>(0, 12)(rng);
    c["dfaCleanQDomain"] = {q};
    c["dfaClean"] = Magnitudes(PART_LEN1, rng, n % 5 == 0 ? 3 : 14);
    // Floors from tiny (the counted steps) to past the 16-bit cap, counters
    // anywhere before their fifth step, the fast and the slow tracking.
    std::vector<int64_t> floor = Magnitudes(PART_LEN1, rng, 12 + q + (n % 3));
    c["noiseEst"] = floor;
    c["noiseEstTooLowCtr"] = Values(PART_LEN1, rng, 0, 4);
    c["noiseEstTooHighCtr"] = Values(PART_LEN1, rng, 0, 4);
    c["noiseEstCtr"] = {n % 4 == 0 ? 99 : (n % 4 == 1 ? 100 : Values(1, rng, 0, 120)[0])};
    c["seed"] = Values(1, rng, 0, 0x7FFFFFFF);
    std::vector<int64_t> hnl = Values(PART_LEN1, rng, 0, 16384);
    for (int i = 0; i < PART_LEN1; i += 3) hnl[i] = (n % 2) ? 0 : 16384;
    c["hnl"] = hnl;
    c["efw"] = Values(2 * PART_LEN1, rng, n % 6 == 0 ? -32768 : -2000, n % 6 == 0 ? 32767 : 2000);
    cases.push_back(c);
  }
  CompareStep(cases, "comfort noise");

  Record tables;
  tables["step"] = {kTables};
  const Record expected = ostra_test::RunReferenceRecords("aecm_adaptation_reference.py", {tables}).at(0);
  EXPECT_EQ(expected.at("cos"), std::vector<int64_t>(OstraAecm_kCosTable, OstraAecm_kCosTable + 360));
  EXPECT_EQ(expected.at("sin"), std::vector<int64_t>(OstraAecm_kSinTable, OstraAecm_kSinTable + 360));
}

TEST(EchoControlMobileAdaptation, SpectrumAndMagnitudesOfAnAnalysisBuffer) {
  std::mt19937 rng(2816);
  std::vector<Record> cases;
  for (int n = 0; n < 40; ++n) {
    Record c = BaseCase(kSpectrum, 1, rng);
    // From a few LSBs to full scale (the normalisation shift from 14 to 0),
    // noise, tones and a block pinned at -32768.
    const int64_t peak = (int64_t{1} << (1 + n % 16)) - 1;
    std::vector<int64_t> x = Values(PART_LEN2, rng, -peak, peak);
    if (n % 5 == 1) {
      for (int i = 0; i < PART_LEN2; ++i) x[i] = static_cast<int64_t>(peak * std::sin(0.3 * i * (1 + n % 7)));
    }
    c["time"] = x;
    cases.push_back(c);
  }
  Record silent = cases[0];
  silent["time"].assign(PART_LEN2, 0);
  cases.push_back(silent);
  Record pinned = cases[0];
  pinned["time"].assign(PART_LEN2, -32768);
  cases.push_back(pinned);
  CompareStep(cases, "spectrum");
}

}  // namespace
