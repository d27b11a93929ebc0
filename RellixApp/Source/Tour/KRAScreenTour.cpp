#include "RellixApp/Source/Tour/KRAScreenTour.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <optional>
#include <string>

#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Files.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Screen.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "RellixApp/Source/Tour/KRATourFixtures.h"
#include "RellixApp/Source/Tour/KRATourHome.h"

namespace {

// The tour's frozen now: a fixed wall time, so that "5 minutes ago" and a
// call's running time read the same on every run.
constexpr int64_t kTourMonotonicStartNanos = 1000000000LL;
constexpr int64_t kTourWallStartMicros = 1780000000LL * 1000000LL;
// Long enough for every slide, fade and queued answer of a screen.
constexpr double kSettleSeconds = 1.0;

}  // namespace

void KRAScreenTour::Stage::advance(double seconds) const { plat::InputScript(window).advance(seconds); }

std::vector<plat::Size> KRAScreenTour::sizes() { return {plat::kScreenSize480, plat::kScreenSize568}; }

std::string KRAScreenTour::fileName(size_t index, const std::string& name, const plat::Size& size) {
  char number[16];
  std::snprintf(number, sizeof number, "%02zu", index + 1);
  return std::string(number) + "-" + name + "-" + std::to_string(static_cast<int>(size.height)) + ".png";
}

bool KRAScreenTour::run(const std::string& folder, std::vector<std::string>* written) {
  if (!plat::files::createFolder(folder)) {
    std::fprintf(stderr, "rellix: cannot make the screenshot folder %s: %s\n", folder.c_str(), std::strerror(errno));
    return false;
  }
  // The screens with a model root write its stores: into a home of the
  // tour's own, never the user's.
  KRATourHome home;
  if (!home.isReady()) return false;
  auto app = plat::ScreenApplication::sharedApplication();
  auto screen = plat::Screen::mainScreen();
  const plat::Size savedSize = screen->bounds().size;
  plat::VirtualClock::install(kTourMonotonicStartNanos, kTourWallStartMicros);
  // Clock times in one zone everywhere, so that a list's "7:26 PM" is the
  // same on every machine.
  const char* zone = std::getenv("TZ");
  const std::optional<std::string> savedZone = zone ? std::optional<std::string>(zone) : std::nullopt;
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  KRFProductLook::shared().setupProductSettings();
  KRFApplyProductLookToPages(KRFProductLook::shared());
  bool ok = true;
  const auto list = entries();
  for (const auto& size : sizes()) {
    screen->setSize(size);
    for (size_t i = 0; i < list.size() && ok; ++i) {
      // Every screen starts at the same time, whatever the screens before
      // it did: a new entry changes no other screen's clock times.
      plat::VirtualClock::install(kTourMonotonicStartNanos, kTourWallStartMicros);
      app->resetForTesting();
      app->becomeActive();
      KRATourWorld world;
      Stage stage;
      stage.world = &world;
      stage.window = plat::Window::windowWithFrame(screen->bounds());
      stage.window->makeKeyAndVisible();
      list[i].show(stage);
      stage.advance(kSettleSeconds);
      // A screen that asked for photos shows them once they are answered.
      if (world.photos->settle()) stage.advance(kSettleSeconds);
      stage.window->layoutIfNeeded();
      const std::string path = plat::files::appendingPathComponent(folder, fileName(i, list[i].name, size));
      if (!stage.failure.empty()) {
        std::fprintf(stderr, "rellix: cannot set up the screen %s: %s\n", list[i].name.c_str(), stage.failure.c_str());
        ok = false;
      } else if (!stage.window->renderToPng(path, 2)) {
        std::fprintf(stderr, "rellix: cannot write the screenshot %s\n", path.c_str());
        ok = false;
      } else if (written) {
        written->push_back(path);
      }
      // What the screen left running ends before the next one starts.
      stage.advance(5);
      stage.window->setRootViewController(nullptr);
      stage.keep.clear();
      stage.window.reset();
      plat::pumpMainQueueUntilIdle();
    }
  }
  app->resetForTesting();
  screen->setSize(savedSize);
  plat::VirtualClock::uninstall();
  if (savedZone)
    ::setenv("TZ", savedZone->c_str(), 1);
  else
    ::unsetenv("TZ");
  ::tzset();
  return ok;
}
