/*
 * Wraps the asynchronous sockets a real server makes and turns a chosen send or receive on them
 * into a failure. The wrapped sockets and those they accept share one State with the server, so
 * their calls draw on the same two counters, and State::judge numbers a call and gives its
 * verdict. A simulated error is kept in the wrapper, where GetError finds it ahead of the real
 * socket's. arm() and disarm() change the shared State, so sockets made earlier follow the new
 * setting too.
 */
#include "tests/Support/FailingSockets.h"

#include <sys/socket.h>

#include <atomic>

#include "libdrellmobile/base/asyncsocket.h"

namespace rellix::test {

// Held by shared_ptr from the server and its wrapped sockets. counts is indexed by the value of
// Call: 0 for sends, 1 for receives.
struct FailingSocketServer::State {
  std::atomic<int> armedCall{-1};
  std::atomic<int64_t> armedAt{0};
  std::atomic<int> error{ECONNRESET};
  std::atomic<int64_t> counts[2] = {0, 0};
  std::atomic<int64_t> failures{0};

  // 0 to pass the call through, else the error it fails with.
  int judge(Call call) {
    const int index = static_cast<int>(call);
    // Counting comes before the comparison, so the first call after arm() is number 1. With
    // arm(Send, 3), sends 1 and 2 pass, send 3 fails, and the next send judged passes again
    // because the match is exact.
    const int64_t n = ++counts[index];
    if (armedCall.load() != index || n != armedAt.load()) return 0;
    ++failures;
    return error.load();
  }
};

namespace {

// Counts and fails the calls of the socket it wraps (owned, through the
// adapter), which keeps sending its events under the wrapper's name.
class FailingSocket : public drell_base::AsyncSocketAdapter {
 public:
  FailingSocket(drell_base::AsyncSocket* socket, int type, std::shared_ptr<FailingSocketServer::State> state)
      : AsyncSocketAdapter(socket), stream_(type == SOCK_STREAM), state_(std::move(state)) {}

  // A send is judged before it is made: a failed one sent nothing.
  int Send(const void* pv, size_t cb) override {
    if (int error = judgeSend()) return failWith(error);
    return AsyncSocketAdapter::Send(pv, cb);
  }
  int SendTo(const void* pv, size_t cb, const drell_base::SocketAddress& addr) override {
    if (int error = judgeSend()) return failWith(error);
    return AsyncSocketAdapter::SendTo(pv, cb, addr);
  }
  // A receive is judged once it found something (a read that would block
  // is no receive): its bytes are lost with the call, as on a reset line.
  int Recv(void* pv, size_t cb) override {
    if (broken_) return failWith(ECONNRESET);
    return judgeReceive(AsyncSocketAdapter::Recv(pv, cb));
  }
  int RecvFrom(void* pv, size_t cb, drell_base::SocketAddress* paddr) override {
    if (broken_) return failWith(ECONNRESET);
    return judgeReceive(AsyncSocketAdapter::RecvFrom(pv, cb, paddr));
  }
  // An accepted connection is wrapped with the listener's State, so its calls continue the same
  // numbering. A null from the real accept is handed on as null.
  drell_base::AsyncSocket* Accept(drell_base::SocketAddress* paddr) override {
    drell_base::AsyncSocket* accepted = AsyncSocketAdapter::Accept(paddr);
    return accepted ? new FailingSocket(accepted, SOCK_STREAM, state_) : nullptr;
  }
  int GetError() const override { return error_ ? error_ : AsyncSocketAdapter::GetError(); }
  // Clears the simulated error but not broken_: a stream socket that has failed goes on failing
  // after this.
  void SetError(int error) override {
    error_ = 0;
    AsyncSocketAdapter::SetError(error);
  }

 private:
  // A broken stream answers before judge(), so its further sends neither advance the count nor add
  // to failures().
  int judgeSend() {
    if (broken_) return ECONNRESET;
    return state_->judge(FailingSocketServer::Call::Send);
  }
  int judgeReceive(int result) {
    if (result < 0 && drell_base::IsBlockingError(AsyncSocketAdapter::GetError())) return result;
    if (int error = state_->judge(FailingSocketServer::Call::Receive)) return failWith(error);
    error_ = 0;
    return result;
  }
  // Records the error for GetError and returns the -1 that socket callers expect. A datagram
  // socket stays usable, while a stream is broken for good, even across disarm(), since the flag
  // lives in the socket.
  int failWith(int error) {
    error_ = error;
    if (stream_) broken_ = true;
    return -1;
  }

  const bool stream_;
  std::shared_ptr<FailingSocketServer::State> state_;
  bool broken_ = false;
  int error_ = 0;
};

}  // namespace

FailingSocketServer::FailingSocketServer(drell_base::SocketServer* real)
    : real_(real), state_(std::make_shared<State>()) {}

FailingSocketServer::~FailingSocketServer() = default;

// armedCall is cleared first and set last, so a call on another thread cannot match a half-written
// setting, such as the new number with the old error.
void FailingSocketServer::arm(Call call, int64_t n, int error) {
  state_->armedCall = -1;
  state_->counts[0] = 0;
  state_->counts[1] = 0;
  state_->failures = 0;
  state_->armedAt = n;
  state_->error = error;
  state_->armedCall = static_cast<int>(call);
}

// failures is left alone, so failures() can still be asked after disarming.
void FailingSocketServer::disarm() {
  state_->armedCall = -1;
  state_->counts[0] = 0;
  state_->counts[1] = 0;
}

int64_t FailingSocketServer::count(Call call) const { return state_->counts[static_cast<int>(call)].load(); }

int64_t FailingSocketServer::failures() const { return state_->failures.load(); }

const char* FailingSocketServer::name(Call call) { return call == Call::Send ? "send" : "receive"; }

// The type matters later: SOCK_STREAM makes a failure permanent for that socket. A null socket
// stays null, so a failed creation looks the same as without the wrapper.
drell_base::AsyncSocket* FailingSocketServer::wrap(drell_base::AsyncSocket* socket, int type) {
  return socket ? new FailingSocket(socket, type, state_) : nullptr;
}

drell_base::Socket* FailingSocketServer::CreateSocket(int type) { return real_->CreateSocket(type); }

drell_base::Socket* FailingSocketServer::CreateSocket(int family, int type) {
  return real_->CreateSocket(family, type);
}

drell_base::AsyncSocket* FailingSocketServer::CreateAsyncSocket(int type) {
  return wrap(real_->CreateAsyncSocket(type), type);
}

drell_base::AsyncSocket* FailingSocketServer::CreateAsyncSocket(int family, int type) {
  return wrap(real_->CreateAsyncSocket(family, type), type);
}

void FailingSocketServer::SetMessageQueue(drell_base::MessageQueue* queue) { real_->SetMessageQueue(queue); }

bool FailingSocketServer::Wait(int cms, bool process_io) { return real_->Wait(cms, process_io); }

bool FailingSocketServer::WaitFrom(int64_t measuredNanos, int cms, bool process_io) {
  return real_->WaitFrom(measuredNanos, cms, process_io);
}

void FailingSocketServer::WakeUp() { real_->WakeUp(); }

}  // namespace rellix::test
