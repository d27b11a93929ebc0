// In the window: a contact from the user's vCard file is found by name in
// compose, and one not on the service is invited by a message that the
// stand-ins receive.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

TEST_F(MainJobAgainstStandins, AContactFromTheAddressBookIsFoundAndInvited) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("xdotool") || !rellix::test::RequirePeer("tesseract")) return;
  TemporaryFolder home("main-job-contact"), shots("main-job-contact-shots");
  const std::filesystem::path book = std::filesystem::path(home.path()) / "Documents" / "data" / "Contacts.vcf";
  std::filesystem::create_directories(book.parent_path());
  // The temporary stream closes at the end of this statement, so the card is fully on disk before
  // the job starts.
  std::ofstream(book) << "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Kim Park\r\nN:Park;Kim;;;\r\n"
                         "EMAIL;TYPE=HOME:kim.park@example.org\r\nEND:VCARD\r\n";
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90)) << job.outAndErr() << diagnosticLogTail(home.path());
  // The lambda hides the helper of the same name, hence the qualified call inside it.
  auto waitForScreen = [&](const std::function<bool(const ScreenWords&)>& done, double seconds) {
    return rellix::test::waitForScreen(job, shots.path(), home.path() + "/ocr", done, seconds);
  };
  auto composeShown = [](const ScreenWords& s) { return s.has("New conversation") || s.has("email or circle"); };
  // No conversation is made here, and an empty inbox opens compose by itself; the loop's clicks
  // are for when it has not shown within 5 seconds.
  ScreenWords screen = waitForScreen(composeShown, 5);
  for (int attempt = 0; attempt < 3 && !composeShown(screen); ++attempt) {
    ASSERT_EQ(clickOnTheWindowAt(297, 22), "");
    screen = waitForScreen(composeShown, 40);
  }
  ASSERT_TRUE(composeShown(screen)) << "the compose page:\n" << screen.text();
  ASSERT_EQ(clickOnTheWindowAt(160, 64), "");
  // Typing goes to whichever window has the focus, so --sync waits for the focus to arrive first.
  ASSERT_EQ(xdotoolOnTheWindow({"windowfocus", "--sync", "%1", "type", "Kim"}), "");
  // The contact's row: its name over its address, under the field.
  auto rowShown = [](const ScreenWords& s) {
    // "Park" is looked for because "Kim" also stands in the field as typed text; y above 90 keeps
    // to the rows below the field.
    for (const auto& w : s.words)
      if (w.text == "Park" && w.y > 90) return s.has("kim.park@example.org");
    return false;
  };
  screen = waitForScreen(rowShown, 60);
  ASSERT_TRUE(rowShown(screen)) << "the contact among the matches:\n" << screen.text();
  int rowY = 0;
  for (const auto& w : screen.words)
    if (w.text == "Park" && w.y > 90) rowY = w.y;
  ASSERT_EQ(clickOnTheWindowAt(160, rowY), "");
  // Not on the service: the offer to invite, whose send button is pressed.
  auto offerShown = [](const ScreenWords& s) { return s.has("invitation") && s.has("Send"); };
  screen = waitForScreen(offerShown, 60);
  ASSERT_TRUE(offerShown(screen)) << "the invite alert:\n" << screen.text();
  const ScreenWords::Word* send = nullptr;
  // The lowest "Send" wins, so with one at y 200 and another at 300 the click goes to 300. The
  // pointer looks into screen.words, so screen must stay unchanged until the last message below.
  for (const auto& w : screen.words)
    if (w.text == "Send" && (!send || w.y > send->y)) send = &w;
  ASSERT_NE(send, nullptr);
  ASSERT_EQ(clickOnTheWindowAt(send->x, send->y), "");
  // The stand-ins hear the invitation to the contact's address.
  bool invited = false;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!invited && std::chrono::steady_clock::now() < until) {
    const auto collected = vesk::test::Control(standins.control() + "/collected/offnetworkInvites", "GET");
    // An answer without the key counts as an empty list, and the loop asks again.
    const auto invites = collected.value("offnetworkInvites", nlohmann::json::array());
    for (const auto& invite : invites)
      if (invite.value("address", "") == "kim.park@example.org") invited = true;
    if (!invited) std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  EXPECT_TRUE(invited) << "pressed \"Send\" at " << send->x << "," << send->y << " of:\n" << screen.text();
  job.finish(30, SIGTERM);
}

}  // namespace
