// The persons syncer over a chat API fake: look-ups that fetch what the
// store lacks, suggestions, search, local contacts, and the periodic
// refresh of stale persons in virtual time.
#include <gtest/gtest.h>

#include "Model/Source/Implementation/Persons/KRMLocalContact.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncInfo.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncer.h"
#include "PersonsTestSupport.h"
#include "Platform/Clock/Clock.h"

namespace persons_test {
namespace {

using PersonRef = KRMPersonsSyncer::PersonRef;

class PersonsSyncerTest : public PersonsTest {
 protected:
  void SetUp() override {
    PersonsTest::SetUp();
    chat_ = std::make_shared<FakeChatClient>();
    queues()->syncDispatchForTestingOnSyncQueue([this] {
      database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(databasePath()), 3);
      loaded_ = database_->load();
    });
    ASSERT_TRUE(loaded_);
    syncer_ = KRMPersonsSyncer::initWithUserClient_avatarsClient_vexoClient_userAccount_dorvanChatClient_sqliteDatabase_personsSyncInfo(
        {}, nullptr, nullptr, account_, chat_, database_,
        KRMPersonsSyncInfo::initWithUserDefaultsKey(account_->personsSyncInfoKey()));
    ASSERT_TRUE(syncer_);
    bool opened = false;
    queues()->syncDispatchForTestingOnSyncQueue([&] { opened = syncer_->initializeSyncerWithDataStoreFromVersion(0); });
    ASSERT_TRUE(opened);
  }
  void TearDown() override {
    syncer_->goOfflineWithShutdown(true);
    settle();
    queues()->syncDispatchForTestingOnSyncQueue([this] {
      syncer_.reset();
      database_->shutdownSqlDB();
      database_.reset();
    });
    PersonsTest::TearDown();
  }
  static std::shared_ptr<KRCAsyncQueues> queues() { return KRCSharedAsyncQueues(); }
  template <class F>
  void onSync(F&& f) {
    queues()->syncDispatchForTestingOnSyncQueue(std::forward<F>(f));
  }
  void storeEntities(const std::vector<std::shared_ptr<CPBClientEntity>>& entities) {
    onSync([&] { ASSERT_EQ(syncer_->personsStore()->insertOrReplaceEntitiesProto_suggestedType(entities, 0), 0); });
  }
  int64_t count(const std::string& sql) {
    int64_t value = -1;
    onSync([&] { value = PersonsTest::count(database_->database(), sql); });
    return value;
  }

