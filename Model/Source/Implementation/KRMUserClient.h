// The model object of one signed-in account: it owns the account record,
// the two databases, the API clients, the syncers and the XMPP connection,
// keeps the connection state the screens show, goes online and offline,
// registers the device for pushes, keeps the active-client lease, applies
// pushed state updates and runs the account operations.
//
// Contexts: construction, the observer list, going online/offline, the
// ping, the active-call table and the account operations' account updates
// are on the main queue. The XMPP callbacks come on the signaling thread and
// only write the state fields (atomic: they are read from every queue) and
// raise observations. Pushed batches and their application are on the sync
// queue. Observers hear everything on the callback queue.
#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <type_traits>

#include "Common/Source/KRMObservable.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsSyncerProtocol.h"
#include "Model/Source/Implementation/KRMReconnectSchedule.h"
#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppConnection.h"
#include "Platform/Dispatch/Completion.h"
#include "Platform/Foundation/Date.h"

class KRCAsyncRequest;
class KRCBackgroundTask;
class KRMAnalytics;
class KRMAvatarsClient;
class KRMPhotosClient;
class KRMConversationEvent;
class KRMAssociatedStore;
class KRMUserAccount;
class KRMUserClient;
namespace plat {
class Image;
}  // namespace plat
class KRMKVexoCircle;
class KRMChatAclSettings;
class KRMRequestsInOrder;
class KRMKVexoPerson;

// What a user client asks of the model root (the root implements it).
class KRMUserClientRoot {
 public:
  virtual ~KRMUserClientRoot() = default;
  virtual plat::Data deviceToken() const = 0;
  virtual std::vector<std::string> capabilities() const = 0;
  virtual std::shared_ptr<KRMAvatarsClient> avatarsClient() const { return nullptr; }
  virtual std::shared_ptr<KRMPhotosClient> photosClient() const { return nullptr; }
  virtual std::shared_ptr<KRMAnalytics> modelAnalytics() const { return nullptr; }
  // Main queue.
  virtual void resetUserClient(const std::shared_ptr<KRMUserClient>& userClient) = 0;
  // Any thread.
  virtual void raiseObservationUserClient_changedStateFrom(const std::shared_ptr<KRMUserClient>& userClient,
                                                           int32_t oldState) = 0;
  virtual void raiseObservationReceivedUpgradeState_upgradeUrl(int32_t upgradeState, const std::string& url) = 0;
  // What a user client's observers heard, for the root's observers too.
  virtual void raiseObservationDidResetUserClient_toUserClient(const std::shared_ptr<KRMUserClient>& oldClient,
                                                              const std::shared_ptr<KRMUserClient>& newClient) = 0;
  virtual void raiseObservationReceivedNewConversation(const std::shared_ptr<KRMConversation>&) = 0;
  virtual void raiseObservationLeftConversation(const std::shared_ptr<KRMConversation>&) = 0;
  virtual void raiseObservationPrunedConversation(const std::shared_ptr<KRMConversation>&) = 0;
  virtual void raiseObservationConversationChangedMetadata(const std::shared_ptr<KRMConversation>&) = 0;
  virtual void raiseObservationMergedConversation(const std::shared_ptr<KRMConversation>&) = 0;
  virtual void raiseObservationReceivedNewEvent(const std::shared_ptr<KRMConversationEvent>&) = 0;
  virtual void raiseObservationEventChanged(const std::shared_ptr<KRMConversationEvent>&) = 0;
  virtual void raiseObservationEventWasPruned(const std::shared_ptr<KRMConversationEvent>&) = 0;
  // Main queue.
  virtual void receivedTavlo_connectionStateChange(const std::shared_ptr<KRMTavloProtocol>& tavlo, int32_t state) = 0;
};

