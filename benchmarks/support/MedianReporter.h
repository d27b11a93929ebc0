// Console output as usual, plus the median of every benchmark kept by name
// (function name, and "/args" when it has arguments; the plain run when it
// has no repetitions), so that a benchmark can print the ratio of the two
// sides it measured in the same run. Each repetition's time is kept too:
// timeRatioRange pairs the two sides' repetitions (which random
// interleaving runs close together in time) and answers the median of the
// pair ratios with their range, so one load spike cannot decide a ratio.
// bench::Initialize turns repetitions and interleaving on by default.
// Every repetition also notes the machine's one-minute load as it ended, and
// a ratio carries the range of the loads its pairs saw: on a shared machine
// a ratio taken at load 14 says less than one taken at load 1.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace bench {

// The median of a set of ratios and the smallest and largest of them.
struct Ratio {
  double median = 0;
  double low = 0;
  double high = 0;
  size_t samples = 0;
  double loadLow = -1;  // one-minute load over the pairs; -1 when unknown
  double loadHigh = -1;
};

// The machine's one-minute load now; -1 when the system does not say.
inline double LoadNow() {
  double load = -1;
  return getloadavg(&load, 1) == 1 ? load : -1;
}

inline Ratio RatioOf(std::vector<double> values) {
  Ratio r;
  if (values.empty()) return r;
  std::sort(values.begin(), values.end());
  size_t n = values.size();
  r.median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
  r.low = values.front();
  r.high = values.back();
  r.samples = n;
  return r;
}

// "0.97 (0.93-1.02 over 9 runs, load 1.2-1.9)"; "n/a" when a side did not run.
inline std::string FormatRatio(const Ratio& r) {
  if (r.samples == 0) return "n/a";
  char buf[128];
  if (r.loadLow >= 0) {
    std::snprintf(buf, sizeof buf, "%.2f (%.2f-%.2f over %zu runs, load %.1f-%.1f)", r.median, r.low, r.high,
                  r.samples, r.loadLow, r.loadHigh);
  } else {
    std::snprintf(buf, sizeof buf, "%.2f (%.2f-%.2f over %zu runs)", r.median, r.low, r.high, r.samples);
  }
  return buf;
}

class MedianReporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    std::vector<Run> shown;
    for (const Run& run : runs) {
      const bool aggregate = run.run_type == Run::RT_Aggregate;
      std::string name = run.run_name.function_name;
      if (!run.run_name.args.empty()) name += "/" + run.run_name.args;
      if (!aggregate) {
        Samples& s = samples_[name];
        s.times.push_back(run.GetAdjustedRealTime());
        s.cpuTimes.push_back(run.GetAdjustedCPUTime());
        s.loads.push_back(LoadNow());
        for (const auto& [key, counter] : run.counters) s.counters[key].push_back(counter.value);
      }
      // Repeated runs show only their aggregates; a single run shows itself.
      if (aggregate || run.repetitions <= 1) shown.push_back(run);
      if (aggregate ? run.aggregate_name != "median" : run.repetitions > 1) continue;
      Median& median = medians_[name];
      median.time = run.GetAdjustedRealTime();
      median.cpuTime = run.GetAdjustedCPUTime();
      for (const auto& [key, counter] : run.counters) median.counters[key] = counter.value;
    }
    if (!shown.empty()) ConsoleReporter::ReportRuns(shown);
  }

  // The median real time per iteration (in the benchmark's unit); 0 when it did not run.
  double time(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? 0 : it->second.time;
  }
  double cpuTime(const std::string& name) const {
    auto it = medians_.find(name);
    return it == medians_.end() ? 0 : it->second.cpuTime;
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

  // Real time of a over real time of b, repetition by repetition.
  Ratio timeRatioRange(const std::string& a, const std::string& b) const {
    return paired(a, b, [](const Samples& s) -> const std::vector<double>& { return s.times; });
  }
  Ratio cpuTimeRatioRange(const std::string& a, const std::string& b) const {
    return paired(a, b, [](const Samples& s) -> const std::vector<double>& { return s.cpuTimes; });
  }
  // A counter of a over the same counter of b, repetition by repetition.
  Ratio counterRatioRange(const std::string& a, const std::string& b, const std::string& key) const {
    static const std::vector<double> none;
    return paired(a, b, [&key](const Samples& s) -> const std::vector<double>& {
      auto it = s.counters.find(key);
      return it == s.counters.end() ? none : it->second;
    });
  }

 private:
  struct Median {
    double time = 0;
    double cpuTime = 0;
    std::map<std::string, double> counters;
  };
  struct Samples {
    std::vector<double> times;
    std::vector<double> cpuTimes;
    std::vector<double> loads;
    std::map<std::string, std::vector<double>> counters;
  };
  template <class Pick>
  Ratio paired(const std::string& a, const std::string& b, Pick pick) const {
    auto ia = samples_.find(a), ib = samples_.find(b);
    if (ia == samples_.end() || ib == samples_.end()) return {};
    const std::vector<double>& va = pick(ia->second);
    const std::vector<double>& vb = pick(ib->second);
    std::vector<double> ratios;
    double loadLow = -1, loadHigh = -1;
    for (size_t i = 0; i < std::min(va.size(), vb.size()); ++i) {
      if (va[i] > 0 && vb[i] > 0) ratios.push_back(va[i] / vb[i]);
      for (const Samples* s : {&ia->second, &ib->second}) {
        if (i >= s->loads.size() || s->loads[i] < 0) continue;
        loadLow = loadLow < 0 ? s->loads[i] : std::min(loadLow, s->loads[i]);
        loadHigh = std::max(loadHigh, s->loads[i]);
      }
    }
    Ratio r = RatioOf(std::move(ratios));
    r.loadLow = loadLow;
    r.loadHigh = loadHigh;
    return r;
  }
  std::map<std::string, Median> medians_;
  std::map<std::string, Samples> samples_;
};

// benchmark::Initialize with every benchmark repeated (9 times unless the
// command line says otherwise) and the repetitions of all benchmarks
// interleaved at random, so both sides of a ratio see the same load.
inline void Initialize(int* argc, char** argv, int repetitions = 9) {
  static std::vector<std::string> storage;
  static std::vector<char*> args;
  bool hasRepetitions = false, hasInterleaving = false;
  for (int i = 1; i < *argc; ++i) {
    std::string a = argv[i];
    hasRepetitions |= a.rfind("--benchmark_repetitions", 0) == 0;
    hasInterleaving |= a.rfind("--benchmark_enable_random_interleaving", 0) == 0;
  }
  storage.assign(argv, argv + *argc);
  if (!hasRepetitions) storage.push_back("--benchmark_repetitions=" + std::to_string(repetitions));
  if (!hasInterleaving) storage.push_back("--benchmark_enable_random_interleaving=true");
  args.clear();
  for (auto& s : storage) args.push_back(s.data());
  args.push_back(nullptr);
  int count = static_cast<int>(storage.size());
  char** v = args.data();
  benchmark::Initialize(&count, v);
  *argc = count;
}

}  // namespace bench
