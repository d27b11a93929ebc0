// What the view tree's window and the GL window both need around SDL's
// video start: whether a display is named at all, and a pause of the leak
// checker while SDL and the drivers it loads set up allocations of their own.
//
// Call on the thread that starts SDL's video, as keepVideoStartFromLaunchingABus().
#pragma once

namespace plat {

// True when DISPLAY or WAYLAND_DISPLAY names a display (a set but empty
// variable names none), so that no SDL start is tried without one.
bool hasDisplayVariable();

// SDL's video start-up loads the X, D-Bus and GL client libraries, which
// keep allocations of their own for the life of the process; the leak
// checker looks away while a pause lives, and only then. Nothing in a build
// without the address sanitizer.
class LeakCheckPause {
 public:
  LeakCheckPause();
  ~LeakCheckPause();
  LeakCheckPause(const LeakCheckPause&) = delete;
  LeakCheckPause& operator=(const LeakCheckPause&) = delete;
};

}  // namespace plat
