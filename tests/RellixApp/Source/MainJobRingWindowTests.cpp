// Two instances of the main job on one display, each window found by its
// process: Alex's rings with the incoming-call screen and answers from
// there (or declines, which the stand-ins collect); Sam answers by himself
// without a window. The demo's strip shows a tile for each of them; a
// double click on Alex's locks the main speaker on him (the tile's blue
// border), a click selects him, and the participant controls' microphone
// mutes him for everyone: Alex's side prints it and the demo's notice
// names him.
#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <set>

#include "Platform/Foundation/Files.h"
#include "Platform/Graphics/Image.h"
#include "RellixApp/Source/Calls/KRATavloParticipantControlsViewController.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStripView.h"
#include "RellixApp/Source/Calls/KRATavloView.h"
#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

constexpr char kRooms[] = "rooms.rellix.test";
// The pictures are drawn at twice the window's points.
constexpr int kPictureScale = 2;
// The call answers' wire values: 1 accepted, 2 ignored.
constexpr int kDeclinedOnTheWire = 2;
// The participant controls from the right edge: the inset, the block
// button (a 20-point icon), the gap, then the microphone (a 30-point icon).
constexpr int kControlsRightInset = 10, kBlockIconWidth = 20, kMicIconWidth = 30;

class MainJobRingWindow : public MainJobAgainstStandins {
 protected:
  MainJobRingWindow() { roomsDomain = kRooms; }

  std::vector<std::string> common() const {
    return {"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()), "--rooms",
            kRooms, "--call-seconds", "120", "--synthetic-sound", "--scale", "1"};
  }
};

// The middle of `word` in the window's points.
std::pair<int, int> middleOf(const ReadWord& word) {
  return {(word.left + word.width / 2) / kPictureScale, (word.top + word.height / 2) / kPictureScale};
}

const ReadWord* findWord(const std::vector<ReadWord>& words, const std::string& text) {
  for (const auto& w : words)
    if (w.text == text) return &w;
  return nullptr;
}

// Where a participant's tile stands in the demo's call page of a window
// `width` x `height` points: the strip over the bottom bar, its row flush
// right beside the docked self view, the participants' tiles from the
// row's right end leftwards (the first to enter rightmost), each as wide
// as it is high.
struct Tile {
  int left, top, size;
  int middleX() const { return left + size / 2; }
  int middleY() const { return top + size / 2; }
};
Tile tileAt(int width, int height, int index, bool barShown = true) {
  // Without the bar the strip sits at the bottom edge.
  const float stripTop = height - (barShown ? KRATavloView::kBarHeight : 0) - KRATavloView::kStripHeight;
  const float size = KRATavloView::kStripHeight - KRATavloParticipantsStripView::kArrowRoom;
  // The docked self view shows the demo's square avatar.
  const float right = width - KRATavloView::stripReserveBeside(KRATavloView::kDockedSelfHeight) -
                      KRATavloParticipantsStripView::kRightMargin -
                      index * (size + KRATavloParticipantsStripView::kTileGap);
  return Tile{static_cast<int>(right - size), static_cast<int>(stripTop), static_cast<int>(size)};
}

// Whether the picture shows the locked participant's blue border around
// a tile of the strip's row at `tile`'s height (the tiles' widths follow
// their pictures, so the whole row is looked at).
bool showsBorderAt(const std::filesystem::path& picture, const Tile& tile) {
  auto data = plat::files::readFile(picture.string(), 16u << 20);
  auto image = data ? plat::Image::imageWithData(*data) : nullptr;
  if (!image) return false;
  const int w = image->pixelWidth();
  int blue = 0;
  for (int y = tile.top * kPictureScale; y < (tile.top + tile.size) * kPictureScale && y < image->pixelHeight(); ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t p = image->pixels()[static_cast<size_t>(y) * w + x];
      const int r = (p >> 16) & 0xff, g = (p >> 8) & 0xff, b = p & 0xff;
      // #427fed, give or take the scaling's blend.
      blue += std::abs(r - 0x42) < 30 && std::abs(g - 0x7f) < 30 && std::abs(b - 0xed) < 30;
    }
  // Two points wide down both sides of the tile, at the least.
  return blue > 2 * 2 * kPictureScale * tile.size * kPictureScale;
}

