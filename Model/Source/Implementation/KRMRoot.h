// The model root: one per process. It keeps the signed-in accounts (one
// user client each, in account order, persisted as a list of keys), follows
// the application's life and the device's connectivity, turns push payloads
// and app URLs into model objects, and adds and removes accounts.
//
// Main queue: every method, the lists, the lifecycle, reachability and call
// state. Cellular-call events come on a platform thread and hop here.
// Observers hear everything on the callback queue.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "Common/Source/KRMAssociatedStore.h"
#include "Common/Source/KRMObservable.h"
#include "Model/Source/Implementation/KRMTavloInvite.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Platform/Dispatch/Completion.h"
#include "Platform/Foundation/NotificationCenter.h"
#include "Platform/Foundation/URL.h"

class KRCAsyncRequest;
class KRCBackgroundTask;
class KRMAnalytics;
class KRMLocalContact;
class KRMLocalContactsSyncer;
class KRMAppLaunchOptions;
class KRMAvatarsSyncer;
class KRMPhotosSyncer;
class KRMRoot;
class KTMOAuth2Authentication;
namespace plat {
class Application;
class CallCenter;
class Reachability;
}  // namespace plat

// What a push payload leads to: a call invitation (the invite, and its
// call, conversation and inviter apart), a conversation, or only the
// account; null for none.
struct KRMRemoteNotificationAnswer {
  std::shared_ptr<KRMUserClient> userClient;
  std::shared_ptr<KRMConversation> conversation;
  std::shared_ptr<KRMTavloProtocol> tavlo;
  std::shared_ptr<void> inviter;
  std::shared_ptr<KRMTavloInvite> tavloInvite;
};

class KRMRootObserver : public virtual KRMObserver {
 public:
  virtual void root_didResetUserClient_toUserClient(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>& /*old*/,
                                                    const std::shared_ptr<KRMUserClient>& /*new*/) {}
  virtual void root_didAddUserClient(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&) {}
  virtual void root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&,
                                                   int32_t /*reason*/) {}
  virtual void root_userClient_didChangeStateFrom(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&,
                                                  int32_t /*oldState*/) {}
  virtual void root_didReceiveUpgradeState_upgradeUrl(const std::shared_ptr<KRMRoot>&, int32_t, const std::string&) {}
  virtual void root_receivedNewConversation(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMConversation>&) {}
  virtual void root_leftConversation(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMConversation>&) {}
  virtual void root_prunedConversation(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMConversation>&) {}
  virtual void root_conversationChangedMetadata(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMConversation>&) {}
  virtual void root_mergedConversation(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMConversation>&) {}
  virtual void root_receivedNewEvent(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMConversationEvent>&) {}
  virtual void root_eventChanged(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMConversationEvent>&) {}
  virtual void root_eventWasPruned(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMConversationEvent>&) {}
  virtual void root_tavlo_changedConnectionState(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMTavloProtocol>&, int32_t) {}
  virtual void root_changedActiveTavlos(const std::shared_ptr<KRMRoot>&,
                                        const std::vector<std::shared_ptr<KRMTavloProtocol>>&) {}
  virtual void rootHasChangedInternetConnectionReachability(const std::shared_ptr<KRMRoot>&) {}
};

// Hosts and the OAuth client: the build's settings unless the shell or a
// test sets others (the stand-ins' addresses file gives them at run time).
struct KRMRootServiceSettings {
  std::string clientId;
  std::string clientSecret;
  std::string accountsHost;     // also the authorization host
  std::string apiFrontEndHost;  // also the user-info host
  std::string webHost;          // also the host of the call rooms' namespaces
  // The chat XMPP server, the push channel's sender, the service that finds
  // a call's room, and a CA to trust for the server (empty: the system's).
  std::string xmppHost;
  std::string xmppBetaHost;
  int xmppPort = 5222;
  std::string xmppPushSenderJid;
  std::string xmppRoomServiceJid;
  std::string trustedCAFile;
  // Where analytics hits and feedback reports go, and a photo host of the
  // maker's own whose images may carry the account's authorization. Empty:
  // the build's analytics hosts, and no photo host beyond the build's.
  std::string analyticsHost;
  std::string feedbackHost;
  std::string photosHost;
  static KRMRootServiceSettings fromBuild();
  KRMXmppSettings xmppSettings() const;
  // Reads the stand-ins' addresses file; false when it cannot be used.
  static bool fromStandinsAddressesFile(const std::string& path, KRMRootServiceSettings* out);
};

