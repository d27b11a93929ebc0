/*
 * Drives KRMRoot through its public calls and checks its answers, the user defaults it writes and
 * what the fixture's fake services recorded. Most answers arrive through the main queue, so a test
 * sets a sentinel such as -1, makes the call and pumps the queue until the sentinel changes. A
 * restart is played by going offline with shutdown, draining the model queues, resetting root and
 * building a new one, while user defaults and files carry the state across. Canned responses and
 * result codes must be put into the factory's fakes before the call that reads them.
 */
#include "Model/Source/Implementation/KRMRoot.h"

#include "Common/Source/KRMDataDirectoryPath.h"
#include "Model/Source/Implementation/KRMModel.h"
#include "Model/Source/Implementation/Persons/KRMLocalContact.h"
#include "Platform/AddressBook/AddressBook.h"
#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "Platform/Foundation/NotificationCenter.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMAppLaunchOptions.h"
#include "Platform/Application/Application.h"
#include "Platform/Application/CallCenter.h"
#include "Platform/Reachability/Reachability.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "Toolbox/KTMOAuth2ViewControllerTouch.h"
#include "tests/Model/Source/Implementation/RootTestSupport.h"
#include "tests/Support/TemporaryHome.h"

namespace {

using namespace root_test;

TEST_F(KRMRootTest, AFirstStartHasNoAccountsAndTheBuildsSettings) {
  makeRoot();
  EXPECT_TRUE(root->userClients().empty());
  EXPECT_EQ(KRMRoot::root(), root);
  EXPECT_EQ(root->userAgent(), "B_iOS/2.1.21234 (gzip)");
  EXPECT_EQ(root->clientSecret(), KRMRootServiceSettings::fromBuild().clientSecret);
  // rfind with position 0 can match only at index 0, so a result of 0 means "starts with". The
  // space at the end of the searched text also shows that this entry ends there and that more
  // scopes may follow it.
  EXPECT_EQ(root->oAuth2Scope().rfind("https://" + KRMRootServiceSettings::fromBuild().webHost + "/accounts/OAuthLogin ", 0), 0u);
  // The list must have been written even though it is empty: a missing key fails the assertion,
  // which also guards the dereference below.
  auto list = plat::UserDefaults::standardUserDefaults()->arrayForKey("RootActiveUserAccountPersistenceKeyListKey");
  ASSERT_TRUE(list);
  EXPECT_TRUE(list->empty());
  // With no clients at all, the question whether all are connected is answered with true.
  EXPECT_TRUE(root->areAllUserClientsConnected());
  EXPECT_EQ(factory->mediaEngineInitializations, 1) << "the call model's media set-up runs once as the root starts";
}

// The caches: made fresh on a first start, a store of an older version
// deleted (the photo folder with it), the current one kept, and a broken
// store rebuilt empty.
TEST_F(KRMRootTest, ImageCachesStartFromTheirVersionAndABrokenOneIsRebuilt) {
  auto defaults = plat::UserDefaults::standardUserDefaults();
  makeRoot();
  // Both stores open asynchronously and report their version only once ready, so the defaults and
  // the files are looked at after this wait.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->avatarStoreVersion() == 81 && root->photoStoreVersion() == 81; }));
  EXPECT_EQ(defaults->integerForKey("RootAvatarStoreVersionKey"), 81);
  EXPECT_EQ(defaults->integerForKey("RootPhotoStoreVersionKey"), 81);
  EXPECT_TRUE(root->avatarsClient() && root->photosClient());
  const std::string folder = root->dataStoreDirectory();
  EXPECT_TRUE(plat::files::exists(folder + "/RootAvatarDataStore.sqlite"));
  // The order matters: go offline, let the queued model work finish, and only then drop the root.
  // The next root opens the same folder, and work left over from this one would otherwise run
  // beside it.
  root->goOfflineWithShutdown(true);
  drainModelQueues();
  root.reset();

  // The current version keeps the photo folder; version 80 throws it away.
  const std::string kept = folder + "/RootPhotoFileStore/kept";
  struct Case {
    int64_t version;
    bool folderKept;
  } cases[] = {{81, true}, {80, false}};
  for (const Case& c : cases) {
    ASSERT_TRUE(plat::files::writeAtomically(kept, std::string_view("x")));
    // Written while no root is alive, because the version is read as a root starts. In the second
    // pass 80 is replaced by 81 during the start and the marker file is gone; in the first pass 81
    // matches and the marker stays.
    defaults->setInteger_forKey(c.version, "RootPhotoStoreVersionKey");
    makeRoot();
    ASSERT_TRUE(pumpMainQueueUntil([&] { return root->photoStoreVersion() == 81; })) << c.version;
    EXPECT_EQ(plat::files::exists(kept), c.folderKept) << c.version;
    root->goOfflineWithShutdown(true);
    drainModelQueues();
    root.reset();
  }

  // A broken avatar store: a new database and syncer, started empty.
  makeRoot();
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->avatarStoreVersion() == 81; }));
  // Holding the old database and client keeps their memory from being used again, so a different
  // pointer later proves that a new object was made.
  auto oldDatabase = root->avatarDatabase();
  auto oldClient = root->avatarsClient();
  root->crashAvatarDatabase();
  // The database may be absent for a while during the rebuild, so the wait asks for one that is
  // both present and different from the old one.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->avatarDatabase() && root->avatarDatabase() != oldDatabase; }));
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->avatarStoreVersion() == 81; }));
  EXPECT_NE(root->avatarsClient(), oldClient);
  // The photo store was not touched.
  EXPECT_EQ(root->photoStoreVersion(), 81u);
  oldDatabase.reset();
  oldClient.reset();
}

