// The social-network API client and the syncer against the stand-in
// JSON-RPC service: a whole sync of circles and people, membership, block
// and chat-access round trips, and failures that keep their own code and
// leave people's data out of the log.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMDiagnosticsSettings.h"
#include "KVexoTestSupport.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMDorvanKVexoClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoClientAdapter.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncInfo.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Platform/Application/Application.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Toolbox/StandinServers.h"

namespace kvexo_test {
namespace {

using rellix::test::FakeAccountRoot;

// Runs the real API client and syncer against a local service and compares what they report with
// what the service holds. The set-up creates three accounts, puts Bo and Cy in Ann's "Friends"
// circle, and signs the client in as Ann. Tests that need the syncer call startSyncer themselves
// and go online when they want a sync. The control calls change or read the server's state
// directly, bypassing the code under test. Handlers answer later, so tests pump the main queue
// until a code of -1 has changed.
class KVexoWithStandins : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    // Cleared here and again in TearDown: the syncer's sync info is made with a fixed user
    // defaults key, so one test's progress could otherwise carry over into the next.
    plat::UserDefaults::resetStandardUserDefaults();
    plat::Application::setBackendForTesting(std::make_shared<plat::ScriptedApplicationBackend>());
    servers_ = std::make_unique<StandinServers>();
    annId_ = servers_->addAccount("ann@example.com");
    boId_ = servers_->addAccount("bo@example.com");
    cyId_ = servers_->addAccount("cy@example.com");
    // The server assigns the focus id, so it is taken from the answer and kept for the look-ups.
    focus_ = servers_->control("/people/" + annId_ + "/circles", "POST",
                               "{\"name\":\"Friends\",\"members\":[\"" + boId_ + "\",\"" + cyId_ + "\"]}")
                 .find("focusId")
                 ->stringValue();
    // The addresses and the server type are set before the client is made, so that it is created
    // with the local front end already in place.
    KRMDorvanKVexoSetSettings({servers_->hostPort("frontend"), servers_->hostPort("frontend")});
    KRMLoadDorvanKVexoServerType(2);
    root_ = std::make_shared<FakeAccountRoot>(folder_.path());
    // The client gets the account as its delegate, so the account's access token decides who the
    // requests are made for.
    account_ = account(servers_->signIn("ann@example.com").find("access_token")->stringValue());
    client_ = KRMDorvanKVexoClient::initWithNetworkApiDelegate(account_);
  }
  void TearDown() override {
    // Tests that use just the client never call startSyncer, and then there is no syncer or
    // database to close.
    if (syncer_) {
      syncer_->goOfflineWithShutdown(true);
      // An empty block run synchronously acts as a barrier: when it returns, what
      // goOfflineWithShutdown had already put on this queue has run. The main queue is emptied
      // next, then the syncer is released, and the database is closed last, on the queue it is
      // used from.
      KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncKVexoQueue([] {});
      plat::pumpMainQueueUntilIdle();
      syncer_.reset();
      KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncKVexoQueue([this] { database_->shutdownSqlDB(); });
    }
    client_.reset();
    account_.reset();
    servers_.reset();
    plat::Application::setBackendForTesting(nullptr);
    plat::UserDefaults::resetStandardUserDefaults();
  }
  // Builds an account under Ann's address with whatever token is given, so a token unknown to the
  // server can be tried too. The expiry is 3600 s ahead so that the access token counts as current
  // and the placeholder refresh token is not needed.
  std::shared_ptr<KRMUserAccount> account(const std::string& accessToken) {
    auto auth = KTMOAuth2Authentication::init();
    auth->setUserEmail("ann@example.com");
    auth->setRefreshToken(std::string("refresh-not-used"));
    auth->setAccessToken(accessToken);
    auth->setExpirationDate(plat::Date::now().dateByAddingTimeInterval(3600));
    return KRMUserAccount::initNewWithOAuth2Authentication_root(auth, root_);
  }
  // Opens the database and prepares the syncer, both on the KVexo queue, where the database is
  // used. The load must succeed before the syncer is given the database. The syncer is left
  // offline, so a test can go online at the moment it chooses, or not at all.
  void startSyncer() {
    database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
        plat::URL::fileURLWithPath(folder_.path() + "/KRMKVexoDataStore.sqllite"), 4);
    bool ok = false;
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncKVexoQueue([&] { ok = database_->load(); });
    ASSERT_TRUE(ok);
    syncer_ = KRMKVexoSyncer::initWithUserClient_avatarsClient_sqliteKVexoDatabase_dorvanKVexoClient_vexoSyncInfo(
        owner_, nullptr, database_, client_, KRMKVexoSyncInfo::initWithUserDefaultsKey("KRMKVexoSyncInfo[ann]"));
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncKVexoQueue(
        [&] { ok = syncer_->initializeSyncerWithDataStoreFromVersion(0); });
    ASSERT_TRUE(ok);
  }
  // Gives up after 30 s, written in nanoseconds. It returns the outcome instead of asserting, so
  // that the caller's own ASSERT_TRUE ends the test.
  template <class F>
  static bool wait(F done) {
    return plat::pumpMainQueueUntil(done, 30LL * 1000000000LL);
  }

  std::unique_ptr<StandinServers> servers_;
  rellix::test::TemporaryHome home_;
  // Members are destroyed from the bottom up, so the database and syncer declared below are gone
  // before the folder that holds the database file.
  rellix::test::TemporaryFolder folder_{"kvexo-standins"};
  std::string annId_, boId_, cyId_, focus_;
  std::shared_ptr<FakeAccountRoot> root_;
  std::shared_ptr<KRMUserAccount> account_;
  std::shared_ptr<KRMDorvanKVexoClient> client_;
  std::shared_ptr<FakeOwner> owner_ = std::make_shared<FakeOwner>();
  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMKVexoSyncer> syncer_;
};

