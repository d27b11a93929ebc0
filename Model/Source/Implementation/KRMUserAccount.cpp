#include "Model/Source/Implementation/KRMUserAccount.h"

#include <cmath>
#include <cstdio>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCDateUtilities.h"
#include "Common/Source/KRCIdentifiers.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRCURLStrings.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"

namespace {

constexpr const char* kEmailAddressKey = "EmailAddressKey";
constexpr const char* kDataStoreVersionKey = "DataStoreVersionKey";
constexpr const char* kUserIdKey = "UserIdKey";
constexpr const char* kFullJidKey = "FullJidKey";
constexpr const char* kIsKavoraVexoAccountKey = "IsKavoraVexoAccountKey";
constexpr const char* kDisplayNameKey = "DisplayNameKey";
constexpr const char* kFirstNameKey = "FirstNameKey";
constexpr const char* kAvatarUrlSuffixKey = "AvatarUrlSuffixKey";
constexpr const char* kIsMinorKey = "IsMinorKey";
constexpr const char* kIsChatWithCirclesAcceptedKey = "IsChatWithCirclesAcceptedKey";
constexpr const char* kDoNotDisturbLocalExpirationTimestampKey = "DoNotDisturbLocalExpirationTimestampKey";
constexpr const char* kVerifiedE164PhoneNumberKey = "VerifiedE164PhoneNumberKey";
constexpr const char* kServerTimeSkewKey = "ServerTimeSkewKey";
constexpr const char* kLastDeviceRegistrationTokenKey = "LastDeviceRegistrationTokenKey";
constexpr const char* kLastDeviceRegistrationTimestampKey = "LastDeviceRegistrationTimestampKey";

std::string bracketed(const char* name, const std::string& key) { return std::string(name) + "[" + key + "]"; }

std::string joinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '/') return folder + name;
  return folder + "/" + name;
}

const plat::Value* entry(const plat::Dictionary& record, const char* key) {
  auto it = record.find(key);
  return it == record.end() ? nullptr : &it->second;
}

std::string stringEntry(const plat::Dictionary& record, const char* key) {
  const plat::Value* value = entry(record, key);
  return value && value->isString() ? value->stringValue() : std::string();
}

}  // namespace

bool KRMDeviceRegistrationIsRecent(int64_t nowMicros, int64_t lastRegistrationMicros) {
  // Written so that neither a far-past registration nor a clock that went
  // back can overflow the difference.
  if (lastRegistrationMicros > nowMicros) return true;
  int64_t elapsed = 0;
  if (__builtin_sub_overflow(nowMicros, lastRegistrationMicros, &elapsed)) return false;  // far apart
  return elapsed <= kKRMDeviceRegistrationRecencyMicros;
}

KRMUserAccount::~KRMUserAccount() = default;

void KRMUserAccount::initBasicsUsingRoot_persistenceKey(const std::shared_ptr<KRMUserAccountRoot>& root,
                                                        const std::string& key) {
  root_ = root;
  persistenceKey_ = key;
  userAccountSettingKey_ = bracketed("UserAccountSettingKey", key);
  associatedStoreKey_ = bracketed("UserAccountAssociatedStoreKey", key);
  vexoSyncInfoKey_ = bracketed("KRMKVexoSyncInfo", key);
  personsSyncInfoKey_ = bracketed("KRMPersonsSyncInfo", key);
  conversationSyncInfoKey_ = bracketed("KRMConversationSyncInfo", key);
  oAuth2KeyChainName_ = bracketed("KRMOAuth2KeyChainName", key);
  if (root) {
    persistentDataStoreDirectory_ = joinPath(root->dataStoreDirectory(), key);
    rootAppBundleId_ = root->appBundleId();
    rootLocale_ = root->locale();
    rootMajorVersion_ = root->majorVersion();
    rootClientVersion_ = root->clientVersion();
    rootResourcePrefix_ = root->resourcePrefix();
    rootUserAgent_ = root->userAgent();
  }
  persistentChatDataStoreUrl_ = joinPath(persistentDataStoreDirectory_, "KRMChatDataStore.sqllite");
  persistentKVexoDataStoreUrl_ = joinPath(persistentDataStoreDirectory_, "KRMKVexoDataStore.sqllite");
  associatedStore_ = KRMAssociatedStore::initWithOwner(shared_from_this());
}

