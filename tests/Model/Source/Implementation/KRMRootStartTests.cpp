// How the model starts and ends: the facade answers no root without SQLite
// or a data folder, a released root shuts SQLite down after its stores,
// obliterating leaves nothing, and the stand-ins' address file sets the
// hosts.
#include "Model/Source/Implementation/KRMRoot.h"

#include <chrono>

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

// SQLite's own start-up fails while this lives (its allocator refuses to
// start), as a library that cannot be set up would.
class SqliteThatCannotStart {
 public:
  SqliteThatCannotStart() {
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_GETMALLOC, &original_);
    sqlite3_mem_methods failing = original_;
    failing.xInit = [](void*) { return SQLITE_NOMEM; };
    EXPECT_EQ(SQLITE_OK, sqlite3_config(SQLITE_CONFIG_MALLOC, &failing));
  }
  ~SqliteThatCannotStart() {
    sqlite3_shutdown();
    sqlite3_config(SQLITE_CONFIG_MALLOC, &original_);
  }

 private:
  sqlite3_mem_methods original_{};
};

// Whether SQLite is shut down: it takes configuration only then.
bool sqliteIsShutDown() { return sqlite3_config(SQLITE_CONFIG_MULTITHREAD) == SQLITE_OK; }

std::shared_ptr<KRMRoot> rootFromTheFacade(const std::shared_ptr<KRMUserClientPartsFactory>& factory) {
  return KRMModel::rootForAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
      "B", "en", "2.1", 21234, {"cap"}, "rellix", false, factory);
}

// Without SQLite there is no root, and the start stops before anything else
// (no platform watch, no cache store); once SQLite works again a root starts.
TEST_F(KRMRootTest, WithoutSqliteTheFacadeAnswersNoRoot) {
  drainModelQueues();
  const std::string avatars = plat::Folders::documentsFolder() + "/data/RootAvatarDataStore.sqlite";
  const size_t observersBefore = plat::NotificationCenter::defaultCenter()->observerCount();
  {
    SqliteThatCannotStart broken;
    EXPECT_EQ(nullptr, rootFromTheFacade(factory));
    EXPECT_EQ(nullptr, KRMRoot::root());
    EXPECT_EQ(observersBefore, plat::NotificationCenter::defaultCenter()->observerCount())
        << "nothing after the SQLite set-up runs";
    drainModelQueues();
    EXPECT_FALSE(plat::files::exists(avatars));
  }
  root = rootFromTheFacade(factory);
  ASSERT_TRUE(root);
  EXPECT_EQ(KRMRoot::root(), root);
  EXPECT_TRUE(pumpMainQueueUntil([&] { return root->avatarStoreVersion() == 81; }));
  EXPECT_TRUE(plat::files::exists(avatars));
}

// A data folder that cannot be made: no root, no store or account list
// written, and the half-started root shuts SQLite down as it goes.
TEST_F(KRMRootTest, WithoutADataFolderTheFacadeAnswersNoRoot) {
  const std::string documents = plat::Folders::documentsFolder();
  // The analytics recorder makes the folder for its files on its queue.
  analytics.actionCount(0);
  drainModelQueues();
  ASSERT_TRUE(plat::files::createFolder(documents, true));
  plat::files::removeItem(documents + "/data");
  ASSERT_TRUE(plat::files::writeAtomically(documents + "/data", std::string_view("not a folder")));
  const size_t observersBefore = plat::NotificationCenter::defaultCenter()->observerCount();
  EXPECT_EQ(nullptr, rootFromTheFacade(factory));
  EXPECT_EQ(observersBefore, plat::NotificationCenter::defaultCenter()->observerCount());
  EXPECT_EQ(nullptr, KRMRoot::root());
  drainModelQueues();
  EXPECT_TRUE(sqliteIsShutDown());
  auto defaults = plat::UserDefaults::standardUserDefaults();
  EXPECT_TRUE(defaults->objectForKey("RootActiveUserAccountPersistenceKeyListKey").isNull());
  EXPECT_TRUE(defaults->objectForKey("RootAvatarStoreVersionKey").isNull());

  ASSERT_TRUE(plat::files::removeItem(documents + "/data"));
  root = rootFromTheFacade(factory);
  ASSERT_TRUE(root);
  EXPECT_TRUE(pumpMainQueueUntil([&] { return root->avatarStoreVersion() == 81 && root->photoStoreVersion() == 81; }));
}

