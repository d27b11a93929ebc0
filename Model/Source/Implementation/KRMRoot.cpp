/*
 * Brings up the process-wide libraries of the model, builds user clients from the stored account
 * keys, and then answers lookups over those clients. start() works in a fixed order: libraries,
 * data folder and sign-in scopes come before the accounts, and the root becomes visible through
 * root() only at the end. On a reset the stored accounts are wiped and added again from their
 * authentications. The account keys and signed-out addresses are held in memory and written whole
 * to the user defaults. Address book calls hand their work to the sync queue and return a request
 * at once.
 */
#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMRootShared.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCBackgroundTask.h"
#include "Common/Source/KRMDataDirectoryPath.h"
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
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
#include "RellixBuildSettings.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "Toolbox/KTMOAuth2ProviderSignIn.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppConnection.h"

namespace {

constexpr const char* kAssociatedStoreKey = "RootAssociatedStoreKey";
constexpr int32_t kAddressBookUnavailableCode = 18;
constexpr int32_t kAddressBookRefusedCode = 19;

// A missing array gives an empty list, and entries that are not strings are skipped, so an
// unexpected value in the user defaults costs that entry and not the whole list.
std::vector<std::string> stringsOf(const std::optional<plat::Array>& array) {
  std::vector<std::string> strings;
  if (!array) return strings;
  for (const auto& v : *array) {
    if (v.isString()) strings.push_back(v.stringValue());
  }
  return strings;
}

}  // namespace

using namespace krm_root;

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

// Starts from the build's settings and replaces the hosts and the OAuth client, so the XMPP hosts,
// port and service addresses stay those of the build. `out` is written only on success; after a
// false answer the caller's settings are unchanged.
bool KRMRootServiceSettings::fromStandinsAddressesFile(const std::string& path, KRMRootServiceSettings* out) {
  const auto text = plat::files::readTextFile(path, 1 << 20);
  if (!text || !out) return false;
  const auto json = plat::JSON::parse(*text);
  if (!json) return false;
  const plat::Value* services = json->find("services");
  const plat::Value* oauth = json->find("oauth");
  if (!services || !oauth) return false;
  // A service the file does not list gives an empty host instead of ending the read. Whether that
  // matters is decided by the check at the end, which insists on the accounts host, the API front
  // end and the client id; the analytics, feedback and photos hosts may stay empty.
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

// The stored pointer is weak, so this keeps no root alive: it answers null before a start has
// finished and again once the last owner has let go.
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
  // Construction and start-up are separate because start() hands out self(), which needs the
  // object to be held by a shared pointer already.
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
  // Set only after the library came up, so the destructor of a root whose start failed here does
  // not shut down what was never started.
  sqliteInitialized_ = true;
  registerForInternetReachabilityChanges();
  // Unlike SQLite or the data folder, a failure here does not end the start; the result is kept
  // only to decide whether the destructor cleans up.
  sslInitialized_ = KRMXmppInitializeSSL();
  // The call model sits above the root: its media set-up comes through the
  // factory that makes its calls.
  partsFactory_->initializeMediaEngine();
  associatedStore_ = KRMAssociatedStore::initWithOwner(self());
  // For example, bundle id "app", major version "2" and client version 14 give "app_iOS/2.14
  // (gzip)".
  userAgent_ = appBundleId_ + "_iOS/" + majorVersion_ + "." + std::to_string(clientVersion_) + " (gzip)";
  const auto folder = KRMDataDirectoryPath();
  if (!folder) return false;
  dataStoreDirectory_ = *folder;
  analytics_ = KRMModel::analytics();

  const std::string api = "https://" + settings_.apiFrontEndHost;
  oAuth2Scope_ = KTMOAuth2Authentication::scopeWithStrings(
      {"https://" + settings_.webHost + "/accounts/OAuthLogin", api + "/auth/chat.native", api + "/auth/chat",
       api + "/auth/kavoradrell", api + "/auth/tavlos", api + "/auth/vexo.native", api + "/auth/vexo.peopleapi.readwrite",
       api + "/auth/vexo.me"});
  KTMOAuth2InstallProviderSignIn({settings_.accountsHost, settings_.accountsHost, settings_.apiFrontEndHost});

  startAvatarCache(shouldResetAccounts);
  localContactsSyncer_ = KRMLocalContactsSyncer::init();
  startPhotoCache(shouldResetAccounts);

  auto defaults = plat::UserDefaults::standardUserDefaults();
  // Copied out before the branches below, since the reset branch removes the stored list and still
  // needs its keys afterwards.
  const std::vector<std::string> keys = stringsOf(defaults->arrayForKey(kActiveListKey));
  if (!shouldResetAccounts) {
    for (const auto& key : keys) {
      auto account = KRMUserAccount::initPersistedWithKey_root(key, self());
      // One account that cannot be restored does not stop the others. The key is added only
      // together with its client, which keeps userClientsPersistenceKeys_ and userClients_ in the
      // same order.
      if (!account) continue;
      auto client = KRMUserClient::initWithRoot_partsFactory_userAccount(self(), partsFactory_, account);
      if (!client) continue;
      userClientsPersistenceKeys_.push_back(key);
      userClients_.push_back(client);
    }
    // Drops the keys skipped above from the stored list: with a, b and c stored and b failing to
    // load, the list becomes a and c.
    writeAccountList();
  } else {
    // The list goes first and the account data after it, so if the process ends in between, the
    // next start finds no keys pointing at half-removed data.
    defaults->removeObjectForKey(kActiveListKey);
    defaults->synchronize();
    std::vector<std::shared_ptr<KTMOAuth2Authentication>> authentications;
    for (const auto& key : keys) {
      auto account = KRMUserAccount::initPersistedWithKey_root(key, self());
      if (!account) continue;
      // Taken before the account's data is removed, as this is what the account is added again
      // from.
      authentications.push_back(account->oAuth2Authentication());
      removePersistentUserDataForAccount(account);
    }
    std::weak_ptr<KRMRoot> weak = self();
    // A second loop, so that the old data of all the accounts is gone before the first new user
    // client is asked for.
    for (const auto& authentication : authentications) {
      addNewUserClientWithOAuth2Authentication_dispatchUserCreatedEvent_completionHandler(
          authentication, true, [weak](int32_t, std::shared_ptr<KRMUserClient> client) {
            // The answer may come after the root is gone, hence the weak pointer. Observers get
            // null as the former client, because the reset branch makes no client for the old
            // account.
            if (auto root = weak.lock()) {
              root->tellObservers([root, client](const std::shared_ptr<KRMRootObserver>& o) {
                o->root_didResetUserClient_toUserClient(root, nullptr, client);
              });
            }
          });
    }
  }
  // Read after both branches: a reset forgets the active accounts but keeps the signed-out
  // addresses.
  signedOutEmailAddresses_ = stringsOf(defaults->arrayForKey(kSignedOutListKey));

  callCenter_ = plat::CallCenter::create();
  // Gives phoneCallState_ its value before the first call event arrives.
  phoneCallState_ = currentPhoneCallState(*callCenter_);
  std::weak_ptr<KRMRoot> weak = self();
  // The root owns the call center, so a strong capture here would keep both alive for good. The
  // event's own call is ignored; it only prompts an update on the main queue.
  callCenter_->setCallEventHandler([weak](const plat::CellularCall&) {
    queues()->dispatchOnMainQueue([weak] {
      if (auto root = weak.lock()) root->updatePhoneCallState();
    });
  });
  std::lock_guard<std::mutex> lock(currentRootMutex());
  // Published last, so a start that failed earlier is never seen through root(). Code run from the
  // steps above has to use the pointer it was handed, as root() does not answer this root yet.
  currentRoot() = self();
  return true;
}

