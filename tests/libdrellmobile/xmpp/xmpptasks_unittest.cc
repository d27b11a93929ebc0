// The client task over a scripted socket, and the tasks beneath it: IQ
// requests, ping and the push channel, with time in a virtual clock.
#include <gtest/gtest.h>

#include <errno.h>

#include <memory>
#include <cstring>
#include <regex>
#include <vector>

#include "libdrellmobile/base/base64.h"
#include "libdrellmobile/base/xmlelement.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/iqtask.h"
#include "libdrellmobile/xmpp/kavorapushclient.h"
#include "libdrellmobile/xmpp/pingtask.h"
#include "libdrellmobile/xmpp/saslcensor.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace vesk {
namespace {

using namespace vesk::test;

// Used both as the credential given to the client and as the text searched for in the logs, so the
// negative log checks look for what was really sent.
constexpr char kToken[] = "ya29.secret-access-token";

// Each test gets a client on a ScriptedSocket with time under a virtual clock. SetUp stops with
// the connect call made but unanswered; LogIn takes the stream to STATE_OPEN. Work queued on the
// thread runs when the test calls Drain, so a test decides what the client has seen before each
// check. The has_slots base lets the handlers below be connected to the client's signals.
class ClientFixture : public ::testing::Test, public sigslot::has_slots<> {
 protected:
  // runner_ receives the address of thread_, which is constructed first because it is declared
  // first.
  ClientFixture() : runner_(&thread_) {}

  void SetUp() override {
    client_ = new XmppClient(&runner_);
    // The handlers are connected before Connect and Start, so states_ begins with STATE_OPENING
    // and the logs hold the login from its first bytes.
    client_->SignalStateChange.connect(this, &ClientFixture::OnState);
    client_->SignalLogInput.connect(this, &ClientFixture::OnLogInput);
    client_->SignalLogOutput.connect(this, &ClientFixture::OnLogOutput);
    socket_ = new ScriptedSocket;
    XmppClientSettings settings;
    settings.set_user("alice");
    settings.set_host("rellix.test");
    settings.set_auth_mechanism("PLAIN");
    settings.set_auth_token(kToken);
    settings.set_resource("phone");
    settings.set_use_tls(TLS_ENABLED);
    settings.set_server(drell_base::SocketAddress("127.0.0.1", 5222));
    // The fixture never deletes the socket or the authenticator it hands over here. A failed
    // ASSERT in SetUp makes gtest skip the test body, so no test runs on a client that was not set
    // up.
    ASSERT_EQ(client_->Connect(settings, "", socket_, new KRMXmppAuth(true, "chat")), XMPP_RETURN_OK);
    client_->Start();
    // Runs the started client far enough to ask the socket to connect; LogIn relies on that when
    // it expects connect_calls to be 1.
    Drain(&thread_);
  }

  void TearDown() override {
    // The runner deletes the client and its tasks.
    client_ = nullptr;
  }

  // ASSERT macros return from the enclosing function, so this must return void, and a failure
  // leaves this helper rather than the test that called it.
  void LogIn() {
    ASSERT_EQ(socket_->connect_calls, 1);
    socket_->ConnectNow();
    DeliverLogin(socket_);
    Drain(&thread_);
    ASSERT_EQ(client_->GetState(), XmppEngine::STATE_OPEN);
  }

  // The id of the last `<iq` the client wrote.
  std::string LastIqId() {
    std::smatch m;
    // A local copy, because the regex iterators and their matches point into the string they
    // search and need it to stay unchanged during the loop.
    std::string written = socket_->written;
    std::string last;
    // [^>]* keeps the match inside one tag, and only double-quoted ids match: <iq type="get"
    // id="5"> yields 5. The answers that tests deliver use single quotes, but those go in through
    // Deliver and are not part of what is searched.
    std::regex re("<iq[^>]* id=\"([^\"]+)\"");
    for (auto it = std::sregex_iterator(written.begin(), written.end(), re); it != std::sregex_iterator(); ++it) {
      last = (*it)[1];
    }
    // Empty when no request was written, which is why a test may check the id before building an
    // answer from it.
    return last;
  }

