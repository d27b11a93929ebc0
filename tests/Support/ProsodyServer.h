// A real XMPP server for tests: prosody from Debian, started on loopback on
// free ports with a configuration written into a temporary folder. The
// server's certificate (for the XMPP domain) comes from a test CA made here
// with the openssl command line; STARTTLS is required with TLS 1.2 or later,
// resource binding and the legacy session request are offered, and pings
// (XEP-0199) are answered.
//
// Sign-in is by our token plug-in (tools/prosody/mod_auth_rellix_token.lua),
// which asks the stand-in OAuth server's user-info service whose token it
// is, and the push subscription goes to a push component (XEP-0114) when
// one is configured; a multi-user chat service, a publish-subscribe
// service and the call-room component are there when asked for. Kill and Start again keep the ports, for tests of a
// server that dies under a session.
//
// A test checks RequirePeer("prosody") first. Used from the test's thread.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/Support/TemporaryHome.h"

namespace rellix::test {

struct ProsodyOptions {
  std::string domain = "rellix.test";
  // The stand-ins' user-info URL and the CA their certificates come from.
  std::string userInfoUrl;
  std::string userInfoCAFile;
  // A push component to accept (empty: none).
  std::string pushComponentDomain;
  std::string pushComponentSecret = "push-component-secret";
  // Multi-user chat (XEP-0045) and publish-subscribe (XEP-0060) services of
  // the server itself, each on a domain of its own (empty: none).
  std::string mucDomain;
  std::string pubsubDomain;
  // Who may make nodes there (prosody lets only its admins).
  std::vector<std::string> pubsubAdmins;
  // A call-room component of ours to accept (empty: none).
  std::string roomComponentDomain;
  std::string roomComponentSecret = "room-component-secret";
  // The client port to try first (0: one found free). Taken by another
  // process, it is left for one found free, as any such port is.
  int firstClientPort = 0;
};

class ProsodyServer {
 public:
  ProsodyServer();
  ~ProsodyServer();
  ProsodyServer(const ProsodyServer&) = delete;
  ProsodyServer& operator=(const ProsodyServer&) = delete;

  // Writes the configuration and certificates (first time only) and starts
  // the server; true once it accepts connections. `error` says why not.
  bool Start(const ProsodyOptions& options, std::string* error);
  // Starts it again with the same options and ports.
  bool Restart(std::string* error);
  // SIGTERM and wait.
  void Stop();
  // SIGKILL and wait: the server dies without closing its streams.
  void Kill();
  bool running() const { return pid_ > 0; }

  int clientPort() const { return clientPort_; }
  int componentPort() const { return componentPort_; }
  const std::string& domain() const { return options_.domain; }
  // The CA that signed the server's certificate, for the client to trust.
  std::string caFile() const { return folder_.file("ca.pem"); }
  std::string logFile() const { return folder_.file("prosody.log"); }
  // The last `bytes` of the server's log, for a failing test to show.
  std::string LogTail(size_t bytes = 4000) const;
  const ProsodyOptions& options() const { return options_; }

 private:
  enum class LaunchResult { ready, portTaken, failed };

  bool WriteFiles(std::string* error);
  // The client port `clientPort` unless 0, else one found free; the
  // component port one found free.
  void PickPorts(int clientPort = 0);
  bool WriteConfig(std::string* error);
  bool Launch(std::string* error);
  LaunchResult LaunchOnce(std::string* error);

  TemporaryFolder folder_;
  ProsodyOptions options_;
  int clientPort_ = 0;
  int componentPort_ = 0;
  pid_t pid_ = -1;
  bool filesWritten_ = false;
  bool started_ = false;
};

}  // namespace rellix::test
