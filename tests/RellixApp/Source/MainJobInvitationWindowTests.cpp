// The main job in a window on an X server of the test's own, with the
// list's other pages: an invitation opened from the list's invitations row
// on the invitations page and accepted on its conversation, a stranger's
// invitation in that row, and a row archived and unarchived.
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

// A conversation made on the stand-ins (`status` "active" for one the
// user is in, empty for an invitation) with one message in it; its id.
std::string conversationWithMessage(const std::string& control, const nlohmann::json& conversation,
                                    const std::string& sender, const std::string& text) {
  const std::string id = vesk::test::Control(control + "/conversations", "POST", conversation.dump())["id"].get<std::string>();
  vesk::test::Control(control + "/conversations/" + id + "/messages", "POST",
                      nlohmann::json{{"sender", sender}, {"text", text}}.dump());
  return id;
}

// Reading and clicking the window's pictures (drawn at twice the window's
// scale of 1) while the job runs.
struct WindowReader {
  MainJobProcess& job;
  std::string shots, scratch;
  std::vector<ReadWord> waitForWords(const std::string& name, const std::function<bool(const std::vector<ReadWord>&)>& done,
                                     double seconds) {
    return rellix::test::waitForWords(job, shots, name, scratch, done, seconds);
  }
  static bool has(const std::vector<ReadWord>& words, const std::string& text) { return hasText(words, text); }
  // A click on a word read in a picture: empty when done, else what failed.
  static std::string clickOn(const std::vector<ReadWord>& words, const std::string& word) {
    auto found = std::find_if(words.begin(), words.end(), [&](const ReadWord& w) { return w.text == word; });
    if (found == words.end()) return "no \"" + word + "\" in: " + joined(words);
    return clickOnTheWindowAt((found->left + found->width / 2) / 2, (found->top + found->height / 2) / 2);
  }
};

// The window under Xvfb against the stand-ins: Alex invites the demo
// account to a group; the list's invitations row opens the invitations
// page, a click on the invitation opens its conversation, and Accept at
// its foot answers it: the server has the user as a member, the
// invitations page lets it go, and back on the list it is an inbox row.
TEST_F(MainJobAgainstStandins, TheInvitationsRowOpensTheInvitationsPageWhereAcceptingAnswersTheInvitation) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-invite"), shots("main-job-invite-shots");
  // Alex is in one of the user's circles: his is a known person's
  // invitation (the page's first section).
  vesk::test::Control(standins.control() + "/people/demo@rellix.test/circles", "POST",
                      R"({"name": "Friends", "members": ["alex@rellix.test"]})");
  // A conversation the user is in already (an empty inbox opens compose),
  // older than the invitation, so that the invitations row comes first.
  conversationWithMessage(standins.control(),
                          {{"creator", "sam@rellix.test"}, {"type", 1}, {"participants", {"demo@rellix.test"}},
                           {"status", "active"}},
                          "sam@rellix.test", "Lunch tomorrow?");
  const std::string trip = conversationWithMessage(
      standins.control(),
      {{"creator", "alex@rellix.test"}, {"type", 2}, {"name", "Lake trip"},
       {"participants", {"demo@rellix.test", "sam@rellix.test"}}},
      "alex@rellix.test", "Bring your boots");

  // The screens are read from the texts the job writes beside each picture.
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90)) << job.out();
  WindowReader reader{job, shots.path(), home.path() + "/ocr"};
  auto waitForWords = [&](const std::string& name, const std::function<bool(const std::vector<ReadWord>&)>& done,
                          double seconds) { return reader.waitForWords(name, done, seconds); };
  auto has = WindowReader::has;
  auto clickOn = WindowReader::clickOn;

  // The invitations row: the inviter's name and "1 person wants to chat".
  auto list = waitForWords("conversations", [&](const auto& w) { return has(w, "wants to chat"); }, 30);
  ASSERT_TRUE(has(list, "wants to chat")) << "the invitations row:\n" << joined(list) << "\n" << job.out();
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "conversations", 30)) << "the list kept changing";
  list = waitForWords("conversations", [&](const auto& w) { return has(w, "wants to chat"); }, 30);
  EXPECT_TRUE(has(list, "Alex")) << "the row is titled with its inviter:\n" << joined(list);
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
  ASSERT_FALSE(newest.empty());
  int pixelWidth = 0, pixelHeight = 0;
  ASSERT_TRUE(pictureSize(newest.back(), pixelWidth, pixelHeight));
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
  // The picture itself shows it, as tesseract reads it, once the page's
  // slide back has ended.
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "conversations", 30)) << "the list kept changing";
  const auto lists = shotsNamed(shots.path(), "conversations");
  ASSERT_FALSE(lists.empty());
  EXPECT_TRUE(has(readWords(lists.back().string(), home.path() + "/ocr"), "Lake trip"));
  job.finish(30, SIGTERM);
}

