// The answer of a model operation that returned an async request: the
// handler hears the public result code once (with the answer, if it has
// one), through the shared queues' reply path, which also completes the
// request. Callable from any queue.
//
// The handler is a completion: a reply the model loses on some path (a
// store that failed, a client that shut down first) answers the generic
// failure instead of leaving the screen waiting. A cancelled request's
// handler is let go silently, as the caller asked.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <source_location>
#include <tuple>
#include <utility>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/KRMQueryCompletion.h"
#include "Platform/Dispatch/Completion.h"

namespace krm_detail {

// Holds the caller's handler on its way to the callback queue. Released
// without answering (the reply dismissed or dropped), it answers the drop
// unless the request was cancelled by then.
template <typename... Answer>
struct HandlerForRequest {
  HandlerForRequest(std::shared_ptr<KRCAsyncRequest> r, plat::Completion<Answer...> h)
      : request(std::move(r)), handler(std::move(h)) {}
  HandlerForRequest(HandlerForRequest&&) noexcept = default;
  ~HandlerForRequest() {
    if (handler && (!request || request->requestState() == KRCAsyncRequest::kRequestStateCancelled)) handler.dismiss();
  }
  std::shared_ptr<KRCAsyncRequest> request;
  plat::Completion<Answer...> handler;
};

// The same for a query's handler, which both of its answers reach.
template <typename... Answer>
struct QueryHandlerForRequest {
  QueryHandlerForRequest(std::shared_ptr<KRCAsyncRequest> r, KRMQueryCompletion<Answer...> h)
      : request(std::move(r)), handler(std::move(h)) {}
  QueryHandlerForRequest(QueryHandlerForRequest&&) noexcept = default;
  ~QueryHandlerForRequest() {
    if (handler && (!request || request->requestState() == KRCAsyncRequest::kRequestStateCancelled)) handler.dismiss();
  }
  std::shared_ptr<KRCAsyncRequest> request;
  KRMQueryCompletion<Answer...> handler;
};

}  // namespace krm_detail

// Answers `handler` with the public code of `code` and `answer` on the
// callback queue, unless `request` is cancelled by then.
template <typename... Answer, typename... Values>
void KRMAnswerAsyncRequest(const std::shared_ptr<KRCAsyncRequest>& request, int32_t code,
                           plat::Completion<Answer...> handler, Values&&... answer) {
  KRCSharedAsyncQueues()->replyForAsyncRequest_resultCode_dispatchBlock(
      request, code,
      [held = krm_detail::HandlerForRequest<Answer...>(request, std::move(handler)),
       values = std::tuple<std::remove_cvref_t<Answer>...>(std::forward<Values>(answer)...)](
          int32_t publicCode) mutable {
        std::apply([&](auto&... v) { held.handler(publicCode, std::move(v)...); }, values);
      });
}

// The reply closure handed down to the store or client doing the work: it
// answers through the request once. Dropped on a path that forgot to answer,
// it answers the generic failure; Debug builds name the line that made it.
// So does a completion further down the chain that was dropped and passed
// its drop code up as an answer.
template <typename... Answer>
plat::Completion<Answer...> KRMReplyForAsyncRequest(const std::shared_ptr<KRCAsyncRequest>& request,
                                                    plat::Completion<Answer...> handler,
                                                    std::source_location where = std::source_location::current()) {
  return plat::Completion<Answer...>(
      [request, handler = std::move(handler)](int32_t code, Answer... answer) mutable {
        if (code == plat::kCompletionDroppedCode) code = KRMResultCodeGenericFailure;
        KRMAnswerAsyncRequest(request, code, std::move(handler), std::forward<Answer>(answer)...);
      },
      KRMResultCodeGenericFailure, where);
}

// For handlers still held as std::function: an empty one answers nobody.
template <typename... Answer>
plat::Completion<Answer...> KRMReplyForAsyncRequest(const std::shared_ptr<KRCAsyncRequest>& request,
                                                    std::function<void(int32_t, Answer...)> handler,
                                                    std::source_location where = std::source_location::current()) {
  return KRMReplyForAsyncRequest<Answer...>(request, plat::Completion<Answer...>(std::move(handler)), where);
}

// The reply closure of a query that may answer twice: code 1 reaches the
// handler through the request (which turns into a server request) and the
// wait goes on; the final answer completes it. Lost before its final
// answer, it answers the generic failure.
template <typename... Answer>
KRMQueryCompletion<Answer...> KRMQueryReplyForAsyncRequest(const std::shared_ptr<KRCAsyncRequest>& request,
                                                           KRMQueryCompletion<Answer...> handler,
                                                           std::source_location where = std::source_location::current()) {
  auto held = std::make_shared<krm_detail::QueryHandlerForRequest<Answer...>>(request, std::move(handler));
  return KRMQueryCompletion<Answer...>(
      [request, held](int32_t code, Answer... answer) {
        if (code == plat::kCompletionDroppedCode) code = KRMResultCodeGenericFailure;
        KRCSharedAsyncQueues()->replyForAsyncRequest_resultCode_dispatchBlock(
            request, code,
            [held, values = std::tuple<std::remove_cvref_t<Answer>...>(std::forward<Answer>(answer)...)](
                int32_t publicCode) mutable {
              std::apply([&](auto&... v) { held->handler(publicCode, std::move(v)...); }, values);
            });
      },
      KRMResultCodeGenericFailure, where);
}

// A completion that several paths may hold, for replies handed to closures
// that must stay copyable (a store's or a client's std::function callback)
// or raced by a refusal and an answer: the first call answers, the others
// do nothing, and when the last copy goes without an answer it answers its
// drop. The paths must not call it on two threads at once.
template <typename... Args>
class KRMSharedCompletion {
 public:
  explicit KRMSharedCompletion(plat::Completion<Args...> completion)
      : completion_(std::make_shared<plat::Completion<Args...>>(std::move(completion))) {}
  void operator()(int32_t code, Args... args) const { (*completion_)(code, std::forward<Args>(args)...); }
  // True until it answered.
  explicit operator bool() const { return static_cast<bool>(*completion_); }

 private:
  std::shared_ptr<plat::Completion<Args...>> completion_;
};
