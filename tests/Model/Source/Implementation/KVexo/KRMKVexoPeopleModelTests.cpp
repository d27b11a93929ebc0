// The people model's own rules over the syncer and a scripted API: what a
// person without an obfuscated id cannot do, circle paging, the profile
// read field by field and cached until a block, and the chat levels.
#include <gtest/gtest.h>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMResultCodes.h"
#include "KVexoTestSupport.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoStore.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncInfo.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Model/Source/Implementation/KVexo/KRMPersonProfile.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Platform/Application/Application.h"
#include "Platform/Dispatch/MainLoop.h"
#include "ProtocolBuffers/Schema/Local.rpb.h"
#include "tests/Support/TemporaryHome.h"

namespace kvexo_test {
namespace {

// Exercises the person, circle and chat-level objects on top of a syncer whose API is scripted, so
// a test can tell a local answer from one that cost a request. Rows are written on the vexo queue,
// and the objects answer through completion handlers. A test starts its result code at -1, pumps
// the main queue until a handler replaces it, and only then checks the results. Request counters
// on the scripted API show where the answer came from.
class KVexoPeopleModelTest : public ScriptedSyncerTest {
 protected:
  KVexoPeopleModelTest() : ScriptedSyncerTest("kvexo-people", "KRMKVexoSyncInfo[p]") {}
  // Inserts or replaces the row and hands back the model object for it. The lambda fills a local
  // by reference, so this relies on onVexoQueue having run it before returning. The display name
  // is "N" plus the id, so id 7 becomes "N7"; a null focusIds leaves the circles unspecified.
  std::shared_ptr<KRMKVexoPerson> store(const std::string& oid, const std::string& email,
                                        const std::vector<std::string>* focusIds = nullptr) {
    std::shared_ptr<KRMKVexoPerson> person;
    onVexoQueue([&] {
      EXPECT_EQ(syncer_->vexoStore()->insertOrReplacePersonWithDataCirclePerson_outVexoPerson(
                    personData(oid, email, "N" + oid, focusIds), &person),
                0);
    });
    return person;
  }
  // ASSERT_TRUE needs a function returning void. When it fails it leaves this helper, and the
  // calling test carries on with its own checks.
  template <class F>
  static void wait(F done) {
    ASSERT_TRUE(plat::pumpMainQueueUntil(done));
  }
};

TEST_F(KVexoPeopleModelTest, APersonKnownOnlyByEmailCannotBeProfiledOrBlocked) {
  auto person = store("", "cy@example.com");
  ASSERT_TRUE(person);
  // -1 means no answer yet, which keeps a handler that has not run apart from one that answered 0.
  std::atomic<int> profileCode{-1}, blockCode{-1};
  person->profileWithCompletionHandler([&](int32_t c, std::shared_ptr<KRMPersonProfile> p) {
    EXPECT_FALSE(p);
    profileCode = c;
  });
  person->block_completionHandler(true, [&](int32_t c) { blockCode = c; });
  // Both handlers write to locals of this test, so it must wait for the two of them, in whichever
  // order they come.
  wait([&] { return profileCode.load() != -1 && blockCode.load() != -1; });
  // Model code 8 reaches the screens as public code 7.
  EXPECT_EQ(profileCode.load(), KRMPublicResultCode(8));
  EXPECT_EQ(blockCode.load(), KRMPublicResultCode(8));
  // Zero requests show that the refusal is made locally, before the API is asked.
  EXPECT_EQ(api_->profileRequests.load(), 0);
  EXPECT_EQ(api_->blockRequests.load(), 0);
  EXPECT_FALSE(person->isSelfVexoPerson());
  // The person stored under id 100 is the one this syncer takes for the account's own; the person
  // with an empty id above is not.
  EXPECT_TRUE(store("100", "")->isSelfVexoPerson());
}

TEST_F(KVexoPeopleModelTest, TheProfileIsReadFieldByFieldAndCachedUntilABlock) {
  // The scripted answer carries just an id and a name. The gender it leaves out has to read as
  // unknown further down, not as a failure.
  api_->profile = [](const std::string& oid) {
    auto parsed = KTLVexoiSimpleProfile::object();
    parsed->setObfuscatedTerrelId(oid);
    parsed->setDisplayName(std::string("Bo Bell"));
    return parsed;
  };
  auto bo = store("7", "bo@example.com");
  std::atomic<int> code{-1};
  std::shared_ptr<KRMPersonProfile> profile;
  auto ask = [&] {
    // Reset for each question, or the wait would end at once on the previous answer. The handler
    // stores the profile before the code, so a changed code means the profile can be read.
    code = -1;
    bo->profileWithCompletionHandler([&](int32_t c, std::shared_ptr<KRMPersonProfile> p) {
      profile = p;
      code = c;
    });
    wait([&] { return code.load() != -1; });
  };
  ask();
  ASSERT_EQ(code.load(), 0);
  ASSERT_TRUE(profile);
  EXPECT_EQ(profile->displayName(), "Bo Bell");
  EXPECT_EQ(profile->gender(), KRMGenderUnknown);
  EXPECT_FALSE(profile->isBlocked());
  EXPECT_FALSE(profile->isSelfProfile());
  ask();
  EXPECT_EQ(api_->profileRequests.load(), 1) << "the second answer comes from the cache";

  std::atomic<int> blocked{-1};
  bo->block_completionHandler(true, [&](int32_t c) { blocked = c; });
  // The handler's answer and the owner's block observation are separate events, so the test waits
  // for both before asking again.
  wait([&] { return blocked.load() != -1 && owner_->blockObservations == 1; });
  EXPECT_EQ(blocked.load(), 0);
  ask();
  EXPECT_EQ(api_->profileRequests.load(), 2) << "a block drops the cached profile";
}

TEST_F(KVexoPeopleModelTest, APersonsCirclesAreCachedUntilTheStoreRewritesThePerson) {
  // Two ids go in, but just "f1" resolves to a circle, so the answer holds one entry and the code
  // is still 0.
  const std::vector<std::string> inFriends = {"f1", "gone"};
  auto bo = store("7", "", &inFriends);
  // Lets work that the write posted to the main queue finish first. Left pending, it could drop
  // the cached circles after the look-up below had filled them.
  plat::pumpMainQueueUntilIdle();
  std::atomic<int> code{-1};
  std::vector<std::shared_ptr<KRMKVexoCircle>> circles;
  bo->circlesWithCompletionHandler([&](int32_t c, std::vector<std::shared_ptr<KRMKVexoCircle>> cs) {
    circles = cs;
    code = c;
  });
  wait([&] { return code.load() != -1; });
  EXPECT_EQ(code.load(), 0);
  ASSERT_EQ(circles.size(), 1u) << "the unknown circle is left out";
  EXPECT_EQ(circles[0]->focusId(), "f1");
  ASSERT_TRUE(bo->cachedCircles());
  EXPECT_EQ(api_->requestCount(), 1u);

  // The returned person is ignored on purpose: the check is on bo, handed out earlier, so the
  // rewrite has to reach objects already in use.
  store("7", "", &inFriends);
  plat::pumpMainQueueUntilIdle();
  EXPECT_FALSE(bo->cachedCircles()) << "a rewrite drops the resolved circles";
}

TEST_F(KVexoPeopleModelTest, CirclePagesAndHiddenMembers) {
  auto friends = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
      owner_, syncer_, "f1", "Friends", KRMKVexoCircleTypeUserCircle, 0);
  auto hidden = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
      owner_, syncer_, "BLOCKED", "Blocked", KRMKVexoCircleTypeBlocked, KRMKVexoCirclePolicyCannotViewMembership);
  std::vector<std::shared_ptr<KRPBMemberId>> ids;
  for (const char* oid : {"1", "2", "3"}) {
    // The members are stored as people before the circle lists them, which is why the pages need
    // no people request.
    store(oid, "");
    auto id = KRPBMemberId::message();
    id->setObfuscatedTerrelId(oid);
    ids.push_back(id);
  }
  onVexoQueue([&] { friends->updateMemberIds(ids); });
  struct Case {
    std::shared_ptr<KRMKVexoCircle> circle;
    uint32_t start, max;
    int32_t modelCode;
    // With three members, start 1 and max 5 leaves two, and start 0 and max 2 is cut to two. A
    // start at the end (3) or past it (9) is an empty page with code 0, not an error. The hidden
    // circle answers model code 8 and nobody.
    size_t count;
  } cases[] = {{friends, 1, 5, 0, 2}, {friends, 0, 2, 0, 2}, {friends, 3, 5, 0, 0}, {friends, 9, 1, 0, 0},
               {hidden, 0, 5, 8, 0}};
  for (const auto& c : cases) {
    std::atomic<int> code{-1};
    // 99 matches no case, so an expected 0 has to come from the handler.
    size_t count = 99;
    c.circle->vexoPersonsWithStartIndex_maxResults_completionHandler(
        c.start, c.max, [&](int32_t got, std::vector<std::shared_ptr<KRMKVexoPerson>> persons) {
          count = persons.size();
          code = got;
        });
    wait([&] { return code.load() != -1; });
    EXPECT_EQ(code.load(), KRMPublicResultCode(c.modelCode)) << c.circle->focusId() << " " << c.start;
    EXPECT_EQ(count, c.count) << c.circle->focusId() << " " << c.start;
  }
  EXPECT_EQ(api_->peopleRequests.load(), 0) << "all pages came from the store";
}

