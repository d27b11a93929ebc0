// Shared pieces of the XMPP tests: a task runner driven by the test's own
// thread (its deadlines are delayed messages, so a virtual clock drives
// them), pumping that thread until something holds, and an in-memory
// socket that records what the client writes.
#pragma once

#include <algorithm>
#include <functional>
#include <string>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/taskrunner.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/base/timeutils.h"
#include "libdrellmobile/xmpp/asyncsocket.h"

namespace vesk::test {

class ThreadTaskRunner : public drell_base::TaskRunner, public drell_base::MessageHandler {
 public:
  explicit ThreadTaskRunner(drell_base::Thread* thread) : thread_(thread) {}
  ~ThreadTaskRunner() override { thread_->Clear(this); }

  void WakeTasks() override {
    if (!wake_pending_) {
      wake_pending_ = true;
      thread_->Post(this, kRun);
    }
  }
  int64_t CurrentTime() override { return plat::Clock::monotonicMillis(); }

  void OnMessage(drell_base::Message* msg) override {
    if (msg->message_id == kRun) wake_pending_ = false;
    WakeTimedOutTasks();
    RunTasks();
    ArmDeadline();
  }

 protected:
  void OnTimeoutChange() override { ArmDeadline(); }

 private:
  enum { kRun = 1, kDeadline = 2 };
  void ArmDeadline() {
    thread_->Clear(this, kDeadline);
    int64_t next = next_task_timeout();
    if (next == 0) return;
    int64_t delay = next - CurrentTime();
    thread_->PostDelayed(static_cast<int>(delay < 0 ? 0 : delay), this, kDeadline);
  }

  drell_base::Thread* thread_;
  bool wake_pending_ = false;
};

// Runs the thread's messages and socket events until `done` holds or
// `timeoutMs` of real time passed; returns done().
inline bool PumpUntil(drell_base::Thread* thread, const std::function<bool()>& done, int timeoutMs = 10000) {
  const int64_t end = plat::Clock::monotonicMillis() + timeoutMs;
  while (!done()) {
    if (plat::Clock::monotonicMillis() >= end) return done();
    thread->ProcessMessages(10);
  }
  return true;
}

// A socket whose far end is the test: writes are recorded, and the test
// makes it connect, deliver bytes, close or fail.
class ScriptedSocket : public AsyncSocket {
 public:
  State state() override { return state_; }
  Error error() override { return ERROR_NONE; }
  int GetError() override { return close_error_; }
  bool Connect(const drell_base::SocketAddress&) override {
    connect_calls++;
    return connect_result;
  }
  bool Read(char* data, size_t len, size_t* len_read) override {
    if (pending_.empty()) return false;
    size_t n = std::min(len, pending_.size());
    pending_.copy(data, n);
    pending_.erase(0, n);
    *len_read = n;
    return true;
  }
  bool Write(const char* data, size_t len) override {
    written.append(data, len);
    return true;
  }
  bool Close() override {
    closed = true;
    state_ = STATE_CLOSED;
    return true;
  }
  bool StartTls(const std::string& domain) override {
    tls_domain = domain;
    if (!start_tls_result) return false;
    state_ = STATE_TLS_OPEN;
    return true;
  }

  void ConnectNow() {
    state_ = STATE_OPEN;
    SignalConnected();
  }
  void Deliver(const std::string& bytes) {
    pending_ += bytes;
    SignalRead();
  }
  void PeerClosed(int error) {
    state_ = STATE_CLOSED;
    close_error_ = error;
    SignalClosed();
  }

  std::string written;
  std::string tls_domain;
  bool closed = false;
  bool connect_result = true;
  bool start_tls_result = true;
  int connect_calls = 0;

 private:
  State state_ = STATE_CLOSED;
  int close_error_ = 0;
  std::string pending_;
};

// Server side of a login, in pieces.
inline std::string ServerHeader(const std::string& id = "s1") {
  return "<stream:stream xmlns='jabber:client' xmlns:stream='http://etherx.jabber.org/streams' id='" + id +
         "' version='1.0' from='rellix.test'>";
}
inline const char* kFeaturesTls =
    "<stream:features><starttls xmlns='urn:ietf:params:xml:ns:xmpp-tls'><required/></starttls></stream:features>";
inline const char* kFeaturesSasl =
    "<stream:features><mechanisms xmlns='urn:ietf:params:xml:ns:xmpp-sasl'><mechanism>PLAIN</mechanism>"
    "<mechanism>X-OAUTH2</mechanism></mechanisms></stream:features>";
inline const char* kFeaturesBind =
    "<stream:features><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'/>"
    "<session xmlns='urn:ietf:params:xml:ns:xmpp-session'/></stream:features>";
inline const char* kProceed = "<proceed xmlns='urn:ietf:params:xml:ns:xmpp-tls'/>";
inline const char* kSuccess = "<success xmlns='urn:ietf:params:xml:ns:xmpp-sasl'/>";
inline std::string BindResult(const std::string& id, const std::string& jid) {
  return "<iq type='result' id='" + id + "'><bind xmlns='urn:ietf:params:xml:ns:xmpp-bind'><jid>" + jid +
         "</jid></bind></iq>";
}
inline std::string SessionResult(const std::string& id) { return "<iq type='result' id='" + id + "'/>"; }

// The server's whole side of a PLAIN login of alice@rellix.test/phone over a
// connected socket: SASL features, success, then the second stream's bind
// and session results (iq ids "0" and "1", as the client numbers them).
inline void DeliverLogin(ScriptedSocket* socket) {
  for (const std::string& step : {ServerHeader() + kFeaturesSasl, std::string(kSuccess),
                                  ServerHeader("s2") + kFeaturesBind, BindResult("0", "alice@rellix.test/phone"),
                                  SessionResult("1")}) {
    socket->Deliver(step);
  }
}

}  // namespace vesk::test

namespace vesk::test {

// Runs every message that is due now (socket events are not polled).
inline void Drain(drell_base::Thread* thread) { thread->ProcessMessages(0); }

}  // namespace vesk::test
