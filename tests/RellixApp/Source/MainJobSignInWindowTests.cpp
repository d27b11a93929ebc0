// In a window on an X server of the test's own, a first account that the
// model root cannot add at once: one whose chat archive is off sees the
// disclosure (read by tesseract) and accepts it with a click; one that is
// not yet on the social network fills the network's upgrade form with the
// keyboard. Both end on the conversation list, and the account is then
// what the step made it on the stand-ins.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "Platform/UI/Screen.h"
#include "RellixApp/Source/AccountSetup/KRAOOBViewController.h"
#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace rellix::test {
namespace {

class SignInWindow : public MainJobAgainstStandins {
 protected:
  // The demo account has accepted chat with circles, so that its set-up is
  // the photo step alone (the desktop places no phone calls).
  void demoAccount(const std::string& body) {
    vesk::test::Control(standins.control() + "/people/demo@rellix.test", "POST", body);
  }
  void start() {
    job_ = std::make_unique<MainJobProcess>(
        std::vector<std::string>{"--addresses", addressesFile, "--xmpp", "127.0.0.1:" + std::to_string(prosody.clientPort()),
                                 "--account", "demo@rellix.test", "--sign-in-in-window", "--scale", "1", "--screenshot",
                                 shots_.path()},
        home_.path(), std::vector<std::pair<std::string, std::string>>{{"RELLIX_DEMO_PASSWORD", "demo-secret"},
                                                                       screenTextsEnvironment(shots_.path())});
  }
  bool waitFor(const std::function<bool()>& done, double seconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < until) job_->waitForOutput("(reading on)", 0.2);
    return done();
  }
  bool shown(const std::string& name) { return !shotsNamed(shots_.path(), name).empty(); }
  // What went on, for a failure: the output, the pictures taken and the log's end.
  std::string story() {
    std::string names;
    for (const auto& shot : shotsNamed(shots_.path(), "")) names += shot.filename().string() + " ";
    return job_->out() + "\npictures: " + names + "\n" + diagnosticLogTail(home_.path());
  }
  std::string typeOnTheWindow(const std::vector<std::string>& keys) {
    std::vector<std::string> args = {"windowfocus", "--sync", "%1"};
    args.insert(args.end(), keys.begin(), keys.end());
    return xdotoolOnTheWindow(args);
  }
  // A click on the first-run page's get-started button, where the page
  // puts it on a 568-point screen, then the provider's sign-in form filled
  // with the keyboard.
  void signInOnTheWindow() {
    plat::Screen::mainScreen()->setSize(plat::kScreenSize568);
    auto firstRun = KRAOOBViewController::initWithCompletionHandler(nullptr);
    firstRun->view()->setFrame(plat::Rect::make(0, 0, 320, 568));
    firstRun->view()->layoutIfNeeded();
    auto button = firstRun->oobView()->getStartedView()->getStartedButton();
    const plat::Rect r = button->convertRect_toView(button->bounds(), firstRun->view());
    ASSERT_TRUE(job_->waitForOutput("to sign in on the window's sign-in page", 30)) << job_->out();
    ASSERT_TRUE(waitFor([&] { return shown("first-run"); }, 20)) << job_->out();
    ASSERT_TRUE(waitForPicturesToSettle(*job_, shots_.path(), "first-run", 30)) << "the first-run page kept changing";
    // Clicked again only while no sign-in page has begun to come: a page
    // still sliding in on a loaded machine takes no click.
    for (int attempt = 0; attempt < 3 && !shown("sign-in"); ++attempt) {
      ASSERT_EQ(clickOnTheWindowAt(static_cast<int>(std::lround(r.midX())), static_cast<int>(std::lround(r.midY()))), "");
      waitFor([&] { return shown("sign-in"); }, attempt == 2 ? 30 : 10);
    }
    ASSERT_TRUE(waitFor([&] { return shotsNamed(shots_.path(), "sign-in").size() >= 2; }, 30)) << job_->out();
    ASSERT_TRUE(waitForPicturesToSettle(*job_, shots_.path(), "sign-in", 30)) << "the sign-in page kept changing";
    ASSERT_EQ(typeOnTheWindow({"key", "Tab", "type", "demo@rellix.test"}), "");
    ASSERT_EQ(typeOnTheWindow({"key", "Tab", "type", "demo-secret"}), "");
    ASSERT_EQ(typeOnTheWindow({"key", "Return"}), "");
  }
  // The photo step's next button (on the bar's right, level with its
  // title), then the list.
  void finishTheSetUp() {
    const std::string scratch = shots_.path() + "/read";
    auto words = waitForWords(*job_, shots_.path(), "setup-photo", scratch,
                              [](const std::vector<ReadWord>& w) { return hasText(w, "photo"); }, 30);
    ASSERT_TRUE(waitForPicturesToSettle(*job_, shots_.path(), "setup-photo", 30));
    const auto title = std::find_if(words.begin(), words.end(), [](const ReadWord& w) { return w.text == "photo"; });
    ASSERT_NE(title, words.end()) << joined(words);
    ASSERT_EQ(clickOnTheWindowAt(320 - 22, (title->top + title->height / 2) / 2), "");
    ASSERT_TRUE(job_->waitForOutput("rellix: the conversation list", 60)) << job_->out();
    ASSERT_TRUE(waitFor([&] { return shown("conversations"); }, 60)) << "the list after the set-up";
  }
  nlohmann::json demo() { return vesk::test::Control(standins.control() + "/people/demo@rellix.test", "GET", ""); }

