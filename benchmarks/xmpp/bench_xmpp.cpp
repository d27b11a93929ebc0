// Stanzas per second through the XMPP stack. BM_StanzasThroughProsody: one
// client sends messages to another through prosody on loopback; the time
// runs until the receiver's stanza handler has seen them all, so it covers
// both engines, TLS both ways and the server's routing. BM_EngineInput: the
// receiving half alone, the same stanzas handed to an open engine in memory.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>
#include <string>

#include "benchmarks/support/MedianReporter.h"
#include "libdrellmobile/base/xmlelement.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppHelperObjects.h"
#include "libdrellmobile/xmpp/constants.h"
#include "libdrellmobile/xmpp/xmppclient.h"
#include "libdrellmobile/xmpp/xmppengineimpl.h"
#include "tests/Support/XmppPeers.h"
#include "tests/libdrellmobile/xmpp/XmppTestUtil.h"

namespace {

using namespace vesk;
using namespace vesk::test;

constexpr int kBatch = 1000;

class MessageCounter : public XmppStanzaHandler {
 public:
  bool HandleStanza(const XmlElement* stanza) override {
    if (stanza->Name() != QN_MESSAGE) return false;
    count++;
    return true;
  }
  long count = 0;
};

struct Peer : sigslot::has_slots<> {
  void OnState(XmppEngine::State s) { state = s; }
  XmppClient* client = nullptr;
  XmppEngine::State state = XmppEngine::STATE_NONE;
};

// Everything the prosody benchmark needs, made once.
struct World {
  Standins standins;
  rellix::test::ProsodyServer prosody;
  drell_base::AutoThread thread;
  ThreadTaskRunner runner{&thread};
  Peer alice, bob;
  MessageCounter received;
  bool ok = false;
  std::string error;

  World() {
    if (!standins.ok()) {
      error = "the stand-ins did not start";
      return;
    }
    rellix::test::ProsodyOptions options;
    options.userInfoUrl = standins.userInfoUrl();
    if (size_t at = options.userInfoUrl.find("127.0.0.1"); at != std::string::npos) {
      options.userInfoUrl.replace(at, 9, "localhost");
    }
    options.userInfoCAFile = standins.caFile();
    if (!prosody.Start(options, &error)) return;
    KRMXmppSetTrustedCAFile(prosody.caFile());
    KRMXmppInitializeSSL();
    if (!SignIn(&alice, "alice") || !SignIn(&bob, "bob")) {
      error = "sign-in failed";
      return;
    }
    bob.client->engine()->AddStanzaHandler(&received, HL_TYPE);
    ok = true;
  }

  bool SignIn(Peer* peer, const std::string& user) {
    const std::string token = standins.AccountWithToken(user + "@rellix.test", user);
    peer->client = new XmppClient(&runner);
    peer->client->SignalStateChange.connect(peer, &Peer::OnState);
    auto* socket = new KRMXmppAsyncSocket;
    socket->Initialize(thread.socketserver());
    XmppClientSettings settings;
    settings.set_user(user);
    settings.set_host("rellix.test");
    settings.set_auth_token(token);
    settings.set_resource("bench");
    settings.set_use_tls(TLS_REQUIRED);
    settings.set_server(drell_base::SocketAddress("127.0.0.1", prosody.clientPort()));
    peer->client->Connect(settings, "", socket, new KRMXmppAuth(true, "chat"));
    peer->client->Start();
    PumpUntil(&thread, [&] { return peer->state == XmppEngine::STATE_OPEN || peer->state == XmppEngine::STATE_CLOSED; },
              30000);
    return peer->state == XmppEngine::STATE_OPEN;
  }
};

World* g_world = nullptr;

// Made on first use; main stops its servers at the end.
World* world() {
  if (!g_world) g_world = new World;
  return g_world;
}

void BM_StanzasThroughProsody(benchmark::State& state) {
  World* w = world();
  if (!w->ok) {
    state.SkipWithError(w->error.c_str());
    return;
  }
  std::unique_ptr<XmlElement> message(XmlElement::ForStr(
      "<message xmlns='jabber:client' to='bob@rellix.test/bench' type='chat'><body>A line of chat text of a usual "
      "length, with a few words in it.</body></message>"));
  for (auto _ : state) {
    const long target = w->received.count + kBatch;
    for (int i = 0; i < kBatch; ++i) w->alice.client->SendStanza(message.get());
    if (!PumpUntil(&w->thread, [&] { return w->received.count >= target; }, 60000)) {
      state.SkipWithError("messages did not arrive");
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

class NullOutput : public XmppOutputHandler {
 public:
  void WriteOutput(const char*, size_t) override {}
  bool StartTls(const std::string&) override { return true; }
  void CloseConnection() override {}
};

void BM_EngineInput(benchmark::State& state) {
  NullOutput output;
  XmppEngineImpl engine;
  engine.SetOutputHandler(&output);
  engine.SetUser(Jid("bob", "rellix.test", ""));
  engine.SetTls(TLS_ENABLED);
  auto* auth = new KRMXmppAuth(true, "chat");
  auth->StartPreXmppAuth(Jid("bob@rellix.test"), {}, {}, "PLAIN", "token");
  engine.SetSaslHandler(auth);
  engine.Connect();
  for (const std::string& step : {ServerHeader() + kFeaturesSasl, std::string(kSuccess),
                                  ServerHeader("s2") + kFeaturesBind, BindResult("0", "bob@rellix.test/bench"),
                                  SessionResult("1")}) {
    engine.HandleInput(step.data(), step.size());
  }
  MessageCounter counter;
  engine.AddStanzaHandler(&counter, HL_TYPE);
  std::string batch;
  for (int i = 0; i < kBatch; ++i) {
    batch +=
        "<message from='alice@rellix.test/bench' to='bob@rellix.test/bench' type='chat' id='m" + std::to_string(i) +
        "'><body>A line of chat text of a usual length, with a few words in it.</body></message>";
  }
  for (auto _ : state) {
    // Fed in socket-sized reads, as the client does.
    for (size_t at = 0; at < batch.size(); at += 4096) {
      engine.HandleInput(batch.data() + at, std::min<size_t>(4096, batch.size() - at));
    }
  }
  if (counter.count != static_cast<long>(state.iterations()) * kBatch) state.SkipWithError("stanzas lost");
  state.SetItemsProcessed(state.iterations() * kBatch);
}

BENCHMARK(BM_StanzasThroughProsody)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(5);
BENCHMARK(BM_EngineInput)->Unit(benchmark::kMillisecond)->Repetitions(5);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  if (g_world) {
    g_world->runner.AbortAllChildren();
    g_world->runner.RunTasks();
    KRMXmppCleanupSSL();
    delete g_world;
  }
  const double network = reporter.counter("BM_StanzasThroughProsody", "items_per_second");
  const double engine = reporter.counter("BM_EngineInput", "items_per_second");
  if (network > 0 && engine > 0) {
    std::printf("stanzas/s through prosody: %.0f; engine input alone: %.0f (%.1f times)\n", network, engine,
                engine / network);
  }
  benchmark::Shutdown();
  return 0;
}
