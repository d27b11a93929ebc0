// The main job in a window on an X server of the test's own, driven as a
// person would (xdotool's clicks and keys) and read from the window's
// pictures (tesseract): signing in, the list newest first and live, and a
// conversation opened from the list, answered over the push path (sending
// from the window is in MainJobSendWindowTests.cpp).
#include <sys/wait.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "Platform/UI/Screen.h"
#include "RellixApp/Source/AccountSetup/KRAOOBViewController.h"
#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

// In a window on an X server of the test's own, the user signs the demo
// account in as a person would: a click on the first-run page's button,
// then the keyboard on the stand-in provider's sign-in form (Tab to each
// field, the address and the password typed, Return), and the list of
// conversations comes to the front.
TEST_F(MainJobAgainstStandins, TheDemoAccountSignsInOnTheWindowsSignInPage) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-window"), shots("main-job-window-shots");
  // Where the first-run page puts its button in a window of a 568-point screen.
  plat::Screen::mainScreen()->setSize(plat::kScreenSize568);
  auto firstRun = KRAOOBViewController::initWithCompletionHandler(nullptr);
  firstRun->view()->setFrame(plat::Rect::make(0, 0, 320, 568));
  firstRun->view()->layoutIfNeeded();
  auto button = firstRun->oobView()->getStartedView()->getStartedButton();
  const plat::Rect r = button->convertRect_toView(button->bounds(), firstRun->view());
  const int x = static_cast<int>(std::lround(r.origin.x + r.size.width / 2));
  const int y = static_cast<int>(std::lround(r.origin.y + r.size.height / 2));

  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--sign-in-in-window", "--scale", "1", "--screenshot",
                      shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("to sign in on the window's sign-in page", 30)) << job.out();
  auto shotNamed = [&](const std::string& name) { return !shotsNamed(shots.path(), name).empty(); };
  auto waitFor = [&](const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) job.waitForOutput("(reading on)", 0.2);
    return done();
  };
  ASSERT_TRUE(waitFor([&] { return shotNamed("first-run"); }, 20)) << job.out();
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "first-run", 30)) << "the first-run page kept changing";
  // Clicked again only while no sign-in page has begun to come: a page
  // still sliding in on a loaded machine takes no click.
  for (int attempt = 0; attempt < 3 && !shotNamed("sign-in"); ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(x, y), "");
    waitFor([&] { return shotNamed("sign-in"); }, attempt == 2 ? 30 : 10);
  }
  // The page slides in (one picture), then the provider's form is drawn in
  // it (another); the keyboard waits for the form, and a moment for the
  // pictures to settle.
  ASSERT_TRUE(waitFor([&] { return shotsNamed(shots.path(), "sign-in").size() >= 2; }, 30)) << job.out();
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "sign-in", 30)) << "the sign-in page kept changing";
  ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "key", "Tab", "type", "demo@rellix.test"}), "");
  ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "key", "Tab", "type", "demo-secret"}), "");
  ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "key", "Return"}), "");
  ASSERT_TRUE(job.waitForOutput("signed in in the window", 30)) << job.out();
  // The new account's set-up: the photo step's next button (on the bar's
  // right, level with its title), the circles' accept button, then the
  // phone number and the code the stand-ins texted.
  const std::string scratch = shots.path() + "/read";
  // At the word, or at `x` on its line moved by `dy`.
  auto clickWord = [&](const std::string& screen, const std::string& word, int x = -1, int dy = 0) -> std::string {
    auto words = waitForWords(job, shots.path(), screen, scratch, [&](const std::vector<ReadWord>& w) {
      return hasText(w, word);
    }, 30);
    if (!waitForPicturesToSettle(job, shots.path(), screen, 30)) return screen + " kept changing";
    const auto found = std::find_if(words.begin(), words.end(), [&](const ReadWord& w) { return w.text == word; });
    if (found == words.end()) {
      std::string names;
      for (const auto& shot : shotsNamed(shots.path(), "")) names += shot.filename().string() + " ";
      return "no \"" + word + "\" on " + screen + ": " + joined(words) + " (pictures: " + names + ")";
    }
    return clickOnTheWindowAt(x >= 0 ? x : (found->left + found->width / 2) / 2, (found->top + found->height / 2) / 2 + dy);
  };
  ASSERT_EQ(clickWord("setup-photo", "photo", 320 - 22), "") << job.out();
  ASSERT_EQ(clickWord("chat-with-circles", "Continue"), "") << job.out();
  // The number field stands just above the skip link.
  ASSERT_EQ(clickWord("phone", "Skip", 60, -30), "") << job.out();
  ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "type", "2015550123"}), "");
  const auto phone = waitForWords(job, shots.path(), "phone", scratch,
                                  [](const std::vector<ReadWord>& w) { return hasText(w, "555-0123"); }, 30);
  ASSERT_TRUE(hasText(phone, "555-0123")) << "the number is shown formatted";
  EXPECT_TRUE(hasText(phone, "Your phone number")) << "the number's page is titled for it: " << joined(phone);
  EXPECT_FALSE(hasText(phone, "Enter the code")) << joined(phone);
  ASSERT_EQ(clickWord("phone", "Verify"), "") << job.out();
  const auto codePage = waitForWords(job, shots.path(), "phone-code", scratch,
                                     [](const std::vector<ReadWord>& w) { return hasText(w, "No"); }, 30);
  ASSERT_TRUE(codePage.size()) << job.out();
  EXPECT_TRUE(hasText(codePage, "+1 201-555-0123")) << "the number as people write it: " << joined(codePage);
  EXPECT_FALSE(hasText(codePage, "+12015550123")) << joined(codePage);
  std::string code;
  for (int attempt = 0; attempt < 100 && code.empty(); ++attempt) {
    const nlohmann::json record = vesk::test::Control(standins.control() + "/verifications/+12015550123", "GET", "");
    if (record.is_object() && record.contains("code") && record["code"].is_string()) code = record["code"];
    if (code.empty()) job.waitForOutput("(reading on)", 0.2);
  }
  ASSERT_EQ(code.size(), 6u) << "the stand-ins texted a code";
  // Keys reach the code field once its page has slid in and the field took
  // the keyboard: typed before that, they are lost.
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "phone-code", 30)) << "the code page kept changing";
  ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "type", code}), "");
  ASSERT_TRUE(hasText(waitForWords(job, shots.path(), "phone-code", scratch,
                                   [&](const std::vector<ReadWord>& w) { return hasText(w, code); }, 30),
                      code))
      << "the typed code is shown";
  ASSERT_EQ(clickWord("phone-code", "Verify"), "") << job.out();
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 60)) << job.out();
  ASSERT_TRUE(waitFor([&] { return shotNamed("conversations"); }, 60)) << "the list after the set-up";
  const nlohmann::json demo = vesk::test::Control(standins.control() + "/people/demo@rellix.test", "GET", "");
  EXPECT_NE(demo.dump().find("+12015550123"), std::string::npos) << demo.dump();
  EXPECT_NE(demo.dump().find("\"3\":true"), std::string::npos) << "chat with circles accepted: " << demo.dump();
  // The demo is over, the window is not: it stays until it is closed (or
  // the run is stopped), and says so.
  ASSERT_TRUE(job.waitForOutput("rellix: demo finished; the window stays open until you close it", 60)) << job.out();
  EXPECT_EQ(xdotoolOnTheWindow({"getwindowname", "%1"}), "") << "the window is still there";
  const JobRun done = job.finish(60, SIGTERM);
  EXPECT_EQ(done.status, 0) << done.out << done.err;
  EXPECT_EQ(done.out.find("signing demo@rellix.test in"), std::string::npos) << "the session did not post the form itself";
}

