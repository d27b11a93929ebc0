// The main job in a window on an X server of the test's own, sending as a
// person would (xdotool's clicks and keys; the window's pictures read by
// tesseract): "hi" typed into Alex's chat and sent, and a group started
// from compose with Alex and Sam, both answering.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

// How often `what` occurs in `text`.
size_t countOf(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The window under Xvfb against the stand-ins, driven by xdotool: the
// user opens Alex's conversation, types "hi" and presses Enter; the
// message shows as sending while the chat API holds it, then as sent, and
// Alex answers.
TEST_F(MainJobAgainstStandins, TypingHiAndEnterSendsItAndAlexAnswers) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("xdotool") || !rellix::test::RequirePeer("tesseract")) return;
  TemporaryFolder home("main-job-send"), shots("main-job-send-shots");
  const std::string alex = vesk::test::Control(standins.control() + "/conversations", "POST",
                                               nlohmann::json{{"creator", "alex@rellix.test"},
                                                              {"type", 1},
                                                              {"participants", {"demo@rellix.test"}},
                                                              {"status", "active"}}
                                                   .dump())["id"]
                               .get<std::string>();
  vesk::test::Control(standins.control() + "/conversations/" + alex + "/messages", "POST",
                      nlohmann::json{{"sender", "alex@rellix.test"}, {"text", "Are you on here yet?"}}.dump());
  vesk::test::Control(standins.control() + "/answerers", "POST", R"({"people": ["alex@rellix.test"]})");
  // The chat API holds the message for a while: long enough to be seen
  // sending, well inside the client's time-out.
  vesk::test::Control(standins.control() + "/faults", "POST",
                      R"({"service":"chat","method":"conversations/sendchatmessage","kind":"delay","seconds":4})");

  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  auto waitForScreen = [&](const std::function<bool(const ScreenWords&)>& done, double seconds) {
    return rellix::test::waitForScreen(job, shots.path(), home.path() + "/ocr", done, seconds);
  };
  ScreenWords screen = waitForScreen([](const ScreenWords& s) { return s.find("Rivera") != nullptr; }, 30);
  ASSERT_NE(screen.find("Rivera"), nullptr) << screen.text();
  // The list's row shows Alex's message too: the chat is open when the
  // list's title is gone. A click the list was not ready for is made again.
  auto chatOpen = [](const ScreenWords& s) { return s.has("on here yet") && !s.has("Conversations"); };
  for (int attempt = 0; attempt < 3 && !chatOpen(screen); ++attempt) {
    if (const auto* row = screen.find("Rivera")) {
      ASSERT_EQ(clickOnTheWindowAt(row->x, row->y), "");
    }
    screen = waitForScreen(chatOpen, 10);
  }
  ASSERT_TRUE(chatOpen(screen)) << "the chat with Alex's message:\n" << screen.text() << job.out();
  // The input bar at the window's foot (its placeholder is too light for
  // tesseract).
  int shotWidth = 0, shotHeight = 0;
  {
    const auto pictures = shotsNamed(shots.path(), "");
    ASSERT_FALSE(pictures.empty());
    ASSERT_TRUE(pictureSize(pictures.back(), shotWidth, shotHeight));
  }
  ASSERT_EQ(clickOnTheWindowAt(shotWidth / 4, shotHeight / 2 - 22), "");
  ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "type", "hi"}), "");
  ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "key", "Return"}), "");
  // Sending, the bubble has no time under it; sent, "Just now". The time
  // is light grey on the user's light-blue bubble: it is read from the
  // bubble's foot alone, its contrast stretched; tesseract may read the
  // small words without the space between them.
  auto underHi = [&](const ScreenWords& s) {
    const auto* hi = s.find("hi");
    if (!hi || s.picture.empty()) return std::string("(none)");
    std::string text;
    for (const auto& word : readWordsInPart(s.picture, hi->x - 20, hi->y + 6, shotWidth / 2, 24, home.path() + "/ocr-part"))
      text += word.text;
    return text;
  };
  screen = waitForScreen([&](const ScreenWords& s) { return s.find("hi") != nullptr; }, 15);
  EXPECT_EQ(underHi(screen).find("Justnow"), std::string::npos) << "sending while the server holds it:\n"
                                                                 << screen.text();
  std::string bubbleFoot;
  screen = waitForScreen(
      [&](const ScreenWords& s) {
        if (!s.has("Alex here")) return false;
        bubbleFoot = underHi(s);
        return bubbleFoot.find("Justnow") != std::string::npos;
      },
      30);
  EXPECT_NE(bubbleFoot.find("Justnow"), std::string::npos) << "sent: " << bubbleFoot << "\n" << screen.text();
  EXPECT_TRUE(screen.has("Alex here: got")) << "Alex answers:\n" << screen.text();
  {
    // The picture itself shows it, as tesseract reads it.
    const auto pictures = shotsNamed(shots.path(), "");
    ASSERT_FALSE(pictures.empty());
    EXPECT_TRUE(hasText(readWords(pictures.back().string(), home.path() + "/ocr"), "Alex here")) << pictures.back();
  }
  // The job printed the message while it was being sent, and again once sent.
  EXPECT_TRUE(job.waitForOutput("rellix: sent: ", 30)) << job.out();
  const size_t sending = job.out().find("\"hi\" (sending)");
  EXPECT_NE(sending, std::string::npos) << job.out();
  EXPECT_LT(sending, job.out().find("rellix: sent: ")) << job.out();
  EXPECT_NE(job.out().find("\"hi\"", job.out().find("rellix: sent: ")), std::string::npos) << job.out();
  // The server has Alex's message, the user's once, and Alex's answer.
  const auto conversation = vesk::test::Control(standins.control() + "/conversations/" + alex, "GET", "");
  EXPECT_EQ(countOf(conversation.dump(), "\"kind\":\"chat\""), 3u) << conversation.dump();
  job.finish(30, SIGTERM);
}

