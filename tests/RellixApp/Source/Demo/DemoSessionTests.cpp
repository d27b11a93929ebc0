// The main job's demo flow, end to end against the stand-ins, prosody and
// the push component on loopback: the demo account signs in through the
// provider's page, syncs, makes a group with two others, sends a message
// and a photo, and the others' answers come back over the push channel
// before the list is shown. And the start-up refusals, which need no server.
#include <gtest/gtest.h>
#include <stdlib.h>

#include "Common/Source/KRCAsyncQueues.h"
#include "Platform/Application/Application.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/URLConnection.h"
#include "RellixApp/Source/Demo/DemoSession.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/XmppPeers.h"

namespace {

using namespace rellix::test;

constexpr int64_t kSecond = 1000000000LL;

// Sets an environment variable for one test and puts the old value back.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_.c_str(), old_->c_str(), 1);
    } else {
      unsetenv(name_.c_str());
    }
  }

 private:
  std::string name_;
  std::optional<std::string> old_;
};

size_t count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class DemoSessionFlow : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    RELLIX_REQUIRE_PEER("prosody");
    RELLIX_REQUIRE_PEER("openssl");
    ASSERT_TRUE(standins.ok());
    plat::UserDefaults::resetStandardUserDefaults();
    plat::Application::setBackendForTesting(std::make_shared<plat::ScriptedApplicationBackend>());
    std::string error;
    ASSERT_TRUE(vesk::test::StartPushPeers(standins, prosody, &push, &error)) << error;
  }
  void TearDown() override {
    if (session) session->stop();
    session.reset();
    KRCSharedAsyncQueues()->waitForSignalingThreadFinish();
    plat::pumpMainQueueUntilIdle();
    push.reset();
    prosody.Stop();
    plat::Application::setBackendForTesting(nullptr);
    plat::UserDefaults::resetStandardUserDefaults();
  }
  void makePerson(const std::string& email, const std::string& name, const std::string& password) {
    vesk::test::Control(standins.control() + "/people", "POST",
                        nlohmann::json{{"email", email}, {"password", password}, {"displayName", name}}.dump());
    vesk::test::Control(standins.control() + "/people/" + email, "POST", R"({"configBits": {"5": true, "6": true}})");
  }
  DemoSessionOptions options() const {
    DemoSessionOptions o;
    o.addressesFile = standins.stateDir() + "/addresses.json";
    o.xmppServer = "127.0.0.1:" + std::to_string(prosody.clientPort());
    o.pushSenderJid = "push.rellix.test";
    o.xmppCAFile = prosody.caFile();
    o.account = "demo@rellix.test";
    o.others = {"alex@rellix.test", "sam@rellix.test"};
    o.timeoutSeconds = 100;
    return o;
  }

  vesk::test::Standins standins;
  rellix::test::ProsodyServer prosody;
  std::unique_ptr<vesk::test::PushComponent> push;
  TemporaryHome home{"demo-session"};
  ScopedTestAnalytics analytics;
  std::unique_ptr<DemoSession> session;
};

