// The user client's social-network requests: each refuses before the
// account is initialised, passes the syncer's answer on as a public code,
// and the chat person of a social-network person needs an account id.
#include "Model/Source/Implementation/KRMUserClient.h"

#include <gtest/gtest.h>

#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "tests/Model/Source/Implementation/UserClientTestSupport.h"

namespace {

using namespace user_client_test;

// Asks all four requests and collects their codes in order.
std::vector<int32_t> askAll(const std::shared_ptr<KRMUserClient>& client, std::vector<std::string>* kinds = nullptr) {
  // The handlers share ownership of the vector, so an answer that comes after the wait below has
  // given up still writes to live memory.
  auto codes = std::make_shared<std::vector<int32_t>>();
  client->blockedKVexoPersonsWithCompletionHandler([codes](int32_t c, auto) { codes->push_back(c); });
  client->circlesWithCircleTypeMask_completionHandler(1, [codes](int32_t c, auto) { codes->push_back(c); });
  // One person, two circles to add and none to remove: the syncer double notes these counts as
  // "modify 1 +2 -0", so null elements are enough here.
  client->modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
      {nullptr}, {nullptr, nullptr}, {}, [codes](int32_t c) { codes->push_back(c); });
  auto person = client->personForVexoPerson_completionHandler(nullptr, [codes](int32_t c, auto) { codes->push_back(c); });
  // Read from the returned request at once, before the main queue is pumped for its answer. Any
  // type other than direct server counts as "offline".
  if (kinds) kinds->push_back(person->requestType() == KRCAsyncRequest::kRequestTypeDirectServer ? "direct" : "offline");
  EXPECT_TRUE(pumpMainQueueUntil([&] { return codes->size() == 4; }));
  return *codes;
}

TEST_F(KRMUserClientTest, PeopleRequestsPassTheSyncersAnswer) {
  startClient();
  auto& syncers = *parts().syncers;
  struct Case {
    int32_t syncerCode;
    int32_t publicCode;
  };
  // 0 stays 0 and 5 comes out as 6, the same for all four requests: the second round expects {6,
  // 6, 6, 6}.
  for (const Case& c : {Case{0, 0}, Case{5, 6}}) {
    SCOPED_TRACE(c.syncerCode);
    syncers.vexoRequests.clear();
    syncers.vexoCode = c.syncerCode;
    syncers.personCode = c.syncerCode;
    syncers.vexoPersonTerrelId = "t7";
    const auto codes = askAll(client);
    EXPECT_EQ(codes, std::vector<int32_t>(4, c.publicCode));
    EXPECT_EQ(syncers.vexoRequests, (std::vector<std::string>{"blocked", "circles 1", "modify 1 +2 -0"}));
  }
  // The lookups are not cleared between the rounds, unlike the requests, so just the last one is
  // compared.
  EXPECT_EQ(syncers.personLookups.back(), "t7");
}

TEST_F(KRMUserClientTest, PeopleRequestsAnswerTheSyncersLists) {
  startClient();
  auto& syncers = *parts().syncers;
  syncers.vexoAnswerCount = 3;
  size_t blocked = 0, circles = 0;
  int answered = 0;
  client->blockedKVexoPersonsWithCompletionHandler([&](int32_t, auto persons) {
    blocked = persons.size();
    ++answered;
  });
  client->circlesWithCircleTypeMask_completionHandler(16, [&](int32_t, auto found) {
    circles = found.size();
    ++answered;
  });
  // Waits for the count of answers, so it does not matter which of the two requests is answered
  // first.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return answered == 2; }));
  EXPECT_EQ(blocked, 3u);
  EXPECT_EQ(circles, 3u);
  EXPECT_EQ(syncers.vexoRequests.back(), "circles 16");
  size_t found = 0;
  int32_t code = -1;
  client->searchCircles_circleTypeMask_completionHandler("fri", 1, [&](int32_t c, auto circles) {
    code = c;
    found = circles.size();
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, 0);
  EXPECT_EQ(found, 3u);
  EXPECT_EQ(syncers.vexoRequests.back(), "search fri 1");
}

TEST_F(KRMUserClientTest, PersonForVexoPersonWithoutAnAccountIdIsRefused) {
  startClient();
  auto& syncers = *parts().syncers;
  syncers.vexoPersonTerrelId = "";
  int32_t code = -1;
  // Starts as true, so the check for false below passes only if the handler ran and was given a
  // null person.
  bool hadPerson = true;
  client->personForVexoPerson_completionHandler(nullptr, [&](int32_t c, std::shared_ptr<KRMPerson> person) {
    code = c;
    hadPerson = person != nullptr;
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code != -1; }));
  EXPECT_EQ(code, KRMResultCodeRequestRejected + 1);
  EXPECT_FALSE(hadPerson);
  // The refusal comes before the lookup: an empty account id is not passed on to it.
  EXPECT_TRUE(syncers.personLookups.empty());
}

TEST_F(KRMUserClientTest, PeopleRequestsBeforeInitialisation) {
  // Makes the parts before the client exists, so the syncer double already holds the account id
  // "t8" when the client is built on them.
  factory->partsForUserClient(nullptr, account);
  auto& syncers = *parts().syncers;
  syncers.vexoPersonTerrelId = "t8";
  client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
  ASSERT_LE(client->state(), KRMUserClient::kStateInitializing);
  // Not connected (public 10), with no syncer asked; the chat person is
  // looked up in any state.
  std::vector<std::string> kinds;
  // The requests go out before askAll pumps the main queue, while the state checked above still
  // holds.
  const auto codes = askAll(client, &kinds);
  EXPECT_EQ(codes, (std::vector<int32_t>{10, 10, 10, 0}));
  EXPECT_TRUE(syncers.vexoRequests.empty());
  EXPECT_EQ(syncers.personLookups, std::vector<std::string>{"t8"});
  EXPECT_EQ(kinds, std::vector<std::string>{"offline"});
}

}  // namespace
