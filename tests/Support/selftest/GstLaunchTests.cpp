/*
 * Checks how a pipeline string is split into gst-launch-1.0 arguments, and tries the UDP port
 * helpers on real loopback sockets, so the port tests depend on the machine's own socket state.
 */
#include "tests/Support/GstLaunch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(GstLaunchTest, PipelineSplitsIntoWordsAfterTheQuietFlag) {
  struct Case {
    std::string pipeline;
    std::vector<std::string> words;
  };
  const Case cases[] = {
      {"", {"gst-launch-1.0", "-q"}},
      {"fakesrc", {"gst-launch-1.0", "-q", "fakesrc"}},
      {"udpsrc port=5000 ! fakesink async=false",
       {"gst-launch-1.0", "-q", "udpsrc", "port=5000", "!", "fakesink", "async=false"}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.words, rellix::test::GstLaunchWords(c.pipeline)) << c.pipeline;
}

// The wait for a peer's ports reads the system's socket table: a port shows
// as bound while a socket holds it and not once it is let go.
TEST(GstLaunchTest, PortBoundFollowsTheSocketHoldingIt) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  ASSERT_GE(fd, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still zero from the initialiser, so the kernel picks a free port here and
  // getsockname has to read back which one it was.
  ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)));
  socklen_t length = sizeof(address);
  ASSERT_EQ(0, ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length));
  const uint16_t port = ntohs(address.sin_port);
  EXPECT_TRUE(rellix::test::UdpPortBound(port));
  EXPECT_TRUE(rellix::test::WaitForUdpPortsBound({port}, std::chrono::seconds(5)));
  ::close(fd);
  EXPECT_FALSE(rellix::test::UdpPortBound(port));
  // Nothing holds the port by now, so a zero timeout gets the expected false without spending
  // seconds on a wait that can't succeed.
  EXPECT_FALSE(rellix::test::WaitForUdpPortsBound({port}, std::chrono::milliseconds(0)));
}

TEST(GstLaunchTest, FreePortIsNonzeroAndNotHeld) {
  const uint16_t port = rellix::test::FreeLoopbackUdpPort();
  EXPECT_NE(0, port);
  EXPECT_FALSE(rellix::test::UdpPortBound(port));
}

}  // namespace
