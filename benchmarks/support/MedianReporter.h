// Console output as usual, plus the median of every benchmark kept by name
// (function name, and "/args" when it has arguments; the plain run when it
// has no repetitions), so that a benchmark can print the ratio of the two
// sides it measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace bench {

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      if (aggregate ? run.aggregate_name != "median" : run.repetitions > 1) continue;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      Median& median = medians_[name];
      median.time = run.GetAdjustedRealTime();
      for (const auto& [key, counter] : run.counters) median.counters[key] = counter.value;
    }
    ConsoleReporter::ReportRuns(runs);
  }

  // The median real time per iteration (in the benchmark's unit); 0 when it did not run.
  double time(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? 0 : it->second.time;
  }
  // A user counter's median (such as "items_per_second"); 0 when absent.
  double counter(const std::string& name, const std::string& key) const {
    auto it = medians_.find(name);
    if (it == medians_.end()) return 0;
    auto c = it->second.counters.find(key);
    return c == it->second.counters.end() ? 0 : c->second;
  }
  // time(a) / time(b); 0 when either is missing.
  double timeRatio(const std::string& a, const std::string& b) const {
    const double ta = time(a), tb = time(b);
    return ta > 0 && tb > 0 ? ta / tb : 0;
  }

 private:
  struct Median {
    double time = 0;
    std::map<std::string, double> counters;
  };
  std::map<std::string, Median> medians_;
};

}  // namespace bench
