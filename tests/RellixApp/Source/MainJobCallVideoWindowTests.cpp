// The main job's video call in its window: the demo account's call page
// shows Alex's picture in the speaker tile, and the frame number his
// camera drew into it is read back from the window's own pixels.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <optional>
#include <regex>
#include <vector>

#include "Platform/Camera/FramePattern.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Graphics/ImageCodecs.h"
#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "RellixApp/Source/Calls/KRATavloView.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

constexpr char kRooms[] = "rooms.rellix.test";
// How far a tile's grey may lie from the page's before a row counts as the
// tile's.
constexpr int kTileContrast = 20;
// Darker than this is the top bar (a picture's darkest blocks are lighter).
constexpr int kBarLuma = 28;
// The call page's points across.
constexpr int kPagePoints = 320;

class MainJobCallVideoWindow : public MainJobAgainstStandins {
 protected:
  MainJobCallVideoWindow() { roomsDomain = kRooms; }
};

int lumaOf(uint32_t argb) {
  const int r = (argb >> 16) & 0xFF, g = (argb >> 8) & 0xFF, b = argb & 0xFF;
  return (r * 77 + g * 150 + b * 29) >> 8;
}

// The frame number in the speaker tile of a call picture: the tile is the
// longest run of rows, a quarter in from the left, whose grey is not the
// call view's ground; its luma is read as the camera drew it, its bar confirming the
// number. Nothing when the picture has no such tile or no confirmed number.
std::optional<int32_t> numberInSpeakerTile(const std::filesystem::path& picture) {
  std::ifstream in(picture, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto bitmap = plat::codecs::decodePng(bytes);
  if (!bitmap || bitmap->width < 16 || bitmap->height < 16) return std::nullopt;
  const int w = bitmap->width, h = bitmap->height, x = w / 4;
  auto at = [&](int col, int row) { return lumaOf(bitmap->argb[static_cast<size_t>(row) * w + col]); };
  // The call view's ground, #c8c8c8 (the speaker's picture starts right
  // under the bar, so no row of the picture is sure to be ground).
  const int page = lumaOf(0xffc8c8c8);
  int bestTop = 0, bestRows = 0;
  // Below the top bar's black, which joins the picture.
  int first = 0;
  while (first < h / 3 && at(x, first) < kBarLuma) ++first;
  for (int row = first; row < h;) {
    if (std::abs(at(x, row) - page) <= kTileContrast) {
      ++row;
      continue;
    }
    const int top = row;
    while (row < h && std::abs(at(x, row) - page) > kTileContrast) ++row;
    if (row - top > bestRows) {
      bestTop = top;
      bestRows = row - top;
    }
  }
  if (bestRows < h / 8) return std::nullopt;
  std::vector<uint8_t> y(static_cast<size_t>(w) * bestRows);
  for (int row = 0; row < bestRows; ++row)
    for (int col = 0; col < w; ++col) y[static_cast<size_t>(row) * w + col] = static_cast<uint8_t>(at(col, bestTop + row));
  if (auto number = plat::FramePattern::ReadWithBar(y.data(), w, w, bestRows)) return static_cast<int32_t>(*number);
  return std::nullopt;
}

TEST_F(MainJobCallVideoWindow, TheSpeakerTileShowsTheOthersNumberedPictures) {
  VirtualDisplay display;
  if (!display.ready()) return;
  vesk::test::RoomComponent rooms(prosody, kRooms, {"--media-endpoint", "--control", standins.control()});
  ASSERT_TRUE(rooms.ready()) << prosody.LogTail();
  TemporaryFolder alexHome("main-job-video-window-alex"), demoHome("main-job-video-window-demo"),
      shots("main-job-video-window-shots");
  const std::string alexFigures = folder.path() + "/alex.json";
  const std::string demoFigures = folder.path() + "/demo.json";
  // The call lasts until the test has seen what it looks for, then ends
  // it (a call of fixed length would be too short on a loaded machine, and
  // waited out on an idle one).
  const std::vector<std::string> common = {"--addresses", addressesFile, "--xmpp",
                                           "127.0.0.1:" + std::to_string(prosody.clientPort()), "--rooms", kRooms,
                                           "--call-seconds", "600", "--synthetic-sound", "--video", "--synthetic-camera"};
  auto alexArgs = common;
  alexArgs.insert(alexArgs.end(), {"--account", "alex@rellix.test", "--tone", "660", "--talk-turn", "2/2",
                                   "--answer-calls", "--rings", rooms.url(), "--headless", "--call-figures",
                                   alexFigures, "--peer-figures", demoFigures});
  MainJobProcess alex(alexArgs, alexHome.path(), {{"RELLIX_DEMO_PASSWORD", "alex-secret"}});
  ASSERT_TRUE(alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90)) << alex.out();
  auto demoArgs = common;
  demoArgs.insert(demoArgs.end(), {"--account", "demo@rellix.test", "--tone", "440", "--talk-turn", "1/2", "--other",
                                   "alex@rellix.test", "--other", "sam@rellix.test", "--call", "--scale", "1",
                                   "--screenshot", shots.path(), "--call-figures", demoFigures, "--peer-figures",
                                   alexFigures, "--figures-every", "1"});
  MainJobProcess demo(demoArgs, demoHome.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}});
  ASSERT_TRUE(demo.waitForOutput("rellix: call: the window's call page shows the call", 120)) << demo.outAndErr();
  ASSERT_TRUE(demo.waitForOutput("rellix: call: video: sent ", 120)) << demo.out();
  // Until Alex's frames come, the demo's own camera fills the speaker's
  // place, mirrored, and a mirrored pattern is the pattern of another
  // number: only the pictures written after the demo tells of his frames
  // are read.
  const std::regex hisFrames(R"(from Alex Rivera: [0-9.]+ fps at [1-9][0-9]*x)");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!std::regex_search(demo.out(), hisFrames) && std::chrono::steady_clock::now() < until)
    demo.waitForOutput("\nrellix: no such line", 0.5);  // reads what came meanwhile
  ASSERT_TRUE(std::regex_search(demo.out(), hisFrames)) << demo.out();
  const size_t before = shotsNamed(shots.path(), "call").size();
  // A new picture is written whenever the window has changed: the newest
  // call picture, until one carries a number.
  std::optional<int32_t> number;
  while (!number && std::chrono::steady_clock::now() < until) {
    const auto pictures = shotsNamed(shots.path(), "call");
    if (pictures.size() > before) number = numberInSpeakerTile(pictures.back());
    if (!number) demo.waitForOutput("\nrellix: no such line", 0.5);  // reads what came meanwhile
  }
  ASSERT_TRUE(number.has_value()) << "no call picture showed a numbered speaker tile";
  // The number shown is one of those Alex's camera took and the demo
  // rendered: the demo's figures, written every second of the call, come
  // to cover it.
  auto received = [&]() -> nlohmann::json {
    const auto text = plat::files::readTextFile(demoFigures, 1 << 20);
    const auto figures = text ? nlohmann::json::parse(*text, nullptr, false) : nlohmann::json();
    if (!figures.is_object() || !figures.contains("video") || !figures["video"]["received"].is_array() ||
        figures["video"]["received"].empty())
      return nullptr;
    return figures["video"]["received"][0];
  };
  auto covers = [&](const nlohmann::json& r) { return r.is_object() && r["lastNumber"].get<int>() >= *number; };
  while (!covers(received()) && std::chrono::steady_clock::now() < until)
    demo.waitForOutput("\nrellix: no such line", 0.5);  // reads what came meanwhile
  const nlohmann::json figures = received();
  const JobRun run = demo.finish(30, SIGTERM);
  alex.finish(30, SIGTERM);
  EXPECT_EQ(run.err.find("ERROR: AddressSanitizer"), std::string::npos) << run.err;
  ASSERT_TRUE(figures.is_object()) << "the demo wrote no figures of Alex's pictures";
  EXPECT_GE(*number, figures["firstNumber"].get<int>()) << figures.dump();
  EXPECT_LE(*number, figures["lastNumber"].get<int>()) << figures.dump();
}

