// Key press to glyph: the chat page of a short conversation in an SDL
// window on a real X server (the desktop's, or an Xvfb started here), at @2
// on the 568-point phone, the input bar holding the keyboard. Each key is
// an SDL text event queued on the window; the time runs from queuing it to
// the frame that shows the typed character presented. Goals: p50 within
// one frame (16.7 ms), p99 within two (33.3 ms).
#include <SDL.h>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/XvfbDisplay.h"
#include "tests/RellixApp/Source/Conversations/ConversationFakes.h"

namespace {

// Keys typed in one iteration. With the three iterations registered below, a run collects 360
// latencies, so p99 reads index 356 and leaves three slower samples above it.
constexpr int kKeys = 120;

class NoLiveTavlo : public KRAConversationLiveTavloModel {
 public:
  bool hasActiveTavlo() const override { return false; }
  std::optional<plat::Date> tavloStartTime() const override { return std::nullopt; }
  std::vector<std::shared_ptr<KRMPerson>> tavloParticipantPersons() const override { return {}; }
};

// Takes the samples by value because sorting reorders them. The index is n * p / 100 rounded down,
// so 360 samples give 180 for p50; the min keeps p = 100 on the last element, and no samples give
// 0.
double percentile(std::vector<double> times, int p) {
  if (times.empty()) return 0;
  std::sort(times.begin(), times.end());
  return times[std::min(times.size() - 1, times.size() * static_cast<size_t>(p) / 100)];
}

void BM_KeyPressToGlyph(benchmark::State& state) {
  plat::Screen::mainScreen()->setSize(plat::kScreenSize568);
  auto app = plat::ScreenApplication::sharedApplication();
  app->resetForTesting();
  KRFProductLook::shared().setupProductSettings();
  convtest::World world;
  auto& model = *world.model;
  const int64_t now = static_cast<int64_t>(plat::Date::now().timeIntervalSince1970() * 1e6);
  // Newest first: message 0 is stamped now and each later index is one minute (60,000,000
  // microseconds) older, with odd indexes sent by alex.
  for (int i = 0; i < 12; ++i)
    model.history.push_back(world.eventAt(KRMConversationEventTypeChat, i % 2 ? world.alex : world.me,
                                          now - i * 60 * 1000000LL, 201, "Message number " + std::to_string(i)));
  model.newestMarker = world.marker(KRMConversationEventTypeMarkerNewest);
  model.oldestMarker = world.marker(KRMConversationEventTypeMarkerOldest);
  model.answersFromHistory = true;
  auto page = KRAConversationEventsNavigationPageViewController::initWithModel_liveTavloModel(
      world.model, std::make_shared<NoLiveTavlo>());
  auto window = plat::Window::windowWithFrame(plat::Screen::mainScreen()->bounds());
  window->setRootViewController(KRFNavigationController::initWithRootViewController(page));
  window->makeKeyAndVisible();
  auto shown = plat::DisplayWindow::open(window, "bench compose", 2);
  if (!shown) {
    state.SkipWithError("the window did not open");
    return;
  }
  // One turn in the order a key needs: take in the queued SDL events, run the main loop's work,
  // then present. Presenting earlier would show the character one frame late and inflate the
  // latency.
  auto frame = [&] {
    shown->handleEvents();
    int64_t next = 0;
    plat::MainLoop::runTurn(next);
    shown->present();
  };
  // Ten untimed turns, so the work of showing the page for the first time stays out of the key
  // samples.
  for (int i = 0; i < 10; ++i) frame();
  auto field = page->inputViewController()->eventInputView()->messageEntryField();
  if (!field->becomeFirstResponder()) {
    state.SkipWithError("the input bar did not take the keyboard");
    return;
  }
  std::vector<double> times;
  for (auto _ : state) {
    // Each iteration starts from an empty field, and the extra frame absorbs the cost of clearing
    // it before the first key is timed.
    field->setText("");
    frame();
    for (int k = 0; k < kKeys; ++k) {
      // The zeroed event also terminates the text, since just its first byte is written below.
      SDL_Event e{};
      e.type = SDL_TEXTINPUT;
      const char c = static_cast<char>('a' + k % 26);
      // Every ninth key is a space (k = 8, 17, 26 and so on), which breaks the line into words of
      // eight letters.
      e.text.text[0] = k % 9 == 8 ? ' ' : c;
      const auto start = std::chrono::steady_clock::now();
      // SDL copies the event into its queue, so the local may go out of scope.
      SDL_PushEvent(&e);
      frame();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
  }
  state.counters["p50_ms"] = percentile(times, 50);
  state.counters["p99_ms"] = percentile(times, 99);
  state.counters["keys"] = static_cast<double>(times.size());
  // The field is cleared per iteration, so this reads 120 when all the keys of the last one
  // arrived.
  state.counters["typed"] = static_cast<double>(field->text().size());
  // The page and window are taken down and the main queue drained while world and its model are
  // still alive, so work left in the queue runs before they are destroyed.
  field->resignFirstResponder();
  window->setRootViewController(nullptr);
  shown.reset();
  plat::pumpMainQueueUntilIdle();
}
BENCHMARK(BM_KeyPressToGlyph)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  // A writable array, because mkdtemp replaces the X characters in place; the removal at the end
  // reads the resulting path from it.
  char home[] = "/tmp/rellix-bench-compose-XXXXXX";
  if (const char* made = ::mkdtemp(home)) ::setenv("RELLIX_HOME", made, 1);
  if (!bench::ensureDisplay("1280x1200x24")) {
    std::fprintf(stderr, "bench_compose: no display and no Xvfb\n");
    return 1;
  }
  // The latencies come from std::chrono::steady_clock, not from this clock, so they stay real
  // time.
  plat::ScopedVirtualClock clock(1780000000LL * 1000000000LL);
  bench::Initialize(&argc, argv, 3);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("key press to glyph in the input bar: p50 %.2f ms (goal <= 16.7), p99 %.2f ms (goal <= 33.3)\n",
              reporter.counter("BM_KeyPressToGlyph", "p50_ms"), reporter.counter("BM_KeyPressToGlyph", "p99_ms"));
  benchmark::Shutdown();
  bench::stopDisplay();
  std::string rm = std::string("rm -rf '") + home + "'";
  (void)!std::system(rm.c_str());
  return 0;
}