// Whether the picture shows the bottom bar (its dark overlay at the
// bottom left corner).
bool showsBar(const std::filesystem::path& picture) {
  auto data = plat::files::readFile(picture.string(), 16u << 20);
  auto image = data ? plat::Image::imageWithData(*data) : nullptr;
  if (!image) return true;
  const uint32_t p = image->pixels()[static_cast<size_t>(image->pixelHeight() - 6) * image->pixelWidth() + 6];
  return ((p >> 16) & 0xff) < 90 && ((p >> 8) & 0xff) < 90 && (p & 0xff) < 90;
}

// Whether the picture is one flat colour over the tile's place (no tile
// drawn there: the call view's grey ground).
bool isPlainAt(const std::filesystem::path& picture, const Tile& tile) {
  auto data = plat::files::readFile(picture.string(), 16u << 20);
  auto image = data ? plat::Image::imageWithData(*data) : nullptr;
  if (!image) return true;
  const int w = image->pixelWidth();
  std::set<uint32_t> colours;
  for (int y = tile.top * kPictureScale; y < (tile.top + tile.size) * kPictureScale; y += 4)
    for (int x = tile.left * kPictureScale; x < (tile.left + tile.size) * kPictureScale; x += 4)
      colours.insert(image->pixels()[static_cast<size_t>(y) * w + x]);
  return colours.size() < 3;
}

// Clicks `word` on Alex's incoming-call screen once it shows.
std::string clickOnTheRingScreen(MainJobProcess& alex, const std::string& shots, const std::string& scratch,
                                 const std::string& word) {
  const auto words = waitForWords(alex, shots, "incoming-call", scratch,
                                  [&](const auto& w) { return findWord(w, word) != nullptr; }, 90);
  const ReadWord* found = findWord(words, word);
  if (!found) return "no \"" + word + "\" on the incoming-call screen: " + joined(words);
  const auto [x, y] = middleOf(*found);
  return clickOnTheWindowOfAt(alex.pid(), x, y);
}