struct Picture {
  int width = 0, height = 0, scale = 1;
  std::vector<uint32_t> argb;
  int luma(int x, int y) const { return lumaOf(argb[static_cast<size_t>(y) * width + x]); }
  // The call page's top bar is black (the chat's is light).
  bool isCallPage() const { return luma(width / 4, 0) < kBarLuma; }
};

std::optional<Picture> readPicture(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto bitmap = plat::codecs::decodePng(bytes);
  if (!bitmap || bitmap->width < kPagePoints) return std::nullopt;
  return Picture{bitmap->width, bitmap->height, bitmap->width / kPagePoints, std::move(bitmap->argb)};
}

// Whether the speaker's picture starts right under the top bar: down the
// column a quarter in, the first row below the bar's dark is no longer the
// page's ground.
bool speakerStartsUnderTheBar(const Picture& p, int ground) {
  if (!p.isCallPage()) return false;
  const int x = p.width / 4;
  int row = 0;
  while (row < p.height / 3 && p.luma(x, row) < kBarLuma) ++row;
  return row < p.height / 3 && std::abs(p.luma(x, row + p.scale) - ground) > kTileContrast;
}

// Whether the self view docks beside the strip as one more of its tiles:
// 2 points clear of the right edge and as high as the strip's tiles.
bool selfViewDocksAsATile(const Picture& p, int ground) {
  if (!p.isCallPage()) return false;
  const float tileBottom = (p.height / static_cast<float>(p.scale)) - KRATavloView::kBarHeight -
                           KRATavloView::kStripArrowMargin;
  const int middle = static_cast<int>((tileBottom - KRATavloView::kDockedSelfHeight / 2) * p.scale);
  if (std::abs(p.luma(p.width - 1, middle) - ground) > kTileContrast) return false;
  const int x = p.width - 4 * p.scale;
  if (std::abs(p.luma(x, middle) - ground) <= kTileContrast) return false;
  int top = middle, bottom = middle;
  while (top > 0 && std::abs(p.luma(x, top - 1) - ground) > kTileContrast) --top;
  while (bottom + 1 < p.height && std::abs(p.luma(x, bottom + 1) - ground) > kTileContrast) ++bottom;
  const float high = static_cast<float>(bottom - top + 1) / p.scale;
  return std::abs(high - KRATavloView::kDockedSelfHeight) < 3;
}

