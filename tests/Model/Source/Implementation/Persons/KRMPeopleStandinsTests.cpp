// The people model against the stand-in chat API and photo hosting over
// real TLS: persons fetched by id are one live object each, avatar sizes as
// the server cuts them, the account's token only where the settings allow,
// and photos that fail or do not decode left out of the cache.
#include <gtest/gtest.h>

#include <thread>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Avatars/KRMAvatar.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsStore.h"
#include "Model/Source/Implementation/Avatars/KRMAvatarsSyncer.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClient.h"
#include "Model/Source/Implementation/Photos/KRMPhotosStore.h"
#include "Model/Source/Implementation/Photos/KRMPhotosSyncer.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncInfo.h"
#include "Model/Source/Implementation/Persons/KRMPersonsSyncer.h"
#include "Common/Source/KRMDiagnosticsSettings.h"
#include "PersonsTestSupport.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Graphics/Image.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Toolbox/StandinServers.h"

namespace persons_test {
namespace {

// Runs the persons, avatars and photos syncers against local servers and then asks those servers
// which requests they received, so caching and signing are judged by what went over the wire.
// Setup creates a signed-in account and three persons, points the chat client at the server and
// clears the request log. Media work goes through onMedia, which puts it on the media queue, and
// the tests then wait for the completion code to change from -1. Teardown lets pending work settle
// before the servers go away.
class PeopleWithStandins : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    ASSERT_TRUE(KRMSqliteInitialize());
    servers = std::make_unique<StandinServers>();
    annId = servers->addAccount("ann@example.com");
    for (int i = 0; i < 3; ++i) {
      auto person = servers->control("/people", "POST",
                                     "{\"email\":\"p" + std::to_string(i) + "@example.com\",\"displayName\":\"Pat " +
                                         std::to_string(i) + "\"}");
      otherIds.push_back(person.find("id")->stringValue());
    }
    auto tokens = servers->signIn("ann@example.com");
    auto auth = KTMOAuth2Authentication::init();
    auth->setUserEmail("ann@example.com");
    auth->setClientID("client-id");
    auth->setClientSecret("client-secret");
    auth->setRefreshToken(tokens.find("refresh_token")->stringValue());
    auth->setTokenURL(plat::URL::URLWithString(servers->oauth("tokenUrl")));
    auth->setAccessToken(tokens.find("access_token")->stringValue());
    // An hour outlasts a test, so the access token from the sign-in does not run out on the way.
    auth->setExpiresIn(3600);
    root = std::make_shared<FakeAccountRoot>(home.path());
    account = KRMUserAccount::initNewWithOAuth2Authentication_root(auth, root);
    ASSERT_TRUE(account);
    // Both entries name the same server.
    KRMDorvanChatSetHosts({servers->hostPort("frontend"), servers->hostPort("frontend")});
    plat::UserDefaults::standardUserDefaults()->setInteger_forKey(2, kKRMDorvanChatServerTypeKey);
    KRMLoadDorvanChatServerType(2);
    // Signing in and creating the persons may leave requests in the log; clearing it lets the
    // tests count from zero.
    servers->control("/requests", "DELETE");
  }
  void TearDown() override {
    // Work still under way finishes while the servers can answer it.
    settle();
    servers.reset();
  }

