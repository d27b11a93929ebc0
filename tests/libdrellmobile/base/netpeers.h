// Test peers for the socket tests: real servers (openssl s_server, tinyproxy,
// danted, a Python stand-in) started on loopback and stopped by the test,
// and a pump that runs the current thread's queue and socket server.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"

namespace drell_base {
namespace testing_peers {

// A free loopback TCP port (bound and released; the peer takes it next).
int FreePort();

// A TCP socket listening on a free loopback port with `backlog`, for a peer
// the test scripts itself; the port it got in `*port`.
int ListenOnLoopback(int backlog, int* port);

// A scratch folder removed with the object.
class TempDir {
 public:
  const std::string& path() const { return folder_.path(); }
  std::string File(const std::string& name) const { return folder_.file(name); }
  void Write(const std::string& name, const std::string& text) const;

 private:
  rellix::test::TemporaryFolder folder_{"drellnet"};
};

// Runs a shell command; true when it exits with 0.
bool Run(const std::string& command);
bool HaveProgram(const std::string& name);

// A child process; its standard output and error go to a pipe read by
// WaitForOutput. Killed (and reaped) when the object goes.
class PeerProcess {
 public:
  explicit PeerProcess(const std::vector<std::string>& argv);
  ~PeerProcess();
  bool started() const { return pid_ > 0; }
  // Reads output until a line contains `marker` (returned) or the time ends.
  bool WaitForOutput(const std::string& marker, int timeout_ms, std::string* line = nullptr);
  // Waits until something accepts TCP connections on the loopback port.
  static bool WaitForPort(int port, int timeout_ms);
  const std::string& output() const { return output_; }

 private:
  pid_t pid_;
  int out_fd_;
  std::string output_;
};

// Runs the current thread's messages and socket events until `done` holds
// or `timeout_ms` of real time pass.
bool PumpUntil(const std::function<bool()>& done, int timeout_ms = 10000);

// A test CA and certificates made with the openssl tool.
struct TestCertificates {
  explicit TestCertificates(const TempDir& dir);
  bool ok = false;
  std::string ca;                                  // CA certificate (PEM)
  std::string good_cert, good_key;                 // SAN localhost, CA-signed
  std::string wrong_host_cert, wrong_host_key;     // SAN other.example, CN localhost
  std::string expired_cert, expired_key;           // SAN localhost, expired
  std::string self_signed_cert, self_signed_key;   // SAN localhost, not CA-signed
  std::string wildcard_cert, wildcard_key;         // SAN *.example.org
  std::string cn_only_cert, cn_only_key;           // no SAN, CN localhost
  std::string ip_cert, ip_key;                     // SAN IP 127.0.0.1 and ::1 only
  std::string dns_ip_cert, dns_ip_key;             // SAN DNS "127.0.0.1" (a name, not an address)
  std::string cn_wildcard_cert, cn_wildcard_key;   // no SAN, CN *.example.org
};

}  // namespace testing_peers
}  // namespace drell_base
