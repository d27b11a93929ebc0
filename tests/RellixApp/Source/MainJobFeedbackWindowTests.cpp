// The feedback page in a window on an X server of the test's own: the
// desktop's shake key (Ctrl+Shift+F) opens it over the conversation list
// with the account's address, a description typed into it and Send bring
// the report to the stand-ins' collector, without the account's password
// or any of its tokens.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "Common/Source/KRCBase64.h"
#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

// The bar's right button (Send), in the window's points.
constexpr int kSendButtonX = 297;
constexpr int kBarMiddleY = 22;
// The description field, under the bar.
constexpr int kDescriptionX = 160;
constexpr int kDescriptionY = 44 + 5 + 35;

TEST_F(MainJobAgainstStandins, TheShakeKeyOpensFeedbackAndSendBringsTheReportToTheCollector) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  TemporaryFolder home("main-job-feedback"), shots("main-job-feedback-shots");
  MainJobProcess job({"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                      "--account", "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots.path()},
                     home.path(), {{"RELLIX_DEMO_PASSWORD", "demo-secret"}, screenTextsEnvironment(shots.path())});
  ASSERT_TRUE(job.waitForOutput("rellix: the conversation list", 90))
      << job.outAndErr() << diagnosticLogTail(home.path());
  ASSERT_TRUE(waitForPicturesToSettle(job, shots.path(), "conversations", 30));
  const std::string scratch = home.path() + "/ocr";
  auto opened = [](const std::vector<ReadWord>& w) { return hasText(w, "Send feedback") && hasText(w, "demo@rellix.test"); };
  std::vector<ReadWord> page;
  for (int attempt = 0; attempt < 3 && !opened(page); ++attempt) {
    ASSERT_EQ(xdotoolOnTheWindow({"key", "--window", "%1", "ctrl+shift+f"}), "");
    page = waitForWords(job, shots.path(), "feedback", scratch, opened, attempt == 2 ? 30 : 10);
  }
  ASSERT_TRUE(opened(page)) << "the shake key opens the feedback page with the account's address:\n" << joined(page);

  ASSERT_EQ(clickOnTheWindowAt(kDescriptionX, kDescriptionY), "");
  ASSERT_EQ(xdotoolOnTheWindow({"type", "--window", "%1", "--delay", "40", "Calls drop"}), "");
  const auto typed = waitForWords(job, shots.path(), "feedback", scratch,
                                  [](const auto& w) { return hasText(w, "Calls drop"); }, 30);
  ASSERT_TRUE(hasText(typed, "Calls drop")) << joined(typed);
  ASSERT_EQ(clickOnTheWindowAt(kSendButtonX, kBarMiddleY), "");

  // The collector has it, with the description, and nothing secret.
  nlohmann::json reports;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    reports = vesk::test::Control(standins.control() + "/collected/feedback", "GET")["feedback"];
    if (!reports.empty()) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_EQ(reports.size(), 1u) << job.outAndErr() << diagnosticLogTail(home.path());
  const auto& report = reports[0];
  ASSERT_TRUE(report["error"].is_null()) << report["error"];
  EXPECT_NE(report["parsed"].dump().find("Calls drop"), std::string::npos) << report["parsed"].dump();
  EXPECT_NE(report["parsed"].dump().find("demo@rellix.test"), std::string::npos) << "the sender's address";
  const plat::Data body = KRCBase64Decode(report["body"].get<std::string>());
  ASSERT_FALSE(body.empty());
  const std::string bytes(body.begin(), body.end());
  for (const char* secret : {"demo-secret", "ya29.", "Bearer "})
    EXPECT_EQ(bytes.find(secret), std::string::npos) << secret << " left with the report";

  // Sent, the page closes: the list is in front again.
  const auto back = waitForWords(job, shots.path(), "conversations", scratch,
                                 [](const auto& w) { return !hasText(w, "Send feedback"); }, 30);
  EXPECT_FALSE(hasText(back, "Send feedback")) << joined(back);
  job.finish(30, SIGTERM);
}

}  // namespace
