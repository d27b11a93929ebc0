// The participant strip of the call page with six participants, each
// tile's video arriving at 10 frames a second, in a real window at both
// phone sizes: every 60 Hz frame (events, a main-loop turn with the tiles'
// display timers, drawing) timed until it is on screen, the clock stepped a
// frame at a time, and the frames that carry new pictures counted apart.
// Goal: p99 within 16.7 ms (one frame at 60 Hz).
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "Framework/Source/Media/KRFTavloVideoProxy.h"
#include "Framework/Source/Media/KRFVideoRenderer.h"
#include "Framework/Source/Media/KRFVideoView.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Platform/Clock/Clock.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStripViewController.h"
#include "benchmarks/support/FrameCpu.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/ScreenWindow.h"
#include "benchmarks/support/XvfbDisplay.h"
#include "tests/Support/TavloPageFakes.h"

namespace {

constexpr int kTiles = 6;
constexpr double kFrameSeconds = 1.0 / 60;
// 10 video frames a second on a 60 Hz display: a new picture every sixth frame.
constexpr int kDisplayFramesPerVideoFrame = 6;
constexpr int kFramesPerRun = 300;
// The strip's height on the call page: a third of its 221-point bottom area.
constexpr float kStripHeight = 221.0f / 3;
// What a tile of the strip is sent: a small camera picture.
constexpr uint32_t kVideoWidth = 160;
constexpr uint32_t kVideoHeight = 120;
// A moving pattern's pictures, used in turn.
constexpr int kPatternPictures = 8;

plat::Size screenOfHeight(int64_t height) {
  return height == static_cast<int64_t>(plat::kScreenSize480.height) ? plat::kScreenSize480 : plat::kScreenSize568;
}

// A participant whose video arrives.
class SendingParticipant : public KRMTavloParticipant {
 public:
  explicit SendingParticipant(std::shared_ptr<KRMPerson> who) : person_(std::move(who)) {}
  std::shared_ptr<KRMPerson> person() const override { return person_; }
  bool isReceivingVideo() const override { return true; }
  bool isReceivingAudio() const override { return true; }
  bool isBlocked() const override { return false; }

 private:
  std::shared_ptr<KRMPerson> person_;
};

std::shared_ptr<KRMPerson> person(int index) {
  const std::string id = "p" + std::to_string(index);
  return KRMPerson::
      initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
          {}, KRMPersonId(id), KRMPersonTypeVexoUser, "Person " + id, "Person", false, "", false, true);
}

// A diagonal gradient shifted by `phase`, so that every picture differs.
std::shared_ptr<KRMTavloIncomingVideoFrame> picture(int phase) {
  std::vector<uint8_t> y(kVideoWidth * kVideoHeight), u(kVideoWidth / 2 * (kVideoHeight / 2)),
      v(kVideoWidth / 2 * (kVideoHeight / 2));
  for (uint32_t row = 0; row < kVideoHeight; ++row)
    for (uint32_t col = 0; col < kVideoWidth; ++col)
      y[row * kVideoWidth + col] = static_cast<uint8_t>((row + col + static_cast<uint32_t>(phase) * 8) & 0xff);
  for (size_t i = 0; i < u.size(); ++i) {
    u[i] = static_cast<uint8_t>(96 + phase * 4);
    v[i] = static_cast<uint8_t>(160 - phase * 4);
  }
  return KRMTavloIncomingVideoFrame::frameWithWidth_height_planes(
      kVideoWidth, kVideoHeight, std::move(y), static_cast<int32_t>(kVideoWidth), std::move(u),
      static_cast<int32_t>(kVideoWidth / 2), std::move(v), static_cast<int32_t>(kVideoWidth / 2));
}

