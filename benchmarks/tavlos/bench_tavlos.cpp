// A call's join on loopback, from enterAutoStartMediaConnection to "media
// connected" (state 4): room lookup, feature discovery, room entry, the
// media session's build and the Jingle session to the room's answer, through
// prosody and the call-room component. Each iteration is a fresh call of
// the same signed-in account; leaving is not timed. The stanzas the client
// sends for a join are counted from prosody's log and reported per join.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlosMediaSide.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppClient.h"
#include "Platform/Dispatch/MainLoop.h"
#include "benchmarks/support/MedianReporter.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosServerSupport.h"
#include "tests/Model/Source/Implementation/Tavlos/KRMTavlosTestSupport.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/XmppPeers.h"

namespace {

// Lines of the server's log that say it received a stanza from a client.
size_t receivedFromClients(const std::string& logFile, std::streamoff from, std::streamoff* end) {
  std::ifstream in(logFile);
  in.seekg(from);
  size_t count = 0;
  std::string line;
  while (std::getline(in, line)) {
    if (line.find("Received[c2s]: <") != std::string::npos && line.find("Received[c2s]: </") == std::string::npos)
      ++count;
  }
  in.clear();
  in.seekg(0, std::ios::end);
  *end = in.tellg();
  return count;
}

std::streamoff logSize(const std::string& logFile) {
  std::ifstream in(logFile, std::ios::ate);
  return in ? static_cast<std::streamoff>(in.tellg()) : 0;
}

struct World {
  rellix::test::TemporaryHome home{"rellix-bench-tavlos"};
  tavlos_test::SyntheticSound sound;
  tavlos_test::CallServers servers;
  std::shared_ptr<tavlos_test::ConnectedOwner> owner = std::make_shared<tavlos_test::ConnectedOwner>();
  std::shared_ptr<KRMXmppClient> xmpp;
  std::shared_ptr<tavlos_test::TablePersons> persons;
  bool ok = false;
  std::string error;

  World() {
    if (!servers.start(&error)) return;
    if (!servers.startRooms({"--answer-sessions"})) {
      error = "the room component did not start";
      return;
    }
    tavlos_test::startLoopbackMedia();
    xmpp = servers.signIn(owner, "bench@rellix.test", "Bench", "rellix-bench");
    if (!tavlos_test::waitFor([&] { return owner->connected.load(); })) {
      error = "sign-in failed";
      return;
    }
    persons = std::make_shared<tavlos_test::TablePersons>(tavlos_test::makePerson("me", "Bench"));
    ok = true;
  }
  ~World() {
    if (xmpp) xmpp->signOut();
    tavlos_test::settle();
    KRCSharedAsyncQueues()->waitForSignalingThreadFinish();
    xmpp.reset();
    tavlos_test::settle();
  }
};

World* g_world = nullptr;

World* world() {
  if (!g_world) g_world = new World;
  return g_world;
}

void BM_JoinToMediaConnected(benchmark::State& state) {
  World* w = world();
  if (!w->ok) {
    state.SkipWithError(w->error.c_str());
    return;
  }
  size_t stanzas = 0;
  int call = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // A room of its own each time: the component keeps one session per room.
    auto tavlo = KRMTavlos::initWithUserClient_xmppClient_personsClient_conversationsClient_tavloId_tavloJid_nickId_ringMode_isVideoEnabled(
        nullptr, w->xmpp, w->persons, nullptr, "bench-" + std::to_string(call++), "", "", 0, true);
    tavlos_test::settle();
    const std::streamoff before = logSize(w->servers.prosody.logFile());
    state.ResumeTiming();
    tavlo->enterAutoStartMediaConnection(true);
    const bool connected = tavlos_test::waitFor([&] { return tavlo->connectionState() == 4; }, 10);
    state.PauseTiming();
    if (!connected) {
      state.SkipWithError("the call did not reach state 4");
      break;
    }
    std::streamoff end = 0;
    stanzas += receivedFromClients(w->servers.prosody.logFile(), before, &end);
    tavlo->exit();
    tavlos_test::waitFor([&] {
      int32_t s = -1;
      tavlos_test::onSignalingThread([&] { s = tavlo->sigConnectionState(); });
      return s == 0;
    });
    tavlo.reset();
    tavlos_test::settle();
    state.ResumeTiming();
  }
  if (state.iterations() > 0) {
    state.counters["stanzas_per_join"] =
        benchmark::Counter(static_cast<double>(stanzas) / static_cast<double>(state.iterations()));
  }
}

BENCHMARK(BM_JoinToMediaConnected)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(10)->Repetitions(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  delete g_world;
  benchmark::Shutdown();
  return 0;
}