// Someone the user does not know (no circle holds Sam) invites the demo
// account: the list's invitations row stands for that invitation too, and
// opens the invitations page, which lists it under the others' section
// and then rests: its spinner stopped with the server's answer.
TEST_F(MainJobAgainstStandins, AStrangersInvitationShowsInTheInvitationsRowAndItsPageRests) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-stranger"), shots("main-job-stranger-shots");
  conversationWithMessage(standins.control(),
                          {{"creator", "alex@rellix.test"}, {"type", 1}, {"participants", {"demo@rellix.test"}},
                           {"status", "active"}},
                          "alex@rellix.test", "Lunch tomorrow?");
  const std::string club = conversationWithMessage(
      standins.control(),
      {{"creator", "sam@rellix.test"}, {"type", 2}, {"name", "Running club"},
       {"participants", {"demo@rellix.test", "alex@rellix.test"}}},
      "sam@rellix.test", "Saturday at eight");
  const std::string demoId =
      vesk::test::Control(standins.control() + "/people/demo@rellix.test", "GET", "")["id"].get<std::string>();
  ASSERT_EQ(vesk::test::Control(standins.control() + "/conversations/" + club, "GET", "")["members"][demoId].value(
                "affinity", 0),
            2)
      << "an invitation from someone the user does not know";

  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90)) << job.out();
  WindowReader reader{job, shots.path(), home.path() + "/ocr"};
  auto list = reader.waitForWords("conversations", [&](const auto& w) { return WindowReader::has(w, "wants to chat"); }, 30);
  ASSERT_TRUE(WindowReader::has(list, "wants to chat")) << "the invitations row:\n" << joined(list) << "\n" << job.out();
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "conversations", 30)) << "the list kept changing";
  list = reader.waitForWords("conversations", [&](const auto& w) { return WindowReader::has(w, "wants to chat"); }, 30);
  EXPECT_TRUE(WindowReader::has(list, "Sam")) << "the row is titled with its inviter:\n" << joined(list);
  ASSERT_EQ(WindowReader::clickOn(list, "wants"), "");

  auto page = reader.waitForWords(
      "invitations", [&](const auto& w) { return WindowReader::has(w, "Running club") && WindowReader::has(w, "other"); },
      30);
  ASSERT_TRUE(WindowReader::has(page, "Running club")) << "the invitations page lists it:\n" << joined(page);
  EXPECT_TRUE(WindowReader::has(page, "From other people")) << "under the others' section:\n" << joined(page);
  EXPECT_FALSE(WindowReader::has(page, "From people in your circles")) << joined(page);
  EXPECT_TRUE(waitForPicturesToSettle(job, shots.path(), "invitations", 30))
      << "the invitations page kept changing (a spinner still turning)";
  job.finish(30, SIGTERM);
}

