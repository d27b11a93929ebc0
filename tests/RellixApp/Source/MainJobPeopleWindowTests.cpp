// The people pages in a window on an X server of the test's own: from
// Alex's chat, a click on his avatar opens his profile with his name and
// the work line the stand-ins keep for him.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

// The sender's avatar stands at the left of the message, 7 points in.
constexpr int kAvatarMiddleX = 7 + 18;

TEST_F(MainJobAgainstStandins, AClickOnAlexsAvatarInHisChatOpensHisProfileWithHisWorkLine) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  seedDemoCirclesAndProfiles();
  TemporaryFolder home("main-job-people"), shots("main-job-people-shots");
  startOneToOne("alex@rellix.test", "Are you on here yet?");

  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  const std::string scratch = home.path() + "/ocr";
  auto has = hasText;
  auto chatOpen = [&](const auto& w) { return has(w, "Are you on here yet?"); };
  std::string error;
  const auto chat = openChatFromTheList(
      job, shots.path(), scratch, [&](const auto& w) { return has(w, "Alex Rivera"); }, "Alex", chatOpen, &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "chat", 30));

  // His avatar beside his message.
  const auto message = std::find_if(chat.begin(), chat.end(), [](const ReadWord& w) { return w.text == "Are"; });
  ASSERT_NE(message, chat.end()) << joined(chat);
  const int messageY = (message->top + message->height / 2) / 2;
  auto profileShown = [&](const auto& w) { return has(w, "Alex Rivera") && has(w, "Product designer"); };
  std::vector<ReadWord> profile;
  for (int attempt = 0; attempt < 3 && !profileShown(profile); ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(kAvatarMiddleX, messageY), "");
    // The profile is pushed inside the chat's page: its pictures are the chat's.
    profile = waitForWords(job, shots.path(), "chat", scratch, profileShown, attempt == 2 ? 30 : 10);
  }
  ASSERT_TRUE(profileShown(profile)) << "his profile opens with his work line:\n" << joined(profile);
  EXPECT_TRUE(has(profile, "Northwind Studio")) << joined(profile);
  // The last look, as tesseract reads the picture itself.
  const auto pictures = shotsNamed(shots.path(), "chat");
  ASSERT_FALSE(pictures.empty());
  EXPECT_TRUE(has(readWords(pictures.back().string(), scratch), "Alex Rivera")) << pictures.back();
  job.finish(30, SIGTERM);
}

}  // namespace
