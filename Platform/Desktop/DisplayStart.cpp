/*
 * Checks the environment for a display and brackets a scope with LeakSanitizer's disable and
 * enable calls.
 */
#include "Platform/Desktop/DisplayStart.h"

#include <cstdlib>
#include <initializer_list>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace plat {

bool hasDisplayVariable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* v = std::getenv(name);
    if (v && *v) return true;
  }
  return false;
}

#if defined(__SANITIZE_ADDRESS__)
// Counted per thread, so pauses may nest, but each must end on the thread that began it.
LeakCheckPause::LeakCheckPause() { __lsan_disable(); }
LeakCheckPause::~LeakCheckPause() { __lsan_enable(); }
#else
LeakCheckPause::LeakCheckPause() = default;
LeakCheckPause::~LeakCheckPause() = default;
#endif

}  // namespace plat
