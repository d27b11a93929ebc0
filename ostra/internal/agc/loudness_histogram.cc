/*
 * Keeps a histogram of frame levels weighted by speech probability, with a ring of past entries so
 * that old frames can be taken out again. Update expires the slot it is about to reuse, then adds
 * the new weight to one bin and to the running total; CurrentRms averages the bin centres by those
 * weights.
 */
#include "ostra/internal/agc/loudness_histogram.h"

#include <algorithm>
#include <climits>
#include <cmath>

namespace ostra {
namespace {

constexpr double kLogOffset = 2.57752062648587;
constexpr double kBinsPerLog = 5.81954605750359;
constexpr int kBins = 77;
// A run this short of likely speech between quieter frames counts as noise.
constexpr int kShortRun = 7;

}  // namespace

double LoudnessHistogram::BinCentre(int i) { return std::exp(-kLogOffset + i / kBinsPerLog); }

LoudnessHistogram::LoudnessHistogram(int history_length)
    : activity_q10_(history_length, 0), bin_(history_length, 0) {}

int LoudnessHistogram::BinIndex(double rms) {
  if (rms <= BinCentre(0)) return 0;
  if (rms >= BinCentre(kBins - 1)) return kBins - 1;
  int i = static_cast<int>(std::floor((std::log(rms) + kLogOffset) * kBinsPerLog));
  // The boundary is the arithmetic midpoint of two centres: rms 100 floors to bin 41 (centre
  // 87.2), but exceeds the midpoint 95.3 and moves to bin 42.
  if (i < kBins - 1 && rms > 0.5 * (BinCentre(i) + BinCentre(i + 1))) ++i;
  return i;
}

void LoudnessHistogram::RemoveEntry(int index) {
  bin_count_q10_[bin_[index]] -= activity_q10_[index];
  audio_content_q10_ -= activity_q10_[index];
  // Zeroing the weight makes a second removal harmless when the ring reaches this slot again.
  activity_q10_[index] = 0;
}

void LoudnessHistogram::Update(double rms, double activity_probability) {
  const int length = static_cast<int>(activity_q10_.size());
  if (length > 0 && full_) RemoveEntry(position_);
  const int bin = BinIndex(rms);
  int a = static_cast<int>(std::floor(activity_probability * 1024));
  if (length > 0) {
    if (a <= 204) {
      a = 0;
      if (high_activity_run_ <= kShortRun) {
        for (int k = 1; k <= high_activity_run_; ++k) RemoveEntry(((position_ - k) % length + length) % length);
      }
      high_activity_run_ = 0;
    } else if (high_activity_run_ <= kShortRun) {
      // The count stops at 8, which is enough to mark a run as too long to be withdrawn.
      ++high_activity_run_;
    }
    activity_q10_[position_] = a;
    bin_[position_] = bin;
    position_ = (position_ + 1) % length;
    if (position_ == 0) full_ = true;
  }
  if (num_updates_ < INT_MAX) ++num_updates_;
  bin_count_q10_[bin] += a;
  audio_content_q10_ += a;
}

double LoudnessHistogram::CurrentRms() const {
  if (audio_content_q10_ <= 0) return BinCentre(0);
  double rms = 0;
  for (int i = 0; i < kBins; ++i) {
    rms += static_cast<double>(bin_count_q10_[i]) / static_cast<double>(audio_content_q10_) * BinCentre(i);
  }
  return rms;
}

void LoudnessHistogram::Reset() {
  num_updates_ = 0;
  audio_content_q10_ = 0;
  for (int64_t& c : bin_count_q10_) c = 0;
  // bin_ can keep old indices, since zero weights subtract nothing.
  std::fill(activity_q10_.begin(), activity_q10_.end(), 0);
  position_ = 0;
  full_ = false;
  high_activity_run_ = 0;
}

}  // namespace ostra