  // Entries are kept once per sequence number and those without one are dropped. An answer that
  // holds no list gives an empty result.
  std::vector<plat::Value> recorded(const std::string& query) {
    auto answer = servers->control("/requests?" + query);
    std::vector<plat::Value> out;
    std::set<int64_t> seen;  // one entry per request number
    if (auto list = answer.find("requests"); list && list->arrayIf()) {
      for (const auto& entry : *list->arrayIf()) {
        const plat::Value* seq = entry.find("seq");
        if (seq && seen.insert(seq->int64Value()).second) out.push_back(entry);
      }
    }
    return out;
  }
  // Gives 0 when nothing was recorded, which as an "after" bound lets every later request through.
  int64_t lastSeq() {
    int64_t seq = 0;
    for (const auto& entry : recorded("")) seq = std::max(seq, entry.find("seq")->int64Value());
    return seq;
  }
  // There is no scheme and no size here; the syncer puts the size in before the file name.
  std::string avatarSuffix(const std::string& personId) const {
    return "//" + servers->hostPort("photos") + "/a/" + personId + "/1/photo.jpg";
  }
  // This only creates the object. It still has to be loaded, which the tests do on the media
  // queue.
  std::shared_ptr<KRMSqliteDatabase> mediaDatabase(const std::string& name) {
    return KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(home.path() + "/" + name), 5);
  }
  // A statement that does not prepare gives -1 and one without a row gives -2, so neither can pass
  // for a count.
  static int64_t countRows(const std::shared_ptr<KRMSqliteDatabase>& database, const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(database->database(), sql, -1, &stmt, nullptr) != SQLITE_OK) return -1;
    const int64_t n = sqlite3_step(stmt) == SQLITE_ROW ? sqlite3_column_int64(stmt, 0) : -2;
    sqlite3_finalize(stmt);
    return n;
  }
  template <class F>
  void onMedia(F&& f) {
    // The caller waits until the work has run, which makes it sound to capture this flag and the
    // caller's locals by reference. Only the work itself is waited for: a completion handler it
    // passes on may be called later and needs its own wait.
    std::atomic<bool> done{false};
    KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([&] {
      f();
      done = true;
    });
    while (!done) std::this_thread::yield();
  }

  // Members are destroyed in reverse order, so the folder, declared first, outlives the servers
  // and the account.
  rellix::test::TemporaryHome home{"krm-people-standins"};
  std::unique_ptr<StandinServers> servers;
  std::string annId;
  std::vector<std::string> otherIds;
  std::shared_ptr<FakeAccountRoot> root;
  std::shared_ptr<KRMUserAccount> account;
};

TEST_F(PeopleWithStandins, PersonsFetchedByIdAreOneLiveObjectEach) {
  auto chat = KRMDorvanChatClient::initWithNetworkApiDelegate(account);
  std::shared_ptr<KRMSqliteDatabase> database;
  std::shared_ptr<KRMPersonsSyncer> syncer;
  // The database and the syncer are created on the sync queue and are released there again at the
  // end of the test.
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    database = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(plat::URL::fileURLWithPath(home.path() + "/chat.sqlite"), 3);
    ASSERT_TRUE(database->load());
    // The other clients are left empty, so a lookup can go only through the chat client.
    syncer = KRMPersonsSyncer::initWithUserClient_avatarsClient_vexoClient_userAccount_dorvanChatClient_sqliteDatabase_personsSyncInfo(
        {}, nullptr, nullptr, account, chat, database, KRMPersonsSyncInfo::initWithUserDefaultsKey(account->personsSyncInfoKey()));
    ASSERT_TRUE(syncer->initializeSyncerWithDataStoreFromVersion(0));
  });
  std::set<KRMPersonId> ids;
  for (const auto& id : otherIds) ids.insert(KRMPersonId(id));
  int32_t code = -1;
  KRMPersonsSyncer::PersonsById persons;
  syncer->personsFromPersonIds_addPartialsIfNotFound_completionHandler(ids, false, [&](int32_t c, auto p) {
    code = c;
    persons = p;
  });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  ASSERT_EQ(code, 0);
  ASSERT_EQ(persons.size(), 3u);
  EXPECT_EQ(persons[KRMPersonId(otherIds[1])]->syncDisplayName(), "Pat 1");
  auto lookups = recorded("service=chat&method=contacts/getentitybyid");
  // Three ids that are not yet known are gathered into a single request rather than sent one by
  // one.
  ASSERT_EQ(lookups.size(), 1u) << "one request for the three missing ids";
  // Asked again, singly and as a group: the same objects, from the table.
  KRMPersonsSyncer::PersonRef single;
  // The code must go back to -1 before each call, or the wait would end at once on the previous
  // answer.
  code = -1;
  // The lookup is not limited to the cache, so it could ask the server; the request count below
  // shows that it did not need to.
  syncer->personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(KRMPersonId(otherIds[0]), false, false,
                                                                                [&](int32_t c, auto p) {
                                                                                  code = c;
                                                                                  single = p;
                                                                                });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  EXPECT_EQ(single, persons[KRMPersonId(otherIds[0])]);
  code = -1;
  KRMPersonsSyncer::PersonsById again;
  syncer->personsFromPersonIds_addPartialsIfNotFound_completionHandler(ids, false, [&](int32_t c, auto p) {
    code = c;
    again = p;
  });
  ASSERT_TRUE(waitFor([&] { return code != -1; }));
  EXPECT_EQ(again, persons);
  EXPECT_EQ(recorded("service=chat&method=contacts/getentitybyid").size(), 1u);
  // The syncer goes offline and its pending work settles before it is released, and the database
  // is shut down last.
  syncer->goOfflineWithShutdown(true);
  settle();
  KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
    syncer.reset();
    database->shutdownSqlDB();
  });
}

