// Opening the settings and scrolling them, in a real window at both phone
// sizes, on a model root with one account (the tests' fake parts, no
// network): the conversation list's settings button (its action, as the
// button sends it up to the root) to the last frame of the settings'
// cover-up slide, every frame timed until it is on screen with the clock
// stepped a frame at a time; then the settings scrolled 12 points a frame.
// Beside each, a GTK4 peer: a stack sliding a list box of the same rows up
// over a page, and that list box scrolled. Goals: p99 within 16.7 ms and
// within 1.0 x the peer's p99.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "Platform/Clock/Clock.h"
#include "RellixApp/Source/Pages/KRARootPages.h"
#include "RellixApp/Source/Root/KRAPhoneRootViewController.h"
#include "RellixApp/Source/Settings/KRAApplicationSettingsNavigationPageViewController.h"
#include "benchmarks/support/FrameCounters.h"
#include "benchmarks/support/FrameCpu.h"
#include "benchmarks/support/Gtk4WindowPeer.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/QuietRootModel.h"
#include "benchmarks/support/ScreenWindow.h"
#include "benchmarks/support/XvfbDisplay.h"
#include "tests/RellixApp/Source/Settings/SettingsHarness.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;
// The slide's frames and the one that shows where it ends.
constexpr int kOpenFrames = static_cast<int>(KRFMultiPageViewController::kTransitionDuration / kFrameSeconds) + 2;
constexpr int kOpensPerRun = 10;
constexpr float kStepPoints = 12;
constexpr const char* kEmail = "alex@rellix.test";

// The model root with its account, made once for the whole run (it brings
// its own frozen clock).
rellix::test::SettingsHarness* harness = nullptr;

plat::Size screenOfHeight(int64_t height) {
  return height == static_cast<int64_t>(plat::kScreenSize480.height) ? plat::kScreenSize480 : plat::kScreenSize568;
}

// The harness's root and account as the application's root model sees them.
class AccountModel : public bench::QuietRootModel {
 public:
  std::string firstUserClientEmailAddress() const override { return kEmail; }
  std::shared_ptr<KRMRoot> modelRoot() const override { return harness->root; }
};

// The application's root over the account, shown in the window.
struct RootOnScreen {
  explicit RootOnScreen(plat::Size size) : screen(size) {
    root = KRAPhoneRootViewController::initWithModel_pages(std::make_shared<AccountModel>(), KRAApplicationRootPages());
    screen.window()->setRootViewController(root);
  }
  bool show() {
    if (!screen.show("bench settings")) return false;
    settle();
    return true;
  }
  // The main queue's work done and a few frames drawn.
  void settle() {
    rellix::test::pumpMainQueue();
    for (int i = 0; i < 3; ++i) step();
  }
  void step() {
    screen.frame();
    plat::VirtualClock::advanceSeconds(kFrameSeconds);
  }
  void closeSettings() {
    root->rootMultiPageViewController()->removePresentedViewControllersAnimated_completion(false, nullptr);
    settle();
  }
  bench::ScreenWindow screen;
  std::shared_ptr<KRAPhoneRootViewController> root;
};

