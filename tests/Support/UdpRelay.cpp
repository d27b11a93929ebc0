/*
 * Forwards datagrams one way, from its own loopback port to a target port, with a fixed delay and
 * a predictable loss. The constructor fills the shared state and starts the thread last; from then
 * on Run alone receives, queues and sends. The destructor writes to a pipe that Run polls beside
 * the socket, which ends the loop.
 */
#include "tests/Support/UdpRelay.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <deque>
#include <vector>

namespace rellix::test {

namespace {

// Larger than any UDP payload over IPv4, so recv never cuts a datagram short.
constexpr size_t kMaxDatagram = 65536;
constexpr int64_t kNanosPerSecond = 1000000000;

int64_t Now() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * kNanosPerSecond + t.tv_nsec;
}

sockaddr_in Loopback(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

}  // namespace

struct UdpRelay::State {
  int fd = -1;
  int wake[2] = {-1, -1};
  sockaddr_in target{};
  int64_t delay = 0;
  uint32_t dropEvery = 0;
  struct Pending {
    int64_t due;
    std::vector<uint8_t> bytes;
  };
  std::deque<Pending> pending;  // in arrival order, so in due order
};

UdpRelay::UdpRelay(uint16_t targetPort, int64_t delayNanos, uint32_t dropEvery) : state_(std::make_unique<State>()) {
  state_->fd = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in any = Loopback(0);
  bind(state_->fd, reinterpret_cast<sockaddr*>(&any), sizeof(any));
  socklen_t length = sizeof(any);
  getsockname(state_->fd, reinterpret_cast<sockaddr*>(&any), &length);
  port_ = ntohs(any.sin_port);
  int size = 1 << 20;
  setsockopt(state_->fd, SOL_SOCKET, SO_RCVBUF, &size, sizeof(size));
  state_->target = Loopback(targetPort);
  state_->delay = delayNanos;
  state_->dropEvery = dropEvery;
  if (pipe(state_->wake) != 0) state_->wake[0] = state_->wake[1] = -1;
  thread_ = std::thread([this] { Run(); });
}

UdpRelay::~UdpRelay() {
  const char stop = 1;
  if (write(state_->wake[1], &stop, 1) == 1) thread_.join();
  else thread_.detach();
  close(state_->fd);
  close(state_->wake[0]);
  close(state_->wake[1]);
}

void UdpRelay::Run() {
  std::vector<uint8_t> buffer(kMaxDatagram);
  pollfd fds[2] = {{state_->fd, POLLIN, 0}, {state_->wake[0], POLLIN, 0}};
  for (;;) {
    const int64_t now = Now();
    while (!state_->pending.empty() && state_->pending.front().due <= now) {
      const auto& p = state_->pending.front();
      sendto(state_->fd, p.bytes.data(), p.bytes.size(), 0, reinterpret_cast<const sockaddr*>(&state_->target),
             sizeof(state_->target));
      state_->pending.pop_front();
    }
    timespec wait{};
    // With nothing queued, the null timeout waits until a datagram or the stop byte arrives.
    // Otherwise the wait ends when the front entry is due: 1500000000 ns left becomes 1 s and
    // 500000000 ns, and an overdue entry gives zero, so ppoll returns at once.
    timespec* timeout = nullptr;
    if (!state_->pending.empty()) {
      const int64_t left = state_->pending.front().due - Now();
      wait.tv_sec = left > 0 ? left / kNanosPerSecond : 0;
      wait.tv_nsec = left > 0 ? left % kNanosPerSecond : 0;
      timeout = &wait;
    }
    if (ppoll(fds, 2, timeout, nullptr) < 0) continue;
    // Checked before the socket, so a stop wins over waiting traffic and whatever is still queued
    // is discarded.
    if (fds[1].revents != 0) return;
    if ((fds[0].revents & POLLIN) == 0) continue;
    const ssize_t n = recv(state_->fd, buffer.data(), buffer.size(), 0);
    // Empty datagrams are skipped before counting, so they do not shift which one is dropped.
    if (n <= 0) continue;
    const int64_t count = ++received_;
    if (state_->dropEvery != 0 && count % state_->dropEvery == 0) {
      dropped_++;
      continue;
    }
    state_->pending.push_back({Now() + state_->delay, std::vector<uint8_t>(buffer.begin(), buffer.begin() + n)});
  }
}

}  // namespace rellix::test
