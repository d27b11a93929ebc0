/*
 * Gives the socket tests a peer to talk to: it picks loopback ports, forks programs with their
 * output on a pipe, polls until they are ready and has the openssl tool make certificates. A test
 * builds TestCertificates in a TempDir, checks ok, starts a PeerProcess on the resulting files and
 * waits for its output or its port before connecting. Those two waits block the calling thread,
 * while PumpUntil keeps that thread's own messages and sockets running. Timeouts are measured on
 * the steady clock.
 */
#include "netpeers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "libdrellmobile/base/thread.h"

namespace drell_base {
namespace testing_peers {

int FreePort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // The zeroed sin_port asks the kernel for any unused port; getsockname then reads back the
  // number it chose, in network byte order.
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  close(s);
  return ntohs(addr.sin_port);
}

// Unlike FreePort, this keeps the socket open, so the port stays taken. The caller owns the
// returned descriptor and must close it.
int ListenOnLoopback(int backlog, int* port) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
  socklen_t len = sizeof(addr);
  getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len);
  listen(s, backlog);
  *port = ntohs(addr.sin_port);
  return s;
}

void TempDir::Write(const std::string& name, const std::string& text) const { std::ofstream(File(name)) << text; }

bool Run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool HaveProgram(const std::string& name) { return Run("command -v " + name); }

// If pipe or fork fails, pid_ stays or becomes -1 and started() returns false.
PeerProcess::PeerProcess(const std::vector<std::string>& argv) : pid_(-1), out_fd_(-1) {
  int fds[2];
  if (pipe(fds) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    // A process group of its own lets the destructor signal the program together with any children
    // it starts.
    setpgid(0, 0);
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    // Reached only when execvp fails. _exit skips the exit handlers and stdio buffers inherited
    // from the test process.
    _exit(127);
  }
  // The parent must drop its write end, or read would never return 0 and WaitForOutput could not
  // tell that the peer ended.
  close(fds[1]);
  out_fd_ = fds[0];
  // With a non-blocking pipe, the read after a timed-out poll returns at once instead of hanging
  // past the deadline.
  fcntl(out_fd_, F_SETFL, fcntl(out_fd_, F_GETFL) | O_NONBLOCK);
}

PeerProcess::~PeerProcess() {
  if (pid_ > 0) {
    kill(-pid_, SIGTERM);
    // The group signal misses a child that has not reached setpgid yet, so the pid is signalled as
    // well.
    kill(pid_, SIGTERM);
    int status;
    // Up to 100 turns of 10 ms. At turn 50, after about half a second, SIGKILL follows for a peer
    // that ignored SIGTERM.
    for (int i = 0; i < 100; ++i) {
      if (waitpid(pid_, &status, WNOHANG) == pid_) break;
      if (i == 50) {
        kill(-pid_, SIGKILL);
        kill(pid_, SIGKILL);
      }
      usleep(10000);
    }
  }
  if (out_fd_ >= 0) close(out_fd_);
}

// output_ keeps everything read so far, so a marker that was already seen is found again at once.
bool PeerProcess::WaitForOutput(const std::string& marker, int timeout_ms, std::string* line) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  size_t scanned = 0;
  while (true) {
    size_t pos = output_.find(marker, scanned);
    if (pos != std::string::npos) {
      if (line) {
        // Cuts out the line around the marker: in "a\nACCEPT x\n" the marker is at 2, the newline
        // before it at 1, so start is 2, stop is 10 and the line is "ACCEPT x".
        size_t start = output_.rfind('\n', pos);
        start = start == std::string::npos ? 0 : start + 1;
        size_t stop = output_.find('\n', pos);
        *line = output_.substr(start, stop == std::string::npos ? std::string::npos : stop - start);
      }
      return true;
    }
    if (std::chrono::steady_clock::now() > end) return false;
    pollfd p{out_fd_, POLLIN, 0};
    poll(&p, 1, 50);
    char buf[4096];
    ssize_t n = read(out_fd_, buf, sizeof(buf));
    if (n > 0) output_.append(buf, static_cast<size_t>(n));
    if (n == 0) return false;  // the peer ended
  }
}

