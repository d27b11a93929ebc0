// Around SDL's video start: a display counts as named only by a variable
// with a value, and what is allocated under a leak-check pause is never
// reported as leaked.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <thread>

#include "Platform/Desktop/DisplayStart.h"
#include "tests/Support/ScopedVariable.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

TEST(DisplayStart, ADisplayIsNamedOnlyByAVariableWithAValue) {
  const struct {
    const char* what;
    std::optional<std::string> x11, wayland;  // unset when empty
    bool named;
  } cases[] = {
      {"neither set", std::nullopt, std::nullopt, false},
      {"an X display", ":99", std::nullopt, true},
      {"a Wayland display", std::nullopt, "wayland-0", true},
      {"both", ":0", "wayland-0", true},
      {"both set but empty", "", "", false},
      {"an empty X name beside a Wayland one", "", "wayland-1", true},
      {"an X name beside an empty Wayland one", ":1", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    rellix::test::ScopedVariable x11("DISPLAY", c.x11);
    rellix::test::ScopedVariable wayland("WAYLAND_DISPLAY", c.wayland);
    EXPECT_EQ(plat::hasDisplayVariable(), c.named);
  }
}

TEST(DisplayStart, WhatAPauseCoversIsNotReportedAsLeaked) {
#if defined(__SANITIZE_ADDRESS__)
  // Made and dropped on a thread of its own, so that no stack or register
  // of this thread still points at it when the leaks are looked for.
  std::thread([] {
    plat::LeakCheckPause pause;
    volatile int* kept = new int[16];  // never freed, as a loaded driver's tables
    (void)kept;
  }).join();
  EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
#else
  GTEST_SKIP() << "the pause does something only under the address sanitizer";
#endif
}

}  // namespace
