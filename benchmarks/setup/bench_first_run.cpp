// The first-run page's entrance (the panel sliding up and the settings
// button sliding in for 0.6 s, the fade after 0.3 s), each frame timed
// until it is on screen at both phone sizes: ours in the application's
// window with the clock stepped a frame at a time, and a GTK4 peer sliding
// the same panel over the same launch picture on the same display. Goals:
// p99 within 16.7 ms (one frame at 60 Hz) and within 1.0 x the peer's p99.
#include <benchmark/benchmark.h>
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "Framework/Source/Resources/KRAResources.h"
#include "Platform/Clock/Clock.h"
#include "RellixApp/Source/AccountSetup/KRAOOBViewController.h"
#include "benchmarks/support/FrameCounters.h"
#include "benchmarks/support/FrameCpu.h"
#include "benchmarks/support/Gtk4ListPeer.h"
#include "benchmarks/support/Gtk4WindowPeer.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/ScreenWindow.h"

namespace {

constexpr double kFrameSeconds = 1.0 / 60;
constexpr int kEntranceFrames = static_cast<int>(KRAOOBView::kSlideDuration / kFrameSeconds) + 1;
constexpr float kPanelHeight = KRAOOBView::kGetStartedPanelHeight;
constexpr float kSettingsSide = 34;
constexpr int kScreenWidth = 320;

plat::Size screenOfHeight(int64_t height) {
  return height == static_cast<int64_t>(plat::kScreenSize480.height) ? plat::kScreenSize480 : plat::kScreenSize568;
}

// A fresh page each round (its entrance runs once per view); the frames
// from its first layout to the end of the slide.
void BM_FirstRunEntranceFrames(benchmark::State& state) {
  bench::ScreenWindow screen(screenOfHeight(state.range(0)));
  screen.window()->setRootViewController(KRAOOBViewController::initWithCompletionHandler(nullptr));
  if (!screen.show("bench first run")) {
    state.SkipWithError("the window did not open");
    return;
  }
  screen.frame();
  std::vector<double> times;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    state.PauseTiming();
    auto page = KRAOOBViewController::initWithCompletionHandler(nullptr);
    screen.window()->setRootViewController(page);
    state.ResumeTiming();
    for (int frame = 0; frame <= kEntranceFrames; ++frame) {
      const auto start = std::chrono::steady_clock::now();
      cpu.begin();
      screen.frame();
      cpu.end();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
      plat::VirtualClock::advanceSeconds(kFrameSeconds);
    }
    if (!page->oobView()->hasAnimatedIn()) state.SkipWithError("the entrance did not run");
  }
  bench::reportFrames(state, times, cpu);
  screen.close();
}
BENCHMARK(BM_FirstRunEntranceFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(20);

// Ease in and out, as our animations' default curve.
double eased(double t) {
  t = std::clamp(t, 0.0, 1.0);
  return t * t * (3 - 2 * t);
}

// The peer: the launch picture, a white panel with the same button and
// line, and the settings icon, in a GtkFixed moved and faded frame by frame.
void BM_Gtk4PanelSlideFrames(benchmark::State& state) {
  const int height = static_cast<int>(state.range(0));
  const int32_t launchId = KRAOOBLaunchImageIdForIdiom_screenSize(plat::UserInterfaceIdiom::Phone,
                                                                  screenOfHeight(state.range(0)));
  GtkWidget* fixed = gtk_fixed_new();
  const std::string launch = KRAImages::resourceFolder() + "/" + KRAImages::fileNameForId(launchId);
  GtkWidget* picture = gtk_picture_new_for_filename(launch.c_str());
  gtk_widget_set_size_request(picture, kScreenWidth, height);
  gtk_fixed_put(GTK_FIXED(fixed), picture, 0, 0);
  GtkWidget* panel = gtk_box_new(GTK_ORIENTATION_VERTICAL, 5);
  gtk_widget_add_css_class(panel, "panel");
  gtk_widget_set_size_request(panel, kScreenWidth, static_cast<int>(kPanelHeight));
  GtkWidget* start = gtk_button_new_with_label("Get started");
  gtk_widget_add_css_class(start, "start");
  gtk_widget_set_halign(start, GTK_ALIGN_CENTER);
  GtkWidget* line = gtk_label_new("Sign in");
  gtk_widget_add_css_class(line, "line");
  gtk_box_append(GTK_BOX(panel), start);
  gtk_box_append(GTK_BOX(panel), line);
  gtk_fixed_put(GTK_FIXED(fixed), panel, 0, height);
  GtkWidget* settings = gtk_button_new_from_icon_name("emblem-system-symbolic");
  gtk_widget_set_size_request(settings, static_cast<int>(kSettingsSide), static_cast<int>(kSettingsSide));
  gtk_fixed_put(GTK_FIXED(fixed), settings, -kSettingsSide, 0);
  bench::Gtk4WindowPeer peer(".panel { background: white; padding-top: 15px; }"
                             " .start { background: #2a7ae2; color: white; font-weight: bold; font-size: 14px;"
                             " padding: 10px 25px; border-radius: 3px; }"
                             " .line { color: #aaaaaa; font-size: 12px; }",
                             fixed, height);
  peer.waitForPaint();
  std::vector<double> times;
  bench::FrameCpu cpu;
  for (auto _ : state) {
    for (int frame = 0; frame <= kEntranceFrames; ++frame) {
      const auto begin = std::chrono::steady_clock::now();
      cpu.begin();
      const double t = frame * kFrameSeconds;
      const double slide = eased(t / KRAOOBView::kSlideDuration);
      const double fade = eased((t - KRAOOBView::kFadeDelay) / KRAOOBView::kFadeDuration);
      gtk_fixed_move(GTK_FIXED(fixed), panel, 0, height - kPanelHeight * slide);
      gtk_fixed_move(GTK_FIXED(fixed), settings, -kSettingsSide * (1 - slide), 0);
      for (GtkWidget* w : {start, line, settings}) gtk_widget_set_opacity(w, fade);
      peer.waitForPaint();
      cpu.end();
      times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count());
    }
  }
  bench::reportFrames(state, times, cpu);
}
BENCHMARK(BM_Gtk4PanelSlideFrames)->Arg(480)->Arg(568)->Unit(benchmark::kMillisecond)->Iterations(20);

}  // namespace

int main(int argc, char** argv) {
  return bench::runAgainstGtk4Peer(argc, argv, "bench_first_run", [](bench::MedianReporter& reporter) {
    for (const char* size : {"480", "568"}) {
      const std::string ours = std::string("BM_FirstRunEntranceFrames/") + size;
      const std::string peer = std::string("BM_Gtk4PanelSlideFrames/") + size;
      std::printf("the first-run entrance at 320x%s: p50 %.2f ms, p99 %.2f ms (goal p99 <= 16.7 ms)\n", size,
                  reporter.counter(ours, "p50_ms"), reporter.counter(ours, "p99_ms"));
      std::printf("  GTK4 peer: p50 %.2f ms, p99 %.2f ms; p99 over the peer: %s (goal <= 1.0)\n",
                  reporter.counter(peer, "p50_ms"), reporter.counter(peer, "p99_ms"),
                  bench::FormatRatio(reporter.counterRatioRange(ours, peer, "p99_ms")).c_str());
      bench::printCpuOverPeer(reporter, ours, peer);
    }
  });
}
