// The client, its socket and its engine against a scripted server over real
// loopback TCP: the faults end the stream with their error, at once.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/libdrellmobile/xmpp/ScriptedXmppServer.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace vesk {
namespace {

using namespace vesk::test;

// Keeps every state the client goes through and, at the close, the error it ended with.
struct StateRecorder : sigslot::has_slots<> {
  void On(XmppEngine::State state) {
    states.push_back(state);
    // The error is read inside the callback because the runner may delete the client once it has
    // closed; afterwards the pointer must not be used.
    if (state == XmppEngine::STATE_CLOSED) error = client->GetError(&subcode);
  }
  // Has to be set before the client starts, since On uses it without a check.
  XmppClient* client = nullptr;
  std::vector<XmppEngine::State> states;
  XmppEngine::Error error = XmppEngine::ERROR_NONE;
  int subcode = 0;
};

TEST(ScriptedServerTest, FaultsOverTcpEndTheStreamWithTheirError) {
  const std::string auth_end = "</auth>";
  // After SASL success the client opens a second stream: the script waits
  // for the bind request, which comes after that header.
  const std::vector<ScriptStep> login = {
      {"<stream:stream", ServerHeader() + kFeaturesSasl},
      {auth_end, std::string(kSuccess)},
      {"</auth><stream:stream", ServerHeader("s2") + kFeaturesBind},
      {"<bind", BindResult("0", "alice@rellix.test/phone")},
      {"xmpp-session", SessionResult("1")},
  };
  // A server script and the error that the client must report when it has been played.
  struct Case {
    const char* name;
    std::vector<ScriptStep> script;
    XmppEngine::Error error;
  };
  // Appends to a copy of login, so every case built with it starts from the same full sign-in and
  // fails on an open stream.
  auto after_login = [&](std::vector<ScriptStep> more) {
    std::vector<ScriptStep> all = login;
    all.insert(all.end(), more.begin(), more.end());
    return all;
  };
  // The first three cases fail after sign-in and the last two during it. In the challenge case the
  // client answers with an abort, and the server's failure then reads as ERROR_UNAUTHORIZED.
  const std::vector<Case> cases = {
      {"closed mid-stanza", after_login({{"", "<message from='bob@rellix.test/x'><body>hal", true}}),
       XmppEngine::ERROR_CONNECTION_CLOSED},
      {"stream error", after_login({{"", "<stream:error><system-shutdown xmlns='urn:ietf:params:xml:ns:xmpp-streams'/>"
                                         "</stream:error>"}}),
       XmppEngine::ERROR_STREAM},
      {"bad XML", after_login({{"", "<message><body>a</bod></message>"}}), XmppEngine::ERROR_XML},
      {"SASL challenge then failure",
       {{"<stream:stream", ServerHeader() + kFeaturesSasl},
        {auth_end, "<challenge xmlns='urn:ietf:params:xml:ns:xmpp-sasl'>bW9yZT8=</challenge>"},
        {"<abort", "<failure xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><aborted/></failure>"}},
       XmppEngine::ERROR_UNAUTHORIZED},
      {"closed before the features", {{"<stream:stream", ServerHeader(), true}}, XmppEngine::ERROR_CONNECTION_CLOSED},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedXmppServer server(c.script);
    // Thread, runner and recorder are new for each case, so no state or late message carries over
    // to the next.
    drell_base::AutoThread thread;
    ThreadTaskRunner runner(&thread);
    StateRecorder recorder;
    auto* client = new XmppClient(&runner);
    recorder.client = client;
    client->SignalStateChange.connect(&recorder, &StateRecorder::On);
    auto* socket = new KRMXmppAsyncSocket;
    ASSERT_TRUE(socket->Initialize(thread.socketserver()));
    XmppClientSettings settings;
    settings.set_user("alice");
    settings.set_host("rellix.test");
    settings.set_auth_token("token");
    settings.set_resource("phone");
    settings.set_use_tls(TLS_ENABLED);
    settings.set_server(drell_base::SocketAddress("127.0.0.1", server.port()));
    ASSERT_EQ(client->Connect(settings, "", socket, new KRMXmppAuth(true, "chat")), XMPP_RETURN_OK);
    client->Start();
    // Waits for the last state to be CLOSED; on a time-out, the message shows what the server had
    // received so far.
    ASSERT_TRUE(PumpUntil(&thread, [&] {
      return !recorder.states.empty() && recorder.states.back() == XmppEngine::STATE_CLOSED;
    }, 10000)) << server.received();
    EXPECT_EQ(recorder.error, c.error) << server.received();
    // The right error could also come from a stream that broke too early; a completed script shows
    // that the client got as far as the intended fault.
    EXPECT_TRUE(server.scriptCompleted());
    // Aborted tasks still need a pass of the runner to be cleared, and messages already posted are
    // drained while the recorder, runner and thread they may refer to still exist.
    runner.AbortAllChildren();
    runner.RunTasks();
    Drain(&thread);
  }
}

}  // namespace
}  // namespace vesk
