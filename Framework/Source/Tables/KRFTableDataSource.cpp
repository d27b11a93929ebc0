/*
 * Turns a request, which may be absent, into a loading state; nothing is stored, so the answer
 * holds only for the moment of the call.
 */
#include "Framework/Source/Tables/KRFTableDataSource.h"

#include "Common/Source/KRCAsyncRequest.h"

int32_t KRFLoadingStateForRequest(const std::shared_ptr<KRCAsyncRequest>& request) {
  if (!request) return KRFLoadingStateIdle;
  switch (request->requestState()) {
    case KRCAsyncRequest::kRequestStatePendingOffline:
      return KRFLoadingStateLoading;
    case KRCAsyncRequest::kRequestStateServer:
      return KRFLoadingStateLoadingFromServer;
    default:  // cancelled or complete
      return KRFLoadingStateIdle;
  }
}
