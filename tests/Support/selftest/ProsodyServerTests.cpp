// The test XMPP server on a port another process took between the search
// for a free one and prosody's bind: the server moves to another port and
// says so, rather than leaving its clients to reach the other process.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "tests/Support/ProsodyServer.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TestServers.h"

namespace {

// A listener of the test's own on a loopback port, as another test's
// server would hold it.
class TakenPort {
 public:
  TakenPort() {
    fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(fd_, 4);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
  }
  ~TakenPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
};

TEST(ProsodyServerTest, APortTakenByAnotherProcessIsLeftForAFreeOne) {
  if (!rellix::test::RequirePeer("prosody")) return;
  TakenPort taken;
  ASSERT_TRUE(rellix::test::canConnect(taken.port())) << "the other process answers on it";
  rellix::test::ProsodyOptions options;
  options.firstClientPort = taken.port();
  rellix::test::ProsodyServer prosody;
  std::string error;
  ASSERT_TRUE(prosody.Start(options, &error)) << error << prosody.LogTail();
  EXPECT_NE(prosody.clientPort(), taken.port());
  std::ifstream in(prosody.logFile());
  std::stringstream log;
  log << in.rdbuf();
  EXPECT_NE(log.str().find("Activated service 'c2s' on [127.0.0.1]:" + std::to_string(prosody.clientPort())),
            std::string::npos)
      << "prosody itself listens where it says: " << prosody.LogTail();
  // A restart keeps the port its clients know.
  const int port = prosody.clientPort();
  prosody.Stop();
  ASSERT_TRUE(prosody.Restart(&error)) << error << prosody.LogTail();
  EXPECT_EQ(prosody.clientPort(), port);
}

}  // namespace