TEST_F(DemoSessionFlow, TheGroupsAnswersArriveByPushAndTheListShowsEveryone) {
  makePerson("demo@rellix.test", "Demo User", "demo-secret");
  makePerson("alex@rellix.test", "Alex Rivera", "alex-secret");
  makePerson("sam@rellix.test", "Sam Chen", "sam-secret");
  // A conversation from before the account came to this device, for the
  // first sync to bring.
  auto earlier = vesk::test::Control(
      standins.control() + "/conversations", "POST",
      R"({"creator":"alex@rellix.test","type":1,"participants":["demo@rellix.test"],"status":"active"})");
  ASSERT_TRUE(earlier.is_object() && earlier.contains("id"));
  vesk::test::Control(standins.control() + "/conversations/" + earlier["id"].get<std::string>() + "/messages", "POST",
                      R"({"sender":"alex@rellix.test","text":"Are you on here yet?"})");

  ScopedEnvironment password("RELLIX_DEMO_PASSWORD", "demo-secret");
  session = std::make_unique<DemoSession>(KRCSharedAsyncQueues());
  ASSERT_TRUE(session->start(options()));
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return session->succeeded(); }, 90 * kSecond))
      << push->log() << prosody.LogTail();

  // Alex's message, Sam's photo and Sam's rename: none came by a sync.
  EXPECT_EQ(session->answerPaths(), (std::vector<std::string>{"push", "push", "push"}));
  const std::string& report = session->report();
  for (const char* shown : {"\"Saturday trip\" (group with ", "Demo User: \"Hi both, shall we meet on Saturday?\"",
                            "Demo User: a photo (64x48) \"The place I mean\"", "Alex Rivera: \"Saturday works for me!\"",
                            "Sam Chen: a photo (40x30) \"Here is the way there\"",
                            "Sam Chen renamed the conversation to \"Saturday trip\"",
                            "a one-to-one conversation (with ", "Alex Rivera: \"Are you on here yet?\""}) {
    EXPECT_NE(report.find(shown), std::string::npos) << shown << " missing from\n" << report;
  }
  // The group is the newest conversation, listed first; no ids stand in
  // for names.
  EXPECT_LT(report.find("Saturday trip"), report.find("one-to-one"));
  EXPECT_EQ(report.find("someone"), std::string::npos) << report;

  // Printed as new pushes: the others' answers, not Alex's earlier message
  // (the push service holds it until the account listens, but the first
  // sync brought it) nor the account's own sends coming back.
  std::string pushes;
  for (const auto& text : session->printedPushes()) pushes += text;
  for (const char* shown : {"\"Saturday works for me!\"", "\"Here is the way there\"", "to \"Saturday trip\""}) {
    EXPECT_EQ(count(pushes, shown), 1u) << shown << " in\n" << pushes;
  }
  for (const char* old : {"Are you on here yet?", "Hi both, shall we meet on Saturday?"}) {
    EXPECT_EQ(pushes.find(old), std::string::npos) << old << " in\n" << pushes;
  }
  // Told as a reader needs it: the people added are not listed again as
  // the group they were added to, and read positions are no news.
  for (const char* internal : {" to the group of ", "watermark", "typing"}) {
    EXPECT_EQ(pushes.find(internal), std::string::npos) << internal << " in\n" << pushes;
  }
}

// With --stay the session stays online after the list: what someone writes
// next is printed as it arrives, and stop() still takes everything down.
TEST_F(DemoSessionFlow, StayingOnlineShowsWhatArrivesAfterTheList) {
  makePerson("demo@rellix.test", "Demo User", "demo-secret");
  makePerson("alex@rellix.test", "Alex Rivera", "alex-secret");
  makePerson("sam@rellix.test", "Sam Chen", "sam-secret");
  ScopedEnvironment password("RELLIX_DEMO_PASSWORD", "demo-secret");
  auto o = options();
  o.stay = true;
  session = std::make_unique<DemoSession>(KRCSharedAsyncQueues());
  ASSERT_TRUE(session->start(o));
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return session->succeeded(); }, 80 * kSecond))
      << push->log() << prosody.LogTail();
  const auto group = session->report().substr(0, session->report().find('\n'));
  ASSERT_NE(group.find("Saturday trip"), std::string::npos) << session->report();

  // Alex writes again in the group.
  const std::string groupId = session->groupConversationId();
  ASSERT_FALSE(groupId.empty());
  vesk::test::Control(standins.control() + "/conversations/" + groupId + "/messages", "POST",
                      R"({"sender":"alex@rellix.test","text":"See you there"})");
  ASSERT_TRUE(plat::pumpMainQueueUntil(
      [&] {
        for (const auto& line : session->stayedEventLines()) {
          if (line.find("Alex Rivera: \"See you there\"") != std::string::npos) return true;
        }
        return false;
      },
      20 * kSecond));
  EXPECT_NE(session->stayedEventLines().back().find("\"Saturday trip\" (group with "), std::string::npos)
      << session->stayedEventLines().back();
  // Printed once: as a new event, not also as the push that brought it.
  std::string pushes;
  for (const auto& text : session->printedPushes()) pushes += text;
  EXPECT_EQ(pushes.find("See you there"), std::string::npos) << pushes;
}

