// The XMPP client's sign-in over sockets that fail: for every n, the n-th
// send or the n-th receive of the stream fails. The client ends the stream
// with an error (never signed in), at once rather than at a time-out, and a
// new sign-in on sound sockets afterwards works.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "tests/Support/FailingSockets.h"
#include "tests/libdrellmobile/xmpp/ScriptedXmppServer.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace vesk {
namespace {

using namespace vesk::test;
using rellix::test::FailingSocketServer;

std::vector<ScriptStep> Login() {
  return {
      {"<stream:stream", ServerHeader() + kFeaturesSasl},
      {"</auth>", std::string(kSuccess)},
      {"</auth><stream:stream", ServerHeader("s2") + kFeaturesBind},
      {"<bind", BindResult("0", "alice@rellix.test/phone")},
      {"xmpp-session", SessionResult("1")},
  };
}

struct Outcome {
  bool opened = false;
  bool closed = false;
  XmppEngine::Error error = XmppEngine::ERROR_NONE;
};

struct Recorder : sigslot::has_slots<> {
  void On(XmppEngine::State state) {
    if (state == XmppEngine::STATE_OPEN) outcome.opened = true;
    if (state == XmppEngine::STATE_CLOSED) {
      outcome.closed = true;
      outcome.error = client->GetError(nullptr);
    }
  }
  XmppClient* client = nullptr;
  Outcome outcome;
};

// One sign-in against a new scripted server, its socket made by `sockets`.
// Waits for the stream to open or close; `open` is how long an opened
// stream is left running to see a late failure.
Outcome SignIn(drell_base::AutoThread* thread, drell_base::SocketServer* sockets) {
  ScriptedXmppServer server(Login());
  ThreadTaskRunner runner(thread);
  Recorder recorder;
  auto* client = new XmppClient(&runner);
  recorder.client = client;
  client->SignalStateChange.connect(&recorder, &Recorder::On);
  auto* socket = new KRMXmppAsyncSocket;
  EXPECT_TRUE(socket->Initialize(sockets));
  XmppClientSettings settings;
  settings.set_user("alice");
  settings.set_host("rellix.test");
  settings.set_auth_token("token");
  settings.set_resource("phone");
  settings.set_use_tls(TLS_ENABLED);
  settings.set_server(drell_base::SocketAddress("127.0.0.1", server.port()));
  EXPECT_EQ(client->Connect(settings, "", socket, new KRMXmppAuth(true, "chat")), XMPP_RETURN_OK);
  client->Start();
  // Well inside the server's ten seconds of waiting for each step: a
  // client that only notices at a ping or a time-out fails here.
  const bool ended = PumpUntil(thread, [&] { return recorder.outcome.opened || recorder.outcome.closed; }, 5000);
  EXPECT_TRUE(ended) << "the sign-in neither opened nor closed: " << server.received();
  Outcome outcome = recorder.outcome;
  runner.AbortAllChildren();
  runner.RunTasks();
  Drain(thread);
  return outcome;
}

TEST(XmppFailingSocketTest, EveryFailedSendOrReceiveOfASignInEndsTheStreamWithAnErrorAndARetryWorks) {
  drell_base::AutoThread thread;
  FailingSocketServer sockets(thread.socketserver());
  for (FailingSocketServer::Call call : {FailingSocketServer::Call::Send, FailingSocketServer::Call::Receive}) {
    int failingRuns = 0;
    bool ended = false;
    for (int64_t n = 1; n <= 50 && !ended; ++n) {
      SCOPED_TRACE(std::string(FailingSocketServer::name(call)) + " " + std::to_string(n));
      sockets.arm(call, n);
      const Outcome failing = SignIn(&thread, &sockets);
      const bool failed = sockets.failures() > 0;
      sockets.disarm();
      if (!failed) {
        EXPECT_TRUE(failing.opened) << "nothing failed, yet the sign-in did not open";
        ended = true;
        continue;
      }
      ++failingRuns;
      EXPECT_FALSE(failing.opened) << "signed in over a stream that failed";
      EXPECT_TRUE(failing.closed) << "a failed socket call left the stream open";
      EXPECT_NE(failing.error, XmppEngine::ERROR_NONE) << "a failed stream closed as if all was well";

      const Outcome retry = SignIn(&thread, &sockets);
      EXPECT_TRUE(retry.opened) << "a sign-in after the failure did not open";
    }
    EXPECT_TRUE(ended) << FailingSocketServer::name(call) << ": still failing calls after 50";
    EXPECT_GT(failingRuns, 0) << FailingSocketServer::name(call) << ": no call was ever failed";
  }
}

}  // namespace
}  // namespace vesk