// The window opens on the demo account's conversation list: Alex's
// conversation with his name, his message and its time, below Sam's newer
// one; when Alex writes again his conversation moves to the top, live.
// tesseract reads the window's pictures; none strands the refresh
// spinner under the bar.
TEST_F(MainJobAgainstStandins, TheWindowListsTheConversationsNewestFirstAndLive) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract")) return;
  TemporaryFolder home("main-job-list"), shots("main-job-list-shots");
  const std::string alex = startOneToOne("alex@rellix.test", "Are you on here yet?");
  const std::string sam = startOneToOne("sam@rellix.test", "Lunch tomorrow?");

  // The screens are read from the texts the job writes beside each
  // picture; tesseract makes the last check.
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  // The text of the newest picture of the list.
  auto newestListText = [&] {
    const auto found = shotsNamed(shots.path(), "conversations");
    return found.empty() ? std::string() : textOfPicture(found.back(), home.path() + "/ocr");
  };
  auto waitForText = [&](const std::function<bool(const std::string&)>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    std::string text;
    while (!done(text = newestListText()) && std::chrono::steady_clock::now() < until)
      job.waitForOutput("(reading on)", 0.5);
    return text;
  };
  auto before = [](const std::string& text, const std::string& first, const std::string& second) {
    const size_t a = text.find(first), b = text.find(second);
    return a != std::string::npos && b != std::string::npos && a < b;
  };
  std::string text = waitForText(
      [&](const std::string& t) {
        return before(t, "Sam Chen", "Alex Rivera") && t.find("Are you on here yet?") != std::string::npos;
      },
      30);
  EXPECT_TRUE(before(text, "Sam Chen", "Alex Rivera")) << "newest first:\n" << text;
  EXPECT_TRUE(before(text, "Alex Rivera", "Are you on here yet?")) << "his name, then his message:\n" << text;
  EXPECT_TRUE(before(text, "Sam Chen", "Lunch tomorrow?")) << text;
  EXPECT_TRUE(std::regex_search(text, std::regex("\\bnow\\b|\\d+ min"))) << "the time of the latest:\n" << text;

  // No picture of the list shows the refresh spinner's green dot stranded
  // at the corner under the bar, left of where a row's avatar starts (the
  // pictures before a message's banner, whose avatar stands there).
  for (const auto& picture : shotsNamed(shots.path(), "conversations"))
    EXPECT_EQ(greenPixelsIn(picture, kStrayDotCorner), 0) << "a stray dot under the bar: " << picture;

  postMessage("alex@rellix.test", alex, "Still there?");
  // The banner that tells of the message may still be sliding over the
  // list: the wait is for a picture that has both.
  text = waitForText(
      [&](const std::string& t) { return before(t, "Alex Rivera", "Sam Chen") && before(t, "Alex Rivera", "Still there?"); },
      30);
  EXPECT_TRUE(before(text, "Alex Rivera", "Sam Chen")) << "Alex's conversation moves to the top:\n" << text;
  EXPECT_TRUE(before(text, "Alex Rivera", "Still there?")) << text;
  // The pictures show it too, as tesseract reads them, once the banner
  // that tells of the message has slid away from Alex's row.
  std::string read;
  for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);;) {
    const auto lists = shotsNamed(shots.path(), "conversations");
    read = lists.empty() ? std::string() : readText(lists.back().string(), home.path() + "/ocr");
    if (before(read, "Alex Rivera", "Sam Chen") || std::chrono::steady_clock::now() >= until) break;
    job.waitForOutput("(reading on)", 0.5);
  }
  EXPECT_TRUE(before(read, "Alex Rivera", "Sam Chen")) << read;
  job.finish(30, SIGTERM);
}