void BM_SettingsOpenFrames(benchmark::State& state) {
  RootOnScreen shown(screenOfHeight(state.range(0)));
  if (!shown.show()) {
    state.SkipWithError("the window did not open");
    return;
  }
  std::vector<double> times, opens;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    for (int open = 0; open < kOpensPerRun; ++open) {
      // The click's work (the page made and put in front) counts with the
      // first frame.
      const auto click = std::chrono::steady_clock::now();
      cpu.begin();
      shown.root->performAction_withObject("didSelectSettings", KRFActionObject());
      for (int frame = 0; frame < kOpenFrames; ++frame) {
        const auto start = frame == 0 ? click : std::chrono::steady_clock::now();
        if (frame > 0) cpu.begin();
        shown.screen.frame();
        cpu.end();
        times.push_back(bench::msSince(start));
        plat::VirtualClock::advanceSeconds(kFrameSeconds);
      }
      opens.push_back(bench::msSince(click));
      auto navigation = std::dynamic_pointer_cast<KRFNavigationController>(
          shown.root->rootMultiPageViewController()->presentedViewController());
      if (!navigation || !std::dynamic_pointer_cast<KRAApplicationSettingsNavigationPageViewController>(
                             navigation->topViewController())) {
        state.SkipWithError("the settings did not open");
        break;
      }
      state.PauseTiming();
      shown.closeSettings();
      state.ResumeTiming();
    }
  }
  bench::reportFrames(state, times, cpu);
  state.counters["open_p50_ms"] = bench::percentile(opens, 50);
  state.counters["open_p99_ms"] = bench::percentile(opens, 99);
  shown.screen.close();
}
BENCHMARK(BM_SettingsOpenFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_SettingsScrollFrames(benchmark::State& state) {
  RootOnScreen shown(screenOfHeight(state.range(0)));
  if (!shown.show()) {
    state.SkipWithError("the window did not open");
    return;
  }
  auto page = std::dynamic_pointer_cast<KRAApplicationSettingsNavigationPageViewController>(
      shown.root->showSettingsAnimated(false));
  shown.settle();
  auto table = page ? page->tableViewController() : nullptr;
  auto view = table ? table->tableView() : nullptr;
  if (!view || view->maximumContentOffset().y <= 0) {
    state.SkipWithError("the settings have nothing to scroll");
    return;
  }
  // The one account's layout: its card, then the application's rows.
  if (table->numberOfSectionsInTableView(*view) != KRAApplicationSettingsTableViewController::kOneAccountSectionCount) {
    state.SkipWithError("the settings do not show the account's card");
    return;
  }
  const float bottom = view->maximumContentOffset().y;
  std::vector<double> times;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    // Down and back up: rows come into sight both ways.
    for (int pass = 0; pass < 2; ++pass) {
      for (float y = 0; y <= bottom; y += kStepPoints) {
        const auto start = std::chrono::steady_clock::now();
        cpu.begin();
        view->setContentOffset(plat::Point{0, pass == 0 ? y : bottom - y});
        shown.screen.frame();
        cpu.end();
        times.push_back(bench::msSince(start));
      }
    }
  }
  bench::reportFrames(state, times, cpu);
  state.counters["content_points"] = bottom;
  shown.closeSettings();
  shown.screen.close();
}
BENCHMARK(BM_SettingsScrollFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(3);

// The peer's rows: the account card's lines, then the settings' rows.
const std::vector<const char*> kPeerRows = {
    "Alex Doe",          "alex@rellix.test", "Do not disturb", "Circle notifications", "Invitations",
    "Archived",          "Blocked",          "Add account",    "Send feedback",        "Privacy policy",
    "Terms of service",  "Open source licences", "Version 2.1", "Sign out"};

// A window whose stack holds a plain page and, above it once added, the
// settings' list box in a scrolled window.
struct Gtk4Settings {
  Gtk4Settings(int height, bool withSettings)
      : stack(plainStack()),
        peer("window { background: white; }"
             " .settings { background: #f2f2f2; }"
             " .settings row { min-height: 44px; padding: 0 15px; background: white;"
             " border-bottom: 1px solid #dddddd; }"
             " .settings label { font-size: 15px; color: #262626; }"
             " .card { min-height: 120px; }",
             withSettings ? withSettingsAdded() : stack, height) {
    waitForPaint();
  }
  void waitForPaint() { peer.waitForPaint(); }
  // The stack with the plain page shown.
  static GtkWidget* plainStack() {
    GtkWidget* stack = gtk_stack_new();
    gtk_stack_set_transition_duration(GTK_STACK(stack),
                                      static_cast<guint>(KRFMultiPageViewController::kTransitionDuration * 1000));
    gtk_stack_add_named(GTK_STACK(stack), gtk_label_new("Conversations"), "list");
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "list");
    return stack;
  }
  GtkWidget* withSettingsAdded() {
    addSettings();
    gtk_stack_set_visible_child_name(GTK_STACK(stack), "list");
    return stack;
  }
  // The settings page made and put in the stack, as our root makes its page
  // on every click.
  void addSettings() {
    GtkWidget* box = gtk_list_box_new();
    gtk_widget_add_css_class(box, "settings");
    for (size_t i = 0; i < kPeerRows.size(); ++i) {
      GtkWidget* label = gtk_label_new(kPeerRows[i]);
      gtk_label_set_xalign(GTK_LABEL(label), 0);
      if (i == 0) gtk_widget_add_css_class(label, "card");
      gtk_list_box_append(GTK_LIST_BOX(box), label);
    }
    scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), box);
    gtk_stack_add_named(GTK_STACK(stack), scroller, "settings");
  }
  void removeSettings() {
    gtk_stack_remove(GTK_STACK(stack), scroller);
    scroller = nullptr;
  }
  GtkAdjustment* adjustment() const { return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller)); }

  GtkWidget* stack;  // owned by the peer's window
  GtkWidget* scroller = nullptr;
  bench::Gtk4WindowPeer peer;
};