std::shared_ptr<KRMUserAccount> KRMUserAccount::initNewWithOAuth2Authentication_root(
    const std::shared_ptr<KTMOAuth2Authentication>& authentication, const std::shared_ptr<KRMUserAccountRoot>& root) {
  if (!authentication) return nullptr;
  std::shared_ptr<KRMUserAccount> account(new KRMUserAccount());
  const std::string email = authentication->userEmail();
  account->initBasicsUsingRoot_persistenceKey(root, email + "-" + KRCNewUUIDString());
  account->emailAddress_ = email;
  account->oAuth2Authentication_ = authentication;
  account->avatarUrlSuffix_ = "//";
  std::weak_ptr<KRMUserAccount> weak = account;
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak] {
    if (auto self = weak.lock()) self->syncVerifiedE164PhoneNumber_.clear();
  });
  account->saveUserAccount();
  return account;
}

std::shared_ptr<KRMUserAccount> KRMUserAccount::initPersistedWithKey_root(const std::string& persistenceKey,
                                                                          const std::shared_ptr<KRMUserAccountRoot>& root) {
  if (!root) return nullptr;
  std::shared_ptr<KRMUserAccount> account(new KRMUserAccount());
  account->initBasicsUsingRoot_persistenceKey(root, persistenceKey);
  const auto defaults = plat::UserDefaults::standardUserDefaults();
  const plat::Dictionary record = defaults->dictionaryForKey(account->userAccountSettingKey_).value_or(plat::Dictionary{});
  account->emailAddress_ = stringEntry(record, kEmailAddressKey);
  account->oAuth2Authentication_ = KTMOAuth2ViewControllerTouch::authForKavoraFromKeychainForName_clientID_clientSecret(
      account->oAuth2KeyChainName_, root->clientId(), root->clientSecret());
  account->terrelId_ = stringEntry(record, kUserIdKey);
  if (account->emailAddress_.empty() || !account->oAuth2Authentication_ ||
      !account->oAuth2Authentication_->canAuthorize() || account->terrelId_.empty()) {
    return nullptr;
  }
  if (const plat::Value* v = entry(record, kDataStoreVersionKey)) {
    // Kept as a 64-bit number; a value that does not fit 32 bits unsigned is
    // not a version we wrote, so it counts as "newer than ours".
    const int64_t stored = v->int64Value();
    account->persistentDataStoreVersion_ = stored < 0 ? 0u : stored > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(stored);
  }
  account->fullJid_ = stringEntry(record, kFullJidKey);
  if (const plat::Value* v = entry(record, kIsKavoraVexoAccountKey)) account->isKavoraVexoAccount_ = v->boolValue();
  account->displayName_ = stringEntry(record, kDisplayNameKey);
  account->firstName_ = stringEntry(record, kFirstNameKey);
  account->avatarUrlSuffix_ = stringEntry(record, kAvatarUrlSuffixKey);
  if (const plat::Value* v = entry(record, kIsMinorKey)) account->isMinor_ = v->boolValue();
  if (const plat::Value* v = entry(record, kIsChatWithCirclesAcceptedKey)) account->isChatWithCirclesAccepted_ = v->boolValue();
  if (const plat::Value* v = entry(record, kDoNotDisturbLocalExpirationTimestampKey); v && v->isDate()) {
    account->doNotDisturbLocalExpirationTimestamp_ = v->dateValue();
  }
  account->verifiedE164PhoneNumber_ = stringEntry(record, kVerifiedE164PhoneNumberKey);
  if (const plat::Value* v = entry(record, kServerTimeSkewKey)) account->serverTimeSkew_ = v->int64Value();
  if (const plat::Value* v = entry(record, kLastDeviceRegistrationTokenKey); v && v->isData()) {
    account->lastDeviceRegistrationToken_ = v->dataValue();
  }
  if (const plat::Value* v = entry(record, kLastDeviceRegistrationTimestampKey)) {
    account->lastDeviceRegistrationTimestamp_ = v->int64Value();
  }
  std::weak_ptr<KRMUserAccount> weak = account;
  const std::string phone = account->verifiedE164PhoneNumber_;
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, phone] {
    if (auto self = weak.lock()) self->syncVerifiedE164PhoneNumber_ = phone;
  });
  return account;
}

