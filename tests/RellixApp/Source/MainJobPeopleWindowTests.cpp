// The people pages in a window on an X server of the test's own: from
// Alex's chat, a click on his avatar opens his profile with his name and
// the work line the stand-ins keep for him; his profile's settings button
// blocks him, his chat then shows the blocked bar, whose Unblock undoes
// it, and the stand-ins hold each change. The settings' blocked list:
// its Unblock sends the unblock, the list asks again and drops the row,
// and an unblock the server refuses shows its alert.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <chrono>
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
// The bar's buttons: back at the left, the page's own at the right.
constexpr int kBarMiddleY = 22;
constexpr int kBackButtonX = 22;
constexpr int kRightButtonX = 297;
// The list's settings button stands where a page's back button does.
constexpr int kSettingsButtonX = 22;

// The lowest place on the screen where `word` reads: a sheet's or an
// alert's button stands under its title, which may hold the same word.
const ScreenWords::Word* lowest(const ScreenWords& screen, const std::string& word) {
  const ScreenWords::Word* found = nullptr;
  for (const auto& w : screen.words)
    if (w.text == word && (!found || w.y > found->y)) found = &w;
  return found;
}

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
  // The list never stranded its refresh spinner under the bar.
  for (const auto& picture : shotsNamed(shots.path(), "conversations"))
    EXPECT_EQ(greenPixelsIn(picture, kStrayDotCorner), 0) << "a stray dot under the bar: " << picture;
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
  // The last look, as tesseract reads the picture itself, once the push
  // has slid into place. On a loaded machine a slide's pictures can come
  // more than the settling second apart: a newer picture is read again.
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "chat", 30));
  std::filesystem::path read;
  bool named = false;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !named && std::chrono::steady_clock::now() < until;) {
    const auto pictures = shotsNamed(shots.path(), "chat");
    ASSERT_FALSE(pictures.empty());
    if (pictures.back() == read) {
      job.waitForOutput("(a newer picture)", 0.5);
      continue;
    }
    read = pictures.back();
    named = has(readWords(read.string(), scratch), "Alex Rivera");
  }
  EXPECT_TRUE(named) << read;
  job.finish(30, SIGTERM);
}

