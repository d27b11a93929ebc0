// The screen tour as the binary runs it (`rellix --headless --screenshot
// DIR`): every entry comes out at both phone sizes, and each screen at each
// size matches its golden (tests/RellixApp/Source/Tour/goldens; RELLIX_UPDATE_GOLDENS=1
// rewrites them), and nothing of it stays in the user's folders or the
// temporary one. A folder that cannot be made fails the run.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "Platform/Text/Font.h"
#include "RellixApp/Source/Tour/KRAScreenTour.h"
#include "tests/Support/GoldenImage.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// One run of the tour makes both sizes, and they are compared from it.
TEST(TourGoldenTest, EveryScreenOfTheTourMatchesItsGoldenAtBothSizes) {
  ASSERT_TRUE(plat::FontRegistry::allFontsPresent()) << "the pinned fonts are missing";
  rellix::test::TemporaryHome home;
  rellix::test::TemporaryFolder shots("rellix-tour"), temporary("rellix-tour-tmp");
  const std::string folder = shots.path() + "/tour";
  // As a user runs it: no home of the application's set, so that whatever
  // a screen's model wrote into the user's folders would be found there.
  const auto run = rellix::test::RunCommand("env -u RELLIX_HOME -u XDG_DATA_HOME HOME=" + home.path() +
                                            " TMPDIR=" + temporary.path() + " " + std::string(RELLIX_APP_BINARY) +
                                            " --headless --screenshot " + folder + " 2>&1");
  ASSERT_EQ(run.status, 0) << run.output;
  // The screens with accounts kept their stores, keychain and defaults in
  // a home of the tour's own, and took it away.
  EXPECT_FALSE(std::filesystem::exists(home.path() + "/.local/share/rellix")) << "the tour wrote into the user's folder";
  EXPECT_TRUE(std::filesystem::is_empty(temporary.path())) << "the tour left its home behind";
  const auto entries = KRAScreenTour::entries();
  std::set<std::string> expected, found;
  for (const auto& size : KRAScreenTour::sizes())
    for (size_t i = 0; i < entries.size(); ++i) expected.insert(KRAScreenTour::fileName(i, entries[i].name, size));
  for (const auto& entry : std::filesystem::directory_iterator(folder)) found.insert(entry.path().filename().string());
  EXPECT_EQ(found, expected) << "one file per screen and size, nothing else";
  for (const auto& size : KRAScreenTour::sizes()) {
    for (size_t i = 0; i < entries.size(); ++i) {
      const std::string name = KRAScreenTour::fileName(i, entries[i].name, size);
      SCOPED_TRACE(name);
      rellix::test::ExpectRenderMatchesGolden(
          [&](const std::string& path) {
            std::error_code error;
            return std::filesystem::copy_file(folder + "/" + name, path,
                                              std::filesystem::copy_options::overwrite_existing, error);
          },
          std::filesystem::path(RELLIX_SOURCE_DIR) / "tests/RellixApp/Source/Tour/goldens", name);
    }
  }
}

TEST(TourRun, AFolderThatCannotBeMadeFailsTheTour) {
  const auto run =
      rellix::test::RunCommand(std::string(RELLIX_APP_BINARY) + " --headless --screenshot /proc/no-such/dir 2>&1");
  EXPECT_EQ(run.status, 1) << run.output;
  EXPECT_NE(run.output.find("screenshot folder"), std::string::npos) << run.output;
}

}  // namespace
