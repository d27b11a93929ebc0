// Our STUN and TURN traffic with coturn, captured on loopback and decoded by
// tshark: every packet must dissect cleanly (no malformed packet, no error
// in the expert info), and the decoder must see what we sent.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

#include "libdrellmobile/base/network.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/turnport.h"
#include "libdrellmobile/p2p/udpport.h"
#include "tests/Support/LoopbackCapture.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/TurnServer.h"
#include "tests/Support/VirtualNetwork.h"

namespace corvid {
namespace {

using rellix::test::IP;

// Returns what the command wrote to standard output. The exit status is not passed on, and a
// failed popen gives an empty string, so callers judge by the text alone.
std::string Shell(const std::string& command) {
  std::string out;
  FILE* p = ::popen(command.c_str(), "r");
  if (!p) return out;
  char buf[4096];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
  ::pclose(p);
  return out;
}

// Blank lines are not counted. tshark prints one line for each packet it selects, so this serves
// as a packet count.
size_t Lines(const std::string& text) {
  size_t n = 0;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) n += !line.empty();
  return n;
}

// Sends a bare STUN binding request and does not wait for the reply. The 20 bytes are the type, a
// zero length, the magic cookie and the transaction id. Exactly 12 bytes are read from id, without
// its terminator, so a caller must pass at least 12 characters.
void ProbeBinding(int port, const char id[12] = "captureprobe") {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  unsigned char req[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42};
  std::memcpy(req + 8, id, 12);
  ::sendto(fd, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  ::close(fd);
}

// Runs the thread's own messages in slices of 5 ms, since the ports do their work on the calling
// thread and a plain sleep would stall them. The condition is tested before the deadline, so one
// that already holds succeeds even with a timeout of 0. This is real time, because the server is a
// separate process.
bool PumpUntil(drell_base::Thread* thread, const std::function<bool()>& done, int timeout_ms = 5000) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    thread->ProcessMessages(5);
  }
  return true;
}

// Gathers the candidates of both ports and the packets that reach the peer socket. The test
// declares it ahead of the ports and the socket, so it outlives everything that signals it.
class Sink : public sigslot::has_slots<> {
 public:
  void OnCandidate(Port*, const Candidate& c) { candidates.push_back(c); }
  void OnPacket(drell_base::AsyncPacketSocket*, const char* d, size_t n, const drell_base::SocketAddress&) {
    packets.emplace_back(d, n);
  }
  std::vector<Candidate> candidates;
  std::vector<std::string> packets;
};

