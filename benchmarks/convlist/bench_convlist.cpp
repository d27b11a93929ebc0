// 500 conversation rows (avatar, name line, time and preview) in a table
// in an SDL window on a real X server (the desktop's, or an Xvfb started
// here), at @2 on both phone sizes, scrolled 12 points a frame from the
// top to the bottom: each frame is timed from the start of its turn
// (events, main queue, layout and drawing) to its presentation. Goal: the
// 99th percentile within 16.7 ms (one frame of a 60 Hz display).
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

#include "Framework/Source/KRFProductLook.h"
#include "Framework/Source/KRFTableView.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Conversations/KRAConversationTableCellView.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/XvfbDisplay.h"

namespace {

// The rows as the list's sources hand them out: one reused cell class.
class Rows : public plat::TableViewDataSource, public plat::TableViewDelegate {
 public:
  Rows() {
    for (int i = 0; i < 500; ++i) {
      KRMConversationRecord record;
      record.rowId = KRMConversationRowId(i + 1);
      record.conversationId = KRMConversationId("c" + std::to_string(i));
      record.sortId = 10000 - i;
      auto c = KRMConversation::initMarkerConversationWithUserClient_viewQuery_conversationType({}, record,
                                                                                                 KRMConversationTypeGroup);
      KRMEventRecord event;
      event.rowId = KRMEventRowId(i + 1);
      event.eventType = KRMConversationEventTypeChat;
      event.state = i % 7 == 0 ? 101 : 201;
      c->setInitialPreviewEvent_highestSortIdEvent_eventsSyncState(KRMConversationEventFromEventRecord(event, c, nullptr, nullptr),
                                                                   nullptr, 0);
      conversations.push_back(c);
    }
  }
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return 500; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView& table, plat::IndexPath p) override {
    auto cell = std::dynamic_pointer_cast<KRAConversationTableCellView>(
        table.dequeueReusableCellWithIdentifier(KRAConversationTableCellView::kReuseIdentifier));
    if (!cell)
      cell = KRAConversationTableCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default,
                                                                         KRAConversationTableCellView::kReuseIdentifier);
    cell->setConversation(conversations[static_cast<size_t>(p.row)]);
    return cell;
  }
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath) override {
    return KRAConversationTableCellView::fixedHeight();
  }
  std::vector<std::shared_ptr<KRMConversation>> conversations;
};

void BM_ScrollFiveHundredConversations(benchmark::State& state) {
  const plat::Size size = state.range(0) == 568 ? plat::kScreenSize568 : plat::kScreenSize480;
  plat::Screen::mainScreen()->setSize(size);
  auto app = plat::ScreenApplication::sharedApplication();
  app->resetForTesting();
  KRFProductLook::shared().setupProductSettings();
  auto window = plat::Window::windowWithFrame(plat::Screen::mainScreen()->bounds());
  auto rows = std::make_shared<Rows>();
  auto table = KRFTableView::tableViewWithFrame_style(window->bounds(), plat::TableViewStyle::Plain);
  table->setDataSource(rows);
  table->setDelegate(rows);
  window->addSubview(table);
  window->makeKeyAndVisible();
  auto shown = plat::DisplayWindow::open(window, "bench conversation list", 2);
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
    const float bottom = table->maximumContentOffset().y;
    for (float y = 0; y <= bottom; y += 12) {
      const auto start = std::chrono::steady_clock::now();
      table->setContentOffset(plat::Point{0, y});
      frame();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    state.PauseTiming();
    table->setContentOffset(plat::Point{0, 0});
    frame();
    state.ResumeTiming();
  }
  std::sort(times.begin(), times.end());
  auto at = [&](size_t percent) { return times.empty() ? 0 : times[std::min(times.size() - 1, times.size() * percent / 100)]; };
  state.counters["p50_ms"] = at(50);
  state.counters["p99_ms"] = at(99);
  state.counters["frames"] = static_cast<double>(times.size());
  window->setRootViewController(nullptr);
  shown.reset();
  plat::pumpMainQueueUntilIdle();
}
BENCHMARK(BM_ScrollFiveHundredConversations)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  char home[] = "/tmp/rellix-bench-convlist-XXXXXX";
  if (const char* made = ::mkdtemp(home)) ::setenv("RELLIX_HOME", made, 1);
  if (!bench::ensureDisplay("1280x1200x24")) {
    std::fprintf(stderr, "bench_convlist: no display and no Xvfb\n");
    return 1;
  }
  bench::Initialize(&argc, argv, 3);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"480", "568"})
    std::printf("scrolling 500 conversations, %s points: p50 %.2f ms, p99 %.2f ms (goal p99 <= 16.7 ms)\n", size,
                reporter.counter(std::string("BM_ScrollFiveHundredConversations/") + size, "p50_ms"),
                reporter.counter(std::string("BM_ScrollFiveHundredConversations/") + size, "p99_ms"));
  benchmark::Shutdown();
  bench::stopDisplay();
  std::string rm = std::string("rm -rf '") + home + "'";
  (void)!std::system(rm.c_str());
  return 0;
}
