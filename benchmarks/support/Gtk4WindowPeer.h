// The window of a GTK4 peer: its style sheet on the display, a GTK window
// 320 points wide around one child on the same display, and a wait for each
// paint to end; taken down with its style sheet when it goes, so that one
// peer's rules never reach the next. Benchmarks only. Main thread only.
#pragma once

#include <gtk/gtk.h>

#include <chrono>

namespace bench {

class Gtk4WindowPeer {
 public:
  static constexpr int kWidth = 320;

  // A window of kWidth × `height` points around `child`, styled by `css`
  // (none when null); shown and given time to draw.
  Gtk4WindowPeer(const char* css, GtkWidget* child, int height) {
    if (css) {
      css_ = gtk_css_provider_new();
      gtk_css_provider_load_from_data(css_, css, -1);
      gtk_style_context_add_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_),
                                                 GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    }
    window_ = gtk_window_new();
    gtk_window_set_default_size(GTK_WINDOW(window_), kWidth, height);
    gtk_window_set_child(GTK_WINDOW(window_), child);
    gtk_window_present(GTK_WINDOW(window_));
    settle();
    clock_ = gdk_surface_get_frame_clock(gtk_native_get_surface(GTK_NATIVE(window_)));
    handler_ = g_signal_connect(clock_, "after-paint", G_CALLBACK(afterPaint), &painted_);
  }
  ~Gtk4WindowPeer() {
    g_signal_handler_disconnect(clock_, handler_);
    gtk_window_destroy(GTK_WINDOW(window_));
    if (css_) {
      gtk_style_context_remove_provider_for_display(gdk_display_get_default(), GTK_STYLE_PROVIDER(css_));
      g_object_unref(css_);
    }
    settle();
  }
  Gtk4WindowPeer(const Gtk4WindowPeer&) = delete;
  Gtk4WindowPeer& operator=(const Gtk4WindowPeer&) = delete;

  GtkWindow* window() const { return GTK_WINDOW(window_); }
  // Asks for a frame and runs GTK's loop until it has been painted (at
  // most 2 s).
  void waitForPaint() {
    painted_ = false;
    gtk_widget_queue_draw(window_);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (!painted_ && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, TRUE);
  }

 private:
  // What the window's showing or going left for GTK's loop, without waiting.
  static void settle() {
    for (int i = 0; i < 20; ++i) g_main_context_iteration(nullptr, FALSE);
  }
  static void afterPaint(GdkFrameClock*, gpointer painted) { *static_cast<bool*>(painted) = true; }

  GtkCssProvider* css_ = nullptr;
  GtkWidget* window_ = nullptr;
  GdkFrameClock* clock_ = nullptr;
  gulong handler_ = 0;
  bool painted_ = false;
};

}  // namespace bench
