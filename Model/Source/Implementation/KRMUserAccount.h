// One account as this device keeps it: who it is, a few profile values and
// flags, its sign-in (the refresh token lives in the keychain, never in the
// defaults), where its files and settings are stored, how far our clock is
// from the server's, when do-not-disturb ends here, which push token the
// server last accepted and the checked phone number. The account's API
// clients and XMPP connection ask it for tokens and client facts.
//
// Owned by its user client; lives on the main queue. Exceptions: the sync
// copy of the phone number belongs to the sync queue; the delegate getters
// are read from the clients' queues (the values they read are set before
// any client exists and never change); invalidation may be asked from any
// queue and hops to the main queue first.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Common/Source/KRMAssociatedStore.h"
#include "Model/Source/Implementation/Xmpp/KRMXmppConnection.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Foundation/Value.h"

class CPBClientDndState;
class CPBClientGetSelfInfoResponse;
class CPBClientRegisterDeviceResponse;
class CPBClientSelfPresenceNotification;
class KTMOAuth2Authentication;
class KRMUserAccount;

// What an account reads from the model root (the root implements it).
class KRMUserAccountRoot {
 public:
  virtual ~KRMUserAccountRoot() = default;
  virtual std::string appBundleId() const = 0;
  virtual std::string locale() const = 0;
  virtual std::string majorVersion() const = 0;
  virtual int64_t clientVersion() const = 0;
  virtual std::string resourcePrefix() const = 0;
  virtual std::string userAgent() const = 0;
  virtual std::string dataStoreDirectory() const = 0;
  virtual std::string clientId() const = 0;
  virtual std::string clientSecret() const = 0;
  // Main queue.
  virtual void invalidateAuthenticationForUserAccount(const std::shared_ptr<KRMUserAccount>& account) = 0;
};

