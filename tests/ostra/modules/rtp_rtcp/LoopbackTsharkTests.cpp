// Two modules over UDP on loopback for 60 s of virtual time: PCMU one way
// with 5 % loss and jittered delay, RTCP both ways. The datagrams are
// captured at their virtual arrival and tshark decodes the capture: its RTP
// stream statistics and its decoding of our SRs and RRs must agree with
// what both ends computed.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp.h"
#include "tests/Support/PcapWriter.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/ostra/modules/rtp_rtcp/RtpTestHelpers.h"

namespace ostra {
namespace {

// A UDP socket on loopback that owns its descriptor and closes it at the end of its life.
class UdpSocket {
 public:
  UdpSocket() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The port in address is still 0, so the kernel picks a free one; getsockname then tells
    // which, and SendTo on another socket needs that number.
    bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
    socklen_t length = sizeof(address);
    getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Receive gives up after 2 s, so a datagram that never comes fails the test and does not hang
    // it.
    timeval timeout{2, 0};
    setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof(timeout));
  }
  ~UdpSocket() { close(fd_); }
  uint16_t port() const { return port_; }
  int SendTo(uint16_t port, const void* data, int length) const {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(port);
    return static_cast<int>(sendto(fd_, data, static_cast<size_t>(length), 0, reinterpret_cast<sockaddr*>(&address),
                                   sizeof(address)));
  }
  // Returns an empty vector on a timeout or an error. A datagram over 2048 bytes would be cut
  // short, which the size check in Network::Send reports.
  std::vector<uint8_t> Receive() const {
    uint8_t buffer[2048];
    const ssize_t n = recv(fd_, buffer, sizeof(buffer), 0);
    return n > 0 ? std::vector<uint8_t>(buffer, buffer + n) : std::vector<uint8_t>();
  }

 private:
  int fd_;
  uint16_t port_ = 0;
};

// A datagram under way in the virtual network, with its arrival in virtual microseconds.
struct Arrival {
  int64_t timeUs;
  int to;  // endpoint index
  bool rtcp;
  std::vector<uint8_t> bytes;
};

// The virtual network: every datagram really crosses a loopback socket, is
// read back at once and held until its virtual arrival.
class Network {
 public:
  explicit Network(test::SimulatedClock* clock) : clock_(clock) {}
  void Send(int from, bool rtcp, const void* data, int length) {
    // The endpoints are 0 and 1, so 1 - from is the other one.
    const int to = 1 - from;
    const UdpSocket& source = rtcp ? rtcpSockets_[from] : rtpSockets_[from];
    const UdpSocket& destination = rtcp ? rtcpSockets_[to] : rtpSockets_[to];
    ASSERT_EQ(length, source.SendTo(destination.port(), data, length));
    // Each datagram is read before the next one is sent, so what comes out is the one just put in.
    std::vector<uint8_t> received = destination.Receive();
    ASSERT_EQ(static_cast<size_t>(length), received.size());
    const int64_t now = clock_->TimeInMicroseconds();
    // Only the media from endpoint 0 can be lost; RTCP gets through in both directions.
    if (!rtcp && from == 0) {
      ++sentRtp_;
      if (uniform_(random_) < 0.05) {
        ++droppedRtp_;
        // Bytes 2 and 3 of the RTP header are the sequence number, kept so that the test can work
        // out the loss that each report should state.
        droppedSequenceNumbers_.push_back(static_cast<uint16_t>((received[2] << 8) | received[3]));
        return;
      }
    }
    // RTP: 20-60 ms; RTCP: a fixed 10 ms, so an RR's send time is known
    // from its capture time. Nothing overtakes an earlier datagram.
    int64_t arrival = now + (rtcp ? 10000 : 20000 + static_cast<int64_t>(uniform_(random_) * 40000));
    // Kept apart for each destination and for RTP and RTCP, so order holds within a stream while
    // RTCP may still pass RTP.
    int64_t& last = lastArrival_[to][rtcp];
    // A packet sent at 0 with 60 ms of delay arrives at 60000 us; the next, sent at 20000 with 20
    // ms, would arrive at 40000 and is moved to 60001.
    if (arrival <= last) arrival = last + 1;
    last = arrival;
    // A multimap, since datagrams of different streams may arrive in the same microsecond.
    pending_.insert({arrival, Arrival{arrival, to, rtcp, std::move(received)}});
  }
  // Hands out the earliest datagram due at or before limitUs and returns false once none is left,
  // so the caller loops until then.
  bool NextBefore(int64_t limitUs, Arrival* out) {
    if (pending_.empty() || pending_.begin()->first > limitUs) return false;
    *out = std::move(pending_.begin()->second);
    pending_.erase(pending_.begin());
    return true;
  }
  uint16_t RtpPort(int i) const { return rtpSockets_[i].port(); }
  uint16_t RtcpPort(int i) const { return rtcpSockets_[i].port(); }
  int sentRtp_ = 0;
  int droppedRtp_ = 0;
  std::vector<uint16_t> droppedSequenceNumbers_;

