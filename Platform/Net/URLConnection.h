// An asynchronous URL load with delegate messages, over libcurl's multi
// interface: on a few worker threads shared by every connection, or on the
// main thread itself for a load started there that delivers on the main run
// loop (its transfer then moves on while that loop turns).
//
// The delegate's messages arrive in order, on the run loop of the thread
// that started the connection (in the modes it was scheduled in; the
// default mode when none were given), or on an operation queue when one is
// set (one message at a time even on a concurrent queue). The connection
// keeps itself and its delegate alive until it finished, failed or was
// cancelled; after cancel() no message arrives any more.
//
// Redirects are never followed by the transport: a 301, 302, 303 or 307
// answer with a Location asks the delegate, which answers the request to
// send next (a proposal, or its own substitute), or nothing to receive the
// redirect response itself as the answer. Other 3xx answers (308 "resume
// incomplete" of resumable uploads) arrive as ordinary responses. A
// proposal to another host, scheme or port carries neither the
// "Authorization" nor the "Cookie" field of the request before it.
//
// TLS peers are always verified (certificate chain and host name) against
// the system's store and, when set, one more CA file. Failures arrive as
// errors of plat::kURLErrorDomain: -1001 timed out (no progress for the
// request's time-out), -1005 connection lost, -1004 cannot connect, -1003
// host not found, -1202 untrusted certificate, -1200 TLS failure, -1012
// authentication cancelled, -1021 body stream used up, -1007 too many
// redirects, -1002 unsupported URL.
//
// Thread-safe: start() on the thread whose run loop is to receive the
// messages; cancel() and the challenge answers from the delivery context.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "Platform/Dispatch/ShortLock.h"
#include "Platform/Foundation/Error.h"
#include "Platform/Net/URLAuthenticationChallenge.h"
#include "Platform/Net/URLRequest.h"
#include "Platform/Net/URLResponse.h"

namespace plat {

class OperationQueue;
class RunLoop;
class URLConnection;
struct URLTransfer;

inline constexpr int32_t kURLErrorRequestBodyStreamExhausted = -1021;

// The request fields that hold a site's credentials. A redirect proposal to
// another site (scheme, host or port) comes without them; a delegate that
// builds its own next request leaves out what the proposal left out, so
// that this layer alone decides where credentials may go.
inline constexpr const char* kRedirectCredentialHeaderFields[] = {"Authorization", "Cookie"};

class URLConnectionDelegate {
 public:
  virtual ~URLConnectionDelegate();
  // A redirect: `request` is the proposal. Answer it, another request, or
  // nullopt to take `redirectResponse` as the answer.
  virtual std::optional<URLRequest> connection_willSendRequest_redirectResponse(URLConnection& connection,
                                                                                const URLRequest& request,
                                                                                const URLResponse& redirectResponse);
  virtual void connection_didReceiveResponse(URLConnection& connection, const URLResponse& response);
  // Answer with one of the connection's three challenge answers; by default
  // the load goes on without a credential (the 401 arrives as the answer).
  virtual void connection_didReceiveAuthenticationChallenge(URLConnection& connection,
                                                            const URLAuthenticationChallenge& challenge);
  // Bytes sent now, sent in all, and expected in all (-1 when unknown).
  virtual void connection_didSendBodyData_totalBytesWritten_totalBytesExpectedToWrite(URLConnection& connection,
                                                                                      int64_t bytesWritten,
                                                                                      int64_t totalBytesWritten,
                                                                                      int64_t totalBytesExpected);
  virtual void connection_didReceiveData(URLConnection& connection, const Data& data);
  virtual void connectionDidFinishLoading(URLConnection& connection);
  virtual void connection_didFailWithError(URLConnection& connection, const Error& error);
};

class URLConnection : public std::enable_shared_from_this<URLConnection> {
 public:
  // With `startImmediately` the connection is scheduled on the current run
  // loop in the default mode and started.
  static std::shared_ptr<URLConnection> connectionWithRequest_delegate_startImmediately(
      const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate, bool startImmediately);
  ~URLConnection();
  URLConnection(const URLConnection&) = delete;
  URLConnection& operator=(const URLConnection&) = delete;

