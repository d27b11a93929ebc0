// The echo canceller core's figures, apart from its signal path: the power
// levels and the ERL, ERLE and A_NLP statistics kept while metrics are on,
// the delay histogram's median and spread, and the delay-quality measure
// kept while delay logging is on.
#include "ostra/modules/audio_processing/aec_core_metrics.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace ostra {
namespace {

// The floor starts far above real frame levels, so the first non-silent frame in UpdateLevel
// replaces it.
void InitLevel(AecPowerLevel* level) {
  level->sfrsum = 0;
  level->sfrcounter = 0;
  level->framelevel = 0;
  level->frsum = 0;
  level->frcounter = 0;
  level->minlevel = 1.0e17f;
  level->averagelevel = 0;
}

// The extremes start crossed so that the first ordinary value sets both. The -100 matches the
// lowest figure RatioDb can give: a ratio of 0 becomes 10 * log10(1e-10).
void InitStats(AecStats* stats) {
  stats->instant = -100.0f;
  stats->average = -100.0f;
  stats->max = -100.0f;
  stats->min = 100.0f;
  stats->sum = 0;
  stats->hisum = 0;
  stats->himean = -100.0f;
  stats->counter = 0;
  stats->hicounter = 0;
}

// A level ratio in dB, or false when it has no finite value: a silent
// reference, or a noise floor estimate above its average. Such a figure is
// left out of the statistics rather than entering them as NaN or infinity.
bool RatioDb(float num, float den, float* db) {
  const float ratio = num / den;
  // Both comparisons are negated so that a NaN operand fails them as well. The quotient is formed
  // beforehand but is not used when this test rejects it.
  if (!(den > 0) || !(num >= 0) || !std::isfinite(ratio)) return false;
  *db = 10.0f * std::log10(ratio + 1e-10f);
  return true;
}

// The average already includes v when v is compared with it, so a first value never enters the
// upper mean. After 10 and then 20 the average is 15, and only 20 counts towards himean.
void TakeStat(AecStats* s, float v) {
  s->instant = v;
  if (v > s->max) s->max = v;
  if (v < s->min) s->min = v;
  s->counter++;
  s->sum += v;
  s->average = s->sum / s->counter;
  if (v > s->average) {
    s->hicounter++;
    s->hisum += v;
    s->himean = s->hisum / s->hicounter;
  }
}

// A negative delay from either estimator counts as no agreement. Otherwise the table is indexed by
// the distance in delay steps, so delays 10 and 12 give table[2], and a distance above 3 gives 0.
float DelayAgreement(int a, int b, const float table[4]) {
  if (a < 0 || b < 0) return 0;
  const int d = std::abs(a - b);
  return d <= 3 ? table[d] : 0.0f;
}

// The drop from qa to qb is measured against the room qa has left below 16384, then divided by
// scale. With qa 8192, qb 4096 and scale 0.8, r is 0.5 / 0.8 = 0.625 and the result 0.375. An
// equal qb gives 1.
float CertaintyAgreement(int qa, int qb, float scale) {
  if (16384 - qa == 0) return 0;
  const float r = (static_cast<float>(qa - qb) / static_cast<float>(16384 - qa)) / scale;
  return 1.0f - std::min(std::max(r, 0.0f), 1.0f);
}

}  // namespace

