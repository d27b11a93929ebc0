// The test XMPP server on a port another process took between the search
// for a free one and prosody's bind: the server moves to another port and
// says so, rather than leaving its clients to reach the other process.
#include <gtest/gtest.h>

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
  TakenPort() : fd_(rellix::test::bindLoopback(&port_)) { ::listen(fd_, 4); }
  ~TakenPort() { ::close(fd_); }
  int port() const { return port_; }

 private:
  int port_ = 0;  // before fd_: the binding sets it
  int fd_ = -1;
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
