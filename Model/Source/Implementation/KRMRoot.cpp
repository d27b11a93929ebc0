#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"

#include <algorithm>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMDataDirectoryPath.h"
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsSyncer.h"
#include "Model/Source/Implementation/KRMModel.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Model/Source/Implementation/Persons/KRMLocalContactsSyncer.h"
#include "Model/Source/Implementation/Photos/KRMPhotosSyncer.h"
#include "Platform/Application/Application.h"
#include "Platform/Application/CallCenter.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Reachability/Reachability.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/SelfInfoAdditions.h"
#include "RellixBuildSettings.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "Toolbox/KTMOAuth2SignInInternal.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppConnection.h"

namespace {

constexpr const char* kActiveListKey = "RootActiveUserAccountPersistenceKeyListKey";
constexpr const char* kSignedOutListKey = "RootSignedOutUserAccountPersistenceKeyListKey";
constexpr const char* kAssociatedStoreKey = "RootAssociatedStoreKey";
constexpr int32_t kRemoteNotificationTypes = 7;
constexpr int32_t kAddressBookUnavailableCode = 18;
constexpr int32_t kAddressBookRefusedCode = 19;
// Analytics actions recorded by the root.
constexpr uint32_t kActionApplicationLaunched = 0;
constexpr uint32_t kActionEnteredForeground = 1;
constexpr uint32_t kActionCallNotificationWhileInactive = 2;
constexpr uint32_t kActionConversationNotificationWhileInactive = 3;
constexpr uint32_t kActionKeptOnlineForACall = 4;

std::mutex& currentRootMutex() {
  static std::mutex mutex;
  return mutex;
}
std::weak_ptr<KRMRoot>& currentRoot() {
  static auto* root = new std::weak_ptr<KRMRoot>();
  return *root;
}

std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }

plat::Array stringArray(const std::vector<std::string>& strings) {
  plat::Array array;
  for (const auto& s : strings) array.push_back(plat::Value(s));
  return array;
}

std::vector<std::string> stringsOf(const std::optional<plat::Array>& array) {
  std::vector<std::string> strings;
  if (!array) return strings;
  for (const auto& v : *array) {
    if (v.isString()) strings.push_back(v.stringValue());
  }
  return strings;
}

bool configurationBitValue(CPBClientGetSelfInfoResponse& response, int32_t type) {
  const auto bits = response.configurationBitArray();
  for (uint32_t i = 0; bits && i < bits->count(); ++i) {
    const auto bit = bits->objectAtIndexAs<CPBClientConfigurationBit>(i);
    if (bit && static_cast<int32_t>(bit->configurationBitType()) == type) return bit->value();
  }
  return false;
}




}  // namespace

KRMRootServiceSettings KRMRootServiceSettings::fromBuild() {
  KRMRootServiceSettings settings;
  settings.clientId = kRellixOAuthClientID;
  settings.clientSecret = kRellixOAuthClientSecret;
  settings.accountsHost = kRellixAccountsHost;
  settings.apiFrontEndHost = kRellixAPIFrontEndHost;
  settings.webHost = kRellixWebHost;
  settings.xmppHost = kRellixXmppHost;
  settings.xmppBetaHost = kRellixXmppBetaHost;
  settings.xmppPort = kRellixXmppPort;
  settings.xmppPushSenderJid = kRellixXmppPushSender;
  settings.xmppRoomServiceJid = kRellixXmppRoomService;
  return settings;
}

KRMXmppSettings KRMRootServiceSettings::xmppSettings() const {
  KRMXmppSettings xmpp;
  xmpp.productionChatHost = xmppHost;
  xmpp.betaChatHost = xmppBetaHost;
  xmpp.chatPort = xmppPort;
  xmpp.pushSenderJid = xmppPushSenderJid;
  xmpp.trustedCAFile = trustedCAFile;
  xmpp.roomLookupServiceJid = xmppRoomServiceJid;
  return xmpp;
}

