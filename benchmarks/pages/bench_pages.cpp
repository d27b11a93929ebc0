// A page pushed onto the conversation list's stack in the root page, in an
// SDL window on a real X server (the desktop's, or an Xvfb started here),
// at @2 on both phone sizes: each frame of the 0.4 s slide is timed from
// the start of its turn (events, main queue, layout and drawing) to its
// presentation. Goal: the 99th percentile of the frame times within
// 16.7 ms (one frame of a 60 Hz display).
#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "tests/Support/PlainTextPage.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/QuietRootModel.h"
#include "benchmarks/support/XvfbDisplay.h"

namespace {

void BM_PushSlideFrames(benchmark::State& state) {
  const plat::Size size = state.range(0) == 568 ? plat::kScreenSize568 : plat::kScreenSize480;
  plat::Screen::mainScreen()->setSize(size);
  auto app = plat::ScreenApplication::sharedApplication();
  app->resetForTesting();
  KRFProductLook::shared().setupProductSettings();
  auto window = plat::Window::windowWithFrame(plat::Screen::mainScreen()->bounds());
  auto root = KRAPhoneRootViewController::initWithModel_pages(std::make_shared<bench::QuietRootModel>(), KRAApplicationRootPages());
  window->setRootViewController(root);
  window->makeKeyAndVisible();
  auto shown = plat::DisplayWindow::open(window, "bench pages", 2);
  if (!shown) {
    state.SkipWithError("the window did not open");
    return;
  }
  auto frame = [&] {
    shown->handleEvents();
    int64_t next = 0;
    plat::MainLoop::runTurn(next);
    shown->present();
  };
  frame();
  std::vector<double> times;
  for (auto _ : state) {
    auto nav = root->conversationsNavigationController();
    nav->pushViewController_animated(rellix::test::PlainTextPage::pageWithTitle_text("Weekend plans", "Saturday works for me!"), true);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(450);
    while (std::chrono::steady_clock::now() < end) {
      const auto start = std::chrono::steady_clock::now();
      frame();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.PauseTiming();
    nav->popViewControllerAnimated(false);
    frame();
    state.ResumeTiming();
  }
  std::sort(times.begin(), times.end());
  const double p99 = times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * 99 / 100)];
  state.counters["p99_ms"] = p99;
  state.counters["frames"] = static_cast<double>(times.size());
  window->setRootViewController(nullptr);
  shown.reset();
  plat::pumpMainQueueUntilIdle();
}
BENCHMARK(BM_PushSlideFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  char home[] = "/tmp/rellix-bench-pages-XXXXXX";
  if (const char* made = ::mkdtemp(home)) ::setenv("RELLIX_HOME", made, 1);
  if (!bench::ensureDisplay("1280x1200x24")) {
    std::fprintf(stderr, "bench_pages: no display and no Xvfb\n");
    return 1;
  }
  bench::Initialize(&argc, argv, 3);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("push slide, 480 points: p99 frame %.2f ms (goal <= 16.7 ms)\n",
              reporter.counter("BM_PushSlideFrames/480", "p99_ms"));
  std::printf("push slide, 568 points: p99 frame %.2f ms (goal <= 16.7 ms)\n",
              reporter.counter("BM_PushSlideFrames/568", "p99_ms"));
  benchmark::Shutdown();
  bench::stopDisplay();
  std::string rm = std::string("rm -rf '") + home + "'";
  (void)!std::system(rm.c_str());
  return 0;
}