// Pointed at services whose addresses file names no control endpoint, the
// session still signs in, makes the group through the person search and
// sends; the others' own answers (written here, as they would write them)
// reach it and are in the list.
TEST_F(DemoSessionFlow, WithoutAControlEndpointTheOthersAreFoundBySearchAndTheirOwnAnswersAwaited) {
  makePerson("demo@rellix.test", "Demo User", "demo-secret");
  makePerson("alex@rellix.test", "Alex Rivera", "alex-secret");
  makePerson("sam@rellix.test", "Sam Chen", "sam-secret");
  auto addresses = nlohmann::json::parse(*plat::files::readTextFile(standins.stateDir() + "/addresses.json", 1 << 20));
  ASSERT_TRUE(addresses["endpoints"].erase("control"));
  const std::string withoutControl = home.path() + "/elsewhere.json";
  ASSERT_TRUE(plat::files::writeAtomically(withoutControl, std::string_view(addresses.dump())));

  ScopedEnvironment password("RELLIX_DEMO_PASSWORD", "demo-secret");
  auto o = options();
  o.addressesFile = withoutControl;
  o.answerWaitSeconds = 60;
  session = std::make_unique<DemoSession>(KRCSharedAsyncQueues());
  ASSERT_TRUE(session->start(o));
  EXPECT_FALSE(session->playsTheOthers());
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return !session->groupConversationId().empty(); }, 60 * kSecond))
      << push->log() << prosody.LogTail();
  const std::string groupId = session->groupConversationId();
  vesk::test::Control(standins.control() + "/conversations/" + groupId + "/messages", "POST",
                      R"({"sender":"alex@rellix.test","text":"Saturday works for me!"})");
  vesk::test::Control(standins.control() + "/conversations/" + groupId + "/messages", "POST",
                      R"({"sender":"sam@rellix.test","text":"Me too"})");
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return session->succeeded(); }, 60 * kSecond))
      << push->log() << prosody.LogTail();

  EXPECT_EQ(session->answerPaths().size(), 2u);
  const std::string& report = session->report();
  for (const char* shown : {"Demo User: \"Hi both, shall we meet on Saturday?\"", "Demo User: a photo (64x48)",
                            "Alex Rivera: \"Saturday works for me!\"", "Sam Chen: \"Me too\""}) {
    EXPECT_NE(report.find(shown), std::string::npos) << shown << " missing from\n" << report;
  }
  // The group comes first, named after the people the search found.
  const std::string title = report.substr(0, report.find('\n'));
  for (const char* shown : {"(group with ", "Alex Rivera", "Sam Chen"}) {
    EXPECT_NE(title.find(shown), std::string::npos) << shown << " missing from " << title;
  }
}

// An addresses file that is whole apart from `control` (empty: left out),
// so a refusal comes from the fault a case is about. Its services are on a
// loopback port nothing listens on.
void writeAddresses(const std::string& path, const std::string& home, const std::string& control) {
  const std::string endpoints = control.empty() ? "{}" : R"({"control":")" + control + R"("})";
  const std::string text = R"({"caCertificate":")" + home + R"(/ca.pem","endpoints":)" + endpoints +
                           R"(,"oauth":{"clientId":"demo-client","clientSecret":"s"},)" +
                           R"("services":{"oauth":{"hostPort":"127.0.0.1:9"},"frontend":{"hostPort":"127.0.0.1:9"}}})";
  ASSERT_TRUE(plat::files::writeAtomically(path, std::string_view(text)));
}

