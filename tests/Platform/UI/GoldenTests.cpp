// Renders the demo screen at both phone sizes and compares it with its
// golden PNG through ImageMagick's compare. With RELLIX_UPDATE_GOLDENS=1 the
// renders replace the goldens instead (tools/make-ui-goldens.sh).
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "DemoTree.h"
#include "GoldenScenes.h"
#include "GoldenTolerance.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Screen.h"
#include "tests/Support/RequirePeer.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

fs::path goldenDir() { return fs::path(RELLIX_SOURCE_DIR) / "tests/Platform/UI/goldens"; }

// Runs compare and returns the number of pixels it counts as different, or
// -1 when it could not compare (sizes differ, unreadable file).
long differentPixels(const std::string& compare, const fs::path& golden, const fs::path& actual, const fs::path& diff) {
  const std::string cmd = "'" + compare + "' -metric AE -fuzz " + std::to_string(golden::kGoldenFuzzPercent) + "% '" +
                          golden.string() + "' '" + actual.string() + "' '" + diff.string() + "' 2>&1";
  FILE* p = ::popen(cmd.c_str(), "r");
  if (!p) return -1;
  std::string out;
  char buf[256];
  while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
  const int status = ::pclose(p);
  // compare exits 0 for similar, 1 for dissimilar, 2 on error.
  if (status == -1 || WEXITSTATUS(status) > 1) return -1;
  try {
    return static_cast<long>(std::stod(out));
  } catch (...) {
    return -1;
  }
}

class GoldenTest : public testing::TestWithParam<Size> {
 protected:
  void SetUp() override { saved_ = Screen::mainScreen()->bounds().size; }
  void TearDown() override { Screen::mainScreen()->setSize(saved_); }
  Size saved_;
};

// Renders `window` and compares it with the golden `name` (or writes the
// golden when asked to).
void expectMatchesGolden(const std::shared_ptr<Window>& window, const std::string& name) {
  char tmpl[] = "/tmp/rellix-golden-XXXXXX";
  ASSERT_TRUE(::mkdtemp(tmpl));
  const fs::path dir(tmpl);
  const fs::path actual = dir / name;
  ASSERT_TRUE(window->renderToPng(actual.string(), 2));
  const fs::path golden = goldenDir() / name;
  if (const char* update = ::getenv("RELLIX_UPDATE_GOLDENS"); update && std::string(update) == "1") {
    fs::create_directories(goldenDir());
    fs::copy_file(actual, golden, fs::copy_options::overwrite_existing);
    fs::remove_all(dir);
    GTEST_SKIP() << "golden written: " << golden;
  }
  if (!rellix::test::RequirePeer("compare")) {
    fs::remove_all(dir);
    return;
  }
  ASSERT_TRUE(fs::exists(golden)) << "no golden " << golden << "; make it with tools/make-ui-goldens.sh";
  const long diff = differentPixels(rellix::test::findProgram("compare"), golden, actual, dir / ("diff-" + name));
  EXPECT_GE(diff, 0) << "compare could not compare " << actual << " with " << golden;
  EXPECT_LE(diff, golden::kGoldenMaxDifferentPixels)
      << diff << " pixels differ; render and difference kept in " << dir;
  if (diff >= 0 && diff <= golden::kGoldenMaxDifferentPixels) fs::remove_all(dir);
}

std::string sizeName(Size size) {
  return std::to_string(static_cast<int>(size.width)) + "x" + std::to_string(static_cast<int>(size.height));
}

TEST_P(GoldenTest, DemoScreenMatchesItsGolden) {
  ASSERT_TRUE(FontRegistry::allFontsPresent()) << "the pinned fonts (fonts-roboto, fonts-dejavu-core, fonts-dejavu-extra) are missing";
  const Size size = GetParam();
  Screen::mainScreen()->setSize(size);
  expectMatchesGolden(demo::makeDemoWindow(size), "demo-" + sizeName(size) + ".png");
}

// A navigation stack, an alert and a table mid-scroll.
TEST_P(GoldenTest, ScenesMatchTheirGoldens) {
  ASSERT_TRUE(FontRegistry::allFontsPresent()) << "the pinned fonts (fonts-roboto, fonts-dejavu-core, fonts-dejavu-extra) are missing";
  const Size size = GetParam();
  Screen::mainScreen()->setSize(size);
  ScreenApplication::sharedApplication()->resetForTesting();
  for (const char* name : {"navigation", "alert", "table"}) {
    SCOPED_TRACE(name);
    auto scene = demo::makeScene(name, size);
    expectMatchesGolden(scene.window, std::string(name) + "-" + sizeName(size) + ".png");
    if (scene.tearDown) scene.tearDown();
  }
  ScreenApplication::sharedApplication()->resetForTesting();
}

INSTANTIATE_TEST_SUITE_P(Screens, GoldenTest, testing::Values(kScreenSize480, kScreenSize568),
                         [](const testing::TestParamInfo<Size>& info) {
                           return "Height" + std::to_string(static_cast<int>(info.param.height));
                         });

}  // namespace
}  // namespace plat
