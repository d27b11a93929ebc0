// The user client's notification settings: the chat access settings are
// refused before the account is initialised and otherwise carry the
// syncer's answer; do-not-disturb choices reach the server one at a time,
// so that the last one chosen is the one that stays, on the server and in
// the stored expiry.
#include "Model/Source/Implementation/KRMUserClient.h"

#include <gtest/gtest.h>

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "tests/Model/Source/Implementation/UserClientTestSupport.h"

namespace {

using namespace user_client_test;

struct AclsAnswer {
  int32_t code = -1;
  bool hadSettings = true;
  size_t circles = 0;
};

AclsAnswer askAcls(const std::shared_ptr<KRMUserClient>& client) {
  auto answer = std::make_shared<AclsAnswer>();
  auto request = client->chatAclsWithCompletionHandler([answer](int32_t c, auto settings, auto circles) {
    answer->code = c;
    answer->hadSettings = settings != nullptr;
    answer->circles = circles.size();
  });
  EXPECT_EQ(request->requestType(), KRCAsyncRequest::kRequestTypeDirectServer);
  EXPECT_TRUE(pumpMainQueueUntil([&] { return answer->code != -1; }));
  return *answer;
}

TEST_F(KRMUserClientTest, ChatAclsAreRefusedBeforeInitialisationAndCarryTheSyncersAnswer) {
  factory->partsForUserClient(nullptr, account);
  auto& syncers = *parts().syncers;
  syncers.vexoAnswerCount = 2;
  client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
  ASSERT_LE(client->state(), KRMUserClient::kStateInitializing);
  auto refused = askAcls(client);
  EXPECT_EQ(refused.code, 10);  // internal 11: not connected
  EXPECT_FALSE(refused.hadSettings);
  EXPECT_EQ(refused.circles, 0u);
  EXPECT_TRUE(syncers.vexoRequests.empty());

  ASSERT_TRUE(pumpMainQueueUntil([&] { return client->state() == KRMUserClient::kStateInitialized; }));
  struct Case {
    int32_t syncerCode, publicCode;
  } cases[] = {{0, 0}, {5, 6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.syncerCode);
    syncers.vexoCode = c.syncerCode;
    auto answer = askAcls(client);
    EXPECT_EQ(answer.code, c.publicCode);
    EXPECT_EQ(answer.circles, 2u);
  }
  EXPECT_EQ(syncers.vexoRequests, (std::vector<std::string>{"acls", "acls"}));
}

// Two choices, the second made while the first still waits for its
// answer: the second is sent only after the first was answered (or lost),
// and the stored expiry is the second's whatever the first's answer was.
TEST_F(KRMUserClientTest, ASecondDoNotDisturbChoiceWaitsForTheFirstAndIsTheOneThatStays) {
  startClient();
  auto& chat = *parts().chat;
  struct Case {
    const char* name;
    bool firstAnswered;  // else its answer is lost
    int32_t firstCode;
    double firstSeconds, secondSeconds;
  } cases[] = {
      {"both accepted", true, 0, 72 * 3600.0, 3600.0},
      {"first refused", true, 5, 3600.0, 8 * 3600.0},
      {"first lost", false, 0, 2 * 3600.0, 24 * 3600.0},
      {"second turns it off", true, 0, 4 * 3600.0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
      chat.holdDnd = true;
      chat.dndSettings.clear();
    });
    std::vector<int32_t> answers;
    client->doNotDisturbForDuration_completionHandler(c.firstSeconds, [&](int32_t code) { answers.push_back(code); });
    client->doNotDisturbForDuration_completionHandler(c.secondSeconds, [&](int32_t code) { answers.push_back(code); });
    drainModelQueues();
    size_t sent = 0;
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] { sent = chat.dndSettings.size(); });
    EXPECT_EQ(sent, 1u) << "the second went out before the first was answered";
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
      auto first = std::move(chat.heldDnd);
      chat.heldDnd = nullptr;
      chat.holdDnd = false;
      if (c.firstAnswered) first(c.firstCode);
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return answers.size() == 2; }));
    EXPECT_EQ(answers.back(), 0);
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([&] {
      ASSERT_EQ(chat.dndSettings.size(), 2u);
      EXPECT_EQ(chat.dndSettings.back()->timeoutSecs(), static_cast<uint64_t>(c.secondSeconds));
      EXPECT_EQ(chat.dndSettings.back()->doNotDisturb(), c.secondSeconds > 0);
    });
    const double left = client->userAccount()->doNotDisturbLocalExpirationTimestamp().timeIntervalSinceNow();
    EXPECT_NEAR(left, c.secondSeconds, 60) << "the stored expiry is not the second choice's";
  }
}

}  // namespace