  void OnState(XmppEngine::State state) { states_.push_back(state); }
  // Appended by length, since the signal passes a count and nothing here relies on a terminating
  // zero.
  void OnLogInput(const char* bytes, int len) { log_input_.append(bytes, len); }
  void OnLogOutput(const char* bytes, int len) { log_output_.append(bytes, len); }

  // Declaration order matters: members are destroyed in reverse, so the runner goes before the
  // thread it points to, and the clock outlives both.
  plat::ScopedVirtualClock clock_;
  drell_base::AutoThread thread_;
  ThreadTaskRunner runner_;
  XmppClient* client_ = nullptr;
  ScriptedSocket* socket_ = nullptr;
  std::vector<XmppEngine::State> states_;
  std::string log_input_;
  std::string log_output_;
};

TEST_F(ClientFixture, LogsInAndKeepsTheTokenOutOfTheLogSignals) {
  LogIn();
  EXPECT_EQ(client_->jid().Str(), "alice@rellix.test/phone");
  EXPECT_EQ(states_, (std::vector<XmppEngine::State>{XmppEngine::STATE_OPENING, XmppEngine::STATE_OPEN}));
  const std::string payload = drell_base::Base64::Encode(std::string("\0alice@rellix.test\0", 19) + kToken);
  // The server got the credentials; the log signals never did.
  EXPECT_NE(socket_->written.find(payload), std::string::npos);
  EXPECT_EQ(log_output_.find(payload), std::string::npos);
  EXPECT_EQ(log_output_.find(kToken), std::string::npos);
  // The settings ask for PLAIN, yet a token login is written as X-OAUTH2. These positive checks
  // also prove that the log was filled; on an empty log the negative ones above would pass without
  // testing anything.
  EXPECT_NE(log_output_.find("mechanism=\"X-OAUTH2\""), std::string::npos);
  EXPECT_NE(log_output_.find("[censored]</auth>"), std::string::npos);
  EXPECT_NE(log_input_.find("<success"), std::string::npos);
}

// A client given a password and no pre-login authenticator logs in with
// PLAIN; over a stream left unencrypted only when its settings allow plain
// text. The password never reaches the log signals.
TEST(XmppClientPasswordTest, PlainOverAnUnencryptedStreamOnlyWhenAllowed) {
  const std::string password = "hunter2-Pw";
  for (const bool allowPlain : {false, true}) {
    SCOPED_TRACE(allowPlain ? "plain allowed" : "plain not allowed");
    plat::ScopedVirtualClock clock;
    drell_base::AutoThread thread;
    ThreadTaskRunner runner(&thread);
    // The runner deletes a client that ended: what it says is kept here.
    auto* client = new XmppClient(&runner);
    // Declared outside the client's lifetime so that states, error and log text can still be read
    // after a failed login has ended it. The error starts at -1 to show whether the closed state
    // was ever reported.
    struct Watch : sigslot::has_slots<> {
      XmppClient* client = nullptr;
      std::string logged;
      std::vector<XmppEngine::State> states;
      int error = -1;
      void OnLog(const char* bytes, int len) { logged.append(bytes, len); }
      void OnState(XmppEngine::State state) {
        states.push_back(state);
        // GetError is read inside the callback because the client still exists there; after the
        // next Drain it may be deleted.
        if (state == XmppEngine::STATE_CLOSED) error = client->GetError(nullptr);
      }
    } watch;
    watch.client = client;
    client->SignalLogOutput.connect(&watch, &Watch::OnLog);
    client->SignalStateChange.connect(&watch, &Watch::OnState);
    auto* socket = new ScriptedSocket;
    XmppClientSettings settings;
    settings.set_user("alice");
    settings.set_host("rellix.test");
    settings.set_pass(drell_base::CryptString(password));
    settings.set_allow_plain(allowPlain);
    settings.set_resource("phone");
    // TLS_ENABLED lets the stream go on when the server offers no STARTTLS, so allow_plain alone
    // decides the outcome of the two passes.
    settings.set_use_tls(TLS_ENABLED);
    settings.set_server(drell_base::SocketAddress("127.0.0.1", 5222));
    // The null last argument is the case without a pre-login authenticator, leaving the client to
    // use the password from its settings.
    ASSERT_EQ(client->Connect(settings, "", socket, nullptr), XMPP_RETURN_OK);
    client->Start();
    Drain(&thread);
    socket->ConnectNow();
    socket->Deliver(ServerHeader() + kFeaturesSasl);  // no STARTTLS offered
    Drain(&thread);
    // Here the user name goes in without its domain, unlike the token login: zero byte, five
    // letters, zero byte make the length 7.
    const std::string payload = drell_base::Base64::Encode(std::string("\0alice\0", 7) + password);
    // (Past a failed login the client is gone: nothing below may touch it.)
    ASSERT_EQ(socket->written.find(payload) != std::string::npos, allowPlain) << socket->written;
    EXPECT_EQ(watch.logged.find(password), std::string::npos);
    EXPECT_EQ(watch.logged.find(payload), std::string::npos);
    // The refusal must come before anything is sent: no <auth element at all, and a close with
    // ERROR_AUTH straight from STATE_OPENING.
    if (!allowPlain) {
      EXPECT_EQ(socket->written.find("<auth"), std::string::npos);
      EXPECT_EQ(watch.states, (std::vector<XmppEngine::State>{XmppEngine::STATE_OPENING, XmppEngine::STATE_CLOSED}));
      EXPECT_EQ(watch.error, XmppEngine::ERROR_AUTH);
      continue;
    }
    // The order is that of an XMPP login: after SASL success the stream starts anew with a second
    // header, then come the resource binding and the session. kSuccess is wrapped in std::string
    // because the elements of the braced list must share one type for the loop to deduce it.
    for (const std::string& step : {std::string(kSuccess), ServerHeader("s2") + kFeaturesBind,
                                    BindResult("0", "alice@rellix.test/phone"), SessionResult("1")}) {
      socket->Deliver(step);
    }
    Drain(&thread);
    ASSERT_EQ(watch.states, (std::vector<XmppEngine::State>{XmppEngine::STATE_OPENING, XmppEngine::STATE_OPEN}));
    // Ends the open session and lets the runner finish with it while watch, runner and thread of
    // this pass are still in scope.
    client->Disconnect();
    Drain(&thread);
  }
}

// The cases fix the rules of the censor: the tag name must match whole, so <authx> is left alone;
// a self-closing <auth/> has nothing to hide; several payloads in one text are each replaced. Text
// cut off inside a payload is hidden to its end with no closing tag added, so "cut sh" becomes
// "[censored]".
TEST(SaslCensorTest, HidesEveryPayloadAndLeavesOtherTextAlone) {
  struct Case {
    const char* in;
    const char* out;  // null: unchanged
  } cases[] = {
      {"<message><body>auth</body></message>", nullptr},
      {"<auth mechanism='PLAIN'>c2VjcmV0</auth>", "<auth mechanism='PLAIN'>[censored]</auth>"},
      {"<a/><auth xmlns='x'>AAA</auth><b/><response>BBB</response>",
       "<a/><auth xmlns='x'>[censored]</auth><b/><response>[censored]</response>"},
      {"<auth mechanism='X'/>", nullptr},
      {"<authx>keep</authx>", nullptr},
      {"<auth mechanism='X'>cut sh", "<auth mechanism='X'>[censored]"},
      {"<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>ZGF0YQ==</success>",
       "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>[censored]</success>"},
  };
  for (const Case& c : cases) {
    std::string out;
    bool changed = CensorSaslPayload(c.in, std::strlen(c.in), &out);
    // The return value tells whether anything was replaced. When it is false the contents of out
    // are not checked, so callers should not read a meaning for them from this test.
    EXPECT_EQ(changed, c.out != nullptr) << c.in;
    if (c.out) {
      EXPECT_EQ(out, c.out) << c.in;
    }
  }
}

TEST_F(ClientFixture, PeerClosingIsNoticedAtOnce) {
  LogIn();
  // There is no Drain between this event and the checks, so a close that was merely queued for a
  // later run would fail here.
  socket_->PeerClosed(0);
  // No ping needed: the closed state is reported from the socket's event.
  ASSERT_EQ(states_.back(), XmppEngine::STATE_CLOSED);
  // A peer closing with code 0 is told apart from a socket failure, which the next test expects as
  // ERROR_SOCKET.
  EXPECT_EQ(client_->GetError(nullptr), XmppEngine::ERROR_CONNECTION_CLOSED);
}

TEST_F(ClientFixture, WriteFailureEndsTheStreamWithItsError) {
  LogIn();
  socket_->SignalError(EPIPE);
  ASSERT_EQ(states_.back(), XmppEngine::STATE_CLOSED);
  // Starts at 0 so that EPIPE can only have come from GetError, which passes on the errno value
  // the socket signalled.
  int subcode = 0;
  EXPECT_EQ(client_->GetError(&subcode), XmppEngine::ERROR_SOCKET);
  EXPECT_EQ(subcode, EPIPE);
}

TEST_F(ClientFixture, FailedConnectReportsClosedOnce) {
  // A second client whose socket cannot connect.
  XmppClient* client = new XmppClient(&runner_);
  std::vector<XmppEngine::State> states;
  struct Recorder : sigslot::has_slots<> {
    std::vector<XmppEngine::State>* states;
    void On(XmppEngine::State s) { states->push_back(s); }
  } recorder;
  recorder.states = &states;
  client->SignalStateChange.connect(&recorder, &Recorder::On);
  auto* socket = new ScriptedSocket;
  // Makes the scripted socket refuse its connect call, so the failure occurs when the client runs
  // and not in Connect.
  socket->connect_result = false;
  XmppClientSettings settings;
  settings.set_user("alice");
  settings.set_host("rellix.test");
  settings.set_auth_token("t");
  // Connect returns OK although the socket will fail: it accepts the settings, and the outcome
  // arrives later as a state change. A second Connect is refused even before Start.
  ASSERT_EQ(client->Connect(settings, "", socket, new KRMXmppAuth(true, "chat")), XMPP_RETURN_OK);
  EXPECT_EQ(client->Connect(settings, "", new ScriptedSocket, nullptr), XMPP_RETURN_BADSTATE);
  client->Start();
  Drain(&thread_);
  // Comparing the whole list checks two things: STATE_CLOSED came exactly once, and STATE_OPENING
  // was never reported for a socket that did not connect.
  EXPECT_EQ(states, std::vector<XmppEngine::State>{XmppEngine::STATE_CLOSED});
  // The failed client ended and the runner deleted it; the fixture's is left.
  EXPECT_EQ(runner_.task_count_for_testing(), 1u);
}

// The smallest useful IqTask: a get request with an empty query element, whose successful answers
// are counted. Errors and timeouts do not reach HandleResult; the tests observe them through
// SignalError.
class TestIqTask : public IqTask {
 public:
  // The runner deletes a finished task: results are counted outside it.
  TestIqTask(XmppTaskParentInterface* parent, const Jid& to, int* results)
      : IqTask(parent, STR_GET, to, new XmlElement(QName("urn:test", "query"), true)), results_(results) {}

