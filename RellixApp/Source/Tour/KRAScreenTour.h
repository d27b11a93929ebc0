// The screen tour: every screen built so far, each set up from the tour's
// own fixtures, drawn at @2 on both phone sizes and written as
// <NN>-<name>-<height>.png into a folder. `rellix --headless --screenshot
// DIR` (without --run-for or a demo session) runs it. Each screen is one
// entry of the list; the tour runs on a frozen clock so that times and
// animations come out the same on every run, and in a home of its own
// (KRATourHome) so that what a screen's model writes stays out of the
// user's folders.
//
// Main thread only; run before the application's own launch, never beside it.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/Graphics/Geometry.h"

namespace plat {
class Window;
}
class KRATourWorld;

class KRAScreenTour {
 public:
  // What a screen's entry works with: the window (key, at the screen's
  // size), the fixtures and the frozen clock.
  struct Stage {
    std::shared_ptr<plat::Window> window;
    KRATourWorld* world = nullptr;
    // Moves the frozen clock on and runs what became due (animations,
    // timers, queued work).
    void advance(double seconds) const;
    // Holds what the entry made until the screen is drawn.
    std::vector<std::shared_ptr<void>> keep;
    // Why the entry could not set its screen up (empty: it could); the
    // tour then fails rather than draw a screen that is not there.
    std::string failure;
  };
  struct Entry {
    std::string name;
    std::function<void(Stage& stage)> show;
  };
  // The screens, in tour order.
  static std::vector<Entry> entries();
  // The two phone sizes the tour draws.
  static std::vector<plat::Size> sizes();
  // File name of entry `index` (from 0) at a size.
  static std::string fileName(size_t index, const std::string& name, const plat::Size& size);

  // Writes every screen at every size into `folder` (made when missing).
  // False, with a line on stderr, when the folder cannot be made or a
  // screen cannot be set up, drawn or written.
  static bool run(const std::string& folder, std::vector<std::string>* written);
};
