// 1,000 small GETs to a local nginx through the fetcher service (at most 10
// running per host) against the same GETs through libcurl's multi interface
// directly (10 in flight, connections reused), in one run; prints the ratio.
// BM_URLConnection runs the URL loading layer alone, to tell the fetcher's
// own cost from the hop between the loading thread and the run loop.
// BENCH_PER_HOST=n changes the number in flight (1 shows plain latency).
#include <benchmark/benchmark.h>
#include <curl/curl.h>

#include <chrono>
#include <cstdio>

#include "Platform/Dispatch/MainLoop.h"
#include "Toolbox/KTMHTTPFetcherService.h"
#include "tests/Support/TestServers.h"

namespace {

constexpr int kRequests = 1000;
const int kPerHost = getenv("BENCH_PER_HOST") ? atoi(getenv("BENCH_PER_HOST")) : 10;

std::unique_ptr<rellix::test::NginxServer> gServer;

rellix::test::NginxServer& server() {
  if (!gServer) {
    gServer = std::make_unique<rellix::test::NginxServer>(false);
    gServer->addFile("small.json", "{\"ok\": true, \"items\": [1, 2, 3]}");
  }
  return *gServer;
}

double gFetcherSeconds = 0, gCurlSeconds = 0;

void BM_FetcherService(benchmark::State& state) {
  const std::string url = server().url("/small.json");
  auto service = KTMHTTPFetcherService::init();
  service->setMaxRunningFetchersPerHost(kPerHost);
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int done = 0, failed = 0;
    for (int i = 0; i < kRequests; ++i) {
      service->fetcherWithURLString(url)->beginFetchWithCompletionHandler(
          [&](const std::optional<plat::Data>& data, const std::optional<plat::Error>& error) {
            ++done;
            if (error || !data || data->empty()) ++failed;
          });
    }
    plat::pumpMainQueueUntil([&] { return done == kRequests; }, 60LL * 1000000000LL);
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed) state.SkipWithError("a fetch failed");
  }
  gFetcherSeconds = total / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRequests);
}

// The URL loading layer alone (no fetcher, no service), 10 in flight: shows
// how much of the difference is the hop between its worker and the run loop.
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

void BM_CurlMulti(benchmark::State& state) {
  const std::string url = server().url("/small.json");
  CURLM* multi = curl_multi_init();
  curl_multi_setopt(multi, CURLMOPT_MAX_HOST_CONNECTIONS, static_cast<long>(kPerHost));
  double total = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    int started = 0, done = 0, running = 0;
    size_t bytes = 0;
    auto add = [&] {
      CURL* easy = curl_easy_init();
      curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
      curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
      curl_easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "");
      curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &discard);
      curl_easy_setopt(easy, CURLOPT_WRITEDATA, &bytes);
      curl_multi_add_handle(multi, easy);
      ++started;
    };
    while (started < kPerHost) add();
    while (done < kRequests) {
      curl_multi_perform(multi, &running);
      int queued = 0;
      while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
        if (msg->msg != CURLMSG_DONE) continue;
        curl_multi_remove_handle(multi, msg->easy_handle);
        curl_easy_cleanup(msg->easy_handle);
        ++done;
        if (started < kRequests) add();
      }
      if (done < kRequests) curl_multi_poll(multi, nullptr, 0, 100, nullptr);
    }
    total += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    benchmark::DoNotOptimize(bytes);
  }
  curl_multi_cleanup(multi);
  gCurlSeconds = total / static_cast<double>(state.iterations());
  state.SetItemsProcessed(state.iterations() * kRequests);
}

BENCHMARK(BM_FetcherService)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_CurlMulti)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_URLConnection)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  gServer.reset();  // stops nginx
  if (gFetcherSeconds > 0 && gCurlSeconds > 0) {
    std::printf("%d GETs: fetcher service %.1f ms, libcurl multi %.1f ms, ratio %.2fx (goal: within 1.3x)\n", kRequests,
                gFetcherSeconds * 1000, gCurlSeconds * 1000, gFetcherSeconds / gCurlSeconds);
  }
  return 0;
}
