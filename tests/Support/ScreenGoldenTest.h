// The screens' golden tests at both phone sizes: each case runs once at
// 320x480 and once at 320x568 (named Height480 and Height568), on a fresh
// application with the product look, and its renders are named after the
// height ("list-568.png"). The screen's size is restored afterwards.
//
// A suite derives from ScreenGoldenTest, calls its SetUp() and TearDown()
// where its own set-up wants the screen ready and gone, and instantiates
// itself with RELLIX_SCREEN_GOLDEN_SIZES(Suite).
//
// Header only: it uses the screens' libraries, which TestSupport does not
// link. The test's thread (the main queue).
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "Framework/Source/Resources/KRFPageLook.h"
#include "Framework/Source/Resources/KRFProductLook.h"
#include "Platform/UI/ScreenApplication.h"
#include "Platform/UI/Window.h"
#include "tests/Support/GoldenImage.h"

namespace rellix::test {

class ScreenGoldenTest : public testing::TestWithParam<plat::Size> {
 protected:
  // The scale the renders are drawn at: the phones' two pixels a point.
  static constexpr float kGoldenRenderScale = 2;

  void SetUp() override {
    savedScreenSize_ = plat::Screen::mainScreen()->bounds().size;
    plat::Screen::mainScreen()->setSize(GetParam());
    app()->resetForTesting();
    app()->becomeActive();
    KRFProductLook::shared().setupProductSettings();
    KRFApplyProductLookToPages(KRFProductLook::shared());
  }
  void TearDown() override {
    app()->resetForTesting();
    plat::Screen::mainScreen()->setSize(savedScreenSize_);
  }

  static std::shared_ptr<plat::ScreenApplication> app() { return plat::ScreenApplication::sharedApplication(); }

  // The golden's file name for this size: "name-480.png" or "name-568.png".
  std::string goldenName(const std::string& name) const {
    return name + "-" + std::to_string(static_cast<int>(GetParam().height)) + ".png";
  }

  // Lays the window out and compares its render with the golden of this
  // name and size in `goldenFolder` (relative to the source tree).
  void expectWindowMatchesGolden(const std::shared_ptr<plat::Window>& window, const std::string& goldenFolder,
                                 const std::string& name) const {
    window->layoutIfNeeded();
    ExpectRenderMatchesGolden(
        [&](const std::string& path) { return window->renderToPng(path, kGoldenRenderScale); },
        std::filesystem::path(RELLIX_SOURCE_DIR) / goldenFolder, goldenName(name));
  }

 private:
  plat::Size savedScreenSize_;
};

// The two phone sizes, named by their heights.
inline std::string ScreenGoldenSizeName(const testing::TestParamInfo<plat::Size>& info) {
  return "Height" + std::to_string(static_cast<int>(info.param.height));
}

}  // namespace rellix::test

#define RELLIX_SCREEN_GOLDEN_SIZES(Suite)                                                                  \
  INSTANTIATE_TEST_SUITE_P(Screens, Suite, testing::Values(plat::kScreenSize480, plat::kScreenSize568), \
                           rellix::test::ScreenGoldenSizeName)
