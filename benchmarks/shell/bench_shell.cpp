// The shell on a real X server (the desktop's, or an Xvfb started here):
//  - cold start to first frame: the delegate's launch (upgrade and crash
//    checks, product look, the first-run page), the SDL window opened on
//    the display and its first frame shown; SDL is started and stopped each
//    time, as a new process would (the process's own exec and linking are
//    not in it). Goal: at most 250 ms, and at most 1.0 × the peer: a GTK4
//    window with the same rows (title, get-started button, sign-in line)
//    on GTK's cairo renderer, made, shown until its first frame is painted
//    and destroyed each time (GTK itself started once, which favours it).
//  - process start to first frame: the same for both sides as a person
//    meets it, each a new process (first_frame_rellix, first_frame_gtk4)
//    from its exec to the byte it writes once its first frame is shown,
//    exec, linking and every library's own start included. Goal: at most
//    1.0 × the GTK4 process.
//  - idle CPU of the open window: two seconds of the window's own loop
//    with nothing happening, after its first frame, as the process's CPU
//    time over wall time. Goal: below 1 % of a core.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <gtk/gtk.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"
#include "benchmarks/support/MedianReporter.h"
#include "benchmarks/support/XvfbDisplay.h"

namespace {

std::string homeFolder() {
  static const std::string home = [] {
    char tmpl[] = "/tmp/rellix-bench-shell-XXXXXX";
    const char* made = ::mkdtemp(tmpl);
    return std::string(made ? made : "/tmp");
  }();
  return home;
}

std::shared_ptr<KRAApplicationDelegate> launch() {
  auto app = plat::ScreenApplication::sharedApplication();
  app->resetForTesting();
  auto delegate = KRAApplicationDelegate::delegateWithParts({});
  delegate->application_didFinishLaunchingWithOptions(*app, {});
  return delegate;
}

void BM_ColdStartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    auto delegate = launch();
    auto shown = plat::DisplayWindow::open(delegate->window(), "bench shell", 0);
    if (!shown) {
      state.SkipWithError("the window did not open");
      return;
    }
    shown->handleEvents();
    shown->present();
    state.PauseTiming();
    shown.reset();
    plat::pumpMainQueueUntilIdle();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_ColdStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

// Runs `program` with the write end of a pipe as its one argument and
// returns once it has written its byte (false when it ended without).
// Timed from before the spawn; the child's exit is waited for untimed.
bool startUntilFirstFrame(benchmark::State& state, const char* program) {
  int fds[2];
  if (::pipe(fds) != 0) return false;
  // The child keeps only the write end.
  ::fcntl(fds[0], F_SETFD, FD_CLOEXEC);
  const std::string fd = std::to_string(fds[1]);
  char* const args[] = {const_cast<char*>(program), const_cast<char*>(fd.c_str()), nullptr};
  pid_t pid = -1;
  const bool spawned = ::posix_spawn(&pid, program, nullptr, nullptr, args, environ) == 0;
  ::close(fds[1]);
  char byte = 0;
  ssize_t got = -1;
  if (spawned) {
    do {
      got = ::read(fds[0], &byte, 1);
    } while (got < 0 && errno == EINTR);
  }
  state.PauseTiming();
  ::close(fds[0]);
  int status = 0;
  if (spawned) ::waitpid(pid, &status, 0);
  state.ResumeTiming();
  return spawned && got == 1 && WIFEXITED(status) && WEXITSTATUS(status) == EXIT_SUCCESS;
}

void BM_ProcessStartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    if (!startUntilFirstFrame(state, RELLIX_FIRST_FRAME_RELLIX)) {
      state.SkipWithError("the shell's start did not show its first frame");
      return;
    }
  }
}
BENCHMARK(BM_ProcessStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_Gtk4ProcessStartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    if (!startUntilFirstFrame(state, RELLIX_FIRST_FRAME_GTK4)) {
      state.SkipWithError("the GTK4 start did not show its first frame");
      return;
    }
  }
}
BENCHMARK(BM_Gtk4ProcessStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

void afterPaint(GdkFrameClock*, gpointer painted) { *static_cast<bool*>(painted) = true; }

void onRealize(GtkWidget* widget, gpointer painted) {
  GdkFrameClock* clock = gdk_surface_get_frame_clock(gtk_native_get_surface(GTK_NATIVE(widget)));
  g_signal_connect(clock, "after-paint", G_CALLBACK(afterPaint), painted);
}

void BM_Gtk4ColdStartToFirstFrame(benchmark::State& state) {
  for (auto _ : state) {
    bool painted = false;
    GtkWidget* window = gtk_window_new();
    gtk_window_set_title(GTK_WINDOW(window), "bench gtk4");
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
    state.PauseTiming();
    gtk_window_destroy(GTK_WINDOW(window));
    while (g_main_context_iteration(nullptr, FALSE)) {
    }
    state.ResumeTiming();
  }
}
BENCHMARK(BM_Gtk4ColdStartToFirstFrame)->Unit(benchmark::kMillisecond)->Iterations(10);

double processCpuSeconds() {
  timespec ts{};
  ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
  return ts.tv_sec + ts.tv_nsec / 1e9;
}

void BM_IdleWindowCpu(benchmark::State& state) {
  auto delegate = launch();
  auto shown = plat::DisplayWindow::open(delegate->window(), "bench shell idle", 0);
  if (!shown) {
    state.SkipWithError("the window did not open");
    return;
  }
  // Settle: the first frames and the window manager's events.
  shown->handleEvents();
  shown->present();
  double cpu = 0, wall = 0;
  for (auto _ : state) {
    // The loop's first frame is drawn on entry; the idle stretch is the two
    // seconds after it has settled.
    plat::DisplayWindow* raw = shown.get();
    double cpu0 = 0;
    std::chrono::steady_clock::time_point wall0;
    auto queue = plat::DispatchQueue::mainQueue();
    queue->asyncAfter(500000000LL, [&cpu0, &wall0] {
      cpu0 = processCpuSeconds();
      wall0 = std::chrono::steady_clock::now();
    });
    queue->asyncAfter(2500000000LL, [&, raw] {
      cpu += processCpuSeconds() - cpu0;
      wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
      raw->requestClose();
    });
    shown->runUntilClosed();
  }
  state.counters["cpu_percent"] = wall > 0 ? 100 * cpu / wall : 0;
}
BENCHMARK(BM_IdleWindowCpu)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
  ::setenv("RELLIX_HOME", homeFolder().c_str(), 1);
  if (!bench::ensureDisplay("1280x1080x24")) {
    std::fprintf(stderr, "bench_shell: no display and no Xvfb\n");
    return 1;
  }
  plat::Screen::mainScreen()->setSize(plat::kScreenSize568);
  ::setenv("GSK_RENDERER", "cairo", 1);
  gtk_init();
  bench::Initialize(&argc, argv, 3);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("cold start to first frame: %.1f ms (goal <= 250 ms)\n", reporter.time("BM_ColdStartToFirstFrame"));
  std::printf("  over a GTK4 window of the same rows: %s (goal <= 1.0)\n",
              bench::FormatRatio(reporter.timeRatioRange("BM_ColdStartToFirstFrame", "BM_Gtk4ColdStartToFirstFrame"))
                  .c_str());
  std::printf("process start to first frame: %.1f ms, the GTK4 process %.1f ms\n",
              reporter.time("BM_ProcessStartToFirstFrame"), reporter.time("BM_Gtk4ProcessStartToFirstFrame"));
  std::printf("  over the GTK4 process: %s (goal <= 1.0)\n",
              bench::FormatRatio(reporter.timeRatioRange("BM_ProcessStartToFirstFrame", "BM_Gtk4ProcessStartToFirstFrame"))
                  .c_str());
  std::printf("idle window: %.2f %% of a core (goal < 1 %%)\n", reporter.counter("BM_IdleWindowCpu", "cpu_percent"));
  benchmark::Shutdown();
  bench::stopDisplay();
  std::string rm = "rm -rf '" + homeFolder() + "'";
  (void)!std::system(rm.c_str());
  return 0;
}
