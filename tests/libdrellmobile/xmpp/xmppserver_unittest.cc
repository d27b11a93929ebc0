// The XMPP client against a real server: prosody on loopback with our token
// plug-in checking tokens against the stand-in OAuth server, STARTTLS
// required, and the stand-ins' push batches delivered through prosody by
// the push component.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/base/logging.h"
#include "libdrellmobile/base/xmlelement.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/kavorapushclient.h"
#include "libdrellmobile/xmpp/pingtask.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/XmppPeers.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace vesk {
namespace {

using namespace vesk::test;

// Shared by the server's component setting, the subscription and the sender check in PushRecorder,
// which have to agree for a push to be accepted.
constexpr char kPushDomain[] = "push.rellix.test";

// One signed-in (or failed) client on the test's thread.
class Connection : public sigslot::has_slots<> {
 public:
  Connection(drell_base::Thread* thread, drell_base::TaskRunner* runner, int port, const std::string& user,
             const std::string& token) {
    client = new XmppClient(runner);
    // Connected before the sign-in starts, so that no state change is missed.
    client->SignalStateChange.connect(this, &Connection::OnState);
    // XMPP_TEST_TRACE=1 prints the (censored) traffic when a test fails.
    if (std::getenv("XMPP_TEST_TRACE")) {
      drell_base::LogMessage::LogToDebug(drell_base::LS_VERBOSE);
      client->SignalLogInput.connect(this, &Connection::OnInput);
      client->SignalLogOutput.connect(this, &Connection::OnOutput);
    }
    // A constructor cannot return a result, so a sign-in that won't start is recorded as a test
    // failure here.
    EXPECT_TRUE(StartTokenSignIn(client, thread, port, user, token));
  }

  // Keeps every state for later checks. On closing, the error and subcode must be copied first,
  // because the client cannot be asked once it is gone; the tests therefore read error from the
  // Connection and use client only while it is open.
  void OnState(XmppEngine::State state) {
    states.push_back(state);
    if (state == XmppEngine::STATE_CLOSED) {
      error = client->GetError(&subcode);
      client = nullptr;  // the runner deletes it now
    }
  }
  // The precision limits printing to len bytes, so the buffer needs no terminating zero.
  void OnInput(const char* bytes, int len) { std::fprintf(stderr, "<<< %.*s\n", len, bytes); }
  void OnOutput(const char* bytes, int len) { std::fprintf(stderr, ">>> %.*s\n", len, bytes); }
  // Looks at the latest state. The empty check comes first because back() on an empty vector is
  // undefined.
  bool open() const { return !states.empty() && states.back() == XmppEngine::STATE_OPEN; }
  bool closed() const { return !states.empty() && states.back() == XmppEngine::STATE_CLOSED; }

  XmppClient* client = nullptr;
  std::vector<XmppEngine::State> states;
  XmppEngine::Error error = XmppEngine::ERROR_NONE;
  int subcode = 0;
};

class XmppServerTest : public XmppServerFixture {
 protected:
  void SetUp() override {
    // The component's domain goes into the options before prosody starts, so that the server knows
    // it from the beginning.
    startServers([](rellix::test::ProsodyOptions& options) { options.pushComponentDomain = kPushDomain; });
  }
  void TearDown() override { stopClients(); }

