/*
 * Exercises a keychain that stores its items in a property list file, keyed by service and account
 * together. Each test starts from a temporary home folder and reaches the store through one or
 * more Keychain objects on the same path, so what one object wrote can be read back through
 * another. The tests cover returned status codes, file permissions, byte-exact values and a
 * damaged store. They then go on to parallel writers, use during process exit, and a random run
 * checked against a map.
 */
#include "Platform/Security/Keychain.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <map>
#include <random>
#include <thread>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "Platform/Foundation/Folders.h"
#include "tests/Support/TemporaryHome.h"

namespace plat {
namespace {

// Gives each test its own home, so the default keychain's path falls inside it and no items carry
// over between tests.
class KeychainTests : public ::testing::Test {
 protected:
  void SetUp() override {
    // The home must exist before the paths below are built from it; path_ spells out where the
    // default keychain is expected to put its file.
    home_ = std::make_unique<rellix::test::TemporaryHome>("rellix-keychain");
    root_ = home_->path();
    path_ = root_ + "/Library/Keychains/keychain.plist";
  }
  void TearDown() override { home_.reset(); }
  // Keeps only the permission bits. A path that can't be read gives 0, which matches neither 0600
  // nor 0700, so a missing file fails the check too.
  static mode_t modeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  static KeychainItem item(const std::string& service, const std::string& account, const std::string& secret) {
    return KeychainItem{service, account, dataFromString(secret), "OAuth", kKeychainAccessibleAlwaysThisDeviceOnly};
  }
  std::unique_ptr<rellix::test::TemporaryHome> home_;
  std::string root_;
  std::string path_;
};

TEST_F(KeychainTests, ItemsSurviveReopeningInAPrivateFile) {
  {
    auto keychain = Keychain::defaultKeychain();
    EXPECT_EQ(keychain->path(), path_);
    ASSERT_EQ(keychain->addItem(item("device", "uniqueId", "0F6C5A4E-1B2C-4D3E-8F90-A1B2C3D4E5F6")), kKeychainSuccess);
    ASSERT_EQ(keychain->addItem(item("Rellix: a@b.c", "OAuth", "refresh_token=1%2Fxyz")), kKeychainSuccess);
  }
  // Read, write and search rights belong to the owner alone, on the folder as well as the file.
  EXPECT_EQ(modeOf(path_), 0600u);
  EXPECT_EQ(modeOf(root_ + "/Library/Keychains"), 0700u);

  auto reopened = Keychain::keychainWithPath(path_);
  KeychainItem out;
  ASSERT_EQ(reopened->copyItem("device", "uniqueId", &out), kKeychainSuccess);
  EXPECT_EQ(stringFromData(out.data), "0F6C5A4E-1B2C-4D3E-8F90-A1B2C3D4E5F6");
  EXPECT_EQ(out.generic, "OAuth");
  EXPECT_EQ(out.accessibility, kKeychainAccessibleAlwaysThisDeviceOnly);
  Data data;
  ASSERT_EQ(reopened->copyData("Rellix: a@b.c", "OAuth", &data), kKeychainSuccess);
  EXPECT_EQ(stringFromData(data), "refresh_token=1%2Fxyz");
  EXPECT_EQ(reopened->itemCount(), 2u);
}

TEST_F(KeychainTests, StatusCodes) {
  auto keychain = Keychain::keychainWithPath(path_);
  Data data;
  EXPECT_EQ(keychain->copyData("s", "a", &data), kKeychainItemNotFound);
  EXPECT_EQ(keychain->deleteItem("s", "a"), kKeychainItemNotFound);
  EXPECT_EQ(keychain->updateItem("s", "a", Data{1}), kKeychainItemNotFound);
  EXPECT_EQ(keychain->addItem(item("s", "a", "one")), kKeychainSuccess);
  // Adding under a taken key is refused; changing the value takes updateItem, and the count stays
  // at 1.
  EXPECT_EQ(keychain->addItem(item("s", "a", "two")), kKeychainDuplicateItem);
  EXPECT_EQ(keychain->updateItem("s", "a", dataFromString("two")), kKeychainSuccess);
  ASSERT_EQ(keychain->copyData("s", "a", &data), kKeychainSuccess);
  EXPECT_EQ(stringFromData(data), "two");
  EXPECT_EQ(keychain->itemCount(), 1u);
  // Service and account both key the item.
  EXPECT_EQ(keychain->addItem(item("s", "b", "other")), kKeychainSuccess);
  EXPECT_EQ(keychain->addItem(item("t", "a", "other")), kKeychainSuccess);
  EXPECT_EQ(keychain->deleteItem("s", "a"), kKeychainSuccess);
  EXPECT_EQ(keychain->copyData("s", "a", &data), kKeychainItemNotFound);
  // Three keys were added, s/a, s/b and t/a, and one deleted; the two that share a part with s/a
  // must remain.
  EXPECT_EQ(keychain->itemCount(), 2u);

  EXPECT_EQ(kKeychainSuccess, 0);
  EXPECT_EQ(kKeychainItemNotFound, -25300);
  EXPECT_EQ(kKeychainDuplicateItem, -25299);
  EXPECT_EQ(kKeychainParam, -50);
}

TEST_F(KeychainTests, EmptyArgumentsAnswer1301WithoutTouchingTheStore) {
  auto keychain = Keychain::keychainWithPath(path_);
  Data data;
  EXPECT_EQ(keychain->addItem(item("", "a", "x")), kKeychainEmptyArgument);
  EXPECT_EQ(keychain->addItem(item("s", "", "x")), kKeychainEmptyArgument);
  EXPECT_EQ(keychain->copyData("", "a", &data), kKeychainEmptyArgument);
  EXPECT_EQ(keychain->copyData("s", "", &data), kKeychainEmptyArgument);
  EXPECT_EQ(keychain->updateItem("", "", Data{}), kKeychainEmptyArgument);
  EXPECT_EQ(keychain->deleteItem("s", ""), kKeychainEmptyArgument);
  EXPECT_EQ(kKeychainEmptyArgument, -1301);
  // Even the refused adds must not have created the file.
  EXPECT_FALSE(files::exists(path_));
}

TEST_F(KeychainTests, BinaryAndEmptyValuesKeepTheirBytes) {
  auto keychain = Keychain::keychainWithPath(path_);
  Data all;
  // Covers every byte value, including zero and bytes that are not valid UTF-8, which a store
  // treating data as text would cut short or alter.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<uint8_t>(i));
  ASSERT_EQ(keychain->addItem(KeychainItem{"bin", "all", all, "", ""}), kKeychainSuccess);
  ASSERT_EQ(keychain->addItem(KeychainItem{"bin", "empty", {}, "", ""}), kKeychainSuccess);
  Data out;
  ASSERT_EQ(Keychain::keychainWithPath(path_)->copyData("bin", "all", &out), kKeychainSuccess);
  EXPECT_EQ(out, all);
  // out still holds the 256 bytes read above, so this also shows that copyData replaces the old
  // content when the stored value is empty.
  ASSERT_EQ(keychain->copyData("bin", "empty", &out), kKeychainSuccess);
  EXPECT_TRUE(out.empty());
}

TEST_F(KeychainTests, AnUnreadableStoreIsNeverOverwritten) {
  ASSERT_TRUE(files::createFolder(files::deletingLastPathComponent(path_)));
  ASSERT_TRUE(files::writeAtomically(path_, std::string_view("not a property list")));
  auto keychain = Keychain::keychainWithPath(path_);
  Data data;
  EXPECT_EQ(keychain->copyData("s", "a", &data), kKeychainDecodeError);
  // The add has to fail just as the read does: treating a damaged file as an empty store would
  // wipe whatever it held.
  EXPECT_EQ(keychain->addItem(item("s", "a", "x")), kKeychainDecodeError);
  EXPECT_EQ(files::readTextFile(path_), "not a property list");
}

TEST_F(KeychainTests, ConcurrentThreadsAndProcessesLoseNoItem) {
  auto keychain = Keychain::keychainWithPath(path_);
  ASSERT_EQ(keychain->addItem(item("seed", "seed", "x")), kKeychainSuccess);
  constexpr int kProcesses = 3, kThreads = 3, kItems = 8;
  std::vector<pid_t> children;
  for (int p = 0; p < kProcesses; ++p) {
    // Forking comes before any thread is started, because a child gets only the calling thread and
    // could inherit a lock that another thread held.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto own = Keychain::keychainWithPath(path_);
      bool ok = true;
      // The add stands left of &&, so it runs for every item even after an earlier one failed,
      // while ok remembers the failure. _exit then ends the child without running the parent's
      // exit handlers or test teardown.
      for (int i = 0; i < kItems; ++i)
        ok = own->addItem(item("proc" + std::to_string(p), std::to_string(i), "v")) == kKeychainSuccess && ok;
      ::_exit(ok ? 0 : 1);
    }
    children.push_back(pid);
  }
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value since the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      for (int i = 0; i < kItems; ++i) keychain->addItem(item("thread" + std::to_string(t), std::to_string(i), "v"));
    });
  }
  for (auto& thread : threads) thread.join();
  // Every writer has to be finished before the items are counted.
  for (pid_t pid : children) {
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  }
  // The seed plus six writers of 8 items each makes 49. The threads ignore their add results, so a
  // failed add there shows up only in this count.
  EXPECT_EQ(keychain->itemCount(), size_t(1 + (kProcesses + kThreads) * kItems));
}

