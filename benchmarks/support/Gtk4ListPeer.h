// The GTK4 peer of the window benchmarks: a ListView of the same rows in a
// GTK window 320 points wide on the same display, drawn by the cairo
// renderer at 2 pixels a point, with a wait for each paint to end and its
// scroll timed frame by frame; and the
// main() those benchmarks share (a scratch home, the display, the peer's
// renderer, one frozen clock, the interleaved runs and the report).
// Benchmarks only. Main thread only.
#pragma once

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "benchmarks/support/FrameCounters.h"
#include "benchmarks/support/FrameCpu.h"
#include "benchmarks/support/Gtk4WindowPeer.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/XvfbDisplay.h"

namespace bench {

class Gtk4ListPeer {
 public:
  // A list of `strings` (taken), its rows made by `setup` and filled by
  // `bind` (the list item factory's signals), styled by `css`, in a window
  // of 320 × `height` points; shown and given time to draw.
  Gtk4ListPeer(const char* css, GtkStringList* strings, GCallback setup, GCallback bind, int height)
      : scroller_(scrolledList(strings, setup, bind)), window_(css, scroller_, height) {}

  GtkAdjustment* adjustment() const { return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller_)); }
  // Asks for a frame and runs GTK's loop until it has been painted (at
  // most 2 s).
  void waitForPaint() { window_.waitForPaint(); }

  // The benchmark's iterations, once the list has drawn: each scrolls the
  // list from the top by `step` points a frame, each frame timed to the end
  // of its paint, then goes back to the top untimed; the frame counters set.
  void scrollFrames(benchmark::State& state, float step) {
    GtkAdjustment* scroll = adjustment();
    waitForPaint();
    std::vector<double> times;
    FrameCpu cpu;
    for (auto _ : state) {
      // The list view sizes its rows as they come: go on to whatever end it
      // reports at each step.
      while (gtk_adjustment_get_value(scroll) + gtk_adjustment_get_page_size(scroll) <
             gtk_adjustment_get_upper(scroll)) {
        const auto start = std::chrono::steady_clock::now();
        cpu.begin();
        gtk_adjustment_set_value(scroll, gtk_adjustment_get_value(scroll) + step);
        waitForPaint();
        cpu.end();
        times.push_back(msSince(start));
      }
      state.PauseTiming();
      gtk_adjustment_set_value(scroll, 0);
      waitForPaint();
      state.ResumeTiming();
    }
    reportFrames(state, times, cpu);
  }

 private:
  static GtkWidget* scrolledList(GtkStringList* strings, GCallback setup, GCallback bind) {
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    g_signal_connect(factory, "setup", setup, nullptr);
    g_signal_connect(factory, "bind", bind, nullptr);
    GtkWidget* list = gtk_list_view_new(GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(strings))), factory);
    GtkWidget* scroller = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller), list);
    return scroller;
  }

  GtkWidget* scroller_;  // owned by the window
  Gtk4WindowPeer window_;
};

// "  p99 over the GTK4 peer: …" and the main thread's and the process's CPU
// a frame against the peer's, from the medians of `ours` and `peer`.
inline void printScrollOverPeer(const MedianReporter& reporter, const std::string& ours, const std::string& peer) {
  std::printf("  p99 over the GTK4 peer: %s (goal <= 1.0)\n",
              FormatRatio(reporter.counterRatioRange(ours, peer, "p99_ms")).c_str());
  std::printf("  main-thread CPU per frame: %.2f ms against the peer's %.2f ms: %s; process CPU: %s\n",
              reporter.counter(ours, "main_cpu_ms"), reporter.counter(peer, "main_cpu_ms"),
              FormatRatio(reporter.counterRatioRange(ours, peer, "main_cpu_ms")).c_str(),
              FormatRatio(reporter.counterRatioRange(ours, peer, "process_cpu_ms")).c_str());
}

// main() of a benchmark of our window against the GTK4 peer, `name` being
// its binary's name: a scratch home for the run, a display (an Xvfb of its
// own when none is named), the peer on cairo at 2 pixels a point, the clock
// frozen so that every row's time reads the same on every run, the
// benchmarks run interleaved, then `report` prints from their medians.
inline int runAgainstGtk4Peer(int argc, char** argv, const std::string& name,
                              const std::function<void(MedianReporter&)>& report) {
  std::string stem = name;
  std::replace(stem.begin(), stem.end(), '_', '-');
  std::string pattern = "/tmp/rellix-" + stem + "-XXXXXX";
  const char* home = ::mkdtemp(pattern.data());
  if (home) ::setenv("RELLIX_HOME", home, 1);
  if (!ensureDisplay("1280x1200x24")) {
    std::fprintf(stderr, "%s: no display and no Xvfb\n", name.c_str());
    return 1;
  }
  ::setenv("GSK_RENDERER", "cairo", 1);
  ::setenv("GDK_SCALE", "2", 1);
  gtk_init();
  plat::ScopedVirtualClock clock(1780000000LL * 1000000000LL);
  Initialize(&argc, argv, 3);
  MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  report(reporter);
  benchmark::Shutdown();
  stopDisplay();
  if (home) (void)!std::system(("rm -rf '" + pattern + "'").c_str());
  return 0;
}

}  // namespace bench
