// 1,000 small GETs to a local nginx through the fetcher service (at most 10
// running per host) against the same GETs through libcurl's multi interface
// directly, on as many threads as the URL loader runs transfers on
// (min(4, cores / 2)), each with its own multi handle, easy handles and
// connections kept across batches and its thread started once, the 10 in
// flight spread over them; in one run, repeated and interleaved.
// Prints the ratios of wall time and of process CPU time, with their range,
// and the same against libcurl on a single thread.
// BM_URLConnection runs the URL loading layer alone, to tell the fetcher's
// own cost from the loading layer's (both deliver on the main run loop: the
// main thread runs a few of their transfers and a worker the rest, while
// libcurl's side spreads its requests evenly over its threads).
// Each also counts the process's thread switches per request (waits and
// preemptions of all its threads, nginx's not included) and its user and
// system CPU time per request.
// BM_FetcherServiceSteady begins each GET as an earlier one finishes (10 in
// flight, none waiting in the service), as an application mostly does.
// BM_AlternatingPairs runs the fetcher and libcurl on four threads in
// alternating batches back to back and prints the median ratio of the pairs
// with their middle half and their whole range.
// BENCH_PER_HOST=n changes the number in flight (1 shows plain latency).
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <sched.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <ctime>
#include <cstdio>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainLoop.h"
#include "Toolbox/KTMHTTPFetcherService.h"
#include "benchmarks/support/MedianReporter.h"
#include "tests/Support/TestServers.h"

namespace {

constexpr int kRequests = 1000;
const int kPerHost = getenv("BENCH_PER_HOST") ? atoi(getenv("BENCH_PER_HOST")) : 10;
// The URL loader's number of transfer threads.
const int kLoaderThreads = static_cast<int>(std::clamp(std::thread::hardware_concurrency() / 2, 1u, 4u));

std::unique_ptr<rellix::test::NginxServer> gServer;

// Every time a thread of this process gave up its processor (it waited) or
// was made to: on a virtual machine each such hand-off costs more than the
// request's own work, so this explains most of a CPU time difference.
long threadSwitches() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_nvcsw + usage.ru_nivcsw;
}

// Counts the switches of a benchmark's timed loop per request.
class SwitchCounter {
 public:
  explicit SwitchCounter(benchmark::State& state) : state_(state), start_(threadSwitches()) {
    getrusage(RUSAGE_SELF, &usage_);
  }
  ~SwitchCounter() {
    const double gets = static_cast<double>(state_.iterations() * kRequests);
    state_.counters["switches/GET"] = static_cast<double>(threadSwitches() - start_) / gets;
    rusage now{};
    getrusage(RUSAGE_SELF, &now);
    auto micros = [](const timeval& t) { return static_cast<double>(t.tv_sec) * 1e6 + static_cast<double>(t.tv_usec); };
    state_.counters["user us/GET"] = (micros(now.ru_utime) - micros(usage_.ru_utime)) / gets;
    state_.counters["sys us/GET"] = (micros(now.ru_stime) - micros(usage_.ru_stime)) / gets;
  }

 private:
  benchmark::State& state_;
  const long start_;
  rusage usage_{};
};

rellix::test::NginxServer& server() {
  if (!gServer) {
    gServer = std::make_unique<rellix::test::NginxServer>(false);
    gServer->addFile("small.json", "{\"ok\": true, \"items\": [1, 2, 3]}");
  }
  return *gServer;
}

// One batch of GETs through the service; false when a fetch failed.
bool FetchBatch(const std::shared_ptr<KTMHTTPFetcherService>& service, const std::string& url) {
  int done = 0, failed = 0;
  for (int i = 0; i < kRequests; ++i) {
    service->fetcherWithURLString(url)->beginFetchWithCompletionHandler(
        [&](const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
          ++done;
          if (error || !data || data->empty()) ++failed;
        });
  }
  plat::pumpMainQueueUntil([&] { return done == kRequests; }, 60LL * 1000000000LL);
  return failed == 0 && done == kRequests;
}

std::shared_ptr<KTMHTTPFetcherService> MakeService() {
  auto service = KTMHTTPFetcherService::init();
  service->setMaxRunningFetchersPerHost(kPerHost);
  return service;
}

