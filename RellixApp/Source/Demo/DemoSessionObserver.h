// Hears the root and the demo account's user client (on the callback
// queue) and hands what matters to the session on the main queue.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMUserClient.h"

class CPBClientBatchUpdate;
class DemoSession;
class KRCAsyncQueues;

class DemoSessionObserver : public KRMRootObserver,
                            public KRMTestUserClientObserver,
                            public std::enable_shared_from_this<DemoSessionObserver> {
 public:
  DemoSessionObserver(std::shared_ptr<KRCAsyncQueues> queues, DemoSession* session)
      : queues_(std::move(queues)), session_(session) {}
  // Main queue.
  void forgetSession() { session_ = nullptr; }

  void userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>& client, int32_t) override;
  void userClient_didGoOfflineWithResultCode_willRetry(const std::shared_ptr<KRMUserClient>&, int32_t code,
                                                       bool willRetry) override;
  void userClientDidComeBackOnline(const std::shared_ptr<KRMUserClient>&) override;
  void userClientDidChangeIsConversationSyncOngoing(const std::shared_ptr<KRMUserClient>&) override;
  void userClient_receivedBatchUpdate(const std::shared_ptr<KRMUserClient>&,
                                      const std::shared_ptr<CPBClientBatchUpdate>& batch) override;
  void userClient_receivedNewEvent(const std::shared_ptr<KRMUserClient>&,
                                   const std::shared_ptr<KRMConversationEvent>& event) override;
  void userClient_eventChanged(const std::shared_ptr<KRMUserClient>&,
                               const std::shared_ptr<KRMConversationEvent>& event) override;
  void observable_hadError(const std::shared_ptr<KRMObservable>&, int32_t code) override;
  void root_didAddUserClient(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>& client) override;
  void root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&,
                                           int32_t reason) override;

 private:
  template <typename F>
  void post(F f);
  std::shared_ptr<KRCAsyncQueues> queues_;
  DemoSession* session_;  // main queue; cleared before the session goes
  // The names the pushed batches gave each conversation (callback queue).
  std::map<std::string, std::string> conversationNames_;
};
