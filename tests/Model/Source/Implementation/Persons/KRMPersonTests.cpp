// A person's names with their fallbacks, presence observation, and which
// object is the self person.
#include <gtest/gtest.h>

#include "Model/Source/Implementation/Avatars/KRMAvatar.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsClient.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Graphics/Image.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncInfo.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncer.h"
#include "Model/Source/Implementation/Persons/KRMPersonsVexoClient.h"
#include "PersonsTestSupport.h"

namespace persons_test {
namespace {

// Checks persons and avatars against fakes that stand in for the network, with the answers coming
// back on other queues. A person keeps a sync copy of its values, which changes at once, and a
// main copy, which follows a turn later, so the tests call settle() or waitFor() before they read
// the main side. The syncer tests open a database on the sync queue, build the syncer over it, and
// on the same queue drop the syncer before they shut the database down. Completion handlers write
// to locals of the test by reference, so each test waits for the answers it asked for.
std::shared_ptr<KRMPerson> person(const std::string& displayName, const std::string& firstName) {
  return KRMPerson::initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      {}, KRMPersonId("1"), KRMPersonTypeVexoUser, displayName, firstName, false, "", false, true);
}

class PersonNamesTest : public ::testing::Test {
 protected:
  // The unknown-person texts are shared by all persons, not kept per object. Left in place, they
  // would break a test that expects an empty name before they are set.
  void TearDown() override {
    KRMPerson::resetUnknownPersonNamesForTesting();
    settle();
  }
};

TEST_F(PersonNamesTest, EmptyNamesFallBackToTheFallbackNameThenTheUnknownPersonTexts) {
  auto named = person("Ann Lee", "Ann");
  auto unnamed = person("", "");
  // Before the application set its texts, nothing stands in.
  EXPECT_EQ(unnamed->displayName(), "");
  EXPECT_EQ(unnamed->firstName(), "");
  // The first name comes first here, while person() above takes the display name first. Both are
  // strings, so the compiler does not notice a swap.
  KRMPerson::setUnknownPersonFirstName_unknownPersonDisplayName("Someone", "Unknown person");
  EXPECT_EQ(named->displayName(), "Ann Lee");
  EXPECT_EQ(named->firstName(), "Ann");
  EXPECT_EQ(unnamed->displayName(), "Unknown person");
  EXPECT_EQ(unnamed->firstName(), "Someone");
  EXPECT_EQ(unnamed->syncDisplayName(), "Unknown person");
  EXPECT_FALSE(unnamed->hasValidDisplayName());
  // The fallback name takes the place of the unknown-person text for the display name only. The
  // first name still answers "Someone" after settle().
  unnamed->updateFallbackName("ann@example.com");
  EXPECT_EQ(unnamed->syncDisplayName(), "ann@example.com");  // sync copy at once
  EXPECT_EQ(unnamed->displayName(), "Unknown person");       // main copy a turn later
  settle();
  EXPECT_EQ(unnamed->displayName(), "ann@example.com");
  EXPECT_EQ(unnamed->firstName(), "Someone");
  // The text is compared exactly, so a change of wording or spacing in description() must be made
  // here too. YES and NO come from the last constructor argument, true, and from isBlocked, false.
  EXPECT_EQ(named->description(),
            "KRMPerson(1 displayName: Ann Lee, firstName: Ann avatar: KRMAvatar(avatarUrlSuffix: ) isPersisted: YES "
            "isBlocked: NO)");
}

class PresenceRecorder : public KRMPersonObserver {
 public:
  // Only the address is kept, for an identity check. It does not keep the person alive, so the
  // test must hold the person while it compares.
  void personDidChangePresence(const std::shared_ptr<KRMPerson>& person) override { changes.push_back(person.get()); }
  std::vector<KRMPerson*> changes;
};

TEST_F(PersonNamesTest, PresenceChangesAreToldOnlyWhenTheValueDiffers) {
  auto p = person("Ann", "Ann");
  auto recorder = std::make_shared<PresenceRecorder>();
  p->addObserver(recorder);
  // The presence refresh tells only persons whose sync presence changes.
  for (int32_t value : {KRMPersonPresenceReachable, KRMPersonPresenceNotReachable, KRMPersonPresenceNotReachable}) {
    // The comparison reads the sync copy because the main copy may still be a turn behind. The
    // third value repeats the second, so it is neither stored nor raised again.
    if (p->syncPresence() != value) {
      p->updatePresence(value);
      p->raiseObservationPresenceChanged();
    }
  }
  settle();
  // Three values were offered, but the observer has been told once by the time the queues have
  // settled, and the main copy then holds the last value.
  ASSERT_EQ(recorder->changes.size(), 1u);
  EXPECT_EQ(recorder->changes[0], p.get());
  EXPECT_EQ(p->presence(), KRMPersonPresenceNotReachable);
}

class SelfPersonTest : public PersonsTest {};

TEST_F(SelfPersonTest, OnlyTheSyncersOwnSelfObjectIsTheSelfPerson) {
  auto chat = std::make_shared<FakeChatClient>();
  std::shared_ptr<KRMSqliteDatabase> database;
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(databasePath()), 3);
    ASSERT_TRUE(database->load());
  });
  // The avatars and social-network clients are null because this test reads only ids, types and
  // names, which the self person takes from the account.
  auto syncer = KRMPersonsSyncer::initWithUserClient_avatarsClient_vexoClient_userAccount_dorvanChatClient_sqliteDatabase_personsSyncInfo(
      {}, nullptr, nullptr, account_, chat, database,
      KRMPersonsSyncInfo::initWithUserDefaultsKey(account_->personsSyncInfoKey()));
  auto self = syncer->typedSelfPerson();
  EXPECT_TRUE(self->isSelfPerson());
  EXPECT_EQ(self->personId().value(), "100");
  EXPECT_EQ(self->personType(), KRMPersonTypeVexoUser);
  EXPECT_EQ(self->displayName(), "Me Myself");
  KRMPerson::Collaborators collaborators;
  collaborators.personsSyncer = syncer;
  // The twin gets the same syncer and the same account, so its id is also 100. It still is not the
  // self person, which shows that the check compares objects and not ids.
  auto twin = KRMPerson::initSelfPersonWithUserClient_personsSyncer_avatarsClient_vexoClient_userAccount(collaborators,
                                                                                                         *account_);
  EXPECT_EQ(twin->personId().value(), "100");
  EXPECT_FALSE(twin->isSelfPerson()) << "same id, other object";
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    syncer.reset();
    database->shutdownSqlDB();
  });
}

}  // namespace
}  // namespace persons_test