bool KRMRootServiceSettings::fromStandinsAddressesFile(const std::string& path, KRMRootServiceSettings* out) {
  const auto text = plat::files::readTextFile(path, 1 << 20);
  if (!text || !out) return false;
  const auto json = plat::JSON::parse(*text);
  if (!json) return false;
  const plat::Value* services = json->find("services");
  const plat::Value* oauth = json->find("oauth");
  if (!services || !oauth) return false;
  auto hostPort = [&](const char* name) {
    const plat::Value* service = services->find(name);
    const plat::Value* value = service ? service->find("hostPort") : nullptr;
    return value ? value->stringValue() : std::string();
  };
  KRMRootServiceSettings settings = fromBuild();
  settings.accountsHost = hostPort("oauth");
  settings.apiFrontEndHost = hostPort("frontend");
  settings.webHost = hostPort("oauth");
  settings.analyticsHost = hostPort("analytics");
  settings.feedbackHost = hostPort("feedback");
  settings.photosHost = hostPort("photos");
  const plat::Value* id = oauth->find("clientId");
  const plat::Value* secret = oauth->find("clientSecret");
  settings.clientId = id ? id->stringValue() : "";
  settings.clientSecret = secret ? secret->stringValue() : "";
  // The services' certificates come from the stand-ins' CA; an XMPP server
  // run beside them gets its certificate from the same CA.
  if (const plat::Value* ca = json->find("caCertificate")) settings.trustedCAFile = ca->stringValue();
  if (settings.accountsHost.empty() || settings.apiFrontEndHost.empty() || settings.clientId.empty()) return false;
  *out = settings;
  return true;
}

std::shared_ptr<KRMRoot> KRMRoot::root() {
  std::lock_guard<std::mutex> lock(currentRootMutex());
  return currentRoot().lock();
}

std::shared_ptr<KRMRoot>
KRMRoot::initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
    const std::string& appBundleId, const std::string& locale, const std::string& majorVersion, int64_t clientVersion,
    const std::vector<std::string>& capabilities, const std::string& resourcePrefix, bool shouldResetAccounts,
    const std::shared_ptr<KRMUserClientPartsFactory>& partsFactory, const KRMRootServiceSettings& settings) {
  if (!partsFactory) return nullptr;
  std::shared_ptr<KRMRoot> root(new KRMRoot());
  root->appBundleId_ = appBundleId;
  root->locale_ = locale;
  root->majorVersion_ = majorVersion;
  root->clientVersion_ = clientVersion;
  root->capabilities_ = capabilities;
  root->resourcePrefix_ = resourcePrefix;
  root->partsFactory_ = partsFactory;
  root->settings_ = settings;
  if (!root->start(shouldResetAccounts)) return nullptr;
  return root;
}