void BM_StripSixTilesFrames(benchmark::State& state) {
  const plat::Size size = screenOfHeight(state.range(0));
  bench::ScreenWindow screen(size);
  auto tavlo = calls_test::FakeTavlo::make();
  tavlo->state = KRMTavloConnectionStateMediaConnected;
  for (int i = 0; i < kTiles; ++i) tavlo->people.push_back(std::make_shared<SendingParticipant>(person(i)));
  auto page = calls_test::ParentPage::make();
  screen.window()->setRootViewController(page);
  auto strip = KRATavloParticipantsStripViewController::initWithTavlo(tavlo);
  page->addChildViewController(strip);
  page->view()->addSubview(strip->view());
  strip->view()->setFrame(plat::Rect{{0, size.height - kStripHeight}, {size.width, kStripHeight}});
  if (!screen.show("bench participant strip")) {
    state.SkipWithError("the window did not open");
    return;
  }
  std::vector<std::shared_ptr<KRFVideoViewController>> tiles;
  std::vector<std::shared_ptr<KRFTavloVideoProxy>> proxies;
  for (const auto& participant : tavlo->people) {
    auto tile = strip->controllerForParticipant(participant);
    if (!tile) {
      state.SkipWithError("a participant has no tile");
      return;
    }
    tiles.push_back(tile);
    proxies.push_back(tile->videoProxy());
  }
  std::vector<std::shared_ptr<KRMTavloIncomingVideoFrame>> pictures;
  for (int i = 0; i < kPatternPictures; ++i) pictures.push_back(picture(i));
  auto deliver = [&](int index) {
    for (size_t tile = 0; tile < proxies.size(); ++tile)
      proxies[tile]->didReceiveVideoFrame_forParticipant_atSpeakerIndex(
          pictures[(static_cast<size_t>(index) + tile) % pictures.size()], tavlo->people[tile], 0);
  };
  deliver(0);
  for (int i = 0; i < 10; ++i) {
    screen.frame();
    plat::VirtualClock::advanceSeconds(kFrameSeconds);
  }
  std::vector<double> times, videoTimes;
  bench::FrameCpu cpu;
  int videoFrame = 0;
  for (auto _ : state) {
    for (int frame = 0; frame < kFramesPerRun; ++frame) {
      const bool newPictures = frame % kDisplayFramesPerVideoFrame == 0;
      const auto start = std::chrono::steady_clock::now();
      cpu.begin();
      // The decoder's hand-over is a pointer under the proxy's lock; it
      // counts with the frame that draws it.
      if (newPictures) deliver(++videoFrame);
      screen.frame();
      cpu.end();
      const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
      times.push_back(ms);
      if (newPictures) videoTimes.push_back(ms);
      plat::VirtualClock::advanceSeconds(kFrameSeconds);
    }
  }
  // Every tile must have drawn the last picture it was sent, or the frames
  // timed were not the strip's video.
  for (const auto& tile : tiles) {
    const auto& video = tile->videoView();
    if (!video || !video->videoRenderer() || !video->videoFrame() ||
        video->videoRenderer()->lastDrawnFrame() != video->videoFrame()) {
      state.SkipWithError("a tile did not draw its video");
      break;
    }
  }
  state.counters["p50_ms"] = bench::percentile(times, 50);
  state.counters["p99_ms"] = bench::percentile(times, 99);
  state.counters["video_p50_ms"] = bench::percentile(videoTimes, 50);
  state.counters["video_p99_ms"] = bench::percentile(videoTimes, 99);
  state.counters["frames"] = static_cast<double>(times.size());
  state.counters["main_cpu_ms"] = cpu.mainThreadMs();
  state.counters["process_cpu_ms"] = cpu.processMs();
  screen.close();
}
BENCHMARK(BM_StripSixTilesFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  char home[] = "/tmp/rellix-bench-strip-XXXXXX";
  if (const char* made = ::mkdtemp(home)) ::setenv("RELLIX_HOME", made, 1);
  if (!bench::ensureDisplay("1280x1200x24")) {
    std::fprintf(stderr, "bench_strip: no display and no Xvfb\n");
    return 1;
  }
  plat::ScopedVirtualClock clock(1780000000LL * 1000000000LL);
  bench::Initialize(&argc, argv, 5);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"480", "568"}) {
    const std::string name = std::string("BM_StripSixTilesFrames/") + size;
    std::printf("six strip tiles at 10 fps, 320x%s: p50 %.2f ms, p99 %.2f ms (goal p99 <= 16.7 ms); "
                "frames with new pictures p50 %.2f ms, p99 %.2f ms; CPU a frame: main thread %.2f ms, process %.2f ms\n",
                size, reporter.counter(name, "p50_ms"), reporter.counter(name, "p99_ms"),
                reporter.counter(name, "video_p50_ms"), reporter.counter(name, "video_p99_ms"),
                reporter.counter(name, "main_cpu_ms"), reporter.counter(name, "process_cpu_ms"));
  }
  benchmark::Shutdown();
  bench::stopDisplay();
  std::string rm = std::string("rm -rf '") + home + "'";
  (void)!std::system(rm.c_str());
  return 0;
}
