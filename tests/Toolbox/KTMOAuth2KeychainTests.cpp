#include "Toolbox/KTMOAuth2Keychain.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "Platform/Foundation/Files.h"
#include "tests/Support/TemporaryHome.h"

namespace {

class KTMOAuth2KeychainTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = plat::Keychain::keychainWithPath(folder_.file("keychain.plist"));
    keychain_ = KTMOAuth2Keychain::keychainWithStore(store_);
  }
  rellix::test::TemporaryFolder folder_{"ktm-keychain"};
  std::shared_ptr<plat::Keychain> store_;
  std::shared_ptr<KTMOAuth2Keychain> keychain_;
};

TEST_F(KTMOAuth2KeychainTest, StoringTwiceLeavesOneItemWithTheSecondPassword) {
  plat::Error error("untouched", 1);
  EXPECT_TRUE(keychain_->setPassword_forService_accessibility_account_error("first", "Rellix: a@example.com",
                                                                             plat::kKeychainAccessibleAfterFirstUnlockThisDeviceOnly,
                                                                             "OAuth", &error));
  EXPECT_TRUE(keychain_->setPassword_forService_accessibility_account_error("s\xc3\xa9" "cond", "Rellix: a@example.com",
                                                                             "", "OAuth", &error));
  EXPECT_EQ(error, plat::Error("untouched", 1)) << "the error is set only on failure";
  EXPECT_EQ(store_->itemCount(), 1u);
  EXPECT_EQ(keychain_->passwordForService_account_error("Rellix: a@example.com", "OAuth", &error), "s\xc3\xa9" "cond");
  plat::KeychainItem item;
  ASSERT_EQ(store_->copyItem("Rellix: a@example.com", "OAuth", &item), plat::kKeychainSuccess);
  EXPECT_EQ(item.generic, "OAuth");
  EXPECT_EQ(item.accessibility, "");
}

TEST_F(KTMOAuth2KeychainTest, AccessibilityIsKeptWithTheItem) {
  ASSERT_TRUE(keychain_->setPassword_forService_accessibility_account_error(
      "id", "device", plat::kKeychainAccessibleAlwaysThisDeviceOnly, "uniqueId", nullptr));
  plat::KeychainItem item;
  ASSERT_EQ(store_->copyItem("device", "uniqueId", &item), plat::kKeychainSuccess);
  EXPECT_EQ(item.accessibility, plat::kKeychainAccessibleAlwaysThisDeviceOnly);
}

TEST_F(KTMOAuth2KeychainTest, RemovingAnswersWhetherThereWasAnItem) {
  plat::Error error;
  EXPECT_FALSE(keychain_->removePasswordForService_account_error("svc", "acct", &error));
  EXPECT_EQ(error.domain(), kKTMOAuth2KeychainErrorDomain);
  EXPECT_EQ(error.code(), plat::kKeychainItemNotFound);
  ASSERT_TRUE(keychain_->setPassword_forService_accessibility_account_error("pw", "svc", "", "acct", nullptr));
  EXPECT_TRUE(keychain_->removePasswordForService_account_error("svc", "acct", nullptr));
  EXPECT_EQ(keychain_->passwordForService_account_error("svc", "acct", &error), std::nullopt);
  EXPECT_EQ(error.code(), plat::kKeychainItemNotFound);
}

TEST_F(KTMOAuth2KeychainTest, EmptyArgumentsFailWithoutAskingTheKeychain) {
  // A store that answers every call with an I/O error: an empty argument
  // must be refused before the store is asked.
  std::ofstream(folder_.path() + "/blocker") << "not a folder";
  auto broken = KTMOAuth2Keychain::keychainWithStore(plat::Keychain::keychainWithPath(folder_.path() + "/blocker/k.plist"));
  const struct {
    std::string service, account;
  } cases[] = {{"", "acct"}, {"svc", ""}, {"", ""}};
  for (const auto& c : cases) {
    plat::Error error;
    EXPECT_EQ(broken->passwordForService_account_error(c.service, c.account, &error), std::nullopt);
    EXPECT_EQ(error, plat::Error(kKTMOAuth2KeychainErrorDomain, -1301));
    error = {};
    EXPECT_FALSE(broken->removePasswordForService_account_error(c.service, c.account, &error));
    EXPECT_EQ(error.code(), -1301);
    error = {};
    EXPECT_FALSE(broken->setPassword_forService_accessibility_account_error("pw", c.service, "", c.account, &error));
    EXPECT_EQ(error.code(), -1301);
  }
  plat::Error error;
  EXPECT_EQ(broken->passwordForService_account_error("svc", "acct", &error), std::nullopt);
  EXPECT_EQ(error.code(), plat::kKeychainIOError) << "the store's own status when it is asked";
}

TEST_F(KTMOAuth2KeychainTest, StoringAnEmptyPasswordRemovesTheItemAndFails) {
  ASSERT_TRUE(keychain_->setPassword_forService_accessibility_account_error("pw", "svc", "", "acct", nullptr));
  plat::Error error;
  EXPECT_FALSE(keychain_->setPassword_forService_accessibility_account_error("", "svc", "", "acct", &error));
  EXPECT_EQ(error, plat::Error(kKTMOAuth2KeychainErrorDomain, -1301));
  EXPECT_EQ(store_->itemCount(), 0u);
}

TEST_F(KTMOAuth2KeychainTest, AFailedWriteKeepsTheSavedPassword) {
  ASSERT_TRUE(keychain_->setPassword_forService_accessibility_account_error("first", "svc", "", "acct", nullptr));
  // In a child whose files may not grow past 8 KiB, store a password too big
  // for that: the write fails, and the first password must still be there.
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    rlimit limit{8192, 8192};
    setrlimit(RLIMIT_FSIZE, &limit);
    plat::Error error;
    const bool stored = keychain_->setPassword_forService_accessibility_account_error(std::string(65536, 'x'), "svc", "",
                                                                                       "acct", &error);
    _exit(stored ? 1 : 0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "the oversized write should have failed";
  EXPECT_EQ(keychain_->passwordForService_account_error("svc", "acct", nullptr), "first");
}

TEST_F(KTMOAuth2KeychainTest, ItemThatIsNotTextReadsAsNil) {
  plat::KeychainItem item;
  item.service = "svc";
  item.account = "acct";
  item.data = {0xff, 0xfe, 0x00};
  ASSERT_EQ(store_->addItem(item), plat::kKeychainSuccess);
  plat::Error error("untouched", 1);
  EXPECT_EQ(keychain_->passwordForService_account_error("svc", "acct", &error), std::nullopt);
  EXPECT_EQ(error, plat::Error("untouched", 1)) << "the keychain answered; there is just no text";
}

TEST(KTMOAuth2KeychainNamesTest, QueryAndKey) {
  const plat::Dictionary query = KTMOAuth2Keychain::keychainQueryForService_account("device", "uniqueId");
  EXPECT_EQ(query.at("class"), plat::Value("genp"));
  EXPECT_EQ(query.at("svce"), plat::Value("device"));
  EXPECT_EQ(query.at("acct"), plat::Value("uniqueId"));
  EXPECT_EQ(query.at("gena"), plat::Value("OAuth"));
  EXPECT_EQ(KTMOAuth2Keychain::defaultKeychain()->keyForService_account("svc", "acct"), "com.kavora.KTMOAuth.svcacct");
  auto replacement = KTMOAuth2Keychain::keychainWithStore(nullptr);
  KTMOAuth2Keychain::setDefaultKeychain(replacement);
  EXPECT_EQ(KTMOAuth2Keychain::defaultKeychain(), replacement);
}

}  // namespace
