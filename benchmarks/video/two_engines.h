// Two video engines in one process, one sending to the other over a direct
// hand-over: numbered pictures paced at a set rate, each timed from the
// moment it is handed to the capturer to its first showing at the far
// end's renderer, on one monotonic clock. bench_video_engine and
// bench_room_video both measure it.
#pragma once

#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Camera/FramePattern.h"
#include "Platform/Clock/Clock.h"
#include "VideoGlue/VyrVideoEngine.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "tests/VideoGlue/VideoGlueFixture.h"

namespace two_engines {

constexpr uint32_t kSsrc = 0x7777;
constexpr auto kLastFrameWait = std::chrono::seconds(2);

// When each number was shown, first time only.
class Shown {
 public:
  void Show(int32_t number) {
    const int64_t now = plat::Clock::monotonicNanos();
    std::lock_guard<std::mutex> g(lock_);
    shown_.emplace(number, now);
    changed_.notify_all();
  }
  void WaitFor(int32_t number) {
    std::unique_lock<std::mutex> g(lock_);
    changed_.wait_for(g, kLastFrameWait, [&] { return shown_.count(number) > 0; });
  }
  std::map<int32_t, int64_t> Times() {
    std::lock_guard<std::mutex> g(lock_);
    return shown_;
  }

 private:
  std::mutex lock_;
  std::condition_variable changed_;
  std::map<int32_t, int64_t> shown_;
};

class Screen : public corvid::VideoRenderer {
 public:
  explicit Screen(Shown* shown) : shown_(shown) {}
  bool SetSize(int, int, int) override { return true; }
  bool RenderFrame(const corvid::VideoFrame* frame) override {
    shown_->Show(plat::FramePattern::Read(frame->GetYPlane(), frame->GetYPitch(), static_cast<int>(frame->GetWidth()),
                                          static_cast<int>(frame->GetHeight())));
    return true;
  }

 private:
  Shown* shown_;
};

inline double CpuSeconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Paces `frames` numbered pictures (1 to frames) `interval` apart through
// `deliver`, stamping each just before it is handed over; answers the
// latencies of those shown, sorted.
template <class Deliver>
std::vector<int64_t> PaceFrames(Shown* shown, int frames, int64_t interval, Deliver deliver) {
  std::map<int32_t, int64_t> captured;
  auto next = std::chrono::steady_clock::now();
  for (int32_t n = 1; n <= frames; ++n) {
    captured[n] = plat::Clock::monotonicNanos();
    deliver(n);
    next += std::chrono::nanoseconds(interval);
    std::this_thread::sleep_until(next);
  }
  shown->WaitFor(frames);
  std::vector<int64_t> latencies;
  for (const auto& [n, at] : shown->Times()) {
    auto it = captured.find(n);
    if (it != captured.end()) latencies.push_back(at - it->second);
  }
  std::sort(latencies.begin(), latencies.end());
  return latencies;
}

// The value at `fraction` of sorted values (nearest rank below).
inline double PercentileMs(const std::vector<int64_t>& sorted, double fraction) {
  if (sorted.empty()) return 0;
  const size_t at = std::min(sorted.size() - 1, static_cast<size_t>(static_cast<double>(sorted.size()) * fraction));
  return static_cast<double>(sorted[at]) / 1e6;
}

struct Run {
  std::vector<int64_t> latencies;  // sorted, ns
  double cpuSeconds = 0;           // the whole process's, both engines
};

// Two engines, one sending to the other; `codec` names the first codec of
// the send list (its layers are what the channel sets for it at this size),
// and the tests' pattern codec stands in for it when `pattern`.
inline Run RunTwoEngines(const std::string& codec, bool pattern, int width, int height, int64_t interval, int frames) {
  corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  corvid::VyrVideoEngine::InitSupportedFormats({corvid::VideoFormat(width, height, interval, corvid::kFourccAny)});
  rellix::test::PatternCapturer camera;
  camera.SetSupportedFormats({corvid::VideoFormat(width, height, interval, corvid::kFourccI420)});
  Shown shown;
  Screen screen(&shown);
  Run run;
  {
    corvid::VyrVideoEngine a, b;
    a.Init();
    b.Init();
    std::unique_ptr<rellix::test::ScopedPatternCodecs> patterns;
    if (pattern) patterns = std::make_unique<rellix::test::ScopedPatternCodecs>();
    std::unique_ptr<corvid::VyrVideoMediaChannel> ca(static_cast<corvid::VyrVideoMediaChannel*>(a.CreateChannel(nullptr)));
    std::unique_ptr<corvid::VyrVideoMediaChannel> cb(static_cast<corvid::VyrVideoMediaChannel*>(b.CreateChannel(nullptr)));
    rellix::test::DirectWire to_b(cb.get());
    ca->SetInterface(&to_b);
    a.SetVideoCapturer(&camera);
    const std::vector<corvid::VideoCodec>& all = a.GetCodecs();
    auto first = std::find_if(all.begin(), all.end(), [&](const corvid::VideoCodec& c) { return c.name == codec; });
    const std::vector<corvid::VideoCodec> codecs(first, all.end());
    ca->SetSendCodecs(codecs);
    cb->SetRecvCodecs(codecs);
    ca->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrc));
    cb->SetRenderer(0, &screen);
    cb->AddRecvStream(corvid::StreamParams::CreateLegacy(kSsrc));
    cb->SetRender(true);
    ca->SetSend(true);
    const double cpuBefore = CpuSeconds(RUSAGE_SELF);
    run.latencies = PaceFrames(&shown, frames, interval,
                               [&](int32_t n) { camera.Deliver(static_cast<uint32_t>(n), width, height); });
    run.cpuSeconds = CpuSeconds(RUSAGE_SELF) - cpuBefore;
    ca->SetSend(false);
    ca->SetInterface(nullptr);
    a.SetVideoCapturer(nullptr);
    ca.reset();
    cb.reset();
    a.Terminate();
    b.Terminate();
  }
  corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  return run;
}

}  // namespace two_engines