// Each step is guarded by what start() really reached, because this also runs for a root whose
// start ended early.
KRMRoot::~KRMRoot() {
  if (reachabilityToken_) plat::NotificationCenter::defaultCenter()->removeObserver(reachabilityToken_);
  if (reachability_) reachability_->stopNotifier();
  if (delayedTakeOfflineBackgroundTask_) delayedTakeOfflineBackgroundTask_->cancel();
  if (sslInitialized_) KRMXmppCleanupSSL();
  // Safe with stores still closing on the model's queues: the shut-down
  // then waits for the last of their connections to close.
  if (sqliteInitialized_) KRMSqliteTerminate();
}

// Needs no root. The defaults are cleared even when there is no data folder, and with them go the
// account list, the signed-out list and the associated store. What a living root holds in memory
// is not touched.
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

// Compares the text exactly, so an address in another capitalisation finds nothing; the first
// match in list order wins.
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

// Looks the person's id up among the accounts' own ids, so it answers a client only when the
// person is the owner of one of these accounts.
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

// Answers 0 when access was already granted and 19 when it was refused or there is no contacts
// syncer; otherwise the syncer asks the user and its answer is passed on.
std::shared_ptr<KRCAsyncRequest> KRMRoot::requestAddressBookPermissionWithCompletionHandler(
    plat::Completion<> handler) {
  auto request = KRCAsyncRequest::offlineSupportedRequest();
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  // The syncer is captured by itself, so the block on the sync queue neither reads the root's
  // members nor keeps the root alive.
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
    // Without a syncer the search ends with code 18 and an empty list, where the permission
    // request above answers 19.
    if (!contacts) return reply(kAddressBookUnavailableCode, {});
    contacts->searchAddressBookPersonsForQuery_completionHandler(query, reply);
  });
  return request;
}

void KRMRoot::applicationDidReceiveMemoryWarning() {
  auto contacts = localContactsSyncer_;
  // Runs on the sync queue, where the address book searches run too, so the warning is handled in
  // turn with them.
  queues()->dispatchOnSyncQueue([contacts] {
    if (contacts) contacts->didReceiveMemoryWarning();
  });
}