class KRMUserClientObserver : public virtual KRMObserver {
 public:
  virtual void userClientDidHaveFatalError(const std::shared_ptr<KRMUserClient>&) {}
  virtual void userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>&, int32_t /*oldState*/) {}
  virtual void userClientDidChangeDoNotDisturbState(const std::shared_ptr<KRMUserClient>&) {}
  virtual void userClient_didReceiveUpgradeState(const std::shared_ptr<KRMUserClient>&, int32_t) {}
  virtual void userClientDidChangeIsConversationSyncOngoing(const std::shared_ptr<KRMUserClient>&) {}
  virtual void userClient_receivedNewConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) {}
  virtual void userClient_leftConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) {}
  virtual void userClient_prunedConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) {}
  virtual void userClient_conversationChangedMetadata(const std::shared_ptr<KRMUserClient>&,
                                                      const std::shared_ptr<KRMConversation>&) {}
  virtual void userClient_mergedConversation(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>&) {}
  virtual void userClient_receivedNewEvent(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversationEvent>&) {}
  virtual void userClient_eventChanged(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversationEvent>&) {}
  virtual void userClient_eventWasPruned(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversationEvent>&) {}
  // The entity is a social-network person or a person.
  virtual void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<void>&) {}
  virtual void userClient_tavlo_changedConnectionState(const std::shared_ptr<KRMUserClient>&,
                                                       const std::shared_ptr<KRMTavloProtocol>&, int32_t /*state*/) {}
  // The connection failed and its manager gave up (the public code of the
  // failure). With willRetry the client signs in again by itself, waiting
  // longer after each failure; without (refused sign-in, or the account in
  // use elsewhere with this installation's resource) only the next goOnline
  // tries. Told once per spell offline.
  virtual void userClient_didGoOfflineWithResultCode_willRetry(const std::shared_ptr<KRMUserClient>&, int32_t /*code*/,
                                                               bool /*willRetry*/) {}
  // Connected again after a spell offline; a sync catches up on what came
  // meanwhile.
  virtual void userClientDidComeBackOnline(const std::shared_ptr<KRMUserClient>&) {}
};

class KRMTestUserClientObserver : public virtual KRMUserClientObserver {
 public:
  virtual void userClient_receivedBatchUpdate(const std::shared_ptr<KRMUserClient>&,
                                              const std::shared_ptr<CPBClientBatchUpdate>&) {}
};