TEST_F(MainJobRingWindow, AlexAnswersInHisWindowAndTheDemoLocksSelectsAndMutesHimFromTheStrip) {
  VirtualDisplay display;
  if (!display.ready() || !RequirePeer("tesseract") || !RequirePeer("xdotool")) return;
  vesk::test::RoomComponent rooms(prosody, kRooms, {"--media-endpoint", "--control", standins.control()});
  ASSERT_TRUE(rooms.ready()) << prosody.LogTail();
  TemporaryFolder alexHome("ring-window-alex"), samHome("ring-window-sam"), demoHome("ring-window-demo"),
      alexShots("ring-window-alex-shots"), demoShots("ring-window-demo-shots");
  auto alexArgs = common();
  alexArgs.insert(alexArgs.end(), {"--account", "alex@rellix.test", "--tone", "660", "--talk-turn", "2/3",
                                   "--answer-in-window", "--rings", rooms.url(), "--screenshot", alexShots.path()});
  MainJobProcess alex(alexArgs, alexHome.path(),
                      {{"RELLIX_DEMO_PASSWORD", "alex-secret"}, screenTextsEnvironment(alexShots.path())});
  // Sam answers by himself, so that the demo's strip has two tiles.
  auto samArgs = common();
  samArgs.insert(samArgs.end(), {"--account", "sam@rellix.test", "--tone", "880", "--talk-turn", "3/3",
                                 "--answer-calls", "--rings", rooms.url(), "--headless"});
  MainJobProcess sam(samArgs, samHome.path(), {{"RELLIX_DEMO_PASSWORD", "sam-secret"}});
  ASSERT_TRUE(alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90)) << alex.outAndErr();
  ASSERT_TRUE(sam.waitForOutput("rellix: call: waiting for a call to sam@rellix.test", 90)) << sam.outAndErr();

  auto demoArgs = common();
  demoArgs.insert(demoArgs.end(), {"--account", "demo@rellix.test", "--tone", "440", "--talk-turn", "1/3", "--other",
                                   "alex@rellix.test", "--other", "sam@rellix.test", "--call", "--screenshot",
                                   demoShots.path()});
  MainJobProcess demo(demoArgs, demoHome.path(),
                      {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(demoShots.path())});
  ASSERT_TRUE(alex.waitForOutput("the window's incoming-call screen takes the answer", 120)) << alex.outAndErr();
  // Until Answer is clicked, Alex's instance does not enter the call.
  EXPECT_EQ(alex.out().find("rellix: call: state: "), std::string::npos) << alex.out();
  ASSERT_EQ(clickOnTheRingScreen(alex, alexShots.path(), alexHome.path() + "/ocr", "Answer"), "");
  ASSERT_TRUE(alex.waitForOutput("rellix: call: state: connected", 120)) << alex.outAndErr();
  // Both are in the demo's call, and its strip shows a tile for each.
  static const std::regex bothIn("rellix: call: in the call: [^\\n]*(Alex Rivera[^\\n]*Sam Chen|Sam Chen[^\\n]*Alex Rivera)");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!std::regex_search(demo.out(), bothIn) && std::chrono::steady_clock::now() < until)
    demo.waitForOutput("\nrellix: no such line", 0.5);
  ASSERT_TRUE(std::regex_search(demo.out(), bothIn)) << demo.out() << alex.out();
  ASSERT_TRUE(demo.waitForOutput("rellix: call: hearing the others", 120)) << demo.out();
  ASSERT_TRUE(waitForScreenTextsToSettle(demo, demoShots.path(), "call", 30));
  const auto picture = shotsNamed(demoShots.path(), "call").back();
  int width = 0, height = 0;
  ASSERT_TRUE(pictureSize(picture, width, height));
  for (int index : {0, 1}) {
    const Tile tile = tileAt(width / kPictureScale, height / kPictureScale, index);
    EXPECT_FALSE(isPlainAt(picture, tile)) << "no tile " << index << " in the strip";
  }

  // Whose tile is the rightmost depends on who entered first: a click on
  // it selects him, and the bar then shows his name.
  width /= kPictureScale;
  height /= kPictureScale;
  const std::string scratch = demoHome.path() + "/ocr";
  auto barNames = [&](const std::string& name) {
    return [&, name](const std::vector<ReadWord>& words) {
      for (const auto& w : words)
        if (w.text == name && w.top / kPictureScale > height - KRATavloView::kBarHeight) return true;
      return false;
    };
  };
  const Tile first = tileAt(width, height, 0);
  ASSERT_EQ(clickOnTheWindowOfAt(demo.pid(), first.middleX(), first.middleY()), "");
  auto words = waitForWords(demo, demoShots.path(), "call", scratch,
                            [&](const auto& w) { return barNames("Alex")(w) || barNames("Sam")(w); }, 30);
  ASSERT_TRUE(barNames("Alex")(words) || barNames("Sam")(words)) << joined(words);
  const int alexIndex = barNames("Alex")(words) ? 0 : 1;
  // Alex's tile where the strip is now: over the bar, or at the bottom
  // edge once the bar hides (dropping a selection hides it).
  auto alexsTile = [&] {
    return tileAt(width, height, alexIndex, showsBar(shotsNamed(demoShots.path(), "call").back()));
  };
  if (alexIndex == 0) {
    // Unselected again, so that the double click ends with nobody selected.
    ASSERT_EQ(clickOnTheWindowOfAt(demo.pid(), first.middleX(), first.middleY()), "");
    waitForWords(demo, demoShots.path(), "call", scratch, [&](const auto& w) { return !barNames("Alex")(w); }, 30);
  }

  // A double click locks the main speaker on Alex: his tile gets the border.
  ASSERT_TRUE(waitForScreenTextsToSettle(demo, demoShots.path(), "call", 30));
  Tile tile = alexsTile();
  EXPECT_FALSE(showsBorderAt(shotsNamed(demoShots.path(), "call").back(), tile)) << "a border before the lock";
  ASSERT_EQ(clickOnTheWindowOfAt(demo.pid(), tile.middleX(), tile.middleY(), 2), "");
  bool border = false;
  for (const auto until2 = std::chrono::steady_clock::now() + std::chrono::seconds(30);
       !border && std::chrono::steady_clock::now() < until2;) {
    demo.waitForOutput("\nrellix: no such line", 0.5);
    tile = alexsTile();
    border = showsBorderAt(shotsNamed(demoShots.path(), "call").back(), tile);
  }
  EXPECT_TRUE(border) << "no border on Alex's tile";

  // A click selects him: the bar becomes his name and his controls.
  ASSERT_TRUE(waitForScreenTextsToSettle(demo, demoShots.path(), "call", 30));
  tile = alexsTile();
  ASSERT_EQ(clickOnTheWindowOfAt(demo.pid(), tile.middleX(), tile.middleY()), "");
  words = waitForWords(demo, demoShots.path(), "call", scratch, barNames("Alex"), 30);
  ASSERT_TRUE(barNames("Alex")(words)) << joined(words);

  // Mute for everyone: Alex's side hears of it, and the demo's notice names him.
  const int micX = width - kControlsRightInset - kBlockIconWidth - static_cast<int>(KRATavloParticipantControlsView::kGap) -
                   kMicIconWidth / 2;
  const size_t alexFrom = alex.out().size();
  ASSERT_EQ(clickOnTheWindowOfAt(demo.pid(), micX, height - static_cast<int>(KRATavloView::kBarHeight) / 2), "");
  EXPECT_TRUE(alex.waitForOutput("rellix: call: muted: Demo User muted Alex Rivera (you)", 30))
      << alex.out().substr(alexFrom);
  const auto notice = waitForWords(demo, demoShots.path(), "call", scratch,
                                   [](const auto& w) { return hasText(w, "muted") && hasText(w, "Alex"); }, 30);
  EXPECT_TRUE(hasText(notice, "muted") && hasText(notice, "Alex")) << joined(notice);

  const JobRun run = demo.finish(30, SIGTERM);
  EXPECT_EQ(run.err.find("ERROR: AddressSanitizer"), std::string::npos) << run.err;
  const JobRun alexRun = alex.finish(30, SIGTERM);
  EXPECT_EQ(alexRun.err.find("ERROR: AddressSanitizer"), std::string::npos) << alexRun.err;
  sam.finish(30, SIGTERM);
}