TEST_F(KVexoWithStandins, SyncsCirclesAndPeopleThenChangesMembershipsBlocksAndReadsTheChatAcls) {
  startSyncer();
  syncer_->goOnline();
  ASSERT_TRUE(wait([&] { return syncer_->hasPendingSyncTask(); }));

  std::atomic<int> code{-1};
  KRMKVexoSyncer::Circles circles;
  // The answer follows the order of the ids asked for: index 0 is the user's circle and index 1
  // the blocked one, whose id is a fixed name and not one the server handed out.
  syncer_->vexoKVexoCirclesFromFocusIds_completionHandler({focus_, "BLOCKED"}, [&](int32_t c, KRMKVexoSyncer::Circles cs) {
    circles = cs;
    code = c;
  });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  ASSERT_EQ(code.load(), 0);
  ASSERT_EQ(circles.size(), 2u);
  auto friends = circles[0];
  EXPECT_EQ(friends->circleType(), KRMKVexoCircleTypeUserCircle);
  EXPECT_EQ(friends->memberCount(), 2u);
  EXPECT_EQ(circles[1]->circleType(), KRMKVexoCircleTypeBlocked);
  EXPECT_TRUE(circles[1]->cannotViewMembership());
  // The account model's view of the same look-up.
  KRMKVexoClientAdapter adapter(syncer_);
  code = -1;
  std::vector<std::shared_ptr<void>> opaque;
  adapter.vexoCirclesFromFocusIds_completionHandler({focus_}, [&](int32_t c, std::vector<std::shared_ptr<void>> cs) {
    opaque = cs;
    code = c;
  });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  ASSERT_EQ(opaque.size(), 1u);
  // Compares addresses, so both look-ups must yield the very same circle object, not an equal
  // copy.
  EXPECT_EQ(opaque[0], friends);

  // Drop Cy from the circle: the member list follows the server's answer.
  syncer_->goOnline();
  std::shared_ptr<KRMKVexoPerson> cy;
  code = -1;
  // With cacheOnlyLookup false, the look-up is not limited to what is already stored locally.
  syncer_->vexoKVexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      cyId_, false, [&](int32_t c, std::shared_ptr<KRMKVexoPerson> p) {
        cy = p;
        code = c;
      });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  ASSERT_TRUE(cy);
  code = -1;
  syncer_->modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler({cy}, {}, {friends},
                                                                                    [&](int32_t c) { code = c; });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  EXPECT_EQ(code.load(), 0);
  // The count is read from the circle object fetched before the change. It goes from 2 to 1, so
  // objects already handed out are kept up to date.
  EXPECT_EQ(friends->memberCount(), 1u);

  // Block Bo: the blocked list names him, and an observation is raised.
  code = -1;
  syncer_->block_obfuscatedTerrelId_displayName_completionHandler(true, boId_, "Bo", [&](int32_t c) { code = c; });
  // The completion code and the block observation arrive separately; checking after just one of
  // them could be too early.
  ASSERT_TRUE(wait([&] { return code.load() != -1 && owner_->blockObservations == 1; }));
  EXPECT_EQ(code.load(), 0);
  code = -1;
  KRMKVexoSyncer::Persons blocked;
  syncer_->blockedKVexoPersonsWithCompletionHandler([&](int32_t c, KRMKVexoSyncer::Persons ps) {
    blocked = ps;
    code = c;
  });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  ASSERT_EQ(blocked.size(), 1u);
  EXPECT_EQ(blocked[0]->memberId()->obfuscatedTerrelId(), boId_);

  // Chat ACLs: the circle has no entry in the server's settings, so it
  // reads as ringing; the public level is the server's.
  servers_->control("/people/" + annId_, "POST",
                    "{\"chatAcls\":{\"publicLevel\":\"INVITE\",\"extendedCirclesLevel\":\"RING\"}}");
  code = -1;
  std::shared_ptr<KRMChatAclSettings> acls;
  KRMKVexoSyncer::Circles userCircles;
  syncer_->chatAclsWithCompletionHandler(
      [&](int32_t c, std::shared_ptr<KRMChatAclSettings> s, KRMKVexoSyncer::Circles cs) {
        acls = s;
        userCircles = cs;
        code = c;
      });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  ASSERT_TRUE(acls);
  EXPECT_FALSE(acls->ktlChatAclSettings()->customCircleLevel()) << "the answer has no entry for the circle";
  EXPECT_EQ(acls->notificationLevelForCircle(*friends), KRMChatAclNotificationLevelRing);
  EXPECT_EQ(acls->publicNotificationLevel(), KRMChatAclNotificationLevelInvite);
  EXPECT_EQ(acls->extendedCirclesNotificationLevel(), KRMChatAclNotificationLevelRing);
  // One circle, "Friends": the blocked circle seen earlier is not among the circles offered for
  // chat levels.
  ASSERT_EQ(userCircles.size(), 1u);
  // Both changes touch just the local settings object; updateChatAcls_completionHandler below is
  // what sends them to the server.
  acls->setPublicNotificationLevel(KRMChatAclNotificationLevelRing);
  acls->setNotificationLevel_circle(KRMChatAclNotificationLevelInvite, *friends);  // no entry yet: one is added
  code = -1;
  syncer_->updateChatAcls_completionHandler(acls, [&](int32_t c) { code = c; });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  EXPECT_EQ(code.load(), 0);
  // Reads the server's own record instead of asking the syncer, so a change kept only on the
  // client would not pass.
  const auto ann = servers_->control("/people/" + annId_);
  auto stored = ann.find("chatAcls");
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->find("publicLevel")->stringValue(), "RING");
  auto custom = stored->find("customCircleLevel");
  ASSERT_TRUE(custom) << "the circle's new level is saved";
  ASSERT_EQ(custom->arrayValue().size(), 1u);
  EXPECT_EQ(custom->arrayValue()[0].find("level")->stringValue(), "INVITE");
}

