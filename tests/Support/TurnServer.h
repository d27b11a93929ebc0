// coturn (Debian's turnserver) on loopback for the TURN and STUN tests: a
// configuration written at start into a temporary folder (long-term
// credentials with one user and realm, loopback peers allowed, no TLS, no
// CLI, pid file and database in the folder, no daemon mode), free ports,
// and a readiness check by STUN binding request. Stopped with the object.
//
// A test checks RequirePeer("turnserver") and carries peer:coturn.
#pragma once

#include <sys/types.h>

#include <memory>
#include <string>

namespace rellix::test {

class TemporaryFolder;

class TurnServer {
 public:
  struct Options {
    // 0 keeps coturn's defaults.
    int max_allocate_lifetime_s = 0;
    int stale_nonce_s = 0;
    int permission_lifetime_s = 0;
    int channel_lifetime_s = 0;
  };

  TurnServer();
  explicit TurnServer(const Options& options);
  ~TurnServer();
  TurnServer(const TurnServer&) = delete;
  TurnServer& operator=(const TurnServer&) = delete;

  // Starts the server and waits (real time, up to 10 s) until it answers a
  // binding request. False when it could not be started.
  bool Start();
  void Stop();

  int port() const { return port_; }
  const std::string& user() const { return user_; }
  const std::string& password() const { return password_; }
  const std::string& realm() const { return realm_; }
  // What the server logged so far (for failure messages).
  std::string Log() const;

 private:
  bool AnswersBinding() const;

  Options options_;
  std::unique_ptr<TemporaryFolder> folder_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string user_ = "rellix";
  std::string password_ = "turn-test-secret";
  std::string realm_ = "rellix.test";
};

// A loopback port that is free for both UDP and TCP right now.
int FreeUdpAndTcpPort();

}  // namespace rellix::test