void BM_FetcherService(benchmark::State& state) {
  const std::string url = server().url("/small.json");
  auto service = MakeService();
  SwitchCounter switches(state);
  for (auto _ : state) {
    if (!FetchBatch(service, url)) state.SkipWithError("a fetch failed");
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// The same GETs begun as earlier ones finish, 10 in flight, as an
// application's requests mostly come: no fetcher waits in the service, and
// few are alive at once (the burst above makes all 1,000 first).
void BM_FetcherServiceSteady(benchmark::State& state) {
  const std::string url = server().url("/small.json");
  auto service = MakeService();
  SwitchCounter switches(state);
  for (auto _ : state) {
    int started = 0, done = 0, failed = 0;
    std::function<void()> next = [&] {
      ++started;
      service->fetcherWithURLString(url)->beginFetchWithCompletionHandler(
          [&](const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
            ++done;
            if (error || !data || data->empty()) ++failed;
            if (started < kRequests) next();
          });
    };
    while (started < kPerHost) next();
    plat::pumpMainQueueUntil([&] { return done == kRequests; }, 60LL * 1000000000LL);
    if (failed) state.SkipWithError("a fetch failed");
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// The URL loading layer alone (no fetcher, no service), 10 in flight.
class CountingDelegate : public plat::URLConnectionDelegate {
 public:
  explicit CountingDelegate(std::function<void()> done) : done_(std::move(done)) {}
  void connectionDidFinishLoading(plat::URLConnection&) override { done_(); }
  void connection_didFailWithError(plat::URLConnection&, const plat::Error&) override { done_(); }

 private:
  std::function<void()> done_;
};

void BM_URLConnection(benchmark::State& state) {
  const plat::URLRequest request(plat::URL::URLWithString(server().url("/small.json")));
  SwitchCounter switches(state);
  for (auto _ : state) {
    int started = 0, done = 0;
    std::function<void()> next;
    auto delegate = std::make_shared<CountingDelegate>([&] {
      ++done;
      if (started < kRequests) next();
    });
    next = [&] {
      ++started;
      plat::URLConnection::connectionWithRequest_delegate_startImmediately(request, delegate, true);
    };
    while (started < kPerHost) next();
    plat::pumpMainQueueUntil([&] { return done == kRequests; }, 60LL * 1000000000LL);
  }
  state.SetItemsProcessed(state.iterations() * kRequests);
}

size_t discard(char*, size_t size, size_t count, void* user) {
  *static_cast<size_t*>(user) += size * count;
  return size * count;
}

// One transfer thread's share: its own multi handle and `inFlight` easy
// handles, both kept across batches, so that its connections are reused as
// the loader's are and no GET pays for a handle's set-up: libcurl's best
// form for many small GETs.
struct CurlWorker {
  CURLM* multi = curl_multi_init();
  std::vector<CURL*> easies;
  size_t bytes = 0;
  ~CurlWorker() {
    for (CURL* easy : easies) curl_easy_cleanup(easy);
    curl_multi_cleanup(multi);
  }

  CURL* easyHandle(size_t index, const std::string& url) {
    while (easies.size() <= index) {
      CURL* easy = curl_easy_init();
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
      easies.push_back(easy);
    }
    return easies[index];
  }

  void run(const std::string& url, int requests, int inFlight) {
    int started = 0, done = 0, running = 0;
    const int first = std::min(inFlight, requests);
    for (int i = 0; i < first; ++i, ++started) curl_multi_add_handle(multi, easyHandle(static_cast<size_t>(i), url));
    while (done < requests) {
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        CURL* easy = msg->easy_handle;
        curl_multi_remove_handle(multi, easy);
        ++done;
        // The same handle begins the next GET.
        if (started < requests) {
          curl_multi_add_handle(multi, easy);
          ++started;
        }
      }
      if (done < requests) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    benchmark::DoNotOptimize(bytes);
  }
};

// The transfer threads, started once and kept: a batch wakes them all and
// waits until the last has finished its share, so that no batch pays for
// starting and joining threads.
class CurlWorkers {
 public:
  CurlWorkers() {
    for (int t = 0; t < kLoaderThreads; ++t) workers_.push_back(std::make_unique<CurlWorker>());
    for (int t = 0; t < kLoaderThreads; ++t) threads_.emplace_back([this, t] { loop(t); });
  }
  ~CurlWorkers() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    for (auto& thread : threads_) thread.join();
  }
  CurlWorkers(const CurlWorkers&) = delete;
  CurlWorkers& operator=(const CurlWorkers&) = delete;

  // One batch of GETs over the threads.
  void run(const std::string& url) {
    std::unique_lock<std::mutex> lock(mutex_);
    url_ = url;
    unfinished_ = kLoaderThreads;
    ++batch_;
    wake_.notify_all();
    finished_.wait(lock, [this] { return unfinished_ == 0; });
  }

 private:
  void loop(int t) {
    // The requests and the in-flight limit spread as evenly as they go.
    const int requests = kRequests / kLoaderThreads + (t < kRequests % kLoaderThreads ? 1 : 0);
    const int inFlight = std::max(1, kPerHost / kLoaderThreads + (t < kPerHost % kLoaderThreads ? 1 : 0));
    uint64_t seen = 0;
    for (;;) {
      std::string url;
      {
        std::unique_lock<std::mutex> lock(mutex_);
        wake_.wait(lock, [&] { return stopping_ || batch_ != seen; });
        if (stopping_) return;
        seen = batch_;
        url = url_;
      }
      workers_[static_cast<size_t>(t)]->run(url, requests, inFlight);
      std::lock_guard<std::mutex> lock(mutex_);
      if (--unfinished_ == 0) finished_.notify_one();
    }
  }

  std::vector<std::unique_ptr<CurlWorker>> workers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable wake_, finished_;
  std::string url_;
  uint64_t batch_ = 0;
  int unfinished_ = 0;
  bool stopping_ = false;
};

void BM_CurlMultiThreads(benchmark::State& state) {
  const std::string url = server().url("/small.json");
  CurlWorkers workers;
  SwitchCounter switches(state);
  for (auto _ : state) workers.run(url);
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// The fetcher and libcurl on four threads in alternating batches, each
// pair's two batches taken back to back (which goes first alternates), so
// that a pair's ratio sees one load; its spread says what a figure is worth.
struct Pairs {
  std::vector<double> wall, cpu;
};
Pairs& AlternatingPairs() {
  static Pairs pairs;
  return pairs;
}

double ProcessCPUSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void BM_AlternatingPairs(benchmark::State& state) {
  const std::string url = server().url("/small.json");
  auto service = MakeService();
  CurlWorkers workers;
  // A first batch of each warms the connections and the allocator.
  FetchBatch(service, url);
  workers.run(url);
  Pairs& pairs = AlternatingPairs();
  int index = 0;
  for (auto _ : state) {
    double wall[2], cpu[2];  // [0]: fetcher, [1]: libcurl
    for (int k = 0; k < 2; ++k) {
      const int side = (index + k) % 2;
      const auto start = std::chrono::steady_clock::now();
      const double cpuStart = ProcessCPUSeconds();
      if (side == 0) {
        if (!FetchBatch(service, url)) state.SkipWithError("a fetch failed");
      } else {
        workers.run(url);
      }
      cpu[side] = ProcessCPUSeconds() - cpuStart;
      wall[side] = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    }
    ++index;
    pairs.wall.push_back(wall[0] / wall[1]);
    pairs.cpu.push_back(cpu[0] / cpu[1]);
  }
  state.SetItemsProcessed(state.iterations() * kRequests * 2);
}

// "1.02 (middle half 0.99-1.05, all 0.91-1.20 over 40 pairs)"
std::string FormatPairs(std::vector<double> ratios) {
  if (ratios.empty()) return "n/a";
  std::sort(ratios.begin(), ratios.end());
  const size_t n = ratios.size();
  auto at = [&](double q) { return ratios[std::min(n - 1, static_cast<size_t>(q * static_cast<double>(n - 1) + 0.5))]; };
  char buf[160];
  std::snprintf(buf, sizeof buf, "%.3f (middle half %.3f-%.3f, all %.3f-%.3f over %zu pairs)", at(0.5), at(0.25),
                at(0.75), ratios.front(), ratios.back(), n);
  return buf;
}

// The same GETs on one thread: tells the cost of our work from what more
// threads save in wall time.
void BM_CurlMultiOneThread(benchmark::State& state) {
  const std::string url = server().url("/small.json");
  CurlWorker worker;
  SwitchCounter switches(state);
  for (auto _ : state) worker.run(url, kRequests, kPerHost);
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// Wall time and the whole process's CPU time (every thread), per iteration.
BENCHMARK(BM_FetcherService)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_CurlMultiThreads)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_CurlMultiOneThread)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_FetcherServiceSteady)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()->MeasureProcessCPUTime();
BENCHMARK(BM_URLConnection)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime()->MeasureProcessCPUTime();
// Its own pairs, once: repetitions would only interleave it with the rest.
BENCHMARK(BM_AlternatingPairs)->Unit(benchmark::kMillisecond)->Iterations(40)->Repetitions(1)->UseRealTime();

}  // namespace

// nginx gets the last core to itself: started while this thread runs there
// alone (the server inherits that), then this thread, and every thread made
// after it, moves to the other cores. Nothing is pinned on a one-core machine.
void GiveTheServerACoreOfItsOwn() {
  // Within the cores this process may use (an inherited mask included): the
  // highest of them for nginx, the others for the benchmark.
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) != 0 || CPU_COUNT(&allowed) < 2) return;
  int highest = -1;
  for (int c = 0; c < CPU_SETSIZE; ++c) {
    if (CPU_ISSET(c, &allowed)) highest = c;
  }
  cpu_set_t last, rest = allowed;
  CPU_ZERO(&last);
  CPU_SET(highest, &last);
  CPU_CLR(highest, &rest);
  if (sched_setaffinity(0, sizeof last, &last) != 0) return;
  server();
  sched_setaffinity(0, sizeof rest, &rest);
  std::printf("nginx on core %d; the benchmark on the other %d allowed cores\n", highest, CPU_COUNT(&rest));
}