namespace persons_test {
namespace {

// Keeps every request's handler until the test answers it.
class HeldAvatarsClient : public KRMAvatarsClient {
 public:
  // Records the request and returns without answering, so a test can change the avatar while the
  // request is still open. The scale is cut to a whole number for the text, which gives
  // "120x120@2".
  void avatarForUrlSuffix_width_height_scale_networkApiDelegate_completionHandler(
      const std::string& suffix, uint32_t width, uint32_t height, float scale, const std::shared_ptr<KRMUserAccount>&,
      ImageHandler handler) override {
    std::lock_guard<std::mutex> lock(mutex);
    asked.push_back(suffix + " " + std::to_string(width) + "x" + std::to_string(height) + "@" + std::to_string(int(scale)));
    // Added under the same lock as the text, so entry n of both lists belongs to the same request,
    // and once count() is 1, asked[0] is there too.
    handlers.push_back(std::move(handler));
  }
  // Takes the lock because the tests poll it while a request may be arriving from another queue.
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex);
    return handlers.size();
  }
  std::mutex mutex;
  std::vector<std::string> asked;
  std::vector<ImageHandler> handlers;
};

TEST(KRMAvatarTest, AnImageForAReplacedSuffixIsAnsweredButNotHeld) {
  auto client = std::make_shared<HeldAvatarsClient>();
  auto avatar = KRMAvatar::initWithAvatarsClient_userClient_avatarUrlSuffix(client, {}, "//h/a/1/photo.jpg");
  EXPECT_TRUE(avatar->hasAvatar());
  auto image = plat::Image::imageWithPixels(2, 2, std::vector<uint32_t>(4, 0xFF000000u));
  int answers = 0;
  std::shared_ptr<plat::Image> answered;
  avatar->avatarForType_completionHandler(KRMAvatarTypeLarge, [&](int32_t code, std::shared_ptr<plat::Image> i) {
    EXPECT_EQ(code, 0);
    answered = i;
    // Raised after the image is stored, since the waits below look at this counter and the image
    // is compared once it has moved.
    ++answers;
  });
  // The request may reach the client after avatarForType has returned, so the list is not read
  // before the count shows it.
  ASSERT_TRUE(waitFor([&] { return client->count() == 1; }));
  EXPECT_EQ(client->asked[0], "//h/a/1/photo.jpg 120x120@2");
  // Must come between the request and its answer. If the image arrived first, it would belong to
  // the current suffix and the late case would not be tested.
  avatar->updateAvatarUrlSuffix("//h/a/2/photo.jpg");
  KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([&] { client->handlers[0](0, image); });
  ASSERT_TRUE(waitFor([&] { return answers == 1; }));
  // The caller still gets the image it asked for; only the avatar's own cache turns it down, as
  // the next check shows.
  EXPECT_EQ(answered, image);
  EXPECT_FALSE(avatar->cachedAvatarForType(KRMAvatarTypeLarge)) << "the late image belongs to the old suffix";
  // The next request fetches the new suffix, and that image is held.
  avatar->avatarForType_completionHandler(KRMAvatarTypeLarge, [&](int32_t, std::shared_ptr<plat::Image>) { ++answers; });
  ASSERT_TRUE(waitFor([&] { return client->count() == 2; }));
  EXPECT_EQ(client->asked[1], "//h/a/2/photo.jpg 120x120@2");
  KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([&] { client->handlers[1](0, image); });
  ASSERT_TRUE(waitFor([&] { return answers == 2; }));
  EXPECT_EQ(avatar->cachedAvatarForType(KRMAvatarTypeLarge), image);
  // No suffix: no avatar, and no request.
  avatar->updateAvatarUrlSuffix("");
  // Clearing the suffix also drops the image that was held a moment ago.
  EXPECT_FALSE(avatar->cachedAvatarForType(KRMAvatarTypeLarge));
  avatar->avatarForType_completionHandler(KRMAvatarTypeNormal, [&](int32_t code, std::shared_ptr<plat::Image> i) {
    // Having no avatar is a success with a null image, not an error, so a caller has to check the
    // image as well as the code.
    EXPECT_EQ(code, 0);
    EXPECT_FALSE(i);
    ++answers;
  });
  ASSERT_TRUE(waitFor([&] { return answers == 3; }));
  // Still the two earlier requests: the third answer came without asking the client.
  EXPECT_EQ(client->count(), 2u);
}

}  // namespace
}  // namespace persons_test

