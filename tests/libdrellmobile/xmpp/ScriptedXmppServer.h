// A scripted XMPP server on loopback for the faults a real server does not
// produce: it waits for what the client should have said, answers with the
// script's text and may close the connection at any point (mid-stanza
// included). Runs on a thread of its own; plain TCP (the client is told to
// use TLS only when offered, and the script offers none).
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vesk::test {

struct ScriptStep {
  std::string expect;  // wait until the client's bytes so far contain this ("" for none)
  std::string send;
  bool close = false;
};

class ScriptedXmppServer {
 public:
  explicit ScriptedXmppServer(std::vector<ScriptStep> script) : script_(std::move(script)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(listener_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    ::listen(listener_, 1);
    socklen_t len = sizeof addr;
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    thread_ = std::thread([this] { Run(); });
  }
  ~ScriptedXmppServer() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }

  int port() const { return port_; }
  std::string received() {
    std::lock_guard<std::mutex> hold(lock_);
    return received_;
  }
  // False when a step waited in vain for what it expected.
  bool scriptCompleted() const { return completed_; }

 private:
  bool ReadUntil(int fd, const std::string& expect) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!stop_ && std::chrono::steady_clock::now() < end) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (received_.find(expect) != std::string::npos) return true;
      }
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) return false;
      std::lock_guard<std::mutex> hold(lock_);
      received_.append(buf, static_cast<size_t>(n));
    }
    return false;
  }

  void Run() {
    int fd = -1;
    while (!stop_ && fd < 0) {
      pollfd p{listener_, POLLIN, 0};
      if (::poll(&p, 1, 50) > 0) fd = ::accept(listener_, nullptr, nullptr);
    }
    if (fd < 0) return;
    bool ok = true;
    for (const ScriptStep& step : script_) {
      if (!step.expect.empty() && !ReadUntil(fd, step.expect)) {
        ok = false;
        break;
      }
      if (!step.send.empty() && ::send(fd, step.send.data(), step.send.size(), MSG_NOSIGNAL) < 0) {
        ok = false;
        break;
      }
      if (step.close) break;
    }
    completed_ = ok;
    // Keep reading until the client goes (or we are told to stop), unless
    // the script closes.
    if (!script_.empty() && !script_.back().close) ReadUntil(fd, std::string(1, '\0'));
    ::close(fd);
  }

  std::vector<ScriptStep> script_;
  int listener_ = -1;
  int port_ = 0;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> completed_{false};
  std::mutex lock_;
  std::string received_;
};

}  // namespace vesk::test
