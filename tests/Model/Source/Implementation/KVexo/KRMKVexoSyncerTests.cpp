// The social-network syncer over a scripted API client, in virtual time:
// the paged sync loop and its 900 s rest, failures that stop it, circles
// refetched for unknown focus ids, memberships from person pages, and the
// operations that must not reach the server.
#include <gtest/gtest.h>

#include <mutex>
#include <optional>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "KVexoTestSupport.h"
#include "Model/Source/Implementation/KVexo/KRMDorvanKVexoClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncInfo.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Platform/Application/Application.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "tests/Support/FailingSqliteIo.h"
#include "tests/Support/TemporaryHome.h"

namespace kvexo_test {
namespace {

class KVexoSyncerTest : public ScriptedSyncerTest {
 protected:
  KVexoSyncerTest() : ScriptedSyncerTest("kvexo-syncer", "KRMKVexoSyncInfo[t]") {}
  void SetUp() override {
    plat::UserDefaults::resetStandardUserDefaults();
    ScriptedSyncerTest::SetUp();
  }
  void TearDown() override {
    ScriptedSyncerTest::TearDown();
    plat::UserDefaults::resetStandardUserDefaults();
  }
  bool waitForRequests(size_t n) {
    return plat::pumpMainQueueUntil([&] { return api_->requestCount() >= n && syncer_->hasPendingSyncTask(); });
  }
  // Lets the step in flight finish and schedule (or not) its successor.
  void settle() {
    for (int i = 0; i < 3; ++i) {
      onVexoQueue([] {});
      plat::pumpMainQueueUntilIdle();
    }
  }
  std::shared_ptr<KRMKVexoCircle> circle(const std::string& focusId) {
    std::shared_ptr<KRMKVexoCircle> found;
    std::atomic<bool> done{false};
    syncer_->vexoKVexoCirclesFromFocusIds_completionHandler({focusId}, [&](int32_t, KRMKVexoSyncer::Circles circles) {
      if (!circles.empty()) found = circles[0];
      done = true;
    });
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return done.load(); }));
    return found;
  }

  plat::ScopedVirtualClock clock_;
};

TEST_F(KVexoSyncerTest, PagesFollowAtOnceAndTheNextRoundComesAfter900Seconds) {
  syncer_->goOnline();
  ASSERT_TRUE(waitForRequests(3));
  settle();
  ASSERT_EQ(api_->requestCount(), 3u) << "one request per page, then a rest";
  auto first = api_->request(0);
  EXPECT_FALSE(first.hadToken);
  EXPECT_TRUE(first.fetchCircles);
  EXPECT_EQ(first.maxPersons, 50u);
  EXPECT_EQ(api_->request(1).startIndex, 50);
  EXPECT_FALSE(api_->request(1).fetchCircles);
  EXPECT_EQ(api_->request(2).startIndex, 100);

  plat::VirtualClock::advanceSeconds(899);
  settle();
  EXPECT_EQ(api_->requestCount(), 3u) << "the rest is 900 s";
  plat::VirtualClock::advanceSeconds(1.5);
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return api_->requestCount() >= 4; }));
  auto again = api_->request(3);
  EXPECT_TRUE(again.hadToken);
  EXPECT_EQ(again.startIndex, -1);
  EXPECT_TRUE(again.fetchCircles) << "a new round asks for the circles again";

  // The 150 people are the circle's members; the hidden group keeps none.
  auto friends = circle("f1");
  ASSERT_TRUE(friends);
  onVexoQueue([&] { EXPECT_EQ(friends->memberIds().size(), 150u); });
  auto blocked = circle("BLOCKED");
  ASSERT_TRUE(blocked);
  EXPECT_TRUE(blocked->cannotViewMembership());
  onVexoQueue([&] { EXPECT_TRUE(blocked->memberIds().empty()); });
}

TEST_F(KVexoSyncerTest, AFailedStepStopsTheLoopUntilTheNextGoOnline) {
  api_->failNext = 7;
  syncer_->goOnline();
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return api_->requestCount() >= 1; }));
  settle();
  plat::VirtualClock::advanceSeconds(3600);
  settle();
  EXPECT_EQ(api_->requestCount(), 1u);
  EXPECT_FALSE(syncer_->hasPendingSyncTask());

  syncer_->goOnline();
  ASSERT_TRUE(waitForRequests(4));
  EXPECT_FALSE(api_->request(1).hadToken) << "the saved token stayed as it was";
  EXPECT_TRUE(api_->request(1).fetchCircles);
}

// The syncer's database opened behind a failing-I/O file system: SQLite
// is set up first, since its start-up puts its own file system back in
// front, and connections keep the file system they were opened with.
class KVexoSyncerFailingDiskTest : public KVexoSyncerTest {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KRMSqliteInitialize());
    io_.emplace();
    KVexoSyncerTest::SetUp();
  }
  void TearDown() override {
    io_->disarm();
    KVexoSyncerTest::TearDown();
    io_.reset();
  }
  std::optional<rellix::test::FailingSqliteIo> io_;
};