  TemporaryFolder home_{"sign-in-window"}, shots_{"sign-in-window-shots"};
  std::unique_ptr<MainJobProcess> job_;
};

// The chat archive off: tesseract reads the disclosure's title and card,
// a click on its button switches the archive on, and the account is added.
TEST_F(SignInWindow, AnAccountWithItsArchiveOffAcceptsTheDisclosureAndReachesTheList) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !RequirePeer("xdotool") || !RequirePeer("tesseract")) return;
  demoAccount(R"({"configBits": {"3": true, "6": false}})");
  start();
  ASSERT_NO_FATAL_FAILURE(signInOnTheWindow());
  ASSERT_TRUE(waitFor([&] { return shown("archive-disclosure"); }, 30)) << story();
  ASSERT_TRUE(waitForPicturesToSettle(*job_, shots_.path(), "archive-disclosure", 30));
  const auto picture = shotsNamed(shots_.path(), "archive-disclosure").back();
  const auto read = readWords(picture.string(), shots_.path() + "/ocr");
  EXPECT_TRUE(hasText(read, "Your messages are kept")) << joined(read);
  EXPECT_TRUE(hasText(read, "Chat history")) << joined(read);
  // The button's white title on blue is where the screen's texts say.
  const auto words = wordsOfPicture(picture, shots_.path() + "/read");
  const auto button = std::find_if(words.begin(), words.end(), [](const ReadWord& w) { return w.text == "Got"; });
  ASSERT_NE(button, words.end()) << "no accept button: " << joined(words) << story();
  EXPECT_FALSE(demo()["configBits"].value("6", false)) << "nothing switched on before the click";
  ASSERT_EQ(clickOnTheWindowAt((button->left + button->width / 2) / 2, (button->top + button->height / 2) / 2), "");
  ASSERT_TRUE(job_->waitForOutput("signed in in the window", 30)) << job_->out();
  ASSERT_NO_FATAL_FAILURE(finishTheSetUp());
  EXPECT_TRUE(demo()["configBits"].value("6", false)) << demo().dump();
  const JobRun done = job_->finish(60, SIGTERM);
  EXPECT_EQ(done.status, 0) << done.out << done.err;
}

// Not on the social network: the upgrade page shows the network's form
// without its toolbar; the person signs in on it, the flow heads for the
// continue address (which is never loaded) and the account is added.
TEST_F(SignInWindow, ANonMemberFillsTheUpgradeFormAndReachesTheList) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !RequirePeer("xdotool")) return;
  demoAccount(R"({"configBits": {"3": true}, "kavoraVexoUser": false, "profileType": 0})");
  start();
  ASSERT_NO_FATAL_FAILURE(signInOnTheWindow());
  ASSERT_TRUE(waitFor([&] { return shown("upgrade"); }, 30)) << story();
  const std::string scratch = shots_.path() + "/read";
  const auto form = waitForWords(*job_, shots_.path(), "upgrade", scratch,
                                 [](const std::vector<ReadWord>& w) { return hasText(w, "Make your profile"); }, 30);
  ASSERT_TRUE(hasText(form, "Make your profile")) << joined(form) << job_->out();
  ASSERT_TRUE(waitForPicturesToSettle(*job_, shots_.path(), "upgrade", 30));
  EXPECT_FALSE(hasText(wordsOfPicture(shotsNamed(shots_.path(), "upgrade").back(), scratch), "full site"))
      << "the flow's own toolbar is hidden";
  EXPECT_FALSE(demo()["kavoraVexoUser"].get<bool>());
  ASSERT_EQ(typeOnTheWindow({"key", "Tab", "type", "demo@rellix.test"}), "");
  ASSERT_EQ(typeOnTheWindow({"key", "Tab", "type", "demo-secret"}), "");
  ASSERT_EQ(typeOnTheWindow({"key", "Return"}), "");
  ASSERT_TRUE(job_->waitForOutput("signed in in the window", 30)) << job_->out();
  ASSERT_NO_FATAL_FAILURE(finishTheSetUp());
  EXPECT_TRUE(demo()["kavoraVexoUser"].get<bool>());
  const nlohmann::json flow = vesk::test::Control(standins.control() + "/upgrade", "GET", "");
  EXPECT_EQ(flow["continueLoads"], 0) << "the continue address is never loaded";
  const JobRun done = job_->finish(60, SIGTERM);
  EXPECT_EQ(done.status, 0) << done.out << done.err;
}

}  // namespace
}  // namespace rellix::test