class KRMUserClient : public KRMObservable,
                      public KRMXmppClientOwner,
                      public KRMSqliteDatabaseDelegate,
                      public KRMConversationsUserClientProtocol {
 public:
  enum : int32_t { kStateShutdown = 0, kStateInitializing = 1, kStateInitialized = 2, kStateConnecting = 3, kStateConnected = 4 };
  static constexpr uint64_t kActiveClientTimeoutSecs = 70;
  static constexpr double kActiveClientPingDelay = 60.0;

  static std::shared_ptr<KRMUserClient> initWithRoot_partsFactory_userAccount(
      const std::shared_ptr<KRMUserClientRoot>& root, const std::shared_ptr<KRMUserClientPartsFactory>& factory,
      const std::shared_ptr<KRMUserAccount>& userAccount);
  ~KRMUserClient() override;

  int32_t state() const override { return state_.load(); }
  int32_t previousDisconnectionResultCode() const { return previousDisconnectionResultCode_.load(); }
  std::string selfEmailAddress() const;
  bool isConversationSyncOngoing() const { return isConversationSyncOngoing_; }
  const std::shared_ptr<KRMUserAccount>& userAccount() const { return userAccount_; }
  // Whether the account's user is a minor (main queue).
  bool isSelfMinor() const;
  // The account's own store of small settings; null without an account.
  std::shared_ptr<KRMAssociatedStore> associatedStore() const;
  // The model root's analytics (any thread; null without a root).
  std::shared_ptr<KRMAnalytics> modelAnalytics() const {
    auto root = root_.lock();
    return root ? root->modelAnalytics() : nullptr;
  }
  const std::shared_ptr<KRMDorvanChatApi>& dorvanChatClient() const { return parts_.dorvanChatClient; }
  const std::shared_ptr<KRMDorvanTavloApi>& dorvanTavloClient() const { return parts_.dorvanTavloClient; }
  const std::shared_ptr<KRMConversationsClient>& conversationsClient() const { return parts_.conversationsSyncer; }
  const std::shared_ptr<KRMPersonsClient>& personsClient() const { return parts_.personsSyncer; }
  const std::shared_ptr<KRMXmppConnection>& xmppConnection() const { return parts_.xmppClient; }
  const std::shared_ptr<KRMKVexoClient>& vexoClient() const { return parts_.vexoSyncer; }
  const std::shared_ptr<KRMSqliteDatabase>& sqliteDatabase() const { return sqliteChatDatabase_; }
  const std::shared_ptr<KRMSqliteDatabase>& sqliteKVexoDatabase() const { return sqliteKVexoDatabase_; }
  std::string debugIdentity() const;
  std::string description() const;
  bool hasPendingActiveClientPing() const;

  // State steps.
  void willInitialize();
  void didInitializeWithDataStoreVersion(uint32_t version);
  void willShutdown();

  // KRMXmppClientOwner (signaling thread; the batch on the sync queue).
  void willConnect() override;
  void didConnect() override;
  void didDisconnectWithResultCode(int32_t code) override;
  void dispatchErrorToObservers(int32_t code) override { KRMObservable::dispatchErrorToObservers(code); }
  void xmppClient_didReceiveBatchUpdatePush(KRMXmppClient* client,
                                            const std::shared_ptr<CPBClientBatchUpdate>& batch) override;
  // The same without a connection manager (tests, fakes).
  void receiveBatchUpdate(const std::shared_ptr<CPBClientBatchUpdate>& batch);
  // Sync queue.
  void processStateUpdate(const std::shared_ptr<CPBClientStateUpdate>& update);

  // Online and offline (main queue).
  void goOnline();
  void goOfflineWithShutdown(bool shutdown);
  void registerDevice();
  void setActiveClient(bool active);
  void sendRepeatedActiveClientRequest();
  void exitActiveTavlos();

  // Data reset and failure (main queue).
  void resetAllData();
  void sqliteDatabaseHadUnrecoverableError(const std::shared_ptr<KRMSqliteDatabase>& database) override;

  // Observations.
  void raiseObservationChangedStateFrom(int32_t oldState);
  void raiseObservationChangedDoNotDisturbState();
  void updateAndRaiseObservationIsConversationSyncOngoing(bool ongoing);
  // Told to this client's observers, then to the root's. The conversations
  // raise all but the first through KRMConversationsUserClientProtocol.
  void raiseObservationReceivedNewConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  void raiseObservationLeftConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  void raiseObservationPrunedConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  void raiseObservationConversationChangedMetadata(const std::shared_ptr<KRMConversation>& conversation) override;
  void raiseObservationMergedConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  void raiseObservationReceivedNewEvent(const std::shared_ptr<KRMConversationEvent>& event) override;
  void raiseObservationEventChanged(const std::shared_ptr<KRMConversationEvent>& event) override;
  void raiseObservationEventWasPruned(const std::shared_ptr<KRMConversationEvent>& event) override;
  // Once for each cache (social network, persons) that knows the person.
  void raiseObservationLocallyChangedBlockedForObfuscatedTerrelId(const std::string& obfuscatedTerrelId);
  // Main queue (the call reports there).
  void receivedTavlo_connectionStateChange(const std::shared_ptr<KRMTavloProtocol>& tavlo, int32_t state);

  // Debug operations.
  void clearConversationData();
  void crashConversationDatabase();
  void crashKVexoDatabase();
  void resetXmppConnection();
  void invalidateAuthentication();

  // Account operations (main queue; answers on the callback queue).
  std::shared_ptr<KRCAsyncRequest> doNotDisturbForDuration_completionHandler(double durationSeconds,
                                                                             plat::Completion<> handler);
  std::shared_ptr<KRCAsyncRequest> enableChatWithCirclesWithCompletionHandler(plat::Completion<> handler);
  std::shared_ptr<KRMTavloProtocol> tavloForTavloId_nickId_ringMode_isVideoEnabled(const std::string& tavloId,
                                                                                   const std::string& nickId,
                                                                                   int32_t ringMode, bool isVideoEnabled);
  std::shared_ptr<KRCAsyncRequest> verifyPhoneNumber_completionHandler(
      const std::string& phoneNumber,
      plat::Completion<std::shared_ptr<CPBClientPhoneNumberVerificationContext>> handler);
  std::shared_ptr<KRCAsyncRequest> confirmPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string& phoneNumber, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>& context,
      const std::string& confirmationCode, plat::Completion<> handler);
  // When the account's do not disturb ends, as last set here or told by the
  // server; the start of 1970 when it was never set (main queue).
  plat::Date doNotDisturbLocalExpirationTimestamp() const;
  // Account set-up (main queue; answers on the callback queue).
  // Whether the account said yes to chat with circles (as last told).
  bool isChatWithCirclesAccepted() const;
  // Uploads the photo as the account's profile photo, reads the profile
  // again and moves the self person to the new photo before answering.
  std::shared_ptr<KRCAsyncRequest> uploadSelfPersonProfilePhoto_completionHandler(
      const std::shared_ptr<plat::Image>& photo, plat::Completion<> handler);
  std::shared_ptr<KRCAsyncRequest> createConversationWithInvitedEntities_forceCreate_completionHandler(
      const std::vector<KRMEntityRef>& entities, bool forceCreate,
      plat::Completion<std::shared_ptr<KRMConversation>> handler);
  std::shared_ptr<KRCAsyncRequest> setTavloNotificationStatus_tavlo_completionHandler(
      int32_t status, const std::shared_ptr<KRMTavloProtocol>& tavlo, plat::Completion<> handler);
  using PersonsHandler = plat::Completion<std::vector<std::shared_ptr<KRMPerson>>>;
  // With the exclude flag, without the persons who already have a
  // one-to-one conversation.
  std::shared_ptr<KRCAsyncRequest> suggestedPersonsForEntityContext_excludeEntitiesInOneToOneConversation_maxResults_completionHandler(
      const std::vector<KRMEntityRef>& entityContext, bool excludeEntitiesInOneToOneConversation, uint32_t maxResults,
      PersonsHandler handler);
  std::shared_ptr<KRCAsyncRequest> searchPersonsForQuery_maxResults_completionHandler(const std::string& query,
                                                                                     uint32_t maxResults,
                                                                                     PersonsHandler handler);
  std::shared_ptr<KRCAsyncRequest> resolveLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>& contact,
                                                                         PersonsHandler handler);
  std::shared_ptr<KRCAsyncRequest> inviteLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>& contact,
                                                                        plat::Completion<> handler);
  // Asks the server who of them is reachable and tells the persons whose
  // presence changed. No answer.
  void refreshPresenceForPersons(const std::vector<std::shared_ptr<KRMPerson>>& persons);
  std::shared_ptr<KRCAsyncRequest> queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      const std::optional<int64_t>& sortId, int32_t group, int32_t queryType, uint32_t maxResults,
      KRMQueryCompletion<std::vector<std::shared_ptr<KRMConversation>>> handler);
  // The conversation's call, resolved by its conversation id once the
  // conversation is on the server.
  std::shared_ptr<KRCAsyncRequest> tavloForConversation_ringMode_isVideoEnabled_completionHandler(
      const std::shared_ptr<KRMConversation>& conversation, int32_t ringMode, bool isVideoEnabled,
      plat::Completion<std::shared_ptr<KRMTavloProtocol>> handler);
  // Persons become invitees by account id, circles by focus id.
  std::shared_ptr<KRCAsyncRequest> tavloWithInvitedEntities_completionHandler(
      const std::vector<KRMEntityRef>& entities, plat::Completion<std::shared_ptr<KRMTavloProtocol>> handler);
  static std::vector<std::shared_ptr<CPBClientInviteeId>> inviteeIdsForEntities(const std::vector<KRMEntityRef>& entities);
  // The resolution without a request or the state test, answering the
  // model's code on the main queue: for the root, which answers the
  // screens itself.
  void resolveTavloForInviteeIds_completionHandler(const std::vector<std::shared_ptr<CPBClientInviteeId>>& invitees,
                                                   plat::Completion<std::shared_ptr<KRMTavloProtocol>> handler);
  std::shared_ptr<KRCAsyncRequest> tavloForExternalId_externalService_isVideoEnabled_completionHandler(
      const std::string& externalId, const std::string& externalService, bool isVideoEnabled,
      plat::Completion<std::shared_ptr<KRMTavloProtocol>> handler);

  // The people of the social network (main queue; answers on the callback
  // queue). The user's own chat person, none before the persons store
  // knows it.
  std::shared_ptr<KRMPerson> selfPerson() const;
  using VexoPersonsHandler = plat::Completion<std::vector<std::shared_ptr<KRMKVexoPerson>>>;
  using VexoCirclesHandler = plat::Completion<std::vector<std::shared_ptr<KRMKVexoCircle>>>;
  // The blocked people, fetched from the server and stored.
  std::shared_ptr<KRCAsyncRequest> blockedKVexoPersonsWithCompletionHandler(VexoPersonsHandler handler);
  // The known circles whose type shares a bit with the mask, loaded first
  // when none are known yet.
  std::shared_ptr<KRCAsyncRequest> circlesWithCircleTypeMask_completionHandler(uint32_t circleTypeMask,
                                                                              VexoCirclesHandler handler);
  // The known circles of the mask whose name holds the text (none for an
  // empty text), for the people pickers.
  std::shared_ptr<KRCAsyncRequest> searchCircles_circleTypeMask_completionHandler(const std::string& text,
                                                                                 uint32_t circleTypeMask,
                                                                                 VexoCirclesHandler handler);
  std::shared_ptr<KRCAsyncRequest> modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
      const std::vector<std::shared_ptr<KRMKVexoPerson>>& persons,
      const std::vector<std::shared_ptr<KRMKVexoCircle>>& circlesToAdd,
      const std::vector<std::shared_ptr<KRMKVexoCircle>>& circlesToRemove, plat::Completion<> handler);
  // The account's chat access settings (who may ring the user) and the
  // user's own circles, read from the social network.
  using ChatAclsHandler =
      plat::Completion<std::shared_ptr<KRMChatAclSettings>, std::vector<std::shared_ptr<KRMKVexoCircle>>>;
  std::shared_ptr<KRCAsyncRequest> chatAclsWithCompletionHandler(ChatAclsHandler handler);
  // The chat person of a social-network person (a partial one when not
  // known); answered in any state.
  std::shared_ptr<KRCAsyncRequest> personForVexoPerson_completionHandler(
      const std::shared_ptr<KRMKVexoPerson>& vexoPerson, plat::Completion<std::shared_ptr<KRMPerson>> handler);

  // Testing aid: the pushed-batch retry waits this long after its first
  // failed priming, doubling each time up to a minute.
  void setBatchRetryBaseDelayForTesting(double seconds) { batchRetryBaseDelaySeconds_ = seconds; }
  // Testing aid: a store chain that failed to start runs again after this
  // long, doubling each time up to a minute. Set before the chain fails.
  void setStoreStartRetryBaseDelayForTesting(double seconds) { storeStartRetryBaseDelaySeconds_ = seconds; }
  // Main queue: a sign-in waits to try again after a failed connection.
  bool hasPendingReconnect() const;
  // How long the pending sign-in waits from when it was set (0 without one).
  double pendingReconnectDelaySeconds() const { return hasPendingReconnect() ? reconnectDelaySeconds_ : 0; }
  bool isOffline() const { return isOffline_; }

 private:
  KRMUserClient() = default;
  void construct(const std::shared_ptr<KRMUserClientRoot>& root, const std::shared_ptr<KRMUserClientPartsFactory>& factory,
                 const std::shared_ptr<KRMUserAccount>& userAccount);
  void setState(int32_t state);
  void lowerPendingStartCounter();
  // The chat database with the persons and conversations stores (sync
  // queue), and the people database (social sync queue). Main queue.
  enum class StoreChain { Chat, KVexo };
  void startStoreChain(StoreChain chain, int failures);
  std::shared_ptr<KRMUserClient> self() { return std::static_pointer_cast<KRMUserClient>(shared_from_this()); }
  // Tells every observer that speaks `message`'s protocol, on the callback
  // queue: this client first, then copies of `args` (they outlive the call).
  template <class Observer, class... Params>
  void tellObservers(void (Observer::*message)(const std::shared_ptr<KRMUserClient>&, Params...),
                     std::type_identity_t<Params>... args) {
    auto client = self();
    dispatchToObserversWithProtocol<Observer>(
        [client, message, args...](const std::shared_ptr<Observer>& o) { ((*o).*message)(client, args...); });
  }
  void primeNextBatch();
  // Main queue: the connection manager gave up with `code`, or is connected.
  void connectionDidFailWithResultCode(int32_t code);
  void connectionDidComeBack();
  void cancelPendingReconnect();

  std::weak_ptr<KRMUserClientRoot> root_;
  std::weak_ptr<KRMUserClientPartsFactory> factory_;
  std::atomic<int32_t> state_{kStateShutdown};
  std::shared_ptr<KRMUserAccount> userAccount_;
  // Do-not-disturb changes go to the server one at a time, in the order
  // chosen (made on the main queue, used on the sync queue).
  std::shared_ptr<KRMRequestsInOrder> doNotDisturbSends_;
  bool isConversationSyncOngoing_ = false;  // main queue
  KRMUserClientPartSet parts_;
  std::shared_ptr<KRMSqliteDatabase> sqliteChatDatabase_;
  std::shared_ptr<KRMSqliteDatabase> sqliteKVexoDatabase_;
  std::atomic<int32_t> previousDisconnectionResultCode_{0};
  std::map<std::string, std::weak_ptr<KRMTavloProtocol>> activeTavlos_;  // main queue
  std::shared_ptr<KRCBackgroundTask> activeClientPingBackgroundTask_;    // main queue
  int pendingStartCounter_ = 2;                                          // main queue
  // Pushed batches waiting for their priming, oldest first (sync queue).
  std::deque<std::shared_ptr<CPBClientBatchUpdate>> pendingBatches_;
  bool isPrimingBatch_ = false;
  int batchPrimingFailures_ = 0;
  double batchRetryBaseDelaySeconds_ = 1.0;
  double storeStartRetryBaseDelaySeconds_ = 1.0;  // main queue
  // Signing in again after a failed connection (main queue).
  KRMReconnectSchedule reconnectSchedule_;
  std::shared_ptr<KRCBackgroundTask> reconnectBackgroundTask_;
  double reconnectDelaySeconds_ = 0;
  bool isOffline_ = false;  // told the observers, not yet back
  bool wantsConnection_ = false;  // between goOnline and goOfflineWithShutdown
};

// Seconds to wait before attempt `failures` + 1 of something retried with
// doubling delays from `base`, capped at `cap`; any count (also 31 and more,
// where a plain shift overflows) gives a finite, non-negative answer.
double KRMDoublingRetryDelay(double baseSeconds, int failures, double capSeconds);
// A double of seconds as whole seconds for an unsigned field: negative and
// not-a-number give 0, values past the type's range its maximum.
uint64_t KRMUnsignedSecondsFromDouble(double seconds);
