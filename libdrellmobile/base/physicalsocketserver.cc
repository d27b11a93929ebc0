/*
 * Runs the poll loop behind the asynchronous sockets, on the thread that calls Wait. Each round
 * gathers the events the dispatchers want, polls without holding the lock, then takes the lock and
 * passes the readiness to OnPreEvent and OnEvent. WakeUp, a moving clock and POSIX signals enter
 * the same loop through an eventfd or a pipe. Wait lasts until its time is up, a wake clears
 * fWait_, the clock changes kind or poll fails. Handlers may add or remove dispatchers, or wait
 * again, in the middle of a pass.
 */
#include "libdrellmobile/base/physicalsocketserver.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/physicalsocket.h"

namespace drell_base {

//------------------------------------------------------------------
// EventDispatcher and Signaler

EventDispatcher::EventDispatcher(PhysicalSocketServer* ss) : ss_(ss), fSignaled_(false) {
  fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  ss_->Add(this);
}

EventDispatcher::~EventDispatcher() {
  ss_->Remove(this);
  if (fd_ != -1) close(fd_);
}

void EventDispatcher::Signal() {
  // Already signalled and not yet drained: the pending wake covers this one
  // too (a drain clears the mark before the waiter looks at its work again).
  if (fSignaled_.load()) return;
  CritScope cs(&crit_);
  if (fSignaled_) return;
  uint64_t one = 1;
  // The mark is set only after a full write, so a failed one leaves the next Signal() free to try
  // again.
  if (write(fd_, &one, sizeof(one)) == static_cast<ssize_t>(sizeof(one))) fSignaled_ = true;
}

uint32_t EventDispatcher::GetRequestedEvents() { return DE_READ; }

void EventDispatcher::OnPreEvent(uint32_t) {
  CritScope cs(&crit_);
  // One read empties the eventfd counter, however much was added to it. The mark falls under the
  // same lock, so Signal() can't slip in between the two.
  if (fSignaled_) {
    uint64_t value;
    ssize_t ignored = read(fd_, &value, sizeof(value));
    (void)ignored;
    fSignaled_ = false;
  }
}

void EventDispatcher::OnEvent(uint32_t, int) {}

int EventDispatcher::GetDescriptor() { return fd_; }

bool EventDispatcher::IsDescriptorClosed() { return false; }

// The server's own wake-up: ends the running Wait.
class Signaler : public EventDispatcher {
 public:
  Signaler(PhysicalSocketServer* ss, bool* pf) : EventDispatcher(ss), pf_(pf) {}
  void OnEvent(uint32_t ff, int err) override {
    EventDispatcher::OnEvent(ff, err);
    if (pf_) *pf_ = false;
  }

 private:
  bool* pf_;
};

//------------------------------------------------------------------
// POSIX signals

namespace {

// Created once, never freed: the catcher may run at any time until exit.
class PosixSignalHandlerState {
 public:
  static const int kNumPosixSignals = 128;

  static PosixSignalHandlerState* Instance() {
    static PosixSignalHandlerState* instance = new PosixSignalHandlerState;
    return instance;
  }

  void SetSignal(int signum, bool value) { received_[signum] = value ? 1 : 0; }
  bool IsSignalSet(int signum) const { return received_[signum] != 0; }
  int read_fd() const { return afd_[0]; }
  int write_fd() const { return afd_[1]; }

 private:
  PosixSignalHandlerState() {
    if (pipe(afd_) < 0) {
      afd_[0] = afd_[1] = -1;
    } else {
      fcntl(afd_[0], F_SETFL, fcntl(afd_[0], F_GETFL) | O_NONBLOCK);
      // The signal handler must not block on a full pipe. A byte lost that way does no harm: the
      // pipe is readable already, and received_ holds the signal numbers.
      fcntl(afd_[1], F_SETFL, fcntl(afd_[1], F_GETFL) | O_NONBLOCK);
    }
    std::memset(const_cast<uint8_t*>(received_), 0, sizeof(received_));
  }