// A chat longer than the window, read with the mouse wheel: what arrives
// while the user reads the oldest messages is reached by turning the wheel
// down (no drag), and a message the user sends while up there is scrolled
// into view.
TEST_F(MainJobAgainstStandins, TheWheelReachesWhatCameWhileReadingAboveAndASentMessageComesIntoView) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-wheel"), shots("main-job-wheel-shots");
  // A group where Alex and Sam take turns: one bubble each.
  const std::string group = vesk::test::Control(standins.control() + "/conversations", "POST",
                                                nlohmann::json{{"creator", "alex@rellix.test"},
                                                               {"type", 2},
                                                               {"name", "Storytellers"},
                                                               {"participants", {"demo@rellix.test", "sam@rellix.test"}},
                                                               {"status", "active"}}
                                                    .dump())["id"]
                                .get<std::string>();
  auto say = [&](const std::string& who, const std::string& text) {
    vesk::test::Control(standins.control() + "/conversations/" + group + "/messages", "POST",
                        nlohmann::json{{"sender", who}, {"text", text}}.dump());
  };
  for (int i = 1; i <= 16; ++i)
    say(i % 2 ? "alex@rellix.test" : "sam@rellix.test", "Line " + std::to_string(i) + " of the story");
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  auto waitForScreen = [&](const std::function<bool(const ScreenWords&)>& done, double seconds) {
    return rellix::test::waitForScreen(job, shots.path(), home.path() + "/ocr", done, seconds);
  };
  ScreenWords screen = waitForScreen([](const ScreenWords& s) { return s.find("Storytellers") != nullptr; }, 30);
  ASSERT_NE(screen.find("Storytellers"), nullptr) << screen.text();
  // The window's title names the account, to tell it from another's.
  EXPECT_EQ(xdotoolOnTheWindow({"search", "--name", "^Rellix .* demo@rellix\\.test$"}), "");
  auto atTheEnd = [](const ScreenWords& s) { return s.has("Line 16 of") && !s.has("Conversations"); };
  for (int attempt = 0; attempt < 3 && !atTheEnd(screen); ++attempt) {
    if (const auto* row = screen.find("Storytellers")) {
      ASSERT_EQ(clickOnTheWindowAt(row->x, row->y), "");
    }
    screen = waitForScreen(atTheEnd, 10);
  }
  ASSERT_TRUE(atTheEnd(screen)) << "the chat at its newest message:\n" << screen.text();
  ASSERT_FALSE(screen.has("Line 1 of")) << "the chat must be longer than the window:\n" << screen.text();
  int shotWidth = 0, shotHeight = 0;
  ASSERT_TRUE(pictureSize(screen.picture, shotWidth, shotHeight));
  const int width = shotWidth / 2, height = shotHeight / 2;
  // The wheel over the messages, `clicks` steps up (button 4) or down (5).
  auto wheel = [&](int button, int clicks) {
    return xdotoolOnTheWindow({"mousemove", "--window", "%1", std::to_string(width / 2), std::to_string(height / 2),
                               "click", "--repeat", std::to_string(clicks), "--delay", "15", std::to_string(button)});
  };
  auto atTheTop = [](const ScreenWords& s) { return s.has("Line 1 of"); };
  ASSERT_EQ(wheel(4, 60), "");
  screen = waitForScreen(atTheTop, 20);
  ASSERT_TRUE(atTheTop(screen)) << "the wheel up to the oldest message:\n" << screen.text();

  say("alex@rellix.test", "Written while you read above");
  ASSERT_TRUE(job.waitForOutput("Written while you read above", 30)) << job.out();
  // One long turn down, more than the whole chat: it ends at the newest.
  auto newest = [](const ScreenWords& s) { return s.has("Written while you read above"); };
  ASSERT_EQ(wheel(5, 90), "");
  screen = waitForScreen(newest, 30);
  EXPECT_TRUE(newest(screen)) << "the wheel down to what came meanwhile:\n" << screen.text();

  ASSERT_EQ(wheel(4, 60), "");
  screen = waitForScreen(atTheTop, 20);
  ASSERT_TRUE(atTheTop(screen)) << "the wheel up again:\n" << screen.text();
  // The input bar at the window's foot; once sent the text leaves it and
  // shows in its bubble, its time under it.
  // A click the loaded window missed is made again, until the text shows
  // in the bar.
  bool typed = false;
  for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(width / 4, height - 22), "");
    ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "type", "Sent from the top"}), "");
    screen = waitForScreen([](const ScreenWords& s) { return s.has("Sent from the top"); }, 20);
    typed = screen.has("Sent from the top");
  }
  ASSERT_TRUE(typed) << "the text in the input bar:\n" << screen.text();
  ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "key", "Return"}), "");
  auto sentShown = [](const ScreenWords& s) { return s.has("Sent from the top Just now"); };
  screen = waitForScreen(sentShown, 20);
  EXPECT_TRUE(sentShown(screen)) << "the message sent while reading above, among the messages:\n" << screen.text();
  job.finish(30, SIGTERM);
}