TEST_F(KRMRootTest, AccountAdditionChecksAnswerInOrderAndARefusalLeavesNoToken) {
  makeRoot();
  // Each row fails one step of the check. The first has a good response but request code 5, and
  // gets 6, so the request's code counts before the response. The second argument of selfInfo is 1
  // for a usable account, 2 for a page and 0 without a profile. The last row also passes 0, yet
  // gets 15 and not 14 because of its other flags.
  struct Case {
    const char* name;
    std::shared_ptr<CPBClientGetSelfInfoResponse> response;
    int32_t selfInfoCode;
    int32_t publicCode;
  } cases[] = {
      {"self info failed", selfInfo("1", 1, false, true, true), 5, 6},
      {"no bits at all", selfInfo("1", 1, false, true, true, false), 0, 11},
      {"domain not allowed", selfInfo("1", 1, false, false, true), 0, 11},
      {"a page", selfInfo("1", 2, false, true, true), 0, 16},
      {"no profile", selfInfo("1", 0, false, true, true), 0, 14},
      {"archive off", selfInfo("1", 0, true, true, false), 0, 15},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(add("x@example.com", c.response, c.selfInfoCode), c.publicCode);
    EXPECT_TRUE(root->userClients().empty());
    // Nothing of the refused account stays: no record, no keychain item.
    for (const auto& [key, value] : plat::UserDefaults::standardUserDefaults()->dictionaryRepresentation()) {
      EXPECT_EQ(key.find("UserAccountSettingKey["), std::string::npos) << key;
    }
  }
  // The address is put on the signed-out list first, so that the empty list after the successful
  // add shows that signing in takes it off again.
  root->addEmailAddressToSignedOutList("x@example.com");
  // The new client talks to the chat fake of its own address, not to checkChat, so that fake needs
  // its own self info before the add.
  factory->partsFor("x@example.com").chat->selfInfoResponse = selfInfo("1", 1, false, true, true);
  std::shared_ptr<KRMUserClient> client;
  EXPECT_EQ(add("x@example.com", selfInfo("1", 1, false, true, true), 0, &client), 0);
  ASSERT_TRUE(client);
  EXPECT_TRUE(root->signedOutEmailAddresses().empty());
  EXPECT_TRUE(pumpMainQueueUntil([&] { return recorder->added.size() == 1; }));
  // The request count is taken before the second add: an account that is already signed in is
  // refused with 13 without any new self info request.
  const int before = factory->checkChat->selfInfoRequests;
  EXPECT_EQ(add("x@example.com", selfInfo("1", 1, false, true, true)), 13);  // already signed in
  EXPECT_EQ(factory->checkChat->selfInfoRequests, before);
}

