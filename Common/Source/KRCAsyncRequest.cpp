/*
 * Keeps the progress of one request in a single atomic integer, which replies move forward and the
 * asker can set to cancelled. The factories differ only in the type they pass, and the constructor
 * derives the starting state from it.
 */
#include "Common/Source/KRCAsyncRequest.h"

std::shared_ptr<KRCAsyncRequest> KRCAsyncRequest::offlineSupportedRequest() {
  return initWithRequestType(kRequestTypeOfflineSupported);
}

std::shared_ptr<KRCAsyncRequest> KRCAsyncRequest::directServerRequest() {
  return initWithRequestType(kRequestTypeDirectServer);
}

std::shared_ptr<KRCAsyncRequest> KRCAsyncRequest::initWithRequestType(int32_t requestType) {
  return std::shared_ptr<KRCAsyncRequest>(new KRCAsyncRequest(requestType));
}

KRCAsyncRequest::KRCAsyncRequest(int32_t requestType)
    : requestType_(requestType),
      requestState_(requestType == kRequestTypeOfflineSupported ? kRequestStatePendingOffline
                    : requestType == kRequestTypeDirectServer   ? kRequestStateServer
                                                                : kRequestStateCancelled) {}

void KRCAsyncRequest::cancel() {
  // A completed request stays complete.
  int32_t state = requestState_.load();
  // A failed exchange reloads `state`, so the loop tests again before writing. If complete() lands
  // between the load and the exchange, `state` becomes 3 and the loop ends without overwriting it.
  while (state != kRequestStateComplete && !requestState_.compare_exchange_weak(state, kRequestStateCancelled)) {
  }
}

void KRCAsyncRequest::updateToServerRequest() {
  // A cancelled request stays cancelled.
  int32_t state = requestState_.load();
  while (state != kRequestStateCancelled && !requestState_.compare_exchange_weak(state, kRequestStateServer)) {
  }
}

void KRCAsyncRequest::complete() { requestState_ = kRequestStateComplete; }
