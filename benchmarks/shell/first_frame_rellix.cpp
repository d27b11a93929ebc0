// One real start of the shell for bench_shell: exec, the delegate's launch,
// the window opened on $DISPLAY and its first frame presented, then one byte
// written to the descriptor named by the first argument. Linked with only
// what the shell needs, so that its exec and linking are the shell's own.
#include <unistd.h>

#include <cstdlib>

#include "Platform/UI/DisplayWindow.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"

int main(int argc, char** argv) {
  if (argc < 2) return EXIT_FAILURE;
  const int done = std::atoi(argv[1]);
  plat::Screen::mainScreen()->setSize(plat::kScreenSize568);
  auto app = plat::ScreenApplication::sharedApplication();
  auto delegate = KRAApplicationDelegate::delegateWithParts({});
  delegate->application_didFinishLaunchingWithOptions(*app, {});
  auto shown = plat::DisplayWindow::open(delegate->window(), "bench shell start", 0);
  if (!shown) return EXIT_FAILURE;
  shown->handleEvents();
  shown->present();
  const char painted = 1;
  return ::write(done, &painted, 1) == 1 ? EXIT_SUCCESS : EXIT_FAILURE;
}
