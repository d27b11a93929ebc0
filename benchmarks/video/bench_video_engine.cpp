// Glass-to-glass latency between two video engines at 640x480, 30 frames a
// second: each frame's number is drawn at capture and read at the far
// end's renderer, both times from one monotonic clock. The codec is the
// tests' pattern codec (a few bytes a frame), so the figure is the engine's
// own path: adapter, encoder hand-off, pacing, transport and rendering.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

#include "Platform/Clock/Clock.h"
#include "VideoGlue/VyrVideoEngine.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "tests/VideoGlue/VideoGlueFixture.h"

namespace {

using rellix::test::PatternCapturer;

constexpr int kWidth = 640;
constexpr int kHeight = 480;
constexpr int64_t kInterval = 33333333;
constexpr uint32_t kSsrc = 0x7777;

class Wire : public corvid::MediaChannel::NetworkInterface {
 public:
  explicit Wire(corvid::VyrVideoMediaChannel* peer) : peer_(peer) {}
  bool SendPacket(drell_base::Buffer* p) override {
    drell_base::Buffer copy(*p);
    std::lock_guard<std::mutex> g(lock_);
    peer_->OnPacketReceived(&copy);
    return true;
  }
  bool SendRtcp(drell_base::Buffer*) override { return true; }
  int SetOption(SocketType, drell_base::Socket::Option, int) override { return 0; }

 private:
  corvid::VyrVideoMediaChannel* peer_;
  std::mutex lock_;
};

class Screen : public corvid::VideoRenderer {
 public:
  bool SetSize(int, int, int) override { return true; }
  bool RenderFrame(const corvid::VideoFrame* frame) override {
    const int32_t n = plat::FramePattern::Read(frame->GetYPlane(), frame->GetYPitch(),
                                               static_cast<int>(frame->GetWidth()),
                                               static_cast<int>(frame->GetHeight()));
    std::lock_guard<std::mutex> g(lock);
    shown[n] = plat::Clock::monotonicNanos();
    changed.notify_all();
    return true;
  }
  std::mutex lock;
  std::condition_variable changed;
  std::map<int32_t, int64_t> shown;
};

void BM_GlassToGlass(benchmark::State& state) {
  corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  corvid::VyrVideoEngine::InitSupportedFormats({corvid::VideoFormat(kWidth, kHeight, kInterval, corvid::kFourccAny)});
  PatternCapturer camera;
  camera.SetSupportedFormats({corvid::VideoFormat(kWidth, kHeight, kInterval, corvid::kFourccI420)});
  Screen screen;
  std::vector<int64_t> latencies;
  {
    corvid::VyrVideoEngine a, b;
    a.Init();
    b.Init();
    rellix::test::ScopedPatternCodecs patterns;
    std::unique_ptr<corvid::VyrVideoMediaChannel> ca(static_cast<corvid::VyrVideoMediaChannel*>(a.CreateChannel(nullptr)));
    std::unique_ptr<corvid::VyrVideoMediaChannel> cb(static_cast<corvid::VyrVideoMediaChannel*>(b.CreateChannel(nullptr)));
    Wire to_b(cb.get());
    ca->SetInterface(&to_b);
    a.SetVideoCapturer(&camera);
    ca->SetSendCodecs(a.GetCodecs());
    ca->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrc));
    cb->SetRenderer(0, &screen);
    cb->AddRecvStream(corvid::StreamParams::CreateLegacy(kSsrc));
    cb->SetRender(true);
    ca->SetSend(true);
    uint32_t n = 1;
    auto next = std::chrono::steady_clock::now();
    for (auto _ : state) {
      const int64_t captured = plat::Clock::monotonicNanos();
      camera.Deliver(n, kWidth, kHeight);
      {
        std::unique_lock<std::mutex> g(screen.lock);
        if (screen.changed.wait_for(g, std::chrono::seconds(5), [&] { return screen.shown.count(n) > 0; }))
          latencies.push_back(screen.shown[n] - captured);
      }
      ++n;
      next += std::chrono::nanoseconds(kInterval);
      std::this_thread::sleep_until(next);
    }
    ca->SetSend(false);
    ca->SetInterface(nullptr);
    a.SetVideoCapturer(nullptr);
    ca.reset();
    cb.reset();
    a.Terminate();
    b.Terminate();
  }
  std::sort(latencies.begin(), latencies.end());
  if (!latencies.empty()) {
    state.counters["median_ms"] = static_cast<double>(latencies[latencies.size() / 2]) / 1e6;
    state.counters["p95_ms"] = static_cast<double>(latencies[latencies.size() * 95 / 100]) / 1e6;
  }
  state.counters["shown"] = static_cast<double>(latencies.size());
}
BENCHMARK(BM_GlassToGlass)->Iterations(150)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