TEST_F(PeopleWithStandins, AvatarSizesAtScaleTwoAndTheTokenOnlyForOwnHosts) {
  auto database = mediaDatabase("RootAvatarDataStore.sqlite");
  // The first pass leaves the photo host out of the authorized ones and expects unsigned requests;
  // the second lists it and expects the account's token. Both use the same database file.
  for (bool photosHostIsOurs : {false, true}) {
    KRMAvatarsSettings settings;
    settings.mainWebHost = "www.example.com";
    settings.vexoWebHost = "vexo.example.com";
    if (photosHostIsOurs) settings.authorizedHosts = {servers->hostPort("photos")};
    std::shared_ptr<KRMAvatarsSyncer> syncer;
    onMedia([&] {
      ASSERT_TRUE(database->load());
      syncer = KRMAvatarsSyncer::initWithSqliteDatabase(database, settings);
      // The first pass starts from an empty database; the second finds the tables and the three
      // rows of the first.
      ASSERT_TRUE(syncer->initializeSyncerWithDataStoreFromVersion(photosHostIsOurs ? KRMDataStoreVersion : 0));
    });
    // Only requests after this point are counted, so the first pass does not show up in the
    // second.
    const std::string after = "service=photos&after=" + std::to_string(lastSeq());
    // Each pass asks for another person, because rows stored by the first would otherwise answer
    // the second without a request.
    const std::string personId = photosHostIsOurs ? otherIds[1] : otherIds[0];
    // The pixels are the width at scale 2: 96 gives 192, 48 gives 96 and 120 gives 240.
    struct Size {
      uint32_t width, height;
      int pixels;
    } sizes[] = {{96, 96, 192}, {48, 96, 96}, {120, 120, 240}};
    for (const auto& size : sizes) {
      std::atomic<int32_t> code{-1};
      std::shared_ptr<plat::Image> image;
      onMedia([&] {
        syncer->avatarForUrlSuffix_width_height_scale_networkApiDelegate_completionHandler(
            avatarSuffix(personId), size.width, size.height, 2.0f, account, [&](int32_t c, std::shared_ptr<plat::Image> i) {
              // The image is set before the code, since the waiting thread reads the image as soon
              // as the code changes.
              image = i;
              code = c;
            });
      });
      ASSERT_TRUE(waitFor([&] { return code != -1; }));
      ASSERT_EQ(code, 0) << size.width;
      ASSERT_TRUE(image);
      EXPECT_EQ(image->pixelWidth(), size.pixels) << "the server cut the size it was asked for";
    }
    const auto requests = recorded(after);
    ASSERT_EQ(requests.size(), 3u);
    for (const auto& request : requests) {
      const plat::Value* who = request.find("account");
      // A request sent without the token may have no account entry at all, hence the test for null
      // first.
      const bool signedRequest = who && who->stringValue() == annId;
      EXPECT_EQ(signedRequest, photosHostIsOurs) << "the token went to a host that only the server named";
      EXPECT_EQ(request.find("headers")->find("User-Agent")->stringValue(), root->userAgent());
    }
    // Each size is a row of its own and is served from it from now on.
    int64_t rows = 0;
    onMedia([&] { rows = countRows(database, "SELECT COUNT(*) FROM avatars"); });
    // Three sizes make three rows per person, and the first pass's rows are still there in the
    // second.
    EXPECT_EQ(rows, photosHostIsOurs ? 6 : 3);
    std::atomic<int32_t> code{-1};
    // This repeats the first size. The request count stays at three, so the answer came from what
    // was stored.
    onMedia([&] {
      syncer->avatarForUrlSuffix_width_height_scale_networkApiDelegate_completionHandler(
          avatarSuffix(personId), 96, 96, 2.0f, account, [&](int32_t c, std::shared_ptr<plat::Image>) { code = c; });
    });
    ASSERT_TRUE(waitFor([&] { return code != -1; }));
    EXPECT_EQ(recorded(after).size(), 3u);
    onMedia([&] {
      // The store is shut before its database, and on the media queue where both were opened. The
      // next pass loads the same database object again.
      syncer->avatarsStore()->shutdownStore();
      database->shutdownSqlDB();
    });
  }
}

