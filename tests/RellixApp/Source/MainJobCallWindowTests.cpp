// The main job's call in its window: the demo account's call page shows
// the call, "Calling" while it rings the group, then Alex once he answers;
// its microphone button turns to muted and back; its hang-up ends the call
// as the user's own end, and the demo prints its list with the call's
// events.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>


#include "Platform/Graphics/ImageCodecs.h"
#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

constexpr char kRooms[] = "rooms.rellix.test";
// The bar is the bottom 44 points; a call with video (the call model
// allows video from the start) shares it equally among hang up, the
// microphone and the camera, from the right edge leftwards: the
// microphone stands in the middle.
constexpr int kBarMiddleFromBottom = 22;
constexpr int kHangUpFromRight = 48;

class MainJobCallWindow : public MainJobAgainstStandins {
 protected:
  MainJobCallWindow() { roomsDomain = kRooms; }
};

// The bar's rows (the bottom `barHeight` of the picture) of a call picture,
// or empty when it cannot be read.
std::vector<uint32_t> barRows(const std::filesystem::path& picture, int barHeight) {
  std::ifstream in(picture, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto bitmap = plat::codecs::decodePng(bytes);
  if (!bitmap || bitmap->height < barHeight) return {};
  const auto from = bitmap->argb.end() - static_cast<ptrdiff_t>(barHeight) * bitmap->width;
  return std::vector<uint32_t>(from, bitmap->argb.end());
}

// Waits until the bar of the newest call pictures stays as it is for a
// second: the call's video tiles redraw with every frame, the bar only
// when it changes.
bool waitForTheBarToSettle(MainJobProcess& job, const std::string& shots, int barHeight, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  std::vector<uint32_t> last;
  auto since = std::chrono::steady_clock::now();
  while (std::chrono::steady_clock::now() < until) {
    const auto pictures = shotsNamed(shots, "call");
    std::vector<uint32_t> bar = pictures.empty() ? std::vector<uint32_t>() : barRows(pictures.back(), barHeight);
    if (bar.empty() || bar != last) {
      last = bar;
      since = std::chrono::steady_clock::now();
    } else if (std::chrono::steady_clock::now() - since >= std::chrono::seconds(1)) {
      return true;
    }
    job.waitForOutput("\nrellix: no such line", 0.2);  // reads what came meanwhile
  }
  return false;
}

// The bar's pictures differ from `before` (the bar as it was), within
// `seconds`.
bool waitForTheBarToChange(MainJobProcess& job, const std::string& shots, int barHeight,
                           const std::vector<uint32_t>& before, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    const auto pictures = shotsNamed(shots, "call");
    if (!pictures.empty()) {
      const auto bar = barRows(pictures.back(), barHeight);
      if (!bar.empty() && bar != before) return true;
    }
    job.waitForOutput("\nrellix: no such line", 0.2);
  }
  return false;
}

// The peak levels Alex's instance printed for the demo's audio after
// `from` in its output: 0 for silence, else 1.
std::vector<int> demoLevelsAfter(const std::string& out, size_t from) {
  static const std::regex level(
      "from Demo User: [0-9]+ packets, [0-9]+ lost( \\([0-9]+ came twice\\))?, jitter [0-9]+ ms, "
      "(silent|peak -?[0-9]+\\.[0-9] dBFS)");
  std::vector<int> levels;
  std::istringstream lines(out.substr(std::min(from, out.size())));
  for (std::string line; std::getline(lines, line);) {
    std::smatch m;
    if (std::regex_search(line, m, level)) levels.push_back(m[2] == "silent" ? 0 : 1);
  }
  return levels;
}

// Reads Alex's output until `done` holds for the levels printed after
// `from`, or `seconds` pass.
bool waitForLevels(MainJobProcess& alex, size_t from, const std::function<bool(const std::vector<int>&)>& done,
                   double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (!done(demoLevelsAfter(alex.out(), from))) {
    if (std::chrono::steady_clock::now() > until) return false;
    // Reads what came meanwhile, a report as soon as it comes: the click
    // that follows it then falls early in the time of the next, which is
    // then silent (or heard) throughout.
    alex.waitForOutput("\nrellix: no such line", 0.05);
  }
  return true;
}

