// The session-bus guard before SDL's video starts: a named bus and a bus at
// the usual place are left to libdbus; with neither, the process is pointed
// at no bus, so that libdbus never forks it to launch one.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "Platform/Desktop/SessionBus.h"
#include "tests/Support/ScopedVariable.h"
#include "tests/Support/TemporaryHome.h"

namespace {

enum class RuntimeFolder { Unset, Empty, WithoutBus, WithBus };

struct Case {
  const char* what;
  std::optional<std::string> address;  // DBUS_SESSION_BUS_ADDRESS, unset when empty
  RuntimeFolder runtime;
  std::optional<std::string> expected;  // the address afterwards, unset when empty
};

// Named by what it is, in the test list.
void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

class SessionBusTest : public testing::TestWithParam<Case> {};

TEST_P(SessionBusTest, PointsAtNoBusOnlyWhereNoneIsNamedOrAtTheUsualPlace) {
  const Case& c = GetParam();
  rellix::test::TemporaryFolder runtime("session-bus");
  if (c.runtime == RuntimeFolder::WithBus) std::ofstream(runtime.path() + "/bus") << "";
  std::optional<std::string> runtimeValue;
  if (c.runtime == RuntimeFolder::Empty) runtimeValue = "";
  if (c.runtime == RuntimeFolder::WithoutBus || c.runtime == RuntimeFolder::WithBus) runtimeValue = runtime.path();
  rellix::test::ScopedVariable address("DBUS_SESSION_BUS_ADDRESS", c.address);
  rellix::test::ScopedVariable runtimeDir("XDG_RUNTIME_DIR", runtimeValue);

  plat::keepVideoStartFromLaunchingABus();

  const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
  if (c.expected) {
    ASSERT_NE(now, nullptr);
    EXPECT_EQ(std::string(now), *c.expected);
  } else {
    EXPECT_EQ(now, nullptr) << now;
  }
}

const std::string kDesktopBus = "unix:path=/run/user/1000/bus";

INSTANTIATE_TEST_SUITE_P(
    Environments, SessionBusTest,
    testing::Values(Case{"a named bus", kDesktopBus, RuntimeFolder::Unset, kDesktopBus},
                    Case{"a named bus beside one at the usual place", kDesktopBus, RuntimeFolder::WithBus, kDesktopBus},
                    Case{"none named, one at the usual place", std::nullopt, RuntimeFolder::WithBus, std::nullopt},
                    Case{"an empty name, one at the usual place", "", RuntimeFolder::WithBus, ""},
                    Case{"none named, a runtime folder without a bus", std::nullopt, RuntimeFolder::WithoutBus,
                         plat::kNoSessionBusAddress},
                    Case{"none named, no runtime folder", std::nullopt, RuntimeFolder::Unset, plat::kNoSessionBusAddress},
                    Case{"none named, an empty runtime folder name", std::nullopt, RuntimeFolder::Empty,
                         plat::kNoSessionBusAddress},
                    Case{"an empty name and no bus", "", RuntimeFolder::WithoutBus, plat::kNoSessionBusAddress}),
    [](const testing::TestParamInfo<Case>& info) {
      std::string name;
      for (const char* p = info.param.what; *p; ++p)
        if (std::isalnum(static_cast<unsigned char>(*p))) name += *p;
      return name;
    });

}  // namespace