TEST_F(PeopleWithStandins, PhotosThatFailOrDoNotDecodeAreNotKept) {
  auto database = mediaDatabase("RootPhotoDataStore.sqlite");
  std::shared_ptr<KRMPhotosSyncer> syncer;
  onMedia([&] {
    ASSERT_TRUE(database->load());
    syncer = KRMPhotosSyncer::initWithSqliteDatabase_fileStorePath(database, home.path() + "/RootPhotoFileStore");
    ASSERT_TRUE(syncer->initializeSyncerWithDataStoreFromVersion(0));
  });
  KRMPhotosSetScreenSize(320, 568);
  // The "s0" segment is the size component that the width asked for can replace.
  const std::string url = "https://" + servers->hostPort("photos") + "/a/" + otherIds[2] + "/1/s0/photo.jpg";
  // Each fetch waits for its answer and returns code and photo together. The URL stays the same
  // throughout, so the calls differ only in what the server does and what is already stored.
  auto fetch = [&](int32_t widthType) {
    std::atomic<int32_t> code{-1};
    std::shared_ptr<plat::Image> photo;
    onMedia([&] {
      syncer->photoForUrl_widthType_completionHandler(url, widthType, [&](int32_t c, std::shared_ptr<plat::Image> p) {
        photo = p;
        code = c;
      });
    });
    EXPECT_TRUE(waitFor([&] { return code != -1; }));
    return std::make_pair(code.load(), photo);
  };
  auto rows = [&] {
    int64_t n = -1;
    onMedia([&] { n = countRows(database, "SELECT COUNT(*) FROM photos"); });
    return n;
  };
  // The fault is named "avatar" because the photo URL lies under the same "/a/" path. It is used
  // up by one fetch: the download further down succeeds without any fault being cleared.
  servers->control("/faults", "POST", "{\"service\":\"photos\",\"method\":\"avatar\",\"kind\":\"http\",\"code\":500}");
  auto [failed, none] = fetch(KRMPhotoWidthTypeShortSide);
  EXPECT_NE(failed, 0);
  EXPECT_FALSE(none);
  servers->control("/faults", "POST", "{\"service\":\"photos\",\"method\":\"avatar\",\"kind\":\"garbage\"}");
  auto [garbage, undecoded] = fetch(KRMPhotoWidthTypeShortSide);
  // Here the server does answer, but the body is not an image; that has its own code, 5, whereas
  // for the HTTP error any code but 0 will do.
  EXPECT_EQ(garbage, 5);
  EXPECT_FALSE(undecoded);
  EXPECT_EQ(rows(), 0) << "nothing of a failed download is kept";
  // Then a real one, at the screen's short side, kept and served again.
  auto [ok, photo] = fetch(KRMPhotoWidthTypeShortSide);
  EXPECT_EQ(ok, 0);
  ASSERT_TRUE(photo);
  // The short side of the screen set above is 320, and the photo may be narrower but not wider.
  EXPECT_LE(photo->pixelWidth(), 320);
  EXPECT_EQ(rows(), 1);
  // The count is compared with this one rather than a fixed number, because the failed fetches
  // were recorded as well.
  const size_t before = recorded("service=photos").size();
  auto [again, cached] = fetch(KRMPhotoWidthTypeShortSide);
  EXPECT_EQ(again, 0);
  // Comparing the pointers shows that the second fetch handed back the very same image object, not
  // a newly decoded one.
  EXPECT_EQ(cached, photo);
  EXPECT_EQ(recorded("service=photos").size(), before);
  onMedia([&] {
    syncer->photosStore()->shutdownStore();
    database->shutdownSqlDB();
  });
}

}  // namespace
}  // namespace persons_test
