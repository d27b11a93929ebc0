// What the root does as the application runs and the network comes and
// goes: online and offline, lifecycle events, push
// payloads, call state and reachability, and the observations of the
// user clients' states.
#include "Model/Source/Implementation/KRMRoot.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsSyncer.h"
#include "Model/Source/Implementation/KRMRootShared.h"
#include "Model/Source/Implementation/Photos/KRMPhotosSyncer.h"
#include "Platform/Application/Application.h"
#include "Platform/Application/CallCenter.h"
#include "Platform/Reachability/Reachability.h"

namespace {

// Analytics actions recorded by the root.
constexpr uint32_t kActionApplicationLaunched = 0;
constexpr uint32_t kActionEnteredForeground = 1;
constexpr uint32_t kActionCallNotificationWhileInactive = 2;
constexpr uint32_t kActionConversationNotificationWhileInactive = 3;
constexpr uint32_t kActionKeptOnlineForACall = 4;

}  // namespace

using namespace krm_root;

void KRMRoot::goOnline() {
  if (analytics_) analytics_->goOnline();
  if (avatarSyncer_) avatarSyncer_->goOnline();
  if (photoSyncer_) photoSyncer_->goOnline();
  for (const auto& c : userClients_) c->goOnline();
}

// With false the clients stay in the list and goOnline() can bring them back. With true the list
// is emptied, the databases are closed and the root gives up its place as the current one.
void KRMRoot::goOfflineWithShutdown(bool shutdown) {
  cancelTakeOfflineTask();
  // A copy, so that a client which changes userClients_ on its way off line does not upset the
  // loop.
  const auto clients = userClients_;
  for (const auto& c : clients) c->goOfflineWithShutdown(shutdown);
  if (photoSyncer_) photoSyncer_->goOfflineWithShutdown(shutdown);
  if (avatarSyncer_) avatarSyncer_->goOfflineWithShutdown(shutdown);
  if (analytics_) analytics_->goOfflineWithShutdown(shutdown);
  if (shutdown) {
    userClientsPersistenceKeys_.clear();
    userClients_.clear();
    // Copies for the block: the databases belong to the media sync queue, and they must live until
    // it gets there even if the root is gone by then.
    auto avatars = avatarDatabase_;
    auto photos = photoDatabase_;
    queues()->dispatchOnSyncMediaQueue([avatars, photos] {
      if (avatars) avatars->shutdownSqlDB();
      if (photos) photos->shutdownSqlDB();
    });
    std::lock_guard<std::mutex> lock(currentRootMutex());
    // Compared under the lock, so a newer root that has already taken the place is not cleared by
    // the old one.
    if (currentRoot().lock().get() == this) currentRoot().reset();
  }
}

void KRMRoot::clearNotifications() {
  auto& app = plat::Application::sharedApplication();
  // On iOS setting the badge to 0 also clears the delivered notifications, but only as a change.
  // Going through 1 first makes it one even when the badge is already 0.
  app.setApplicationIconBadgeNumber(1);
  app.setApplicationIconBadgeNumber(0);
  app.cancelAllLocalNotifications();
}

void KRMRoot::applicationDidFinishLaunchingWithOptions(const plat::Dictionary& options) {
  if (analytics_) analytics_->recordAction(kActionApplicationLaunched);
  if (!userClients_.empty()) plat::Application::sharedApplication().registerForRemoteNotificationTypes(kRemoteNotificationTypes);
  auto it = options.find("UIApplicationLaunchOptionsRemoteNotificationKey");
  if (it != options.end() && it->second.isDictionary()) applicationDidReceiveRemoteNotification(it->second.dictionaryValue());
}

void KRMRoot::cancelTakeOfflineTask() {
  if (delayedTakeOfflineBackgroundTask_) delayedTakeOfflineBackgroundTask_->cancel();
  // The field doubles as the mark that a task is pending, which hasTakeOfflineTask(),
  // applicationDidEnterBackground() and receivedTavlo_connectionStateChange() read, so it has to
  // be emptied as well as cancelled.
  delayedTakeOfflineBackgroundTask_.reset();
}

