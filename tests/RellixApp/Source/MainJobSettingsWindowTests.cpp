// The settings in a window on an X server of the test's own: the list's
// settings button opens them with the signed-in account's card, and
// signing that account out brings the first-run page back.
#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

// The settings button stands at the left end of the list's bar, as the
// compose button at its right end (297, 22).
constexpr int kSettingsButtonX = 22;
constexpr int kBarMiddleY = 22;
constexpr int kTableMiddleX = 160;

TEST_F(MainJobAgainstStandins, TheSettingsOpenFromTheListAndSigningOutBringsTheFirstRunPageBack) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-settings"), shots("main-job-settings-shots");
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "conversations", 30));
  const std::string scratch = home.path() + "/ocr";
  ASSERT_EQ(closeTheComposePageOfAnEmptyList(job, shots.path(), scratch), "");

  auto settingsOpen = [](const std::vector<ReadWord>& w) { return hasText(w, "Settings") && hasText(w, "Add account"); };
  std::vector<ReadWord> settings;
  for (int attempt = 0; attempt < 3 && !settingsOpen(settings); ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(kSettingsButtonX, kBarMiddleY), "");
    settings = waitForWords(job, shots.path(), "settings", scratch, settingsOpen, attempt == 2 ? 30 : 10);
  }
  ASSERT_TRUE(settingsOpen(settings)) << "the settings open over the list:\n"
                                      << joined(settings) << "\nscreens: " << ScreenWords::readNewest(shots.path(), scratch).picture;
  EXPECT_TRUE(hasText(settings, "demo@rellix.test")) << "the account's card:\n" << joined(settings);
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "settings", 30));

  // Sign out is the last row: scroll down to it, then click it.
  ScreenWords bottom;
  for (int attempt = 0; attempt < 5 && !bottom.find("Sign"); ++attempt) {
    ASSERT_EQ(xdotoolOnTheWindow({"mousemove", "--window", "%1", std::to_string(kTableMiddleX), "300", "click", "--repeat",
                                  "8", "5"}),
              "");
    ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "settings", 30));
    bottom = waitForScreen(job, shots.path(), scratch, [](const ScreenWords& s) { return s.find("Sign") != nullptr; }, 5);
  }
  const auto* signOut = bottom.find("Sign");
  ASSERT_TRUE(signOut) << bottom.text();
  ASSERT_EQ(clickOnTheWindowAt(signOut->x, signOut->y), "");

  // The account gone, the first-run page comes back.
  auto firstRunShown = [](const std::vector<ReadWord>& w) { return hasText(w, "Get started"); };
  const auto firstRun = waitForWords(job, shots.path(), "first-run", scratch, firstRunShown, 30);
  ASSERT_TRUE(firstRunShown(firstRun)) << "no first-run page after signing out:\n"
                                       << joined(firstRun) << job.outAndErr() << diagnosticLogTail(home.path());
  // The last look, as tesseract reads the picture itself, once the page's
  // entrance (the panel sliding in, the button fading in) has come to rest.
  bool read = false;
  std::string newest;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!read && std::chrono::steady_clock::now() < until) {
    waitForPicturesToSettle(job, shots.path(), "first-run", 10);
    const auto pictures = shotsNamed(shots.path(), "first-run");
    ASSERT_FALSE(pictures.empty());
    newest = pictures.back().string();
    read = hasText(readWords(newest, scratch, "3"), "Get started");
  }
  EXPECT_TRUE(read) << newest;
  job.finish(30, SIGTERM);
}

}  // namespace