TEST_F(MainJobAgainstStandins, AlexBlockedFromHisProfileShowsTheBlockedBarInHisChatWhoseUnblockUndoesIt) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  seedDemoCirclesAndProfiles();
  TemporaryFolder home("main-job-block"), shots("main-job-block-shots");
  startOneToOne("alex@rellix.test", "Are you on here yet?");
  const std::string alexId =
      vesk::test::Control(standins.control() + "/people/alex@rellix.test", "GET")["id"].get<std::string>();
  auto demoBlocksAlex = [&] {
    const auto blocked = vesk::test::Control(standins.control() + "/people/demo@rellix.test", "GET")["blocked"];
    return std::find(blocked.begin(), blocked.end(), alexId) != blocked.end();
  };
  ASSERT_FALSE(demoBlocksAlex());

  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  const std::string scratch = home.path() + "/ocr";
  auto has = hasText;
  std::string error;
  const auto chat = openChatFromTheList(
      job, shots.path(), scratch, [&](const auto& w) { return has(w, "Alex Rivera"); }, "Alex",
      [&](const auto& w) { return has(w, "Are you on here yet?"); }, &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "chat", 30));
  const auto message = std::find_if(chat.begin(), chat.end(), [](const ReadWord& w) { return w.text == "Are"; });
  ASSERT_NE(message, chat.end()) << joined(chat);
  ScreenWords screen;
  for (int attempt = 0; attempt < 3 && !screen.has("Product designer"); ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(kAvatarMiddleX, (message->top + message->height / 2) / 2), "");
    screen = waitForScreen(job, shots.path(), scratch, [](const ScreenWords& s) { return s.has("Product designer"); },
                           attempt == 2 ? 30 : 10);
  }
  ASSERT_TRUE(screen.has("Product designer")) << screen.text();
  // The settings button shows once the profile is in: the screen settles.
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "chat", 30));

  // The settings button's sheet, then the confirmation naming him.
  ASSERT_EQ(clickOnTheWindowAt(kRightButtonX, kBarMiddleY), "");
  screen = waitForScreen(job, shots.path(), scratch, [](const ScreenWords& s) { return s.find("Block"); }, 20);
  const auto* blockInSheet = lowest(screen, "Block");
  ASSERT_TRUE(blockInSheet) << "the settings button shows the Block sheet: " << screen.text() << screen.picture;
  ASSERT_EQ(clickOnTheWindowAt(blockInSheet->x, blockInSheet->y), "");
  screen = waitForScreen(job, shots.path(), scratch, [](const ScreenWords& s) { return s.has("Block Alex Rivera?"); }, 20);
  ASSERT_TRUE(screen.has("Block Alex Rivera?")) << screen.text() << screen.picture;
  const auto* confirm = lowest(screen, "Block");
  ASSERT_TRUE(confirm) << screen.text();
  ASSERT_EQ(clickOnTheWindowAt(confirm->x, confirm->y), "");
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !demoBlocksAlex() && std::chrono::steady_clock::now() < until;)
    job.waitForOutput("(reading on)", 0.3);
  ASSERT_TRUE(demoBlocksAlex()) << "the stand-ins hold the block";

  // Back in his chat: the blocked bar with its Unblock.
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "chat", 30));
  ASSERT_EQ(clickOnTheWindowAt(kBackButtonX, kBarMiddleY), "");
  auto blockedBar = [](const ScreenWords& s) { return s.has("You blocked this person") && s.find("Unblock"); };
  screen = waitForScreen(job, shots.path(), scratch, blockedBar, 20);
  ASSERT_TRUE(blockedBar(screen)) << screen.text() << screen.picture;
  EXPECT_TRUE(screen.has("Are you on here yet?")) << screen.text();
  const auto* unblock = screen.find("Unblock");
  ASSERT_EQ(clickOnTheWindowAt(unblock->x, unblock->y), "");
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       demoBlocksAlex() && std::chrono::steady_clock::now() < until;)
    job.waitForOutput("(reading on)", 0.3);
  EXPECT_FALSE(demoBlocksAlex()) << "the stand-ins hold the unblock";
  screen = waitForScreen(job, shots.path(), scratch, [](const ScreenWords& s) { return !s.find("Unblock"); }, 20);
  EXPECT_FALSE(screen.find("Unblock")) << "the bar goes: " << screen.text() << screen.picture;
  EXPECT_TRUE(screen.has("Are you on here yet?")) << screen.text();
  // The last look, as tesseract reads the picture itself.
  EXPECT_FALSE(has(readWords(screen.picture, scratch), "Unblock")) << screen.picture;
  job.finish(30, SIGTERM);
}

