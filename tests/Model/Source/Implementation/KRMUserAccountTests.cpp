/*
 * Checks that an account object and its stored state agree: a record in the user defaults, a
 * keychain item and a folder on disk, all found through one persistence key. The tests create an
 * account, feed it server responses, and often restore a second object from the key to see what
 * was really saved. No test calls a save method, so what a restored object shows was written by
 * the setters themselves. Standard defaults are shared by the whole process, so the fixture
 * empties them around each test, while the folder and fake root are new each time.
 */
#include "Model/Source/Implementation/KRMUserAccount.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCDateUtilities.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using rellix::test::FakeAccountRoot;
using rellix::test::makeAuthentication;

class KRMUserAccountTest : public ::testing::Test {
 protected:
  // The defaults are emptied before the root exists, so records left by an earlier test cannot be
  // picked up. The root is made here because its data path depends on the temporary home.
  void SetUp() override {
    plat::UserDefaults::resetStandardUserDefaults();
    root = std::make_shared<FakeAccountRoot>(home.path() + "/data");
  }
  void TearDown() override { plat::UserDefaults::resetStandardUserDefaults(); }

  // A persisted account with a known id, ready to be restored.
  std::shared_ptr<KRMUserAccount> savedAccount() {
    // The order matters: the new account has no account id yet, and a record with an empty id is
    // refused on restore. The self info below supplies the id, with zero skew and no interest in
    // whether do-not-disturb changed, hence the null out pointer.
    auto account = KRMUserAccount::initNewWithOAuth2Authentication_root(makeAuthentication("a@example.com", "rt1"), root);
    auto response = CPBClientGetSelfInfoResponse::message();
    auto self = CPBClientEntity::message();
    auto id = CPBClientParticipantId::message();
    id->setTerrelId("1234");
    self->setId_p(id);
    response->setSelfEntity(self);
    account->setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(response, 0, nullptr);
    return account;
  }

  // Declared before the root so that it is destroyed after it: members go in reverse order, and
  // the folder must outlast the object that points into it.
  rellix::test::TemporaryHome home;
  std::shared_ptr<FakeAccountRoot> root;
};

TEST_F(KRMUserAccountTest, ANewAccountDerivesEveryNameFromItsKeyAndIsSavedAtOnce) {
  auto account = KRMUserAccount::initNewWithOAuth2Authentication_root(makeAuthentication("a@example.com", "rt1"), root);
  ASSERT_TRUE(account);
  const std::string& key = account->persistenceKey();
  // A search from position 0 can match only at the start, so this is a prefix test. The rest of
  // the key is left open, and the names below are built from whatever it is.
  EXPECT_EQ(key.rfind("a@example.com-", 0), 0u);
  // The names are spelled out here instead of being shared with the code under test. A changed
  // prefix would leave existing records unreachable, and these literals make such a change fail.
  EXPECT_EQ(account->userAccountSettingKey(), "UserAccountSettingKey[" + key + "]");
  EXPECT_EQ(account->conversationSyncInfoKey(), "KRMConversationSyncInfo[" + key + "]");
  EXPECT_EQ(account->oAuth2KeyChainName(), "KRMOAuth2KeyChainName[" + key + "]");
  EXPECT_EQ(account->persistentChatDataStoreUrl(), home.path() + "/data/" + key + "/KRMChatDataStore.sqllite");
  // The suffix is the photo address without its scheme, so with no photo only the two slashes
  // remain.
  EXPECT_EQ(account->avatarUrlSuffix(), "//");
  const auto record = plat::UserDefaults::standardUserDefaults()->dictionaryForKey(account->userAccountSettingKey());
  ASSERT_TRUE(record);
  // Adding or dropping a stored entry changes this count. A new entry also needs a default on
  // restore, since older records will lack it.
  EXPECT_EQ(record->size(), 15u);
  EXPECT_TRUE(KTMOAuth2ViewControllerTouch::authForKavoraFromKeychainForName_clientID_clientSecret(
      account->oAuth2KeyChainName(), root->clientId(), root->clientSecret()));
  EXPECT_EQ(account->userAgent(), root->userAgent());
}