bool KRMRoot::start(bool shouldResetAccounts) {
  if (!KRMSqliteInitialize()) return false;
  sqliteInitialized_ = true;
  registerForInternetReachabilityChanges();
  sslInitialized_ = KRMXmppInitializeSSL();
  // The call model sits above the root: its media set-up comes through the
  // factory that makes its calls.
  partsFactory_->initializeMediaEngine();
  associatedStore_ = KRMAssociatedStore::initWithOwner(self());
  userAgent_ = appBundleId_ + "_iOS/" + majorVersion_ + "." + std::to_string(clientVersion_) + " (gzip)";
  const auto folder = KRMDataDirectoryPath();
  if (!folder) return false;
  dataStoreDirectory_ = *folder;
  analytics_ = KRMModel::analytics();

  KTMOAuth2ViewControllerTouch::setSignInClass(KTMOAuth2SignInInternal::signInClass());
  const std::string api = "https://" + settings_.apiFrontEndHost;
  oAuth2Scope_ = KTMOAuth2Authentication::scopeWithStrings(
      {"https://" + settings_.webHost + "/accounts/OAuthLogin", api + "/auth/chat.native", api + "/auth/chat",
       api + "/auth/kavoradrell", api + "/auth/tavlos", api + "/auth/vexo.native", api + "/auth/vexo.peopleapi.readwrite",
       api + "/auth/vexo.me"});
  KTMOAuth2SignInInternal::setAccountsHost(settings_.accountsHost);
  KTMOAuth2SignInInternal::setAuthorizationHost(settings_.accountsHost);
  KTMOAuth2SignInInternal::setUserInfoHost(settings_.apiFrontEndHost);

  startAvatarCache(shouldResetAccounts);
  localContactsSyncer_ = KRMLocalContactsSyncer::init();
  startPhotoCache(shouldResetAccounts);

  auto defaults = plat::UserDefaults::standardUserDefaults();
  const std::vector<std::string> keys = stringsOf(defaults->arrayForKey(kActiveListKey));
  if (!shouldResetAccounts) {
    for (const auto& key : keys) {
      auto account = KRMUserAccount::initPersistedWithKey_root(key, self());
      if (!account) continue;
      auto client = KRMUserClient::initWithRoot_partsFactory_userAccount(self(), partsFactory_, account);
      if (!client) continue;
      userClientsPersistenceKeys_.push_back(key);
      userClients_.push_back(client);
    }
    writeAccountList();
  } else {
    defaults->removeObjectForKey(kActiveListKey);
    defaults->synchronize();
    std::vector<std::shared_ptr<KTMOAuth2Authentication>> authentications;
    for (const auto& key : keys) {
      auto account = KRMUserAccount::initPersistedWithKey_root(key, self());
      if (!account) continue;
      authentications.push_back(account->oAuth2Authentication());
      removePersistentUserDataForAccount(account);
    }
    std::weak_ptr<KRMRoot> weak = self();
    for (const auto& authentication : authentications) {
      addNewUserClientWithOAuth2Authentication_dispatchUserCreatedEvent_completionHandler(
          authentication, true, [weak](int32_t, std::shared_ptr<KRMUserClient> client) {
            if (auto root = weak.lock()) {
              root->tellObservers([root, client](const std::shared_ptr<KRMRootObserver>& o) {
                o->root_didResetUserClient_toUserClient(root, nullptr, client);
              });
            }
          });
    }
  }
  signedOutEmailAddresses_ = stringsOf(defaults->arrayForKey(kSignedOutListKey));

  callCenter_ = plat::CallCenter::create();
  phoneCallState_ = currentPhoneCallState(*callCenter_);
  std::weak_ptr<KRMRoot> weak = self();
  callCenter_->setCallEventHandler([weak](const plat::CellularCall&) {
    queues()->dispatchOnMainQueue([weak] {
      if (auto root = weak.lock()) root->updatePhoneCallState();
    });
  });
  std::lock_guard<std::mutex> lock(currentRootMutex());
  currentRoot() = self();
  return true;
}

KRMRoot::~KRMRoot() {
  if (reachabilityToken_) plat::NotificationCenter::defaultCenter()->removeObserver(reachabilityToken_);
  if (reachability_) reachability_->stopNotifier();
  if (delayedTakeOfflineBackgroundTask_) delayedTakeOfflineBackgroundTask_->cancel();
  if (sslInitialized_) KRMXmppCleanupSSL();
  // Safe with stores still closing on the model's queues: the shut-down
  // then waits for the last of their connections to close.
  if (sqliteInitialized_) KRMSqliteTerminate();
}

void KRMRoot::obliterateAllData() {
  if (const auto folder = KRMDataDirectoryPath()) plat::files::removeItem(*folder);
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->removePersistentDomainForName(plat::UserDefaults::standardDomainName());
  defaults->synchronize();
}

std::optional<plat::Dictionary> KRMRoot::loadAssociatedStoreDictionary() {
  return plat::UserDefaults::standardUserDefaults()->dictionaryForKey(kAssociatedStoreKey);
}

void KRMRoot::saveAssociatedStoreDictionary(const plat::Dictionary& dictionary) {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setDictionary_forKey(dictionary, kAssociatedStoreKey);
  defaults->synchronize();
}