 protected:
  void HandleResult(const XmlElement*) override { (*results_)++; }

 private:
  // Not owned. It points at a counter in the test body, which has to outlive the task.
  int* results_;
};

// SignalError serves two outcomes, told apart by its element: an error reply brings the stanza, a
// timeout brings null.
struct ErrorRecorder : sigslot::has_slots<> {
  int errors = 0;
  bool with_element = false;
  void On(IqTask*, const XmlElement* e) {
    errors++;
    with_element = e != nullptr;
  }
};

TEST_F(ClientFixture, IqRequestMatchesItsAnswerAndTimesOutInVirtualTime) {
  LogIn();
  int results = 0;
  // An empty Jid produces a request with no "to" attribute, as the expected text below shows; an
  // answer from the user's server domain is then accepted.
  auto* task = new TestIqTask(client_, Jid(), &results);
  ErrorRecorder errors;
  task->SignalError.connect(&errors, &ErrorRecorder::On);
  task->Start();
  Drain(&thread_);
  const std::string id = LastIqId();
  // Without this stop an empty id would go into the answers below and the later failures would
  // hide the cause.
  ASSERT_FALSE(id.empty());
  EXPECT_NE(socket_->written.find("<iq type=\"get\" id=\"" + id + "\"><query xmlns=\"urn:test\"/></iq>"),
            std::string::npos);
  // A "set" with our id is not an answer; one from the server's domain is.
  socket_->Deliver("<iq type='set' id='" + id + "' from='rellix.test'/>");
  Drain(&thread_);
  EXPECT_EQ(results, 0);
  socket_->Deliver("<iq type='result' id='" + id + "' from='rellix.test'/>");
  Drain(&thread_);
  // One result and no error: the earlier "set" stanza neither completed the task nor counted as a
  // failure.
  EXPECT_EQ(results, 1);
  EXPECT_EQ(errors.errors, 0);

  auto* late = new TestIqTask(client_, Jid("conference.rellix.test"), &results);
  ErrorRecorder late_errors;
  late->SignalError.connect(&late_errors, &ErrorRecorder::On);
  late->Start();
  Drain(&thread_);
  // The two steps bracket the timeout: nothing after 14.9 s, one error by 15.1 s. Each Drain lets
  // the task act on the new time, since moving the virtual clock is a separate step from running
  // the queue.
  plat::VirtualClock::advanceSeconds(14.9);
  Drain(&thread_);
  EXPECT_EQ(late_errors.errors, 0);
  plat::VirtualClock::advanceSeconds(0.2);
  Drain(&thread_);
  EXPECT_EQ(late_errors.errors, 1);
  EXPECT_FALSE(late_errors.with_element);
}

TEST_F(ClientFixture, IqErrorReplyCarriesItsErrorElement) {
  LogIn();
  int results = 0;
  // With an explicit recipient the answer has to come from that same address; the id alone is not
  // enough, as the reply from another sender shows.
  auto* task = new TestIqTask(client_, Jid("bob@rellix.test/x"), &results);
  ErrorRecorder errors;
  task->SignalError.connect(&errors, &ErrorRecorder::On);
  task->Start();
  Drain(&thread_);
  const std::string id = LastIqId();
  // From another sender: not ours.
  socket_->Deliver("<iq type='error' id='" + id + "' from='eve@rellix.test/x'><error type='cancel'/></iq>");
  Drain(&thread_);
  EXPECT_EQ(errors.errors, 0);
  socket_->Deliver("<iq type='error' id='" + id + "' from='bob@rellix.test/x'><error type='cancel'/></iq>");
  Drain(&thread_);
  EXPECT_EQ(errors.errors, 1);
  EXPECT_TRUE(errors.with_element);
}

struct TimeoutCounter : sigslot::has_slots<> {
  int timeouts = 0;
  void On() { timeouts++; }
};

TEST_F(ClientFixture, PingEveryPeriodAndTimeOutWhenUnanswered) {
  LogIn();
  // Period and timeout are in milliseconds: a ping every 10 s, each with 3 s to be answered.
  auto* ping = new PingTask(client_, &thread_, 10000, 3000);
  TimeoutCounter counter;
  ping->SignalTimeout.connect(&counter, &TimeoutCounter::On);
  ping->Start();
  Drain(&thread_);
  // Counts the pings written so far. The capture by reference makes each call search the current
  // text, and moving on by one from each hit keeps the loop advancing.
  auto pings = [&] {
    size_t n = 0;
    for (size_t pos = socket_->written.find("urn:xmpp:ping"); pos != std::string::npos;
         pos = socket_->written.find("urn:xmpp:ping", pos + 1)) {
      n++;
    }
    return n;
  };
  ASSERT_EQ(pings(), 1u);
  const std::string id = LastIqId();
  // An error answer counts as an answer.
  socket_->Deliver("<iq type='error' id='" + id + "' from='rellix.test'/>");
  Drain(&thread_);
  plat::VirtualClock::advanceSeconds(3.5);
  Drain(&thread_);
  EXPECT_EQ(counter.timeouts, 0);
  EXPECT_EQ(pings(), 1u);
  plat::VirtualClock::advanceSeconds(6.6);
  Drain(&thread_);
  ASSERT_EQ(pings(), 2u);
  EXPECT_EQ(LastIqId(), id);  // every ping of a task carries its id
  // This one goes unanswered.
  plat::VirtualClock::advanceSeconds(2.9);
  Drain(&thread_);
  EXPECT_EQ(counter.timeouts, 0);
  plat::VirtualClock::advanceSeconds(0.2);
  Drain(&thread_);
  EXPECT_EQ(counter.timeouts, 1);
  // Thirty seconds is three more periods, yet no further ping or timeout follows: the task stops
  // after the first unanswered ping.
  plat::VirtualClock::advanceSeconds(30);
  Drain(&thread_);
  EXPECT_EQ(counter.timeouts, 1);
  EXPECT_EQ(pings(), 2u);
}

TEST_F(ClientFixture, LateAnswerTakenBeforeTheDeadlineCheck) {
  LogIn();
  auto* ping = new PingTask(client_, &thread_, 10000, 3000);
  TimeoutCounter counter;
  ping->SignalTimeout.connect(&counter, &TimeoutCounter::On);
  ping->Start();
  Drain(&thread_);
  const std::string id = LastIqId();
  // The deadline passes before the task runs again, but the answer is
  // already queued when it does.
  plat::VirtualClock::advanceSeconds(3.1);
  // Delivered without a Drain since the clock moved. A Drain in between would let the task find
  // the deadline passed with no answer queued, which is a different case.
  socket_->Deliver("<iq type='result' id='" + id + "' from='rellix.test'/>");
  Drain(&thread_);
  EXPECT_EQ(counter.timeouts, 0);
}

TEST_F(ClientFixture, PingWithPeriodShorterThanTimeoutNeverPings) {
  LogIn();
  // The period of 1 s is below the 3 s timeout, so a new ping would fall due before the last one
  // could expire. The task then writes nothing, even though it was started.
  auto* ping = new PingTask(client_, &thread_, 1000, 3000);
  ping->Start();
  Drain(&thread_);
  EXPECT_EQ(socket_->written.find("urn:xmpp:ping"), std::string::npos);
}

struct PushRecorder : sigslot::has_slots<> {
  std::vector<std::string> pushes;
  int subscribed = 0;
  int subscription_errors = 0;
  void OnPush(KavoraPushClient*, const Subscription& s, const std::string& recipient, const std::string& data) {
    // Joins the fields so that one comparison covers all of them; an empty recipient shows as two
    // bars in a row. The sender reported is the one written in the message, not the one
    // subscribed: a later test subscribes to other.rellix.test and gets other.rellix.test/any.
    pushes.push_back(s.sender + "|" + s.channel + "|" + recipient + "|" + data);
  }
  void OnSubscribed(KavoraPushClient*) { subscribed++; }
  void OnError(KavoraPushClient*, const XmlElement*) { subscription_errors++; }
};

// Builds one push message as the server would send it. An empty recipient leaves the element out
// altogether, and values go in unescaped, so they must be plain XML text.
std::string Push(const std::string& from, const std::string& channel, const std::string& data,
                 const std::string& recipient = "") {
  std::string r = recipient.empty() ? "" : "<recipient>" + recipient + "</recipient>";
  return "<message from='" + from + "' to='alice@rellix.test/phone'><push xmlns='kavora:push' channel='" + channel +
         "'>" + r + "<data>" + data + "</data></push></message>";
}

TEST_F(ClientFixture, PushChannelSubscribesAndDeliversOnlyFromItsSender) {
  LogIn();
  PushRecorder recorder;
  auto push = std::make_unique<KavoraPushClient>(client_);
  push->SignalNotificationReceived.connect(&recorder, &PushRecorder::OnPush);
  push->SignalSubscribed.connect(&recorder, &PushRecorder::OnSubscribed);
  push->SignalSubscriptionError.connect(&recorder, &PushRecorder::OnError);
  // Both subscriptions travel in a single request, in the order given, addressed to the user's own
  // bare JID; the answer has to come from that address.
  push->Subscribe({{"push.rellix.test", "rellix"}, {"other.rellix.test", "second"}});
  Drain(&thread_);
  const std::string id = LastIqId();
  EXPECT_NE(socket_->written.find("<iq type=\"set\" to=\"alice@rellix.test\" id=\"" + id +
                                  "\"><subscribe xmlns=\"kavora:push\"><item channel=\"rellix\" "
                                  "from=\"push.rellix.test\"/><item channel=\"second\" from=\"other.rellix.test\"/>"
                                  "</subscribe></iq>"),
            std::string::npos)
      << socket_->written;
  socket_->Deliver("<iq type='result' id='" + id + "' from='alice@rellix.test'/>");
  Drain(&thread_);
  EXPECT_EQ(recorder.subscribed, 1);

  // Three pushes in one read arrive in order; a stranger's, one on a channel
  // we did not ask for and malformed ones are not delivered.
  socket_->Deliver(Push("push.rellix.test", "rellix", "AQ==", "alice@rellix.test") +
                   Push("mallory@rellix.test/x", "rellix", "BAD=") + Push("push.rellix.test", "second", "BAD=") +
                   "<message from='push.rellix.test'><push xmlns='kavora:push'><data>BAD=</data></push></message>" +
                   "<message><push xmlns='kavora:push' channel='rellix'><data>BAD=</data></push></message>" +
                   Push("push.rellix.test", "rellix", "Ag==") + Push("other.rellix.test", "second", "Aw=="));
  // Sender and channel are matched as a pair: "second" was subscribed, but for other.rellix.test,
  // so the same channel from push.rellix.test is dropped. Of the seven stanzas three remain, and
  // BAD= marks the payloads that must not show up.
  Drain(&thread_);
  EXPECT_EQ(recorder.pushes, (std::vector<std::string>{"push.rellix.test|rellix|alice@rellix.test|AQ==",
                                                        "push.rellix.test|rellix||Ag==",
                                                        "other.rellix.test|second||Aw=="}));
  // Dropped pushes are silent; they do not count as subscription errors.
  EXPECT_EQ(recorder.subscription_errors, 0);
}

// A sender subscribed with a resource pushes from that resource only:
// another resource of the same bare JID, or the bare JID itself, is someone
// else. A sender subscribed without one may push from any of its resources.
TEST_F(ClientFixture, PushChannelSubscribedToAFullJidTakesOnlyThatResource) {
  LogIn();
  PushRecorder recorder;
  auto push = std::make_unique<KavoraPushClient>(client_);
  push->SignalNotificationReceived.connect(&recorder, &PushRecorder::OnPush);
  push->Subscribe({{"push.rellix.test/hub", "rellix"}, {"other.rellix.test", "second"}});
  Drain(&thread_);
  socket_->Deliver("<iq type='result' id='" + LastIqId() + "' from='alice@rellix.test'/>");
  socket_->Deliver(Push("push.rellix.test/spare", "rellix", "BAD=") + Push("push.rellix.test", "rellix", "BAD=") +
                   Push("push.rellix.test/HUB", "rellix", "BAD=") + Push("push.rellix.test/hub", "second", "BAD=") +
                   Push("PUSH.rellix.test/hub", "rellix", "AQ==") + Push("other.rellix.test/any", "second", "Ag=="));
  Drain(&thread_);
  // Domains compare without regard to case, resources with it: PUSH.rellix.test/hub is accepted
  // for push.rellix.test/hub, while push.rellix.test/HUB is not.
  EXPECT_EQ(recorder.pushes, (std::vector<std::string>{"PUSH.rellix.test/hub|rellix||AQ==",
                                                        "other.rellix.test/any|second||Ag=="}));
}

// There is nothing to EXPECT here: the test passes when both orders of destruction run through
// without a crash.
TEST_F(ClientFixture, PushClientOutlivedByItsTasksOrNot) {
  LogIn();
  {
    // The subscription is never answered, so its tasks are still waiting when the scope destroys
    // the push client; the Drain after the scope runs them without it.
    auto push = std::make_unique<KavoraPushClient>(client_);
    push->Subscribe({{"push.rellix.test", "rellix"}});
    Drain(&thread_);
  }
  Drain(&thread_);
  // The other order: the client (and with it the tasks) ends first.
  auto push = std::make_unique<KavoraPushClient>(client_);
  push->Subscribe({{"push.rellix.test", "rellix"}});
  Drain(&thread_);
  // The runner deletes the ended client during the next Drain, so client_ must not be used from
  // there on. The push client is then destroyed with the client and its tasks already gone.
  client_->Disconnect();
  Drain(&thread_);
  push.reset();
}

}  // namespace
}  // namespace vesk

