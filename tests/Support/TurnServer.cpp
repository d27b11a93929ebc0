/*
 * Runs a coturn child process on loopback for a test. Start picks a port pair, writes the
 * configuration into a temporary folder, forks the server and probes it with AnswersBinding until
 * it replies. The methods share the process id: above zero it means a child not yet reaped, which
 * Stop ends. Log reads from the same folder, so it still works after Stop.
 */
#include "tests/Support/TurnServer.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"

namespace rellix::test {

namespace {

bool Bindable(int type, int port) {
  int fd = ::socket(AF_INET, type, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bool ok = ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return ok;
}

}  // namespace

// Binding UDP port 0 lets the kernel choose a port, which getsockname reads back. If it gives
// 40000, that port must also be free for TCP, and 40001 for both protocols, or another attempt
// follows. After 50 attempts the result is 0, which Start treats as failure.
int FreeUdpAndTcpPort() {
  for (int attempt = 0; attempt < 50; ++attempt) {
    int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
    ::close(fd);
    int port = ntohs(addr.sin_port);
    // coturn also takes the next port for its alternate address.
    if (port < 65000 && Bindable(SOCK_STREAM, port) && Bindable(SOCK_DGRAM, port + 1) &&
        Bindable(SOCK_STREAM, port + 1)) {
      return port;
    }
  }
  return 0;
}

TurnServer::TurnServer() : TurnServer(Options()) {}
TurnServer::TurnServer(const Options& options) : options_(options) {}
// Stop runs before the members are destroyed, so the server has ended before its folder goes.
TurnServer::~TurnServer() { Stop(); }

bool TurnServer::Start() {
  std::string program = findProgram("turnserver");
  if (program.empty()) return false;
  folder_ = std::make_unique<TemporaryFolder>("rellix-coturn");
  port_ = FreeUdpAndTcpPort();
  if (port_ == 0) return false;
  std::ostringstream conf;
  conf << "listening-ip=127.0.0.1\n"
       << "relay-ip=127.0.0.1\n"
       << "listening-port=" << port_ << "\n"
       << "alt-listening-port=" << port_ + 1 << "\n"
       << "lt-cred-mech\n"
       << "user=" << user_ << ":" << password_ << "\n"
       << "realm=" << realm_ << "\n"
       << "allow-loopback-peers\n"
       << "no-tls\nno-dtls\nno-cli\nno-rfc5780\n"
       << "fingerprint\n"
       << "min-port=49152\nmax-port=65000\n"
       << "userdb=" << folder_->file("turndb") << "\n"
       << "pidfile=" << folder_->file("turnserver.pid") << "\n"
       << "log-file=" << folder_->file("turn.log") << "\n"
       << "simple-log\nno-stdout-log\n";
  // A zero option writes no line at all; 600 here would add max-allocate-lifetime=600.
  if (options_.max_allocate_lifetime_s) conf << "max-allocate-lifetime=" << options_.max_allocate_lifetime_s << "\n";
  if (options_.stale_nonce_s) conf << "stale-nonce=" << options_.stale_nonce_s << "\n";
  if (options_.permission_lifetime_s) conf << "permission-lifetime=" << options_.permission_lifetime_s << "\n";
  if (options_.channel_lifetime_s) conf << "channel-lifetime=" << options_.channel_lifetime_s << "\n";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // child reads it.
  std::ofstream(folder_->file("turnserver.conf")) << conf.str();

  std::vector<std::string> argv = {program, "-c", folder_->file("turnserver.conf")};
  pid_ = ::fork();
  if (pid_ == 0) {
    int devnull = ::open("/dev/null", O_RDWR);
    ::dup2(devnull, 0);
    ::dup2(devnull, 1);
    ::dup2(devnull, 2);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  if (pid_ < 0) return false;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // A child that has already exited, for example with 127 after a failed execv, ends the wait at
    // once. This call reaps it, so pid_ is cleared to keep Stop from signalling a number the
    // system may reuse.
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return false;
    }
    if (AnswersBinding()) return true;
  }
  return false;
}

bool TurnServer::AnswersBinding() const {
  int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port_));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // A bare binding request: type 1, length 0, cookie, 12-byte id.
  unsigned char req[20] = {0x00, 0x01, 0x00, 0x00, 0x21, 0x12, 0xa4, 0x42, 'r', 'e', 'l', 'l', 'i', 'x', 'r', 'e', 'a', 'd', 'y', '!'};
  ::sendto(fd, req, sizeof req, 0, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  pollfd p{fd, POLLIN, 0};
  bool answered = false;
  // Waiting up to 200 ms for the reply also paces the loop in Start, which has no sleep of its
  // own.
  if (::poll(&p, 1, 200) == 1) {
    unsigned char buf[512];
    ssize_t n = ::recv(fd, buf, sizeof buf, 0);
    // A STUN header is 20 bytes, and type 0x0101 is a binding success response; an error response
    // does not count as ready.
    answered = n >= 20 && buf[0] == 0x01 && buf[1] == 0x01;
  }
  ::close(fd);
  return answered;
}

void TurnServer::Stop() {
  if (pid_ <= 0) return;
  ::kill(pid_, SIGTERM);
  // 200 rounds of 10 ms give the server about two seconds to exit after SIGTERM before it is
  // killed.
  for (int i = 0; i < 200; ++i) {
    if (::waitpid(pid_, nullptr, WNOHANG) == pid_) {
      pid_ = -1;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
}

std::string TurnServer::Log() const {
  if (!folder_) return std::string();
  std::ifstream in(folder_->file("turn.log"));
  std::ostringstream out;
  out << in.rdbuf();
  return out.str();
}

}  // namespace rellix::test
