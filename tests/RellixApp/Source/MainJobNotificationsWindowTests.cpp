// The account's notification settings in a window on an X server of the
// test's own: two hours of do not disturb chosen in the settings put the
// paused bar over the list, whose Resume takes it away again, the server
// told both times; a circle set to ask first reaches the server's chat
// access settings.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/RellixApp/Source/MainJobSupport.h"
#include "tests/RellixApp/Source/MainJobWindowSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/VirtualDisplay.h"

namespace {

using namespace rellix::test;

// The bars' left buttons (the list's settings, the settings' close, a
// page's back) stand at the bar's left end.
constexpr int kBarLeftButtonX = 22;
constexpr int kBarMiddleY = 22;
// Words whose middles are this close stand on one line.
constexpr int kSameLinePoints = 6;
// The server's bit for an account that said yes to chat with circles.
constexpr const char* kChatWithCirclesAcceptedBit = "3";

// Where the words `phrase` (split at spaces, in a row) stand on the
// screen: the middle of its first word, or null.
const ScreenWords::Word* findPhrase(const ScreenWords& screen, const std::string& phrase) {
  std::vector<std::string> parts;
  for (size_t at = 0; at < phrase.size();) {
    const size_t space = phrase.find(' ', at);
    parts.push_back(phrase.substr(at, space == std::string::npos ? std::string::npos : space - at));
    at = space == std::string::npos ? phrase.size() : space + 1;
  }
  for (size_t i = 0; i + parts.size() <= screen.words.size(); ++i) {
    bool all = true;
    for (size_t k = 0; k < parts.size() && all; ++k) all = screen.words[i + k].text == parts[k];
    if (all) return &screen.words[i];
  }
  return nullptr;
}

// What the stand-ins hold of the demo account, polled until `done` holds
// or `seconds` have passed (the last answer either way).
nlohmann::json waitForDemo(const vesk::test::Standins& standins, const std::function<bool(const nlohmann::json&)>& done,
                           double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  nlohmann::json person;
  for (;;) {
    person = vesk::test::Control(standins.control() + "/people/demo@rellix.test", "GET");
    if (done(person) || std::chrono::steady_clock::now() >= until) return person;
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
}

class NotificationsWindow : public MainJobAgainstStandins {
 protected:
  // The app signed in as the demo account with its list shown (the compose
  // page its empty list opens closed); false (the test failed) when it did
  // not get there.
  bool launch(const std::string& name) {
    home_.emplace("main-job-" + name);
    shots_.emplace("main-job-" + name + "-shots");
    scratch_ = home_->path() + "/ocr";
    job_.emplace(std::vector<std::string>{"--addresses", addressesFile, "--xmpp",
                                          "127.0.0.1:" + std::to_string(prosody.clientPort()), "--account",
                                          "demo@rellix.test", "--stay", "--scale", "1", "--screenshot", shots_->path()},
                 home_->path(),
                 std::vector<std::pair<std::string, std::string>>{{"RELLIX_DEMO_PASSWORD", "demo-secret"},
                                                                  screenTextsEnvironment(shots_->path())});
    EXPECT_TRUE(job_->waitForOutput("rellix: the conversation list", 90))
        << job_->outAndErr() << diagnosticLogTail(home_->path());
    EXPECT_TRUE(waitForPicturesToSettle(*job_, shots_->path(), "conversations", 30));
    EXPECT_EQ(closeTheComposePageOfAnEmptyList(*job_, shots_->path(), scratch_), "");
    return !testing::Test::HasFailure();
  }
  // The newest picture until `done` holds it, or `seconds` have passed.
  ScreenWords waitFor(const std::function<bool(const ScreenWords&)>& done, double seconds = 30) {
    return waitForScreen(*job_, shots_->path(), scratch_, done, seconds);
  }
  static std::function<bool(const ScreenWords&)> showing(const std::string& phrase) {
    return [phrase](const ScreenWords& s) { return s.has(phrase); };
  }
  // Clicks `phrase` where the newest picture that shows it has it, again
  // (a page still sliding in on a loaded machine takes no click) until
  // the newest picture satisfies `then`.
  ScreenWords clickUntil(const std::string& phrase, const std::function<bool(const ScreenWords&)>& then) {
    ScreenWords after;
    for (int attempt = 0; attempt < 3 && !then(after); ++attempt) {
      const ScreenWords screen = waitFor(showing(phrase));
      const auto* at = findPhrase(screen, phrase);
      EXPECT_TRUE(at) << "no \"" << phrase << "\" on the screen: " << screen.text();
      if (!at) return screen;
      EXPECT_EQ(clickOnTheWindowAt(at->x, at->y), "");
      after = waitFor(then, attempt == 2 ? 30 : 10);
    }
    return after;
  }
  // Clicks the bar's left button until the newest picture satisfies `then`.
  ScreenWords clickBarButtonUntil(const std::function<bool(const ScreenWords&)>& then) {
    ScreenWords after;
    for (int attempt = 0; attempt < 3 && !then(after); ++attempt) {
      EXPECT_EQ(clickOnTheWindowAt(kBarLeftButtonX, kBarMiddleY), "");
      after = waitFor(then, attempt == 2 ? 30 : 10);
    }
    return after;
  }
  // The settings opened from the list, with the account's card.
  bool openSettings() {
    const auto settings = clickBarButtonUntil(showing("Circle notifications"));
    EXPECT_TRUE(settings.has("Pause notifications") && settings.has("Circle notifications"))
        << "the settings with the account's card: " << settings.text();
    return !testing::Test::HasFailure();
  }

  std::optional<TemporaryFolder> home_, shots_;
  std::string scratch_;
  std::optional<MainJobProcess> job_;
};

TEST_F(NotificationsWindow, TwoHoursOfDoNotDisturbShowThePausedBarWhoseResumeTakesItAway) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  ASSERT_TRUE(launch("dnd"));
  ASSERT_TRUE(openSettings());

  const auto choices = clickUntil("Pause notifications", showing("For 2 hours"));
  ASSERT_TRUE(choices.has("For 72 hours")) << choices.text();
  // Chosen, the choice is saved and the page closes by itself: the card
  // says until when.
  const auto card = clickUntil("For 2 hours", showing("Notifications paused until"));
  ASSERT_TRUE(card.has("Notifications paused until")) << card.text() << job_->outAndErr();
  const auto paused = waitForDemo(
      standins, [](const nlohmann::json& p) { return p["dnd"]["doNotDisturb"].get<bool>(); }, 30);
  ASSERT_TRUE(paused["dnd"]["doNotDisturb"].get<bool>()) << paused["dnd"];
  const int64_t pausedFor = paused["dnd"]["expirationUs"].get<int64_t>() - paused["dnd"]["setUs"].get<int64_t>();
  EXPECT_EQ(pausedFor, 2LL * 3600 * 1000000) << "two hours at the server";

  // Closed, the settings leave the list with the paused bar.
  auto barShown = [](const ScreenWords& s) { return s.has("Notifications paused until") && s.has("Resume"); };
  const auto list = clickBarButtonUntil(barShown);
  ASSERT_TRUE(barShown(list)) << "the list's paused bar: " << list.text();
  // The bar as tesseract reads the picture itself, once it has slid in.
  ASSERT_TRUE(waitForPicturesToSettle(*job_, shots_->path(), "conversations", 30));
  const auto pictures = shotsNamed(shots_->path(), "conversations");
  ASSERT_FALSE(pictures.empty());
  // Its white words on blue read in tesseract's automatic layout.
  const auto read = readWords(pictures.back().string(), scratch_ + "-bar", "3");
  EXPECT_TRUE(hasText(read, "Notifications paused until"))
      << "tesseract reads the bar: " << joined(read) << " in " << pictures.back();

  // Resume: the server hears it and the bar goes.
  auto barGone = [](const ScreenWords& s) {
    return s.picture.find("conversations") != std::string::npos && !s.has("Notifications paused") && !s.has("Resum");
  };
  const auto resumed = clickUntil("Resume", barGone);
  EXPECT_TRUE(barGone(resumed)) << "the bar after Resume: " << resumed.text() << "\n"
                                << job_->outAndErr() << diagnosticLogTail(home_->path(), 20000);
  const auto back = waitForDemo(
      standins, [](const nlohmann::json& p) { return !p["dnd"]["doNotDisturb"].get<bool>(); }, 30);
  EXPECT_FALSE(back["dnd"]["doNotDisturb"].get<bool>()) << back["dnd"];
  job_->finish(30, SIGTERM);
}

TEST_F(NotificationsWindow, ACircleSetToAskMeFirstReachesTheServersChatSettings) {
  rellix::test::VirtualDisplay display;
  if (!display.ready() || !rellix::test::RequirePeer("tesseract") || !rellix::test::RequirePeer("xdotool")) return;
  seedDemoCirclesAndProfiles();
  // The account said yes to chat with circles, or the row asks that first.
  vesk::test::Control(standins.control() + "/people/demo@rellix.test", "POST",
                      nlohmann::json{{"configBits", {{kChatWithCirclesAcceptedBit, true}}}}.dump());
  ASSERT_TRUE(launch("circles"));
  ASSERT_TRUE(openSettings());

  const auto circles = clickUntil("Circle notifications", showing("Everyone else"));
  ASSERT_TRUE(circles.has("Friends") && circles.has("Work")) << "the account's circles: " << circles.text();
  // The circle's own page has the two choices and none of the other rows.
  auto friendsChoices = [](const ScreenWords& s) {
    return s.has("Let them message me") && s.has("Ask me first") && !s.has("Everyone else");
  };
  ASSERT_TRUE(friendsChoices(clickUntil("Friends", friendsChoices)));

  // The server has Friends asking first, and no other circle changed.
  auto friendsAskFirst = [](const nlohmann::json& p) {
    if (!p.is_object()) return false;
    std::string friends;
    for (const auto& [id, circle] : p["circles"].items())
      if (circle["name"] == "Friends") friends = id;
    for (const auto& entry : p["chatAcls"]["customCircleLevel"])
      if (entry["circleId"] == friends) return entry["level"] == "INVITE";
    return false;
  };
  // The click waits for the page to come to rest; should it still have
  // been sliding in on a loaded machine, it is made once more.
  nlohmann::json person;
  for (int attempt = 0; attempt < 2 && !friendsAskFirst(person); ++attempt) {
    ASSERT_TRUE(waitForPicturesToSettle(*job_, shots_->path(), "settings", 30));
    const auto choices = waitFor(friendsChoices);
    const auto* askFirst = findPhrase(choices, "Ask me first");
    ASSERT_TRUE(askFirst) << choices.text();
    ASSERT_EQ(clickOnTheWindowAt(askFirst->x, askFirst->y), "");
    person = waitForDemo(standins, friendsAskFirst, attempt == 1 ? 15 : 10);
  }
  EXPECT_TRUE(friendsAskFirst(person)) << person["chatAcls"] << " circles " << person["circles"] << "\n"
                                       << diagnosticLogTail(home_->path());
  for (const auto& entry : person["chatAcls"]["customCircleLevel"]) {
    if (entry["level"] == "INVITE") {
      EXPECT_EQ(person["circles"][entry["circleId"].get<std::string>()]["name"], "Friends");
    }
  }
  EXPECT_EQ(person["chatAcls"]["publicLevel"], "INVITE") << "everyone else kept";

  // Back on the circles, Friends says so.
  const auto after = clickBarButtonUntil(showing("Everyone else"));
  const auto* friendsRow = findPhrase(after, "Friends");
  ASSERT_TRUE(friendsRow) << after.text();
  // The row's subtext stands on the name's line, to its right.
  bool friendsAsksFirst = false;
  for (const auto& word : after.words)
    if (word.text == "Ask" && std::abs(word.y - friendsRow->y) <= kSameLinePoints && word.x > friendsRow->x)
      friendsAsksFirst = true;
  EXPECT_TRUE(friendsAsksFirst) << after.text();
  job_->finish(30, SIGTERM);
}

}  // namespace
