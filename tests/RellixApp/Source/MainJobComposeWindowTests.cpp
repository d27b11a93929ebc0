// In the window: compose's search finds one of the user's circles in a
// circle row; chosen, its token opens the circle's members on a second
// click, and a person's token opens the person's profile.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

TEST_F(MainJobAgainstStandins, AChosenCirclesTokenOpensItsMembersAndAPersonsTokenTheProfile) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("xdotool") || !rellix::test::RequirePeer("tesseract")) return;
  TemporaryFolder home("main-job-compose-tokens"), shots("main-job-compose-tokens-shots");
  vesk::test::Control(standins.control() + "/people/demo@rellix.test/circles", "POST",
                      R"({"name": "Hikers", "members": ["alex@rellix.test", "sam@rellix.test"]})");
  // A conversation, so that the list (not compose) opens first.
  const std::string sam = vesk::test::Control(standins.control() + "/conversations", "POST",
                                              nlohmann::json{{"creator", "sam@rellix.test"},
                                                             {"type", 1},
                                                             {"participants", {"demo@rellix.test"}},
                                                             {"status", "active"}}
                                                  .dump())["id"]
                              .get<std::string>();
  vesk::test::Control(standins.control() + "/conversations/" + sam + "/messages", "POST",
                      nlohmann::json{{"sender", "sam@rellix.test"}, {"text", "Lunch tomorrow?"}}.dump());
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90)) << job.outAndErr() << diagnosticLogTail(home.path());
  auto waitForScreen = [&](const std::function<bool(const ScreenWords&)>& done, double seconds) {
    return rellix::test::waitForScreen(job, shots.path(), home.path() + "/ocr", done, seconds);
  };
  ScreenWords screen = waitForScreen([](const ScreenWords& s) { return s.has("Lunch tomorrow?"); }, 30);
  auto composeShown = [](const ScreenWords& s) { return s.has("New conversation") || s.has("email or circle"); };
  for (int attempt = 0; attempt < 3 && !composeShown(screen); ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(297, 22), "");
    screen = waitForScreen(composeShown, 40);
  }
  ASSERT_TRUE(composeShown(screen)) << "the compose page:\n" << screen.text();
  // Tokens sit in the people field, above y 90; rows under it.
  auto below = [](const ScreenWords& s, const std::string& word) -> const ScreenWords::Word* {
    for (const auto& w : s.words)
      if (w.text == word && w.y > 90) return &w;
    return nullptr;
  };
  auto token = [](const ScreenWords& s, const std::string& word) -> const ScreenWords::Word* {
    for (const auto& w : s.words)
      if (w.text == word && w.y < 90 && w.y > 45) return &w;
    return nullptr;
  };
  auto choose = [&](const std::string& typed, const std::string& rowWord, const std::function<bool(const ScreenWords&)>& row) {
    ASSERT_EQ(clickOnTheWindowAt(160, 64), "");
    ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "type", typed}), "");
    screen = waitForScreen(row, 60);
    ASSERT_TRUE(row(screen)) << "the match of \"" << typed << "\":\n" << screen.text();
    ASSERT_EQ(clickOnTheWindowAt(240, below(screen, rowWord)->y), "");
    // Chosen, the typed text becomes its token.
    screen = waitForScreen([&](const ScreenWords& s) { return token(s, rowWord) != nullptr; }, 60);
    ASSERT_NE(token(screen, rowWord), nullptr) << "its token:\n" << screen.text();
  };
  // The circle's row: its name over its member count.
  // The search's answer, not the suggestions it replaces (they show the
  // same names in other places): the circle's row alone.
  choose("Hik", "Hikers", [&](const ScreenWords& s) {
    return below(s, "Hikers") && s.has("2 members") && !below(s, "Alex") && !below(s, "Sam");
  });
  if (HasFatalFailure()) return;
  // The first click selects the token, the second opens the circle's members.
  const ScreenWords::Word tokenWord = *token(screen, "Hikers");
  ASSERT_EQ(clickOnTheWindowAt(tokenWord.x, tokenWord.y), "");
  ASSERT_EQ(clickOnTheWindowAt(tokenWord.x, tokenWord.y), "");
  auto membersShown = [&](const ScreenWords& s) {
    return !composeShown(s) && s.has("Hikers") && s.has("Alex Rivera") && s.has("Sam Chen");
  };
  screen = waitForScreen(membersShown, 60);
  ASSERT_TRUE(membersShown(screen)) << "the circle's members:\n" << screen.text();
  // Back to compose, where a person's token opens the profile.
  ASSERT_EQ(clickOnTheWindowAt(22, 21), "");
  screen = waitForScreen(composeShown, 30);
  ASSERT_TRUE(composeShown(screen)) << "back on compose:\n" << screen.text();
  // Alex's row alone, under his name his circle, and no circle row.
  choose("Alex", "Alex", [&](const ScreenWords& s) {
    return below(s, "Rivera") && token(s, "Hikers") && !below(s, "Sam") && !s.has("members");
  });
  if (HasFatalFailure()) return;
  const ScreenWords::Word alexToken = *token(screen, "Alex");
  ASSERT_EQ(clickOnTheWindowAt(alexToken.x, alexToken.y), "");
  ASSERT_EQ(clickOnTheWindowAt(alexToken.x, alexToken.y), "");
  // The profile: his name and the add-to-circles button counting his circle.
  auto profileShown = [&](const ScreenWords& s) { return !composeShown(s) && s.has("Alex Rivera") && s.has("In 1 circle"); };
  screen = waitForScreen(profileShown, 60);
  ASSERT_TRUE(profileShown(screen)) << "Alex's profile:\n" << screen.text();
  job.finish(30, SIGTERM);
}

}  // namespace
