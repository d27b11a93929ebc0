/*
 * Drives a read adapter that withholds socket data until a handshake line has been parsed. The
 * fake socket's Feed raises its read signal, the adapter reads the bytes into its buffer and
 * passes them to ProcessInput, and the handshake parser there removes what it used and ends
 * buffering. The tests then watch three places: the signals reaching the listener, the bytes
 * coming out of the adapter, and those sent to the fake socket. The adapter owns the socket, so
 * the fixture's raw pointer is good only while the adapter lives.
 */
#include "libdrellmobile/base/bufferedreadadapter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

namespace drell_base {
namespace {

// A wrapped socket fed by the test; counts its own deletion.
class FakeSocket : public AsyncSocket {
 public:
  explicit FakeSocket(int* deletions) : deletions_(deletions) {}
  ~FakeSocket() override { ++*deletions_; }

  // The bytes are stored before the signal, so a handler that calls Recv from inside it finds
  // them.
  void Feed(const std::string& bytes) {
    incoming += bytes;
    SignalReadEvent(this);
  }

  SocketAddress GetLocalAddress() const override { return SocketAddress(); }
  SocketAddress GetRemoteAddress() const override { return SocketAddress(); }
  int Bind(const SocketAddress&) override { return 0; }
  int Connect(const SocketAddress&) override { return 0; }
  int Send(const void* pv, size_t cb) override {
    sent.append(static_cast<const char*>(pv), cb);
    return static_cast<int>(cb);
  }
  int SendTo(const void* pv, size_t cb, const SocketAddress&) override { return Send(pv, cb); }
  // An empty store gives -1 with EWOULDBLOCK, as a non-blocking socket does; 0 would read as a
  // closed connection.
  int Recv(void* pv, size_t cb) override {
    if (incoming.empty()) {
      error_ = EWOULDBLOCK;
      return -1;
    }
    size_t n = std::min(cb, incoming.size());
    incoming.copy(static_cast<char*>(pv), n);
    incoming.erase(0, n);
    return static_cast<int>(n);
  }
  int RecvFrom(void* pv, size_t cb, SocketAddress*) override { return Recv(pv, cb); }
  int Listen(int) override { return 0; }
  AsyncSocket* Accept(SocketAddress*) override { return nullptr; }
  int Close() override { return 0; }
  int GetError() const override { return error_; }
  void SetError(int error) override { error_ = error; }
  ConnState GetState() const override { return CS_CONNECTED; }
  int EstimateMTU(uint16_t*) override { return -1; }
  int GetOption(Option, int*) override { return -1; }
  int SetOption(Option, int) override { return -1; }

  std::string incoming;
  std::string sent;

 private:
  int* deletions_;
  int error_ = 0;
};

// Waits for the line "OK\n", then ends buffering and announces what is left.
class HandshakeAdapter : public BufferedReadAdapter {
 public:
  // Buffering starts with construction, so nothing fed to the socket reaches a reader before the
  // handshake.
  explicit HandshakeAdapter(AsyncSocket* socket) : BufferedReadAdapter(socket, 1024) { BufferInput(true); }
  std::string seen;

 protected:
  // On return, *len must be the number of unused bytes, moved to the front of data. For
  // "OK\n0123456789", 13 bytes, end is 0 and consumed is 3, so ten bytes move down and *len
  // becomes 10. Without the line, both stay as they are and the bytes are held for the next call.
  void ProcessInput(char* data, size_t* len) override {
    // Overwritten on each call, so it shows what the latest call was given, not a running total.
    seen.assign(data, *len);
    std::string held(data, *len);
    size_t end = held.find("OK\n");
    if (end == std::string::npos) return;
    size_t consumed = end + 3;
    // Source and destination overlap when more is left than was consumed, hence memmove.
    std::memmove(data, data + consumed, *len - consumed);
    *len -= consumed;
    // Buffering ends before the signals, so listeners hear of the connection with the adapter
    // already out of handshake mode. Connect comes before read, and read is raised only if bytes
    // are left.
    BufferInput(false);
    SignalConnectEvent(this);
    if (*len > 0) SignalReadEvent(this);
  }
};

class Listener : public sigslot::has_slots<> {
 public:
  void OnConnect(AsyncSocket*) { ++connects; }
  void OnRead(AsyncSocket*) { ++reads; }
  int connects = 0;
  int reads = 0;
};

class BufferedReadAdapterTest : public ::testing::Test {
 protected:
  BufferedReadAdapterTest() : raw_(new FakeSocket(&deletions_)), adapter_(new HandshakeAdapter(raw_)) {
    adapter_->SignalConnectEvent.connect(&listener_, &Listener::OnConnect);
    adapter_->SignalReadEvent.connect(&listener_, &Listener::OnRead);
  }
  // Declared first so that it is destroyed last: the socket's destructor, run through adapter_,
  // still writes to it.
  int deletions_ = 0;
  FakeSocket* raw_;
  std::unique_ptr<HandshakeAdapter> adapter_;
  Listener listener_;
};

TEST_F(BufferedReadAdapterTest, WhileBufferingSendAndRecvWouldBlockAndKeepTheBytes) {
  raw_->Feed("partial");
  char buf[16];
  EXPECT_EQ(adapter_->Send("x", 1), -1);
  EXPECT_EQ(adapter_->GetError(), EWOULDBLOCK);
  EXPECT_EQ(adapter_->Recv(buf, sizeof(buf)), -1);
  EXPECT_EQ(adapter_->GetError(), EWOULDBLOCK);
  EXPECT_EQ(adapter_->seen, "partial");  // held, handed to the parser
  EXPECT_TRUE(raw_->sent.empty());
  EXPECT_EQ(listener_.reads, 0);
}

TEST_F(BufferedReadAdapterTest, HeldBytesComeOutFirstInOrderAfterTheHandshake) {
  raw_->Feed("OK\n0123456789");
  EXPECT_EQ(listener_.connects, 1);
  EXPECT_EQ(listener_.reads, 1);  // the held bytes are announced
  char buf[16];
  ASSERT_EQ(adapter_->Recv(buf, 4), 4);  // fewer than held: exactly that many
  EXPECT_EQ(std::string(buf, 4), "0123");
  // Nothing more on the wrapped socket: the rest of the held bytes, not -1.
  ASSERT_EQ(adapter_->Recv(buf, sizeof(buf)), 6);
  EXPECT_EQ(std::string(buf, 6), "456789");
  EXPECT_EQ(adapter_->Recv(buf, sizeof(buf)), -1);
  // Stored without a signal: the next Recv must go to the wrapped socket by itself once the held
  // bytes are used up.
  raw_->incoming = "more";
  ASSERT_EQ(adapter_->Recv(buf, sizeof(buf)), 4);
  EXPECT_EQ(adapter_->Send("hi", 2), 2);
  EXPECT_EQ(raw_->sent, "hi");
}

TEST_F(BufferedReadAdapterTest, FullBufferIsDiscardedBeforeReadingOn) {
  // Exactly the 1024 bytes the adapter was built with, and no handshake line among them.
  raw_->Feed(std::string(1024, 'x'));
  EXPECT_EQ(adapter_->seen.size(), 1024u);
  raw_->Feed("OK\n");
  EXPECT_EQ(adapter_->seen, "OK\n");  // the parser sees only the new bytes
  EXPECT_EQ(listener_.connects, 1);
}

TEST_F(BufferedReadAdapterTest, DeletingTheAdapterDeletesTheWrappedSocketOnce) {
  adapter_.reset();
  EXPECT_EQ(deletions_, 1);
}

}  // namespace
}  // namespace drell_base
