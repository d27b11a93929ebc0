// Pull to refresh in a list of people, in a window on an X server of the
// test's own: from the conversation list's settings, the blocked people
// list shows Alex; the stand-ins then hold Sam blocked too, and a drag of
// the mouse down past the list's top, let go, asks the server again: the
// spinner turns above the rows while the answer is held back, and the
// list comes back with both. The mouse wheel turned past the top does the
// same.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

constexpr int kBarMiddleY = 22;
constexpr int kSettingsButtonX = 22;
// The middle of the list from under the bar down, where the pull view's
// spinner turns, pulled down or resting while it refreshes (window
// points): the rows have no colour there (their avatars stand at the left,
// their buttons at the right).
inline constexpr struct {
  int left, top, width, height;
} kSpinner{130, 46, 60, 200};

// The pixels of the picture at `path` within the spinner's place that are
// plainly coloured (the spinner flips through its colours; the list around
// it is grey and white).
int colouredPixelsAtTheSpinner(const std::filesystem::path& path, int scale = 2) {
  auto bytes = plat::files::readFile(path.string(), 1 << 24);
  auto image = bytes ? plat::Image::imageWithData(*bytes) : nullptr;
  if (!image) return -1;
  int coloured = 0;
  for (int y = kSpinner.top * scale; y < std::min((kSpinner.top + kSpinner.height) * scale, image->pixelHeight()); ++y)
    for (int x = kSpinner.left * scale; x < std::min((kSpinner.left + kSpinner.width) * scale, image->pixelWidth()); ++x) {
      const plat::Color c = image->colorAt(x, y);
      if (std::max({c.red, c.green, c.blue}) - std::min({c.red, c.green, c.blue}) > 0.3f) ++coloured;
    }
  return coloured;
}

class PeopleRefreshWindow : public MainJobAgainstStandins {
 protected:
  void block(const char* email) {
    vesk::test::Control(standins.control() + "/people/demo@rellix.test/block", "POST",
                        nlohmann::json{{"person", email}, {"block", true}}.dump());
  }
  void unblock(const char* email) {
    vesk::test::Control(standins.control() + "/people/demo@rellix.test/block", "POST",
                        nlohmann::json{{"person", email}, {"block", false}}.dump());
  }
  // Each blocked list's answer waits `seconds` until the faults are
  // removed, so that the spinner shows for a while.
  void holdTheBlockedLists(double seconds) {
    vesk::test::Control(standins.control() + "/faults", "POST",
                        nlohmann::json{{"service", "social"},
                                       {"method", "vexoi.niminternal.loadblockedpeople"},
                                       {"kind", "delay"},
                                       {"seconds", seconds},
                                       {"count", -1}}
                            .dump());
  }
  // Whether the window, as the X server shows it (the application writes
  // a picture only when its texts change), has the spinner turning within
  // `seconds`.
  bool theWindowShowsTheSpinnerWithin(const std::string& scratch, double seconds) {
    const std::string picture = scratch + "-window.png";
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
         std::chrono::steady_clock::now() < until;) {
      const auto id = RunCommand(findProgram("xdotool") + " search --name '^Rellix( |$)' 2>/dev/null | head -1");
      if (id.status == 0 && !id.output.empty() &&
          RunCommand("OMP_THREAD_LIMIT=1 " + findProgram("import") + " -window " + id.output.substr(0, id.output.find('\n')) + " " + picture +
                     " 2>/dev/null")
                  .status == 0 &&
          colouredPixelsAtTheSpinner(picture, 1) > 50)
        return true;
    }
    return false;
  }
  // How often the stand-ins were asked for the blocked list.
  size_t blockedListsAsked() {
    return vesk::test::Control(standins.control() +
                                   "/requests?service=social&method=vexoi.niminternal.loadblockedpeople",
                               "GET")["requests"]
        .size();
  }
  // From the conversation list's settings button to the blocked people,
  // where Alex alone is listed; the screen last read.
  ScreenWords openTheBlockedList(MainJobProcess& job, const std::string& shots, const std::string& scratch) {
    auto waitFor = [&](const std::function<bool(const ScreenWords&)>& done, double seconds) {
      return waitForScreen(job, shots, scratch, done, seconds);
    };
    ScreenWords screen;
    EXPECT_EQ(closeTheComposePageOfAnEmptyList(job, shots, scratch), "");
    for (int attempt = 0; attempt < 3 && !screen.has("Add account"); ++attempt) {
      EXPECT_EQ(clickOnTheWindowAt(kSettingsButtonX, kBarMiddleY), "");
      screen = waitFor([](const ScreenWords& s) { return s.has("Add account"); }, attempt == 2 ? 30 : 10);
    }
    if (!screen.has("Add account")) return screen;
    waitForPicturesToSettle(job, shots, "settings", 30);
    for (int attempt = 0; attempt < 5 && !screen.has("Blocked people"); ++attempt) {
      screen = waitFor([](const ScreenWords& s) { return s.has("Blocked people"); }, 2);
      if (screen.has("Blocked people")) break;
      EXPECT_EQ(xdotoolOnTheWindow({"mousemove", "--window", "%1", "160", "300", "click", "--repeat", "4", "5"}), "");
      waitForPicturesToSettle(job, shots, "settings", 30);
    }
    const auto* row = screen.find("Blocked");
    if (!row) return screen;
    EXPECT_EQ(clickOnTheWindowAt(row->x, row->y), "");
    screen = waitFor(alexAlone, 30);
    waitForPicturesToSettle(job, shots, "", 30);
    return screen;
  }
  static bool alexAlone(const ScreenWords& s) { return s.has("Alex Rivera") && !s.has("Sam Chen") && s.find("Unblock"); }
  static bool both(const ScreenWords& s) { return s.has("Alex Rivera") && s.has("Sam Chen"); }
};

