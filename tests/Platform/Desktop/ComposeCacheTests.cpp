// The Compose cache folder named before SDL's video start: a folder the user
// named is kept, an empty name counts as none, the user's cache is found
// through XDG_CACHE_HOME (absolute only) or HOME, and nothing is named
// where no folder can be made.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <ostream>
#include <string>

#include "Platform/Desktop/ComposeCache.h"
#include "tests/Support/ScopedVariable.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// Where a variable of the case points: unset, empty, a fixed value, or a
// folder inside the test's temporary folder.
enum class Value { Unset, Empty, Relative, Named, Inside, UnderAFile };

struct Case {
  const char* what;
  Value named;  // XCOMPOSECACHE
  Value cache;  // XDG_CACHE_HOME
  Value home;   // HOME
  // The variable afterwards, relative to the temporary folder ("" for
  // unset, a leading '=' for a value kept as it was).
  const char* expected;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.what; }

constexpr const char* kUsersOwn = "/home/someone/compose-cache";

// `leaf` names the case's own folder inside `root`, where a file named
// "a-file" lies.
std::optional<std::string> valueOf(Value v, const std::string& root, const char* leaf) {
  switch (v) {
    case Value::Unset: return std::nullopt;
    case Value::Empty: return std::string();
    case Value::Relative: return std::string("relative/cache");
    case Value::Named: return std::string(kUsersOwn);
    case Value::Inside: return root + "/" + leaf;
    case Value::UnderAFile: return root + "/a-file/" + leaf;
  }
  return std::nullopt;
}

class ComposeCacheTest : public testing::TestWithParam<Case> {};

TEST_P(ComposeCacheTest, NamesAFolderUnderTheUsersCacheOnlyWhereNoneIsNamed) {
  const Case& c = GetParam();
  rellix::test::TemporaryFolder root("compose-cache");
  std::ofstream(root.path() + "/a-file") << "";
  rellix::test::ScopedVariable named(plat::kComposeCacheVariable, valueOf(c.named, root.path(), "named"));
  rellix::test::ScopedVariable cache("XDG_CACHE_HOME", valueOf(c.cache, root.path(), "cache"));
  rellix::test::ScopedVariable home("HOME", valueOf(c.home, root.path(), "home"));

  plat::keepComposeTableFromBeingParsedEachStart();

  const char* now = std::getenv(plat::kComposeCacheVariable);
  const std::string expected = c.expected;
  if (expected.empty()) {
    EXPECT_TRUE(now == nullptr || *now == '\0') << now;
    return;
  }
  ASSERT_NE(now, nullptr);
  if (expected[0] == '=') {
    EXPECT_EQ(std::string(now), expected.substr(1));
    return;
  }
  EXPECT_EQ(std::string(now), root.path() + expected);
  struct stat st{};
  ASSERT_EQ(::stat(now, &st), 0) << "the folder was not made";
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  // The parsed table is the user's own: no one else may read or replace it.
  EXPECT_EQ(st.st_mode & 0777, static_cast<mode_t>(S_IRWXU));
}

INSTANTIATE_TEST_SUITE_P(
    Environments, ComposeCacheTest,
    testing::Values(
        Case{"a folder the user named", Value::Named, Value::Inside, Value::Inside, "=/home/someone/compose-cache"},
        Case{"an empty name, the XDG cache", Value::Empty, Value::Inside, Value::Inside, "/cache/rellix/compose"},
        Case{"none named, the XDG cache", Value::Unset, Value::Inside, Value::Inside, "/cache/rellix/compose"},
        Case{"a relative XDG cache, the home's", Value::Unset, Value::Relative, Value::Inside,
             "/home/.cache/rellix/compose"},
        Case{"an empty XDG cache, the home's", Value::Unset, Value::Empty, Value::Inside,
             "/home/.cache/rellix/compose"},
        Case{"no XDG cache, the home's", Value::Unset, Value::Unset, Value::Inside, "/home/.cache/rellix/compose"},
        Case{"no cache and no home", Value::Unset, Value::Unset, Value::Unset, ""},
        Case{"a relative home", Value::Unset, Value::Unset, Value::Relative, ""},
        Case{"a cache that cannot be made", Value::Unset, Value::UnderAFile, Value::Inside, ""}),
    [](const testing::TestParamInfo<Case>& info) { return "Case" + std::to_string(info.index); });

}  // namespace
