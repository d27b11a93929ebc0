// The call's people in its window: from the demo account's call page, the
// participants button opens the call's list of people, with Alex once he
// has answered, and its add button opens the page that invites more people
// into the call; its close button brings the list back. And a video call
// started from compose: compose gives way to the call's page, which the
// person chosen there answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

constexpr char kRooms[] = "rooms.rellix.test";
// The call page's bar: from the right edge leftwards the switch to the
// chat (30 points wide) and the participants button (58); the list's and
// the invite page's buttons stand at either end of their bars, which the
// ongoing call's bar above them may push down while the call page is
// hidden (their titles say where the bar's middle is).
constexpr int kBarMiddleY = 22;
constexpr int kParticipantsButtonX = 247;
constexpr int kRightButtonX = 297;
constexpr int kLeftButtonX = 22;

class MainJobCallPeopleWindow : public MainJobAgainstStandins {
 protected:
  MainJobCallPeopleWindow() { roomsDomain = kRooms; }
};

TEST_F(MainJobCallPeopleWindow, TheParticipantsButtonListsTheCallsPeopleAndItsAddButtonOpensTheInvitePage) {
  VirtualDisplay display;
  if (!display.ready() || !RequirePeer("tesseract") || !RequirePeer("xdotool")) return;
  // Rooms with a participants list (a lite room's call shows a notice instead).
  vesk::test::RoomComponent rooms(prosody, kRooms,
                                  {"--media-endpoint", "--full-rooms", "--control", standins.control()});
  ASSERT_TRUE(rooms.ready()) << prosody.LogTail();
  TemporaryFolder alexHome("main-job-call-people-alex"), demoHome("main-job-call-people-demo"),
      shots("main-job-call-people-shots");
  const std::vector<std::string> common = {"--addresses", addressesFile, "--xmpp",
                                           "127.0.0.1:" + std::to_string(prosody.clientPort()), "--rooms", kRooms,
                                           "--call-seconds", "120", "--synthetic-sound"};
  auto alexArgs = common;
  alexArgs.insert(alexArgs.end(), {"--account", "alex@rellix.test", "--answer-calls", "--rings", rooms.url(),
                                   "--headless"});
  MainJobProcess alex(alexArgs, alexHome.path(), {{"RELLIX_DEMO_PASSWORD", "alex-secret"}});
  ASSERT_TRUE(alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90)) << alex.out();

  auto demoArgs = common;
  demoArgs.insert(demoArgs.end(), {"--account", "demo@rellix.test", "--other", "alex@rellix.test", "--other",
                                   "sam@rellix.test", "--call", "--scale", "1", "--screenshot", shots.path()});
  MainJobProcess demo(demoArgs, demoHome.path(),
                      {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  const std::string scratch = demoHome.path() + "/ocr";
  ASSERT_TRUE(demo.waitForOutput("rellix: call: the window's call page shows the call", 120)) << demo.outAndErr();
  // Alex is in once his name is the call's title.
  auto answered = waitForWords(demo, shots.path(), "call", scratch, [](const auto& w) { return hasText(w, "Alex"); }, 90);
  ASSERT_TRUE(hasText(answered, "Alex")) << joined(answered) << demo.out();
  ASSERT_TRUE(waitForScreenTextsToSettle(demo, shots.path(), "call", 30));

  // The participants button: the call's list, titled for a call, with Alex.
  auto listShown = [](const ScreenWords& s) {
    return s.find("People") && s.has("Alex") && !s.has("link to join") && !s.find("Calling");
  };
  ScreenWords screen;
  for (int attempt = 0; attempt < 3 && !listShown(screen); ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(kParticipantsButtonX, kBarMiddleY), "");
    screen = waitForScreen(demo, shots.path(), scratch, listShown, attempt == 2 ? 30 : 10);
  }
  ASSERT_TRUE(listShown(screen)) << "the participants button opens the call's people: " << screen.text() << screen.picture;
  ASSERT_TRUE(waitForScreenTextsToSettle(demo, shots.path(), "call", 30));

  screen = waitForScreen(demo, shots.path(), scratch, listShown, 10);
  const auto* title = screen.find("People");
  ASSERT_TRUE(title) << screen.text();
  // Sam, rung and not answering, is invited.
  EXPECT_TRUE(screen.has("Invited") && screen.has("Sam")) << screen.text();
  const int listBarY = title->y;

  // Its add button: the page that invites more people into the call.
  auto inviteShown = [](const ScreenWords& s) { return s.has("Add people") && !s.has("Invited"); };
  ASSERT_EQ(clickOnTheWindowAt(kRightButtonX, listBarY), "");
  screen = waitForScreen(demo, shots.path(), scratch, inviteShown, 20);
  ASSERT_TRUE(inviteShown(screen)) << "the add button opens the invite page: " << screen.text() << screen.picture;
  ASSERT_TRUE(waitForScreenTextsToSettle(demo, shots.path(), "", 30));

  // Its close button brings the list back, the call still on.
  const auto* add = screen.find("Add");
  ASSERT_TRUE(add) << screen.text();
  ASSERT_EQ(clickOnTheWindowAt(kLeftButtonX, add->y), "");
  screen = waitForScreen(demo, shots.path(), scratch, [&](const ScreenWords& s) { return !inviteShown(s) && listShown(s); },
                         20);
  EXPECT_TRUE(listShown(screen)) << screen.text() << screen.picture;
  EXPECT_EQ(demo.out().find("the call ended before it was heard"), std::string::npos) << demo.out();
  const JobRun run = demo.finish(30, SIGTERM);
  EXPECT_EQ(run.err.find("ERROR: AddressSanitizer"), std::string::npos) << run.err;
  alex.finish(30, SIGTERM);
}

