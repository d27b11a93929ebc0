// The answer of a model operation that returned an async request: the
// handler hears the public result code once (with the answer, if it has
// one), through the shared queues' reply path, which also completes the
// request. Callable from any queue.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"

inline std::function<void(int32_t)> KRMReplyForAsyncRequest(const std::shared_ptr<KRCAsyncRequest>& request,
                                                            std::function<void(int32_t)> handler) {
  return [request, handler = std::move(handler)](int32_t code) {
    KRCSharedAsyncQueues()->replyForAsyncRequest_resultCode_dispatchBlock(request, code, [handler](int32_t publicCode) {
      if (handler) handler(publicCode);
    });
  };
}

template <typename Answer>
std::function<void(int32_t, Answer)> KRMReplyForAsyncRequest(const std::shared_ptr<KRCAsyncRequest>& request,
                                                             std::function<void(int32_t, Answer)> handler) {
  return [request, handler = std::move(handler)](int32_t code, Answer answer) {
    KRCSharedAsyncQueues()->replyForAsyncRequest_resultCode_dispatchBlock(
        request, code, [handler, answer = std::move(answer)](int32_t publicCode) {
          if (handler) handler(publicCode, answer);
        });
  };
}