TEST_F(MainJobCallVideoWindow, TheSpeakerFillsFromUnderTheBarAndTheSelfViewDocksAsAWholeTile) {
  VirtualDisplay display;
  if (!display.ready()) return;
  vesk::test::RoomComponent rooms(prosody, kRooms, {"--media-endpoint", "--control", standins.control()});
  ASSERT_TRUE(rooms.ready()) << prosody.LogTail();
  TemporaryFolder alexHome("main-job-video-layout-alex"), demoHome("main-job-video-layout-demo"),
      shots("main-job-video-layout-shots");
  // The call lasts until the test ends it.
  const std::vector<std::string> common = {"--addresses", addressesFile, "--xmpp",
                                           "127.0.0.1:" + std::to_string(prosody.clientPort()), "--rooms", kRooms,
                                           "--call-seconds", "600", "--synthetic-sound", "--video", "--synthetic-camera"};
  auto alexArgs = common;
  alexArgs.insert(alexArgs.end(), {"--account", "alex@rellix.test", "--answer-calls", "--rings", rooms.url(),
                                   "--headless"});
  MainJobProcess alex(alexArgs, alexHome.path(), {{"RELLIX_DEMO_PASSWORD", "alex-secret"}});
  ASSERT_TRUE(alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90)) << alex.out();
  // Sam is rung too and stays invited for a while: the strip shows Alex's
  // tile and Sam's avatar, the self view docked beside them.
  auto demoArgs = common;
  demoArgs.insert(demoArgs.end(), {"--account", "demo@rellix.test", "--other", "alex@rellix.test", "--other",
                                   "sam@rellix.test", "--call", "--scale", "1", "--screenshot", shots.path(),
                                   "--figures-every", "1"});
  MainJobProcess demo(demoArgs, demoHome.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}});
  ASSERT_TRUE(demo.waitForOutput("rellix: call: the window's call page shows the call", 120)) << demo.outAndErr();
  const std::regex hisFrames(R"(from Alex Rivera: [0-9.]+ fps at [1-9][0-9]*x)");
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  while (!std::regex_search(demo.out(), hisFrames) && std::chrono::steady_clock::now() < until)
    demo.waitForOutput("\nrellix: no such line", 0.5);  // reads what came meanwhile
  ASSERT_TRUE(std::regex_search(demo.out(), hisFrames)) << demo.out();
  const int ground = lumaOf(0xffc8c8c8);  // the call view's ground
  bool fills = false, docks = false;
  size_t looked = 0;
  while (!(fills && docks) && std::chrono::steady_clock::now() < until) {
    const auto pictures = shotsNamed(shots.path(), "call");
    for (; looked < pictures.size(); ++looked) {
      auto picture = readPicture(pictures[looked]);
      if (!picture) continue;
      fills = fills || speakerStartsUnderTheBar(*picture, ground);
      docks = docks || selfViewDocksAsATile(*picture, ground);
    }
    if (!(fills && docks)) demo.waitForOutput("\nrellix: no such line", 0.5);
  }
  EXPECT_TRUE(fills) << "no call picture showed the speaker's picture right under the bar";
  EXPECT_TRUE(docks) << "no call picture showed the self view docked 2 points from the edge, as high as a tile";
  demo.finish(30, SIGTERM);
  alex.finish(30, SIGTERM);
}

}  // namespace
