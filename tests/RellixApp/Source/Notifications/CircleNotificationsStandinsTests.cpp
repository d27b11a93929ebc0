// The circle notifications page on a real account against the stand-ins:
// the account's chat access settings and circles as the user client reads
// them, a circle set to invite only through the page and its circle ACL
// page, the stand-ins keeping the new level, and the page showing it when
// the settings are read again.
#include <gtest/gtest.h>

#include <algorithm>

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Platform/Application/Application.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/UI/TableView.h"
#include "RellixApp/Source/AccountSetup/KRACircleAclNavigationPageViewController.h"
#include "RellixApp/Source/Demo/DemoSession.h"
#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsNavigationPageViewController.h"
#include "RellixApp/Source/Notifications/KRACustomizeCircleNotificationsViewCell.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/RellixApp/Source/Notifications/NotificationsFakes.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/ScopedVariable.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/XmppPeers.h"

namespace {

using namespace rellix::test;

// One second in nanoseconds, the unit the pump's time limits are given in here: 30 * kSecond is
// 30,000,000,000, which needs 64 bits.
constexpr int64_t kSecond = 1000000000LL;

// What one reading of the settings brought back. The code starts at -1, which marks a reading
// still unanswered; the test takes 0 as success.
struct Acls {
  int32_t code = -1;
  std::shared_ptr<KRMChatAclSettings> settings;
  KRACircles circles;
};

class CircleNotificationsWithStandins : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    RELLIX_REQUIRE_PEER("prosody");
    RELLIX_REQUIRE_PEER("openssl");
    ASSERT_TRUE(standins.ok());
    // The defaults are reset both here and in TearDown, so that neither an earlier test's values
    // reach this one nor this one's the next.
    plat::UserDefaults::resetStandardUserDefaults();
    plat::Application::setBackendForTesting(std::make_shared<plat::ScriptedApplicationBackend>());
    std::string error;
    // Has to come before signIn, which needs the port and the CA file of the running Prosody.
    ASSERT_TRUE(vesk::test::StartPushPeers(standins, prosody, &push, &error)) << error;
  }
  // Takes things down from the top: first the page and its screen, then the session, then the work
  // they left on the queues, and the servers last. Stopping the servers earlier would leave a live
  // session talking to peers that are gone.
  void TearDown() override {
    page.reset();
    screen.reset();
    // There is no session when the test ended before signIn made one, for example because SetUp
    // failed.
    if (session) session->stop();
    session.reset();
    // The signaling thread is waited for before the main queue is drained, so that whatever it
    // posts there at the end is still run.
    KRCSharedAsyncQueues()->waitForSignalingThreadFinish();
    plat::pumpMainQueueUntilIdle();
    push.reset();
    prosody.Stop();
    plat::Application::setBackendForTesting(nullptr);
    plat::UserDefaults::resetStandardUserDefaults();
  }
  // The first call creates the person and the second sets config bits under that person's address,
  // so they cannot change places.
  void makePerson(const std::string& email, const std::string& name, const std::string& password) {
    vesk::test::Control(standins.control() + "/people", "POST",
                        nlohmann::json{{"email", email}, {"password", password}, {"displayName", name}}.dump());
    vesk::test::Control(standins.control() + "/people/" + email, "POST", R"({"configBits": {"5": true, "6": true}})");
  }
  // The demo account signed in and online, with its circles Friends and Work.
  std::shared_ptr<KRMUserClient> signIn() {
    // People come before circles, because the circles name their members by email. The password
    // must equal the value the fixture puts into RELLIX_DEMO_PASSWORD.
    makePerson("demo@rellix.test", "Demo User", "demo-secret");
    makePerson("alex@rellix.test", "Alex Rivera", "alex-secret");
    makePerson("sam@rellix.test", "Sam Chen", "sam-secret");
    // Neither circle is given a level, so both begin without an entry; the test relies on that
    // when it expects Work to ring at first.
    vesk::test::Control(standins.control() + "/people/demo@rellix.test/circles", "POST",
                        R"({"name": "Friends", "members": ["alex@rellix.test"]})");
    vesk::test::Control(standins.control() + "/people/demo@rellix.test/circles", "POST",
                        R"({"name": "Work", "members": ["sam@rellix.test"]})");
    DemoSessionOptions o;
    o.addressesFile = standins.stateDir() + "/addresses.json";
    o.xmppServer = "127.0.0.1:" + std::to_string(prosody.clientPort());
    o.pushSenderJid = "push.rellix.test";
    o.xmppCAFile = prosody.caFile();
    o.account = "demo@rellix.test";
    o.others = {"alex@rellix.test", "sam@rellix.test"};
    o.stay = true;
    // Longer than the 90 seconds waited below, so the wait in this method gives up first and the
    // test fails with its own message.
    o.timeoutSeconds = 100;
    session = std::make_unique<DemoSession>(KRCSharedAsyncQueues());
    if (!session->start(o)) return nullptr;
    // Every way of failing here ends in null: a session that does not start, one that does not
    // succeed in time, and a root without user clients. The caller then prints the logs of the
    // peers.
    if (!plat::pumpMainQueueUntil([&] { return session->succeeded(); }, 90 * kSecond)) return nullptr;
    const auto& clients = session->root()->userClients();
    return clients.empty() ? nullptr : clients.front();
  }
  // Turns the asynchronous reading into a plain return value by pumping the main queue for up to
  // 30 seconds. The handler shares ownership of the result, so an answer after the time limit
  // still writes to living memory. The caller then gets a copy with code -1.
  Acls readAcls(const std::shared_ptr<KRMUserClient>& client) {
    auto acls = std::make_shared<Acls>();
    client->chatAclsWithCompletionHandler([acls](int32_t code, std::shared_ptr<KRMChatAclSettings> settings,
                                                 std::vector<std::shared_ptr<KRMKVexoCircle>> circles) {
      acls->settings = std::move(settings);
      acls->circles = std::move(circles);
      // Set last, because its leaving -1 is what ends the wait; by then the settings and circles
      // are in place.
      acls->code = code;
    });
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return acls->code != -1; }, 30 * kSecond));
    return *acls;
  }
  // Builds a new screen, navigation controller and page from one reading. Nothing of a page opened
  // before is reused, so what it shows can only come from the settings passed in.
  void open(const Acls& acls) {
    screen = std::make_unique<notificationstest::Screen>();
    base = KRFNavigationController::initWithRootViewController(std::make_shared<notificationstest::BasePage>());
    screen->show(base);
    page = KRACustomizeCircleNotificationsNavigationPageViewController::initWithChatAclSettings_circles(acls.settings,
                                                                                                      acls.circles);
    base->pushViewController_animated(page, false);
    screen->layout();
  }
  // A circle's place in the reading is also its row in the circles section. Tests look the row up
  // by name, so they do not depend on the order in which the server lists circles; -1 means there
  // is no such circle.
  static int rowOf(const KRACircles& circles, const std::string& name) {
    auto it = std::find_if(circles.begin(), circles.end(), [&](const auto& c) { return c && c->displayName() == name; });
    return it == circles.end() ? -1 : static_cast<int>(it - circles.begin());
  }
  // The card's data source is asked directly, so this works for rows out of view and while the ACL
  // page lies on top.
  std::shared_ptr<KRACustomizeCircleNotificationsViewCell> row(int r) {
    auto card = page->tableViewController()->cardTableViewController();
    return std::dynamic_pointer_cast<KRACustomizeCircleNotificationsViewCell>(card->tableView_cellForRowAtIndexPath(
        *card->tableView(), plat::IndexPath{KRACustomizeCircleCardTableViewController::kCirclesSection, r}));
  }

  // The servers are declared first and so destroyed last, after the session, screen and page that
  // use them.
  vesk::test::Standins standins;
  rellix::test::ProsodyServer prosody;
  std::unique_ptr<vesk::test::PushComponent> push;
  TemporaryHome home{"circle-notifications"};
  ScopedTestAnalytics analytics;
  // The session's options in signIn carry no password; it is supplied through this variable, which
  // lasts as long as the fixture.
  ScopedVariable password{"RELLIX_DEMO_PASSWORD", std::string("demo-secret")};
  std::unique_ptr<DemoSession> session;
  std::unique_ptr<notificationstest::Screen> screen;
  std::shared_ptr<KRFNavigationController> base;
  std::shared_ptr<KRACustomizeCircleNotificationsNavigationPageViewController> page;
};