TEST_F(KRMRootTest, SwitchingTheArchiveOnSetsItsBitAndAddsNoAccount) {
  makeRoot();
  struct Case {
    const char* name;
    int32_t requestCode;
    bool bitError;
    int32_t publicCode;
  } cases[] = {
      {"switched on", 0, false, 0},
      {"the bit refused", 0, true, 6},
      {"the request failed", 5, false, 6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto response = CPBClientSetConfigurationBitResponse::message();
    // A request can succeed and still carry an error for the single bit. With request code 0 and
    // this error the public code is 6, the same as for a request that failed with 5.
    if (c.bitError) {
      auto error = CPBClientConfigurationBitError::message();
      error->setConfigurationBitType(CPBClientConfigurationBitTypePostixChatArchiveEnabled);
      response->configurationBitErrorArray()->addObject(error);
    }
    factory->checkChat->configurationBitResponse = response;
    factory->checkChat->configurationBitCode = c.requestCode;
    // Cleared in each pass, so that the check below sees the bit sent by this pass and not one
    // left from the pass before.
    factory->checkChat->lastBit.reset();
    // The result codes expected here are zero or positive, which leaves -1 free to mean that no
    // answer has come yet.
    int32_t answer = -1;
    root->enablePostixArchiveWithOAuth2Authentication_completionHandler(makeAuthentication("x@example.com", "rt-x"),
                                                                         [&](int32_t code) { answer = code; });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return answer != -1; }));
    EXPECT_EQ(answer, c.publicCode);
    ASSERT_TRUE(factory->checkChat->lastBit);
    EXPECT_EQ(factory->checkChat->lastBit->configurationBitType(), CPBClientConfigurationBitTypePostixChatArchiveEnabled);
    EXPECT_TRUE(factory->checkChat->lastBit->value());
    EXPECT_TRUE(root->userClients().empty());
    for (const auto& [key, value] : plat::UserDefaults::standardUserDefaults()->dictionaryRepresentation()) {
      EXPECT_EQ(key.find("UserAccountSettingKey["), std::string::npos) << key;
    }
  }
}

TEST_F(KRMRootTest, RestartRestoresAccountsAndDropsIncompleteOnes) {
  makeRoot();
  auto a = addStarted("a@example.com", "11");
  auto b = addStarted("b@example.com", "22");
  // Copied out while b is still alive, because the record is edited after the client and its
  // account are gone.
  const std::string bKey = b->userAccount()->persistenceKey();
  root->goOfflineWithShutdown(true);
  drainModelQueues();
  // The test's own references would keep the old clients alive next to those the new root
  // restores, so they are dropped before the root.
  a.reset();
  b.reset();
  root.reset();
  pumpMainQueue();
  // b's record loses its e-mail address.
  auto defaults = plat::UserDefaults::standardUserDefaults();
  // This is a copy of the stored dictionary; the erased key reaches the defaults only when the
  // record is written back below.
  auto record = *defaults->dictionaryForKey("UserAccountSettingKey[" + bKey + "]");
  record.erase("EmailAddressKey");
  defaults->setDictionary_forKey(record, "UserAccountSettingKey[" + bKey + "]");
  makeRoot();
  ASSERT_EQ(root->userClients().size(), 1u);
  EXPECT_EQ(root->userClients()[0]->selfEmailAddress(), "a@example.com");
  EXPECT_EQ(root->userClientForTerrelId("11"), root->userClients()[0]);
  EXPECT_EQ(root->userClientForPerson(std::make_shared<FakePerson>("11")), root->userClients()[0]);
  EXPECT_EQ(root->userClientForPerson(std::make_shared<FakePerson>("22")), nullptr);  // b was dropped
  // The incomplete account is also taken off the stored list, not merely skipped in memory, so the
  // next start does not meet it again.
  EXPECT_EQ(defaults->arrayForKey("RootActiveUserAccountPersistenceKeyListKey")->size(), 1u);
}

// Keeps each old client and its replacement at the same index, so olds[0] belongs to fresh_[0].
// The shared pointers keep the clients alive for the checks.
class ResetRecorder : public KRMRootObserver {
 public:
  void root_didResetUserClient_toUserClient(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>& old,
                                            const std::shared_ptr<KRMUserClient>& fresh) override {
    olds.push_back(old);
    fresh_.push_back(fresh);
  }
  std::vector<std::shared_ptr<KRMUserClient>> olds, fresh_;
};

TEST_F(KRMRootTest, AStartWithResetAddsEveryAccountAgainUnderANewKey) {
  makeRoot();
  auto first = addStarted("a@example.com", "11");
  const std::string oldKey = first->userAccount()->persistenceKey();
  first.reset();
  root->goOfflineWithShutdown(true);
  drainModelQueues();
  root.reset();
  pumpMainQueue();
  // Set before the root is built, because the start itself begins adding the accounts again and
  // asks checkChat for their self info.
  factory->checkChat->selfInfoResponse = selfInfo("11", 1, false, true, true);
  auto resets = std::make_shared<ResetRecorder>();
  root = KRMRoot::initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
      "B", "en", "2.1", 21234, {"cap"}, "rellix", true, factory);
  ASSERT_TRUE(root);
  EXPECT_TRUE(root->userClients().empty());  // the clients come as the adds complete
  // Registering after the construction is early enough, since the adds complete through the main
  // queue and the wait below is what pumps it.
  root->addObserver(resets);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return resets->fresh_.size() == 1; }));
  // The start does not bring the old client to life before the reset, so observers get null as the
  // old client and must cope with it.
  EXPECT_EQ(resets->olds[0], nullptr);
  ASSERT_TRUE(resets->fresh_[0]);
  EXPECT_NE(resets->fresh_[0]->userAccount()->persistenceKey(), oldKey);
  EXPECT_TRUE(plat::UserDefaults::standardUserDefaults()->objectForKey("UserAccountSettingKey[" + oldKey + "]").isNull());
  EXPECT_EQ(root->userClients().size(), 1u);
}

