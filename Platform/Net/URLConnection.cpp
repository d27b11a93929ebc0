#include "Platform/Net/URLConnection.h"

#include <algorithm>
#include <utility>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/KeptBlocks.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Platform/Foundation/RunLoop.h"
#include "Platform/Net/URLLoader.h"
#include "Platform/Net/URLLoaderInternal.h"

namespace plat {

namespace {
std::mutex& caMutex() {
  static auto* m = new std::mutex;
  return *m;
}
std::string& caFile() {
  static auto* s = new std::string;
  return *s;
}
// Whether a file was ever set: every transfer asks, and most processes
// never set one, so the usual answer costs no lock and no copy.
std::atomic<bool> caFileSet{false};
constexpr int kMaxRedirects = 20;
const std::vector<std::string>& defaultModeList() {
  static const auto* const modes = new std::vector<std::string>{RunLoop::kDefaultMode};
  return *modes;
}
}  // namespace

URLConnectionDelegate::~URLConnectionDelegate() = default;

std::optional<URLRequest> URLConnectionDelegate::connection_willSendRequest_redirectResponse(URLConnection&,
                                                                                           const URLRequest& request,
                                                                                           const URLResponse&) {
  return request;
}
void URLConnectionDelegate::connection_didReceiveResponse(URLConnection&, const URLResponse&) {}
void URLConnectionDelegate::connection_didReceiveAuthenticationChallenge(URLConnection& connection,
                                                                         const URLAuthenticationChallenge& challenge) {
  connection.continueWithoutCredentialForAuthenticationChallenge(challenge);
}
void URLConnectionDelegate::connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(URLConnection&,
                                                                                                  int64_t, int64_t,
                                                                                                  int64_t) {}
void URLConnectionDelegate::connection_didReceiveData(URLConnection&, const Data&) {}
void URLConnectionDelegate::connectionDidFinishLoading(URLConnection&) {}
void URLConnectionDelegate::connection_didFailWithError(URLConnection&, const Error&) {}

void URLConnection::setAdditionalCertificateAuthorityFile(std::string path) {
  std::lock_guard<std::mutex> lock(caMutex());
  caFile() = std::move(path);
  caFileSet.store(true, std::memory_order_release);
}

std::string URLConnection::additionalCertificateAuthorityFile() {
  if (!caFileSet.load(std::memory_order_acquire)) return {};
  std::lock_guard<std::mutex> lock(caMutex());
  return caFile();
}

namespace {
// A small answer's response, data and end, and room for one more.
constexpr size_t kEventsAtOnce = 4;
}  // namespace

URLConnection::URLConnection(const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate)
    : originalRequest_(request), currentRequest_(request), delegate_(std::move(delegate)) {
  // Room for the events made here, on the thread that lets the connection
  // go: made on the loader's thread, every connection's list would be
  // freed on another thread than its own, glibc's slowest way.
  events_.reserve(kEventsAtOnce);
}

URLConnection::~URLConnection() = default;

const std::vector<std::string>& URLConnection::modes() const {
  return defaultModeOnly_ ? defaultModeList() : modes_;
}

std::shared_ptr<URLConnection> URLConnection::connectionWithRequest_delegate_startImmediately(
    const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate, bool startImmediately) {
  // The connection and its count in one block (the constructor is not public).
  struct Made final : URLConnection {
    Made(const URLRequest& r, std::shared_ptr<URLConnectionDelegate> d) : URLConnection(r, std::move(d)) {}
  };
  // From the thread's kept blocks: a fetch makes one per request and most
  // are let go on the thread that made them.
  std::shared_ptr<URLConnection> connection =
      std::allocate_shared<Made>(KeptBlockAllocator<Made, 16>(), request, std::move(delegate));
  if (startImmediately) connection->start();
  return connection;
}

void URLConnection::scheduleInRunLoop_forMode(std::shared_ptr<RunLoop> runLoop, const std::string& mode) {
  std::lock_guard<ShortLock> lock(mutex_);
  if (started_) return;
  runLoop_ = std::move(runLoop);
  if (modes_.empty() && !defaultModeOnly_ && mode == RunLoop::kDefaultMode) {
    defaultModeOnly_ = true;
    return;
  }
  if (std::exchange(defaultModeOnly_, false)) modes_.push_back(RunLoop::kDefaultMode);
  modes_.push_back(mode);
}

void URLConnection::setDelegateQueue(std::shared_ptr<OperationQueue> queue) {
  std::lock_guard<ShortLock> lock(mutex_);
  if (started_) return;
  queue_ = std::move(queue);
}

void URLConnection::start() {
  {
    std::lock_guard<ShortLock> lock(mutex_);
    if (started_ || ended_) return;
    started_ = true;
    if (!queue_ && !runLoop_) {
      runLoop_ = RunLoop::currentRunLoop();
      modes_.clear();
      defaultModeOnly_ = true;
    }
  }
  startTransfer(std::nullopt);
}

void URLConnection::startTransfer(std::optional<URLRequest> next) {
  auto transfer = std::allocate_shared<URLTransfer>(KeptBlockAllocator<URLTransfer, 16>());
  transfer->connection = shared_from_this();
  transfer->answerTo = weak_from_this();
  {
    std::lock_guard<ShortLock> lock(mutex_);
    // The transfer's own copy: the loader reads it while the delegate may
    // be handed the current request.
    if (next) {
      currentRequest_ = *next;
      transfer->request = std::move(*next);
    } else {
      transfer->request = currentRequest_;
    }
    // It may run where its messages go when that is this very thread's main
    // run loop. A body stream is read on the thread that drives the
    // transfer, and a caller's stream could be waiting for the main thread
    // itself: those stay on a worker.
    const bool mayRunOnMain = !queue_ && runLoop_ && runLoop_ == RunLoop::mainRunLoop() && isMainThread() &&
                              !transfer->request.HTTPBodyStream() &&
                              std::all_of(modes().begin(), modes().end(), [](const std::string& m) {
                                return m == RunLoop::kDefaultMode || m == RunLoop::kCommonModes;
                              });
    URLLoader::shared().place(*transfer, mayRunOnMain);
    // The header's room made here, for the same reason as the events'
    // (the response that takes it is let go on this thread).
    transfer->headerBlock.reserve();
    transfer->credential = credential_;
    transfer->credentialForProxy = credentialForProxy_;
    if (pendingChallenge_) transfer->authMethod = pendingChallenge_->protectionSpace().authenticationMethod();
    transfer_ = transfer;
  }
  URLLoader::shared().add(std::move(transfer));
}

void URLTransfer::answer(int code, std::optional<std::string> reason) {
  if (std::exchange(answered, true) || code == 0) return;
  auto to = answerTo.lock();
  if (!to) return;
  // Only the latest transfer can end unanswered (a redirect's or a
  // challenge's answered before the next began), so the connection's
  // current request is this transfer's.
  auto event = url_loading::makeEvent(URLConnection::Event::Kind::Fail);
  event.error = url_loading::urlError(code, reason.value_or("The transfer ended without an answer."),
                                      to->currentRequest().url());
  to->post(std::move(event));
}

URLTransfer::~URLTransfer() {
  if (!answered) answer(kURLErrorUnknown, std::nullopt);
}

URLRequest URLConnection::currentRequest() const {
  std::lock_guard<ShortLock> lock(mutex_);
  return currentRequest_;
}

void URLConnection::cancel() {
  std::shared_ptr<URLTransfer> transfer;
  std::shared_ptr<URLConnectionDelegate> delegate;
  {
    std::lock_guard<ShortLock> lock(mutex_);
    if (ended_) return;
    ended_ = true;
    transfer = std::move(transfer_);
    delegate = std::move(delegate_);
    events_.clear();
  }
  if (transfer) URLLoader::shared().cancel(std::move(transfer));
  // `delegate` goes after the lock: its destructor may come back here.
}

std::shared_ptr<URLConnectionDelegate> URLConnection::delegate() const {
  std::lock_guard<ShortLock> lock(mutex_);
  return delegate_;
}

void URLConnection::endDelegation() {
  std::shared_ptr<URLConnectionDelegate> delegate;
  {
    std::lock_guard<ShortLock> lock(mutex_);
    ended_ = true;
    delegate = std::move(delegate_);
    transfer_.reset();
  }
}

void URLConnection::post(Event&& event) {
  enqueue(std::move(event));
  flushEvents();
}

void URLConnection::enqueue(Event&& event) {
  std::lock_guard<ShortLock> lock(mutex_);
  if (ended_) return;
  // Body bytes join the response or bytes still queued before them, and
  // the end joins those: one event for what one pass of the loader made.
  Event* const last = events_.empty() ? nullptr : &events_.back();
  const bool joins = last && !last->finishes &&
                     (last->kind == Event::Kind::Data || last->kind == Event::Kind::Response) &&
                     (event.kind == Event::Kind::Data || event.kind == Event::Kind::Finish);
  if (joins && event.kind == Event::Kind::Finish) {
    last->finishes = true;
  } else if (joins) {
    Data& pending = last->data;
    if (pending.empty()) {
      pending = std::move(event.data);
    } else {
      pending.insert(pending.end(), event.data.begin(), event.data.end());
    }
  } else {
    // A small answer's response, data and end at once.
    if (events_.capacity() == 0) events_.reserve(kEventsAtOnce);
    events_.push_back(std::move(event));
  }
}

void URLConnection::flushEvents() {
  std::shared_ptr<RunLoop> runLoop;
  std::shared_ptr<OperationQueue> queue;
  {
    std::lock_guard<ShortLock> lock(mutex_);
    if (ended_ || events_.empty() || drainScheduled_) return;
    drainScheduled_ = true;
    runLoop = runLoop_;
    queue = queue_;
  }
  auto self = shared_from_this();
  if (queue) {
    queue->addOperationWithBlock([self] { self->drain(); });
  } else if (runLoop) {
    // The modes are fixed once started (scheduling is refused after start),
    // so they are read without a copy.
    runLoop->performInModes_block(modes(), [self] { self->drain(); });
  }
}

void URLConnection::drain() {
  auto self = shared_from_this();
  std::vector<Event> batch;
  std::shared_ptr<URLConnectionDelegate> delegate;
  for (;;) {
    {
      std::lock_guard<ShortLock> lock(mutex_);
      if (events_.empty() || ended_) {
        events_.clear();
        drainScheduled_ = false;
        return;
      }
      batch.swap(events_);
      delegate = delegate_;
    }
    // What is queued meanwhile waits for the next batch, so the order
    // holds. A cancel or an end (both set ended_ as they let the delegate
    // go) stops the rest of this one, looked at before each message as a
    // fresh look at the delegate would.
    for (Event& event : batch) {
      if (ended_ || !delegate) break;
      deliver(event, delegate);
    }
    batch.clear();
  }
}

void URLConnection::deliver(Event& event, const std::shared_ptr<URLConnectionDelegate>& delegate) {
  switch (event.kind) {
    case Event::Kind::Response:
      delegate->connection_didReceiveResponse(*this, *event.response);
      // The body and the end that joined it, each only while the load
      // still runs, as separate events would have been.
      if (!event.data.empty() && !ended_) delegate->connection_didReceiveData(*this, event.data);
      deliverJoinedFinish(event, delegate);
      break;
    case Event::Kind::Data:
      delegate->connection_didReceiveData(*this, event.data);
      deliverJoinedFinish(event, delegate);
      break;
    case Event::Kind::SentData:
      delegate->connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(*this, event.sent,
                                                                                      event.totalSent,
                                                                                      event.totalExpected);
      break;
    case Event::Kind::Redirect: {
      if (++redirectCount_ > kMaxRedirects) {
        Dictionary info;
        info[kLocalizedDescriptionKey] = Value("too many HTTP redirects");
        finishWithError(Error(kURLErrorDomain, kURLErrorHTTPTooManyRedirects, std::move(info)));
        break;
      }
      std::optional<URLRequest> next =
          delegate->connection_willSendRequest_redirectResponse(*this, *event.proposal, *event.response);
      if (ended_) break;
      if (next) {
        startTransfer(std::move(*next));
      } else {
        {
          std::lock_guard<ShortLock> lock(mutex_);
          heldResponse_ = std::move(event.response);
          heldBody_ = std::move(event.data);
        }
        deliverHeldAnswer();
      }
      break;
    }
    case Event::Kind::Challenge: {
      URLAuthenticationChallenge challenge;
      {
        std::lock_guard<ShortLock> lock(mutex_);
        heldResponse_ = std::move(event.response);
        heldBody_ = std::move(event.data);
        const auto& c = *event.challenge;
        challenge = URLAuthenticationChallenge(c.protectionSpace(), challengeFailures_, c.failureResponse(),
                                               nextChallengeId_++);
        pendingChallenge_ = challenge;
      }
      delegate->connection_didReceiveAuthenticationChallenge(*this, challenge);
      break;
    }
    case Event::Kind::Finish:
      endDelegation();
      delegate->connectionDidFinishLoading(*this);
      break;
    case Event::Kind::Fail:
      endDelegation();
      delegate->connection_didFailWithError(*this, event.error);
      break;
  }
}

void URLConnection::deliverJoinedFinish(const Event& event, const std::shared_ptr<URLConnectionDelegate>& delegate) {
  if (!event.finishes || ended_) return;
  endDelegation();
  delegate->connectionDidFinishLoading(*this);
}

void URLConnection::deliverHeldAnswer() {
  auto delegate = this->delegate();
  std::optional<URLResponse> response;
  Data body;
  {
    std::lock_guard<ShortLock> lock(mutex_);
    response = std::move(heldResponse_);
    body = std::move(heldBody_);
    heldResponse_.reset();
  }
  if (!delegate || !response) return;
  delegate->connection_didReceiveResponse(*this, *response);
  if (ended_) return;
  if (!body.empty()) delegate->connection_didReceiveData(*this, body);
  if (ended_) return;
  endDelegation();
  delegate->connectionDidFinishLoading(*this);
}

void URLConnection::finishWithError(const Error& error) {
  auto delegate = this->delegate();
  if (ended_) return;
  std::shared_ptr<URLTransfer> transfer;
  {
    std::lock_guard<ShortLock> lock(mutex_);
    transfer = transfer_;
  }
  if (transfer) URLLoader::shared().cancel(transfer);
  endDelegation();
  if (delegate) delegate->connection_didFailWithError(*this, error);
}

void URLConnection::useCredential_forAuthenticationChallenge(const URLCredential& credential,
                                                             const URLAuthenticationChallenge& challenge) {
  {
    std::lock_guard<ShortLock> lock(mutex_);
    if (ended_ || !pendingChallenge_ || pendingChallenge_->identifier() != challenge.identifier()) return;
    credential_ = credential;
    credentialForProxy_ = challenge.protectionSpace().isProxy();
    ++challengeFailures_;
    heldResponse_.reset();
    heldBody_.clear();
  }
  startTransfer(std::nullopt);
  std::lock_guard<ShortLock> lock(mutex_);
  pendingChallenge_.reset();
}

void URLConnection::continueWithoutCredentialForAuthenticationChallenge(const URLAuthenticationChallenge& challenge) {
  {
    std::lock_guard<ShortLock> lock(mutex_);
    if (ended_ || !pendingChallenge_ || pendingChallenge_->identifier() != challenge.identifier()) return;
    pendingChallenge_.reset();
  }
  deliverHeldAnswer();
}

void URLConnection::cancelAuthenticationChallenge(const URLAuthenticationChallenge& challenge) {
  {
    std::lock_guard<ShortLock> lock(mutex_);
    if (ended_ || !pendingChallenge_ || pendingChallenge_->identifier() != challenge.identifier()) return;
    pendingChallenge_.reset();
  }
  Dictionary info;
  info[kLocalizedDescriptionKey] = Value("The authentication was cancelled.");
  info[kErrorFailingURLStringKey] = Value(currentRequest().url().absoluteString());
  finishWithError(Error(kURLErrorDomain, kURLErrorUserCancelledAuthentication, std::move(info)));
}

}  // namespace plat