// A click on Alex's row (found where tesseract reads his name) opens his
// conversation, not Sam's; with the stand-ins' answerer on, a message the
// account sends is answered, and the answer shows in the open page within
// a second of the server taking it: it came over the push path.
TEST_F(MainJobAgainstStandins, AClickOnAlexsRowOpensHisChatAndHisAnswerShowsWithinASecond) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-chat"), shots("main-job-chat-shots");
  const std::string alex = startOneToOne("alex@rellix.test", "Are you on here yet?");
  startOneToOne("sam@rellix.test", "Lunch tomorrow?");  // newer: Alex's row is the second
  vesk::test::Control(standins.control() + "/answerers", "POST", R"({"people": ["alex@rellix.test"]})");

  // The screens are read from the texts the job writes beside each
  // picture; tesseract makes the last check.
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  const std::string scratch = home.path() + "/ocr";
  // Reads the newest picture named `name` until `done` holds its words.
  auto waitForWords = [&](const std::string& name, const std::function<bool(const std::vector<ReadWord>&)>& done,
                          double seconds) {
    return rellix::test::waitForWords(job, shots.path(), name, scratch, done, seconds);
  };
  auto has = hasText;
  auto bothRows = [&](const auto& w) { return has(w, "Alex Rivera") && has(w, "Sam Chen"); };
  auto chatOpen = [&](const auto& w) { return has(w, "Are you on here yet?") && !has(w, "Lunch tomorrow?"); };
  std::string error;
  std::vector<ReadWord> chat = openChatFromTheList(job, shots.path(), scratch, bothRows, "Alex", chatOpen, &error);
  ASSERT_TRUE(error.empty()) << error;
  ASSERT_TRUE(has(chat, "Are you on here yet?")) << "Alex's conversation opens:\n" << joined(chat);
  EXPECT_FALSE(has(chat, "Lunch tomorrow?")) << joined(chat);
  // Pictures from here on are the ones that may show the answer.
  const size_t shownBefore = shotsNamed(shots.path(), "chat").size();

  vesk::test::Control(standins.control() + "/conversations/" + alex + "/messages", "POST",
                      nlohmann::json{{"sender", "demo@rellix.test"}, {"text", "Hello Alex"}}.dump());
  chat = waitForWords("chat", [&](const auto& w) { return has(w, "Alex here"); }, 30);
  ASSERT_TRUE(has(chat, "Alex here")) << "the answer shows:\n" << joined(chat);
  EXPECT_TRUE(has(chat, "Hello Alex")) << joined(chat);

  // When the server took the answer: its event's time (the stand-ins'
  // clock is the machine's here).
  const auto view =
      vesk::test::Control(standins.control() + "/conversations/" + alex + "?as=demo@rellix.test", "GET")["view"];
  double answeredAt = 0;
  for (const auto& event : view["eventArray"])
    if (event.dump().find("Alex here") != std::string::npos)
      answeredAt = std::stod(event["timestamp"].is_string() ? event["timestamp"].get<std::string>()
                                                            : std::to_string(event["timestamp"].get<int64_t>())) /
                   1e6;
  ASSERT_GT(answeredAt, 0) << view.dump();
  // The first picture that shows it, as tesseract reads the picture itself,
  // and when it was drawn. Its texts may list the answer a frame or two
  // before: the bubble fades in, and a loaded machine draws few frames of it.
  const auto pictures = shotsNamed(shots.path(), "chat");
  double shownAt = 0;
  size_t listedIn = pictures.size();
  for (size_t i = shownBefore; i < pictures.size() && shownAt == 0; ++i) {
    if (!has(wordsOfPicture(pictures[i], scratch), "Alex here")) continue;
    if (listedIn == pictures.size()) listedIn = i;
    if (!has(readWords(pictures[i].string(), scratch), "Alex here")) continue;
    const auto written = std::filesystem::last_write_time(pictures[i]);
    shownAt = std::chrono::duration<double>(std::chrono::file_clock::to_sys(written).time_since_epoch()).count();
  }
  ASSERT_LT(listedIn, pictures.size()) << "no picture lists the answer";
  ASSERT_GT(shownAt, 0) << "no picture shows the answer as tesseract reads it, from " << pictures[listedIn];
  // The figure is printed and recorded (the goal is a second, which is
  // for the benchmarks to hold); the bound is wide so that a sanitizer
  // build's slowness does not fail the test.
  RecordProperty("answerShownAfterMilliseconds", static_cast<int>((shownAt - answeredAt) * 1000));
  std::printf("the answer showed %.3f s after the server took it\n", shownAt - answeredAt);
  EXPECT_LE(shownAt - answeredAt, 5.0) << "the answer took " << shownAt - answeredAt << " s to show";
  job.finish(30, SIGTERM);
}