TEST_F(MainJobAgainstStandins, TheBlockedListsUnblockUnblocksAndAFailureShowsItsAlert) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-unblock"), shots("main-job-unblock-shots");
  for (const char* other : {"alex@rellix.test", "sam@rellix.test"})
    vesk::test::Control(standins.control() + "/people/demo@rellix.test/block", "POST",
                        nlohmann::json{{"person", other}, {"block", true}}.dump());
  auto demoBlocks = [&](const char* email) {
    const std::string id = vesk::test::Control(standins.control() + "/people/" + email, "GET")["id"].get<std::string>();
    const auto blocked = vesk::test::Control(standins.control() + "/people/demo@rellix.test", "GET")["blocked"];
    return std::find(blocked.begin(), blocked.end(), id) != blocked.end();
  };
  ASSERT_TRUE(demoBlocks("alex@rellix.test") && demoBlocks("sam@rellix.test"));

  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "conversations", 30));
  const std::string scratch = home.path() + "/ocr";
  auto waitFor = [&](const std::function<bool(const ScreenWords&)>& done, double seconds) {
    return waitForScreen(job, shots.path(), scratch, done, seconds);
  };
  ASSERT_EQ(closeTheComposePageOfAnEmptyList(job, shots.path(), scratch), "");

  // The settings, scrolled down to the blocked people's row.
  ScreenWords screen;
  for (int attempt = 0; attempt < 3 && !screen.has("Add account"); ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(kSettingsButtonX, kBarMiddleY), "");
    screen = waitFor([](const ScreenWords& s) { return s.has("Add account"); }, attempt == 2 ? 30 : 10);
  }
  ASSERT_TRUE(screen.has("Add account")) << screen.text() << screen.picture;
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "settings", 30));
  for (int attempt = 0; attempt < 5 && !screen.has("Blocked people"); ++attempt) {
    screen = waitFor([](const ScreenWords& s) { return s.has("Blocked people"); }, 2);
    if (screen.has("Blocked people")) break;
    ASSERT_EQ(xdotoolOnTheWindow({"mousemove", "--window", "%1", "160", "300", "click", "--repeat", "4", "5"}), "");
    ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "settings", 30));
  }
  const auto* row = screen.find("Blocked");
  ASSERT_TRUE(row) << screen.text() << screen.picture;
  ASSERT_EQ(clickOnTheWindowAt(row->x, row->y), "");
  auto listed = [](const ScreenWords& s) { return s.has("Alex Rivera") && s.has("Sam Chen") && s.find("Unblock"); };
  screen = waitFor(listed, 30);
  ASSERT_TRUE(listed(screen)) << "the blocked list with both: " << screen.text() << screen.picture;
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "", 30));
  screen = waitFor(listed, 10);
  // Alex's Unblock: the button on his row's line.
  auto unblockOf = [](const ScreenWords& s, const std::string& first) -> const ScreenWords::Word* {
    const auto* name = s.find(first);
    if (!name) return nullptr;
    for (const auto& w : s.words)
      if (w.text == "Unblock" && std::abs(w.y - name->y) < 25) return &w;
    return nullptr;
  };
  ASSERT_TRUE(unblockOf(screen, "Alex")) << screen.text();

  // Refused by the server (however often asked): the alert, and he stays
  // blocked.
  vesk::test::Control(standins.control() + "/faults", "POST",
                      R"({"service":"social","method":"vexoi.niminternal.blockuser","kind":"http","code":500,"count":-1})");
  const auto* unblock = unblockOf(screen, "Alex");
  ASSERT_EQ(clickOnTheWindowAt(unblock->x, unblock->y), "");
  screen = waitFor([](const ScreenWords& s) { return s.has("Not unblocked"); }, 30);
  ASSERT_TRUE(screen.has("Not unblocked")) << "the failure's alert: " << screen.text() << screen.picture;
  EXPECT_TRUE(screen.has("This person could not be unblocked")) << screen.text();
  EXPECT_TRUE(demoBlocks("alex@rellix.test"));
  vesk::test::Control(standins.control() + "/faults", "DELETE");
  const auto* ok = screen.find("OK");
  ASSERT_TRUE(ok) << screen.text();
  ASSERT_EQ(clickOnTheWindowAt(ok->x, ok->y), "");
  screen = waitFor([&](const ScreenWords& s) { return !s.has("Not unblocked") && unblockOf(s, "Alex"); }, 30);
  ASSERT_TRUE(unblockOf(screen, "Alex")) << "the list again, Alex still on it: " << screen.text() << screen.picture;

  // Then through: the stand-ins hold the unblock, and the list, asked
  // again, has only Sam.
  unblock = unblockOf(screen, "Alex");
  ASSERT_EQ(clickOnTheWindowAt(unblock->x, unblock->y), "");
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       demoBlocks("alex@rellix.test") && std::chrono::steady_clock::now() < until;)
    job.waitForOutput("(reading on)", 0.3);
  EXPECT_FALSE(demoBlocks("alex@rellix.test")) << "the stand-ins hold the unblock";
  EXPECT_TRUE(demoBlocks("sam@rellix.test"));
  auto onlySam = [](const ScreenWords& s) { return !s.has("Alex Rivera") && s.has("Sam Chen"); };
  screen = waitFor(onlySam, 30);
  EXPECT_TRUE(onlySam(screen)) << "the list asked again: " << screen.text() << screen.picture;
  job.finish(30, SIGTERM);
}

}  // namespace
