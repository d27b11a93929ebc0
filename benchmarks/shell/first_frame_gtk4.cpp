// One real start of the GTK4 peer for bench_shell: exec, GTK's start, a
// window with the shell's rows on the cairo renderer shown until its first
// frame is painted, then one byte written to the descriptor named by the
// first argument.
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdlib>

namespace {

void afterPaint(GdkFrameClock*, gpointer painted) { *static_cast<bool*>(painted) = true; }

void onRealize(GtkWidget* widget, gpointer painted) {
  GdkFrameClock* clock = gdk_surface_get_frame_clock(gtk_native_get_surface(GTK_NATIVE(widget)));
  g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), painted);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return EXIT_FAILURE;
  const int done = std::atoi(argv[1]);
  ::setenv("GSK_RENDERER", "cairo", 1);
  gtk_init();
  bool painted = false;
  GtkWidget* window = gtk_window_new();
  gtk_window_set_title(GTK_WINDOW(window), "bench gtk4 start");
  gtk_window_set_default_size(GTK_WINDOW(window), 560, 994);
  GtkWidget* column = gtk_box_new(GTK_ORIENTATION_VERTICAL, 24);
  gtk_widget_set_valign(column, GTK_ALIGN_CENTER);
  gtk_box_append(GTK_BOX(column), gtk_label_new("Rellix"));
  gtk_box_append(GTK_BOX(column), gtk_button_new_with_label("Get started"));
  gtk_box_append(GTK_BOX(column), gtk_button_new_with_label("Sign in"));
  gtk_window_set_child(GTK_WINDOW(window), column);
  g_signal_connect(window, "realize", G_CALLBACK(onRealize), &painted);
  gtk_window_present(GTK_WINDOW(window));
  while (!painted) g_main_context_iteration(nullptr, TRUE);
  const char done_byte = 1;
  return ::write(done, &done_byte, 1) == 1 ? EXIT_SUCCESS : EXIT_FAILURE;
}
