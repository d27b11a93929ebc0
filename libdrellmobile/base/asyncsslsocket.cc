#include "libdrellmobile/base/asyncsslsocket.h"

#include <cstring>

namespace drell_base {
namespace {

// Fixed filler for the hello "random" fields: the greeting must be the same
// on every connection, so that the relay can compare it byte for byte.
std::string Filler(int seed, size_t len) {
  std::string s;
  uint32_t x = static_cast<uint32_t>(seed) * 2654435761u + 12345u;
  for (size_t i = 0; i < len; ++i) {
    x = x * 1103515245u + 12345u;
    s.push_back(static_cast<char>((x >> 16) & 0xFF));
  }
  return s;
}

std::string BuildClientHello() {
  // A TLS 1.0 record holding a ClientHello with twelve cipher suites.
  std::string h("\x16\x03\x01\x00\x43", 5);
  h += std::string("\x01\x00\x00\x3f\x03\x01", 6);
  h += Filler(1, 32);
  h += std::string("\x00\x00\x18", 3);
  const char kSuites[] = "\x00\x2f\x00\x35\x00\x0a\x00\x05\x00\x04\x00\x09\x00\x03\x00\x06\x00\x08\x00\x33\x00\x39\x00\x16";
  h += std::string(kSuites, 24);
  h += std::string("\x01\x00", 2);
  return h;
}

std::string BuildServerHello() {
  // A TLS 1.0 record holding a ServerHello with a 32-byte session id.
  std::string h("\x16\x03\x01\x00\x4a", 5);
  h += std::string("\x02\x00\x00\x46\x03\x01", 6);
  h += Filler(2, 32);
  h += std::string("\x20", 1);
  h += Filler(3, 32);
  h += std::string("\x00\x2f\x00", 3);
  return h;
}

}  // namespace

const std::string& AsyncSSLSocket::ClientHello() {
  static const std::string* hello = new std::string(BuildClientHello());
  return *hello;
}

const std::string& AsyncSSLSocket::ServerHello() {
  static const std::string* hello = new std::string(BuildServerHello());
  return *hello;
}

AsyncSSLSocket::AsyncSSLSocket(AsyncSocket* socket) : BufferedReadAdapter(socket, 1024) {}

int AsyncSSLSocket::Connect(const SocketAddress& addr) {
  BufferInput(true);
  return BufferedReadAdapter::Connect(addr);
}

void AsyncSSLSocket::OnConnectEvent(AsyncSocket*) {
  const std::string& hello = ClientHello();
  DirectSend(hello.data(), hello.size());
}

void AsyncSSLSocket::ProcessInput(char* data, size_t* len) {
  const std::string& hello = ServerHello();
  if (*len < hello.size()) return;
  if (std::memcmp(hello.data(), data, hello.size()) != 0) {
    Close();
    SignalCloseEvent(this, 0);
    return;
  }
  *len -= hello.size();
  if (*len > 0) std::memmove(data, data + hello.size(), *len);
  bool remainder = (*len > 0);
  BufferInput(false);
  std::shared_ptr<bool> alive = alive_;
  SignalConnectEvent(this);
  if (remainder && *alive) SignalReadEvent(this);
}

}  // namespace drell_base