TEST_F(PeopleRefreshWindow, ADragDownPastTheBlockedListsTopRefreshesItWithTheSpinnerTurning) {
  VirtualDisplay display;
  if (!display.ready() || !RequirePeer("tesseract") || !RequirePeer("xdotool") || !RequirePeer("import")) return;
  TemporaryFolder home("main-job-people-refresh"), shots("main-job-people-refresh-shots");
  block("alex@rellix.test");
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90)) << job.outAndErr() << diagnosticLogTail(home.path());
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "conversations", 30));
  const std::string scratch = home.path() + "/ocr";
  auto waitFor = [&](const std::function<bool(const ScreenWords&)>& done, double seconds) {
    return waitForScreen(job, shots.path(), scratch, done, seconds);
  };

  ScreenWords screen = openTheBlockedList(job, shots.path(), scratch);
  ASSERT_TRUE(alexAlone(screen)) << "the blocked list with Alex: " << screen.text() << screen.picture;

  // Sam blocked meanwhile (from another device); the answer held back.
  const size_t asked = blockedListsAsked();
  ASSERT_GE(asked, 1u);
  block("sam@rellix.test");
  // Held longer than the spinner is looked for: a loaded machine may take
  // seconds to take in the drag and to draw.
  holdTheBlockedLists(12);
  const auto pictures = shotsNamed(shots.path(), "");
  ASSERT_FALSE(pictures.empty());
  const int colouredAtRest = colouredPixelsAtTheSpinner(pictures.back());
  // Down past the top at a finger's pace, held there a moment, then let
  // go: a loaded machine takes in each step before the release.
  std::vector<std::string> drag = {"mousemove", "--window", "%1", "160", "110", "mousedown", "1"};
  for (int y = 130; y <= 430; y += 20)
    drag.insert(drag.end(), {"sleep", "0.08", "mousemove", "--window", "%1", "160", std::to_string(y)});
  drag.insert(drag.end(), {"sleep", "0.6", "mouseup", "1"});
  ASSERT_EQ(xdotoolOnTheWindow(drag), "");
  EXPECT_TRUE(theWindowShowsTheSpinnerWithin(scratch, 10)) << "the spinner turns while the answer is held";
  screen = waitFor(both, 50);
  vesk::test::Control(standins.control() + "/faults", "DELETE");
  ASSERT_TRUE(both(screen)) << "the list asked again holds both: " << screen.text() << screen.picture;
  EXPECT_EQ(blockedListsAsked(), asked + 1) << "the pull asked once";
  // Once answered, the spinner has gone.
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "", 30));
  const auto settled = shotsNamed(shots.path(), "");
  EXPECT_LE(colouredPixelsAtTheSpinner(settled.back()), colouredAtRest + 20) << settled.back();

  job.finish(30, SIGTERM);
}

TEST_F(PeopleRefreshWindow, TheWheelTurnedPastTheBlockedListsTopRefreshesIt) {
  VirtualDisplay display;
  if (!display.ready() || !RequirePeer("tesseract") || !RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-people-wheel"), shots("main-job-people-wheel-shots");
  block("alex@rellix.test");
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90)) << job.outAndErr() << diagnosticLogTail(home.path());
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "conversations", 30));
  const std::string scratch = home.path() + "/ocr";
  ScreenWords screen = openTheBlockedList(job, shots.path(), scratch);
  ASSERT_TRUE(alexAlone(screen)) << "the blocked list with Alex: " << screen.text() << screen.picture;
  const size_t asked = blockedListsAsked();
  block("sam@rellix.test");
  // Four notches towards the user at the top pull the rows past the pull
  // view's mark; left to rest, the wheel lets go.
  ASSERT_EQ(xdotoolOnTheWindow({"mousemove", "--window", "%1", "160", "200", "click", "--repeat", "4", "--delay", "40",
                                "4"}),
            "");
  screen = waitForScreen(job, shots.path(), scratch, both, 40);
  EXPECT_TRUE(both(screen)) << "the wheel's pull asked again: " << screen.text() << screen.picture;
  EXPECT_EQ(blockedListsAsked(), asked + 1);
  job.finish(30, SIGTERM);
}

}  // namespace