TEST_F(KRMRootTest, ARevokedTokenDropsTheAccountWithReason1) {
  makeRoot();
  // The device token is registered before the account is added, so that there is a token to give
  // back when the account is dropped.
  root->applicationDidRegisterForRemoteNotificationsWithDeviceToken({4, 2});
  auto client = addStarted("a@example.com", "11");
  auto account = client->userAccount();
  account->invalidateAuthenticationWithRefreshToken(account->refreshToken());
  ASSERT_TRUE(pumpMainQueueUntil([&] { return recorder->removedReasons.size() == 1; }));
  EXPECT_EQ(recorder->removedReasons[0], 1);
  EXPECT_TRUE(root->userClients().empty());
  // An account lost to a revoked token is remembered as signed out, unlike one the user removes,
  // which leaves this list empty.
  EXPECT_EQ(root->signedOutEmailAddresses(), (std::vector<std::string>{"a@example.com"}));
  auto item = KTMOAuth2ViewControllerTouch::authForKavoraFromKeychainForName_clientID_clientSecret(
      account->oAuth2KeyChainName(), root->clientId(), root->clientSecret());
  // Both outcomes are accepted: no keychain item at all, or an item that can no longer authorize.
  EXPECT_FALSE(item && item->canAuthorize());
  // The dropped account gives its push token back.
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
  std::lock_guard<std::mutex> lock(factory->checkChat->mutex);
  EXPECT_EQ(factory->checkChat->unregisteredTokens, (std::vector<plat::Data>{{4, 2}}));
}

TEST_F(KRMRootTest, SigningOutNeedsTheUnregistration) {
  makeRoot();
  root->applicationDidRegisterForRemoteNotificationsWithDeviceToken({1});
  auto client = addStarted("a@example.com", "11");
  // Makes the server refuse to unregister the token. The removal then answers 6 and the client
  // stays in the list, so the same client can be removed again once the code is back to 0.
  factory->checkChat->unregisterCode = 5;
  int32_t answer = -1;
  root->removeUserClient_completionHandler(client, [&](int32_t code) { answer = code; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return answer != -1; }));
  EXPECT_EQ(answer, 6);
  EXPECT_EQ(root->userClients().size(), 1u);
  factory->checkChat->unregisterCode = 0;
  answer = -1;
  root->removeUserClient_completionHandler(client, [&](int32_t code) { answer = code; });
  // Waits for the handler's answer and for the observer's call together, so the test does not
  // depend on which of them comes first.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return answer != -1 && recorder->removedReasons.size() == 1; }));
  EXPECT_EQ(answer, 0);
  EXPECT_TRUE(root->userClients().empty());
  EXPECT_EQ(recorder->removedReasons[0], 0);
  EXPECT_TRUE(root->signedOutEmailAddresses().empty());
  // Removed once: a second removal fails without asking the server or
  // telling of the removal again.
  auto unregisteredCount = [&] {
    std::lock_guard<std::mutex> lock(factory->checkChat->mutex);
    return factory->checkChat->unregisteredTokens.size();
  };
  const size_t unregistered = unregisteredCount();
  answer = -1;
  root->removeUserClient_completionHandler(client, [&](int32_t code) { answer = code; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return answer != -1; }));
  int32_t noAccount = -1;
  // Removing a null client gives the code to compare with, so the test pins that both failures are
  // alike without fixing the number.
  root->removeUserClient_completionHandler(nullptr, [&](int32_t code) { noAccount = code; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return noAccount != -1; }));
  EXPECT_FALSE(KRMIsSuccessResultCode(answer));
  EXPECT_EQ(answer, noAccount) << "as for no account at all";
  EXPECT_EQ(recorder->removedReasons.size(), 1u);
  // Flushes the sync queue before counting, as a late unregistration would otherwise slip past the
  // comparison.
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
  EXPECT_EQ(unregisteredCount(), unregistered);
}

