// The GTK4 peer of the window benchmarks: a ListView of the same rows in a
// GTK window 320 points wide on the same display, drawn by the cairo
// renderer at 2 pixels a point, with a wait for each paint to end; and the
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

#include "Platform/Clock/Clock.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/XvfbDisplay.h"

namespace bench {

class Gtk4ListPeer {
 public:
  // A list of `strings` (taken), its rows made by `setup` and filled by
  // `bind` (the list item factory's signals), styled by `css`, in a window
  // of 320 × `height` points; shown and given time to draw.
  Gtk4ListPeer(const char* css, GtkStringList* strings, GCallback setup, GCallback bind, int height) {
    css_ = gtk_css_provider_new();
    gtk_css_provider_load_from_data(css_, css, -1);
    gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_),
                                               GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    GtkListItemFactory* factory = gtk_signal_list_item_factory_new();
    g_signal_connect(factory, "setup", setup, nullptr);
    g_signal_connect(factory, "bind", bind, nullptr);
    GtkWidget* list = gtk_list_view_new(GTK_SELECTION_MODEL(gtk_no_selection_new(G_LIST_MODEL(strings))), factory);
    scroller_ = gtk_scrolled_window_new();
    gtk_scrolled_window_set_child(GTK_SCROLLED_WINDOW(scroller_), list);
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), 320, height);
    gtk_window_set_child(GTK_WINDOW(window_), scroller_);
    gtk_window_present(GTK_WINDOW(window_));
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
    clock_ = gdk_surface_get_frame_clock(gtk_native_get_surface(GTK_NATIVE(window_)));
    handler_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(afterPaint), &painted_);
  }
  ~Gtk4ListPeer() {
    g_signal_handler_disconnect(clock_, handler_);
    gtk_window_destroy(GTK_WINDOW(window_));
    g_object_unref(css_);
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  Gtk4ListPeer(const Gtk4ListPeer&) = delete;
  Gtk4ListPeer& operator=(const Gtk4ListPeer&) = delete;

  GtkAdjustment* adjustment() const { return gtk_scrolled_window_get_vadjustment(GTK_SCROLLED_WINDOW(scroller_)); }
  // Asks for a frame and runs GTK's loop until it has been painted (at
  // most 2 s).
  void waitForPaint() {
    painted_ = false;
    gtk_widget_queue_draw(window_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!painted_ && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, TRUE);
  }

 private:
  static void afterPaint(GdkFrameClock*, gpointer painted) { *static_cast<bool*>(painted) = true; }

  GtkCssProvider* css_ = nullptr;
  GtkWidget* scroller_ = nullptr;
  GtkWidget* window_ = nullptr;
  GdkFrameClock* clock_ = nullptr;
  gulong handler_ = 0;
  bool painted_ = false;
};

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