namespace aec_metrics {

void InitMetrics(AecCore* aec) {
  aec->stateCounter = 0;
  InitLevel(&aec->farlevel);
  InitLevel(&aec->nearlevel);
  InitLevel(&aec->linoutlevel);
  InitLevel(&aec->nlpoutlevel);
  InitStats(&aec->erl);
  InitStats(&aec->erle);
  InitStats(&aec->aNlp);
  InitStats(&aec->rerl);
}

// Clearing partition_counter makes UpdateQuality wait through its settling period again. Values
// lie between 0 and 1, so these extremes give way to the first one.
void InitQuality(AecQuality* q) {
  q->partition_counter = 0;
  q->last_value = 1.0f;
  q->sum = 0;
  q->minimum = 1.0f;
  q->maximum = 0;
  q->count = 0;
}

void UpdateLevel(AecPowerLevel* level, float in[2][kAecPartLen1]) {
  // The first and last bins are purely real and have no mirror image in the full spectrum, so they
  // weigh half as much as the bins between them.
  float energy = (in[0][0] * in[0][0]) / 2 + (in[0][kAecPartLen] * in[0][kAecPartLen]) / 2;
  for (int k = 1; k < kAecPartLen; ++k) energy += in[0][k] * in[0][k] + in[1][k] * in[1][k];
  energy /= kAecPartLen2;
  level->sfrsum += energy;
  level->sfrcounter++;
  if (level->sfrcounter > 4) {
    level->framelevel = level->sfrsum / (4 * kAecPartLen);
    level->sfrsum = 0;
    level->sfrcounter = 0;
    // A silent frame must not touch the floor: a floor of 0 could never grow again by
    // multiplication.
    if (level->framelevel > 0) {
      if (level->framelevel < level->minlevel) {
        level->minlevel = level->framelevel;
      } else {
        // The slow growth lets the floor follow background noise that has become louder. Doubling
        // takes about 700 frames.
        level->minlevel *= 1.001f;
      }
    }
    level->frcounter++;
    level->frsum += level->framelevel;
    if (level->frcounter > 50) {
      level->averagelevel = level->frsum / 50;
      level->frsum = 0;
      level->frcounter = 0;
    }
  }
}

// Relies on the far level having been updated first: its frcounter is 0 when averagelevel has just
// been renewed. It stays 0 for the next few blocks too, which is why sfrcounter is tested as well.
// stateCounter counts the echo blocks since the last reset, so a window with too little echo
// yields no figures.
void UpdateMetrics(AecCore* aec) {
  const float safety = 0.99995f;
  if (aec->echoState) aec->stateCounter++;
  if (aec->farlevel.frcounter != 0) return;
  // The far end must stand well clear of its own floor. A floor of 1000 needs an average above
  // 40000, while one of 400000 needs more than 3200000.
  const float actThreshold = aec->farlevel.minlevel < 300000.0f ? 40.0f : 8.0f;
  if (aec->stateCounter > 100 && aec->farlevel.sfrcounter == 0 &&
      aec->farlevel.averagelevel > actThreshold * aec->farlevel.minlevel) {
    // Subtracting the floor leaves the echo's share of the near end. The factor just below 1 keeps
    // the difference above zero when average and floor are equal.
    const float echo = aec->nearlevel.averagelevel - safety * aec->nearlevel.minlevel;
    float v = 0;
    if (RatioDb(aec->farlevel.averagelevel, aec->nearlevel.averagelevel, &v)) TakeStat(&aec->erl, v);
    if (RatioDb(aec->nearlevel.averagelevel, 2 * aec->linoutlevel.averagelevel, &v)) {
      TakeStat(&aec->aNlp, v);
      // The instant figure of A_NLP measures the echo part alone.
      float instant = 0;
      if (RatioDb(echo, 2 * (aec->linoutlevel.averagelevel - safety * aec->linoutlevel.minlevel), &instant)) {
        aec->aNlp.instant = instant;
      }
    }
    if (RatioDb(echo, 2 * (aec->nlpoutlevel.averagelevel - safety * aec->nlpoutlevel.minlevel), &v)) {
      TakeStat(&aec->erle, v);
    }
  }
  aec->stateCounter = 0;
}

void UpdateQuality(AecQuality* q) {
  // The first 1250 calls only count, so the estimators can settle before their output is judged.
  if (q->partition_counter < 1250) {
    q->partition_counter++;
    return;
  }
  static const float kAB[4] = {0.5f, 0.5f, 0.4f, 0.4f};
  static const float kAC[4] = {0.8f, 0.7f, 0.3f, 0.2f};
  // Estimator a is the reference; b and c are each compared with it in delay and in certainty.
  const int da = OstraDelayEstimator_LastDelay(q->estimator_a);
  const float a1 = DelayAgreement(da, OstraDelayEstimator_LastDelay(q->estimator_b), kAB);
  const float a2 = DelayAgreement(da, OstraDelayEstimator_LastDelay(q->estimator_c), kAC);
  const int qa = OstraDelayEstimator_LastDelayQuality(q->estimator_a);
  const float q1 = CertaintyAgreement(qa, OstraDelayEstimator_LastDelayQuality(q->estimator_b), 0.03f);
  const float q2 = CertaintyAgreement(qa, OstraDelayEstimator_LastDelayQuality(q->estimator_c), 0.8f);
  // Squeezes x into 0.495 to 0.505, so those terms barely matter and a2, used unsqueezed, decides
  // the result. With a1 0.5, a2 0.8 and both certainties 1, the value is about 0.19; with a2 0 it
  // is 1. Lower means better agreement.
  auto g = [](float x) { return 0.5f + 0.01f * (x - 0.5f); };
  const float good = 0.5f * g(a1) * a2 * g(q1) * g(q2);
  const float bad = 0.5f * (1 - g(a1)) * (1 - a2) * (1 - g(q1)) * (1 - g(q2));
  const float value = good + bad == 0 ? 1.0f : 1.0f - good / (good + bad);
  q->last_value = value;
  q->maximum = std::max(q->maximum, value);
  q->minimum = std::min(q->minimum, value);
  q->sum += value;
  q->count++;
}

}  // namespace aec_metrics