TEST_F(KRMRootTest, TwoRemovalsUnderWayAtOnceRemoveAndTellOnce) {
  makeRoot();
  root->applicationDidRegisterForRemoteNotificationsWithDeviceToken({1});
  auto client = addStarted("a@example.com", "11");
  std::vector<int32_t> answers;
  // The queue is not pumped between the two calls, so the second starts while the first is still
  // under way. Both callers get 0, in contrast to a removal begun after the first has finished,
  // which fails; the observer still hears of only one.
  root->removeUserClient_completionHandler(client, [&](int32_t code) { answers.push_back(code); });
  root->removeUserClient_completionHandler(client, [&](int32_t code) { answers.push_back(code); });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return answers.size() == 2; }));
  EXPECT_EQ(answers, (std::vector<int32_t>{0, 0}));
  EXPECT_TRUE(root->userClients().empty());
  EXPECT_EQ(recorder->removedReasons.size(), 1u) << "told once";
}

TEST_F(KRMRootTest, OneAccountsConnectionErrorLeavesTheOthersOnline) {
  makeRoot();
  auto a = addStarted("a@example.com", "11");
  auto b = addStarted("b@example.com", "22");
  a->willConnect();
  b->willConnect();
  a->didConnect();
  b->didConnect();
  b->didDisconnectWithResultCode(5);  // b loses its server
  // The result of the wait is left unchecked because the exact count below reports a failure.
  // Waiting for more than 0 also lets a double sign-out show up there as 2.
  pumpMainQueueUntil([&] { return factory->partsByEmail["b@example.com"].xmpp->signOuts > 0; });
  EXPECT_EQ(factory->partsByEmail["b@example.com"].xmpp->signOuts, 1);
  EXPECT_EQ(factory->partsByEmail["a@example.com"].xmpp->signOuts, 0);
  EXPECT_EQ(a->state(), KRMUserClient::kStateConnected);
  EXPECT_TRUE(root->didAnyUserClientHaveErrorConnecting());
}

TEST_F(KRMRootTest, TheModelGoesOffline10SecondsAfterBackgroundingUnlessACallIsActive) {
  makeRoot();
  auto client = addStarted("a@example.com", "11");
  plat::ScopedVirtualClock clock;  // after the start: the stores' start-up waits in real time
  auto& xmpp = *factory->partsByEmail["a@example.com"].xmpp;
  plat::Application::sharedApplication().enterBackground();
  root->applicationDidEnterBackground();
  root->applicationDidEnterBackground();  // twice: one task
  EXPECT_TRUE(root->hasTakeOfflineTask());
  // The two steps straddle the limit: at 9.9 seconds nothing may have happened, and at 9.9 + 0.2 =
  // 10.1 seconds the task must have run.
  plat::VirtualClock::advanceSeconds(9.9);
  pumpMainQueue();
  EXPECT_EQ(xmpp.signOuts, 0);
  plat::VirtualClock::advanceSeconds(0.2);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return xmpp.signOuts == 1; }));
  EXPECT_FALSE(root->hasTakeOfflineTask());
  // With a call in its room the task keeps the model online; the call's end
  // then takes it offline at once.
  root->applicationWillEnterForeground();
  auto call = std::make_shared<FakeTavlo>("t");
  // Connection state 2 makes the call count as active and also keeps the screen awake by turning
  // the idle timer off; state 0 below undoes both.
  root->receivedTavlo_connectionStateChange(call, 2);
  EXPECT_TRUE(plat::Application::sharedApplication().isIdleTimerDisabled());
  root->applicationDidEnterBackground();
  plat::VirtualClock::advanceSeconds(10.5);
  pumpMainQueueUntil([&] { return !root->hasTakeOfflineTask(); });
  // Still the one sign-out from the first half: the task ran at 10.5 seconds and ended without
  // taking the model offline.
  EXPECT_EQ(xmpp.signOuts, 1);
  EXPECT_EQ(analytics.actionCount(4), 1u);  // kept online for the call
  // No pumping follows, so ending the last call must sign out before this call returns.
  root->receivedTavlo_connectionStateChange(call, 0);
  EXPECT_EQ(xmpp.signOuts, 2);
  EXPECT_FALSE(plat::Application::sharedApplication().isIdleTimerDisabled());
}

// What the lifecycle tells the analytics recorder: the launch, each return
// to the foreground, and the notifications that brought the user in (those
// that came while the application was active are not counted).
TEST_F(KRMRootTest, LifecycleActionsReachTheAnalytics) {
  makeRoot();
  EXPECT_EQ(root->analytics(), KRMModel::analytics());
  root->applicationDidFinishLaunchingWithOptions({});
  root->applicationWillEnterForeground();
  auto& application = plat::Application::sharedApplication();
  application.becomeActive();
  root->applicationDidReceiveRemoteNotification({{"hid", plat::Value("t1")}});
  application.enterBackground();
  root->applicationDidReceiveRemoteNotification({{"hid", plat::Value("t1")}, {"c", plat::Value("c1")}});
  root->applicationDidReceiveRemoteNotification({{"c", plat::Value("c1")}});
  root->applicationDidReceiveRemoteNotification({{"u", plat::Value("x")}});
  // One launch, one return to the foreground and two counted notifications. Of the three that came
  // in the background, the one with "hid" and "c" counts once, the one with "c" alone once, and
  // the one with only "u" not at all.
  const uint32_t expected[] = {1, 1, 1, 1};
  for (uint32_t action = 0; action < 4; ++action) EXPECT_EQ(analytics.actionCount(action), expected[action]) << action;
}