TEST_F(KRMUserAccountTest, RestoreKeepsValuesAndGivesDefaultsForMissingEntries) {
  std::string key;
  {
    auto account = savedAccount();
    account->setVerifiedE164PhoneNumber("+15550100");
    key = account->persistenceKey();
  }
  // Drop three entries, as an older record would lack them.
  auto defaults = plat::UserDefaults::standardUserDefaults();
  // This is a copy; the erasures take effect only when it is written back under the same key.
  auto record = *defaults->dictionaryForKey("UserAccountSettingKey[" + key + "]");
  record.erase("DoNotDisturbLocalExpirationTimestampKey");
  record.erase("LastDeviceRegistrationTokenKey");
  record.erase("DisplayNameKey");
  defaults->setDictionary_forKey(record, "UserAccountSettingKey[" + key + "]");
  auto restored = KRMUserAccount::initPersistedWithKey_root(key, root);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->emailAddress(), "a@example.com");
  EXPECT_EQ(restored->terrelId(), "1234");
  EXPECT_EQ(restored->verifiedE164PhoneNumber(), "+15550100");
  // A missing expiry reads as the 1970 epoch, which is long past, so do-not-disturb counts as off.
  EXPECT_EQ(restored->doNotDisturbLocalExpirationTimestamp().timeIntervalSince1970(), 0);
  EXPECT_TRUE(restored->lastDeviceRegistrationToken().empty());
  EXPECT_EQ(restored->displayName(), "");
  EXPECT_EQ(restored->refreshToken(), "rt1");
}