TEST_F(KVexoWithStandins, SixtyPeopleComeInTwoPagesOneAfterTheOther) {
  // Bo and Cy plus the 58 people made in the loop give 60 members, which is more than one page of
  // 50.
  std::string members = "\"" + boId_ + "\",\"" + cyId_ + "\"";
  for (int i = 0; i < 58; ++i) {
    auto person = servers_->control("/people", "POST",
                                    "{\"email\":\"p" + std::to_string(i) + "@example.com\",\"displayName\":\"P\"}");
    members += ",\"" + person.find("id")->stringValue() + "\"";
  }
  const std::string big = servers_->control("/people/" + annId_ + "/circles", "POST",
                                            "{\"name\":\"Everyone\",\"members\":[" + members + "]}")
                              .find("focusId")
                              ->stringValue();
  // Empties the server's request log once the set-up is done and before the syncer starts, so the
  // count below covers the sync alone.
  servers_->control("/requests", "DELETE");
  startSyncer();
  syncer_->goOnline();
  auto loads = [&] {
    size_t n = 0;
    const auto answer = servers_->control("/requests?service=social");
    for (const auto& request : answer.find("requests")->arrayValue()) {
      // Adds the result of a comparison, 1 for a load request and 0 for other methods, so n ends
      // up as the number of load requests.
      n += request.find("method")->stringValue().find("loadsocialnetwork") != std::string::npos;
    }
    return n;
  };
  ASSERT_TRUE(wait([&] { return loads() >= 2; })) << "50 people, then the other 10";
  std::shared_ptr<KRMKVexoCircle> everyone;
  // The server logs a request before the client has stored its answer, so two logged loads do not
  // mean 60 stored members. The look-up is therefore repeated until the circle shows the full
  // count.
  ASSERT_TRUE(wait([&] {
    std::atomic<bool> done{false};
    syncer_->vexoKVexoCirclesFromFocusIds_completionHandler({big}, [&](int32_t, KRMKVexoSyncer::Circles cs) {
      // An empty answer leaves the earlier value alone, and the condition simply fails until a
      // later round finds the circle.
      if (!cs.empty()) everyone = cs[0];
      done = true;
    });
    while (!done) plat::pumpMainQueue();  // a missing circle is fetched through the main queue
    return everyone && everyone->memberCount() == 60;
  }));
  // The last page carried no continuation: the next round waits its 900 s.
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(loads(), 2u);
}

