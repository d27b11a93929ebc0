/*
 * Relays TCP between loopback clients and one server port, on a single thread that waits in poll()
 * for the wake pipe, the listening socket and both ends of every pair. Bytes read from one end are
 * written to the other before anything else is looked at, and each such read counts as a chunk,
 * which is where an armed fault strikes. The list of pairs belongs to that thread until the
 * destructor has joined it. Other threads see the atomic counters, and a mutex keeps arm() from
 * falling between a chunk's count and its test.
 */
#include "tests/Support/FaultyRelay.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <stdexcept>
#include <vector>

namespace rellix::test {

namespace {

// The most one recv() takes, and so the largest chunk. Chunks follow how the bytes arrive, not
// messages: 40 KiB one way makes at least three.
constexpr size_t kChunkBytes = 16 * 1024;

// Binding to port 0 lets the system pick a free port, which getsockname() reads back; on failure
// the answer is -1 and `port` is left untouched.
int listenOnLoopback(int* port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 || ::listen(fd, 64) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    ::close(fd);
    return -1;
  }
  *port = ntohs(address.sin_port);
  return fd;
}

int connectToLoopback(int port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Closing with a zero linger sends a reset instead of a clean end.
void resetAndClose(int fd) {
  linger l{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &l, sizeof(l));
  ::close(fd);
}

// send() may take only part of the data, so the rest is offered again until none is left.
// MSG_NOSIGNAL turns a write to a closed peer into an error return instead of a SIGPIPE, which by
// default ends the process.
bool writeAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t n = ::send(fd, data, size, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

struct FaultyRelay::State {
  struct Pair {
    int client = -1;
    int server = -1;
    bool stalled = false;
  };
  int listenFd = -1;
  int wake[2] = {-1, -1};
  int targetPort = 0;
  std::vector<Pair> pairs;
  std::mutex mutex;  // orders arm() with the counting of chunks
};

const char* describeFault(FaultyRelay::Fault fault) {
  switch (fault) {
    case FaultyRelay::Fault::Reset: return "reset";
    case FaultyRelay::Fault::Stall: return "stall";
    case FaultyRelay::Fault::Truncate: return "truncate";
  }
  return "?";
}

FaultyRelay::FaultyRelay(int targetPort) : state_(std::make_unique<State>()) {
  state_->targetPort = targetPort;
  state_->listenFd = listenOnLoopback(&port_);
  if (state_->listenFd < 0 || ::pipe2(state_->wake, O_CLOEXEC) != 0) throw std::runtime_error("relay did not start");
  thread_ = std::thread([this] { run(); });
}

FaultyRelay::~FaultyRelay() {
  // run() polls without a timeout, so this byte is what wakes it to return. The join comes before
  // the closes because the thread uses these descriptors until then.
  const char stop = 's';
  (void)!::write(state_->wake[1], &stop, 1);
  thread_.join();
  for (auto& pair : state_->pairs) {
    if (pair.client >= 0) ::close(pair.client);
    if (pair.server >= 0) ::close(pair.server);
  }
  ::close(state_->listenFd);
  ::close(state_->wake[0]);
  ::close(state_->wake[1]);
}

void FaultyRelay::arm(Fault fault, int64_t n) {
  std::lock_guard<std::mutex> lock(state_->mutex);
  fault_ = static_cast<int>(fault);
  // Zero or less arms nothing, since run() asks for armedAt_ > 0.
  armedAt_ = n;
  chunks_ = 0;
  connections_ = 0;
  faulted_ = false;
}

void FaultyRelay::disarm() {
  std::lock_guard<std::mutex> lock(state_->mutex);
  armedAt_ = 0;
  chunks_ = 0;
  connections_ = 0;
  faulted_ = false;
}

void FaultyRelay::run() {
  State& s = *state_;
  std::vector<char> buffer(kChunkBytes);
  for (;;) {
    // Closed pairs go; a stalled pair stays open and unread.
    std::erase_if(s.pairs, [](const State::Pair& p) { return p.client < 0 && p.server < 0; });
    std::vector<pollfd> fds = {{s.wake[0], POLLIN, 0}, {s.listenFd, POLLIN, 0}};
    for (const auto& pair : s.pairs) {
      // With no events asked for, waiting data does not wake poll(); hangups and errors are still
      // reported.
      const short events = pair.stalled ? 0 : POLLIN;
      fds.push_back({pair.client, events, 0});
      fds.push_back({pair.server, events, 0});
    }
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      return;
    }
    if (fds[0].revents) return;
    if (fds[1].revents & POLLIN) {
      int client = ::accept4(s.listenFd, nullptr, nullptr, SOCK_CLOEXEC);
      if (client >= 0) {
        int server = connectToLoopback(s.targetPort);
        if (server < 0) {
          ::close(client);
        } else {
          ++connections_;
          s.pairs.push_back({client, server, false});
        }
      }
    }
    // Counts the pairs that were polled, without one accepted just now: two pairs make 6 entries,
    // so known is 2 and a new third pair waits for the next round.
    const size_t known = (fds.size() - 2) / 2;
    for (size_t i = 0; i < known && i < s.pairs.size(); ++i) {
      auto& pair = s.pairs[i];
      for (int side = 0; side < 2; ++side) {
        const pollfd& p = fds[2 + 2 * i + static_cast<size_t>(side)];
        if (pair.client < 0) continue;
        if (pair.stalled) {
          // A stalled end the peer gave up on goes, or poll would spin on it.
          if (p.revents & (POLLHUP | POLLERR)) {
            ::close(pair.client);
            ::close(pair.server);
            pair.client = pair.server = -1;
          }
          break;
        }
        if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
        const int from = side == 0 ? pair.client : pair.server;
        const int to = side == 0 ? pair.server : pair.client;
        const ssize_t n = ::recv(from, buffer.data(), buffer.size(), 0);
        if (n <= 0) {
          // One end finished or failed: so does the other, the way it came.
          if (n < 0) {
            resetAndClose(to);
          } else {
            ::close(to);
          }
          ::close(from);
          pair.client = pair.server = -1;
          break;
        }
        bool spoil = false;
        {
          std::lock_guard<std::mutex> lock(s.mutex);
          const int64_t count = ++chunks_;
          // With n = 3, chunks 1 and 2 pass, 3 is spoiled and 4 passes again.
          spoil = armedAt_ > 0 && count == armedAt_ && !faulted_;
          if (spoil) faulted_ = true;
        }
        if (!spoil) {
          if (!writeAll(to, buffer.data(), static_cast<size_t>(n))) {
            resetAndClose(from);
            ::close(to);
            pair.client = pair.server = -1;
            break;
          }
          continue;
        }
        switch (static_cast<Fault>(fault_.load())) {
          case Fault::Reset:
            resetAndClose(pair.client);
            resetAndClose(pair.server);
            pair.client = pair.server = -1;
            break;
          case Fault::Stall:
            pair.stalled = true;
            break;
          case Fault::Truncate:
            // The half rounds down: of 5 bytes 2 pass, and of a single byte none.
            writeAll(to, buffer.data(), static_cast<size_t>(n) / 2);
            ::close(pair.client);
            ::close(pair.server);
            pair.client = pair.server = -1;
            break;
        }
        // The pair is now closed or stalled, so the poll result held for its other end no longer
        // applies and is not looked at.
        break;
      }
    }
  }
}

}  // namespace rellix::test
