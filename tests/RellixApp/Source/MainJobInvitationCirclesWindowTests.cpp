// The main job in a window on an X server of the test's own: on an
// invitation's conversation, the button under the inviter's name puts the
// inviter into one of the user's circles, and then counts it.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

// The check marks stand at the rows' right end (the page's 7-point margin,
// the mark 50 points wide); Done at the right end of the page's bar.
constexpr int kCheckMarkX = 320 - 7 - 25;
constexpr int kDoneX = 297, kBarMiddleY = 22;

// Alex, in none of the user's circles, invites the demo account to a
// one-to-one chat. From the list's invitations row and the invitations
// page, his invitation's page offers "Add to circles"; there the user
// checks the Hikers circle and Done: the stand-ins have Alex among the
// circle's members, and the button reads "In 1 circle".
TEST_F(MainJobAgainstStandins, TheInvitationsAddToCirclesButtonPutsTheInviterInACircleAndCountsIt) {
  VirtualDisplay display;
  if (!display.ready() || !RequirePeer("tesseract") || !RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-invite-circles"), shots("main-job-invite-circles-shots");
  const auto made = vesk::test::Control(standins.control() + "/people/demo@rellix.test/circles", "POST",
                                        R"({"name": "Hikers", "members": []})");
  const std::string hikers = made["focusId"].get<std::string>();
  const std::string alexId =
      vesk::test::Control(standins.control() + "/people/alex@rellix.test", "GET", "")["id"].get<std::string>();
  auto hikersMembers = [&] {
    return vesk::test::Control(standins.control() + "/people/demo@rellix.test", "GET", "")["circles"][hikers]["members"];
  };
  // A conversation the user is in already (an empty inbox opens compose),
  // older than the invitation.
  auto conversation = [&](const nlohmann::json& body, const std::string& sender, const std::string& text) {
    const std::string id =
        vesk::test::Control(standins.control() + "/conversations", "POST", body.dump())["id"].get<std::string>();
    vesk::test::Control(standins.control() + "/conversations/" + id + "/messages", "POST",
                        nlohmann::json{{"sender", sender}, {"text", text}}.dump());
  };
  conversation({{"creator", "sam@rellix.test"}, {"type", 1}, {"participants", {"demo@rellix.test"}}, {"status", "active"}},
               "sam@rellix.test", "Lunch tomorrow?");
  conversation({{"creator", "alex@rellix.test"}, {"type", 1}, {"participants", {"demo@rellix.test"}}},
               "alex@rellix.test", "Coming to the lake?");

  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90)) << job.outAndErr() << diagnosticLogTail(home.path());
  auto waitForScreen = [&](const std::function<bool(const ScreenWords&)>& done, double seconds) {
    return rellix::test::waitForScreen(job, shots.path(), home.path() + "/ocr", done, seconds);
  };
  // A click on a word of the screen, again (a screen still coming in on a
  // loaded machine) until the next screen shows.
  auto clickUntil = [&](const std::string& word, const std::function<bool(const ScreenWords&)>& next) {
    ScreenWords screen = waitForScreen([&](const ScreenWords& s) { return s.find(word) != nullptr; }, 30);
    for (int attempt = 0; attempt < 3 && !next(screen); ++attempt) {
      const auto* found = screen.find(word);
      if (!found) break;
      EXPECT_EQ(clickOnTheWindowAt(found->x, found->y), "");
      screen = waitForScreen(next, attempt == 2 ? 30 : 10);
    }
    return screen;
  };

  ScreenWords screen = waitForScreen([](const ScreenWords& s) { return s.has("wants to chat"); }, 30);
  ASSERT_TRUE(screen.has("wants to chat")) << "the invitations row:\n" << screen.text() << job.out();
  ASSERT_TRUE(waitForScreenTextsToSettle(job, shots.path(), "conversations", 30));
  auto invitationsShown = [](const ScreenWords& s) { return s.has("Invitations") && s.has("Alex"); };
  screen = clickUntil("wants", invitationsShown);
  ASSERT_TRUE(invitationsShown(screen)) << "the invitations page:\n" << screen.text();
  ASSERT_TRUE(waitForScreenTextsToSettle(job, shots.path(), "invitations", 30));

  // Alex's invitation: his message, and the button for him.
  auto invitationShown = [](const ScreenWords& s) { return s.has("Coming to the lake?") && s.has("Add to circles"); };
  screen = clickUntil("Alex", invitationShown);
  ASSERT_TRUE(invitationShown(screen)) << "the invitation's page with its button:\n" << screen.text();
  ASSERT_TRUE(waitForScreenTextsToSettle(job, shots.path(), "chat", 30));

  // The circles page: the user's circles, none checked.
  auto circlesShown = [](const ScreenWords& s) { return s.has("Circles") && s.has("Hikers") && !s.has("Coming to"); };
  screen = clickUntil("Add", circlesShown);
  ASSERT_TRUE(circlesShown(screen)) << "the circles page:\n" << screen.text();
  ASSERT_TRUE(waitForScreenTextsToSettle(job, shots.path(), "", 30));
  screen = waitForScreen(circlesShown, 10);
  const auto* row = screen.find("Hikers");
  ASSERT_NE(row, nullptr) << screen.text();
  EXPECT_EQ(hikersMembers().size(), 0u) << "no one in the circle before Done";
  ASSERT_EQ(clickOnTheWindowAt(kCheckMarkX, row->y), "");
  // Done saves and closes the page; the stand-ins have the membership.
  ASSERT_TRUE(waitForScreenTextsToSettle(job, shots.path(), "", 30));
  ASSERT_EQ(clickOnTheWindowAt(kDoneX, kBarMiddleY), "");
  auto hasAlex = [&] {
    for (const auto& member : hikersMembers())
      if (member == alexId) return true;
    return false;
  };
  for (int i = 0; i < 60 && !hasAlex(); ++i) job.waitForOutput("(waiting for the save)", 0.5);
  ASSERT_TRUE(hasAlex()) << "Alex in Hikers on the server: " << hikersMembers().dump() << "\n" << job.out();

  // Back on the invitation, the button counts his circle.
  auto counted = [](const ScreenWords& s) { return s.has("Coming to the lake?") && s.has("In 1 circle"); };
  screen = waitForScreen(counted, 30);
  EXPECT_TRUE(counted(screen)) << "the button after the save:\n" << screen.text() << screen.picture;
  EXPECT_FALSE(screen.has("Add to circles")) << screen.text();
  const JobRun run = job.finish(30, SIGTERM);
  EXPECT_EQ(run.err.find("ERROR: AddressSanitizer"), std::string::npos) << run.err;
}

}  // namespace