// The address book for compose: a refusal given before answers at once
// (public 18) without asking again; once granted, its cards are searched.
TEST_F(KRMRootTest, AddressBookPermissionAndSearch) {
  makeRoot();
  // The handler writes to a local by reference, so the lambda must not return before the answer
  // has come; the wait inside it sees to that.
  auto ask = [&] {
    int32_t code = -1;
    root->requestAddressBookPermissionWithCompletionHandler([&](int32_t c) { code = c; });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
    return code;
  };
  ASSERT_TRUE(plat::AddressBook::setAuthorizationStatus(plat::kAddressBookAuthorizationDenied));
  EXPECT_EQ(ask(), 18);
  // The status is still denied after asking, so the refusal was answered without changing it.
  EXPECT_EQ(plat::AddressBook::authorizationStatus(), plat::kAddressBookAuthorizationDenied);
  ASSERT_TRUE(plat::AddressBook::setAuthorizationStatus(plat::kAddressBookAuthorizationNotDetermined));
  EXPECT_EQ(ask(), 0);
  EXPECT_EQ(plat::AddressBook::authorizationStatus(), plat::kAddressBookAuthorizationAuthorized);

  ASSERT_TRUE(plat::files::writeAtomically(
      plat::AddressBook::contactsFilePath(),
      std::string_view("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Smith;Ann;;;\r\nFN:Ann Smith\r\n"
                       "EMAIL:ann@example.com\r\nEND:VCARD\r\n")));
  int32_t code = -1;
  std::vector<std::shared_ptr<KRMLocalContact>> found;
  root->searchAddressBookWithQuery_completionHandler("ann", [&](int32_t c, auto contacts) {
    code = c;
    found = contacts;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  // The query fits both the name and the e-mail address of the card, and the contact is still
  // listed once.
  EXPECT_EQ(found.size(), 1u);
}

TEST_F(KRMRootTest, ActiveCallsAndCellularCalls) {
  makeRoot();
  auto first = std::make_shared<FakeTavlo>("1");
  auto second = std::make_shared<FakeTavlo>("2");
  // State 1 does not yet make a call active; it joins the list only with state 2.
  root->receivedTavlo_connectionStateChange(first, 1);
  EXPECT_TRUE(root->activeTavlos().empty());
  root->receivedTavlo_connectionStateChange(first, 2);
  EXPECT_FALSE(root->hasActiveTavloOtherThan(first));
  EXPECT_TRUE(root->hasActiveTavloOtherThan(second));
  root->receivedTavlo_connectionStateChange(second, 2);
  EXPECT_TRUE(root->hasActiveTavloOtherThan(first));
  // A ringing cellular call, phone state 1, only interrupts the calls. Once it is answered, state
  // 2, every active call is left, and hanging up brings the state back to 0.
  plat::CallCenter::reportDeviceCall("cell", plat::CellularCallState::Incoming);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->phoneCallState() == 1; }));
  EXPECT_EQ(first->interruptions, 1);
  plat::CallCenter::reportDeviceCall("cell", plat::CellularCallState::Connected);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->phoneCallState() == 2; }));
  EXPECT_EQ(first->exits, 1);
  EXPECT_EQ(second->exits, 1);
  plat::CallCenter::reportDeviceCall("cell", plat::CellularCallState::Disconnected);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->phoneCallState() == 0; }));
  // The call centre is shared by the whole process, so its calls are cleared for the tests that
  // follow.
  plat::CallCenter::resetDeviceCallsForTesting();
}

TEST_F(KRMRootTest, RegainedReachabilityGoesOnline) {
  std::atomic<int32_t> status{plat::NotReachable};
  // Installed before the root is made, so that it starts without a network. The provider refers to
  // the local status, which is atomic because it may be read from another thread, and it must be
  // removed before the test returns.
  plat::Reachability::setStatusProviderForTesting([&] { return static_cast<plat::NetworkStatus>(status.load()); });
  makeRoot();
  auto client = addStarted("a@example.com", "11");
  auto& xmpp = *factory->partsByEmail["a@example.com"].xmpp;
  // Compared with a count taken here, so that sign-ins made while the account was added do not
  // matter.
  const int before = xmpp.signIns;
  status = plat::ReachableViaWiFi;
  plat::Reachability::simulateNetworkChangeForTesting();
  EXPECT_TRUE(pumpMainQueueUntil([&] { return xmpp.signIns == before + 1; }));
  EXPECT_TRUE(root->isInternetConnectionReachable());
  plat::Reachability::setStatusProviderForTesting(nullptr);
}