class KRMRoot : public KRMObservable,
                public KRMUserAccountRoot,
                public KRMUserClientRoot,
                public KRMAssociatedStoreOwner,
                public KRMSqliteDatabaseDelegate {
 public:
  static std::shared_ptr<KRMRoot> initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
      const std::string& appBundleId, const std::string& locale, const std::string& majorVersion, int64_t clientVersion,
      const std::vector<std::string>& capabilities, const std::string& resourcePrefix, bool shouldResetAccounts,
      const std::shared_ptr<KRMUserClientPartsFactory>& partsFactory,
      const KRMRootServiceSettings& settings = KRMRootServiceSettings::fromBuild());
  ~KRMRoot() override;
  static std::shared_ptr<KRMRoot> root();
  static void obliterateAllData();

  // KRMUserAccountRoot / KRMUserClientRoot.
  std::string appBundleId() const override { return appBundleId_; }
  std::string locale() const override { return locale_; }
  std::string majorVersion() const override { return majorVersion_; }
  int64_t clientVersion() const override { return clientVersion_; }
  std::string resourcePrefix() const override { return resourcePrefix_; }
  std::string userAgent() const override { return userAgent_; }
  std::string dataStoreDirectory() const override { return dataStoreDirectory_; }
  std::string clientId() const override { return settings_.clientId; }
  std::string clientSecret() const override { return settings_.clientSecret; }
  plat::Data deviceToken() const override { return deviceToken_; }
  std::vector<std::string> capabilities() const override { return capabilities_; }
  const std::string& oAuth2Scope() const { return oAuth2Scope_; }
  const std::shared_ptr<KRMAnalytics>& analytics() const { return analytics_; }
  std::shared_ptr<KRMAnalytics> modelAnalytics() const override { return analytics_; }
  const std::shared_ptr<KRMAssociatedStore>& associatedStore() const { return associatedStore_; }
  std::optional<plat::Dictionary> loadAssociatedStoreDictionary() override;
  void saveAssociatedStoreDictionary(const plat::Dictionary& dictionary) override;
  std::string debugDescription() const;

  const std::vector<std::shared_ptr<KRMUserClient>>& userClients() const { return userClients_; }
  const std::vector<std::string>& signedOutEmailAddresses() const { return signedOutEmailAddresses_; }
  std::shared_ptr<KRMUserClient> userClientForEmailAddress(const std::string& email) const;
  std::shared_ptr<KRMUserClient> userClientForTerrelId(const std::string& terrelId) const;
  std::shared_ptr<KRMUserClient> userClientForCompactTerrelId(const std::string& compactId) const;
  // The account whose own person this is (by its person id).
  std::shared_ptr<KRMUserClient> userClientForPerson(const std::shared_ptr<KRMConversationsPerson>& person) const;

  // Lifecycle and connectivity.
  void goOnline();
  void goOfflineWithShutdown(bool shutdown);
  void clearNotifications();
  void applicationDidFinishLaunchingWithOptions(const plat::Dictionary& options);
  void applicationWillTerminate();
  void applicationDidBecomeActive();
  void applicationWillResignActive();
  void applicationWillEnterForeground();
  void applicationDidEnterBackground();
  void applicationDidRegisterForRemoteNotificationsWithDeviceToken(const plat::Data& token);
  void applicationDidFailToRegisterForRemoteNotificationsWithError(const std::string& error);
  void applicationDidReceiveRemoteNotification(const plat::Dictionary& payload);
  bool isInternetConnectionReachable() const { return isInternetConnectionReachable_; }
  bool didAnyUserClientHaveErrorConnecting() const;
  bool areAllUserClientsConnected() const;
  bool hasTakeOfflineTask() const;
  const std::vector<std::shared_ptr<KRMTavloProtocol>>& activeTavlos() const { return activeTavlos_; }
  bool hasActiveTavloOtherThan(const std::shared_ptr<KRMTavloProtocol>& tavlo) const;
  int32_t phoneCallState() const { return phoneCallState_; }
  static int32_t currentPhoneCallState(const plat::CallCenter& callCenter);
  void receivedTavlo_connectionStateChange(const std::shared_ptr<KRMTavloProtocol>& tavlo, int32_t state) override;
  void updatePhoneCallState();
  void networkStatusChanged();

  // Raised by the user clients and the account operations.
  void raiseObservationUserClient_changedStateFrom(const std::shared_ptr<KRMUserClient>& client, int32_t oldState) override;
  void raiseObservationReceivedUpgradeState_upgradeUrl(int32_t upgradeState, const std::string& url) override;
  void raiseObservationDidResetUserClient_toUserClient(const std::shared_ptr<KRMUserClient>& oldClient,
                                                      const std::shared_ptr<KRMUserClient>& newClient) override;
  void raiseObservationReceivedNewConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  void raiseObservationLeftConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  void raiseObservationPrunedConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  void raiseObservationConversationChangedMetadata(const std::shared_ptr<KRMConversation>& conversation) override;
  void raiseObservationMergedConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  void raiseObservationReceivedNewEvent(const std::shared_ptr<KRMConversationEvent>& event) override;
  void raiseObservationEventChanged(const std::shared_ptr<KRMConversationEvent>& event) override;
  void raiseObservationEventWasPruned(const std::shared_ptr<KRMConversationEvent>& event) override;

  // The address book, for compose (answers on the callback queue).
  std::shared_ptr<KRCAsyncRequest> requestAddressBookPermissionWithCompletionHandler(plat::Completion<> handler);
  std::shared_ptr<KRCAsyncRequest> searchAddressBookWithQuery_completionHandler(
      const std::string& query, plat::Completion<std::vector<std::shared_ptr<KRMLocalContact>>> handler);
  void applicationDidReceiveMemoryWarning();

  // The process-wide image caches (null while their store is being rebuilt).
  std::shared_ptr<KRMAvatarsClient> avatarsClient() const override;
  std::shared_ptr<KRMPhotosClient> photosClient() const override;
  const std::shared_ptr<KRMSqliteDatabase>& avatarDatabase() const { return avatarDatabase_; }
  const std::shared_ptr<KRMSqliteDatabase>& photoDatabase() const { return photoDatabase_; }
  uint32_t avatarStoreVersion() const { return avatarStoreVersion_; }
  uint32_t photoStoreVersion() const { return photoStoreVersion_; }
  // A cache whose database broke is rebuilt empty; other databases are not
  // the root's business.
  void sqliteDatabaseHadUnrecoverableError(const std::shared_ptr<KRMSqliteDatabase>& database) override;

  // Debug: every account signs out of XMPP and in again; the caches'
  // databases break on purpose (and are rebuilt).
  void resetXmppConnections();
  void crashAvatarDatabase();
  void crashPhotosDatabase();

  // Push payloads and app URLs.
  std::shared_ptr<KRCAsyncRequest> modelObjectForRemoteNotification_completionHandler(
      const plat::Dictionary& payload,
      plat::Completion<std::shared_ptr<KRMRemoteNotificationAnswer>> handler);
  std::shared_ptr<KRCAsyncRequest> appLaunchOptionsForUrl_completionHandler(
      const plat::URL& url, plat::Completion<std::shared_ptr<KRMAppLaunchOptions>> handler);

  // Adding and removing accounts.
  std::shared_ptr<KRCAsyncRequest> addNewUserClientWithOAuth2Authentication_completionHandler(
      const std::shared_ptr<KTMOAuth2Authentication>& authentication,
      plat::Completion<std::shared_ptr<KRMUserClient>> handler);
  std::shared_ptr<KRCAsyncRequest> addNewUserClientWithOAuth2Authentication_dispatchUserCreatedEvent_completionHandler(
      const std::shared_ptr<KTMOAuth2Authentication>& authentication, bool dispatchUserCreatedEvent,
      plat::Completion<std::shared_ptr<KRMUserClient>> handler);
  // Switches the mail chat archive on for the authentication's account,
  // without adding it.
  std::shared_ptr<KRCAsyncRequest> enablePostixArchiveWithOAuth2Authentication_completionHandler(
      const std::shared_ptr<KTMOAuth2Authentication>& authentication, plat::Completion<> handler);
  std::shared_ptr<KRCAsyncRequest> removeUserClient_completionHandler(const std::shared_ptr<KRMUserClient>& client,
                                                                       plat::Completion<> handler);
  void removeUserClient_withAuthError(const std::shared_ptr<KRMUserClient>& client, bool authError);
  void removePersistentUserDataForAccount(const std::shared_ptr<KRMUserAccount>& account);
  void resetUserClient(const std::shared_ptr<KRMUserClient>& client) override;
  void invalidateAuthenticationForUserAccount(const std::shared_ptr<KRMUserAccount>& account) override;
  void addEmailAddressToSignedOutList(const std::string& email);
  void removeEmailAddressFromSignedOutList(const std::string& email);

 private:
  KRMRoot() = default;
  bool start(bool shouldResetAccounts);
  // Start-up of the two caches (each loads and starts on the media sync
  // queue, then records its version here); a reset or an old version
  // starts them empty.
  void startAvatarCache(bool shouldReset);
  void startPhotoCache(bool shouldReset);
  void rebuildAvatarCache();
  void rebuildPhotoCache();
  std::shared_ptr<KRMRoot> self() { return std::static_pointer_cast<KRMRoot>(shared_from_this()); }
  void writeAccountList();
  void writeSignedOutList();
  void cancelTakeOfflineTask();
  void registerForInternetReachabilityChanges();
  void tellObservers(std::function<void(const std::shared_ptr<KRMRootObserver>&)> block);
  using EntitiesHandler = plat::Completion<KRMEntityList>;
  // Persons ("g<id>") and circles ("c<id>") named by a URL's "p".
  static void resolveLaunchEntities(const std::shared_ptr<KRMUserClient>& client, const std::string& items,
                                    EntitiesHandler handler);

  std::string appBundleId_, locale_, majorVersion_;
  int64_t clientVersion_ = 0;
  std::vector<std::string> capabilities_;
  std::string resourcePrefix_;
  std::shared_ptr<KRMAssociatedStore> associatedStore_;
  std::string userAgent_;
  std::string dataStoreDirectory_;
  std::shared_ptr<plat::Reachability> reachability_;
  plat::NotificationCenter::Token reachabilityToken_ = 0;
  bool isInternetConnectionReachable_ = false;
  std::string oAuth2Scope_;
  KRMRootServiceSettings settings_;
  plat::Data deviceToken_;
  std::shared_ptr<KRMUserClientPartsFactory> partsFactory_;
  std::shared_ptr<KRMAnalytics> analytics_;
  std::shared_ptr<KRMLocalContactsSyncer> localContactsSyncer_;  // used on the sync queue
  std::shared_ptr<KRMAvatarsSyncer> avatarSyncer_;
  std::shared_ptr<KRMSqliteDatabase> avatarDatabase_;
  uint32_t avatarStoreVersion_ = 0;
  std::string avatarDataStoreUrl_;  // a path
  std::shared_ptr<KRMPhotosSyncer> photoSyncer_;
  std::shared_ptr<KRMSqliteDatabase> photoDatabase_;
  std::string photoFileStorePath_;
  uint32_t photoStoreVersion_ = 0;
  std::string photoDataStoreUrl_;  // a path
  std::vector<std::string> userClientsPersistenceKeys_;
  std::vector<std::shared_ptr<KRMUserClient>> userClients_;
  std::vector<std::shared_ptr<KRMTavloProtocol>> activeTavlos_;
  std::vector<std::string> signedOutEmailAddresses_;
  std::shared_ptr<plat::CallCenter> callCenter_;
  int32_t phoneCallState_ = 0;
  std::shared_ptr<KRCBackgroundTask> delayedTakeOfflineBackgroundTask_;
  bool sqliteInitialized_ = false;
  bool sslInitialized_ = false;
};
