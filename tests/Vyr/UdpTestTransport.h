// A real UDP transport for the SDK's RTP session in tests: registered as
// "UDP" with the transport manager while the fixture lives, each connection
// a socket on 127.0.0.1 (port 0 takes a free one) with a receive thread of
// its own that stops when the connection closes; a tap, when set before the
// connections are made, sees every datagram sent. Also a plain socket to
// send raw datagrams at a session.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "Vyr/Sdk/VyrTransport.h"

namespace vyr_test {

// Moves datagrams between a session and loopback sockets. The transport binds a socket for each
// connection and passes it on together with a copy of the tap; from then on the connection owns
// the descriptor. Sends run on the caller's thread, while the thread started by Open waits on the
// socket and calls the receiver. A pipe wakes that thread when it has to end, and a lock guards
// the remote address. Addresses are built here from the port alone, so a host given by the caller
// has no effect.
inline sockaddr_in LoopbackAddress(uint16_t port) {
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(port);
  return a;
}

using UdpTap = std::function<void(VyrComponentType component, const uint8_t* data, size_t size)>;

// Send needs a remote address first, and receiving needs Open. The receiver is held as a plain
// pointer and called from the receive thread, so it must live until Close has joined that thread.
class UdpTestConnection : public VyrTransportConnection {
 public:
  UdpTestConnection(int fd, VyrComponentType component, UdpTap tap)
      : fd_(fd), component_(component), tap_(std::move(tap)) {
    // Without a pipe the receive thread could not be woken to stop, so Open refuses when these are
    // -1; sending does not need it.
    if (pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
  }
  ~UdpTestConnection() override {
    // The thread is joined before the descriptors are closed, or it could go on polling a number
    // the system has given to another file.
    Close();
    close(fd_);
    if (wake_[0] >= 0) close(wake_[0]);
    if (wake_[1] >= 0) close(wake_[1]);
  }
  bool Open(VyrTransportReceiver* receiver) override {
    // A joinable thread means the connection is open already, and assigning over a running
    // std::thread would end the process.
    if (thread_.joinable() || wake_[0] < 0) return false;
    // Set before the thread starts, which is what lets the thread read it without the lock.
    receiver_ = receiver;
    thread_ = std::thread([this] { Run(); });
    return true;
  }
  void Close() override {
    // Lets the destructor call Close again after an explicit Close.
    if (!thread_.joinable()) return;
    const char stop = 1;
    if (write(wake_[1], &stop, 1) != 1) return;
    // The receiver must not call Close from its callback, since the thread would then be joining
    // itself.
    thread_.join();
  }
  bool SetRemoteAddress(const VyrTransportAddress& address) override {
    std::lock_guard<std::mutex> guard(lock_);
    remote_ = LoopbackAddress(address.port);
    // Port 0 removes the remote address: the call answers false and later sends are refused.
    hasRemote_ = address.port != 0;
    return hasRemote_;
  }
  bool Send(const uint8_t* data, size_t size) override {
    sockaddr_in to;
    {
      std::lock_guard<std::mutex> guard(lock_);
      if (!hasRemote_) return false;
      // Copied out so that the tap and sendto run without the lock; a tap may therefore set the
      // remote address without a deadlock.
      to = remote_;
    }
    if (tap_) tap_(component_, data, size);
    return sendto(fd_, data, size, 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == static_cast<ssize_t>(size);
  }
  bool GetLocalAddress(VyrTransportAddress* address) override {
    // Asks the system for the bound port, the only way to learn it when the connection was made
    // with port 0.
    sockaddr_in a{};
    socklen_t length = sizeof(a);
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &length) != 0) return false;
    address->host = "127.0.0.1";
    address->port = ntohs(a.sin_port);
    return true;
  }
  bool GetReceiveBufferSize(int* bytes) override {
    socklen_t length = sizeof(*bytes);
    return getsockopt(fd_, SOL_SOCKET, SO_RCVBUF, bytes, &length) == 0;
  }
  bool SetReceiveBufferSize(int bytes) override {
    return setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &bytes, sizeof(bytes)) == 0;
  }
  VyrComponentType component() const override { return component_; }

 private:
  void Run() {
    // Larger than the biggest UDP payload over IPv4, 65,507 bytes, so no datagram is cut.
    std::vector<uint8_t> buffer(65536);
    pollfd fds[2] = {{fd_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
    for (;;) {
      // There is no timeout, so only a datagram or the pipe ends the wait; a poll interrupted by a
      // signal is tried again.
      if (poll(fds, 2, -1) < 0) continue;
      // The pipe is looked at before the socket, so datagrams still waiting at a stop are not
      // delivered.
      if (fds[1].revents != 0) return;
      const ssize_t n = recv(fd_, buffer.data(), buffer.size(), 0);
      // Empty datagrams and failed reads are skipped. The buffer is used again for the next
      // datagram, so the receiver must copy what it wants to keep.
      if (n > 0) receiver_->OnTransportReceive(this, buffer.data(), static_cast<size_t>(n));
    }
  }

  int fd_;
  VyrComponentType component_;
  UdpTap tap_;
  int wake_[2] = {-1, -1};
  VyrTransportReceiver* receiver_ = nullptr;
  std::thread thread_;
  std::mutex lock_;
  sockaddr_in remote_{};
  bool hasRemote_ = false;
};

class UdpTestTransport : public VyrTransport {
 public:
  UdpTestTransport() { registered_ = VyrTransportManagerRegister(this); }
  ~UdpTestTransport() override {
    // If the name was already taken, unregistering by name would remove the other transport.
    if (registered_) VyrTransportManagerUnregister(TypeName());
  }
  bool registered() const { return registered_; }
  const char* TypeName() const override { return "UDP"; }
  std::unique_ptr<VyrTransportConnection> CreateConnection(const VyrTransportAddress& local,
                                                           VyrComponentType component) override {
    const int fd = socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) return nullptr;
    sockaddr_in a = LoopbackAddress(local.port);
    if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0) {
      // No connection owns the descriptor yet, so it has to be closed here.
      close(fd);
      return nullptr;
    }
    return std::make_unique<UdpTestConnection>(fd, component, tap_);
  }
  void SetTap(UdpTap tap) { tap_ = std::move(tap); }

 private:
  bool registered_ = false;
  UdpTap tap_;
};

// Sends raw datagrams to loopback ports.
class RawUdpSender {
 public:
  // The socket is not bound, so the system picks its source port at the first send.
  RawUdpSender() : fd_(socket(AF_INET, SOCK_DGRAM, 0)) {}
  ~RawUdpSender() { close(fd_); }
  bool Send(uint16_t port, const std::vector<uint8_t>& bytes) {
    sockaddr_in to = LoopbackAddress(port);
    return sendto(fd_, bytes.data(), bytes.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof(to)) ==
           static_cast<ssize_t>(bytes.size());
  }

 private:
  int fd_;
};

}  // namespace vyr_test
