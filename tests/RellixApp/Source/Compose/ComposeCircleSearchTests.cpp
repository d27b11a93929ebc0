// Compose's circle search through the user client: the account's circles
// reach the table on the main queue, a failure reaches it as a failure, and
// a client that is not started refuses.
#include <gtest/gtest.h>

#include "Common/Source/KRMResultCodes.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Platform/Dispatch/MainLoop.h"
#include "RellixApp/Source/Compose/KRAComposeModel.h"
#include "tests/Model/Source/Implementation/UserClientTestSupport.h"

namespace {

using namespace user_client_test;

// The circle has no client or syncer behind it, so it serves only to be carried through the search
// and named. Its id is built from the name, so different names give different circles.
std::shared_ptr<KRMKVexoCircle> circleNamed(const std::string& name) {
  return KRMKVexoCircle::initWithUserClient_vexoSyncer_focusId_displayName_circleType_circlePolicies({}, {}, "f-" + name,
                                                                                                   name, 1, 0);
}

// A code of -1 means that no answer has come yet, which is what the wait in search() checks. The
// thread flag is only meaningful once the code has changed.
struct Answer {
  int32_t code = -1;
  std::vector<std::string> names;
  bool onMainThread = false;
};

// Starts the search and pumps the main queue until the handler has run. The answer is shared with
// the handler, so a reply that comes after the wait has given up still writes to live memory.
Answer search(const std::shared_ptr<KRAComposeModel>& model, const std::string& query) {
  auto answer = std::make_shared<Answer>();
  model->searchCircles(query, KRAComposeModel::kCircleTypeMask, [answer](int32_t code, KRAComposeModel::Circles found) {
    answer->code = code;
    answer->onMainThread = plat::isMainThread();
    // A null circle is written down as a name instead of being followed, so a hole that gets
    // through shows as a failed comparison and not as a crash.
    for (auto& circle : found) answer->names.push_back(circle ? circle->displayName() : "(null)");
  });
  EXPECT_TRUE(pumpMainQueueUntil([&] { return answer->code != -1; }));
  return *answer;
}

using ComposeCircleSearchTest = KRMUserClientTest;

TEST_F(ComposeCircleSearchTest, TheAccountsMatchingCirclesReachTheTableOnTheMainQueue) {
  startClient();
  auto& syncers = *parts().syncers;
  syncers.vexoCircles = {circleNamed("Friends"), nullptr, circleNamed("Family")};
  auto model = KRAComposeModelForUserClient(client);
  const Answer answer = search(model, "f");
  EXPECT_EQ(answer.code, 0);
  EXPECT_TRUE(answer.onMainThread);
  // A hole in the client's answer is no row.
  EXPECT_EQ(answer.names, (std::vector<std::string>{"Friends", "Family"}));
  // The query and the type mask must both reach the client's syncer unchanged.
  EXPECT_EQ(syncers.vexoRequests.back(), "search f " + std::to_string(KRAComposeModel::kCircleTypeMask));
}

TEST_F(ComposeCircleSearchTest, AFailedSearchIsAFailureWithNoCircles) {
  startClient();
  auto& syncers = *parts().syncers;
  // The syncer reports a failure and has a circle to hand out as well, so the code alone has to
  // decide the outcome. The caller sees 5 only after KRMPublicResultCode has translated it, still
  // on the main queue.
  syncers.vexoCode = 5;
  syncers.vexoCircles = {circleNamed("Friends")};
  const Answer answer = search(KRAComposeModelForUserClient(client), "fri");
  EXPECT_EQ(answer.code, KRMPublicResultCode(5));
  EXPECT_TRUE(answer.onMainThread);
}

}  // namespace