TEST_F(MainJobRingWindow, DeclineInAlexsWindowIsCollectedByTheStandins) {
  VirtualDisplay display;
  if (!display.ready() || !RequirePeer("tesseract") || !RequirePeer("xdotool")) return;
  vesk::test::RoomComponent rooms(prosody, kRooms, {"--media-endpoint", "--control", standins.control()});
  ASSERT_TRUE(rooms.ready()) << prosody.LogTail();
  TemporaryFolder alexHome("ring-decline-alex"), demoHome("ring-decline-demo"), alexShots("ring-decline-alex-shots");
  auto alexArgs = common();
  alexArgs.insert(alexArgs.end(), {"--account", "alex@rellix.test", "--answer-in-window", "--rings", rooms.url(),
                                   "--screenshot", alexShots.path()});
  MainJobProcess alex(alexArgs, alexHome.path(),
                      {{"RELLIX_DEMO_PASSWORD", "alex-secret"}, screenTextsEnvironment(alexShots.path())});
  ASSERT_TRUE(alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90)) << alex.outAndErr();
  auto demoArgs = common();
  demoArgs.insert(demoArgs.end(), {"--account", "demo@rellix.test", "--other", "alex@rellix.test", "--other",
                                   "sam@rellix.test", "--call", "--headless"});
  MainJobProcess demo(demoArgs, demoHome.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}});
  ASSERT_TRUE(alex.waitForOutput("the window's incoming-call screen takes the answer", 120)) << alex.outAndErr();
  // The decline button reads "Not now".
  ASSERT_EQ(clickOnTheRingScreen(alex, alexShots.path(), alexHome.path() + "/ocr", "Not"), "");

  // The screen's decline (status 1) goes on the wire as "ignored".
  auto declined = [&] {
    const auto collected = vesk::test::Control(standins.control() + "/collected/tavloNotifications", "GET");
    for (const auto& entry : collected.value("tavloNotifications", nlohmann::json::array()))
      if (entry.value("person", "") != "" && entry.value("status", 0) == kDeclinedOnTheWire) return true;
    return false;
  };
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!declined() && std::chrono::steady_clock::now() < until) alex.waitForOutput("\nrellix: no such line", 0.3);
  EXPECT_TRUE(declined()) << vesk::test::Control(standins.control() + "/collected/tavloNotifications", "GET").dump();
  // Nobody answered here: the call is not joined.
  EXPECT_EQ(alex.out().find("rellix: call: state: in the room"), std::string::npos) << alex.out();
  demo.finish(30, SIGTERM);
  alex.finish(30, SIGTERM);
}

}  // namespace