void BM_Gtk4StackOpenFrames(benchmark::State& state) {
  Gtk4Settings peer(static_cast<int>(state.range(0)), false);
  std::vector<double> times, opens;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    for (int open = 0; open < kOpensPerRun; ++open) {
      // The click's work counts with the first frame, as ours does.
      const auto click = std::chrono::steady_clock::now();
      cpu.begin();
      peer.addSettings();
      gtk_stack_set_transition_type(GTK_STACK(peer.stack), GTK_STACK_TRANSITION_TYPE_OVER_UP);
      gtk_stack_set_visible_child_name(GTK_STACK(peer.stack), "settings");
      for (bool first = true;; first = false) {
        const auto start = first ? click : std::chrono::steady_clock::now();
        if (!first) cpu.begin();
        peer.waitForPaint();
        cpu.end();
        times.push_back(bench::msSince(start));
        if (!gtk_stack_get_transition_running(GTK_STACK(peer.stack))) break;
      }
      opens.push_back(bench::msSince(click));
      state.PauseTiming();
      gtk_stack_set_transition_type(GTK_STACK(peer.stack), GTK_STACK_TRANSITION_TYPE_NONE);
      gtk_stack_set_visible_child_name(GTK_STACK(peer.stack), "list");
      peer.removeSettings();
      peer.waitForPaint();
      state.ResumeTiming();
    }
  }
  bench::reportFrames(state, times, cpu);
  state.counters["open_p50_ms"] = bench::percentile(opens, 50);
  state.counters["open_p99_ms"] = bench::percentile(opens, 99);
}
BENCHMARK(BM_Gtk4StackOpenFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Gtk4ListBoxScrollFrames(benchmark::State& state) {
  Gtk4Settings peer(static_cast<int>(state.range(0)), true);
  gtk_stack_set_visible_child_name(GTK_STACK(peer.stack), "settings");
  peer.waitForPaint();
  peer.waitForPaint();
  GtkAdjustment* adjustment = peer.adjustment();
  const double bottom = gtk_adjustment_get_upper(adjustment) - gtk_adjustment_get_page_size(adjustment);
  if (bottom <= 0) {
    state.SkipWithError("the list box has nothing to scroll");
    return;
  }
  std::vector<double> times;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      for (double y = 0; y <= bottom; y += kStepPoints) {
        const auto start = std::chrono::steady_clock::now();
        cpu.begin();
        gtk_adjustment_set_value(adjustment, pass == 0 ? y : bottom - y);
        peer.waitForPaint();
        cpu.end();
        times.push_back(bench::msSince(start));
      }
    }
  }
  bench::reportFrames(state, times, cpu);
  state.counters["content_points"] = bottom;
}
BENCHMARK(BM_Gtk4ListBoxScrollFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(3);

void printPair(const bench::MedianReporter& reporter, const char* what, const std::string& ours,
               const std::string& peer) {
  std::printf("%s: p50 %.2f ms, p99 %.2f ms (goal p99 <= 16.7 ms)\n", what, reporter.counter(ours, "p50_ms"),
              reporter.counter(ours, "p99_ms"));
  std::printf("  GTK4 peer: p50 %.2f ms, p99 %.2f ms; p99 over the peer: %s (goal <= 1.0)\n",
              reporter.counter(peer, "p50_ms"), reporter.counter(peer, "p99_ms"),
              bench::FormatRatio(reporter.counterRatioRange(ours, peer, "p99_ms")).c_str());
  bench::printCpuOverPeer(reporter, ours, peer);
}

}  // namespace

int main(int argc, char** argv) {
  if (!bench::ensureDisplay("1280x1200x24")) {
    std::fprintf(stderr, "bench_settings: no display and no Xvfb\n");
    return 1;
  }
  ::setenv("GSK_RENDERER", "cairo", 1);
  ::setenv("GDK_SCALE", "2", 1);
  gtk_init();
  // The harness keeps the run's home and the frozen clock.
  auto held = std::make_unique<rellix::test::SettingsHarness>();
  harness = held.get();
  harness->start();
  if (!harness->root || !harness->add(kEmail, "t-alex", "Alex Doe")) {
    std::fprintf(stderr, "bench_settings: the account did not sign in\n");
    return 1;
  }
  bench::Initialize(&argc, argv, 5);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  for (const char* size : {"480", "568"}) {
    const std::string open = std::string("BM_SettingsOpenFrames/") + size;
    const std::string what = std::string("the settings opened at 320x") + size + ", each frame of the slide";
    printPair(reporter, what.c_str(), open, std::string("BM_Gtk4StackOpenFrames/") + size);
    std::printf("  the click to the slide's last frame: p50 %.1f ms, p99 %.1f ms; the peer's %.1f ms, %.1f ms\n",
                reporter.counter(open, "open_p50_ms"), reporter.counter(open, "open_p99_ms"),
                reporter.counter(std::string("BM_Gtk4StackOpenFrames/") + size, "open_p50_ms"),
                reporter.counter(std::string("BM_Gtk4StackOpenFrames/") + size, "open_p99_ms"));
    const std::string scroll = std::string("the settings scrolled at 320x") + size;
    printPair(reporter, scroll.c_str(), std::string("BM_SettingsScrollFrames/") + size,
              std::string("BM_Gtk4ListBoxScrollFrames/") + size);
  }
  benchmark::Shutdown();
  harness->stop();
  held.reset();
  bench::stopDisplay();
  return 0;
}