bool KRMRoot::hasTakeOfflineTask() const { return static_cast<bool>(delayedTakeOfflineBackgroundTask_); }

void KRMRoot::applicationWillTerminate() { cancelTakeOfflineTask(); }

void KRMRoot::applicationDidBecomeActive() {
  if (analytics_) analytics_->applicationDidBecomeActive();
}

void KRMRoot::applicationWillResignActive() {
  if (analytics_) analytics_->applicationWillResignActive();
}

void KRMRoot::applicationWillEnterForeground() {
  if (analytics_) analytics_->recordAction(kActionEnteredForeground);
  // Comes before going on line, or the pending task could take the clients off line again after
  // the user has come back.
  cancelTakeOfflineTask();
  if (!areAllUserClientsConnected()) goOnline();
}

void KRMRoot::applicationDidEnterBackground() {
  if (delayedTakeOfflineBackgroundTask_) return;
  for (const auto& c : userClients_) c->setActiveClient(false);
  // Weak, because the root owns the task and the task holds the block; a strong reference would be
  // a cycle.
  std::weak_ptr<KRMRoot> weak = self();
  delayedTakeOfflineBackgroundTask_ =
      queues()->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
          KRCThreadAffinityMain, 10.0, "KRMRoot", "TakeOfflineTask", [weak] {
            auto root = weak.lock();
            if (!root) return;
            // A running call keeps the whole root on line. Once this task has let go of the field,
            // the end of the last call takes the root off line from
            // receivedTavlo_connectionStateChange().
            if (root->activeTavlos_.empty()) {
              root->goOfflineWithShutdown(false);
              queues()->waitForSignalingThreadFinish();
            } else if (root->analytics_) {
              root->analytics_->recordAction(kActionKeptOnlineForACall);
            }
            // Needed on the branch with a call, where nothing else empties the field: left set, it
            // would stop the next background task and the off-line step at the end of the call.
            root->cancelTakeOfflineTask();
          });
}

void KRMRoot::applicationDidRegisterForRemoteNotificationsWithDeviceToken(const plat::Data& token) {
  deviceToken_ = token;
  for (const auto& c : userClients_) c->registerDevice();
}

void KRMRoot::applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string& error) {
  KRCLogFailure("Error: %s", error.c_str());
}

void KRMRoot::applicationDidReceiveRemoteNotification(const plat::Dictionary& payload) {
  // Counted only when it brought the user in; the screens route the payload.
  if (!analytics_ || plat::Application::sharedApplication().applicationState() == plat::ApplicationState::Active) return;
  // A payload with both keys counts once, as a call;
  // modelObjectForRemoteNotification_completionHandler() looks at the same keys in the same order.
  if (payload.count("hid")) {
    analytics_->recordAction(kActionCallNotificationWhileInactive);
  } else if (payload.count("c")) {
    analytics_->recordAction(kActionConversationNotificationWhileInactive);
  }
}

bool KRMRoot::didAnyUserClientHaveErrorConnecting() const {
  return std::any_of(userClients_.begin(), userClients_.end(),
                     [](const auto& c) { return c->previousDisconnectionResultCode() != 0; });
}

bool KRMRoot::areAllUserClientsConnected() const {
  return std::all_of(userClients_.begin(), userClients_.end(),
                     [](const auto& c) { return c->state() == KRMUserClient::kStateConnected; });
}

bool KRMRoot::hasActiveTavloOtherThan(const std::shared_ptr<KRMTavloProtocol>& tavlo) const {
  // The list holds no duplicates, so two entries mean at least one other call. With only A active
  // the answer is false for A and true for B.
  if (activeTavlos_.size() > 1) return true;
  return activeTavlos_.size() == 1 && activeTavlos_[0] != tavlo;
}