  std::shared_ptr<FakeChatClient> chat_;
  std::shared_ptr<KRMSqliteDatabase> database_;
  bool loaded_ = false;
  std::shared_ptr<KRMPersonsSyncer> syncer_;
};

TEST_F(PersonsSyncerTest, OnePersonLookUpFetchesOnlyWhatTheStoreLacks) {
  storeEntities({entity("1", "Ann")});
  chat_->add(entity("2", "Bob"));
  chat_->add(entityWithoutProperties("3"));
  struct Case {
    std::string id;
    bool partial;
    bool cacheOnly;
    size_t requests;  // sent by this look-up
    bool found;
    bool persisted;
  } cases[] = {
      {"1", false, false, 0, true, true},   // stored
      {"2", false, true, 0, false, false},  // cache only: never asks
      {"2", false, false, 1, true, true},   // fetched and written
      {"3", false, false, 1, false, false}, // no properties: none ...
      {"3", true, false, 1, true, false},   // ... or a partial person
      {"4", true, false, 1, true, false},   // nothing at all: as without properties
  };
  for (const auto& c : cases) {
    const size_t before = chat_->lookupCount();
    std::atomic<int32_t> code{-1};
    PersonRef person;
    syncer_->personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(
        KRMPersonId(c.id), c.partial, c.cacheOnly, [&](int32_t answer, PersonRef p) {
          person = p;
          code = answer;
        });
    ASSERT_TRUE(waitFor([&] { return code != -1; })) << c.id;
    EXPECT_EQ(code, 0) << c.id;
    EXPECT_EQ(chat_->lookupCount() - before, c.requests) << c.id;
    EXPECT_EQ(person != nullptr, c.found) << c.id;
    if (person) {
      EXPECT_EQ(person->syncIsPersisted(), c.persisted) << c.id;
    }
    // The partial person of "3" is still held here, so the next case finds it in the cache.
    if (c.id != "3") person.reset();
  }
  chat_->lookupCode = 5;
  std::atomic<int32_t> code{-1};
  syncer_->personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(KRMPersonId("9"), true, false,
                                                                                 [&](int32_t answer, PersonRef) { code = answer; });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  EXPECT_EQ(code, 5);
}

TEST_F(PersonsSyncerTest, APartialPersonStillHeldCountsAsFoundButPrimingReadsTheTable) {
  PersonRef partial;
  onSync([&] { syncer_->personFromPersonId_partialIfNotFound_outPerson(KRMPersonId("5"), true, &partial); });
  ASSERT_TRUE(partial);
  chat_->add(entity("5", "Fay"));
  PersonRef found;
  std::atomic<int32_t> code{-1};
  syncer_->personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(KRMPersonId("5"), false, false,
                                                                                 [&](int32_t c, PersonRef p) {
                                                                                   found = p;
                                                                                   code = c;
                                                                                 });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  EXPECT_EQ(found, partial);
  EXPECT_EQ(chat_->lookupCount(), 0u);
  code = -1;
  syncer_->primePersonsWithPersonIds_completionHandler({KRMPersonId("5")}, [&](int32_t c) { code = c; });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(chat_->lookupCount(), 1u);
  EXPECT_TRUE(partial->syncIsPersisted());
  EXPECT_EQ(partial->syncDisplayName(), "Fay");
  // Persisted persons need nothing more.
  code = -1;
  syncer_->ensurePersonsPersisted_completionHandler({partial}, [&](int32_t c) { code = c; });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  EXPECT_EQ(chat_->lookupCount(), 1u);
}

TEST_F(PersonsSyncerTest, ManyPersonsWithPartialsAnswerEveryId) {
  storeEntities({entity("1", "Ann")});
  chat_->add(entity("2", "Bob"));
  std::atomic<int32_t> code{-1};
  KRMPersonsSyncer::PersonsById persons;
  syncer_->personsFromPersonIds_addPartialsIfNotFound_completionHandler(
      {KRMPersonId("1"), KRMPersonId("2"), KRMPersonId("3")}, true,
                                                                        [&](int32_t c, KRMPersonsSyncer::PersonsById p) {
                                                                          persons = p;
                                                                          code = c;
                                                                        });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  ASSERT_EQ(persons.size(), 3u);
  EXPECT_TRUE(persons[KRMPersonId("1")]->syncIsPersisted());
  EXPECT_TRUE(persons[KRMPersonId("2")]->syncIsPersisted());
  EXPECT_FALSE(persons[KRMPersonId("3")]->syncIsPersisted());
  // Only the ids without a row were asked for.
  auto specs = chat_->lastLookup();
  ASSERT_EQ(specs.size(), 2u);
  EXPECT_EQ(specs[0]->chatId(), "2");
  EXPECT_EQ(specs[1]->chatId(), "3");
}

TEST_F(PersonsSyncerTest, StoredSuggestionsServeAnEmptyContextWithoutARequest) {
  chat_->suggested = {entity("1", "Ann"), entity("2", "Bob")};
  std::atomic<int32_t> code{-1};
  std::vector<PersonRef> persons;
  auto ask = [&](std::vector<std::shared_ptr<KRMConversationsEntity>> context) {
    code = -1;
    syncer_->suggestedPersonsForEntityContext_maxResults_completionHandler(context, 20, [&](int32_t c, std::vector<PersonRef> p) {
      persons = p;
      code = c;
    });
    ASSERT_TRUE(waitFor([&] { return code != -1; }));
  };
  ask({});
  EXPECT_EQ(code, 0);
  EXPECT_EQ(chat_->suggestedCount(), 1u);
  ASSERT_EQ(persons.size(), 2u);
  ask({});
  EXPECT_EQ(chat_->suggestedCount(), 1u) << "served from the table";
  EXPECT_EQ(persons.size(), 2u);
  // A context of persons is sent as given ids and does not replace the order.
  chat_->suggested = {entity("3", "Cid")};
  ask({persons[0]});
  EXPECT_EQ(chat_->suggestedCount(), 2u);
  EXPECT_EQ(chat_->suggestedRequests.back().first, (std::vector<std::string>{"1"}));
  EXPECT_EQ(count("SELECT persons_suggested_index FROM persons WHERE persons_person_id = '1'"), 1);
  EXPECT_EQ(count("SELECT COALESCE(persons_suggested_index, 0) FROM persons WHERE persons_person_id = '3'"), 0);
}

TEST_F(PersonsSyncerTest, SearchResultsComeBackUnstored) {
  storeEntities({entity("1", "Ann")});
  auto invalid = entity("4", "Invalid");
  invalid->setInvalid(true);
  chat_->searchResults = {entity("2", "Anna New"), entity("1", "Ann"), invalid};
  std::atomic<int32_t> code{-1};
  std::vector<PersonRef> persons;
  syncer_->searchPersonsForQuery_maxResults_completionHandler("ann", 10, [&](int32_t c, std::vector<PersonRef> p) {
    persons = p;
    code = c;
  });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  ASSERT_EQ(persons.size(), 2u);
  EXPECT_EQ(persons[0]->personId().value(), "2");
  EXPECT_FALSE(persons[0]->syncIsPersisted());
  EXPECT_TRUE(persons[1]->syncIsPersisted());
  EXPECT_EQ(count("SELECT COUNT(*) FROM persons WHERE persons_person_id IN ('2', '4')"), 0);
}

TEST_F(PersonsSyncerTest, LocalContactsAreLookedUpByWhatTheyMayBeAndInvitedByWhatTheyAre) {
  chat_->add(entity("7", "Gus"), "gus@example.com");
  chat_->add(entity("8", "Pia"), "", "+16505551234");
  struct Case {
    std::string text;
    std::vector<std::string> specs;  // "e:<email>" / "p:<phone>"
    std::string found;
  } cases[] = {
      {"gus@example.com", {"e:gus@example.com"}, "7"},
      {"(650) 555-1234", {"p:+16505551234"}, "8"},
      {"not a number", {"e:not a number", "p:not a number"}, ""},
  };
  for (const auto& c : cases) {
    auto contact = KRMLocalContact::localContactWithText(c.text);
    std::atomic<int32_t> code{-1};
    std::vector<PersonRef> persons;
    syncer_->personsFromLocalContact_completionHandler(contact, [&](int32_t answer, std::vector<PersonRef> p) {
      persons = p;
      code = answer;
    });
    ASSERT_TRUE(waitFor([&] { return code != -1; })) << c.text;
    EXPECT_EQ(code, 0);
    std::vector<std::string> specs;
    for (const auto& spec : chat_->lastLookup()) {
      specs.push_back(spec->hasEmail() ? "e:" + spec->email() : "p:" + spec->phone());
    }
    EXPECT_EQ(specs, c.specs) << c.text;
    if (c.found.empty()) {
      EXPECT_TRUE(persons.empty());
      continue;
    }
    ASSERT_EQ(persons.size(), 1u) << c.text;
    EXPECT_EQ(persons[0]->personId().value(), c.found);
    EXPECT_EQ(persons[0]->syncFallbackName(), c.text);
  }
  // Invitations: by the kind the contact has, without resolving it.
  auto email = KRMLocalContact::initWithDisplayName_displayContactInfo_localContactType("Gus", "new@example.com", 1);
  auto phone = KRMLocalContact::initWithDisplayName_displayContactInfo_localContactType("Pia", "650 555 0000", 2);
  auto typed = KRMLocalContact::localContactWithText("new@example.com");
  std::atomic<int> answered{0};
  for (const auto& contact : {email, phone, typed}) {
    syncer_->inviteLocalContact_completionHandler(contact, [&](int32_t code) {
      EXPECT_EQ(code, 0);
      ++answered;
    });
  }
  ASSERT_TRUE(waitFor([&] { return answered == 3; }));
  ASSERT_EQ(chat_->invites.size(), 2u);
  EXPECT_EQ(chat_->invites[0]->type(), CPBClientOffnetworkAddress_TypeEmail);
  EXPECT_EQ(chat_->invites[0]->email(), "new@example.com");
  EXPECT_EQ(chat_->invites[1]->type(), CPBClientOffnetworkAddress_TypePhone);
  EXPECT_EQ(chat_->invites[1]->phone(), "+16505550000");
}

// Going online fetches the suggestions when eight hours have passed since
// the last fetch; a failed fetch leaves the time, so the next try fetches.
TEST_F(PersonsSyncerTest, SuggestionsAreFetchedAtGoingOnlineOncePerEightHours) {
  plat::ScopedVirtualClock clock;
  auto online = [&] {
    syncer_->goOnline();
    settle();
    syncer_->goOfflineWithShutdown(false);
  };
  chat_->suggestedCode = 5;
  online();
  EXPECT_EQ(chat_->suggestedCount(), 1u);
  EXPECT_EQ(syncer_->personsSyncInfo()->lastSuggestedContactsSyncTimestamp(), 0);
  chat_->suggestedCode = 0;
  online();
  EXPECT_EQ(chat_->suggestedCount(), 2u);
  EXPECT_NE(syncer_->personsSyncInfo()->lastSuggestedContactsSyncTimestamp(), 0);
  EXPECT_EQ(chat_->suggestedRequests.back().second, 50);
  plat::VirtualClock::advanceSeconds(4 * 3600);
  online();
  EXPECT_EQ(chat_->suggestedCount(), 2u);
  plat::VirtualClock::advanceSeconds(4 * 3600);
  online();
  EXPECT_EQ(chat_->suggestedCount(), 3u) << "eight hours later the suggestions are fetched again";
}

// 250 stale persons: refreshes of 100, 100 and 50 five seconds apart, one
// more five seconds on that finds nothing, and then one an hour later.
TEST_F(PersonsSyncerTest, StalePersonsAreRefreshedInHundredsEveryFiveSecondsThenHourly) {
  plat::ScopedVirtualClock clock;
  std::vector<std::shared_ptr<CPBClientEntity>> entities;
  for (int i = 1; i <= 250; ++i) {
    auto e = entity(std::to_string(1000 + i), "P" + std::to_string(i));
    entities.push_back(e);
    chat_->add(e);
  }
  storeEntities(entities);
  chat_->suggested = {};
  plat::VirtualClock::advanceSeconds(13 * 3600);
  syncer_->goOnline();
  settle();
  const size_t suggestions = chat_->suggestedCount();
  auto lookupsAfter = [&](double seconds) {
    plat::VirtualClock::advanceSeconds(seconds);
    settle();
    return chat_->lookupCount();
  };
  EXPECT_EQ(lookupsAfter(1.9), 0u);
  EXPECT_EQ(lookupsAfter(0.2), 1u);  // the first refresh, 2 s after going online
  EXPECT_EQ(chat_->lastLookup().size(), 100u);
  EXPECT_EQ(lookupsAfter(4.9), 1u);
  EXPECT_EQ(lookupsAfter(0.2), 2u);
  EXPECT_EQ(chat_->lastLookup().size(), 100u);
  EXPECT_EQ(lookupsAfter(5.0), 3u);
  EXPECT_EQ(chat_->lastLookup().size(), 50u);
  EXPECT_EQ(lookupsAfter(5.0), 3u) << "nothing stale is left: no request";
  EXPECT_TRUE(syncer_->hasPendingRefreshTask());
  // Thirty persons go stale again; the next refresh is an hour away.
  onSync([&] {
    ASSERT_TRUE(exec(database_->database(),
                     "UPDATE persons SET persons_update_local_timestamp = 0 WHERE persons_person_id IN (SELECT "
                     "persons_person_id FROM persons WHERE persons_person_id != '100' LIMIT 30)"));
  });
  EXPECT_EQ(lookupsAfter(3599.0), 3u);
  EXPECT_EQ(lookupsAfter(1.5), 4u);
  EXPECT_EQ(chat_->lastLookup().size(), 30u);
  EXPECT_EQ(chat_->suggestedCount(), suggestions);
  // Offline: no further refresh.
  syncer_->goOfflineWithShutdown(false);
  EXPECT_FALSE(syncer_->hasPendingRefreshTask());
  EXPECT_EQ(lookupsAfter(7200), 4u);
}

TEST_F(PersonsSyncerTest, AFailedRefreshEndsTheCycleUntilTheNextGoingOnline) {
  plat::ScopedVirtualClock clock;
  storeEntities({entity("1", "Ann")});
  plat::VirtualClock::advanceSeconds(13 * 3600);
  chat_->lookupCode = 5;
  syncer_->goOnline();
  settle();
  plat::VirtualClock::advanceSeconds(2.1);
  settle();
  EXPECT_EQ(chat_->lookupCount(), 1u);
  EXPECT_FALSE(syncer_->hasPendingRefreshTask());
  plat::VirtualClock::advanceSeconds(7200);
  settle();
  EXPECT_EQ(chat_->lookupCount(), 1u);
}

// A refresh whose answer comes after the account went offline (or shut
// down) starts no next one; going online again does.
TEST_F(PersonsSyncerTest, ARefreshAnsweredAfterGoingOfflineStartsNoNextOne) {
  plat::ScopedVirtualClock clock;
  storeEntities({entity("1", "Ann"), entity("2", "Bob")});
  chat_->add(entity("1", "Ann"));
  chat_->add(entity("2", "Bob"));
  plat::VirtualClock::advanceSeconds(13 * 3600);
  for (bool shutdown : {false, true}) {
    SCOPED_TRACE(shutdown ? "shut down" : "offline");
    {
      std::lock_guard<std::mutex> lock(chat_->mutex);
      chat_->holdLookups = true;
    }
    const size_t before = chat_->lookupCount();
    syncer_->goOnline();
    plat::VirtualClock::advanceSeconds(2.1);
    settle();
    ASSERT_EQ(chat_->lookupCount(), before + 1) << "the first refresh is asking";
    syncer_->goOfflineWithShutdown(shutdown);
    chat_->releaseLookups();
    settle();
    EXPECT_FALSE(syncer_->hasPendingRefreshTask());
    plat::VirtualClock::advanceSeconds(2 * 3600);
    settle();
    EXPECT_EQ(chat_->lookupCount(), before + 1);
    if (!shutdown) {
      // Written, so fresh again: make them stale for the next round.
      plat::VirtualClock::advanceSeconds(13 * 3600);
    }
  }
}

// A forced refresh asks for the person even when it is stored and fresh,
// writes what comes back and answers on the callback queue; a failure is
// answered as its code and leaves the stored person.
TEST_F(PersonsSyncerTest, AForcedRefreshFetchesAStoredPersonAgain) {
  storeEntities({entity("1", "Ann")});
  chat_->add(entity("1", "Ann Other"));
  auto forceRefresh = [&] {
    std::atomic<int32_t> code{-1};
    syncer_->forceRefreshPersonWithPersonId_completionHandler(KRMPersonId("1"), [&](int32_t answer) { code = answer; });
    EXPECT_TRUE(waitFor([&] { return code != -1; }));
    return code.load();
  };
  auto storedName = [&] {
    std::string name;
    onSync([&] {
      PersonRef person;
      syncer_->personFromPersonId_partialIfNotFound_outPerson(KRMPersonId("1"), false, &person);
      if (person) name = person->displayName();
    });
    return name;
  };
  const size_t before = chat_->lookupCount();
  EXPECT_EQ(forceRefresh(), 0);
  EXPECT_EQ(chat_->lookupCount(), before + 1);
  ASSERT_EQ(chat_->lastLookup().size(), 1u);
  EXPECT_EQ(chat_->lastLookup()[0]->chatId(), "1");
  EXPECT_EQ(storedName(), "Ann Other");
  EXPECT_EQ(count("SELECT COUNT(*) FROM persons WHERE persons_person_id = '1'"), 1);

  chat_->add(entity("1", "Ann Third"));
  chat_->lookupCode = 5;
  EXPECT_EQ(forceRefresh(), 5);
  EXPECT_EQ(storedName(), "Ann Other");
}

TEST_F(PersonsSyncerTest, ABlockReportedBySocialNetworkUpdatesThePersonAndRefreshesSuggestions) {
  storeEntities({entity("1", "Ann")});
  PersonRef person;
  onSync([&] { syncer_->personFromPersonId_partialIfNotFound_outPerson(KRMPersonId("1"), false, &person); });
  std::atomic<int32_t> code{-1};
  syncer_->blockChangedForObfuscatedTerrelId_isBlockedNow_completionHandler("1", true, [&](int32_t c) { code = c; });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(chat_->suggestedCount(), 1u);
  EXPECT_EQ(chat_->suggestedRequests.back().second, 50);
  settle();
  EXPECT_TRUE(person->isBlocked());
}

}  // namespace
}  // namespace persons_test