  // Returns once the login has opened or failed, or after 30 seconds with neither, so callers must
  // assert the outcome they expect. The Connection lives on the heap because the client's signals
  // are bound to its address.
  std::unique_ptr<Connection> SignIn(const std::string& user, const std::string& token) {
    auto c = std::make_unique<Connection>(&thread_, &runner_, prosody_.clientPort(), user, token);
    PumpUntil(&thread_, [&] { return c->open() || c->closed(); }, 30000);
    return c;
  }

};

// Counts IQ results of any kind and returns false, so the stanzas still reach whoever waits for
// them.
class PingCounter : public XmppStanzaHandler {
 public:
  bool HandleStanza(const XmlElement* stanza) override {
    if (stanza->Name() == QN_IQ && stanza->Attr(QN_TYPE) == "result") results++;
    return false;
  }
  int results = 0;
};

// A signal can connect only to an object derived from has_slots, which also disconnects itself
// when destroyed.
struct TimeoutCounter : sigslot::has_slots<> {
  int timeouts = 0;
  void On() { timeouts++; }
};

TEST_F(XmppServerTest, SignsInWithTokenBindsAndPingsAreAnswered) {
  const std::string token = standins_.AccountWithToken("alice@rellix.test", "Alice");
  ASSERT_FALSE(token.empty());
  auto alice = SignIn("alice", token);
  ASSERT_TRUE(alice->open()) << "error " << alice->error << "\n" << prosody_.LogTail();
  // Compared without the resource, which is checked only for being present.
  EXPECT_EQ(alice->client->jid().BareJid().Str(), "alice@rellix.test");
  EXPECT_FALSE(alice->client->jid().resource().empty());
  EXPECT_TRUE(alice->client->engine()->IsEncrypted());

  PingCounter answers;
  // At HL_PEEK the counter watches the ping's answer go by without taking it from the ping task.
  alice->client->engine()->AddStanzaHandler(&answers, HL_PEEK);
  auto* ping = new PingTask(alice->client, &thread_, 10000, 3000);
  TimeoutCounter timeouts;
  ping->SignalTimeout.connect(&timeouts, &TimeoutCounter::On);
  ping->Start();
  // Pumping the thread is what lets the ping go out and its answer come in; the wait ends at the
  // first result.
  EXPECT_TRUE(PumpUntil(&thread_, [&] { return answers.results >= 1; }, 3000));
  EXPECT_EQ(timeouts.timeouts, 0);
  // The counter is a local that dies before alice does, so the engine must let go of its pointer
  // first.
  alice->client->engine()->RemoveStanzaHandler(&answers);
}

TEST_F(XmppServerTest, WrongOrExpiredTokenFailsTheLoginAsUnauthorized) {
  const std::string token = standins_.AccountWithToken("bob@rellix.test", "Bob");
  ASSERT_FALSE(token.empty());
  // Three ways to fail, all with the same error: a made-up token, a valid token of another
  // account, and bob's own token after it has expired.
  auto wrong = SignIn("bob", "not-a-token");
  ASSERT_TRUE(wrong->closed());
  EXPECT_EQ(wrong->error, XmppEngine::ERROR_UNAUTHORIZED);

  // Someone else's valid token does not sign in as bob either.
  const std::string carol = standins_.AccountWithToken("carol@rellix.test", "Carol");
  auto borrowed = SignIn("bob", carol);
  ASSERT_TRUE(borrowed->closed());
  EXPECT_EQ(borrowed->error, XmppEngine::ERROR_UNAUTHORIZED);

  Control(standins_.control() + "/people/bob@rellix.test/tokens", "POST", R"({"action": "expire"})");
  auto expired = SignIn("bob", token);
  ASSERT_TRUE(expired->closed());
  EXPECT_EQ(expired->error, XmppEngine::ERROR_UNAUTHORIZED);
  // The final error would not reveal a session that opened briefly and was then closed; the list
  // of states does.
  EXPECT_EQ(std::count(expired->states.begin(), expired->states.end(), XmppEngine::STATE_OPEN), 0);
}

TEST_F(XmppServerTest, UntrustedCertificateFailsTheLoginNeverInTheClear) {
  const std::string token = standins_.AccountWithToken("dave@rellix.test", "Dave");
  // Trust only the stand-ins' CA, which did not sign prosody's certificate.
  KRMXmppSetTrustedCAFile(standins_.caFile());
  auto dave = SignIn("dave", token);
  ASSERT_TRUE(dave->closed());
  // Any error will do, since the point is that the login ends without a session and doesn't carry
  // on unencrypted.
  EXPECT_NE(dave->error, XmppEngine::ERROR_NONE);
  EXPECT_EQ(std::count(dave->states.begin(), dave->states.end(), XmppEngine::STATE_OPEN), 0);
}

// Adds to data and recipients together, so index i in both refers to the same push. The sender and
// channel are checked on every arrival.
struct PushRecorder : sigslot::has_slots<> {
  std::vector<std::string> data;
  std::vector<std::string> recipients;
  int subscribed = 0;
  void OnPush(KavoraPushClient*, const Subscription& s, const std::string& recipient, const std::string& d) {
    EXPECT_EQ(s.sender, kPushDomain);
    EXPECT_EQ(s.channel, "rellix");
    data.push_back(d);
    recipients.push_back(recipient);
  }
  void OnSubscribed(KavoraPushClient*) { subscribed++; }
};

TEST_F(XmppServerTest, PushBatchReachesItsAccountAndAStrangersIsIgnored) {
  // Set up before the clients sign in, with its log printed if it does not become ready.
  PushComponent component(standins_, prosody_);
  ASSERT_TRUE(component.ready()) << component.log();
  const std::string alice_token = standins_.AccountWithToken("alice@rellix.test", "Alice");
  const std::string mallory_token = standins_.AccountWithToken("mallory@rellix.test", "Mallory");
  auto alice = SignIn("alice", alice_token);
  auto mallory = SignIn("mallory", mallory_token);
  ASSERT_TRUE(alice->open()) << prosody_.LogTail(6000);
  ASSERT_TRUE(mallory->open()) << prosody_.LogTail(6000);

  PushRecorder recorder;
  // Declared after alice and recorder, so it is destroyed while the client and the recorder it
  // refers to still exist.
  KavoraPushClient push(alice->client);
  push.SignalNotificationReceived.connect(&recorder, &PushRecorder::OnPush);
  push.SignalSubscribed.connect(&recorder, &PushRecorder::OnSubscribed);
  push.Subscribe({{kPushDomain, "rellix"}});
  // Waits for the subscription to be confirmed; a change made earlier could be sent before the
  // client is listening.
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return recorder.subscribed == 1; }, 10000));

  // A stranger sends a message in the push form straight to alice's device.
  std::unique_ptr<XmlElement> forged(XmlElement::ForStr(
      "<message xmlns='jabber:client' to='" + alice->client->jid().Str() +
      "'><push xmlns='kavora:push' channel='rellix'><recipient>alice@rellix.test</recipient>"
      "<data>Zm9yZ2Vk</data></push></message>"));
  // The forged message copies the push form, channel and recipient. What gives it away is its
  // sender: mallory's JID instead of the push domain.
  mallory->client->SendStanza(forged.get());
  // The condition is never true, so this pumps for the full 300 ms and gives the forged message
  // time to arrive and be dropped.
  PumpUntil(&thread_, [] { return false; }, 300);

  // A real change for alice: a conversation made by mallory with her.
  nlohmann::json conversation =
      Control(standins_.control() + "/conversations", "POST",
              R"({"creator": "mallory@rellix.test", "participants": ["alice@rellix.test"], "status": "active"})");
  ASSERT_TRUE(conversation.is_object()) << conversation.dump();
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return !recorder.data.empty(); }, 15000));
  // Checks everything received, not just the first entry. A forged push that had been accepted
  // would sit in this list with its own data.
  for (size_t i = 0; i < recorder.data.size(); ++i) {
    EXPECT_NE(recorder.data[i], "Zm9yZ2Vk");
    EXPECT_EQ(recorder.recipients[i], "alice@rellix.test");
    std::string bytes;
    // Strict decoding refuses stray characters. The null argument means that the number of
    // characters used is not wanted.
    EXPECT_TRUE(drell_base::Base64::DecodeFromArray(recorder.data[i].data(), recorder.data[i].size(),
                                                    drell_base::Base64::DO_STRICT, &bytes, nullptr));
    EXPECT_FALSE(bytes.empty());
  }
}

TEST_F(XmppServerTest, ServerKilledMidSessionIsNoticedAndARestartedOneSignsInAgain) {
  const std::string token = standins_.AccountWithToken("erin@rellix.test", "Erin");
  auto erin = SignIn("erin", token);
  ASSERT_TRUE(erin->open());
  prosody_.Kill();
  // The closed socket is noticed at once, long before a ping would tell.
  ASSERT_TRUE(PumpUntil(&thread_, [&] { return erin->closed(); }, 2000));
  // Either error is right: a killed server's socket may end as an orderly close or as a reset,
  // depending on what was in flight.
  EXPECT_TRUE(erin->error == XmppEngine::ERROR_CONNECTION_CLOSED || erin->error == XmppEngine::ERROR_SOCKET)
      << erin->error;

  std::string error;
  ASSERT_TRUE(prosody_.Restart(&error)) << error;
  // A new Connection with the same token, since the old client is gone once its stream has closed.
  auto again = SignIn("erin", token);
  EXPECT_TRUE(again->open()) << "error " << again->error;
}

}  // namespace
}  // namespace vesk