// The install id is read from queue threads; one may still do so while the
// main thread returns from main() and static objects are destroyed.
TEST_F(KeychainTests, DefaultKeychainStaysUsableWhileTheProcessExits) {
  // This style runs the test binary anew for the child instead of going on from a bare fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const rellix::test::ChildFoldersInside children(root_);
  EXPECT_EXIT(
      {
        ASSERT_EQ(Keychain::defaultKeychain()->addItem(item("device", "uniqueId", "id")), kKeychainSuccess);
        std::thread([] {
          // The loop never ends, so the detached thread is still reading when std::exit destroys
          // static objects; a crash there would replace exit code 0.
          for (;;) {
            Data data;
            Keychain::defaultKeychain()->copyData("device", "uniqueId", &data);
          }
        }).detach();
        ::usleep(20000);
        std::exit(0);
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(KeychainTests, RandomOperationsMatchASimpleModel) {
  auto keychain = Keychain::keychainWithPath(path_);
  std::map<std::pair<std::string, std::string>, Data> model;
  std::mt19937 rng(5);
  // Three services and three accounts give only nine keys, so 300 steps meet both present and
  // absent items often. The fixed seed makes a failure repeatable.
  for (int i = 0; i < 300; ++i) {
    std::string service = "s" + std::to_string(rng() % 3);
    std::string account = "a" + std::to_string(rng() % 3);
    Data value(rng() % 4, static_cast<uint8_t>(rng()));
    auto key = std::make_pair(service, account);
    // Taken before the switch, since the cases change the model and the expected status depends on
    // the state before the call.
    bool present = model.count(key) > 0;
    switch (rng() % 4) {
      case 0:
        ASSERT_EQ(keychain->addItem(KeychainItem{service, account, value, "", ""}),
                  present ? kKeychainDuplicateItem : kKeychainSuccess);
        if (!present) model[key] = value;
        break;
      case 1:
        ASSERT_EQ(keychain->updateItem(service, account, value), present ? kKeychainSuccess : kKeychainItemNotFound);
        if (present) model[key] = value;
        break;
      case 2:
        ASSERT_EQ(keychain->deleteItem(service, account), present ? kKeychainSuccess : kKeychainItemNotFound);
        model.erase(key);
        break;
      case 3: {
        Data out;
        ASSERT_EQ(keychain->copyData(service, account, &out), present ? kKeychainSuccess : kKeychainItemNotFound);
        if (present) {
          ASSERT_EQ(out, model[key]);
        }
        break;
      }
    }
    // Happens at steps 0, 50, 100 and so on up to 250; the later steps then depend on what the
    // file kept.
    if (i % 50 == 0) keychain = Keychain::keychainWithPath(path_);  // reopen now and then
  }
  EXPECT_EQ(keychain->itemCount(), model.size());
}

}  // namespace
}  // namespace plat