  int afd_[2];
  volatile uint8_t received_[kNumPosixSignals];
};

void GlobalSignalHandler(int signum) {
  if (signum >= PosixSignalHandlerState::kNumPosixSignals) return;
  // The interrupted code may be about to read errno, so the write below must not change it.
  int saved = errno;
  PosixSignalHandlerState* state = PosixSignalHandlerState::Instance();
  // The flag goes before the byte: a loop woken by the byte has to find it set.
  state->SetSignal(signum, true);
  uint8_t b = 0;
  ssize_t ignored = write(state->write_fd(), &b, 1);
  (void)ignored;
  errno = saved;
}

bool InstallSignal(int signum, void (*handler)(int)) {
  struct sigaction act;
  std::memset(&act, 0, sizeof(act));
  if (sigemptyset(&act.sa_mask) != 0) return false;
  act.sa_handler = handler;
  // SA_RESTART spares interrupted reads and writes elsewhere an EINTR. poll isn't restarted, which
  // is why WaitFrom handles EINTR itself.
  act.sa_flags = SA_RESTART;
  return sigaction(signum, &act, nullptr) == 0;
}

}  // namespace

class PosixSignalDispatcher : public Dispatcher {
 public:
  explicit PosixSignalDispatcher(PhysicalSocketServer* owner) : owner_(owner) {
    // The catcher must find the pipe and flags made: creating them inside a
    // signal handler would allocate there.
    PosixSignalHandlerState::Instance();
    owner_->Add(this);
  }
  ~PosixSignalDispatcher() override { owner_->Remove(this); }

  uint32_t GetRequestedEvents() override { return DE_READ; }

  void OnPreEvent(uint32_t) override {
    uint8_t b[16];
    // The bytes only wake the loop. If more than 16 are waiting, the pipe stays readable and the
    // next round drains more.
    ssize_t ignored = read(GetDescriptor(), b, sizeof(b));
    (void)ignored;
  }

  void OnEvent(uint32_t, int) override {
    PosixSignalHandlerState* state = PosixSignalHandlerState::Instance();
    for (int signum = 0; signum < PosixSignalHandlerState::kNumPosixSignals; ++signum) {
      if (!state->IsSignalSet(signum)) continue;
      // Cleared before the handler runs, so a signal that arrives meanwhile counts anew. Several
      // arrivals before this point give one call.
      state->SetSignal(signum, false);
      auto it = handlers_.find(signum);
      if (it != handlers_.end()) it->second(signum);
    }
  }

  int GetDescriptor() override { return PosixSignalHandlerState::Instance()->read_fd(); }
  bool IsDescriptorClosed() override { return false; }

  void SetHandler(int signum, PhysicalSocketServer::PosixSignalHandler handler) { handlers_[signum] = handler; }
  void ClearHandler(int signum) { handlers_.erase(signum); }
  bool HasHandlers() const { return !handlers_.empty(); }

 private:
  PhysicalSocketServer* owner_;
  std::map<int, PhysicalSocketServer::PosixSignalHandler> handlers_;
};

//------------------------------------------------------------------
// PhysicalSocketServer

namespace {

// The index variables of the dispatch passes running on this thread (a
// handler may wait again, nesting a pass), so that Remove can keep them
// pointing at the right entry. Linked through the passes' stack frames.
// `end` bounds a pass to the dispatchers that were polled: one added by a
// handler may have a removed one's descriptor number and must not take its
// readiness.
struct DispatchPass {
  const void* server;
  size_t* index;
  size_t* end;
  DispatchPass* outer;
};
thread_local DispatchPass* tls_passes = nullptr;

}  // namespace

PhysicalSocketServer::PhysicalSocketServer() : fWait_(false) {
  signal_wakeup_ = std::make_unique<Signaler>(this, &fWait_);
  clock_wakeup_ = std::make_unique<EventDispatcher>(this);
  // Under a virtual clock nothing but this wakes a timed wait: recheck the
  // time whenever it moves.
  clock_listener_ = plat::Clock::addListener([this] { clock_wakeup_->Signal(); });
}

PhysicalSocketServer::~PhysicalSocketServer() {
  // The listener goes first, so that a clock move can't signal a waker already destroyed. The
  // dispatchers then go while crit_ and dispatchers_ still exist, which their Remove calls need.
  plat::Clock::removeListener(clock_listener_);
  signal_dispatcher_.reset();
  clock_wakeup_.reset();
  signal_wakeup_.reset();
}

Socket* PhysicalSocketServer::CreateSocket(int type) { return CreateSocket(AF_INET, type); }

Socket* PhysicalSocketServer::CreateSocket(int family, int type) {
  PhysicalSocket* socket = new PhysicalSocket(this);
  if (socket->Create(family, type)) return socket;
  delete socket;
  return nullptr;
}

AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int type) { return CreateAsyncSocket(AF_INET, type); }

AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int family, int type) {
  SocketDispatcher* dispatcher = new SocketDispatcher(this);
  if (dispatcher->Create(family, type)) return dispatcher;
  delete dispatcher;
  return nullptr;
}

