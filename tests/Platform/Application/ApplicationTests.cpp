/*
 * Drives the shared Application object through its state changes, registration, badge and
 * observers, and checks what reaches the backend below it and the observers above it. Most tests
 * use a scripted backend that records requests, so the answers of the system are given by hand.
 * The last one uses the Linux backend, which answers by itself through the main queue and keeps
 * its token in a file. Because the application object is shared, each test installs its backend
 * first, then adds its observer, and takes the backend away at the end.
 */
#include "Platform/Application/Application.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "Platform/Dispatch/MainLoop.h"

namespace plat {
namespace {

// Writes each message down as one word in a single list, so a test can compare the order across
// different kinds of message. Of the tokens only the latest is kept.
struct Recorder : ApplicationObserver {
  std::vector<std::string> messages;
  std::vector<uint8_t> token;
  void applicationDidBecomeActive() override { messages.push_back("active"); }
  void applicationWillResignActive() override { messages.push_back("resign"); }
  void applicationDidEnterBackground() override { messages.push_back("background"); }
  void applicationWillEnterForeground() override { messages.push_back("foreground"); }
  void applicationWillTerminate() override { messages.push_back("terminate"); }
  void applicationDidReceiveMemoryWarning() override { messages.push_back("memory"); }
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const std::vector<uint8_t>& t) override {
    messages.push_back("token");
    token = t;
  }
  void applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string&) override {
    messages.push_back("failed");
  }
};

class ApplicationTest : public ::testing::Test {
 protected:
  // Each test gets a new backend and a new recorder, and the backend is in place before the
  // observer is added.
  void SetUp() override {
    backend = std::make_shared<ScriptedApplicationBackend>();
    Application::setBackendForTesting(backend);
    recorder = std::make_shared<Recorder>();
    Application::sharedApplication().addObserver(recorder);
  }
  void TearDown() override { Application::setBackendForTesting(nullptr); }
  std::shared_ptr<ScriptedApplicationBackend> backend;
  std::shared_ptr<Recorder> recorder;
};

// Going to the background passes through inactive, so one call sends "resign" and "background";
// coming back sends "foreground" and "active". The second enterBackground adds nothing, which
// leaves eight messages in all.
TEST_F(ApplicationTest, StateChangesSendThePhonesMessagesInItsOrder) {
  Application& app = Application::sharedApplication();
  EXPECT_EQ(app.applicationState(), ApplicationState::Active);
  app.enterBackground();
  EXPECT_EQ(app.applicationState(), ApplicationState::Background);
  app.enterBackground();  // already there: nothing
  app.enterForeground();
  EXPECT_EQ(app.applicationState(), ApplicationState::Active);
  app.resignActive();
  EXPECT_EQ(app.applicationState(), ApplicationState::Inactive);
  app.becomeActive();
  app.receiveMemoryWarning();
  app.terminate();
  EXPECT_EQ(recorder->messages, (std::vector<std::string>{"resign", "background", "foreground", "active", "resign",
                                                          "active", "memory", "terminate"}));
}

TEST_F(ApplicationTest, RegistrationIsAnsweredOnlyWhenTheSystemAnswers) {
  Application& app = Application::sharedApplication();
  app.registerForRemoteNotificationTypes(kRemoteNotificationTypeBadge | kRemoteNotificationTypeSound |
                                         kRemoteNotificationTypeAlert);
  EXPECT_EQ(backend->registrationRequests, 1);
  // The three flags combined give 7, and they reach the backend as one value.
  EXPECT_EQ(backend->lastRequestedTypes, 7);
  // Asking alone tells the observers nothing. Only the two calls below, which stand for the
  // system's answer, produce messages.
  EXPECT_TRUE(recorder->messages.empty());
  app.didRegisterForRemoteNotificationsWithDeviceToken({1, 2, 3});
  EXPECT_EQ(recorder->token, (std::vector<uint8_t>{1, 2, 3}));
  app.didFailToRegisterForRemoteNotificationsWithError("no service");
  EXPECT_EQ(recorder->messages, (std::vector<std::string>{"token", "failed"}));
}

TEST_F(ApplicationTest, BadgeNotificationsIdleTimerAndFacts) {
  Application& app = Application::sharedApplication();
  app.setApplicationIconBadgeNumber(3);
  app.scheduleLocalNotification({"hello", 5});
  EXPECT_EQ(app.applicationIconBadgeNumber(), 3);
  EXPECT_EQ(app.scheduledLocalNotifications().size(), 1u);
  app.cancelAllLocalNotifications();
  EXPECT_TRUE(app.scheduledLocalNotifications().empty());
  app.setIdleTimerDisabled(true);
  // The setting is checked on both sides: it has to reach the backend and also be readable from
  // the application.
  EXPECT_TRUE(backend->idleTimerDisabled);
  EXPECT_TRUE(app.isIdleTimerDisabled());
  EXPECT_EQ(app.bundleIdentifier(), "com.example.rellix");
  EXPECT_EQ(app.screen().scale, 2);
}

TEST_F(ApplicationTest, RemovedOrReleasedObserversAreNotTold) {
  Application& app = Application::sharedApplication();
  auto other = std::make_shared<Recorder>();
  app.addObserver(other);
  app.removeObserver(recorder);
  // Drops the test's only reference. Nothing can be read from this observer afterwards, so its
  // half of the test is that enterBackground gets through with it gone.
  other.reset();
  app.enterBackground();
  EXPECT_TRUE(recorder->messages.empty());
}

TEST(LinuxApplicationBackendTest, DeviceTokenIsKeptAcrossRunsInAPrivateFile) {
  // mkdtemp writes the name it chose over the X characters, so this has to be a writable array and
  // not a pointer to a literal.
  char folder[] = "/tmp/apptokenXXXXXX";
  ASSERT_NE(::mkdtemp(folder), nullptr);
  const std::string file = std::string(folder) + "/token";
  auto backend = std::make_shared<LinuxApplicationBackend>(file);
  Application::setBackendForTesting(backend);
  auto recorder = std::make_shared<Recorder>();
  Application& app = Application::sharedApplication();
  app.addObserver(recorder);
  app.registerForRemoteNotificationTypes(7);
  EXPECT_TRUE(recorder->token.empty());  // answered later, on the main queue
  MainLoop::drainMainQueue();
  ASSERT_EQ(recorder->token.size(), 32u);
  // A copy, because the second answer overwrites the recorder's token.
  const auto first = recorder->token;
  struct stat st {};
  ASSERT_EQ(::stat(file.c_str(), &st), 0);
  // The mask removes the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  app.registerForRemoteNotificationTypes(7);
  MainLoop::drainMainQueue();
  EXPECT_EQ(recorder->token, first);
  EXPECT_FALSE(backend->deviceModel().empty());
  ::unlink(file.c_str());
  ::rmdir(folder);
  // The application object outlives this test, so the backend whose token file was just deleted
  // must not stay installed.
  Application::setBackendForTesting(nullptr);
}

}  // namespace
}  // namespace plat
