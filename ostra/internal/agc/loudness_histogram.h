// Speech-weighted histogram of frame loudness over the last second, on a
// log-spaced grid of 77 bins. Owned by ostra::Agc.
#pragma once

#include <cstdint>
#include <vector>

namespace ostra {

class LoudnessHistogram {
 public:
  explicit LoudnessHistogram(int history_length);
  void Update(double rms, double activity_probability);
  double CurrentRms() const;
  double AudioContent() const { return static_cast<double>(audio_content_q10_) / 1024.0; }
  int num_updates() const { return num_updates_; }
  void Reset();
  static double BinCentre(int i);

 private:
  static int BinIndex(double rms);
  void RemoveEntry(int index);

  int num_updates_ = 0;
  int64_t audio_content_q10_ = 0;
  int64_t bin_count_q10_[77] = {};
  std::vector<int> activity_q10_;
  std::vector<int> bin_;
  int position_ = 0;
  bool full_ = false;
  int high_activity_run_ = 0;
};

}  // namespace ostra