AsyncSocket* PhysicalSocketServer::WrapSocket(int s) {
  SocketDispatcher* dispatcher = new SocketDispatcher(s, this);
  if (dispatcher->Initialize()) return dispatcher;
  delete dispatcher;
  return nullptr;
}

void PhysicalSocketServer::SetMessageQueue(MessageQueue*) {}

void PhysicalSocketServer::WakeUp() {
  // A wake sent while nobody waits isn't lost: the eventfd stays readable and ends the next Wait.
  if (signal_wakeup_) signal_wakeup_->Signal();
}

void PhysicalSocketServer::Add(Dispatcher* pdispatcher) {
  CritScope cs(&crit_);
  if (std::find(dispatchers_.begin(), dispatchers_.end(), pdispatcher) == dispatchers_.end())
    dispatchers_.push_back(pdispatcher);
}

void PhysicalSocketServer::Remove(Dispatcher* pdispatcher) {
  CritScope cs(&crit_);
  auto it = std::find(dispatchers_.begin(), dispatchers_.end(), pdispatcher);
  if (it == dispatchers_.end()) return;
  size_t pos = static_cast<size_t>(it - dispatchers_.begin());
  dispatchers_.erase(it);
  for (DispatchPass* pass = tls_passes; pass; pass = pass->outer) {
    // Unsigned wrap-around is intended: the pass's ++ brings it back to 0.
    if (pass->server != this) continue;
    // With index 2 and end 5, removing entry 0 or 2 makes the index 1, and the pass's ++ lands on
    // the entry that moved into slot 2. Removing entry 4 changes only the end, to 4.
    if (pos <= *pass->index) --*pass->index;
    if (pos < *pass->end) --*pass->end;
  }
}

size_t PhysicalSocketServer::dispatcher_count_for_testing() {
  CritScope cs(&crit_);
  return dispatchers_.size();
}

bool PhysicalSocketServer::Wait(int cmsWait, bool process_io) {
  return WaitFrom(plat::Clock::monotonicNanos(), cmsWait, process_io);
}

