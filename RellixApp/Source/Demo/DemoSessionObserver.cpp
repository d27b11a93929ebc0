#include "RellixApp/Source/Demo/DemoSessionObserver.h"

#include <string>
#include <utility>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "RellixApp/Source/Demo/AppOutput.h"
#include "RellixApp/Source/Demo/DemoSession.h"
#include "RellixApp/Source/Demo/PushText.h"

namespace {

// The ids of the events a pushed batch carries.
std::vector<std::string> eventIdsOfBatch(const std::shared_ptr<CPBClientBatchUpdate>& batch) {
  std::vector<std::string> ids;
  auto states = batch ? batch->stateUpdateArray() : nullptr;
  for (uint32_t i = 0; states && i < states->count(); ++i) {
    auto state = states->objectAtIndexAs<CPBClientStateUpdate>(i);
    if (state && state->hasEventNotification() && state->eventNotification()->event()) {
      ids.push_back(state->eventNotification()->event()->eventId());
    }
  }
  return ids;
}


}  // namespace

template <typename F>
void DemoSessionObserver::post(F f) {
  auto self = shared_from_this();
  queues_->dispatchOnMainQueue([self, f] {
    if (self->session_) f(self->session_);
  });
}

void DemoSessionObserver::userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>& client, int32_t) {
  const int32_t state = client->state();
  post([state](DemoSession* s) { s->didChangeState(state); });
}

void DemoSessionObserver::userClient_didGoOfflineWithResultCode_willRetry(const std::shared_ptr<KRMUserClient>&,
                                                                          int32_t code, bool willRetry) {
  post([code, willRetry](DemoSession* s) { s->didGoOffline(code, willRetry); });
}

void DemoSessionObserver::userClientDidComeBackOnline(const std::shared_ptr<KRMUserClient>&) {
  post([](DemoSession* s) { s->didComeBackOnline(); });
}

void DemoSessionObserver::userClientDidChangeIsConversationSyncOngoing(const std::shared_ptr<KRMUserClient>&) {
  // The user client posted its new value to the main queue before telling
  // us, so the session reads it there.
  post([](DemoSession* s) { s->didChangeSyncOngoing(); });
}

void DemoSessionObserver::userClient_receivedBatchUpdate(const std::shared_ptr<KRMUserClient>&,
                                                         const std::shared_ptr<CPBClientBatchUpdate>& batch) {
  std::string text = PushTextForBatchUpdate(batch, &conversationNames_);
  auto ids = eventIdsOfBatch(batch);
  post([text = std::move(text), ids = std::move(ids)](DemoSession* s) { s->didReceivePush(text, ids); });
}

void DemoSessionObserver::userClient_receivedNewEvent(const std::shared_ptr<KRMUserClient>&,
                                                      const std::shared_ptr<KRMConversationEvent>& event) {
  // The event's id is the sync queue's to read.
  auto self = shared_from_this();
  queues_->dispatchOnSyncQueue([self, event] {
    const std::string id = event ? event->syncEventId() : std::string();
    self->post([event, id](DemoSession* s) { s->didReceiveNewEvent(event, id); });
  });
}

void DemoSessionObserver::userClient_eventChanged(const std::shared_ptr<KRMUserClient>&,
                                                  const std::shared_ptr<KRMConversationEvent>& event) {
  auto self = shared_from_this();
  queues_->dispatchOnSyncQueue([self, event] {
    const std::string id = event ? event->syncEventId() : std::string();
    self->post([event, id](DemoSession* s) { s->didChangeEvent(event, id); });
  });
}

void DemoSessionObserver::observable_hadError(const std::shared_ptr<KRMObservable>&, int32_t code) {
  // The state change that comes with it says what happened in words.
  AppOutputDiagnostic("rellix: the user client reported error code " + std::to_string(code));
}

void DemoSessionObserver::root_didAddUserClient(const std::shared_ptr<KRMRoot>&,
                                                const std::shared_ptr<KRMUserClient>& client) {
  post([client](DemoSession* s) { s->didAddAccount(client); });
}

void DemoSessionObserver::root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&,
                                                              const std::shared_ptr<KRMUserClient>& client, int32_t reason) {
  post([client, reason](DemoSession* s) { s->didRemoveAccount(client, reason); });
}