// Compose in the window: the user picks Alex and Sam (typing each name
// and clicking the match), starts a chat, and both answer the first
// message of the new group.
TEST_F(MainJobAgainstStandins, ComposingWithAlexAndSamStartsAGroupThatBothAnswer) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("xdotool") || !rellix::test::RequirePeer("tesseract")) return;
  TemporaryFolder home("main-job-compose"), shots("main-job-compose-shots");
  const std::string sam = vesk::test::Control(standins.control() + "/conversations", "POST",
                                              nlohmann::json{{"creator", "sam@rellix.test"},
                                                             {"type", 1},
                                                             {"participants", {"demo@rellix.test"}},
                                                             {"status", "active"}}
                                                  .dump())["id"]
                              .get<std::string>();
  vesk::test::Control(standins.control() + "/conversations/" + sam + "/messages", "POST",
                      nlohmann::json{{"sender", "sam@rellix.test"}, {"text", "Lunch tomorrow?"}}.dump());
  vesk::test::Control(standins.control() + "/answerers", "POST",
                      R"({"people": ["alex@rellix.test", "sam@rellix.test"]})");
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  auto waitForScreen = [&](const std::function<bool(const ScreenWords&)>& done, double seconds) {
    return rellix::test::waitForScreen(job, shots.path(), home.path() + "/ocr", done, seconds);
  };
  ScreenWords screen = waitForScreen([](const ScreenWords& s) { return s.has("Sam Chen"); }, 30);
  ASSERT_TRUE(screen.has("Sam Chen")) << screen.text();
  // The compose button at the right of the list's bar opens compose: its
  // title or the people field's placeholder shows (tesseract misses either
  // in some pictures). A click the list was not ready for is made again
  // (compose has nothing at that place of its bar).
  auto composeShown = [](const ScreenWords& s) { return s.has("New conversation") || s.has("email or circle"); };
  for (int attempt = 0; attempt < 3 && !composeShown(screen); ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(297, 22), "");
    screen = waitForScreen(composeShown, 40);
  }
  ASSERT_TRUE(composeShown(screen)) << "the compose page:\n" << screen.text();
  for (const std::string name : {"Alex", "Sam"}) {
    ASSERT_EQ(clickOnTheWindowAt(160, 64), "");  // the people field under the bar
    ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "type", name}), "");
    // The search's answer, not the suggestions it replaces (they show the
    // same names, in other places): the typed name in the field and its
    // match alone under it.
    const std::string other = name == "Alex" ? "Sam" : "Alex";
    screen = waitForScreen(
        [&](const ScreenWords& s) {
          bool typed = false, matched = false;
          for (const auto& w : s.words) {
            if (w.text.rfind(name, 0) == 0 && w.y < 90) typed = true;
            if (w.text == name && w.y > 90) matched = true;
            if (w.text.rfind(other, 0) == 0 && w.y > 90) return false;
          }
          return typed && matched;
        },
        60);
    const ScreenWords::Word* match = nullptr;
    for (const auto& w : screen.words)
      if (w.text == name && w.y > 90) match = &w;
    ASSERT_NE(match, nullptr) << name << " among the matches:\n" << screen.text();
    ASSERT_EQ(clickOnTheWindowAt(240, match->y), "");
    // Its token in the people field.
    screen = waitForScreen(
        [&](const ScreenWords& s) {
          for (const auto& w : s.words)
            if (w.text.rfind(name, 0) == 0 && w.y < 90 && !s.has(name + "]")) return true;
          return false;
        },
        60);
  }
  screen = waitForScreen([](const ScreenWords& s) { return s.has("Alex Rivera Sam Chen"); }, 30);
  ASSERT_TRUE(screen.has("Alex Rivera Sam Chen")) << "both chosen:\n" << screen.text();
  // The start-chat half of the bar at the page's foot.
  ASSERT_EQ(clickOnTheWindowAt(80, 568 - 27), "");
  // Compose gives way to the group's chat, titled with both names.
  auto groupShown = [](const ScreenWords& s) {
    return (s.has("Sam, Alex") || s.has("Alex, Sam")) && !s.has("New conversation");
  };
  screen = waitForScreen(groupShown, 90);
  ASSERT_TRUE(groupShown(screen)) << "the group's chat:\n" << screen.text();
  // The input bar at the foot. A click while the chat still slides in may
  // miss it: the text is typed again until it shows there.
  bool typed = false;
  for (int attempt = 0; attempt < 3 && !typed; ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(80, 568 - 22), "");
    ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "type", "hello both"}), "");
    screen = waitForScreen([](const ScreenWords& s) { return s.has("hello both"); }, 20);
    typed = screen.has("hello both");
  }
  ASSERT_TRUE(typed) << "the text in the input bar:\n" << screen.text();
  ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "key", "Return"}), "");
  screen = waitForScreen([](const ScreenWords& s) { return s.has("Alex here: got") && s.has("Sam here: got"); }, 120);
  EXPECT_TRUE(screen.has("Alex here: got")) << screen.text();
  EXPECT_TRUE(screen.has("Sam here: got")) << screen.text();
  job.finish(30, SIGTERM);
}

}  // namespace
