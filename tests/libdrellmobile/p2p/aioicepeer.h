// Runs aioice_peer.py as a child with its stdin and stdout on pipes, so a
// test (or the benchmark) can trade JSON lines with a real ICE agent.
#pragma once

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "libdrellmobile/p2p/candidate.h"

namespace corvid {
namespace testing_aioice {

class AioicePeer {
 public:
  AioicePeer() = default;
  ~AioicePeer() { Stop(); }
  AioicePeer(const AioicePeer&) = delete;
  AioicePeer& operator=(const AioicePeer&) = delete;

  // `prefix` runs first, with python and its arguments after it (as in
  // "ip netns exec ns env VAR=value").
  bool Start(const std::string& script, const std::vector<std::string>& args,
             const std::vector<std::string>& prefix = {}) {
    int in[2], out[2];
    if (pipe(in) != 0) return false;
    if (pipe(out) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
      dup2(in[0], 0);
      dup2(out[1], 1);
      close(in[1]);
      close(out[0]);
      std::vector<char*> argv;
      std::vector<std::string> before = prefix;
      for (std::string& p : before) argv.push_back(p.data());
      std::string python = "/usr/bin/python3";
      argv.push_back(python.data());
      std::string s = script;
      argv.push_back(s.data());
      std::vector<std::string> copy = args;
      for (std::string& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      execv(argv[0], argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    to_child_ = in[1];
    from_child_ = out[0];
    fcntl(from_child_, F_SETFL, O_NONBLOCK);
    return true;
  }

  void Send(const std::string& line) {
    std::string l = line + "\n";
    ssize_t n = write(to_child_, l.data(), l.size());
    (void)n;
  }

  // A whole line when one has arrived; never blocks.
  bool ReadLine(std::string* line) {
    char buf[4096];
    for (;;) {
      ssize_t n = read(from_child_, buf, sizeof(buf));
      if (n <= 0) break;
      pending_.append(buf, static_cast<size_t>(n));
    }
    size_t nl = pending_.find('\n');
    if (nl == std::string::npos) return false;
    *line = pending_.substr(0, nl);
    pending_.erase(0, nl + 1);
    return true;
  }

  void Stop() {
    if (to_child_ >= 0) close(to_child_);
    if (from_child_ >= 0) close(from_child_);
    to_child_ = from_child_ = -1;
    if (pid_ > 0) {
      // Closing its input lets the peer finish; it is killed if it hangs.
      for (int i = 0; i < 200; ++i) {
        if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
          pid_ = -1;
          return;
        }
        usleep(10000);
      }
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
      pid_ = -1;
    }
  }

 private:
  pid_t pid_ = -1;
  int to_child_ = -1;
  int from_child_ = -1;
  std::string pending_;
};

// "foundation component transport priority ip port typ type ..." both ways.
inline std::string ToSdp(const Candidate& c) {
  std::string type = c.type() == "local" ? "host" : c.type() == "stun" ? "srflx" : "relay";
  return (c.foundation().empty() ? std::string("1") : c.foundation()) + " " + std::to_string(c.component()) + " " +
         c.protocol() + " " + std::to_string(c.priority()) + " " + c.address().ipaddr().ToString() + " " +
         std::to_string(c.address().port()) + " typ " + type;
}

inline bool FromSdp(const std::string& sdp, Candidate* c) {
  char foundation[64], transport[16], ip[64], typ[8], type[16];
  int component = 0, port = 0;
  unsigned long priority = 0;
  if (sscanf(sdp.c_str(), "%63s %d %15s %lu %63s %d %7s %15s", foundation, &component, transport, &priority, ip, &port,
             typ, type) != 8) {
    return false;
  }
  c->set_foundation(foundation);
  c->set_component(component);
  std::string proto = transport;
  for (char& ch : proto) ch = static_cast<char>(tolower(ch));
  c->set_protocol(proto);
  c->set_priority(static_cast<uint32_t>(priority));
  c->set_address(drell_base::SocketAddress(ip, port));
  std::string t = type;
  c->set_type(t == "host" ? "local" : t == "srflx" ? "stun" : "relay");
  return true;
}

}  // namespace testing_aioice
}  // namespace corvid
