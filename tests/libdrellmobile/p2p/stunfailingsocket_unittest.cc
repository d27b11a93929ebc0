// A STUN port over sockets that fail: for every n, the n-th send or receive
// of its UDP socket fails. A lost binding request or answer is sent again,
// so the port still finds its reflexive address, or else it reports an
// error: never a wrong address, never silence. A port made afterwards on
// sound sockets finds its address.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/network.h"
#include "libdrellmobile/base/packetsocketfactory.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/p2p/udpport.h"
#include "tests/Support/FailingSockets.h"
#include "tests/Support/VirtualNetwork.h"
#include "tests/Support/VirtualSocketServer.h"
#include "tests/libdrellmobile/p2p/portevents.h"
#include "tests/libdrellmobile/p2p/teststunserver.h"

namespace corvid {
namespace {

using rellix::test::FailingSocketServer;
using rellix::test::IP;
using rellix::test::VirtualSocketServer;

class StunFailingSocketTest : public ::testing::Test {
 protected:
  StunFailingSocketTest()
      : thread_(&ss_), sockets_(&ss_), factory_(&sockets_), network_("eth0", "eth0", IP("10.0.0.0"), 24),
        stun_server_(&ss_, drell_base::SocketAddress(IP("99.0.0.1"), 3478)) {
    network_.AddIP(IP("10.0.0.2"));
  }

  // One port's gathering, run for `ms` of virtual time.
  PortEvents Gather(int ms) {
    PortEvents events;
    std::unique_ptr<StunPort> port(StunPort::Create(&thread_, &factory_, &network_, IP("10.0.0.2"), 0, 0, "", "",
                                                    stun_server_.address()));
    EXPECT_TRUE(port);
    if (!port) return events;
    events.Watch(port.get());
    port->PrepareAddress();
    thread_.ProcessMessages(ms);
    return events;
  }

  plat::ScopedVirtualClock clock_;
  VirtualSocketServer ss_;
  drell_base::AutoThread thread_;
  FailingSocketServer sockets_;
  drell_base::BasicPacketSocketFactory factory_;
  drell_base::Network network_;
  TestStunServer stun_server_;
};

TEST_F(StunFailingSocketTest, EveryFailedSendOrReceiveIsSentAgainOrReportedAndALaterPortWorks) {
  for (FailingSocketServer::Call call : {FailingSocketServer::Call::Send, FailingSocketServer::Call::Receive}) {
    int failingRuns = 0;
    bool ended = false;
    for (int64_t n = 1; n <= 20 && !ended; ++n) {
      SCOPED_TRACE(std::string(FailingSocketServer::name(call)) + " " + std::to_string(n));
      sockets_.arm(call, n);
      // Past the first keep-alive (10 s), so its send and answer are swept too.
      const PortEvents failing = Gather(12000);
      const bool failed = sockets_.failures() > 0;
      sockets_.disarm();
      EXPECT_EQ(failing.complete + failing.error, 1) << "neither an address nor an error, or both";
      for (const auto& candidate : failing.candidates) {
        EXPECT_EQ(candidate.address().ipaddr(), IP("10.0.0.2")) << "a wrong reflexive address";
      }
      if (!failed) {
        EXPECT_EQ(failing.complete, 1) << "nothing failed, yet no address";
        ended = true;
        continue;
      }
      ++failingRuns;
      const PortEvents retry = Gather(1000);
      EXPECT_EQ(retry.complete, 1) << "a port after the failure found no address";
      EXPECT_EQ(retry.candidates.size(), 1u);
    }
    EXPECT_TRUE(ended) << FailingSocketServer::name(call) << ": still failing calls after 20";
    EXPECT_GT(failingRuns, 0) << FailingSocketServer::name(call) << ": no call was ever failed";
  }
}

}  // namespace
}  // namespace corvid