  // Before start(): where the messages go.
  void scheduleInRunLoop_forMode(std::shared_ptr<RunLoop> runLoop, const std::string& mode);
  void setDelegateQueue(std::shared_ptr<OperationQueue> queue);
  void start();
  void cancel();

  const URLRequest& originalRequest() const { return originalRequest_; }
  // The request being loaded (after redirects, the last one sent).
  URLRequest currentRequest() const;

  // Answers to a challenge (delivery context, inside or after the message).
  void useCredential_forAuthenticationChallenge(const URLCredential& credential,
                                                const URLAuthenticationChallenge& challenge);
  void continueWithoutCredentialForAuthenticationChallenge(const URLAuthenticationChallenge& challenge);
  // Ends the load; the delegate gets the -1012 failure before this returns.
  void cancelAuthenticationChallenge(const URLAuthenticationChallenge& challenge);

  // The one more CA file every TLS peer may chain to (tests make their own
  // CA). Empty: the system's store alone. Any thread; used by later loads.
  static void setAdditionalCertificateAuthorityFile(std::string path);
  static std::string additionalCertificateAuthorityFile();

  // For the loading layer's worker: what happened to the transfer, queued
  // for the delivery context. Not for callers.
  struct Event {
    enum class Kind { Response, Data, SentData, Redirect, Challenge, Finish, Fail } kind;
    std::optional<URLResponse> response;
    Data data;
    int64_t sent = 0, totalSent = 0, totalExpected = 0;
    // The rare parts live apart, so that an ordinary event stays small
    // (every request queues a few of them).
    std::unique_ptr<URLRequest> proposal;
    std::unique_ptr<URLAuthenticationChallenge> challenge;
    Error error;
    // A Response or Data event that the load's end follows: a small
    // answer's response, body and end queued in one pass are one event,
    // delivered as the same messages in the same order.
    bool finishes = false;
  };

  void post(Event&& event);
  // The same without waking the delivery context; flushEvents() does that
  // (the worker queues what one pass produced, then wakes once).
  void enqueue(Event&& event);
  void flushEvents();

 private:
  friend class URLLoader;
  friend struct URLTransfer;

  URLConnection(const URLRequest& request, std::shared_ptr<URLConnectionDelegate> delegate);
  void drain();
  void deliver(Event& event, const std::shared_ptr<URLConnectionDelegate>& delegate);
  void deliverHeldAnswer();
  // The end that joined a Response or Data event (Event::finishes).
  void deliverJoinedFinish(const Event& event, const std::shared_ptr<URLConnectionDelegate>& delegate);
  // A transfer of `next` (which becomes the current request), or of the
  // current request when none.
  void startTransfer(std::optional<URLRequest> next);
  void finishWithError(const Error& error);
  std::shared_ptr<URLConnectionDelegate> delegate() const;
  void endDelegation();

  const URLRequest originalRequest_;
  mutable ShortLock mutex_;
  URLRequest currentRequest_;
  std::shared_ptr<URLConnectionDelegate> delegate_;
  std::shared_ptr<RunLoop> runLoop_;
  std::vector<std::string> modes_;
  // Only the default mode, the usual case: then modes_ stays empty and the
  // one shared list stands for it (no list and no name made per load).
  bool defaultModeOnly_ = false;
  const std::vector<std::string>& modes() const;
  std::shared_ptr<OperationQueue> queue_;
  // Taken by drain() a batch at a time. A vector: a deque costs two blocks
  // on every connection before its first event.
  std::vector<Event> events_;
  bool drainScheduled_ = false;
  bool started_ = false;
  std::atomic<bool> ended_{false};
  std::shared_ptr<URLTransfer> transfer_;
  int redirectCount_ = 0;
  // A redirect or challenge answer held back until the delegate decides.
  std::optional<URLResponse> heldResponse_;
  Data heldBody_;
  std::optional<URLAuthenticationChallenge> pendingChallenge_;
  std::optional<URLCredential> credential_;
  bool credentialForProxy_ = false;
  int32_t challengeFailures_ = 0;
  uint64_t nextChallengeId_ = 1;
};

}  // namespace plat