namespace persons_test {
namespace {

// Answers the social-network look-ups as scripted, on another queue.
class ScriptedVexoClient : public KRMPersonsVexoClient {
 public:
  void vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      const std::string& id, bool cacheOnly, plat::Completion<std::shared_ptr<KRMKVexoPerson>> handler) override {
    ++lookups;
    EXPECT_EQ(id, "1");
    EXPECT_FALSE(cacheOnly);
    // Read when the look-up is made and carried by value, so a later change of lookupCode affects
    // later look-ups only, and the queued answer does not touch this object.
    const int32_t code = lookupCode;
    KRCSharedAsyncQueues()->dispatchOnSyncKVexoQueue([handler = std::move(handler), code]() mutable { handler(code, nullptr); });
  }
  void profileFromObfuscatedTerrelId_forceFetch_completionHandler(
      const std::string&, bool forceFetch, plat::Completion<std::shared_ptr<KRMPersonProfile>> handler) override {
    EXPECT_FALSE(forceFetch);
    KRCSharedAsyncQueues()->dispatchOnSyncKVexoQueue([handler = std::move(handler)]() mutable { handler(6, nullptr); });
  }
  void block_obfuscatedTerrelId_displayName_completionHandler(bool block, const std::string& id, const std::string& name,
                                                              plat::Completion<> handler) override {
    // Stored before the answer is queued, so a test that has seen the answer will find the entry.
    blocks.push_back((block ? "block " : "unblock ") + id + " " + name);
    KRCSharedAsyncQueues()->dispatchOnSyncKVexoQueue([handler = std::move(handler)]() mutable { handler(0); });
  }
  // Held weakly, so being the delegate does not keep the syncer alive when the test resets it.
  void setDelegate(std::weak_ptr<KRMVexoClientDelegate> d) override { delegate = d; }