class KRMUserAccount : public KRMNetworkApiDelegate,
                       public KRMAssociatedStoreOwner,
                       public std::enable_shared_from_this<KRMUserAccount> {
 public:
  static std::shared_ptr<KRMUserAccount> initNewWithOAuth2Authentication_root(
      const std::shared_ptr<KTMOAuth2Authentication>& authentication, const std::shared_ptr<KRMUserAccountRoot>& root);
  // Null when the stored record or keychain item is incomplete.
  static std::shared_ptr<KRMUserAccount> initPersistedWithKey_root(const std::string& persistenceKey,
                                                                   const std::shared_ptr<KRMUserAccountRoot>& root);
  ~KRMUserAccount() override;

  // Persistence.
  void saveUserAccount();
  void removeUserAccount();
  void initializeStore();
  void deleteStore();
  void setPersistentDataStoreVersion(uint32_t version);
  std::optional<plat::Dictionary> loadAssociatedStoreDictionary() override;
  void saveAssociatedStoreDictionary(const plat::Dictionary& dictionary) override;

  // Server data.
  void setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(const std::shared_ptr<CPBClientGetSelfInfoResponse>& response,
                                                              int64_t serverTimeSkewMicros, bool* outDidChangeDnd);
  void processSelfPresenceNotification_serverTimestamp_outDidChangeDnd(
      const std::shared_ptr<CPBClientSelfPresenceNotification>& notification, uint64_t serverTimestamp,
      bool* outDidChangeDnd);
  bool updateWithServerDndState_serverTimestamp(const std::shared_ptr<CPBClientDndState>& state,
                                                uint64_t serverTimestamp);
  void setDoNotDisturbDuration(double seconds);
  void setDoNotDisturbLocalExpirationTimestamp(const plat::Date& date);
  void setDeviceRegistrationWithResponse_deviceToken(const std::shared_ptr<CPBClientRegisterDeviceResponse>& response,
                                                     const plat::Data& deviceToken);
  void setIsChatWithCirclesAccepted(bool accepted);
  void setVerifiedE164PhoneNumber(const std::string& number);
  void clearAuthentication();
  void resetOAuth2Authentication(const std::shared_ptr<KTMOAuth2Authentication>& authentication);

  // Derived values.
  int64_t serverTimestampFromLocalClock() const;
  std::string compactTerrelId();

  // KRMNetworkApiDelegate.
  void fetchAccessTokenWithCompletionHandler(AccessTokenHandler handler) override;
  void invalidateAuthenticationWithRefreshToken(const std::string& refreshToken) override;
  std::string appBundleId();
  std::string locale();
  std::string majorVersion();
  int64_t clientVersion();
  std::string resourcePrefix() override;
  std::string userAgent();
  std::string emailAddress() override { return emailAddress_; }
  std::shared_ptr<KTMOAuth2Authentication> authorization() const { return oAuth2Authentication_; }
  std::string refreshToken() override;

  // Read-only properties.
  const std::string& persistenceKey() const { return persistenceKey_; }
  const std::string& persistentDataStoreDirectory() const { return persistentDataStoreDirectory_; }
  const std::string& persistentChatDataStoreUrl() const { return persistentChatDataStoreUrl_; }
  const std::string& persistentKVexoDataStoreUrl() const { return persistentKVexoDataStoreUrl_; }
  uint32_t persistentDataStoreVersion() const { return persistentDataStoreVersion_; }
  const std::string& terrelId() const { return terrelId_; }
  const std::string& fullJid() const { return fullJid_; }
  const std::string& displayName() const { return displayName_; }
  const std::string& firstName() const { return firstName_; }
  const std::string& avatarUrlSuffix() const { return avatarUrlSuffix_; }
  bool isKavoraVexoAccount() const { return isKavoraVexoAccount_; }
  bool isMinor() const { return isMinor_; }
  bool isChatWithCirclesAccepted() const { return isChatWithCirclesAccepted_; }
  const std::string& verifiedE164PhoneNumber() const { return verifiedE164PhoneNumber_; }
  // Sync queue only.
  const std::string& syncVerifiedE164PhoneNumber() const { return syncVerifiedE164PhoneNumber_; }
  const std::string& userAccountSettingKey() const { return userAccountSettingKey_; }
  const std::string& associatedStoreKey() const { return associatedStoreKey_; }
  const std::string& vexoSyncInfoKey() const { return vexoSyncInfoKey_; }
  const std::string& personsSyncInfoKey() const { return personsSyncInfoKey_; }
  const std::string& conversationSyncInfoKey() const { return conversationSyncInfoKey_; }
  const std::string& oAuth2KeyChainName() const { return oAuth2KeyChainName_; }
  const std::shared_ptr<KRMAssociatedStore>& associatedStore() const { return associatedStore_; }
  const std::shared_ptr<KTMOAuth2Authentication>& oAuth2Authentication() const { return oAuth2Authentication_; }
  const plat::Date& doNotDisturbLocalExpirationTimestamp() const { return doNotDisturbLocalExpirationTimestamp_; }
  const plat::Data& lastDeviceRegistrationToken() const { return lastDeviceRegistrationToken_; }
  int64_t lastDeviceRegistrationTimestamp() const { return lastDeviceRegistrationTimestamp_; }
  int64_t serverTimeSkew() const { return serverTimeSkew_; }
  // When the last self info was taken, in monotonic nanoseconds (memory
  // only: 0 until the first of this run).
  int64_t selfInfoMonotonicNanos() const { return selfInfoMonotonicNanos_; }
  void setSelfInfoMonotonicNanosForTesting(int64_t nanos) { selfInfoMonotonicNanos_ = nanos; }
  bool isInvalidating() const { return isInvalidating_; }

  std::string description() const;
  std::string debugDescription() const;

 private:
  KRMUserAccount() = default;
  void initBasicsUsingRoot_persistenceKey(const std::shared_ptr<KRMUserAccountRoot>& root, const std::string& key);
  plat::Dictionary settingsRecord() const;

  std::weak_ptr<KRMUserAccountRoot> root_;
  std::string persistenceKey_;
  std::string userAccountSettingKey_;
  std::string associatedStoreKey_;
  std::string vexoSyncInfoKey_;
  std::string personsSyncInfoKey_;
  std::string conversationSyncInfoKey_;
  std::string oAuth2KeyChainName_;
  std::string emailAddress_;
  std::string terrelId_;
  std::string compactTerrelId_;
  std::string fullJid_;
  std::string displayName_;
  std::string firstName_;
  std::string avatarUrlSuffix_;
  bool isKavoraVexoAccount_ = false;
  bool isMinor_ = false;
  bool isChatWithCirclesAccepted_ = false;
  std::shared_ptr<KTMOAuth2Authentication> oAuth2Authentication_;
  // Both are read on the main queue after the hop, but the token fetch ends
  // where the OAuth library calls back: atomic so neither side tears.
  std::atomic<bool> isInvalidating_{false};
  std::atomic<bool> isRefreshingToken_{false};
  bool isRemoved_ = false;  // main queue
  std::shared_ptr<KRMAssociatedStore> associatedStore_;
  plat::Date doNotDisturbLocalExpirationTimestamp_ = plat::Date::dateWithTimeIntervalSince1970(0);
  plat::Data lastDeviceRegistrationToken_;
  int64_t lastDeviceRegistrationTimestamp_ = 0;
  std::string verifiedE164PhoneNumber_;
  std::string syncVerifiedE164PhoneNumber_;
  std::string persistentDataStoreDirectory_;
  std::string persistentChatDataStoreUrl_;
  std::string persistentKVexoDataStoreUrl_;
  uint32_t persistentDataStoreVersion_ = 0;
  int64_t serverTimeSkew_ = 0;
  int64_t selfInfoMonotonicNanos_ = 0;
  // Frozen at creation: the delegate getters are read off the main queue.
  std::string rootAppBundleId_, rootLocale_, rootMajorVersion_, rootResourcePrefix_, rootUserAgent_;
  int64_t rootClientVersion_ = 0;
};

// Whether a device registration made at `lastRegistrationMicros` (server
// clock) still counts as recent at `nowMicros`; an unchanged token is then
// not registered again.
bool KRMDeviceRegistrationIsRecent(int64_t nowMicros, int64_t lastRegistrationMicros);
inline constexpr int64_t kKRMDeviceRegistrationRecencyMicros = 86399LL * 1000000LL;