 private:
  test::SimulatedClock* clock_;
  UdpSocket rtpSockets_[2];
  UdpSocket rtcpSockets_[2];
  std::multimap<int64_t, Arrival> pending_;
  int64_t lastArrival_[2][2] = {{0, 0}, {0, 0}};
  // A fixed seed makes losses and delays repeat from run to run with the same standard library.
  std::mt19937 random_{20261227};
  std::uniform_real_distribution<double> uniform_{0.0, 1.0};
};

// Binds one endpoint's index to the shared network. Both methods report the full length even for a
// datagram the network dropped, so the sending module learns of loss only through RTCP.
class NetworkTransport : public Transport {
 public:
  NetworkTransport(Network* network, int index) : network_(network), index_(index) {}
  int SendPacket(int, const void* data, int len) override {
    network_->Send(index_, false, data, len);
    return len;
  }
  int SendRTCPPacket(int, const void* data, int len) override {
    network_->Send(index_, true, data, len);
    return len;
  }

 private:
  Network* network_;
  int index_;
};

// Returns what the command wrote to standard output, or an empty string if it could not be
// started. The exit status is not passed on, so callers must check the content.
std::string RunCommand(const std::string& command) {
  std::string output;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// Splits tshark's field output into lines and tab-separated cells. An empty cell between two tabs
// is kept, but one at the end of a line is not: "a", tab, tab, "b" gives three cells, "a", tab
// gives one. Blank lines give no row.
std::vector<std::vector<std::string>> Rows(const std::string& text) {
  std::vector<std::vector<std::string>> rows;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::vector<std::string> fields;
    std::istringstream cells(line);
    for (std::string cell; std::getline(cells, cell, '\t');) fields.push_back(cell);
    if (!fields.empty()) rows.push_back(fields);
  }
  return rows;
}

