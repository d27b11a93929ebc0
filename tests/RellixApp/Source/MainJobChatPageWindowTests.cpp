// The chat page in a window on an X server of the test's own, against the
// stand-ins: a group's chat is titled in two rows, its name over its count
// of participants, follows a rename made by another member while open, and
// its people-menu button opens the conversation's settings; in a blocked
// person's chat a refused unblock tells the user and keeps the bar, and
// the unblock that gets through takes the bar away and gives the settings
// button back.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>

#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

// The bar's settings button: the inner of the page's two (the call
// button is outermost).
constexpr int kBarMiddleY = 22;
constexpr int kSettingsButtonX = 246;

class MainJobChatPageWindow : public MainJobAgainstStandins {
 protected:
  MainJobProcess start(const TemporaryFolder& home, const TemporaryFolder& shots) {
    return MainJobProcess({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                           "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                          home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  }
};

TEST_F(MainJobChatPageWindow, AGroupsChatIsTitledOverItsCountFollowsARenameAndOpensItsSettings) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-chat-title"), shots("main-job-chat-title-shots");
  const std::string trip =
      vesk::test::Control(standins.control() + "/conversations", "POST",
                          nlohmann::json{{"creator", "alex@rellix.test"},
                                         {"type", 2},
                                         {"name", "Lake trip"},
                                         {"participants", {"demo@rellix.test", "sam@rellix.test"}},
                                         {"status", "active"}}
                              .dump())["id"]
          .get<std::string>();
  postMessage("alex@rellix.test", trip, "Bring your boots");

  MainJobProcess job = start(home, shots);
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90)) << job.outAndErr() << diagnosticLogTail(home.path());
  const std::string scratch = home.path() + "/ocr";
  auto has = hasText;
  std::string error;
  const auto chat = openChatFromTheList(
      job, shots.path(), scratch, [&](const auto& w) { return has(w, "Lake trip"); }, "Lake",
      [&](const auto& w) { return has(w, "Bring your boots"); }, &error);
  ASSERT_TRUE(error.empty()) << error;
  auto titled = [](const std::string& name) {
    return [name](const ScreenWords& s) { return s.has(name) && s.has("2 participants"); };
  };
  ScreenWords screen = waitForScreen(job, shots.path(), scratch, titled("Lake trip"), 20);
  ASSERT_TRUE(titled("Lake trip")(screen)) << "the name over the count: " << screen.text() << screen.picture;
  const auto* name = screen.find("Lake");
  const auto* count = screen.find("participants");
  ASSERT_TRUE(name && count);
  EXPECT_LT(name->y, count->y) << "two rows, the name first";
  EXPECT_LT(count->y, 44) << "both in the bar";

  // The page has appeared once the app tells the server its user has the
  // conversation in view. News that comes while the page still slides in
  // is news of a conversation not yet on screen: a rename then would come
  // as a toast over the bar, where the click below would land on it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  auto focused = [&] {
    const auto found = vesk::test::Control(
        standins.control() + "/requests?service=chat&account=demo@rellix.test&method=conversations/setfocus",
        "GET")["requests"];
    return std::any_of(found.begin(), found.end(),
                       [&](const nlohmann::json& r) { return r.dump().find(trip) != std::string::npos; });
  };
  while (!focused() && std::chrono::steady_clock::now() < until) job.waitForOutput("\nrellix: no such line", 0.2);
  ASSERT_TRUE(focused()) << "the chat page never told the server it is in view";

  // Alex renames it: the open chat's title follows.
  vesk::test::Control(standins.control() + "/act", "POST",
                      nlohmann::json{{"as", "alex@rellix.test"},
                                     {"method", "conversations/renameconversation"},
                                     {"request", {{"eventRequestHeader", {{"conversationId", {{"id_p", trip}}}}},
                                                  {"newName", "Boat day"}}}}
                          .dump());
  screen = waitForScreen(job, shots.path(), scratch, titled("Boat day"), 30);
  ASSERT_TRUE(titled("Boat day")(screen)) << "the title follows the rename: " << screen.text() << screen.picture;

  // The people-menu button opens the conversation's settings.
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "chat", 30));
  ASSERT_EQ(clickOnTheWindowAt(kSettingsButtonX, kBarMiddleY), "");
  auto settingsShown = [](const ScreenWords& s) { return s.has("Conversation") && s.has("Notifications"); };
  screen = waitForScreen(job, shots.path(), scratch, settingsShown, 20);
  EXPECT_TRUE(settingsShown(screen)) << "the settings page: " << screen.text() << screen.picture;
  // The last look, as tesseract reads the picture itself. The texts the
  // job writes stand where the page comes to rest while its slide is still
  // drawn, and a loaded machine draws a picture a second or more apart: the
  // newest picture is read again as pictures come, until the page rests.
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "chat", 30));
  auto newestReadsNotifications = [&] {
    const auto pictures = shotsNamed(shots.path(), "chat");
    return !pictures.empty() && has(readWords(pictures.back().string(), scratch), "Notifications");
  };
  const auto lookUntil = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!newestReadsNotifications() && std::chrono::steady_clock::now() < lookUntil)
    waitForPicturesToSettle(job, shots.path(), "chat", 5);
  const auto pictures = shotsNamed(shots.path(), "chat");
  ASSERT_FALSE(pictures.empty());
  EXPECT_TRUE(has(readWords(pictures.back().string(), scratch), "Notifications")) << pictures.back();
  job.finish(30, SIGTERM);
}