  std::atomic<int> lookups{0};
  std::atomic<int32_t> lookupCode{5};
  std::vector<std::string> blocks;
  std::weak_ptr<KRMVexoClientDelegate> delegate;
};

class PersonVexoTest : public PersonsTest {};

TEST_F(PersonVexoTest, AFailedLookUpIsAskedAgainAndBlockingGoesThroughTheSocialNetwork) {
  auto vexo = std::make_shared<ScriptedVexoClient>();
  auto chat = std::make_shared<FakeChatClient>();
  std::shared_ptr<KRMSqliteDatabase> database;
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(databasePath()), 3);
    ASSERT_TRUE(database->load());
  });
  auto syncer = KRMPersonsSyncer::initWithUserClient_avatarsClient_vexoClient_userAccount_dorvanChatClient_sqliteDatabase_personsSyncInfo(
      {}, nullptr, vexo, account_, chat, database, KRMPersonsSyncInfo::initWithUserDefaultsKey(account_->personsSyncInfoKey()));
  EXPECT_EQ(vexo->delegate.lock(), syncer) << "the syncer hears of block changes";
  KRMPerson::Collaborators collaborators;
  collaborators.personsSyncer = syncer;
  collaborators.vexoClient = vexo;
  // Both names are empty, so the fallback name set next is what the person has to offer as its
  // display name.
  auto p = KRMPerson::initWithUserClient_personsSyncer_avatarsClient_vexoClient_personId_personType_displayName_firstName_isBlocked_avatarUrlSuffix_hasOneToOneConversation_isPersisted(
      collaborators, KRMPersonId("1"), KRMPersonTypeVexoUser, "", "", false, "", false, true);
  p->updateFallbackName("ann@example.com");
  // Lets the fallback reach the main copy as well, so the block request below carries it whichever
  // copy it reads.
  settle();
  for (int attempt = 1; attempt <= 2; ++attempt) {
    // -1 means not answered yet. None of the codes expected here is -1, so the wait ends only on a
    // real answer.
    int32_t code = -1;
    p->vexoPersonWithCompletionHandler([&](int32_t c, std::shared_ptr<KRMKVexoPerson>) { code = c; });
    ASSERT_TRUE(waitFor([&] { return code != -1; }));
    EXPECT_EQ(code, 6) << "internal 5 is public 6";
    EXPECT_FALSE(p->cachedVexoPerson());
    // The count follows the attempts, 1 then 2. A failure that was kept would leave it at 1 on the
    // second pass.
    EXPECT_EQ(vexo->lookups.load(), attempt) << "nothing cached after a failure: asked again";
  }
  int32_t code = -1;
  p->profileWithCompletionHandler([&](int32_t c, std::shared_ptr<KRMPersonProfile>) { code = c; });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  // The client answers 6 and the caller sees 7, just as the look-up's 5 became 6 above: the person
  // does not pass the client's codes on unchanged.
  EXPECT_EQ(code, 7);
  code = -1;
  p->block_completionHandler(true, [&](int32_t c) { code = c; });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  ASSERT_EQ(vexo->blocks.size(), 1u);
  EXPECT_EQ(vexo->blocks[0], "block 1 ann@example.com") << "the display name with its fallback";
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    syncer.reset();
    database->shutdownSqlDB();
  });
}

}  // namespace
}  // namespace persons_test