TEST_F(KVexoWithStandins, AProfilePhotoUploadSetsThePhoto) {
  // 8 by 8 pixels need exactly 64 values, here filled with one colour.
  auto image = plat::Image::imageWithPixels(8, 8, std::vector<uint32_t>(64, 0xFF884422));
  auto jpeg = image->jpegData(0.8f);
  ASSERT_TRUE(jpeg);
  // Read before the upload, as the proof of success is that the address on the server has changed,
  // not just that the code is 0.
  const auto before = servers_->control("/people/" + annId_).find("avatarUrl")->stringValue();
  std::atomic<int> code{-1};
  client_->uploadProfilePhoto_forTerrelId_completionHandler(*jpeg, annId_, [&](int32_t c) { code = c; });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  EXPECT_EQ(code.load(), 0);
  EXPECT_NE(servers_->control("/people/" + annId_).find("avatarUrl")->stringValue(), before);
  // Someone else's profile: refused by the server, and not as success.
  code = -1;
  client_->uploadProfilePhoto_forTerrelId_completionHandler(*jpeg, boId_, [&](int32_t c) { code = c; });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  EXPECT_NE(code.load(), 0);
}

TEST_F(KVexoWithStandins, TheSyncersUploadAnswersTheProfilesNewPhotoAddress) {
  startSyncer();
  auto jpeg = plat::Image::imageWithPixels(8, 8, std::vector<uint32_t>(64, 0xFF224488))->jpegData(0.8f);
  ASSERT_TRUE(jpeg);
  std::atomic<int> code{-1};
  std::string photoUrl;
  syncer_->uploadProfilePhoto_forTerrelId_completionHandler(*jpeg, annId_, [&](int32_t c, std::string url) {
    photoUrl = url;
    code = c;
  });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  EXPECT_EQ(code.load(), 0);
  const auto now = servers_->control("/people/" + annId_).find("avatarUrl")->stringValue();
  // Needed for the comparison that follows: searching for an empty string succeeds in any text, so
  // an empty address would pass there.
  EXPECT_FALSE(photoUrl.empty());
  EXPECT_NE(now.find(photoUrl.substr(photoUrl.find("//") == std::string::npos ? 0 : photoUrl.find("//") + 2)),
            std::string::npos)
      << "the answer is the profile read again: " << photoUrl << " vs " << now;
  // A refused upload answers its failure and no address.
  code = -1;
  // photoUrl still holds the address from the first upload, so the empty check at the end passes
  // only if the failure handler really passes an empty one.
  syncer_->uploadProfilePhoto_forTerrelId_completionHandler(*jpeg, boId_, [&](int32_t c, std::string url) {
    photoUrl = url;
    code = c;
  });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  EXPECT_NE(code.load(), 0);
  EXPECT_TRUE(photoUrl.empty());
}