std::string KRMRoot::debugDescription() const {
  return "KRMRoot (bundleId: " + appBundleId_ + ") (version: " + std::to_string(clientVersion_) + ")";
}

std::shared_ptr<KRMUserClient> KRMRoot::userClientForEmailAddress(const std::string& email) const {
  for (const auto& c : userClients_) {
    if (c->selfEmailAddress() == email) return c;
  }
  return nullptr;
}

std::shared_ptr<KRMUserClient> KRMRoot::userClientForTerrelId(const std::string& terrelId) const {
  for (const auto& c : userClients_) {
    if (c->userAccount()->terrelId() == terrelId) return c;
  }
  return nullptr;
}

std::shared_ptr<KRMUserClient> KRMRoot::userClientForCompactTerrelId(const std::string& compactId) const {
  for (const auto& c : userClients_) {
    if (c->userAccount()->compactTerrelId() == compactId) return c;
  }
  return nullptr;
}

std::shared_ptr<KRMUserClient> KRMRoot::userClientForPerson(const std::shared_ptr<KRMConversationsPerson>& person) const {
  return person ? userClientForTerrelId(person->personId().value()) : nullptr;
}

void KRMRoot::tellObservers(std::function<void(const std::shared_ptr<KRMRootObserver>&)> block) {
  dispatchToObserversWithProtocol<KRMRootObserver>(std::move(block));
}

void KRMRoot::writeAccountList() {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setArray_forKey(stringArray(userClientsPersistenceKeys_), kActiveListKey);
  defaults->synchronize();
}

void KRMRoot::writeSignedOutList() {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setArray_forKey(stringArray(signedOutEmailAddresses_), kSignedOutListKey);
  defaults->synchronize();
}