// A page of people whose commit fails (a full disk) is a failed step: the
// loop stops instead of asking for the next page as if the page were kept.
TEST_F(KVexoSyncerFailingDiskTest, APageWhoseCommitFailsStopsTheLoop) {
  io_->onlyFilesContaining("KRMKVexoDataStore");
  io_->arm(rellix::test::FailingSqliteIo::Call::Write, 1, rellix::test::FailingSqliteIo::Failure::DiskFull,
           /*sticky=*/true);
  syncer_->goOnline();
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return api_->requestCount() >= 1; }));
  settle();
  EXPECT_GT(io_->failures(), 0) << "the page was never written";
  EXPECT_EQ(api_->requestCount(), 1u) << "the next page was asked for after a failed commit";
  EXPECT_FALSE(syncer_->hasPendingSyncTask());
}

// A request whose answer from the server cannot be stored answers the
// store's failure, once: neither lost (the caller left waiting, or told of
// a dropped reply) nor told twice.
TEST_F(KVexoSyncerFailingDiskTest, ARequestWhoseAnswerCannotBeStoredAnswersTheStoresFailureOnce) {
  api_->pages = 1;
  syncer_->goOnline();
  ASSERT_TRUE(waitForRequests(1));
  settle();
  auto friends = circle("f1");
  ASSERT_TRUE(friends);
  {
    std::lock_guard<std::mutex> lock(api_->mutex);
    const std::vector<std::string> inF1 = {"f1"};
    api_->people = {personData("9001", "", "Nia", &inF1)};
  }
  io_->onlyFilesContaining("KRMKVexoDataStore");
  io_->arm(rellix::test::FailingSqliteIo::Call::Write, 1, rellix::test::FailingSqliteIo::Failure::DiskFull,
           /*sticky=*/true);

  struct Case {
    const char* name;
    std::function<void(std::function<void(int32_t)> answer)> ask;
  };
  const std::vector<Case> cases = {
      {"person look-up",
       [&](std::function<void(int32_t)> answer) {
         syncer_->vexoKVexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
             "9001", false, [answer](int32_t code, std::shared_ptr<KRMKVexoPerson> person) {
               EXPECT_FALSE(person);
               answer(code);
             });
       }},
      {"membership change",
       [&](std::function<void(int32_t)> answer) {
         syncer_->modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
             {}, {friends}, {}, [answer](int32_t code) { answer(code); });
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::atomic<int> answers{0};
    std::atomic<int32_t> code{0};
    c.ask([&](int32_t answered) {
      code = answered;
      ++answers;
    });
    ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return answers.load() > 0; }));
    settle();
    EXPECT_EQ(answers.load(), 1);
    EXPECT_EQ(code.load(), 23) << "the store's failure, not a lost reply's";
  }
  EXPECT_GT(io_->failures(), 0);
}

TEST_F(KVexoSyncerTest, AShutDownAccountSchedulesNoNextStep) {
  owner_->stateValue = 0;
  syncer_->goOnline();
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return api_->requestCount() >= 1; }));
  settle();
  EXPECT_EQ(api_->requestCount(), 1u);
  EXPECT_FALSE(syncer_->hasPendingSyncTask());
}

TEST_F(KVexoSyncerTest, APersonListedWithoutTheCircleLeavesIt) {
  api_->pages = 1;
  syncer_->goOnline();
  ASSERT_TRUE(waitForRequests(1));
  auto friends = circle("f1");
  ASSERT_TRUE(friends);
  onVexoQueue([&] { EXPECT_EQ(friends->memberIds().size(), 50u); });

  api_->leaver = "7";
  api_->circleName = "Close friends";
  plat::VirtualClock::advanceSeconds(901);
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return api_->requestCount() >= 2; }));
  settle();
  EXPECT_EQ(circle("f1"), friends) << "the same circle object lives on";
  onVexoQueue([&] {
    EXPECT_EQ(friends->memberIds().size(), 49u);
    for (const auto& id : friends->memberIds()) EXPECT_NE(id->obfuscatedTerrelId(), "7");
    EXPECT_EQ(friends->syncKVexoDisplayName(), "Close friends");
  });
  plat::pumpMainQueueUntilIdle();
  EXPECT_EQ(friends->displayName(), "Close friends");
}