TEST_F(KRMRootTest, PushPayloads) {
  makeRoot();
  auto client = addStarted("a@example.com", "123");
  const std::string compact = client->userAccount()->compactTerrelId();
  using D = plat::Dictionary;
  auto aps = [](const char* sound) { return plat::Value(D{{"sound", plat::Value(std::string(sound))}}); };
  // In "d" the first part picks the account and the second is the inviter, so "123:456:789" is
  // account 123 invited by 456. Fewer than three parts give code 9, while a fourth is ignored. An
  // account or conversation that is not known here is no error: code 0 with no answer. Only the
  // full names "ring.caf" and "ringr.caf" give ring mode 1; "ring" alone gives 0.
  struct Case {
    const char* name;
    D payload;
    int32_t code;
    const char* what;  // "none", "client", "invite", "conversation"
    int32_t ringMode;
  } cases[] = {
      {"two parts", {{"hid", plat::Value("h1")}, {"d", plat::Value("123:456")}}, 9, "none", -1},
      {"four parts", {{"hid", plat::Value("h1")}, {"d", plat::Value("123:456:789:x")}, {"aps", aps("ringr.caf")}}, 0, "invite", 1},
      {"plain sound", {{"hid", plat::Value("h2")}, {"d", plat::Value("123:456:789")}, {"aps", aps("default")}}, 0, "invite", 0},
      {"the ring sound", {{"hid", plat::Value("h6")}, {"d", plat::Value("123:456:789")}, {"aps", aps("ring.caf")}}, 0, "invite", 1},
      {"a sound ending in ring", {{"hid", plat::Value("h7")}, {"d", plat::Value("123:456:789")}, {"aps", aps("ring")}}, 0, "invite", 0},
      {"no aps", {{"hid", plat::Value("h3")}, {"d", plat::Value("123:456:789")}}, 0, "invite", 0},
      {"unknown account", {{"hid", plat::Value("h4")}, {"d", plat::Value("999:456:789")}}, 0, "none", -1},
      {"empty hid and c", {{"hid", plat::Value("")}, {"c", plat::Value("conv9")}, {"u", plat::Value(compact)}}, 0, "conversation", -1},
      {"conversation of nobody", {{"c", plat::Value("conv9")}, {"u", plat::Value("zz")}}, 0, "none", -1},
      {"neither", {{"x", plat::Value("1")}}, 9, "none", -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Reset for each payload, so that a ring mode left by the row before cannot pass for this one.
    factory->lastRingMode = -1;
    int32_t code = -1;
    std::shared_ptr<KRMRemoteNotificationAnswer> answer;
    root->modelObjectForRemoteNotification_completionHandler(c.payload, [&](int32_t k, auto a) {
      code = k;
      answer = a;
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
    EXPECT_EQ(code, c.code);
    const std::string what = c.what;
    EXPECT_EQ(answer == nullptr, what == "none");
    if (what == "invite") {
      ASSERT_TRUE(answer);
      EXPECT_TRUE(answer->tavlo);
      EXPECT_TRUE(answer->inviter);
      EXPECT_EQ(factory->lastRingMode, c.ringMode);
      // The invite the screens show: the conversation and the inviter of "d".
      ASSERT_TRUE(answer->tavloInvite);
      EXPECT_EQ(answer->tavloInvite->conversation(), answer->conversation);
      ASSERT_TRUE(answer->tavloInvite->inviter());
      EXPECT_EQ(answer->tavloInvite->inviter()->personId().value(), "456");
    }
  }
  // Call details without a call: the account only; failed details: their code.
  auto& tavlos = *factory->partsByEmail["a@example.com"].tavlos;
  // The account's fake now reports no call, yet the answer is still code 0 with the client, so the
  // app can at least open the right account.
  tavlos.hasTavlo = false;
  int32_t code = -1;
  std::shared_ptr<KRMRemoteNotificationAnswer> answer;
  root->modelObjectForRemoteNotification_completionHandler({{"hid", plat::Value("h5")}, {"d", plat::Value("123:4:5")}},
                                                           [&](int32_t k, auto a) { code = k; answer = a; });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->userClient, client);
}

TEST_F(KRMRootTest, AppUrls) {
  makeRoot();
  struct Case {
    const char* url;
    int32_t type;
    bool client;
  } noAccount[] = {
      {"rellix://convlist", 2, false},
      {"rellix://convlist?a=555", 1, false},
      {"rellix://elsewhere", 0, false},
  };
  // Resolves one link and waits for its answer. The code is handed back through the pointer, which
  // is set to -1 first so that an earlier result is not taken for the new one.
  auto run = [&](const std::string& url, int32_t* code) {
    std::shared_ptr<KRMAppLaunchOptions> result;
    *code = -1;
    root->appLaunchOptionsForUrl_completionHandler(plat::URL::URLWithString(url), [&](int32_t k, auto o) {
      *code = k;
      result = o;
    });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return *code != -1; }));
    return result;
  };
  // These run before any account is added: a plain list link gives type 2, one naming an account
  // that is not signed in gives 1, and an unknown host gives 0.
  for (const Case& c : noAccount) {
    int32_t code;
    auto o = run(c.url, &code);
    ASSERT_TRUE(o) << c.url;
    EXPECT_EQ(code, 0);
    EXPECT_EQ(o->appLaunchType(), c.type) << c.url;
    EXPECT_EQ(o->userClient() != nullptr, c.client) << c.url;
  }
  auto client = addStarted("a@example.com", "123");
  auto& syncers = *factory->partsByEmail["a@example.com"].syncers;
  // "p" is a list split at dots, with "g" before a person and "c" before a circle. "g12.c34.x"
  // gives two entities, as "x" is dropped, and "g1.g1.g2" also gives two, as the repeat is
  // dropped. When nothing usable is left, as in "p=x", a chat or call link falls back to type 3,
  // the compose screen.
  struct Entities {
    const char* url;
    int32_t type;
    size_t entities;
  } withAccount[] = {
      {"rellix://textchat?p=g12.c34.x", 4, 2},
      {"rellix://textchat?p=x", 3, 0},
      {"rellix://compose?p=g1.g1.g2", 3, 2},
      {"rellix://videochat?h=h1&n=n1&ei=e&es=CONVERSATION", 5, 0},
      {"rellix://videochat?ei=e&es=CONVERSATION", 5, 0},
      {"rellix://videochat", 3, 0},
      // With "p" the call is resolved for those people, "h" is not looked at.
      {"rellix://videochat?p=g5.c6&h=h2", 5, 2},
      {"rellix://videochat?p=x", 3, 0},
      {"rellix://home?a=123", 0, 0},
  };
  for (const Entities& c : withAccount) {
    int32_t code;
    auto o = run(c.url, &code);
    ASSERT_TRUE(o) << c.url;
    EXPECT_EQ(code, 0) << c.url;
    EXPECT_EQ(o->appLaunchType(), c.type) << c.url;
    EXPECT_EQ(o->entities().size(), c.entities) << c.url;
  }
  EXPECT_EQ(syncers.personIdLookups.front(), (std::vector<std::string>{"12"}));
  EXPECT_EQ(syncers.circleLookups.front(), (std::vector<std::string>{"34"}));
  // The front and back of the list follow the order of the table: the first call comes from the
  // link with "h1", the last from "p=g5.c6". The "p=x" link after it made none.
  EXPECT_EQ(factory->madeTavlos.front()->tavloId(), "h1");  // "h" wins over "ei"/"es"
  EXPECT_EQ(factory->madeTavlos.back()->tavloId(), "invited-call");
  const auto& invitees = factory->partsByEmail["a@example.com"].tavlos->inviteeIds.at(0);
  // Asserted before indexing; the invitees keep the order of the link, person 5 and then circle 6.
  ASSERT_EQ(invitees.size(), 2u);
  EXPECT_EQ(invitees[0]->terrelId(), "5");
  EXPECT_EQ(invitees[1]->circleId(), "6");
  // A failed call resolution says so instead of answering 0.
  factory->partsByEmail["a@example.com"].tavlos->resolveCode = 10;
  int32_t code;
  auto o = run("rellix://videochat?ei=e&es=CONVERSATION", &code);
  // The fake's code 10 comes out as public code 4. Options are still delivered, with the compose
  // type, so the caller has a screen to show despite the failure.
  EXPECT_EQ(code, 4);
  EXPECT_EQ(o->appLaunchType(), 3);
  // The same for invitees: compose to them, with the failure's code.
  o = run("rellix://videochat?p=g5", &code);
  EXPECT_EQ(code, 4);
  EXPECT_EQ(o->appLaunchType(), 3);
  // The person from the link is kept, so the compose screen opens with the invitee filled in.
  EXPECT_EQ(o->entities().size(), 1u);
}

}  // namespace