void OstraAec_GetEchoStats(AecCore* aec, AecStats* erl, AecStats* erle, AecStats* a_nlp) {
  *erl = aec->erl;
  *erle = aec->erle;
  *a_nlp = aec->aNlp;
}

// Reading consumes the histogram, so each successful call covers the blocks since the previous
// one. An empty histogram is no error: both figures become -1 and the result is 0.
int OstraAec_GetDelayMetricsCore(AecCore* aec, int* median, int* spread) {
  if (aec == nullptr || median == nullptr || spread == nullptr) return -1;
  if (aec->delay_logging_enabled == 0) return -1;
  // mult * 8 is the number of samples per millisecond.
  const int ms_per_block = kAecPartLen / (aec->mult * 8);
  int total = 0;
  for (int v : aec->delay_histogram) total += v;
  if (total == 0) {
    *median = -1;
    *spread = -1;
    return 0;
  }
  // The median is the first bin at which the running count passes half the total. Counts 1, 3, 2
  // in bins 4, 5, 6 give a half of 3 and running sums 1, 4, so bin 5. Taking off the lookahead can
  // make the reported delay negative.
  int index = 0, running = 0;
  const int half = total >> 1;
  for (int i = 0; i < kAecHistogramSize; ++i) {
    running += aec->delay_histogram[i];
    if (running > half) {
      index = i;
      break;
    }
  }
  *median = (index - kAecLookahead) * ms_per_block;
  // The spread is the mean distance from the median bin, rounded to whole blocks before conversion
  // to milliseconds. In the example above it is 3 / 6, which rounds to one block.
  float l1 = 0;
  for (int i = 0; i < kAecHistogramSize; ++i) l1 += static_cast<float>(std::abs(i - index) * aec->delay_histogram[i]);
  *spread = static_cast<int>(l1 / static_cast<float>(total) + 0.5f) * ms_per_block;
  std::memset(aec->delay_histogram, 0, sizeof(aec->delay_histogram));
  return 0;
}

AecQuality* OstraAec_GetQualityInst(AecCore* aec) { return aec == nullptr ? nullptr : aec->quality; }

// Returns how many values the figures cover and starts a new window. partition_counter is left
// alone, so measuring goes on without another settling period. With no values, all three figures
// read 1.
int OstraAec_GetQualityMetrics(AecQuality* q, float* mean, float* minimum, float* maximum) {
  if (q == nullptr || mean == nullptr || minimum == nullptr || maximum == nullptr) return -1;
  const int count = q->count;
  if (count == 0) {
    *mean = *minimum = *maximum = 1.0f;
  } else {
    *mean = q->sum / static_cast<float>(count);
    *minimum = q->minimum;
    *maximum = q->maximum;
  }
  q->sum = 0;
  q->minimum = 1.0f;
  q->maximum = 0;
  q->count = 0;
  return count;
}

}  // namespace ostra