TEST_F(MainJobChatPageWindow, ARefusedUnblockTellsTheUserAndTheOneThatGetsThroughGivesTheSettingsBack) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-chat-unblock"), shots("main-job-chat-unblock-shots");
  startOneToOne("alex@rellix.test", "Are you on here yet?");
  vesk::test::Control(standins.control() + "/people/demo@rellix.test/block", "POST",
                      R"({"person": "alex@rellix.test", "block": true})");
  const std::string alexId =
      vesk::test::Control(standins.control() + "/people/alex@rellix.test", "GET")["id"].get<std::string>();
  auto demoBlocksAlex = [&] {
    const auto blocked = vesk::test::Control(standins.control() + "/people/demo@rellix.test", "GET")["blocked"];
    return std::find(blocked.begin(), blocked.end(), alexId) != blocked.end();
  };
  ASSERT_TRUE(demoBlocksAlex());

  MainJobProcess job = start(home, shots);
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90)) << job.outAndErr() << diagnosticLogTail(home.path());
  const std::string scratch = home.path() + "/ocr";
  auto has = hasText;
  std::string error;
  openChatFromTheList(
      job, shots.path(), scratch, [&](const auto& w) { return has(w, "Alex Rivera"); }, "Alex",
      [&](const auto& w) { return has(w, "Are you on here yet?"); }, &error);
  ASSERT_TRUE(error.empty()) << error;
  auto blockedBar = [](const ScreenWords& s) { return s.has("You blocked this person") && s.find("Unblock"); };
  ScreenWords screen = waitForScreen(job, shots.path(), scratch, blockedBar, 30);
  ASSERT_TRUE(blockedBar(screen)) << screen.text() << screen.picture;
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "chat", 30));

  // The social network refuses: the alert, and the bar stays.
  vesk::test::Control(standins.control() + "/faults", "POST",
                      R"({"service":"social","method":"vexoi.niminternal.blockuser","kind":"http","code":500,"count":-1})");
  const auto* unblock = screen.find("Unblock");
  ASSERT_EQ(clickOnTheWindowAt(unblock->x, unblock->y), "");
  screen = waitForScreen(job, shots.path(), scratch, [](const ScreenWords& s) { return s.has("Not unblocked"); }, 30);
  ASSERT_TRUE(screen.has("Not unblocked")) << "the alert: " << screen.text() << screen.picture;
  vesk::test::Control(standins.control() + "/faults", "DELETE");
  EXPECT_TRUE(demoBlocksAlex());
  const auto* ok = screen.find("OK");
  ASSERT_TRUE(ok) << screen.text();
  ASSERT_EQ(clickOnTheWindowAt(ok->x, ok->y), "");
  screen = waitForScreen(job, shots.path(), scratch, [&](const ScreenWords& s) { return !s.has("Not unblocked") && blockedBar(s); }, 30);
  ASSERT_TRUE(blockedBar(screen)) << "the bar stays: " << screen.text() << screen.picture;

  // Through: the stand-ins hold it, the bar goes and the settings button
  // opens the settings again.
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "chat", 30));
  unblock = screen.find("Unblock");
  ASSERT_TRUE(unblock);
  ASSERT_EQ(clickOnTheWindowAt(unblock->x, unblock->y), "");
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       demoBlocksAlex() && std::chrono::steady_clock::now() < until;)
    job.waitForOutput("(reading on)", 0.3);
  ASSERT_FALSE(demoBlocksAlex()) << "the stand-ins hold the unblock";
  screen = waitForScreen(job, shots.path(), scratch, [](const ScreenWords& s) { return !s.find("Unblock"); }, 30);
  ASSERT_FALSE(screen.find("Unblock")) << "the bar goes: " << screen.text() << screen.picture;
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "chat", 30));
  auto settingsShown = [](const ScreenWords& s) { return s.has("Conversation") && s.has("Notifications"); };
  for (int attempt = 0; attempt < 3 && !settingsShown(screen); ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(kSettingsButtonX, kBarMiddleY), "");
    screen = waitForScreen(job, shots.path(), scratch, settingsShown, attempt == 2 ? 30 : 10);
  }
  EXPECT_TRUE(settingsShown(screen)) << "the settings button works again: " << screen.text() << screen.picture;
  job.finish(30, SIGTERM);
}

}  // namespace