// What start() refuses before it touches the model; none needs a server.
TEST(DemoSessionStart, RefusesWhatItCannotUse) {
  TemporaryHome home{"demo-refusals"};
  const std::string addresses = home.path() + "/addresses.json";
  auto write = [&](const std::string& control) { writeAddresses(addresses, home.path(), control); };
  struct Case {
    const char* what;
    std::string control;
    std::vector<std::string> others;
    const char* password;
    std::string xmpp;
  };
  // A missing or unusable control endpoint is no reason to refuse: those
  // rows fail only for their other fault.
  const Case cases[] = {
      {"no password, no control endpoint", "", {"a@x", "b@x"}, nullptr, "127.0.0.1:5222"},
      {"one other person, control off the machine", "http://192.0.2.7:4000/control", {"a@x"}, "pw",
       "127.0.0.1:5222"},
      {"no port, control over another scheme", "https://127.0.0.1:4000/control", {"a@x", "b@x"}, "pw", "127.0.0.1"},
      {"no password in the environment", "http://127.0.0.1:4000/control", {"a@x", "b@x"}, nullptr, "127.0.0.1:5222"},
      {"an empty password", "http://127.0.0.1:4000/control", {"a@x", "b@x"}, "", "127.0.0.1:5222"},
      {"one other person only", "http://127.0.0.1:4000/control", {"a@x"}, "pw", "127.0.0.1:5222"},
      {"an XMPP server without a port", "http://127.0.0.1:4000/control", {"a@x", "b@x"}, "pw", "127.0.0.1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write(c.control);
    ScopedEnvironment password("RELLIX_DEMO_PASSWORD", c.password);
    DemoSessionOptions options;
    options.addressesFile = addresses;
    options.xmppServer = c.xmpp;
    options.account = "demo@x";
    options.others = c.others;
    DemoSession session(KRCSharedAsyncQueues());
    EXPECT_FALSE(session.start(options));
    session.stop();
  }
  DemoSessionOptions missing;
  missing.addressesFile = home.path() + "/none.json";
  missing.xmppServer = "127.0.0.1:5222";
  missing.others = {"a@x", "b@x"};
  DemoSession session(KRCSharedAsyncQueues());
  EXPECT_FALSE(session.start(missing));
  session.stop();
}

// With no usable control endpoint the session starts all the same, only
// without playing the others; with none given, it makes no group at all.
TEST(DemoSessionStart, GoesOnWithoutAUsableControlEndpoint) {
  TemporaryHome home{"demo-no-control"};
  ScopedTestAnalytics analytics;
  plat::UserDefaults::resetStandardUserDefaults();
  plat::Application::setBackendForTesting(std::make_shared<plat::ScriptedApplicationBackend>());
  ScopedEnvironment password("RELLIX_DEMO_PASSWORD", "pw");
  const std::string addresses = home.path() + "/addresses.json";
  struct Case {
    const char* what;
    std::string control;
    std::vector<std::string> others;
    bool plays;
  };
  const Case cases[] = {
      {"no control endpoint", "", {"a@x", "b@x"}, false},
      {"no control endpoint and nobody else", "", {}, false},
      {"a control endpoint off the machine", "http://192.0.2.7:4000/control", {"a@x", "b@x"}, false},
      {"a control endpoint over another scheme", "https://127.0.0.1:4000/control", {"a@x", "b@x"}, false},
      {"a loopback control endpoint", "http://127.0.0.1:4000/control", {"a@x", "b@x"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    writeAddresses(addresses, home.path(), c.control);
    DemoSessionOptions options;
    options.addressesFile = addresses;
    options.xmppServer = "127.0.0.1:9";
    options.account = "demo@x";
    options.others = c.others;
    DemoSession session(KRCSharedAsyncQueues());
    EXPECT_TRUE(session.start(options));
    EXPECT_EQ(session.playsTheOthers(), c.plays);
    session.stop();
  }
  KRCSharedAsyncQueues()->waitForSignalingThreadFinish();
  plat::pumpMainQueueUntilIdle();
  plat::Application::setBackendForTesting(nullptr);
  plat::UserDefaults::resetStandardUserDefaults();
}

}  // namespace
