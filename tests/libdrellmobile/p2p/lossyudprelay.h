// A user-space UDP relay that delays and drops datagrams between two
// peers, for paths the kernel cannot impair itself (no netem here). It
// stands in the middle with one socket facing each side: what "ours" sends
// to face_ours() goes on to theirs from face_theirs(), and back the same
// way, so each side sees the other at the relay's address. The test hands
// each side the other's candidate rewritten to the facing address.
//
// Runs its own thread (optionally inside a network namespace); the public
// calls may come from any thread.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <future>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <thread>

namespace corvid {
namespace testing_relay {

struct Endpoint {
  std::string ip;
  int port = 0;
};

class LossyUdpRelay {
 public:
  // `delay_ms` each way, plus up to `jitter_ms` more; `loss` of every
  // datagram in each direction, drawn from `seed`.
  LossyUdpRelay(int delay_ms, int jitter_ms, double loss, unsigned seed)
      : delay_ms_(delay_ms), jitter_ms_(jitter_ms), loss_(loss), random_(seed) {}
  ~LossyUdpRelay() { Stop(); }
  LossyUdpRelay(const LossyUdpRelay&) = delete;
  LossyUdpRelay& operator=(const LossyUdpRelay&) = delete;

  // Binds both faces on `ip`, inside the namespace file `netns` when one is
  // given (the relay's thread enters it; the caller's stays where it is).
  bool Start(const std::string& ip, const std::string& netns = std::string()) {
    std::promise<bool> started;
    std::future<bool> ready = started.get_future();
    thread_ = std::thread([this, ip, netns, &started] {
      bool ok = true;
      if (!netns.empty()) {
        int fd = open(netns.c_str(), O_RDONLY);
        ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
        if (fd >= 0) close(fd);
      }
      ok = ok && Bind(ip, &fd_ours_, &face_ours_) && Bind(ip, &fd_theirs_, &face_theirs_);
      started.set_value(ok);
      if (ok) Run();
    });
    if (!ready.get()) {
      Stop();
      return false;
    }
    return true;
  }

  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    for (int* fd : {&fd_ours_, &fd_theirs_}) {
      if (*fd >= 0) close(*fd);
      *fd = -1;
    }
  }

  // Where each side really is; packets before this are dropped.
  void SetPeers(const Endpoint& ours, const Endpoint& theirs) {
    std::lock_guard<std::mutex> lock(mutex_);
    ours_ = Make(ours);
    theirs_ = Make(theirs);
    peers_set_ = true;
  }

  // The address our side must send to (stands for theirs), and the one
  // theirs must send to (stands for ours).
  const Endpoint& face_ours() const { return face_ours_; }
  const Endpoint& face_theirs() const { return face_theirs_; }
  int forwarded() const { return forwarded_; }
  int dropped() const { return dropped_; }

 private:
  struct Pending {
    std::chrono::steady_clock::time_point due;
    int fd;
    sockaddr_in to;
    std::string data;
  };

  static sockaddr_in Make(const Endpoint& e) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(static_cast<uint16_t>(e.port));
    inet_pton(AF_INET, e.ip.c_str(), &a.sin_addr);
    return a;
  }

  static bool Bind(const std::string& ip, int* fd, Endpoint* face) {
    *fd = socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK, 0);
    if (*fd < 0) return false;
    sockaddr_in a = Make(Endpoint{ip, 0});
    if (bind(*fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) return false;
    socklen_t len = sizeof a;
    getsockname(*fd, reinterpret_cast<sockaddr*>(&a), &len);
    face->ip = ip;
    face->port = ntohs(a.sin_port);
    return true;
  }

  void Run() {
    std::deque<Pending> queue;  // kept in due order
    while (!stop_) {
      auto now = std::chrono::steady_clock::now();
      while (!queue.empty() && queue.front().due <= now) {
        const Pending& p = queue.front();
        sendto(p.fd, p.data.data(), p.data.size(), 0, reinterpret_cast<const sockaddr*>(&p.to), sizeof p.to);
        ++forwarded_;
        queue.pop_front();
      }
      int wait_ms = 5;
      if (!queue.empty()) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(queue.front().due - now).count();
        wait_ms = static_cast<int>(std::max<long long>(0, std::min<long long>(left, 5)));
      }
      pollfd fds[2] = {{fd_ours_, POLLIN, 0}, {fd_theirs_, POLLIN, 0}};
      if (poll(fds, 2, wait_ms) <= 0) continue;
      for (int i = 0; i < 2; ++i) {
        if (!(fds[i].revents & POLLIN)) continue;
        char buf[2048];
        ssize_t n;
        while ((n = recv(fds[i].fd, buf, sizeof buf, 0)) > 0) {
          std::lock_guard<std::mutex> lock(mutex_);
          if (!peers_set_) continue;
          std::uniform_real_distribution<double> chance(0.0, 1.0);
          if (chance(random_) < loss_) {
            ++dropped_;
            continue;
          }
          int extra = jitter_ms_ > 0 ? std::uniform_int_distribution<int>(0, jitter_ms_)(random_) : 0;
          Pending p{std::chrono::steady_clock::now() + std::chrono::milliseconds(delay_ms_ + extra),
                    i == 0 ? fd_theirs_ : fd_ours_, i == 0 ? theirs_ : ours_, std::string(buf, size_t(n))};
          // Jitter may reorder, as a real path does.
          auto at = queue.end();
          while (at != queue.begin() && std::prev(at)->due > p.due) --at;
          queue.insert(at, std::move(p));
        }
      }
    }
  }

  int delay_ms_;
  int jitter_ms_;
  double loss_;
  std::mt19937 random_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  bool peers_set_ = false;
  sockaddr_in ours_{};
  sockaddr_in theirs_{};
  int fd_ours_ = -1;
  int fd_theirs_ = -1;
  Endpoint face_ours_;
  Endpoint face_theirs_;
  std::atomic<int> forwarded_{0};
  std::atomic<int> dropped_{0};
};

}  // namespace testing_relay
}  // namespace corvid
