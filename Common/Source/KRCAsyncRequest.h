// Returned by every asynchronous model operation, so that the asking screen
// can follow the answer's progress and say it no longer wants it.
// An offline-supported request may be answered from local data first (code
// 1) and then by the server; a direct-server request is answered once.
//
// Created, read and cancelled on the main queue; replies change the state on
// the callback queue (the main queue outside testing). The state is atomic
// so that the testing configuration's separate callback queue is safe too.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

class KRCAsyncRequest : public std::enable_shared_from_this<KRCAsyncRequest> {
 public:
  enum : int32_t { kRequestTypeOfflineSupported = 0, kRequestTypeDirectServer = 1 };
  enum : int32_t {
    kRequestStateCancelled = 0,
    kRequestStatePendingOffline = 1,
    kRequestStateServer = 2,
    kRequestStateComplete = 3,
  };

  static std::shared_ptr<KRCAsyncRequest> offlineSupportedRequest();
  static std::shared_ptr<KRCAsyncRequest> directServerRequest();
  // Type 0 starts pending offline, type 1 waiting for the server, any other
  // type cancelled.
  static std::shared_ptr<KRCAsyncRequest> initWithRequestType(int32_t requestType);

  void cancel();
  void updateToServerRequest();
  void complete();

  int32_t requestType() const { return requestType_; }
  int32_t requestState() const { return requestState_.load(); }

 private:
  explicit KRCAsyncRequest(int32_t requestType);

  const int32_t requestType_;
  std::atomic<int32_t> requestState_;
};