plat::Dictionary KRMUserAccount::settingsRecord() const {
  plat::Dictionary record;
  record[kEmailAddressKey] = plat::Value(emailAddress_);
  record[kDataStoreVersionKey] = plat::Value(static_cast<int64_t>(persistentDataStoreVersion_));
  record[kUserIdKey] = plat::Value(terrelId_);
  record[kFullJidKey] = plat::Value(fullJid_);
  record[kIsKavoraVexoAccountKey] = plat::Value(isKavoraVexoAccount_);
  record[kDisplayNameKey] = plat::Value(displayName_);
  record[kFirstNameKey] = plat::Value(firstName_);
  record[kAvatarUrlSuffixKey] = plat::Value(avatarUrlSuffix_);
  record[kIsMinorKey] = plat::Value(isMinor_);
  record[kIsChatWithCirclesAcceptedKey] = plat::Value(isChatWithCirclesAccepted_);
  record[kDoNotDisturbLocalExpirationTimestampKey] = plat::Value(doNotDisturbLocalExpirationTimestamp_);
  record[kVerifiedE164PhoneNumberKey] = plat::Value(verifiedE164PhoneNumber_);
  record[kServerTimeSkewKey] = plat::Value(serverTimeSkew_);
  record[kLastDeviceRegistrationTokenKey] = plat::Value(lastDeviceRegistrationToken_);
  record[kLastDeviceRegistrationTimestampKey] = plat::Value(lastDeviceRegistrationTimestamp_);
  return record;
}

void KRMUserAccount::saveUserAccount() {
  // Updates still on their way when the account was removed (a self info, a
  // registration) must not write its record and keychain item back.
  if (isRemoved_) return;
  if (oAuth2Authentication_) {
    KTMOAuth2ViewControllerTouch::saveParamsToKeychainForName_authentication(oAuth2KeyChainName_, oAuth2Authentication_);
  } else {
    // A cleared authentication must not survive in the keychain.
    KTMOAuth2ViewControllerTouch::removeAuthFromKeychainForName(oAuth2KeyChainName_);
  }
  const auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setDictionary_forKey(settingsRecord(), userAccountSettingKey_);
  defaults->synchronize();
}

void KRMUserAccount::removeUserAccount() {
  isRemoved_ = true;
  deleteStore();
  KTMOAuth2ViewControllerTouch::removeAuthFromKeychainForName(oAuth2KeyChainName_);
  const auto defaults = plat::UserDefaults::standardUserDefaults();
  for (const std::string* key : {&userAccountSettingKey_, &associatedStoreKey_, &vexoSyncInfoKey_,
                                 &personsSyncInfoKey_, &conversationSyncInfoKey_}) {
    defaults->removeObjectForKey(*key);
  }
  defaults->synchronize();
}

void KRMUserAccount::initializeStore() { plat::files::createFolder(persistentDataStoreDirectory_, true); }

void KRMUserAccount::deleteStore() {
  if (!persistentDataStoreDirectory_.empty()) plat::files::removeItem(persistentDataStoreDirectory_);
  persistentDataStoreVersion_ = 0;
}

void KRMUserAccount::setPersistentDataStoreVersion(uint32_t version) {
  persistentDataStoreVersion_ = version;
  saveUserAccount();
}

std::optional<plat::Dictionary> KRMUserAccount::loadAssociatedStoreDictionary() {
  return plat::UserDefaults::standardUserDefaults()->dictionaryForKey(associatedStoreKey_);
}

void KRMUserAccount::saveAssociatedStoreDictionary(const plat::Dictionary& dictionary) {
  const auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setDictionary_forKey(dictionary, associatedStoreKey_);
  defaults->synchronize();
}