TEST_F(MainJobCallWindow, TheCallPageShowsTheCallItsMicrophoneMutesAndItsHangUpEndsIt) {
  VirtualDisplay display;
  if (!display.ready() || !RequirePeer("tesseract") || !RequirePeer("xdotool")) return;
  vesk::test::RoomComponent rooms(prosody, kRooms, {"--media-endpoint", "--control", standins.control()});
  ASSERT_TRUE(rooms.ready()) << prosody.LogTail();
  TemporaryFolder alexHome("main-job-call-window-alex"), demoHome("main-job-call-window-demo"),
      shots("main-job-call-window-shots");
  const std::vector<std::string> common = {"--addresses", addressesFile, "--xmpp",
                                           "127.0.0.1:" + std::to_string(prosody.clientPort()), "--rooms", kRooms,
                                           "--call-seconds", "120", "--synthetic-sound"};
  auto alexArgs = common;
  alexArgs.insert(alexArgs.end(), {"--account", "alex@rellix.test", "--tone", "660", "--talk-turn", "2/2",
                                   "--answer-calls", "--rings", rooms.url(), "--headless",
                                   // the demo's page shows its ringing meanwhile
                                   "--answer-after", "3"});
  MainJobProcess alex(alexArgs, alexHome.path(), {{"RELLIX_DEMO_PASSWORD", "alex-secret"}});
  ASSERT_TRUE(alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90)) << alex.out();

  auto demoArgs = common;
  demoArgs.insert(demoArgs.end(), {"--account", "demo@rellix.test", "--tone", "440", "--talk-turn", "1/2", "--other",
                                   "alex@rellix.test", "--other", "sam@rellix.test", "--call", "--scale", "1",
                                   "--screenshot", shots.path()});
  MainJobProcess demo(demoArgs, demoHome.path(),
                      {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  const std::string scratch = demoHome.path() + "/ocr";
  ASSERT_TRUE(demo.waitForOutput("rellix: call: the window's call page shows the call", 120)) << demo.outAndErr();
  // Alex answers: his name is the call's title.
  auto answered = waitForWords(demo, shots.path(), "call", scratch, [](const auto& w) { return hasText(w, "Alex"); }, 90);
  if (!hasText(answered, "Alex")) {
    std::string seen;
    for (const auto& picture : shotsNamed(shots.path(), ""))
      seen += picture.filename().string() + ": " + joined(wordsOfPicture(picture, scratch)) + "\n";
    FAIL() << "the call page never showed Alex; the pictures:\n" << seen << demo.out();
  }
  ASSERT_TRUE(demo.waitForOutput("rellix: call: hearing the others", 60)) << demo.out();
  // While the group was rung the page said so (the room's "No one
  // answered" only comes when nobody was rung), and never gave up.
  {
    std::string seen;
    for (const auto& picture : shotsNamed(shots.path(), "call"))
      seen += picture.filename().string() + ": " + textOfPicture(picture, scratch) + "\n";
    EXPECT_NE(seen.find("Calling 2 people"), std::string::npos) << "the pictures:\n" << seen;
    EXPECT_EQ(seen.find("No one answered"), std::string::npos) << seen;
  }

  int width = 0, height = 0;
  const auto pictures = shotsNamed(shots.path(), "call");
  ASSERT_TRUE(!pictures.empty() && pictureSize(pictures.back(), width, height));
  const int barY = height / 2 - kBarMiddleFromBottom;
  // Each click on the microphone turns its icon (muted, then live again):
  // the bar changes. The tiles above it show the video and redraw with
  // every frame, so only the bar is watched.
  // The pictures have two pixels to the window's point (clicks go at half
  // their size); the bar is twice its middle's height.
  const int barHeight = 2 * 2 * kBarMiddleFromBottom;
  ASSERT_TRUE(waitForTheBarToSettle(demo, shots.path(), barHeight, 30));
  ASSERT_TRUE(waitForLevels(alex, 0, [](const auto& l) { return !l.empty() && l.back() > 0; }, 60)) << alex.out();
  for (int click = 0; click < 2; ++click) {
    const auto pictures = shotsNamed(shots.path(), "call");
    const std::vector<uint32_t> before = barRows(pictures.back(), barHeight);
    const size_t from = alex.out().size();
    ASSERT_EQ(clickOnTheWindowAt(width / 4, barY), "");
    EXPECT_TRUE(waitForTheBarToChange(demo, shots.path(), barHeight, before, 30)) << "click " << click;
    EXPECT_TRUE(waitForTheBarToSettle(demo, shots.path(), barHeight, 30)) << "click " << click;
    // Alex hears it: the demo's level drops to 0, then comes back. A
    // report's peak may still hold the moment before the click (or be one
    // printed before it and read since): the wait goes on to the next, as
    // a report that covers the demo's turn after a mute is silent only
    // when the mute holds, and one after the unmute is heard only when
    // the sound is back.
    const bool muted = click == 0;
    EXPECT_TRUE(waitForLevels(alex, from, [muted](const auto& l) {
      return !l.empty() && (muted ? l.back() == 0 : l.back() > 0);
    }, 30)) << "click " << click << "\n" << alex.out().substr(from);
  }

  // Hanging up is the user's end of the call; the list then shows it.
  ASSERT_EQ(clickOnTheWindowAt(width / 2 - kHangUpFromRight, barY), "");
  ASSERT_TRUE(demo.waitForOutput("rellix: call: the call was hung up in the window", 30)) << demo.outAndErr();
  ASSERT_TRUE(demo.waitForOutput("rellix: the conversation list", 60)) << demo.outAndErr();
  EXPECT_EQ(demo.out().find("the call ended before it was heard"), std::string::npos) << demo.out();
  EXPECT_TRUE(demo.waitForOutput("call of ", 30)) << demo.out();
  const JobRun run = demo.finish(30, SIGTERM);
  EXPECT_EQ(run.err.find("ERROR: AddressSanitizer"), std::string::npos) << run.err;
  alex.finish(30, SIGTERM);
}

}  // namespace