TEST_F(CircleNotificationsWithStandins, ACircleSetToInviteOnlyIsKeptByTheServerAndShownWhenReadAgain) {
  auto client = signIn();
  ASSERT_TRUE(client) << push->log() << prosody.LogTail();
  auto acls = readAcls(client);
  ASSERT_EQ(acls.code, 0);
  ASSERT_TRUE(acls.settings);
  // This row is used again on the page loaded below, which gets only the client and reads the
  // settings itself. The test therefore counts on both readings listing the circles in the same
  // order.
  const int work = rowOf(acls.circles, "Work");
  ASSERT_GE(work, 0) << "the account's circles came without Work";
  // Friends is never changed and serves at the end to show that only Work was.
  ASSERT_GE(rowOf(acls.circles, "Friends"), 0);
  const std::string workId = acls.circles[static_cast<size_t>(work)]->focusId();

  // Opened as an opener that holds only the account opens it.
  screen = std::make_unique<notificationstest::Screen>();
  base = KRFNavigationController::initWithRootViewController(std::make_shared<notificationstest::BasePage>());
  screen->show(base);
  // As in readAcls, -1 stands for no answer yet. The handler sets the page in the same call, so
  // once the wait ends both can be checked.
  int32_t loaded = -1;
  KRACustomizeCircleNotificationsNavigationPageViewController::loadForUserClient_completionHandler(
      client, [&](int32_t code, const auto& made) {
        loaded = code;
        page = made;
      });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return loaded != -1; }, 30 * kSecond));
  ASSERT_EQ(loaded, 0);
  ASSERT_TRUE(page);
  base->pushViewController_animated(page, false);
  screen->layout();
  // The model is asked before the row, so that a failure tells wrong settings from a wrong
  // display. The circle is from the first reading and the settings from the page's own.
  ASSERT_EQ(page->tableViewController()->chatAclSettings()->notificationLevelForCircle(*acls.circles[static_cast<size_t>(work)]),
            KRMChatAclNotificationLevelRing);
  ASSERT_FALSE(row(work)->doesRequireInvite()) << "a circle without an entry of its own rings";
  auto card = page->tableViewController()->cardTableViewController();
  card->tableView_didSelectRowAtIndexPath(*card->tableView(),
                                          plat::IndexPath{KRACustomizeCircleCardTableViewController::kCirclesSection, work});
  plat::pumpMainQueueUntilIdle();
  auto acl = std::dynamic_pointer_cast<KRACircleAclNavigationPageViewController>(base->topViewController());
  ASSERT_TRUE(acl) << "the row opens the circle ACL page";
  auto choices = acl->tableViewController()->choicesTableViewController();
  // Choosing this row starts the save, with no further button to press.
  choices->tableView_didSelectRowAtIndexPath(*choices->tableView(),
                                             plat::IndexPath{0, KRACircleAclChoicesTableViewController::kInviteOnlyRow});
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return !choices->isSaving(); }, 30 * kSecond));
  // Either controller of the ACL page might put up the alert, so both are asked.
  EXPECT_FALSE(acl->isShowingAlert() || choices->isShowingAlert()) << "the server refused the new level";
  // The ACL page is still on top here, so the page below must have taken up the change when it was
  // reported and not on its return to view.
  EXPECT_TRUE(row(work)->doesRequireInvite()) << "the page did not hear of the change";

  // The stand-ins keep it.
  const auto demo = vesk::test::Control(standins.control() + "/people/demo@rellix.test", "GET");
  // The answer is const, and looking up a missing key in a const json object is undefined, so the
  // key is checked before it is used.
  ASSERT_TRUE(demo.contains("chatAcls")) << demo.dump();
  const auto& levels = demo["chatAcls"]["customCircleLevel"];
  // value() gives a default for an entry without a circleId where a plain lookup would fail, so
  // such an entry is passed over.
  auto entry = std::find_if(levels.begin(), levels.end(),
                            [&](const auto& e) { return e.value("circleId", std::string()) == workId; });
  ASSERT_NE(entry, levels.end()) << demo["chatAcls"].dump();
  EXPECT_EQ((*entry)["level"], "INVITE");

  // Read again from the server, the page shows it.
  acl->didSelectBack();
  // The ACL page was closed first because it lies on top; this closes the one below it, and the
  // pump lets both finish.
  page->didSelectBack();
  plat::pumpMainQueueUntilIdle();
  // A new reading is made, since the objects used so far may hold the change only locally.
  auto again = readAcls(client);
  ASSERT_EQ(again.code, 0);
  open(again);
  // The row is looked up afresh in the new list and not assumed to be where it was.
  const int workAgain = rowOf(again.circles, "Work");
  ASSERT_GE(workAgain, 0);
  EXPECT_TRUE(row(workAgain)->doesRequireInvite());
  EXPECT_EQ(row(workAgain)->subtextLabel()->text(),
            KRAStrings::stringForId(KRAStringId::circle_notifications_acl_invite_only_title));
  EXPECT_FALSE(row(rowOf(again.circles, "Friends"))->doesRequireInvite());
}

}  // namespace