void KRMUserAccount::setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(
    const std::shared_ptr<CPBClientGetSelfInfoResponse>& response, int64_t serverTimeSkewMicros, bool* outDidChangeDnd) {
  if (outDidChangeDnd) *outDidChangeDnd = false;
  if (!response) return;
  selfInfoMonotonicNanos_ = plat::Clock::monotonicNanos();
  // Presence tests first: reading an absent sub-message would create it.
  if (response->hasSelfEntity()) {
    const auto self = response->selfEntity();
    if (self->hasId_p()) terrelId_ = self->id_p()->terrelId();
    if (self->hasProperties()) {
      const auto properties = self->properties();
      displayName_ = properties->displayName();
      firstName_ = properties->firstName();
      avatarUrlSuffix_ = KRCSchemeRelativeURLString(properties->photoUrl());
      isKavoraVexoAccount_ = properties->type() == CPBClientEntityProperties_ProfileTypeVexoUser;
    } else {
      displayName_.clear();
      firstName_.clear();
      avatarUrlSuffix_.clear();
      isKavoraVexoAccount_ = false;
    }
  }
  isMinor_ = response->isKnownMinor();
  const auto bits = response->configurationBitArray();
  for (uint32_t i = 0; bits && i < bits->count(); ++i) {
    const auto bit = bits->objectAtIndexAs<CPBClientConfigurationBit>(i);
    if (bit && bit->configurationBitType() == CPBClientConfigurationBitTypeChatWithCirclesAccepted) {
      isChatWithCirclesAccepted_ = bit->value();
      break;
    }
  }
  serverTimeSkew_ = serverTimeSkewMicros;
  if (response->hasDndState()) {
    const uint64_t serverTime = response->hasResponseHeader() ? response->responseHeader()->currentServerTime() : 0;
    const bool changed = updateWithServerDndState_serverTimestamp(response->dndState(), serverTime);
    if (outDidChangeDnd) *outDidChangeDnd = changed;
  }
  saveUserAccount();
}

void KRMUserAccount::processSelfPresenceNotification_serverTimestamp_outDidChangeDnd(
    const std::shared_ptr<CPBClientSelfPresenceNotification>& notification, uint64_t serverTimestamp,
    bool* outDidChangeDnd) {
  if (outDidChangeDnd) *outDidChangeDnd = false;
  if (!notification || !notification->hasDndState()) return;
  const bool changed = updateWithServerDndState_serverTimestamp(notification->dndState(), serverTimestamp);
  if (outDidChangeDnd) *outDidChangeDnd = changed;
  saveUserAccount();
}

bool KRMUserAccount::updateWithServerDndState_serverTimestamp(const std::shared_ptr<CPBClientDndState>& state,
                                                              uint64_t serverTimestamp) {
  const plat::Date now = plat::Date::now();
  plat::Date expiry = now;
  if (state && state->hasDoNotDisturb() && state->doNotDisturb()) {
    // In doubles: the two 64-bit values may lie on either side of each other.
    const double seconds =
        (static_cast<double>(state->expirationTimestamp()) - static_cast<double>(serverTimestamp)) / 1000000.0;
    expiry = plat::Date::dateWithTimeIntervalSince1970(now.timeIntervalSince1970() + seconds);
  }
  const double nowSeconds = now.timeIntervalSince1970();
  if (nowSeconds >= doNotDisturbLocalExpirationTimestamp_.timeIntervalSince1970() &&
      nowSeconds >= expiry.timeIntervalSince1970()) {
    return false;
  }
  doNotDisturbLocalExpirationTimestamp_ = expiry;
  return true;
}

void KRMUserAccount::setDoNotDisturbDuration(double seconds) {
  doNotDisturbLocalExpirationTimestamp_ = plat::Date::dateWithTimeIntervalSinceNow(std::isfinite(seconds) ? seconds : 0);
  saveUserAccount();
}

void KRMUserAccount::setDoNotDisturbLocalExpirationTimestamp(const plat::Date& date) {
  doNotDisturbLocalExpirationTimestamp_ = date;
  saveUserAccount();
}

void KRMUserAccount::setDeviceRegistrationWithResponse_deviceToken(
    const std::shared_ptr<CPBClientRegisterDeviceResponse>& response, const plat::Data& deviceToken) {
  lastDeviceRegistrationToken_ = deviceToken;
  uint64_t serverTime = 0;
  if (response && response->hasResponseHeader()) serverTime = response->responseHeader()->currentServerTime();
  // Server time in microseconds fits 63 bits for the next 290,000 years; a
  // larger value is garbage and saturates rather than turning negative.
  lastDeviceRegistrationTimestamp_ = serverTime > static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                                                    : static_cast<int64_t>(serverTime);
  if (response && response->hasFullJid()) {
    fullJid_ = response->fullJid();
  } else {
    KRCLogFailure("Got nil fullJid from server.");
    fullJid_.clear();
  }
  saveUserAccount();
}