std::shared_ptr<KRCAsyncRequest> KRMRoot::requestAddressBookPermissionWithCompletionHandler(
    plat::Completion<> handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  auto contacts = localContactsSyncer_;
  queues()->dispatchOnSyncQueue([contacts, reply] {
    if (!contacts) return reply(kAddressBookRefusedCode);
    // Asked once: after that the answer is the one the user gave.
    if (contacts->hasRequestedAddressBookAccess()) return reply(contacts->hasAddressBookAccess() ? 0 : kAddressBookRefusedCode);
    contacts->requestAddressBookPermissionWithCompletionHandler(reply);
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMRoot::searchAddressBookWithQuery_completionHandler(
    const std::string& query, plat::Completion<std::vector<std::shared_ptr<KRMLocalContact>>> handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  auto contacts = localContactsSyncer_;
  queues()->dispatchOnSyncQueue([contacts, query, reply] {
    if (!contacts) return reply(kAddressBookUnavailableCode, {});
    contacts->searchAddressBookPersonsForQuery_completionHandler(query, reply);
  });
  return request;
}

void KRMRoot::applicationDidReceiveMemoryWarning() {
  auto contacts = localContactsSyncer_;
  queues()->dispatchOnSyncQueue([contacts] {
    if (contacts) contacts->didReceiveMemoryWarning();
  });
}

// ---- Lifecycle and connectivity ---------------------------------------------

void KRMRoot::goOnline() {
  if (analytics_) analytics_->goOnline();
  if (avatarSyncer_) avatarSyncer_->goOnline();
  if (photoSyncer_) photoSyncer_->goOnline();
  for (const auto& c : userClients_) c->goOnline();
}

void KRMRoot::goOfflineWithShutdown(bool shutdown) {
  cancelTakeOfflineTask();
  const auto clients = userClients_;
  for (const auto& c : clients) c->goOfflineWithShutdown(shutdown);
  if (photoSyncer_) photoSyncer_->goOfflineWithShutdown(shutdown);
  if (avatarSyncer_) avatarSyncer_->goOfflineWithShutdown(shutdown);
  if (analytics_) analytics_->goOfflineWithShutdown(shutdown);
  if (shutdown) {
    userClientsPersistenceKeys_.clear();
    userClients_.clear();
    auto avatars = avatarDatabase_;
    auto photos = photoDatabase_;
    queues()->dispatchOnSyncMediaQueue([avatars, photos] {
      if (avatars) avatars->shutdownSqlDB();
      if (photos) photos->shutdownSqlDB();
    });
    std::lock_guard<std::mutex> lock(currentRootMutex());
    if (currentRoot().lock().get() == this) currentRoot().reset();
  }
}

void KRMRoot::clearNotifications() {
  auto& app = plat::Application::sharedApplication();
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
  cancelTakeOfflineTask();
  if (!areAllUserClientsConnected()) goOnline();
}

void KRMRoot::applicationDidEnterBackground() {
  if (delayedTakeOfflineBackgroundTask_) return;
  for (const auto& c : userClients_) c->setActiveClient(false);
  std::weak_ptr<KRMRoot> weak = self();
  delayedTakeOfflineBackgroundTask_ =
      queues()->backgroundTaskWithThreadAffinity_afterDelay_debugContainerName_debugTaskName_taskBlock(
          KRCThreadAffinityMain, 10.0, "KRMRoot", "TakeOfflineTask", [weak] {
            auto root = weak.lock();
            if (!root) return;
            if (root->activeTavlos_.empty()) {
              root->goOfflineWithShutdown(false);
              queues()->waitForSignalingThreadFinish();
            } else if (root->analytics_) {
              root->analytics_->recordAction(kActionKeptOnlineForACall);
            }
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
  if (activeTavlos_.size() > 1) return true;
  return activeTavlos_.size() == 1 && activeTavlos_[0] != tavlo;
}

int32_t KRMRoot::currentPhoneCallState(const plat::CallCenter& callCenter) {
  bool incoming = false;
  for (const auto& call : callCenter.currentCalls()) {
    if (call.callState == plat::CellularCallState::Dialing || call.callState == plat::CellularCallState::Connected) return 2;
    if (call.callState == plat::CellularCallState::Incoming) incoming = true;
  }
  return incoming ? 1 : 0;
}

void KRMRoot::receivedTavlo_connectionStateChange(const std::shared_ptr<KRMTavloProtocol>& tavlo, int32_t state) {
  if (state == 0) {
    activeTavlos_.erase(std::remove(activeTavlos_.begin(), activeTavlos_.end(), tavlo), activeTavlos_.end());
  } else if (state == 2 && std::find(activeTavlos_.begin(), activeTavlos_.end(), tavlo) == activeTavlos_.end()) {
    activeTavlos_.push_back(tavlo);
  }
  plat::Application::sharedApplication().setIdleTimerDisabled(!activeTavlos_.empty());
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

void KRMRoot::updatePhoneCallState() {
  const int32_t now = callCenter_ ? currentPhoneCallState(*callCenter_) : 0;
  if (now == phoneCallState_) return;
  if (now == 2) {
    const auto snapshot = activeTavlos_;
    for (const auto& call : snapshot) call->exit();
  } else if (now == 1 && !activeTavlos_.empty()) {
    activeTavlos_.front()->startInterruption();
  }
  phoneCallState_ = now;
}

void KRMRoot::registerForInternetReachabilityChanges() {
  std::weak_ptr<KRMRoot> weak = self();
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
    queues()->dispatchOnMainQueue([weakClient] {
      auto failing = weakClient.lock();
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

// ---- Adding and removing accounts -------------------------------------------

std::shared_ptr<KRCAsyncRequest> KRMRoot::addNewUserClientWithOAuth2Authentication_completionHandler(
    const std::shared_ptr<KTMOAuth2Authentication>& authentication,
    plat::Completion<std::shared_ptr<KRMUserClient>> handler) {
  if (deviceToken_.empty()) plat::Application::sharedApplication().registerForRemoteNotificationTypes(kRemoteNotificationTypes);
  return addNewUserClientWithOAuth2Authentication_dispatchUserCreatedEvent_completionHandler(authentication, true,
                                                                                             std::move(handler));
}

std::shared_ptr<KRCAsyncRequest> KRMRoot::addNewUserClientWithOAuth2Authentication_dispatchUserCreatedEvent_completionHandler(
    const std::shared_ptr<KTMOAuth2Authentication>& authentication, bool dispatchUserCreatedEvent,
    plat::Completion<std::shared_ptr<KRMUserClient>> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (authentication && userClientForEmailAddress(authentication->userEmail())) {
    reply(14, nullptr);
    return request;
  }
  auto account = KRMUserAccount::initNewWithOAuth2Authentication_root(authentication, self());
  if (!account) {
    reply(3, nullptr);
    return request;
  }
  auto chat = partsFactory_->chatClientForAccount(account);
  std::weak_ptr<KRMRoot> weak = self();
  auto refuse = [reply, account](int32_t code) {
    // The new account wrote its record and keychain item at once; a refused
    // account must not leave its refresh token behind under a key no list names.
    queues()->dispatchOnMainQueue([reply, account, code] {
      account->removeUserAccount();
      reply(code, nullptr);
    });
  };
  queues()->dispatchOnSyncQueue([weak, chat, account, dispatchUserCreatedEvent, reply, refuse] {
    if (!chat) return refuse(5);
    chat->fetchSelfInfoWithCompletionHandler([weak, account, dispatchUserCreatedEvent, reply, refuse](
                                                 int32_t code, int64_t skew, std::shared_ptr<CPBClientGetSelfInfoResponse> response) {
      if (code != 0 || !response) return refuse(5);
      if (!configurationBitValue(*response, CPBClientConfigurationBitTypeAllowedForDomain)) return refuse(12);
      if (!KRMIsKavoraVexoUser(*response)) {
        const bool isPage = response->hasSelfEntity() && response->selfEntity()->hasProperties() &&
                            response->selfEntity()->properties()->type() == CPBClientEntityProperties_ProfileTypePage;
        return refuse(isPage ? 17 : 15);
      }
      if (!configurationBitValue(*response, CPBClientConfigurationBitTypePostixChatArchiveEnabled)) return refuse(16);
      queues()->dispatchOnMainQueue([weak, account, response, skew, dispatchUserCreatedEvent, reply] {
        auto root = weak.lock();
        if (!root) {
          account->removeUserAccount();
          return reply(3, nullptr);
        }
        account->setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(response, skew, nullptr);
        auto client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, root->partsFactory_, account);
        root->userClientsPersistenceKeys_.push_back(account->persistenceKey());
        root->userClients_.push_back(client);
        auto& signedOut = root->signedOutEmailAddresses_;
        signedOut.erase(std::remove(signedOut.begin(), signedOut.end(), client->selfEmailAddress()), signedOut.end());
        auto defaults = plat::UserDefaults::standardUserDefaults();
        defaults->setArray_forKey(stringArray(root->userClientsPersistenceKeys_), kActiveListKey);
        defaults->setArray_forKey(stringArray(signedOut), kSignedOutListKey);
        defaults->synchronize();
        reply(0, client);
        if (dispatchUserCreatedEvent) {
          root->tellObservers([root, client](const std::shared_ptr<KRMRootObserver>& o) { o->root_didAddUserClient(root, client); });
        }
      });
    });
  });
  return request;
}

std::shared_ptr<KRCAsyncRequest> KRMRoot::removeUserClient_completionHandler(const std::shared_ptr<KRMUserClient>& client,
                                                                              plat::Completion<> handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  if (!client) {
    reply(3);
    return request;
  }
  auto chat = partsFactory_->chatClientForAccount(client->userAccount());
  const plat::Data token = deviceToken_;
  std::weak_ptr<KRMRoot> weak = self();
  queues()->dispatchOnSyncQueue([weak, chat, token, client, reply] {
    auto finish = [weak, client, reply](int32_t code) {
      queues()->dispatchOnMainQueue([weak, client, reply, code] {
        auto root = weak.lock();
        if (code == 0 && root) {
          root->clearNotifications();
          client->goOfflineWithShutdown(true);
          auto& clients = root->userClients_;
          clients.erase(std::remove(clients.begin(), clients.end(), client), clients.end());
          auto& keys = root->userClientsPersistenceKeys_;
          keys.erase(std::remove(keys.begin(), keys.end(), client->userAccount()->persistenceKey()), keys.end());
          root->writeAccountList();
          client->userAccount()->removeUserAccount();
        }
        reply(code);
        if (code == 0 && root) {
          root->tellObservers([root, client](const std::shared_ptr<KRMRootObserver>& o) {
            o->root_didRemoveUserClient_withReason(root, client, 0);
          });
        }
      });
    };
    if (!chat) return finish(3);
    if (token.empty()) return finish(0);  // never registered: nothing to unregister
    chat->unregisterDeviceWithToken_completionHandler(token, finish);
  });
  return request;
}

void KRMRoot::removeUserClient_withAuthError(const std::shared_ptr<KRMUserClient>& client, bool authError) {
  if (!client) return;
  client->goOfflineWithShutdown(true);
  userClients_.erase(std::remove(userClients_.begin(), userClients_.end(), client), userClients_.end());
  if (authError) addEmailAddressToSignedOutList(client->selfEmailAddress());
  // The push token is given back too: a dropped account must not go on
  // receiving pushes for this device. Best effort; the answer is not awaited.
  if (!deviceToken_.empty()) {
    if (auto chat = partsFactory_->chatClientForAccount(client->userAccount())) {
      const plat::Data token = deviceToken_;
      queues()->dispatchOnSyncQueue([chat, token] { chat->unregisterDeviceWithToken_completionHandler(token, [chat](int32_t) {}); });
    }
  }
  removePersistentUserDataForAccount(client->userAccount());
}

void KRMRoot::removePersistentUserDataForAccount(const std::shared_ptr<KRMUserAccount>& account) {
  if (!account) return;
  auto& keys = userClientsPersistenceKeys_;
  keys.erase(std::remove(keys.begin(), keys.end(), account->persistenceKey()), keys.end());
  writeAccountList();
  account->removeUserAccount();
}

void KRMRoot::invalidateAuthenticationForUserAccount(const std::shared_ptr<KRMUserAccount>& account) {
  for (const auto& client : userClients_) {
    if (client->userAccount() != account) continue;
    auto dropped = client;
    removeUserClient_withAuthError(dropped, true);
    auto root = self();
    tellObservers([root, dropped](const std::shared_ptr<KRMRootObserver>& o) {
      o->root_didRemoveUserClient_withReason(root, dropped, 1);
    });
    return;
  }
}

void KRMRoot::resetUserClient(const std::shared_ptr<KRMUserClient>& client) {
  if (!client || client->state() == KRMUserClient::kStateShutdown) return;
  if (std::find(userClients_.begin(), userClients_.end(), client) == userClients_.end()) return;
  auto authentication = client->userAccount()->oAuth2Authentication();
  removeUserClient_withAuthError(client, false);
  std::weak_ptr<KRMRoot> weak = self();
  addNewUserClientWithOAuth2Authentication_dispatchUserCreatedEvent_completionHandler(
      authentication, false, [weak, client](int32_t, std::shared_ptr<KRMUserClient> fresh) {
        if (auto root = weak.lock()) {
          root->tellObservers([root, client, fresh](const std::shared_ptr<KRMRootObserver>& o) {
            o->root_didResetUserClient_toUserClient(root, client, fresh);
          });
        }
      });
}

void KRMRoot::addEmailAddressToSignedOutList(const std::string& email) {
  if (std::find(signedOutEmailAddresses_.begin(), signedOutEmailAddresses_.end(), email) == signedOutEmailAddresses_.end()) {
    signedOutEmailAddresses_.push_back(email);
  }
  writeSignedOutList();
}

void KRMRoot::removeEmailAddressFromSignedOutList(const std::string& email) {
  signedOutEmailAddresses_.erase(std::remove(signedOutEmailAddresses_.begin(), signedOutEmailAddresses_.end(), email),
                                 signedOutEmailAddresses_.end());
  writeSignedOutList();
}
