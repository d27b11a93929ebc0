// The history sync of one account's conversations: a backward walk per
// conversation group (inbox, archive, invitations from known people), page
// by page until the server has nothing older, and the forward sync that
// fetches every change since the last one, repeating at once while new
// events keep coming and every 300 s once caught up. The wait between
// passes is a background task, so a pass that is due still runs while the
// app is in the background.
//
// Each group has at most one backward step on its way: a step that ends
// starts only its own group's next page, so no page is asked for twice,
// and an answer is written to the sync info only while the group still
// stands where that step began. One forward step runs at a time. A server
// that asks for a resync gets one from a cold start, with the unsent and
// failed local events kept by the store.
//
// Queue: the sync queue only, like the store it writes. The forward task
// is replaced on the main queue and fires on the sync queue; it holds the
// object weakly.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>

#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Model/Source/Implementation/Conversations/Sync/KRMConversationSyncInfo.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClientProtocol.h"
#include "Platform/Dispatch/Completion.h"

class KRCBackgroundTask;
class PBArray;

class KRMConversationsHistorySync : public std::enable_shared_from_this<KRMConversationsHistorySync> {
 public:
  static constexpr int32_t kBackwardPageConversations = 50;
  static constexpr int32_t kBackwardPageEvents = 100;
  static constexpr double kCaughtUpForwardSyncDelaySeconds = 300.0;

  // Answers (code, syncTimestamp, otherTimestamp); a step whose answer is
  // lost on its way (a persons look-up that never answered) fails with the
  // drop code, so its group is not left in flight for good.
  using StepHandler = plat::Completion<int64_t, int64_t>;
  struct Hooks {
    // Whether conversation sync is under way (for the user client).
    std::function<void(bool ongoing)> syncOngoingChanged;
    // Makes the persons an answer names known before it is written.
    std::function<void(const std::shared_ptr<PBGeneratedMessage>& response, plat::Completion<> primed)> primePersons;
    // The conversations an answer wrote (after the write).
    std::function<void(const std::vector<KRMConversationId>& conversationIds)> conversationsWritten;
    // A conversation this user left is about to be deleted.
    std::function<void(const KRMConversationId& conversationId)> conversationLeaving;
    // Conversations the answer says this user left (already deleted here;
    // also told, empty, after a failed write).
    std::function<void(const std::vector<KRMConversationsStore::ConversationRef>& left)> conversationsLeft;
    // Conversations a forward answer deleted history of: they may be empty
    // now, which only the server can tell.
    std::function<void(const std::vector<KRMConversationId>& conversationIds)> conversationsPruned;
    // Names the timers' background tasks.
    std::string debugIdentity;
  };

  static std::shared_ptr<KRMConversationsHistorySync> initWithDorvanChatClient_conversationsStore_conversationSyncInfo_selfPersonId_hooks(
      std::weak_ptr<KRMDorvanChatClientProtocol> client, std::weak_ptr<KRMConversationsStore> store,
      std::shared_ptr<KRMConversationSyncInfo> syncInfo, KRMPersonId selfPersonId, Hooks hooks);

  // Any thread; the work runs on the sync queue.
  void goOnline();
  void goOffline();
  bool isOnline() const { return isOnline_; }

  void scheduleBackwardSync();
  void scheduleForwardSync();
  // Empties the store (local events aside) and the sync info, and starts
  // over from a cold start. The first failing store code, or 0.
  int32_t reset();

  void performBackwardSyncStepWithEndTimestamp_forGroup_completionHandler(int64_t endTimestamp, int32_t group,
                                                                         StepHandler handler);
  void performForwardSyncStepWithTimestamp_completionHandler(int64_t timestampMicros, StepHandler handler);
  static int64_t mostRecentEventTimestampForConversationStateArray(const std::shared_ptr<PBArray>& states);
  // Writes states fetched outside the walks (a conversation asked for on
  // its own) the way an answer of the walks is written. The store's code.
  int32_t writeConversationStates(const std::shared_ptr<PBArray>& states) { return writeStates(states, nullptr); }

  const std::shared_ptr<KRMConversationSyncInfo>& conversationSyncInfo() const { return syncInfo_; }
  // The wait before the next forward pass, as last scheduled.
  double lastForwardSyncDelaySeconds() const { return lastForwardSyncDelaySeconds_; }
  // The background task waiting to start the next forward pass, or null.
  std::shared_ptr<KRCBackgroundTask> forwardSyncBackgroundTask() const;

 private:
  KRMConversationsHistorySync() = default;
  void backwardStepEnded(int32_t group, int64_t endTimestamp, int32_t code, int64_t syncTimestamp,
                         int64_t continuationEndTimestamp);
  void forwardStepEnded(int32_t code, int64_t syncTimestamp, int64_t mostRecentEventTimestamp);
  void prime(const std::shared_ptr<PBGeneratedMessage>& response, plat::Completion<> then);
  // Writes the states of an answer in one transaction: a conversation left
  // is deleted, history deleted elsewhere is deleted here too, everything
  // else is stored with its events and its continuation token.
  int32_t writeStates(const std::shared_ptr<PBArray>& states, std::vector<KRMConversationId>* outPruned);
  int32_t applyStates(KRMConversationsStore& store, const std::shared_ptr<PBArray>& states,
                      std::vector<KRMConversationsStore::ConversationRef>* outLeft,
                      std::vector<KRMConversationId>* outPruned, std::vector<KRMConversationId>* outWritten);
  void setOngoing(bool ongoing);
  // Replaces the forward-pass task (main queue).
  void replaceForwardSyncTask(double delaySeconds, uint64_t generation);
  void cancelForwardSyncTask();

  std::weak_ptr<KRMDorvanChatClientProtocol> client_;
  std::weak_ptr<KRMConversationsStore> store_;
  std::shared_ptr<KRMConversationSyncInfo> syncInfo_;
  KRMPersonId selfPersonId_;
  Hooks hooks_;
  std::atomic<bool> isOnline_{false};
  std::set<int32_t> backwardInFlight_;
  bool forwardInFlight_ = false;
  uint64_t resetGeneration_ = 0;  // steps begun before a reset answer into nothing
  uint64_t forwardTimerGeneration_ = 0;
  double lastForwardSyncDelaySeconds_ = -1;
  // Set on the main queue, cancelled from whichever thread goes offline.
  mutable std::mutex forwardTaskMutex_;
  std::shared_ptr<KRCBackgroundTask> forwardSyncBackgroundTask_;
};