void KRMUserAccount::setIsChatWithCirclesAccepted(bool accepted) {
  isChatWithCirclesAccepted_ = accepted;
  saveUserAccount();
}

void KRMUserAccount::setVerifiedE164PhoneNumber(const std::string& number) {
  verifiedE164PhoneNumber_ = number;
  std::weak_ptr<KRMUserAccount> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnSyncQueue([weak, number] {
    if (auto self = weak.lock()) self->syncVerifiedE164PhoneNumber_ = number;
  });
  saveUserAccount();
}

void KRMUserAccount::clearAuthentication() {
  oAuth2Authentication_.reset();
  saveUserAccount();
}

void KRMUserAccount::resetOAuth2Authentication(const std::shared_ptr<KTMOAuth2Authentication>& authentication) {
  oAuth2Authentication_ = authentication;
  isInvalidating_ = false;
  saveUserAccount();
}

int64_t KRMUserAccount::serverTimestampFromLocalClock() const {
  return KRCDateUtilities::serverTimestampInt64(plat::Date::now()) - serverTimeSkew_;
}

std::string KRMUserAccount::compactTerrelId() {
  if (compactTerrelId_.empty() && !terrelId_.empty()) compactTerrelId_ = KRCCompactTerrelId(terrelId_);
  return compactTerrelId_;
}

void KRMUserAccount::fetchAccessTokenWithCompletionHandler(AccessTokenHandler handler) {
  const auto authentication = oAuth2Authentication_;
  if (!authentication) {
    if (handler) handler(std::string(), plat::Error("com.kavora.KTMOAuth2", -1001, {}));
    return;
  }
  isRefreshingToken_ = true;
  authentication->primeForRefresh();
  std::weak_ptr<KRMUserAccount> weak = weak_from_this();
  authentication->authorizeRequest_completionHandler(
      nullptr, [weak, authentication, handler](const std::optional<plat::Error>& error) {
        if (handler) handler(authentication->accessToken().value_or(""), error.value_or(plat::Error()));
        if (auto self = weak.lock()) self->isRefreshingToken_ = false;
      });
}

void KRMUserAccount::invalidateAuthenticationWithRefreshToken(const std::string& token) {
  std::weak_ptr<KRMUserAccount> weak = weak_from_this();
  KRCSharedAsyncQueues()->dispatchOnMainQueue([weak, token] {
    auto self = weak.lock();
    if (!self) return;
    const std::string current = self->refreshToken();
    if (!current.empty() && current != token) return;  // a token replaced meanwhile
    if (self->isInvalidating_ || self->isRefreshingToken_) return;
    self->isInvalidating_ = true;
    if (auto root = self->root_.lock()) root->invalidateAuthenticationForUserAccount(self);
  });
}

std::string KRMUserAccount::appBundleId() { return rootAppBundleId_; }
std::string KRMUserAccount::locale() { return rootLocale_; }
std::string KRMUserAccount::majorVersion() { return rootMajorVersion_; }
int64_t KRMUserAccount::clientVersion() { return rootClientVersion_; }
std::string KRMUserAccount::resourcePrefix() { return rootResourcePrefix_; }
std::string KRMUserAccount::userAgent() { return rootUserAgent_; }

std::string KRMUserAccount::refreshToken() {
  const auto authentication = oAuth2Authentication_;
  return authentication ? authentication->refreshToken().value_or("") : std::string();
}

std::string KRMUserAccount::description() const {
  char duration[64];
  std::snprintf(duration, sizeof duration, "%f",
                doNotDisturbLocalExpirationTimestamp_.timeIntervalSince1970() - plat::Date::now().timeIntervalSince1970());
  return "KRMUserAccount(email: " + emailAddress_ + ") (doNotDisturbLocalExpirationDuration: " + duration + ")";
}

std::string KRMUserAccount::debugDescription() const {
  return description() + " (terrelId: " + terrelId_ + ") (isKavoraVexoAccount: " + (isKavoraVexoAccount_ ? "1" : "0") +
         ") (displayName: " + displayName_ + ") (firstName: " + firstName_ + ") (isMinor: " + (isMinor_ ? "1" : "0") + ")";
}