// A membership in a circle the server no longer lists is logged by the
// member's obfuscated id and the circle, never by the member's address, and
// the membership of the known circle still counts.
TEST_F(KVexoSyncerTest, AStaleMembershipIsLoggedWithoutTheMembersAddress) {
  std::mutex linesMutex;
  std::vector<std::string> lines;
  KRCSetLogLineSinkForTesting([&](const std::string& line) {
    std::lock_guard<std::mutex> lock(linesMutex);
    lines.push_back(line);
  });
  api_->pages = 1;
  api_->staleMember = "7";
  syncer_->goOnline();
  ASSERT_TRUE(waitForRequests(1));
  settle();
  auto friends = circle("f1");
  KRCSetLogLineSinkForTesting(nullptr);
  ASSERT_TRUE(friends);
  onVexoQueue([&] { EXPECT_EQ(friends->memberIds().size(), 50u); });
  std::lock_guard<std::mutex> lock(linesMutex);
  std::vector<std::string> stale;
  for (const auto& line : lines) {
    EXPECT_EQ(line.find(api_->staleMemberEmail), std::string::npos) << line;
    if (line.find("Ignoring stale circle information") != std::string::npos) stale.push_back(line);
  }
  ASSERT_EQ(stale.size(), 1u);
  EXPECT_NE(stale[0].find("Person 7: "), std::string::npos) << stale[0];
  EXPECT_NE(stale[0].find("belongs to unknown circle gone"), std::string::npos) << stale[0];
}

TEST_F(KVexoSyncerTest, UnknownFocusIdsAreFetchedOnceAndLeftOut) {
  std::atomic<int> code{-1};
  KRMKVexoSyncer::Circles answer;
  syncer_->vexoKVexoCirclesFromFocusIds_completionHandler({"f1", "gone"}, [&](int32_t c, KRMKVexoSyncer::Circles circles) {
    answer = circles;
    code = c;
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return code.load() != -1; }));
  EXPECT_EQ(code.load(), 0);
  ASSERT_EQ(answer.size(), 1u);
  EXPECT_EQ(answer[0]->focusId(), "f1");
  ASSERT_EQ(api_->requestCount(), 1u);
  EXPECT_EQ(api_->request(0).maxPersons, 0u) << "circles only";
  EXPECT_TRUE(api_->request(0).fetchCircles);

  // The sync queue sees the same circles through its own copy.
  KRMKVexoSyncer::Circles local;
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue(
      [&] { local = syncer_->syncLocalVexoCirclesFromFocusIds({"gone", "BLOCKED", "f1"}); });
  ASSERT_EQ(local.size(), 2u);
  EXPECT_EQ(local[0]->focusId(), "BLOCKED");
}

// A membership change follows the syncer's own online state: asked while
// online it reaches the server; after going offline it is answered 5 at
// once without a call, and once online again it is sent.
TEST_F(KVexoSyncerTest, AMembershipChangeWhileOfflineAnswers5) {
  api_->pages = 1;
  syncer_->goOnline();
  ASSERT_TRUE(waitForRequests(1));
  auto friends = circle("f1");
  ASSERT_TRUE(friends);
  auto change = [&] {
    std::atomic<int> code{-1};
    syncer_->modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
        {}, {friends}, {}, [&](int32_t c) { code = c; });
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return code.load() != -1; }));
    return code.load();
  };
  EXPECT_NE(change(), 5);
  EXPECT_EQ(api_->membershipRequests.load(), 1);

  syncer_->goOfflineWithShutdown(false);
  EXPECT_EQ(change(), 5);
  settle();
  EXPECT_EQ(api_->membershipRequests.load(), 1) << "no call while offline";

  syncer_->goOnline();
  EXPECT_NE(change(), 5);
  EXPECT_EQ(api_->membershipRequests.load(), 2);
}

TEST_F(KVexoSyncerTest, RequestsThatNeverReachTheServer) {
  // Offline membership change.
  std::atomic<int> membership{-1};
  syncer_->modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler({}, {}, {},
                                                                                    [&](int32_t c) { membership = c; });
  // A cache-only person lookup that misses.
  std::atomic<bool> looked{false};
  std::shared_ptr<KRMKVexoPerson> person;
  syncer_->vexoKVexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      "42", true, [&](int32_t c, std::shared_ptr<KRMKVexoPerson> p) {
        EXPECT_EQ(c, 0);
        person = p;
        looked = true;
      });
  // An empty search text.
  std::atomic<int> searched{-1};
  syncer_->searchCircles_circleTypeMask_completionHandler("", 0xFF, [&](int32_t c, KRMKVexoSyncer::Circles circles) {
    EXPECT_TRUE(circles.empty());
    searched = c;
  });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return membership.load() != -1 && looked && searched.load() != -1; }));
  EXPECT_EQ(membership.load(), 5);
  EXPECT_FALSE(person);
  EXPECT_EQ(searched.load(), 0);
  EXPECT_EQ(api_->membershipRequests.load(), 0);
  EXPECT_EQ(api_->peopleRequests.load(), 0);
  EXPECT_EQ(api_->requestCount(), 0u) << "the loaded (empty) map needs no fetch";
}

}  // namespace
}  // namespace kvexo_test