// The deadline counts from the caller's own time measurement, so what passed between that and this
// call isn't added to the wait.
bool PhysicalSocketServer::WaitFrom(int64_t measuredNanos, int cmsWait, bool process_io) {
  const bool forever = cmsWait == kForever;
  const int64_t stopNanos = forever ? 0 : measuredNanos + static_cast<int64_t>(cmsWait) * 1000000;

  struct Polled {
    bool read;
    bool write;
  };
  std::vector<pollfd> fds;
  std::vector<Polled> asked;

  const bool startedVirtual = plat::Clock::isVirtual();
  // Shared by nested waits on this server: a wake that ends an inner one ends the outer one too,
  // after its pass.
  fWait_ = true;
  while (fWait_) {
    // stopNanos belongs to the clock it was measured on. After a switch between real and virtual
    // time the comparison means nothing, so the caller has to start over.
    if (plat::Clock::isVirtual() != startedVirtual) return true;
    fds.clear();
    asked.clear();
    {
      CritScope cr(&crit_);
      for (Dispatcher* pdispatcher : dispatchers_) {
        // Without I/O only the two wakers are polled; sockets and POSIX signals are left for a
        // later call.
        if (!process_io && pdispatcher != signal_wakeup_.get() && pdispatcher != clock_wakeup_.get()) continue;
        int fd = pdispatcher->GetDescriptor();
        if (fd < 0) continue;
        uint32_t ff = pdispatcher->GetRequestedEvents();
        Polled p{(ff & (DE_READ | DE_ACCEPT)) != 0, (ff & (DE_WRITE | DE_CONNECT)) != 0};
        // A descriptor that wants nothing stays out: poll would still report
        // hang-ups and errors for it, over and over.
        if (!p.read && !p.write) continue;
        short events = 0;
        if (p.read) events |= POLLIN;
        if (p.write) events |= POLLOUT;
        fds.push_back(pollfd{fd, events, 0});
        asked.push_back(p);
      }
    }

    int timeout = -1;
    if (!forever) {
      int64_t remaining = stopNanos - plat::Clock::monotonicNanos();
      if (remaining <= 0) {
        // Time is up, yet poll still runs once, so a wait of 0 delivers what is ready now.
        timeout = 0;
      } else if (plat::Clock::isVirtual()) {
        timeout = -1;  // virtual time moves only by advance(), which wakes us
      } else {
        // Rounded up: 1,500,000 ns left becomes 2 ms. Rounding down would poll for 1 ms and end
        // the wait before its deadline.
        timeout = static_cast<int>(std::min<int64_t>((remaining + 999999) / 1000000, INT32_MAX));
      }
    }

    int n = poll(fds.data(), static_cast<nfds_t>(fds.size()), timeout);
    if (n < 0) {
      if (errno != EINTR) return false;
      // The next round works out the remaining time afresh, so interruptions don't lengthen the
      // wait.
      continue;
    }
    if (n == 0) return true;

    // Held while handlers run, so another thread can't remove a dispatcher that is being called.
    // Handlers on this thread reach Add and Remove under it, so crit_ has to be recursive.
    CritScope cr(&crit_);
    size_t i = 0;
    size_t end = dispatchers_.size();
    DispatchPass pass{this, &i, &end, tls_passes};
    tls_passes = &pass;
    for (i = 0; i < end; ++i) {
      Dispatcher* pdispatcher = dispatchers_[i];
      // Matched by descriptor and not by position, since the list may have changed while poll ran
      // unlocked.
      int fd = pdispatcher->GetDescriptor();
      // The few descriptors of a thread make a linear search the cheap one.
      size_t k = 0;
      while (k < fds.size() && !(fds[k].fd == fd && fds[k].revents != 0)) ++k;
      if (k == fds.size()) continue;
      pollfd pfd = fds[k];
      const Polled p = asked[k];
      fds[k].revents = 0;  // each readiness report is used once

      int errcode = 0;
      bool own = pdispatcher == signal_wakeup_.get() || pdispatcher == clock_wakeup_.get() ||
                 pdispatcher == static_cast<Dispatcher*>(signal_dispatcher_.get());
      if (pfd.revents & POLLNVAL) {
        errcode = EBADF;
      } else if (!own) {  // our eventfd and pipe are no sockets
        socklen_t len = sizeof(errcode);
        // Reading SO_ERROR also clears it in the system, so errcode is the copy that must reach
        // OnEvent.
        getsockopt(fd, SOL_SOCKET, SO_ERROR, &errcode, &len);
      }

      uint32_t ff = 0;
      // poll reports errors and hang-ups unasked. They count here only towards what this
      // descriptor was polled for, even if its wishes have changed since.
      bool readable = p.read && (pfd.revents & (POLLIN | POLLPRI | POLLERR | POLLHUP | POLLNVAL));
      bool writable = p.write && (pfd.revents & (POLLOUT | POLLERR | POLLHUP | POLLNVAL));
      // Asked again because a handler earlier in this pass may have changed what the dispatcher
      // wants.
      uint32_t requested = pdispatcher->GetRequestedEvents();
      if (readable) {
        if (requested & DE_ACCEPT) {
          ff |= DE_ACCEPT;
        } else if (errcode || pdispatcher->IsDescriptorClosed()) {
          ff |= DE_CLOSE;
        } else {
          ff |= DE_READ;
        }
      }
      if (writable) {
        if (requested & DE_CONNECT) {
          // For a refused connect, poll reports an error and errcode is ECONNREFUSED: both the
          // read and the write branch give DE_CLOSE, so the socket gets a close signal with that
          // error and no connect signal.
          ff |= errcode ? DE_CLOSE : DE_CONNECT;
        } else {
          ff |= DE_WRITE;
        }
      }
      if (ff != 0) {
        pdispatcher->OnPreEvent(ff);
        // The handler may delete the dispatcher, so nothing may use pdispatcher after this call.
        pdispatcher->OnEvent(ff, errcode);
      }
    }
    tls_passes = pass.outer;
  }
  return true;
}

bool PhysicalSocketServer::SetPosixSignalHandler(int signum, PosixSignalHandler handler) {
  if (handler == SIG_DFL || handler == SIG_IGN) {
    if (!InstallSignal(signum, handler)) return false;
    if (signal_dispatcher_) {
      signal_dispatcher_->ClearHandler(signum);
      if (!signal_dispatcher_->HasHandlers()) signal_dispatcher_.reset();
    }
    return true;
  }
  if (!signal_dispatcher_) signal_dispatcher_ = std::make_unique<PosixSignalDispatcher>(this);
  // The entry goes in before the catcher, or a signal in between could be cleared with no handler
  // to call. The handler is called from the Wait loop and not inside the signal, so it may
  // allocate memory.
  signal_dispatcher_->SetHandler(signum, handler);
  return InstallSignal(signum, &GlobalSignalHandler);
}

}  // namespace drell_base