TEST_F(KVexoWithStandins, FailuresKeepTheirOwnCodeAndLogNoPersonalData) {
  std::mutex mutex;
  std::vector<std::string> lines;
  // The sink can be called from whichever thread logs, hence the mutex. The previous sink is kept
  // so it can be put back.
  auto previous = KRCSetLogLineSinkForTesting([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(mutex);
    lines.push_back(line);
  });
  // A token the server does not know: authentication failure, and one
  // invalidation of the account.
  auto stranger = KRMDorvanKVexoClient::initWithNetworkApiDelegate(account("not-a-token"));
  std::atomic<int> code{-1};
  auto memberId = KTLVexoiDataCircleMemberId::object();
  memberId->setEmail(std::string("bo@example.com"));
  stranger->fetchPersonsWithDataCircleMemberIds_completionHandler(
      {memberId}, [&](int32_t c, std::shared_ptr<KTLVexoiLoadPeopleResponse>) { code = c; });
  // The handler's answer and the account's invalidation are separate events, so both are awaited
  // before the code is checked.
  ASSERT_TRUE(wait([&] { return code.load() != -1 && root_->invalidations == 1; }));
  EXPECT_EQ(code.load(), 7);

  // A person the server does not have: a refusal of its own kind, not the
  // one code every failure used to read as.
  code = -1;
  client_->fetchProfileForObfuscatedTerrelId_completionHandler(
      "999999", [&](int32_t c, std::shared_ptr<KTLVexoiGetSimpleProfileResponse> r) {
        // Accepts either no response at all or a response without a profile; both mean that nobody
        // was found.
        EXPECT_FALSE(r && r->profile());
        code = c;
      });
  ASSERT_TRUE(wait([&] { return code.load() != -1; }));
  EXPECT_NE(code.load(), 0);
  // 7 is the authentication failure seen above. A missing person must not look like one.
  EXPECT_NE(code.load(), 7);
  // The sink refers to the mutex and the lines of this test, so it has to be replaced before they
  // go out of scope.
  KRCSetLogLineSinkForTesting(previous);

  std::lock_guard<std::mutex> lock(mutex);
  // With no lines captured, the loop below would pass without checking anything.
  ASSERT_FALSE(lines.empty());
  for (const auto& line : lines) {
    // The three strings are what the requests above carried: the address looked up, the unknown
    // token and the id of the missing person.
    EXPECT_EQ(line.find("bo@example.com"), std::string::npos) << line;
    EXPECT_EQ(line.find("not-a-token"), std::string::npos) << line;
    EXPECT_EQ(line.find("999999"), std::string::npos) << line;
  }
}

}  // namespace
}  // namespace kvexo_test
