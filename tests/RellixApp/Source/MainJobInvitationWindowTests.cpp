// The main job in a window on an X server of the test's own, with an
// invitation: opened from the list's invitations row on the invitations
// page, and accepted on its conversation.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

// The window under Xvfb against the stand-ins: Alex invites the demo
// account to a group; the list's invitations row opens the invitations
// page, a click on the invitation opens its conversation, and Accept at
// its foot answers it: the server has the user as a member, the
// invitations page lets it go, and back on the list it is an inbox row.
TEST_F(MainJobAgainstStandins, TheInvitationsRowOpensTheInvitationsPageWhereAcceptingAnswersTheInvitation) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-invite"), shots("main-job-invite-shots");
  // Alex is in one of the user's circles: the list's row gathers the
  // invitations from people the user knows.
  vesk::test::Control(standins.control() + "/people/demo@rellix.test/circles", "POST",
                      R"({"name": "Friends", "members": ["alex@rellix.test"]})");
  // A conversation the user is in already (an empty inbox opens compose),
  // older than the invitation, so that the invitations row comes first.
  const std::string sam = vesk::test::Control(standins.control() + "/conversations", "POST",
                                              nlohmann::json{{"creator", "sam@rellix.test"},
                                                             {"type", 1},
                                                             {"participants", {"demo@rellix.test"}},
                                                             {"status", "active"}}
                                                  .dump())["id"]
                              .get<std::string>();
  vesk::test::Control(standins.control() + "/conversations/" + sam + "/messages", "POST",
                      nlohmann::json{{"sender", "sam@rellix.test"}, {"text", "Lunch tomorrow?"}}.dump());
  const std::string trip = vesk::test::Control(standins.control() + "/conversations", "POST",
                                               nlohmann::json{{"creator", "alex@rellix.test"},
                                                              {"type", 2},
                                                              {"name", "Lake trip"},
                                                              {"participants", {"demo@rellix.test", "sam@rellix.test"}}}
                                                   .dump())["id"]
                               .get<std::string>();
  vesk::test::Control(standins.control() + "/conversations/" + trip + "/messages", "POST",
                      nlohmann::json{{"sender", "alex@rellix.test"}, {"text", "Bring your boots"}}.dump());

  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90)) << job.out();
  const std::string scratch = home.path() + "/ocr";
  auto waitForWords = [&](const std::string& name, const std::function<bool(const std::vector<ReadWord>&)>& done,
                          double seconds) {
    return rellix::test::waitForWords(job, shots.path(), name, scratch, done, seconds);
  };
  auto has = hasText;
  // A click on a word read in a picture (drawn at twice the window's scale of 1).
  auto clickOn = [&](const std::vector<ReadWord>& words, const std::string& word) {
    auto found = std::find_if(words.begin(), words.end(), [&](const ReadWord& w) { return w.text == word; });
    if (found == words.end()) return "no \"" + word + "\" in: " + joined(words);
    return clickOnTheWindowAt((found->left + found->width / 2) / 2, (found->top + found->height / 2) / 2);
  };

  // The invitations row: the inviter's name and "1 person wants to chat".
  auto list = waitForWords("conversations", [&](const auto& w) { return has(w, "wants to chat"); }, 30);
  ASSERT_TRUE(has(list, "wants to chat")) << "the invitations row:\n" << joined(list) << "\n" << job.out();
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "conversations", 30)) << "the list kept changing";
  list = waitForWords("conversations", [&](const auto& w) { return has(w, "wants to chat"); }, 30);
  ASSERT_EQ(clickOn(list, "wants"), "");

  auto page = waitForWords("invitations", [&](const auto& w) { return has(w, "Lake trip") && has(w, "Invitations"); }, 30);
  ASSERT_TRUE(has(page, "Lake trip")) << "the invitations page lists it:\n" << joined(page);
  EXPECT_TRUE(has(page, "From")) << "under its section's title:\n" << joined(page);
  ASSERT_EQ(clickOn(page, "Lake"), "");

  auto chat = waitForWords("chat", [&](const auto& w) { return has(w, "Bring your boots"); }, 30);
  ASSERT_TRUE(has(chat, "Bring your boots")) << "the invitation's conversation:\n" << joined(chat);
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "chat", 30));
  // Accept is the right half of the strip at the window's foot (white on
  // green, which tesseract does not read); the pictures are at @2.
  const auto newest = shotsNamed(shots.path(), "chat");
  ASSERT_GE(newest.size(), 2u);
  int pixelWidth = 0, pixelHeight = 0;
  ASSERT_TRUE(pictureSize(newest[newest.size() - 2], pixelWidth, pixelHeight));
  const int width = pixelWidth / 2, height = pixelHeight / 2;
  ASSERT_EQ(clickOnTheWindowAt(width * 3 / 4, height - 27), "");

  // The server has the answer: the user is a member now.
  const std::string demoId =
      vesk::test::Control(standins.control() + "/people/demo@rellix.test", "GET", "")["id"].get<std::string>();
  auto accepted = [&] {
    const auto members = vesk::test::Control(standins.control() + "/conversations/" + trip, "GET", "")["members"];
    return members.contains(demoId) && members[demoId].value("status", 0) == 2;  // active
  };
  for (int i = 0; i < 60 && !accepted(); ++i) job.waitForOutput("(waiting for the answer)", 0.5);
  ASSERT_TRUE(accepted()) << vesk::test::Control(standins.control() + "/conversations/" + trip, "GET", "").dump();

  // Back (the arrow at the top left), the invitations page no longer lists
  // it, and back again the list shows it as an inbox row, with no
  // invitations row left.
  auto back = [&] { return clickOnTheWindowAt(22, 21); };
  ASSERT_EQ(back(), "");
  page = waitForWords("invitations", [&](const auto& w) { return has(w, "Invitations") && !has(w, "Lake"); }, 30);
  EXPECT_FALSE(has(page, "Lake")) << "the answered invitation is still on the invitations page:\n" << joined(page);
  ASSERT_TRUE(has(page, "Invitations")) << joined(page);
  ASSERT_EQ(back(), "");
  list = waitForWords("conversations", [&](const auto& w) { return has(w, "Lake trip") && !has(w, "wants to chat"); }, 30);
  EXPECT_TRUE(has(list, "Lake trip")) << "the accepted conversation is not in the inbox:\n" << joined(list);
  EXPECT_TRUE(has(list, "Bring your boots")) << "its row shows its last message:\n" << joined(list);
  EXPECT_FALSE(has(list, "wants to chat")) << "the invitations row is still there:\n" << joined(list);
  job.finish(30, SIGTERM);
}

}  // namespace