bool PeerProcess::WaitForPort(int port, int timeout_ms) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (std::chrono::steady_clock::now() < end) {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // A successful probe is a real connection, closed at once, which the peer sees before the
    // test's own.
    int r = connect(s, reinterpret_cast<sockaddr*>(&addr), sizeof(addr));
    close(s);
    if (r == 0) return true;
    usleep(20000);
  }
  return false;
}

bool PumpUntil(const std::function<bool()>& done, int timeout_ms) {
  Thread* thread = Thread::Current();
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    thread->ProcessMessages(10);
  }
  return true;
}

namespace {

bool MakeCert(const TempDir& dir, const std::string& name, const std::string& cn, const std::string& san,
              const std::string& days, bool self_signed) {
  std::string key = dir.File(name + ".key"), csr = dir.File(name + ".csr"), cert = dir.File(name + ".pem");
  std::string ext = dir.File(name + ".ext");
  dir.Write(name + ".ext", san.empty() ? "basicConstraints=CA:FALSE\n"
                                       : "basicConstraints=CA:FALSE\nsubjectAltName=" + san + "\n");
  if (!Run("openssl req -new -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + key + " -out " + csr +
           " -subj /CN=" + cn))
    return false;
  // With -signkey the request is signed by its own key, so the test CA plays no part.
  std::string signer = self_signed ? " -signkey " + key : " -CA " + dir.File("ca.pem") + " -CAkey " +
                                                              dir.File("ca.key") + " -CAcreateserial";
  // x509 -req takes the extensions from the -extfile, so the SAN has to be there and not in the
  // request. A days value of -1 puts the end date in the past.
  return Run("openssl x509 -req -in " + csr + signer + " -days " + days + " -extfile " + ext + " -out " + cert);
}

}  // namespace

TestCertificates::TestCertificates(const TempDir& dir) {
  ca = dir.File("ca.pem");
  if (!Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -keyout " + dir.File("ca.key") +
           " -out " + ca + " -subj '/CN=Rellix Test CA' -days 2"))
    return;
  // The CA has to exist by now, since all but "self" are signed with it. The chain stops at the
  // first failure, and the paths below are filled in either way, so callers must check ok.
  ok = MakeCert(dir, "good", "localhost", "DNS:localhost", "2", false) &&
       MakeCert(dir, "wrong", "localhost", "DNS:other.example", "2", false) &&
       MakeCert(dir, "expired", "localhost", "DNS:localhost", "-1", false) &&
       MakeCert(dir, "self", "localhost", "DNS:localhost", "2", true) &&
       MakeCert(dir, "wild", "wild", "DNS:*.example.org", "2", false) &&
       MakeCert(dir, "cnonly", "localhost", "", "2", false) &&
       MakeCert(dir, "ip", "ip-only", "IP:127.0.0.1,IP:::1", "2", false) &&
       MakeCert(dir, "dnsip", "dns-ip", "DNS:127.0.0.1", "2", false) &&
       MakeCert(dir, "cnwild", "*.example.org", "", "2", false);
  good_cert = dir.File("good.pem");
  good_key = dir.File("good.key");
  wrong_host_cert = dir.File("wrong.pem");
  wrong_host_key = dir.File("wrong.key");
  expired_cert = dir.File("expired.pem");
  expired_key = dir.File("expired.key");
  self_signed_cert = dir.File("self.pem");
  self_signed_key = dir.File("self.key");
  wildcard_cert = dir.File("wild.pem");
  wildcard_key = dir.File("wild.key");
  cn_only_cert = dir.File("cnonly.pem");
  cn_only_key = dir.File("cnonly.key");
  ip_cert = dir.File("ip.pem");
  ip_key = dir.File("ip.key");
  dns_ip_cert = dir.File("dnsip.pem");
  dns_ip_key = dir.File("dnsip.key");
  cn_wildcard_cert = dir.File("cnwild.pem");
  cn_wildcard_key = dir.File("cnwild.key");
}

}  // namespace testing_peers
}  // namespace drell_base