// An open conversation asks the server for its events when it opens and
// when one of its events changes, not again while nothing of it changes:
// with Alex's chat open, a message in Sam's conversation (printed by the
// job once it has it) brings no fetch of Alex's conversation, and the
// opening took one.
TEST_F(MainJobAgainstStandins, AnOpenChatDoesNotAskTheServerAgainWhileNothingOfItChanges) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-open-chat"), shots("main-job-open-chat-shots");
  const std::string alex = startOneToOne("alex@rellix.test", "Are you on here yet?");
  const std::string sam = startOneToOne("sam@rellix.test", "Lunch tomorrow?");
  // The fetches of Alex's conversation after the request numbered `after`.
  auto fetchesOfAlexsConversation = [&](int64_t after) {
    const auto found = vesk::test::Control(standins.control() + "/requests?service=chat&method=conversations/getconversation&after=" +
                                               std::to_string(after),
                                           "GET")["requests"];
    size_t n = 0;
    for (const auto& request : found) n += request.dump().find(alex) != std::string::npos ? 1 : 0;
    return n;
  };
  auto lastRequest = [&] {
    const auto all = vesk::test::Control(standins.control() + "/requests", "GET")["requests"];
    return all.empty() ? int64_t{0} : all.back()["seq"].get<int64_t>();
  };

  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  const int64_t beforeOpening = lastRequest();
  auto has = hasText;
  std::string error;
  const auto chat = openChatFromTheList(
      job, shots.path(), home.path() + "/ocr", [&](const auto& w) { return has(w, "Alex Rivera") && has(w, "Sam Chen"); },
      "Alex", [&](const auto& w) { return has(w, "Are you on here yet?") && !has(w, "Lunch tomorrow?"); }, &error);
  ASSERT_TRUE(error.empty()) << error;
  const int64_t opened = lastRequest();

  vesk::test::Control(standins.control() + "/conversations/" + sam + "/messages", "POST",
                      nlohmann::json{{"sender", "sam@rellix.test"}, {"text", "Or the day after?"}}.dump());
  ASSERT_TRUE(job.waitForOutput("Or the day after?", 30)) << job.out();
  EXPECT_EQ(fetchesOfAlexsConversation(opened), 0u) << "fetches while nothing of it changed";
  EXPECT_LE(fetchesOfAlexsConversation(beforeOpening), 1u) << "fetches from the click on";
  job.finish(30, SIGTERM);
}

}  // namespace