TEST(CaptureDecode, TsharkFindsNoMalformedStunOrTurnPacket) {
  RELLIX_REQUIRE_PEER("tshark");
  RELLIX_REQUIRE_PEER("turnserver");
  rellix::test::TurnServer server;
  ASSERT_TRUE(server.Start()) << server.Log();
  rellix::test::TemporaryFolder folder("rellix-capture");
  const std::string file = folder.file("stun.pcapng");
  rellix::test::LoopbackCapture capture;
  // The filter keeps only traffic to or from the server's own port. The leg between the relayed
  // address and the peer uses other ports and stays out of the file, which the frame comparison at
  // the end relies on.
  if (!capture.Start(file, "udp port " + std::to_string(server.port()))) {
    // On CI a machine that cannot capture is a failure, so the test cannot drop out there
    // unnoticed; elsewhere it is skipped.
    const char* ci = std::getenv("CI");
    if (ci && std::string(ci) == "true") FAIL() << "dumpcap could not capture on lo: " << capture.said();
    GTEST_SKIP() << "dumpcap cannot capture on lo here (needs root or capture rights): " << capture.said();
  }

  // "Capturing on" comes a little before packets are really seen: probe
  // with binding requests until the first one is in the file.
  const std::string tshark = rellix::test::findProgram("tshark");
  bool seen = false;
  for (int i = 0; i < 50 && !seen; ++i) {
    ProbeBinding(server.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    seen = Lines(Shell(tshark + " -n -r " + file + " -T fields -e frame.number 2>/dev/null")) > 0;
  }
  ASSERT_TRUE(seen) << "the capture never saw a probe";

  drell_base::AutoThread thread;
  drell_base::BasicPacketSocketFactory factory(&thread);
  drell_base::Network network("lo", "lo", IP("127.0.0.0"), 8);
  network.AddIP(IP("127.0.0.1"));
  drell_base::SocketAddress server_addr(IP("127.0.0.1"), server.port());
  Sink sink;
  // Binding, allocation with its challenge, permission, a send indication,
  // a channel bind and channel data.
  std::unique_ptr<StunPort> stun(StunPort::Create(&thread, &factory, &network, IP("127.0.0.1"), 0, 0, "", "", server_addr));
  stun->SignalCandidateReady.connect(&sink, &Sink::OnCandidate);
  stun->PrepareAddress();
  std::unique_ptr<TurnPort> turn(TurnPort::Create(&thread, &factory, &network, IP("127.0.0.1"), 0, 0, "", "", server_addr,
                                                  RelayCredentials(server.user(), server.password())));
  turn->SignalCandidateReady.connect(&sink, &Sink::OnCandidate);
  turn->PrepareAddress();
  // Both ports report to the same sink, so this waits for the total. The test is for equality: a
  // third candidate arriving in the same slice would make it time out.
  ASSERT_TRUE(PumpUntil(&thread, [&] { return sink.candidates.size() == 2; })) << server.Log();
  std::unique_ptr<drell_base::AsyncPacketSocket> peer(
      factory.CreateUdpSocket(drell_base::SocketAddress(IP("127.0.0.1"), 0), 0, 0));
  peer->SignalReadPacket.connect(&sink, &Sink::OnPacket);
  Candidate remote;
  remote.set_protocol("udp");
  remote.set_address(peer->GetLocalAddress());
  ASSERT_TRUE(turn->CreateConnection(remote, PortInterface::ORIGIN_MESSAGE));
  // The condition never holds, so this is a plain wait of 200 ms that keeps messages running; its
  // result is of no interest.
  PumpUntil(&thread, [] { return false; }, 200);  // lets the permission settle
  // No channel is bound yet, so "one" has to travel in a send indication. "two" is held back until
  // the entry is bound, which makes it go out as channel data; sending both at once would leave
  // the second form untested.
  turn->SendTo("one", 3, peer->GetLocalAddress(), true);
  ASSERT_TRUE(PumpUntil(&thread, [&] { return turn->EntryStateOf(peer->GetLocalAddress()) == TurnEntry::STATE_BOUND; }));
  turn->SendTo("two", 3, peer->GetLocalAddress(), true);
  ASSERT_TRUE(PumpUntil(&thread, [&] { return sink.packets.size() == 2; }));
  // The ports go while the thread and factory they use still exist and the capture is still
  // running, so anything they send on closing comes before the last probe.
  turn.reset();
  stun.reset();
  // The capture may lag behind a loaded machine: stop only once a last
  // probe, sent after everything else, is in the file.
  bool flushed = false;
  for (int i = 0; i < 50 && !flushed; ++i) {
    ProbeBinding(server.port(), "captureended");
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    // The -d option makes tshark decode the server's port as STUN whatever its number is.
    std::string ids = Shell(tshark + " -n -r " + file + " -d udp.port==" + std::to_string(server.port()) +
                            ",stun -T fields -e stun.id 2>/dev/null");
    // tshark may print the id with colons between the bytes. Without them it can be compared with
    // the hex of "captureended" (63 is c, 61 is a, and so on), an id that the opening probes do
    // not use.
    ids.erase(std::remove(ids.begin(), ids.end(), ':'), ids.end());
    flushed = ids.find("63617074757265656e646564") != std::string::npos;
  }
  ASSERT_TRUE(flushed) << "the capture never saw the closing probe";
  capture.Stop();

  const std::string decode = tshark + " -n -r " + file + " -d udp.port==" + std::to_string(server.port()) + ",stun";
  std::string all = Shell(decode + " -T fields -e frame.number 2>/dev/null");
  std::string stun_frames = Shell(decode + " -Y stun -T fields -e frame.number -e stun.type 2>/dev/null");
  std::string bad = Shell(decode + " -Y '_ws.malformed || _ws.expert.severity >= error' 2>/dev/null");
  std::string channel = Shell(decode + " -Y 'stun.channel' -T fields -e stun.channel 2>/dev/null");
  EXPECT_GE(Lines(all), 10u);
  // Equal counts mean that each captured frame was recognised as STUN; a packet that tshark could
  // not recognise would be in the first list only.
  EXPECT_EQ(Lines(all), Lines(stun_frames)) << stun_frames;
  EXPECT_EQ(0u, Lines(bad)) << bad;
  EXPECT_GE(Lines(channel), 1u);
  // In a STUN type, 0x0100 marks a success response and 0x0110 an error. So 0x0003, 0x0113 and
  // 0x0103 are an allocate request, its refusal with the challenge, and the success after
  // credentials were added. 0x0016 is the send indication that carried "one".
  for (const char* type : {"0x0001", "0x0101", "0x0003", "0x0113", "0x0103", "0x0008", "0x0108", "0x0016", "0x0009", "0x0109"}) {
    EXPECT_NE(std::string::npos, stun_frames.find(type)) << type << " missing from\n" << stun_frames;
  }
}

}  // namespace
}  // namespace corvid
