// Renders the demo screen at both phone sizes and compares it with its
// golden PNG through ImageMagick's compare. With RELLIX_UPDATE_GOLDENS=1 the
// renders replace the goldens instead (tools/make-ui-goldens.sh).
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "DemoTree.h"
#include "GoldenScenes.h"
#include "Platform/Text/Font.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Screen.h"
#include "tests/Support/GoldenImage.h"

namespace plat {
namespace {

namespace fs = std::filesystem;

fs::path goldenDir() { return fs::path(RELLIX_SOURCE_DIR) / "tests/Platform/UI/goldens"; }

class GoldenTest : public testing::TestWithParam<Size> {
 protected:
  void SetUp() override { saved_ = Screen::mainScreen()->bounds().size; }
  void TearDown() override { Screen::mainScreen()->setSize(saved_); }
  Size saved_;
};

// Renders `window` at @2 and compares it with the golden `name` (or writes
// the golden when asked to).
void expectMatchesGolden(const std::shared_ptr<Window>& window, const std::string& name) {
  rellix::test::ExpectRenderMatchesGolden([&](const std::string& path) { return window->renderToPng(path, 2); },
                                          goldenDir(), name);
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