int main(int argc, char** argv) {
  bench::Initialize(&argc, argv, 9);
  GiveTheServerACoreOfItsOwn();
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();
  gServer.reset();  // stops nginx
  std::printf("%d GETs, %d in flight, libcurl on %d threads (goals: wall <= 0.95, CPU <= 1.1)\n", kRequests, kPerHost,
              kLoaderThreads);
  std::printf("  wall time: fetcher service %.1f ms, libcurl multi %.1f ms, ratio %s\n",
              reporter.time("BM_FetcherService"), reporter.time("BM_CurlMultiThreads"),
              bench::FormatRatio(reporter.timeRatioRange("BM_FetcherService", "BM_CurlMultiThreads")).c_str());
  std::printf("  process CPU time: fetcher service %.1f ms, libcurl multi %.1f ms, ratio %s\n",
              reporter.cpuTime("BM_FetcherService"), reporter.cpuTime("BM_CurlMultiThreads"),
              bench::FormatRatio(reporter.cpuTimeRatioRange("BM_FetcherService", "BM_CurlMultiThreads")).c_str());
  std::printf("  against libcurl multi on one thread (%.1f ms wall, %.1f ms CPU): wall ratio %s, CPU ratio %s\n",
              reporter.time("BM_CurlMultiOneThread"), reporter.cpuTime("BM_CurlMultiOneThread"),
              bench::FormatRatio(reporter.timeRatioRange("BM_FetcherService", "BM_CurlMultiOneThread")).c_str(),
              bench::FormatRatio(reporter.cpuTimeRatioRange("BM_FetcherService", "BM_CurlMultiOneThread")).c_str());
  std::printf("  alternating batches, fetcher service over libcurl multi: wall %s, CPU %s (load %.1f)\n",
              FormatPairs(AlternatingPairs().wall).c_str(), FormatPairs(AlternatingPairs().cpu).c_str(), bench::LoadNow());
  std::printf("  begun as others finish (10 in flight): fetcher service %.1f ms wall, %.1f ms CPU; "
              "against libcurl multi: wall %s, CPU %s\n",
              reporter.time("BM_FetcherServiceSteady"), reporter.cpuTime("BM_FetcherServiceSteady"),
              bench::FormatRatio(reporter.timeRatioRange("BM_FetcherServiceSteady", "BM_CurlMultiThreads")).c_str(),
              bench::FormatRatio(reporter.cpuTimeRatioRange("BM_FetcherServiceSteady", "BM_CurlMultiThreads")).c_str());
  std::printf("  URL loading layer alone: %.1f ms wall, %.1f ms CPU\n", reporter.time("BM_URLConnection"),
              reporter.cpuTime("BM_URLConnection"));
  std::printf(
      "  thread switches per GET: fetcher service %.2f, URL loading layer %.2f, libcurl multi %.2f (one thread %.2f)\n",
      reporter.counter("BM_FetcherService", "switches/GET"), reporter.counter("BM_URLConnection", "switches/GET"),
      reporter.counter("BM_CurlMultiThreads", "switches/GET"), reporter.counter("BM_CurlMultiOneThread", "switches/GET"));
  std::printf("  CPU per GET, user + system (microseconds): fetcher service %.1f + %.1f, URL loading layer %.1f + %.1f, "
              "libcurl multi %.1f + %.1f (one thread %.1f + %.1f)\n",
              reporter.counter("BM_FetcherService", "user us/GET"), reporter.counter("BM_FetcherService", "sys us/GET"),
              reporter.counter("BM_URLConnection", "user us/GET"), reporter.counter("BM_URLConnection", "sys us/GET"),
              reporter.counter("BM_CurlMultiThreads", "user us/GET"), reporter.counter("BM_CurlMultiThreads", "sys us/GET"),
              reporter.counter("BM_CurlMultiOneThread", "user us/GET"),
              reporter.counter("BM_CurlMultiOneThread", "sys us/GET"));
  return 0;
}
