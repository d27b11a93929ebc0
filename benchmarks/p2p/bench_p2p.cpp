// STUN message parse and write rates, and the time to a server-reflexive
// candidate and to a relay allocation against coturn on loopback: our ports
// beside coturn's turnutils_stunclient and turnutils_uclient doing the same
// in the same run. The tools' times include starting their process, which
// is most of what they measure, and turnutils_uclient also refreshes, binds
// channels and lingers before it exits; the ratios say how far our
// in-process path is from a fresh native client, not which STUN stack is
// faster.
#include <benchmark/benchmark.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "benchmarks/support/MedianReporter.h"
#include "libdrellmobile/base/bytebuffer.h"
#include "libdrellmobile/base/network.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/stun.h"
#include "libdrellmobile/p2p/turnport.h"
#include "libdrellmobile/p2p/udpport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TurnServer.h"
#include "tests/Support/VirtualNetwork.h"

namespace {

using corvid::StunMessage;

rellix::test::TurnServer* g_server = nullptr;

std::string BuildResponse() {
  corvid::StunMessage msg;
  msg.SetType(corvid::STUN_BINDING_RESPONSE);
  msg.SetTransactionID("abcdefghijkl");
  msg.AddAttribute(new corvid::StunByteStringAttribute(corvid::STUN_ATTR_SOFTWARE, std::string("bench")));
  msg.AddAttribute(new corvid::StunXorAddressAttribute(corvid::STUN_ATTR_XOR_MAPPED_ADDRESS,
                                                       drell_base::SocketAddress("192.0.2.1", 32853)));
  msg.AddMessageIntegrity("VOkJxbRl1RmTxUk/WvJxBt");
  msg.AddFingerprint();
  drell_base::ByteBuffer out;
  msg.Write(&out);
  return std::string(out.Data(), out.Length());
}

void BM_StunParse(benchmark::State& state) {
  const std::string bytes = BuildResponse();
  for (auto _ : state) {
    corvid::StunMessage msg;
    drell_base::ByteBuffer buf(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(msg.Read(&buf));
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes.size()));
}
BENCHMARK(BM_StunParse);

void BM_StunParseAndValidate(benchmark::State& state) {
  const std::string bytes = BuildResponse();
  for (auto _ : state) {
    corvid::StunMessage msg;
    drell_base::ByteBuffer buf(bytes.data(), bytes.size());
    benchmark::DoNotOptimize(msg.Read(&buf));
    benchmark::DoNotOptimize(StunMessage::ValidateFingerprint(bytes.data(), bytes.size()));
    benchmark::DoNotOptimize(StunMessage::ValidateMessageIntegrity(bytes.data(), bytes.size(), "VOkJxbRl1RmTxUk/WvJxBt"));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StunParseAndValidate);

void BM_StunWrite(benchmark::State& state) {
  for (auto _ : state) {
    corvid::StunMessage msg;
    msg.SetType(corvid::STUN_BINDING_RESPONSE);
    msg.SetTransactionID("abcdefghijkl");
    msg.AddAttribute(new corvid::StunXorAddressAttribute(corvid::STUN_ATTR_XOR_MAPPED_ADDRESS,
                                                         drell_base::SocketAddress("192.0.2.1", 32853)));
    drell_base::ByteBuffer out;
    benchmark::DoNotOptimize(msg.Write(&out));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StunWrite);

void BM_StunWriteWithIntegrityAndFingerprint(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(BuildResponse());
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_StunWriteWithIntegrityAndFingerprint);

bool RunTool(const std::vector<std::string>& argv) {
  pid_t pid = ::fork();
  if (pid == 0) {
    FILE* devnull = std::fopen("/dev/null", "w");
    ::dup2(::fileno(devnull), 1);
    ::dup2(::fileno(devnull), 2);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

struct Loop {
  drell_base::AutoThread thread;
  rellix::test::ScopedCurrentThread current{&thread};
  drell_base::BasicPacketSocketFactory factory{&thread};
  drell_base::Network network{"lo", "lo", rellix::test::IP("127.0.0.0"), 8};
  Loop() { network.AddIP(rellix::test::IP("127.0.0.1")); }
};

class Done : public sigslot::has_slots<> {
 public:
  void OnDone(corvid::Port*) { done = true; }
  bool done = false;
};

bool PumpUntil(drell_base::Thread* thread, const bool& done) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!done && std::chrono::steady_clock::now() < deadline) thread->ProcessMessages(0);
  return done;
}

void BM_ReflexiveCandidate_Ours(benchmark::State& state) {
  Loop loop;
  drell_base::SocketAddress server(rellix::test::IP("127.0.0.1"), g_server->port());
  for (auto _ : state) {
    std::unique_ptr<corvid::StunPort> port(corvid::StunPort::Create(
        &loop.thread, &loop.factory, &loop.network, rellix::test::IP("127.0.0.1"), 0, 0, "", "", server));
    Done done;
    port->SignalPortComplete.connect(&done, &Done::OnDone);
    port->PrepareAddress();
    if (!PumpUntil(&loop.thread, done.done)) state.SkipWithError("no reflexive candidate");
  }
}
BENCHMARK(BM_ReflexiveCandidate_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_ReflexiveCandidate_Stunclient(benchmark::State& state) {
  const std::string tool = rellix::test::findProgram("turnutils_stunclient");
  for (auto _ : state) {
    if (!RunTool({tool, "-p", std::to_string(g_server->port()), "127.0.0.1"})) state.SkipWithError("stunclient failed");
  }
}
BENCHMARK(BM_ReflexiveCandidate_Stunclient)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RelayAllocation_Ours(benchmark::State& state) {
  Loop loop;
  drell_base::SocketAddress server(rellix::test::IP("127.0.0.1"), g_server->port());
  // coturn keeps each allocation for its lifetime and refuses a new one
  // from the same address and port (437): every iteration takes a local
  // port of its own.
  static int next_port = 20000;
  for (auto _ : state) {
    if (++next_port > 40000) next_port = 20001;
    std::unique_ptr<corvid::TurnPort> port(corvid::TurnPort::Create(
        &loop.thread, &loop.factory, &loop.network, rellix::test::IP("127.0.0.1"), next_port, 40000, "", "", server,
        corvid::RelayCredentials(g_server->user(), g_server->password())));
    Done done;
    port->SignalPortComplete.connect(&done, &Done::OnDone);
    port->PrepareAddress();
    if (!PumpUntil(&loop.thread, done.done)) state.SkipWithError("no relay allocation");
  }
}
BENCHMARK(BM_RelayAllocation_Ours)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RelayAllocation_Uclient(benchmark::State& state) {
  const std::string tool = rellix::test::findProgram("turnutils_uclient");
  for (auto _ : state) {
    // One client, no RTCP, no messages, a peer address that is never
    // used. The tool still does more than allocate (a refresh, channel
    // binds) and waits a while before it leaves, so its time is an upper
    // bound for its allocation.
    if (!RunTool({tool, "-u", g_server->user(), "-w", g_server->password(), "-p", std::to_string(g_server->port()),
                  "-c", "-n", "0", "-m", "1", "-e", "127.0.0.1", "-r", "9", "127.0.0.1"})) {
      state.SkipWithError("uclient failed");
    }
  }
}
BENCHMARK(BM_RelayAllocation_Uclient)->UseRealTime()->Unit(benchmark::kMicrosecond)->Iterations(1);

}  // namespace

int main(int argc, char** argv) {
  rellix::test::TurnServer server;
  if (!server.Start()) {
    std::fprintf(stderr, "coturn (turnserver) could not be started; install coturn\n%s", server.Log().c_str());
    return 1;
  }
  g_server = &server;
  bench::Initialize(&argc, argv, 5);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("time ratios (coturn's tool / ours; above 1: ours takes less), median of the paired repetitions:\n");
  std::printf("  reflexive candidate: %s\n",
              bench::FormatRatio(reporter.timeRatioRange("BM_ReflexiveCandidate_Stunclient", "BM_ReflexiveCandidate_Ours")).c_str());
  std::printf("  relay allocation:    %s\n",
              bench::FormatRatio(reporter.timeRatioRange("BM_RelayAllocation_Uclient", "BM_RelayAllocation_Ours")).c_str());
  benchmark::Shutdown();
  g_server = nullptr;
  return 0;
}