TEST_F(MainJobCallPeopleWindow, AVideoCallStartedFromComposeShowsTheCallsPage) {
  VirtualDisplay display;
  if (!display.ready() || !RequirePeer("tesseract") || !RequirePeer("xdotool")) return;
  vesk::test::RoomComponent rooms(prosody, kRooms,
                                  {"--media-endpoint", "--full-rooms", "--control", standins.control()});
  ASSERT_TRUE(rooms.ready()) << prosody.LogTail();
  TemporaryFolder alexHome("main-job-compose-call-alex"), home("main-job-compose-call"),
      shots("main-job-compose-call-shots");
  // A conversation in the list, so that compose waits for its button.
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
                      "--rooms", kRooms, "--synthetic-sound", "--account", "demo@rellix.test", "--stay", "--scale",
                      "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  const std::string scratch = home.path() + "/ocr";
  ScreenWords screen =
      waitForScreen(job, shots.path(), scratch, [](const ScreenWords& s) { return s.has("Sam Chen"); }, 30);
  ASSERT_TRUE(screen.has("Sam Chen")) << screen.text();
  auto composeShown = [](const ScreenWords& s) { return s.has("New conversation") || s.has("email or circle"); };
  for (int attempt = 0; attempt < 3 && !composeShown(screen); ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(kRightButtonX, kBarMiddleY), "");
    screen = waitForScreen(job, shots.path(), scratch, composeShown, 40);
  }
  ASSERT_TRUE(composeShown(screen)) << "the compose page:\n" << screen.text();
  // Alex, typed and picked from the matches under the field.
  ASSERT_EQ(clickOnTheWindowAt(160, 64), "");
  ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "type", "Alex"}), "");
  auto matched = [](const ScreenWords& s) {
    for (const auto& w : s.words)
      if (w.text == "Alex" && w.y > 90) return &w;
    return static_cast<const ScreenWords::Word*>(nullptr);
  };
  screen = waitForScreen(job, shots.path(), scratch, [&](const ScreenWords& s) { return matched(s) && !s.has("Sam"); },
                         60);
  const auto* match = matched(screen);
  ASSERT_NE(match, nullptr) << "Alex among the matches:\n" << screen.text();
  ASSERT_EQ(clickOnTheWindowAt(240, match->y), "");
  screen = waitForScreen(job, shots.path(), scratch, [](const ScreenWords& s) { return s.has("Alex Rivera"); }, 30);
  ASSERT_TRUE(screen.has("Alex Rivera")) << "Alex chosen:\n" << screen.text();
  ASSERT_TRUE(waitForScreenTextsToSettle(job, shots.path(), "", 30));
  // Alex answers the call compose starts (he waits for a ring a while
  // only: he comes once compose is ready to ring him).
  MainJobProcess alex({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                       "--rooms", kRooms, "--call-seconds", "120", "--synthetic-sound", "--account",
                       "alex@rellix.test", "--answer-calls", "--rings", rooms.url(), "--headless"},
                      alexHome.path(), {{"RELLIX_DEMO_PASSWORD", "alex-secret"}});
  ASSERT_TRUE(alex.waitForOutput("rellix: call: waiting for a call to alex@rellix.test", 90)) << alex.out();
  // The video-call half of the bar at the page's foot: compose goes and the
  // call's page comes in its place; the call rings Alex, who answers, and
  // once he is in, his name is the call's title.
  ASSERT_EQ(clickOnTheWindowAt(240, 568 - 27), "");
  auto callPageShown = [&](const ScreenWords& s) { return !composeShown(s) && !shotsNamed(shots.path(), "call").empty(); };
  screen = waitForScreen(job, shots.path(), scratch, callPageShown, 90);
  ASSERT_TRUE(callPageShown(screen)) << "compose gives way to the call's page: " << screen.text() << screen.picture;
  // (While he is rung, the page reads "Calling Alex".)
  auto alexIn = [](const std::vector<ReadWord>& w) {
    return hasText(w, "Alex") && !hasText(w, "Calling") && !hasText(w, "could not continue") &&
           !hasText(w, "No one answered");
  };
  auto answered = waitForWords(job, shots.path(), "call", scratch, alexIn, 90);
  EXPECT_TRUE(alexIn(answered)) << "Alex in the call: " << joined(answered) << "\n" << job.out() << alex.out();
  EXPECT_EQ(joined(answered).find("could not continue"), std::string::npos) << joined(answered);
  const JobRun run = job.finish(30, SIGTERM);
  EXPECT_EQ(run.err.find("ERROR: AddressSanitizer"), std::string::npos) << run.err;
  alex.finish(30, SIGTERM);
}

}  // namespace
