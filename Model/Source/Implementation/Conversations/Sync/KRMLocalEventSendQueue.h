// The send queue of one account's local events: each pass walks the events
// waiting to be sent, oldest first, and starts the operation of each one
// whose back-off has passed.
//
// One conversation's events go out one at a time and in their order: an
// event waits while an earlier event of its conversation is on its way or
// waiting for a retry, so the server never sees them overtake each other.
// At most kMaxOperationsInFlight operations run at once across passes. A
// finished operation starts a new pass, and a pass that found events still
// backing off sleeps until the earliest of them may go.
//
// Queue: the sync queue only. Passes queued for later hold the queue weakly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <set>
#include <string>

#include "Model/Source/Implementation/Conversations/Sync/KRMConversationEventSyncOperation.h"

class KRMLocalEventSendQueue : public std::enable_shared_from_this<KRMLocalEventSendQueue> {
 public:
  static constexpr int32_t kMaxOperationsInFlight = 10;
  // Brings a held-back conversation (local, or accepted here only) to the
  // server before its events; answers the code and the response header.
  // The gate's answer is a completion: a lost one answers its drop code and
  // frees the conversation's events.
  using ConversationGate = std::function<void(const KRMLocalEventRecord& row,
                                              plat::Completion<std::shared_ptr<CPBClientResponseHeader>>)>;

  static std::shared_ptr<KRMLocalEventSendQueue> initWithContext(KRMEventSyncContext context);

  // Any thread. Offline, a pass does nothing.
  void setOnline(bool online) { isOnline_ = online; }
  bool isOnline() const { return isOnline_; }
  void setConversationGate(ConversationGate gate) { gate_ = std::move(gate); }

  void performLocalEventsSync();
  // A new event has failed nothing yet: its first try goes without the
  // back-off, which would hold a row never tried 0 or 1 s at random. Memory
  // only: after a restart the row backs off like any other.
  void sendNewEventWithoutBackOff(KRMEventRowId eventRowId) { newEventRows_.insert(eventRowId); }
  int32_t operationsInFlight() const { return inFlight_; }
  // What a pushed update of this client's own sends must leave alone.
  bool isPendingEvent(const std::string& localEventId) const { return pendingEventsSet_.count(localEventId) != 0; }
  bool isPendingConversation(const KRMConversationId& conversationId) const {
    return pendingConversationsSet_.count(conversationId) != 0;
  }

 private:
  explicit KRMLocalEventSendQueue(KRMEventSyncContext context) : context_(std::move(context)) {}
  void queuePassAfterMicroseconds(int64_t delayMicros);
  void finished(const std::string& localEventId, KRMConversationRowId conversationRowId, bool shouldRetry,
                int64_t retryDelayMicros);

  KRMEventSyncContext context_;
  ConversationGate gate_;
  std::atomic<bool> isOnline_{false};
  std::set<std::string> pendingEventsSet_;          // local event ids whose operation runs
  std::set<KRMConversationId> pendingConversationsSet_;   // conversation ids being created or accepted
  std::set<KRMConversationRowId> busyConversationRows_;   // conversations with an operation on its way
  std::set<KRMEventRowId> newEventRows_;                  // event rows not tried yet, sent without back-off
  int32_t inFlight_ = 0;
};