namespace vesk {
namespace {

// The rows show when the primary name replaces the user's domain: the server is a listed name, or
// its host name falls under the configured suffix. An unlisted address keeps the user's domain,
// and so does a user in a consumer domain, even on a listed server: mail.example stays
// mail.example.
TEST(XmppClientCertificateTest, MakerServersAreCheckedAgainstThePrimaryName) {
  XmppCertificateNames names;
  names.primary_server = "talk.example.com";
  names.server_names = {"talk.example.com", "talk.l.example.com", "talkx.example.com", "talkx.l.example.com"};
  names.consumer_domains = {"mail.example", "othermail.example"};
  // The names are set on the class and so hold for every client in the process, which is why the
  // test puts back an empty set at its end.
  XmppClient::SetCertificateNames(names);
  struct Case {
    const char* server;
    const char* user_domain;
    const char* hostname_suffix;
    const char* expected_name;
  } cases[] = {
      {"talk.l.example.com", "example.org", "", "talk.example.com"},
      {"10.0.0.1", "example.org", "", "example.org"},
      {"talk.example.com", "mail.example", "", "mail.example"},
      {"xmpp3.example.net", "example.org", "example.net", "talk.example.com"},
  };
  for (const Case& c : cases) {
    drell_base::AutoThread thread;
    ThreadTaskRunner runner(&thread);
    auto* client = new XmppClient(&runner);
    auto* socket = new ScriptedSocket;
    XmppClientSettings settings;
    settings.set_user("alice");
    settings.set_host(c.user_domain);
    settings.set_auth_token("t");
    settings.set_use_tls(TLS_REQUIRED);
    settings.set_tls_server_hostname(c.hostname_suffix);
    settings.set_server(drell_base::SocketAddress(c.server, 5222));
    ASSERT_EQ(client->Connect(settings, "", socket, new KRMXmppAuth(true, "chat")), XMPP_RETURN_OK);
    client->Start();
    Drain(&thread);
    socket->ConnectNow();
    // The stream still goes to the user's domain; only the certificate
    // check may name the primary server.
    EXPECT_NE(socket->written.find(std::string("to=\"") + c.user_domain + "\""), std::string::npos) << c.server;
    // With STARTTLS offered and the go-ahead delivered, the client starts TLS on the socket, which
    // records in tls_domain the name the certificate is to be checked against.
    socket->Deliver(ServerHeader() + kFeaturesTls);
    socket->Deliver(kProceed);
    EXPECT_EQ(socket->tls_domain, c.expected_name) << c.server;
    client->Disconnect();
    Drain(&thread);
  }
  XmppClient::SetCertificateNames(XmppCertificateNames());
}

}  // namespace
}  // namespace vesk