TEST_F(KRMUserAccountTest, IncompleteRecordsAreNotRestored) {
  struct Case {
    const char* name;
    // A plain function pointer, which only lambdas without captures convert to; each one therefore
    // gets the key as an argument and looks up the defaults itself.
    void (*spoil)(const std::string& key);
  };
  const Case cases[] = {
      {"no e-mail address",
       [](const std::string& key) {
         auto d = plat::UserDefaults::standardUserDefaults();
         auto r = *d->dictionaryForKey("UserAccountSettingKey[" + key + "]");
         r.erase("EmailAddressKey");
         d->setDictionary_forKey(r, "UserAccountSettingKey[" + key + "]");
       }},
      {"no account id",
       [](const std::string& key) {
         auto d = plat::UserDefaults::standardUserDefaults();
         auto r = *d->dictionaryForKey("UserAccountSettingKey[" + key + "]");
         // The entry stays but is empty, which must be refused just like a missing one.
         r["UserIdKey"] = plat::Value(std::string());
         d->setDictionary_forKey(r, "UserAccountSettingKey[" + key + "]");
       }},
      {"no keychain item",
       [](const std::string& key) {
         KTMOAuth2ViewControllerTouch::removeAuthFromKeychainForName("KRMOAuth2KeyChainName[" + key + "]");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = savedAccount()->persistenceKey();
    // Restoring must work before the damage, or the refusal afterwards would prove nothing about
    // the entry that was spoiled.
    ASSERT_TRUE(KRMUserAccount::initPersistedWithKey_root(key, root));
    c.spoil(key);
    EXPECT_FALSE(KRMUserAccount::initPersistedWithKey_root(key, root));
  }
}

TEST_F(KRMUserAccountTest, ServerDoNotDisturbStates) {
  auto account = savedAccount();
  auto off = CPBClientDndState::message();
  off->setDoNotDisturb(false);
  // Off before and after: nothing changes.
  EXPECT_FALSE(account->updateWithServerDndState_serverTimestamp(off, 5));
  // On for an hour from the server's point of view.
  auto on = CPBClientDndState::message();
  on->setDoNotDisturb(true);
  // Server times are in microseconds: expiry minus server time is 3,600,000,000, or 3600 seconds.
  // That remainder is added to the local clock, so the server's absolute time never has to match
  // the device's.
  on->setExpirationTimestamp(1000 + 3600000000LL);
  EXPECT_TRUE(account->updateWithServerDndState_serverTimestamp(on, 1000));
  const double ahead =
      account->doNotDisturbLocalExpirationTimestamp().timeIntervalSince1970() - plat::Date::now().timeIntervalSince1970();
  EXPECT_NEAR(ahead, 3600, 5);
  // Off while the local expiry lies ahead: ends now.
  EXPECT_TRUE(account->updateWithServerDndState_serverTimestamp(off, 5));
  // The clock is read again after the update, so an expiry set to the moment of the update cannot
  // be later than it.
  EXPECT_LE(account->doNotDisturbLocalExpirationTimestamp().timeIntervalSince1970(),
            plat::Date::now().timeIntervalSince1970());
  // Server times beyond INT64_MAX in the difference stay finite.
  auto far = CPBClientDndState::message();
  far->setDoNotDisturb(true);
  // The difference is about -2.8e19, which fits no 64-bit integer. Only finiteness is checked, as
  // no particular expiry is meaningful here.
  far->setExpirationTimestamp(INT64_MIN);
  account->updateWithServerDndState_serverTimestamp(far, UINT64_MAX);
  EXPECT_TRUE(std::isfinite(account->doNotDisturbLocalExpirationTimestamp().timeIntervalSince1970()));
}

TEST_F(KRMUserAccountTest, SkewMovesTheServerClockBack) {
  auto account = savedAccount();
  auto response = CPBClientGetSelfInfoResponse::message();
  // The response has no self entity, yet the skew is still taken. A positive skew means the local
  // clock is ahead: 2,000,000 microseconds is two seconds, subtracted from local time. The
  // tolerance of half a second covers the gap between the two clock reads.
  account->setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(response, 2000000, nullptr);
  const int64_t local = KRCDateUtilities::serverTimestampInt64(plat::Date::now());
  EXPECT_NEAR(static_cast<double>(local - account->serverTimestampFromLocalClock()), 2000000.0, 500000.0);
}

TEST_F(KRMUserAccountTest, SelfInfoTakesProfileAndTheCirclesBit) {
  auto account = savedAccount();
  auto response = CPBClientGetSelfInfoResponse::message();
  auto self = CPBClientEntity::message();
  auto id = CPBClientParticipantId::message();
  id->setTerrelId("99");
  self->setId_p(id);
  auto properties = CPBClientEntityProperties::message();
  properties->setDisplayName("Ann Example");
  properties->setFirstName("Ann");
  properties->setPhotoUrl("https://photos.example/a.jpg");
  properties->setType(CPBClientEntityProperties_ProfileTypeVexoUser);
  self->setProperties(properties);
  response->setSelfEntity(self);
  response->setIsKnownMinor(true);
  auto bit = CPBClientConfigurationBit::message();
  bit->setConfigurationBitType(CPBClientConfigurationBitTypeChatWithCirclesAccepted);
  bit->setValue(true);
  response->configurationBitArray()->addObject(bit);
  // Starts as true so that the false below shows that the method wrote to it.
  bool changed = true;
  account->setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(response, 7, &changed);
  EXPECT_FALSE(changed);
  EXPECT_EQ(account->terrelId(), "99");
  EXPECT_EQ(account->avatarUrlSuffix(), "//photos.example/a.jpg");
  EXPECT_TRUE(account->isKavoraVexoAccount());
  EXPECT_TRUE(account->isMinor());
  EXPECT_TRUE(account->isChatWithCirclesAccepted());
  auto restored = KRMUserAccount::initPersistedWithKey_root(account->persistenceKey(), root);
  ASSERT_TRUE(restored);
  EXPECT_EQ(restored->firstName(), "Ann");
  EXPECT_EQ(restored->serverTimeSkew(), 7);
}

TEST_F(KRMUserAccountTest, DeviceRegistrationIsKeptAndAMissingJidIsEmpty) {
  auto account = savedAccount();
  auto response = CPBClientRegisterDeviceResponse::message();
  auto header = CPBClientResponseHeader::message();
  header->setCurrentServerTime(1700000000000000ULL);
  response->setResponseHeader(header);
  // Without a full JID in the response the account holds an empty string, while the registration
  // time still comes from the header's server time.
  account->setDeviceRegistrationWithResponse_deviceToken(response, {1, 2, 3});
  EXPECT_EQ(account->fullJid(), "");
  EXPECT_EQ(account->lastDeviceRegistrationTimestamp(), 1700000000000000LL);
  response->setFullJid("a@chat/res1");
  account->setDeviceRegistrationWithResponse_deviceToken(response, {1, 2, 3});
  auto restored = KRMUserAccount::initPersistedWithKey_root(account->persistenceKey(), root);
  EXPECT_EQ(restored->fullJid(), "a@chat/res1");
  EXPECT_EQ(restored->lastDeviceRegistrationToken(), (plat::Data{1, 2, 3}));
  EXPECT_EQ(restored->lastDeviceRegistrationTimestamp(), 1700000000000000LL);
}

TEST(KRMDeviceRegistrationRecencyTest, TheBoundIsADayOfMicroseconds) {
  const int64_t now = 1700000000000000LL;
  // A minute is 60,000,000 microseconds, well inside the bound. The bound itself still counts as
  // recent and one microsecond more does not. For INT64_MIN the plain subtraction would overflow a
  // signed 64-bit value, so the comparison has to cope with that.
  struct Case {
    int64_t last;
    bool recent;
  } cases[] = {
      {now, true},
      {now - 60LL * 1000000, true},  // a minute ago: the old bound in the wrong unit said "long ago"
      {now - kKRMDeviceRegistrationRecencyMicros, true},
      {now - kKRMDeviceRegistrationRecencyMicros - 1, false},
      {0, false},
      {INT64_MIN, false},
      {now + 5, true},  // the clock went back
  };
  for (const Case& c : cases) EXPECT_EQ(KRMDeviceRegistrationIsRecent(now, c.last), c.recent) << c.last;
}

TEST_F(KRMUserAccountTest, RemoveLeavesNothingBehind) {
  auto account = savedAccount();
  account->initializeStore();
  // The folder must exist first, or its absence after the removal would say nothing. The entries
  // written below serve the same purpose for the defaults.
  ASSERT_TRUE(plat::files::isFolder(account->persistentDataStoreDirectory()));
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setDictionary_forKey({{"x", plat::Value(int64_t(1))}}, account->personsSyncInfoKey());
  account->associatedStore()->setInt_forKey(3, "k");
  account->removeUserAccount();
  EXPECT_FALSE(plat::files::exists(account->persistentDataStoreDirectory()));
  // The names are asked of the account after its removal, so it must still know its keys then.
  for (const auto& key : {account->userAccountSettingKey(), account->associatedStoreKey(), account->personsSyncInfoKey(),
                          account->vexoSyncInfoKey(), account->conversationSyncInfoKey()}) {
    EXPECT_TRUE(defaults->objectForKey(key).isNull()) << key;
  }
  auto item = KTMOAuth2ViewControllerTouch::authForKavoraFromKeychainForName_clientID_clientSecret(
      account->oAuth2KeyChainName(), root->clientId(), root->clientSecret());
  // Either outcome is accepted: no keychain item, or one that can no longer authorize.
  EXPECT_FALSE(item && item->canAuthorize());
}

TEST_F(KRMUserAccountTest, OnlyTheFirstRejectionOfTheCurrentTokenReachesTheRoot) {
  auto account = savedAccount();
  account->invalidateAuthenticationWithRefreshToken("an-old-token");  // replaced meanwhile: ignored
  account->invalidateAuthenticationWithRefreshToken("rt1");
  account->invalidateAuthenticationWithRefreshToken("rt1");
  EXPECT_EQ(root->invalidations, 0);  // hops to the main queue first
  rellix::test::pumpMainQueue();
  EXPECT_EQ(root->invalidations, 1);
  // A new token makes the account ready to report again: the two rejections of "rt1" counted once,
  // and the first of "rt2" brings the total to 2.
  account->resetOAuth2Authentication(makeAuthentication("a@example.com", "rt2"));
  account->invalidateAuthenticationWithRefreshToken("rt2");
  rellix::test::pumpMainQueue();
  EXPECT_EQ(root->invalidations, 2);
}

}  // namespace