// A right click on Sam's row offers its swipe, and Delete archives it: the
// server has it archived, the list keeps Alex's row and shows the archived
// row, which opens the archived page; there the same unarchives it, and
// back on the list Sam's row is in the inbox again.
TEST_F(MainJobAgainstStandins, ARightClickAndDeleteArchiveARowAndTheArchivedPageUnarchivesIt) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-archive"), shots("main-job-archive-shots");
  const std::string book = conversationWithMessage(
      standins.control(),
      {{"creator", "sam@rellix.test"}, {"type", 1}, {"participants", {"demo@rellix.test"}}, {"status", "active"}},
      "sam@rellix.test", "Book club on Thursday");
  conversationWithMessage(
      standins.control(),
      {{"creator", "alex@rellix.test"}, {"type", 1}, {"participants", {"demo@rellix.test"}}, {"status", "active"}},
      "alex@rellix.test", "Lunch tomorrow?");
  const std::string demoId =
      vesk::test::Control(standins.control() + "/people/demo@rellix.test", "GET", "")["id"].get<std::string>();
  auto views = [&] {
    return vesk::test::Control(standins.control() + "/conversations/" + book, "GET", "")["members"][demoId]["views"]
        .dump();
  };
  ASSERT_EQ(views(), "[1]") << "in the inbox";

  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90)) << job.out();
  WindowReader reader{job, shots.path(), home.path() + "/ocr"};
  using W = WindowReader;
  // The row's swipe from a right click on one of its words, then Delete.
  auto swipeAway = [&](const std::vector<ReadWord>& words, const std::string& word) {
    auto found = std::find_if(words.begin(), words.end(), [&](const ReadWord& w) { return w.text == word; });
    if (found == words.end()) return "no \"" + word + "\" in: " + joined(words);
    const std::string clicked = xdotoolOnTheWindow({"mousemove", "--window", "%1",
                                                    std::to_string((found->left + found->width / 2) / 2),
                                                    std::to_string((found->top + found->height / 2) / 2), "click", "3"});
    if (!clicked.empty()) return clicked;
    job.waitForOutput("(the swipe's button shows)", 1.0);
    return xdotoolOnTheWindow({"key", "--window", "%1", "Delete"});
  };
  auto waitUntil = [&](const std::function<bool()>& done) {
    for (int i = 0; i < 60 && !done(); ++i) job.waitForOutput("(waiting for the server)", 0.5);
    return done();
  };

  auto list = reader.waitForWords("conversations", [&](const auto& w) { return W::has(w, "Book club") && W::has(w, "Lunch"); }, 30);
  ASSERT_TRUE(W::has(list, "Book club")) << joined(list) << "\n" << job.out();
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "conversations", 30)) << "the list kept changing";
  list = reader.waitForWords("conversations", [&](const auto& w) { return W::has(w, "Book club"); }, 10);
  ASSERT_EQ(swipeAway(list, "Book"), "");
  ASSERT_TRUE(waitUntil([&] { return views() == "[2]"; })) << "archived on the server: " << views();
  list = reader.waitForWords(
      "conversations", [&](const auto& w) { return !W::has(w, "Book club") && W::has(w, "Archived"); }, 30);
  EXPECT_FALSE(W::has(list, "Book club")) << "the archived row left the inbox:\n" << joined(list);
  EXPECT_TRUE(W::has(list, "Lunch")) << joined(list);
  ASSERT_TRUE(W::has(list, "Archived conversations")) << "the archived row:\n" << joined(list);
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "conversations", 30));
  list = reader.waitForWords("conversations", [&](const auto& w) { return W::has(w, "Archived"); }, 10);
  ASSERT_EQ(W::clickOn(list, "Archived"), "");

  auto page = reader.waitForWords("archived", [&](const auto& w) { return W::has(w, "Book club"); }, 30);
  ASSERT_TRUE(W::has(page, "Book club")) << "the archived page lists it:\n" << joined(page);
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "archived", 30));
  page = reader.waitForWords("archived", [&](const auto& w) { return W::has(w, "Book club"); }, 10);
  ASSERT_EQ(swipeAway(page, "Book"), "");
  ASSERT_TRUE(waitUntil([&] { return views() == "[1]"; })) << "back in the inbox on the server: " << views();
  page = reader.waitForWords("archived", [&](const auto& w) { return !W::has(w, "Book club"); }, 30);
  EXPECT_FALSE(W::has(page, "Book club")) << "the archived page let it go:\n" << joined(page);

  ASSERT_EQ(xdotoolOnTheWindow({"mousemove", "--window", "%1", "22", "21", "click", "1"}), "");  // back
  list = reader.waitForWords("conversations", [&](const auto& w) { return W::has(w, "Book club") && !W::has(w, "Archived"); }, 30);
  EXPECT_TRUE(W::has(list, "Book club")) << "in the inbox again:\n" << joined(list);
  EXPECT_FALSE(W::has(list, "Archived conversations")) << "no archived row for an empty archive:\n" << joined(list);
  job.finish(30, SIGTERM);
}

}  // namespace