// Teardown: the root is forgotten at shutdown, and releasing it shuts SQLite
// down; a root released while its caches are still opening on the media
// queue leaves the shut-down to the last of their connections.
TEST_F(KRMRootTest, ReleasingTheRootShutsSqliteDownAfterItsStores) {
  const size_t observersBefore = plat::NotificationCenter::defaultCenter()->observerCount();
  makeRoot();
  EXPECT_GT(plat::NotificationCenter::defaultCenter()->observerCount(), observersBefore);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->avatarStoreVersion() == 81 && root->photoStoreVersion() == 81; }));
  EXPECT_FALSE(sqliteIsShutDown());
  root->removeObserver(recorder);
  root->goOfflineWithShutdown(true);
  EXPECT_EQ(nullptr, KRMRoot::root());
  drainModelQueues();
  std::weak_ptr<KRMRoot> weak = root;
  root.reset();
  pumpMainQueue();
  EXPECT_TRUE(weak.expired());
  EXPECT_TRUE(sqliteIsShutDown());
  EXPECT_EQ(observersBefore, plat::NotificationCenter::defaultCenter()->observerCount())
      << "the released root no longer observes the platform";

  for (int run = 0; run < 3; ++run) {
    root = rootFromTheFacade(factory);
    ASSERT_TRUE(root);
    root->goOfflineWithShutdown(true);
    root.reset();  // the caches may still be loading
    // Their openings go back and forth between the queues, so on a loaded
    // machine the last connection may close some rounds of draining later.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    do drainModelQueues();
    while (!sqliteIsShutDown() && std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(sqliteIsShutDown()) << run;
  }
  root = rootFromTheFacade(factory);
  ASSERT_TRUE(root);
  EXPECT_TRUE(pumpMainQueueUntil([&] { return root->avatarStoreVersion() == 81 && root->photoStoreVersion() == 81; }));
}

}  // namespace

namespace {

TEST(KRMModelTest, ObliterateLeavesNoDataFolderAndEmptyDefaults) {
  rellix::test::TemporaryHome home;
  plat::UserDefaults::resetStandardUserDefaults();
  auto defaults = plat::UserDefaults::standardUserDefaults();
  defaults->setInteger_forKey(81, "RootAvatarStoreVersionKey");
  defaults->synchronize();
  const auto folder = KRMDataDirectoryPath();
  ASSERT_TRUE(folder);
  ASSERT_TRUE(plat::files::writeAtomically(*folder + "/x", std::string_view("x")));
  KRMModel::obliterateAllData();
  EXPECT_FALSE(plat::files::exists(*folder + "/x"));
  plat::UserDefaults::resetStandardUserDefaults();
  EXPECT_TRUE(plat::UserDefaults::standardUserDefaults()->objectForKey("RootAvatarStoreVersionKey").isNull());
}

TEST(KRMRootServiceSettingsTest, TheStandinsAddressesFileSetsHostsAndClient) {
  rellix::test::TemporaryFolder folder;
  const std::string file = folder.file("addresses.json");
  ASSERT_TRUE(plat::files::writeAtomically(
      file, std::string_view(R"({"services":{"oauth":{"hostPort":"127.0.0.1:1"},"frontend":{"hostPort":"127.0.0.1:2"}},)"
                             R"("oauth":{"clientId":"id","clientSecret":"secret"},"caCertificate":"/x/ca.pem"})")));
  KRMRootServiceSettings settings;
  ASSERT_TRUE(KRMRootServiceSettings::fromStandinsAddressesFile(file, &settings));
  EXPECT_EQ(settings.accountsHost, "127.0.0.1:1");
  EXPECT_EQ(settings.apiFrontEndHost, "127.0.0.1:2");
  EXPECT_EQ(settings.clientSecret, "secret");
  // The XMPP server is not in the file: the build's, with the stand-ins' CA.
  EXPECT_EQ(settings.trustedCAFile, "/x/ca.pem");
  EXPECT_EQ(settings.xmppSettings().productionChatHost, KRMRootServiceSettings::fromBuild().xmppHost);
  EXPECT_EQ(settings.xmppSettings().trustedCAFile, "/x/ca.pem");
  ASSERT_TRUE(plat::files::writeAtomically(file, std::string_view("{}")));
  EXPECT_FALSE(KRMRootServiceSettings::fromStandinsAddressesFile(file, &settings));
  EXPECT_FALSE(KRMRootServiceSettings::fromStandinsAddressesFile(folder.file("missing"), &settings));
}

}  // namespace