TEST_F(KVexoPeopleModelTest, ChatLevelsDefaultToRingAndAMissingEntryIsAdded) {
  auto settings = KTLVexoiChatAclSettings::object();
  auto entry = KTLVexoiCircleChatLevel::object();
  entry->setCircleId(std::string("f1"));
  entry->setLevel(std::string("INVITE"));
  settings->setCustomCircleLevel(std::vector<std::shared_ptr<KTLVexoiCircleChatLevel>>{entry});
  // The wrapper works on this same settings object, so changes made through it show up in the
  // reads of settings below.
  auto acls = KRMChatAclSettings::initWithVexoSyncer_ktlChatAclSettings(syncer_, settings);
  auto listed = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
      owner_, syncer_, "f1", "Friends", 1, 0);
  auto other = KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies(
      owner_, syncer_, "f2", "Work", 1, 0);
  EXPECT_EQ(acls->notificationLevelForCircle(*listed), KRMChatAclNotificationLevelInvite);
  EXPECT_EQ(acls->notificationLevelForCircle(*other), KRMChatAclNotificationLevelRing);
  // Swaps the two levels, which covers both paths: "f1" has its entry changed in place, while "f2"
  // has none and gets one appended at index 1.
  acls->setNotificationLevel_circle(KRMChatAclNotificationLevelRing, *listed);
  acls->setNotificationLevel_circle(KRMChatAclNotificationLevelInvite, *other);
  EXPECT_EQ(acls->notificationLevelForCircle(*listed), KRMChatAclNotificationLevelRing);
  EXPECT_EQ(acls->notificationLevelForCircle(*other), KRMChatAclNotificationLevelInvite) << "the level set is kept";
  ASSERT_EQ(settings->customCircleLevel()->size(), 2u) << "one entry added for the circle without one";
  EXPECT_EQ(settings->customCircleLevel()->at(1)->circleId().value_or(""), "f2");
  acls->setNotificationLevel_circle(KRMChatAclNotificationLevelRing, *other);
  EXPECT_EQ(settings->customCircleLevel()->size(), 2u) << "a second change reuses the added entry";
  EXPECT_EQ(acls->notificationLevelForCircle(*other), KRMChatAclNotificationLevelRing);
  // Level 1 is written as "RING" and the other values tried, even 7 and -1, as "INVITE". This is
  // the reverse of reading a circle without an entry, which falls back to ring.
  for (int32_t level : {1, 0, 7, -1}) {
    acls->setPublicNotificationLevel(level);
    EXPECT_EQ(settings->publicLevel().value_or(""), level == 1 ? "RING" : "INVITE") << level;
  }
}

}  // namespace
}  // namespace kvexo_test