TEST(LoopbackTsharkTest, SixtySecondsOfPcmuAtFivePercentLoss) {
  RELLIX_REQUIRE_PEER("tshark");
  rellix::test::TemporaryFolder folder("ostra-rtp-loopback");
  const std::string capturePath = folder.path() + "/call.pcap";
  test::SimulatedClock clock(1000000);
  Network network(&clock);
  // The modules hold pointers to the transports and the clock, and the transports to the network.
  // Declared in this order, they are destroyed in reverse, users before what they use.
  NetworkTransport transports[2] = {{&network, 0}, {&network, 1}};
  std::unique_ptr<RtpRtcp> modules[2];
  for (int i = 0; i < 2; ++i) {
    RtpRtcp::Configuration configuration;
    configuration.id = i;
    configuration.audio = true;
    configuration.clock = &clock;
    configuration.outgoing_transport = &transports[i];
    modules[i].reset(RtpRtcp::CreateRtpRtcp(configuration));
    ASSERT_EQ(0, modules[i]->RegisterSendPayload(test::Pcmu()));
    ASSERT_EQ(0, modules[i]->RegisterReceivePayload(test::Pcmu()));
    ASSERT_EQ(0, modules[i]->SetRTCPStatus(kRtcpCompound));
    ASSERT_EQ(0, modules[i]->SetCNAME(i == 0 ? "sender@loopback" : "receiver@loopback"));
  }
  // Only module 0 sends media, so the sender reports come from it and the receiver reports looked
  // at below from module 1.
  ASSERT_EQ(0, modules[0]->SetSendingStatus(true));
  int delivered = 0;
  uint16_t firstSeq = 0, lastSeq = 0;
  {
    // The block ends the writer's life before tshark opens the capture.
    rellix::test::PcapWriter capture(capturePath);
    ASSERT_TRUE(capture.ok());
    const int64_t startUs = clock.TimeInMicroseconds();
    const int64_t endUs = startUs + 60 * 1000000LL;
    uint8_t payload[160];
    uint32_t timestamp = 0;
    // Virtual time moves in steps of 1 ms. Each step first delivers what has arrived, then sends a
    // frame if one is due, then lets both modules do their periodic work.
    for (int64_t tickUs = startUs; tickUs < endUs; tickUs += 1000) {
      Arrival arrival;
      while (network.NextBefore(tickUs, &arrival)) {
        // The clock is set to the exact arrival and not to the tick, so the jitter the receiver
        // measures rests on the same times as the capture.
        clock.SetUs(arrival.timeUs);
        const uint16_t toPort = arrival.rtcp ? network.RtcpPort(arrival.to) : network.RtpPort(arrival.to);
        const uint16_t fromPort = arrival.rtcp ? network.RtcpPort(1 - arrival.to) : network.RtpPort(1 - arrival.to);
        capture.Write(arrival.timeUs, fromPort, toPort, arrival.bytes.data(), arrival.bytes.size());
        if (!arrival.rtcp) {
          const uint16_t seq = static_cast<uint16_t>((arrival.bytes[2] << 8) | arrival.bytes[3]);
          // Nothing overtakes within the RTP stream, so the first and the latest arrival also
          // bound the sequence numbers received.
          if (delivered == 0) firstSeq = seq;
          lastSeq = seq;
          ++delivered;
        }
        modules[arrival.to]->IncomingPacket(arrival.bytes.data(), static_cast<uint16_t>(arrival.bytes.size()));
      }
      clock.SetUs(tickUs);
      // Every 20 ms a frame of 160 bytes goes out, one byte per sample at 8 kHz, so the time stamp
      // grows by 160. In 60 s that makes 3000 packets.
      if ((tickUs - startUs) % 20000 == 0) {
        for (size_t i = 0; i < sizeof(payload); ++i) payload[i] = static_cast<uint8_t>(timestamp + i);
        ASSERT_EQ(0, modules[0]->SendOutgoingData(kAudioFrameSpeech, 0, timestamp, -1, payload, sizeof(payload)));
        timestamp += 160;
      }
      for (auto& module : modules) {
        if (module->TimeUntilNextProcess() <= 0) module->Process();
      }
    }
  }
  // About 150 of the 3000 packets should be lost; far fewer would leave the loss figures below
  // with little to prove.
  ASSERT_GT(network.droppedRtp_, 100);

  // The kernel picked the ports, so tshark has to be told what each carries. RTP needs only the
  // port of endpoint 1, as all media goes there; RTCP runs both ways and needs both.
  const std::string decode = "tshark -r '" + capturePath + "' -o rtp.heuristic_rtp:FALSE -d udp.port==" +
                             std::to_string(network.RtpPort(1)) + ",rtp -d udp.port==" +
                             std::to_string(network.RtcpPort(0)) + ",rtcp -d udp.port==" +
                             std::to_string(network.RtcpPort(1)) + ",rtcp";
  // tshark's stream statistics: every packet that came, and as lost the
  // ones dropped between the first and the last that came. (Its problem
  // flag marks every gap, so the sequence itself is checked below.)
  const std::string streams = RunCommand(decode + " -q -z rtp,streams 2>/dev/null");
  SCOPED_TRACE(streams);
  int droppedInRange = 0;
  for (uint16_t seq : network.droppedSequenceNumbers_) {
    // Distances from firstSeq in 16 bits stay right across a wrap. With first 65500 and last 10,
    // number 5 is at 41 of 46 and counts, while 65499 is at 65535 and does not.
    if (static_cast<uint16_t>(seq - firstSeq) < static_cast<uint16_t>(lastSeq - firstSeq)) ++droppedInRange;
  }
  // Starting at -1 makes a missing stream line fail the comparison, as no real count can equal it.
  int tsharkPackets = -1, tsharkLost = -1;
  {
    std::istringstream lines(streams);
    for (std::string line; std::getline(lines, line);) {
      std::istringstream words(line);
      std::vector<std::string> w;
      for (std::string word; words >> word;) w.push_back(word);
      // The two words after the codec name are the packet count and the lost count, so they are
      // found whatever number of words stands before it.
      auto codec = std::find(w.begin(), w.end(), "g711U");
      if (codec == w.end() || codec + 2 >= w.end()) continue;
      tsharkPackets = std::stoi(*(codec + 1));
      tsharkLost = std::stoi(*(codec + 2));
    }
  }
  EXPECT_EQ(delivered, tsharkPackets);
  EXPECT_EQ(droppedInRange, tsharkLost);
  EXPECT_GT(droppedInRange, 100);

  // Sequence and time stamp progression, packet by packet.
  const auto rtp = Rows(RunCommand(decode + " -Y rtp -T fields -e frame.time_epoch -e rtp.seq -e rtp.timestamp 2>/dev/null"));
  ASSERT_EQ(static_cast<size_t>(delivered), rtp.size());
  double jitter = 0;
  std::vector<std::pair<double, double>> jitterAt;  // arrival, RFC 3550 jitter after it
  for (size_t i = 1; i < rtp.size(); ++i) {
    const uint16_t seqStep = static_cast<uint16_t>(std::stoul(rtp[i][1]) - std::stoul(rtp[i - 1][1]));
    const uint32_t tsStep = static_cast<uint32_t>(std::stoul(rtp[i][2]) - std::stoul(rtp[i - 1][2]));
    // A duplicate would give a step of 0. After one lost packet the step is 2 and the time stamp
    // must have moved by 320.
    ASSERT_GE(seqStep, 1u) << i;
    ASSERT_EQ(160u * seqStep, tsStep) << i;
    // Spacing of arrivals in 8 kHz units less the spacing of the time stamps. Two neighbours that
    // arrive 30 ms apart give 240 - 160 = 80, which lifts a jitter of 0 to 80 / 16 = 5.
    const double transit = (std::stod(rtp[i][0]) - std::stod(rtp[i - 1][0])) * 8000.0 - tsStep;
    jitter += (std::fabs(transit) - jitter) / 16.0;
    jitterAt.emplace_back(std::stod(rtp[i][0]), jitter);
  }

  // Our RRs as tshark reads them: one block each about the stream, loss and
  // jitter as the RTP analysis above finds them at the RR's send time.
  const auto rtcp = Rows(RunCommand(decode +
                             " -Y 'rtcp.pt==201 && udp.dstport==" + std::to_string(network.RtcpPort(0)) +
                             "' -T fields -e frame.time_epoch -e rtcp.rc -e rtcp.ssrc.cum_nr -e rtcp.ssrc.jitter"
                             " -e rtcp.ssrc.ext_high -E occurrence=f 2>/dev/null"));
  ASSERT_GE(rtcp.size(), 8u);
  int compared = 0;
  for (const auto& row : rtcp) {
    ASSERT_EQ(5u, row.size());
    EXPECT_EQ("1", row[1]);
    // RTCP takes a fixed 10 ms through the network, so this is the moment the report was made.
    const double sentAt = std::stod(row[0]) - 0.010;
    double expected = -1;
    // The entries are in order of arrival, so the last one that passes the test is the jitter the
    // receiver had reached when it reported.
    for (const auto& [time, value] : jitterAt) {
      if (time < sentAt) expected = value;
    }
    // No jitter exists before the second RTP packet has arrived, so such an early report is left
    // out.
    if (expected < 0) continue;
    const double ours = std::stod(row[3]);
    // The report carries jitter as a whole number, so small values get a margin of one time stamp
    // unit in place of 1 %.
    EXPECT_NEAR(expected, ours, std::max(0.01 * expected, 1.0)) << "RR at " << row[0];
    ++compared;
  }
  EXPECT_GE(compared, 8);
  // The last RR's loss is what the receiver and, through the report, the
  // sender know.
  uint8_t fraction = 0;
  uint32_t cumulative = 0, extended = 0, receiverJitter = 0;
  ASSERT_EQ(0, modules[1]->StatisticsRTP(&fraction, &cumulative, &extended, &receiverJitter));
  // tshark prints decimal numbers, so the module's figures are compared as text.
  EXPECT_EQ(std::to_string(cumulative), rtcp.back()[2]);
  EXPECT_EQ(std::to_string(receiverJitter), rtcp.back()[3]);
  std::vector<RTCPReportBlock> blocks;
  ASSERT_EQ(0, modules[0]->RemoteRTCPStat(&blocks));
  ASSERT_EQ(1u, blocks.size());
  EXPECT_EQ(cumulative, blocks[0].cumulativeLost);
  EXPECT_EQ(receiverJitter, blocks[0].jitter);
  // Exactly the packets dropped up to the highest number that report saw.
  const uint16_t reportedHigh = static_cast<uint16_t>(std::stoul(rtcp.back()[4]));
  int droppedUpToReport = 0;
  for (uint16_t seq : network.droppedSequenceNumbers_) {
    // The highest number reported was itself received, so a strict comparison leaves out no loss.
    if (static_cast<uint16_t>(seq - firstSeq) < static_cast<uint16_t>(reportedHigh - firstSeq)) ++droppedUpToReport;
  }
  EXPECT_EQ(static_cast<uint32_t>(droppedUpToReport), cumulative);

  // Our SRs: counts grow by what was sent, the RTP time runs with the NTP
  // time at 8 kHz.
  const auto srs = Rows(RunCommand(decode + " -Y 'rtcp.pt==200' -T fields -e rtcp.timestamp.ntp.msw -e rtcp.timestamp.ntp.lsw"
                                     " -e rtcp.timestamp.rtp -e rtcp.sender.packetcount -e rtcp.sender.octetcount"
                                     " 2>/dev/null"));
  ASSERT_GE(srs.size(), 8u);
  for (size_t i = 1; i < srs.size(); ++i) {
    // The low word of an NTP time is a fraction of a second in units of 1 / 2^32: 2147483648 there
    // is half a second.
    const double ntp0 = std::stod(srs[i - 1][0]) + std::stod(srs[i - 1][1]) / 4294967296.0;
    const double ntp1 = std::stod(srs[i][0]) + std::stod(srs[i][1]) / 4294967296.0;
    const double rtpStep = static_cast<double>(static_cast<uint32_t>(std::stoul(srs[i][2]) - std::stoul(srs[i - 1][2])));
    // 8 units at 8 kHz are 1 ms.
    EXPECT_NEAR((ntp1 - ntp0) * 8000.0, rtpStep, 8.0) << i;
    const long packets = std::stol(srs[i][3]) - std::stol(srs[i - 1][3]);
    // One packet every 20 ms is 50 a second, so reports 5 s apart should differ by about 250. The
    // margin is for reports that fall between two sends.
    EXPECT_NEAR((ntp1 - ntp0) * 50.0, static_cast<double>(packets), 1.5) << i;
    // The octet count of a sender report covers payload only, so each packet adds 160 and its RTP
    // header nothing.
    EXPECT_EQ(160 * packets, std::stol(srs[i][4]) - std::stol(srs[i - 1][4])) << i;
  }
}

}  // namespace
}  // namespace ostra