int32_t KRMRoot::currentPhoneCallState(const plat::CallCenter& callCenter) {
  bool incoming = false;
  for (const auto& call : callCenter.currentCalls()) {
    // Outranks a ringing call wherever it stands in the list: Incoming followed by Connected gives
    // 2, Incoming alone gives 1.
    if (call.callState == plat::CellularCallState::Dialing || call.callState == plat::CellularCallState::Connected) return 2;
    if (call.callState == plat::CellularCallState::Incoming) incoming = true;
  }
  return incoming ? 1 : 0;
}

void KRMRoot::receivedTavlo_connectionStateChange(const std::shared_ptr<KRMTavloProtocol>& tavlo, int32_t state) {
  // State 0 takes the call out and state 2 puts it in once; other states leave the list alone but
  // still reach the observers below.
  if (state == 0) {
    activeTavlos_.erase(std::remove(activeTavlos_.begin(), activeTavlos_.end(), tavlo), activeTavlos_.end());
  } else if (state == 2 && std::find(activeTavlos_.begin(), activeTavlos_.end(), tavlo) == activeTavlos_.end()) {
    activeTavlos_.push_back(tavlo);
  }
  // The idle timer is what dims and locks the screen, so it stays off while a call is active and
  // returns with the end of the last one.
  plat::Application::sharedApplication().setIdleTimerDisabled(!activeTavlos_.empty());
  // In the background with no calls left and no task pending, the delayed task has already run and
  // kept the root on line for the call, so the step it skipped is done here. If the task is still
  // pending, it does the work itself.
  if (plat::Application::sharedApplication().applicationState() == plat::ApplicationState::Background &&
      activeTavlos_.empty() && !delayedTakeOfflineBackgroundTask_) {
    goOfflineWithShutdown(false);
    queues()->waitForSignalingThreadFinish();
  }
  auto root = self();
  tellObservers([root, tavlo, state](const std::shared_ptr<KRMRootObserver>& o) {
    o->root_tavlo_changedConnectionState(root, tavlo, state);
  });
  if (state == 0 || state == 2) {
    auto active = activeTavlos_;
    tellObservers([root, active](const std::shared_ptr<KRMRootObserver>& o) { o->root_changedActiveTavlos(root, active); });
  }
}

// Acts on changes only. Going from 0 to 1 to 2 interrupts the first active call and then leaves
// all of them; going back to 0 just records the state.
void KRMRoot::updatePhoneCallState() {
  const int32_t now = callCenter_ ? currentPhoneCallState(*callCenter_) : 0;
  if (now == phoneCallState_) return;
  if (now == 2) {
    // exit() can lead back to receivedTavlo_connectionStateChange(), which erases from
    // activeTavlos_, so the loop runs on a copy.
    const auto snapshot = activeTavlos_;
    for (const auto& call : snapshot) call->exit();
  } else if (now == 1 && !activeTavlos_.empty()) {
    activeTavlos_.front()->startInterruption();
  }
  phoneCallState_ = now;
}

void KRMRoot::registerForInternetReachabilityChanges() {
  std::weak_ptr<KRMRoot> weak = self();
  // The observer is in place before the notifier starts, so an early change is not missed. The
  // status is then read once by hand to give networkStatusChanged() something to compare with.
  reachabilityToken_ = plat::NotificationCenter::defaultCenter()->addObserverForName_usingBlock(
      plat::kNetworkReachabilityChangedNotification, [weak](const plat::Notification&) {
        if (auto root = weak.lock()) root->networkStatusChanged();
      });
  reachability_ = plat::Reachability::reachabilityForInternetConnection();
  reachability_->startNotifier();
  isInternetConnectionReachable_ = reachability_->currentReachabilityStatus() != plat::NotReachable;
}

void KRMRoot::networkStatusChanged() {
  const bool reachable = reachability_ && reachability_->currentReachabilityStatus() != plat::NotReachable;
  // A notification that leaves the network reachable, such as a move from one kind of network to
  // another, changes nothing here. Losing the network tells the observers without taking the
  // clients off line.
  if (reachable == isInternetConnectionReachable_) return;
  isInternetConnectionReachable_ = reachable;
  auto root = self();
  tellObservers([root](const std::shared_ptr<KRMRootObserver>& o) { o->rootHasChangedInternetConnectionReachability(root); });
  if (reachable) goOnline();
}

void KRMRoot::raiseObservationUserClient_changedStateFrom(const std::shared_ptr<KRMUserClient>& client, int32_t oldState) {
  std::weak_ptr<KRMRoot> weak = std::static_pointer_cast<KRMRoot>(shared_from_this());
  std::weak_ptr<KRMUserClient> weakClient = client;
  // Only the failing account goes offline: the others keep their
  // connections (taking the whole model offline on one account's error
  // left healthy accounts without pushes until someone tapped the bar).
  // Judged from the values of this change, not of whatever came after it.
  const bool failed = client && client->state() == KRMUserClient::kStateInitialized &&
                      client->previousDisconnectionResultCode() != 0;
  if (failed) {
    // Posted, not called here, since this runs in the middle of the client's own state change and
    // perhaps off the main queue.
    queues()->dispatchOnMainQueue([weakClient] {
      auto failing = weakClient.lock();
      // Looked at again, because the client may have been released or shut down while the block
      // waited.
      if (failing && failing->state() != KRMUserClient::kStateShutdown) failing->goOfflineWithShutdown(false);
    });
  }
  auto root = std::static_pointer_cast<KRMRoot>(shared_from_this());
  tellObservers([root, client, oldState](const std::shared_ptr<KRMRootObserver>& o) {
    o->root_userClient_didChangeStateFrom(root, client, oldState);
  });
}

void KRMRoot::raiseObservationReceivedUpgradeState_upgradeUrl(int32_t upgradeState, const std::string& url) {
  auto root = std::static_pointer_cast<KRMRoot>(shared_from_this());
  tellObservers([root, upgradeState, url](const std::shared_ptr<KRMRootObserver>& o) {
    o->root_didReceiveUpgradeState_upgradeUrl(root, upgradeState, url);
  });
}

void KRMRoot::raiseObservationDidResetUserClient_toUserClient(const std::shared_ptr<KRMUserClient>& oldClient,
                                                             const std::shared_ptr<KRMUserClient>& newClient) {
  auto root = self();
  tellObservers([root, oldClient, newClient](const std::shared_ptr<KRMRootObserver>& o) {
    o->root_didResetUserClient_toUserClient(root, oldClient, newClient);
  });
}

// The user clients raise these from the queue the change happened on; the
// observers hear them on the callback queue like everything else.
#define KRM_ROOT_FORWARD(method, type, message)                                                     \
  void KRMRoot::method(const std::shared_ptr<type>& object) {                                      \
    auto root = std::static_pointer_cast<KRMRoot>(shared_from_this());                            \
    tellObservers([root, object](const std::shared_ptr<KRMRootObserver>& o) { o->message(root, object); }); \
  }
// Expands to a method that takes a KRMConversation and tells the observers
// root_receivedNewConversation(root, conversation). A new observation of this shape needs one more
// line here and a matching method on KRMRootObserver.
KRM_ROOT_FORWARD(raiseObservationReceivedNewConversation, KRMConversation, root_receivedNewConversation)
KRM_ROOT_FORWARD(raiseObservationLeftConversation, KRMConversation, root_leftConversation)
KRM_ROOT_FORWARD(raiseObservationPrunedConversation, KRMConversation, root_prunedConversation)
KRM_ROOT_FORWARD(raiseObservationConversationChangedMetadata, KRMConversation, root_conversationChangedMetadata)
KRM_ROOT_FORWARD(raiseObservationMergedConversation, KRMConversation, root_mergedConversation)
KRM_ROOT_FORWARD(raiseObservationReceivedNewEvent, KRMConversationEvent, root_receivedNewEvent)
KRM_ROOT_FORWARD(raiseObservationEventChanged, KRMConversationEvent, root_eventChanged)
KRM_ROOT_FORWARD(raiseObservationEventWasPruned, KRMConversationEvent, root_eventWasPruned)
#undef KRM_ROOT_FORWARD

void KRMRoot::resetXmppConnections() {
  for (const auto& c : userClients_) c->resetXmppConnection();
}
