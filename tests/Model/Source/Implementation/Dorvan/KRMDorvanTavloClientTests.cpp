// The call API client against the stand-in front end: URLs per server type,
// what a resolve and a query carry, participants, and the call-log upload
// answering on the analytics queue (accepted, and refused by HTTP 403 with
// the account's authentication invalidated).
#include <gtest/gtest.h>

#include <atomic>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRMDiagnosticsSettings.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanTavloApiAdapter.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanTavloClient.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/TAPBMediaClient.rpb.h"
#include "ProtocolBuffers/Schema/TAPBTavloClient.rpb.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Toolbox/StandinServers.h"

namespace {

using namespace rellix::test;

// Stores the type in the user defaults and also hands it to the loader, so the stored value and
// the loaded one agree before any URL is built.
void useTavloServerType(int32_t type) {
  plat::UserDefaults::standardUserDefaults()->setInteger_forKey(type, kKRMDorvanTavloServerTypeKey);
  KRMLoadDorvanTavloServerType(type);
}

// The type picks both the host and the version segment, and the path goes in between that segment
// and the query. Type 2, for example, takes the second host, then "/tavlos/v1_staging/", then
// "tavlos/query" and "?alt=proto". Only type 3 uses the first host, and type 4, past the known
// range, gives an empty string rather than a default URL.
TEST(KRMDorvanTavloClientURLs, ServerTypeChoosesHostAndPath) {
  TemporaryHome home{"tavlo-urls"};
  plat::UserDefaults::resetStandardUserDefaults();
  // Two different names, so that picking the wrong host shows up in the URL.
  KRMDorvanTavloSetHosts({"prod.example", "sandbox.example"});
  const std::pair<int32_t, const char*> cases[] = {
      {3, "https://prod.example/tavlos/v1ios/tavlos/query?alt=proto"},
      {2, "https://sandbox.example/tavlos/v1_staging/tavlos/query?alt=proto"},
      {1, "https://sandbox.example/tavlos/v1_daily/tavlos/query?alt=proto"},
      {0, "https://sandbox.example/tavlos/v1_test/tavlos/query?alt=proto"},
      {4, ""},
  };
  for (const auto& [type, url] : cases) {
    useTavloServerType(type);
    EXPECT_EQ(KRMDorvanTavloClient::urlStringForPath("tavlos/query"), url) << type;
  }
  // The loop ends on type 4, which has no URL; the reset keeps that value from lingering in the
  // standard defaults.
  plat::UserDefaults::resetStandardUserDefaults();
}

class KRMDorvanTavloClientWithStandins : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    plat::UserDefaults::resetStandardUserDefaults();
    servers = std::make_unique<StandinServers>();
    servers->addAccount("ann@example.com");
    auto tokens = servers->signIn("ann@example.com");
    auto auth = makeAuthentication("ann@example.com", tokens.find("refresh_token")->stringValue());
    auth->setTokenURL(plat::URL::URLWithString(servers->oauth("tokenUrl")));
    // The access token and its lifetime are set by hand, so the account starts out with a token
    // instead of only the means to fetch one.
    auth->setAccessToken(tokens.find("access_token")->stringValue());
    auth->setExpiresIn(3600);
    root = std::make_shared<FakeAccountRoot>(home.path());
    account = KRMUserAccount::initNewWithOAuth2Authentication_root(auth, root);
    ASSERT_TRUE(account);
    // Both hosts are the same front end here, so the server type affects only the path. The
    // address exists only once the servers are up, which is why this comes after their creation.
    KRMDorvanTavloSetHosts({servers->hostPort("frontend"), servers->hostPort("frontend")});
    useTavloServerType(3);
    client = KRMDorvanTavloClient::initWithNetworkApiDelegate(account);
    // Drops what was recorded during setup, so lastRequest sees only what the test itself sends.
    servers->control("/requests", "DELETE");
  }
  // The order matters: client and account are released first, then the main queue is pumped while
  // the servers still exist, so that work left behind by either can finish before its peer goes
  // away.
  void TearDown() override {
    client.reset();
    account.reset();
    pumpMainQueue();
    servers.reset();
    plat::UserDefaults::resetStandardUserDefaults();
  }
  // Gives the request the call service recorded last for this method, or a default Value if there
  // is none. It relies on the list being ordered oldest first, since tests resolve several times
  // and look at the newest.
  plat::Value lastRequest(const std::string& method) {
    auto answer = servers->control("/requests?service=call&method=" + method);
    auto list = answer.find("requests");
    if (!list || !list->arrayIf() || list->arrayIf()->empty()) return plat::Value();
    auto request = list->arrayIf()->back().find("request");
    return request ? *request : plat::Value();
  }

  // Declared first, so it is destroyed last: the directory that root points into outlives the
  // account and the servers.
  TemporaryHome home{"tavlo-standins"};
  std::unique_ptr<StandinServers> servers;
  std::shared_ptr<FakeAccountRoot> root;
  std::shared_ptr<KRMUserAccount> account;
  std::shared_ptr<KRMDorvanTavloClient> client;
};

TEST_F(KRMDorvanTavloClientWithStandins, ResolvesQueriesAndListsParticipants) {
  // -1 means "no answer yet"; the codes expected in these tests are all zero or above, so none can
  // be mistaken for it.
  std::atomic<int> code{-1};
  std::shared_ptr<TAPBTavloResolveResponse> resolved;
  plat::DispatchQueue::mainQueue()->async([&] {
    client->resolveTavloForExternalId_externalService_completionHandler("room-7", "calendar", [&](int32_t c, auto r) {
      // The response is stored before the code because the wait below polls the code; the other
      // way round, the wait could end with the response still unset.
      resolved = r;
      code = c;
    });
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code.load() != -1; }));
  ASSERT_EQ(code.load(), 0);
  ASSERT_TRUE(resolved && resolved->hasTavloId());
  auto sent = lastRequest("tavlos/resolve");
  ASSERT_TRUE(sent.find("externalKey"));
  EXPECT_EQ(sent.find("externalKey")->find("service")->stringValue(), "calendar");
  EXPECT_EQ(sent.find("externalKey")->find("value")->stringValue(), "room-7");
  EXPECT_FALSE(sent.find("inviteeArray"));
  auto header = sent.find("requestHeader");
  ASSERT_TRUE(header);
  EXPECT_TRUE(header->find("clientVersion"));
  EXPECT_EQ(header->find("languageCode")->stringValue(), "en_US");
  EXPECT_FALSE(header->find("retryAttempt"));
  EXPECT_FALSE(header->find("includeUpdatedConversation"));

  // The same key resolves to the same call; by invitees, the other field.
  code = -1;
  auto invitee = CPBClientInviteeId::message();
  invitee->setChatId("42");
  std::shared_ptr<TAPBTavloResolveResponse> byInvitees;
  plat::DispatchQueue::mainQueue()->async([&] {
    client->resolveTavloForInviteeIds_completionHandler({invitee}, [&](int32_t c, auto r) {
      byInvitees = r;
      code = c;
    });
  });
  // Any code ends this wait. What counts here is the request that was sent, not the answer to it.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code.load() != -1; }));
  sent = lastRequest("tavlos/resolve");
  EXPECT_FALSE(sent.find("externalKey"));
  EXPECT_TRUE(sent.find("inviteeArray"));

  // Without going back to -1 the next wait would end at once on the code of the call before.
  code = -1;
  std::shared_ptr<TAPBTavloQueryResponse> details;
  plat::DispatchQueue::mainQueue()->async([&] {
    client->fetchTavloDetailsForTavloId_completionHandler(resolved->tavloId(), [&](int32_t c, auto r) {
      details = r;
      code = c;
    });
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code.load() != -1; }));
  ASSERT_EQ(code.load(), 0);
  ASSERT_TRUE(details && details->hasTavlo());
  EXPECT_EQ(details->tavlo()->tavloId(), resolved->tavloId());
  EXPECT_GT(details->tavlo()->createdMs(), 0);

  // An unknown call: refused (status 4 gives 8), with the response.
  code = -1;
  std::shared_ptr<TAPBTavloParticipantSearchResponse> participants;
  plat::DispatchQueue::mainQueue()->async([&] {
    client->fetchTavloParticipantsForTavloId_completionHandler("nope", [&](int32_t c, auto r) {
      participants = r;
      code = c;
    });
  });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code.load() != -1; }));
  EXPECT_EQ(code.load(), 8);
  EXPECT_TRUE(participants);

  // The account model's view: the call id, and whether the details named a call.
  KRMDorvanTavloApiAdapter adapter(client);
  code = -1;
  std::string tavloId;
  // The adapter is called straight from the test body, not from a block on the main queue as the
  // client is above; the answer is still awaited by pumping.
  adapter.resolveTavloForExternalId_externalService_completionHandler("room-7", "calendar",
                                                                      [&](int32_t c, const std::string& id) {
                                                                        tavloId = id;
                                                                        code = c;
                                                                      });
  ASSERT_TRUE(pumpMainQueueUntil([&] { return code.load() != -1; }));
  EXPECT_EQ(tavloId, resolved->tavloId());
  for (const auto& [id, expectedCode, expectedHasTavlo] :
       {std::tuple<std::string, int, bool>{tavloId, 0, true}, {"nope", 8, false}}) {
    code = -1;
    // Starts as the opposite of what is expected, so a callback that leaves it alone fails the
    // check. For "nope", where false is expected, it starts as true.
    bool hasTavlo = !expectedHasTavlo;
    adapter.fetchTavloDetailsForTavloId_completionHandler(id, [&](int32_t c, bool has, const std::string&) {
      hasTavlo = has;
      code = c;
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return code.load() != -1; }));
    EXPECT_EQ(code.load(), expectedCode) << id;
    EXPECT_EQ(hasTavlo, expectedHasTavlo) << id;
  }
}

// The server's statuses as result codes: busy and unexpected (2, 3) ask for
// another try, the retry limit and a forwarded request (5, 6) are final;
// the response still comes with the code.
TEST_F(KRMDorvanTavloClientWithStandins, ServerStatusesBecomeResultCodes) {
  const std::pair<int, int32_t> cases[] = {{2, 9}, {3, 9}, {5, 10}, {6, 10}};
  for (const auto& [status, expected] : cases) {
    SCOPED_TRACE(status);
    // Each pass sets up its own fault just before its call. The status is spliced in as a bare
    // number, so the first pass ends the body with "status":2}.
    servers->control("/faults", "POST",
                     R"({"service":"call","method":"tavlos/resolve","kind":"status","status":)" +
                         std::to_string(status) + "}");
    std::atomic<int> code{-1};
    std::shared_ptr<TAPBTavloResolveResponse> response;
    plat::DispatchQueue::mainQueue()->async([&] {
      client->resolveTavloForExternalId_externalService_completionHandler("room-1", "calendar", [&](int32_t c, auto r) {
        response = r;
        code = c;
      });
    });
    ASSERT_TRUE(pumpMainQueueUntil([&] { return code.load() != -1; }));
    EXPECT_EQ(code.load(), expected);
    ASSERT_TRUE(response);
    // The caller can still tell apart statuses that share a code: 2 and 3 both arrive as 9, yet
    // the header keeps the original number.
    EXPECT_EQ(static_cast<int>(response->responseHeader()->status()), status);
  }
}

// The request mutator changes what goes on the wire; the response mutator
// what the caller gets, before its status is read.
TEST_F(KRMDorvanTavloClientWithStandins, MutatorsChangeTheRequestAndTheResponse) {
  std::atomic<int> requests{0}, responses{0};
  // Edits the message in place and returns the same object. A request of any other type fails the
  // cast and passes through unchanged, though it is still counted.
  client->setRequestMutator([&](std::shared_ptr<PBGeneratedMessage> message) -> std::shared_ptr<PBGeneratedMessage> {
    ++requests;
    auto request = std::dynamic_pointer_cast<TAPBTavloResolveRequest>(message);
    if (request) request->externalKey()->setValue("mutated-room");
    return message;
  });
  // Read each time a response comes in, so flipping it between calls changes the outcome without
  // installing the mutator again.
  std::atomic<bool> refuse{false};
  client->setResponseMutator([&](std::shared_ptr<PBGeneratedMessage> message) -> std::shared_ptr<PBGeneratedMessage> {
    ++responses;
    auto response = std::dynamic_pointer_cast<TAPBTavloResolveResponse>(message);
    if (!response) return message;
    if (refuse) {
      response->responseHeader()->setStatus(static_cast<CPBClientResponseStatus>(4));
    } else {
      response->setTavloId("from-the-mutator");
    }
    return response;
  });
  ASSERT_TRUE(client->requestMutator());
  ASSERT_TRUE(client->responseMutator());
  // Runs one resolve to its end and returns the code. The code is a fresh local on each call, so
  // it needs no reset in between.
  auto resolve = [&](std::shared_ptr<TAPBTavloResolveResponse>* out) {
    std::atomic<int> code{-1};
    plat::DispatchQueue::mainQueue()->async([&] {
      client->resolveTavloForExternalId_externalService_completionHandler("room-9", "calendar", [&](int32_t c, auto r) {
        *out = r;
        code = c;
      });
    });
    // EXPECT, not ASSERT: a fatal assertion returns without a value, which a lambda returning the
    // code can't do.
    EXPECT_TRUE(pumpMainQueueUntil([&] { return code.load() != -1; }));
    return code.load();
  };
  std::shared_ptr<TAPBTavloResolveResponse> response;
  EXPECT_EQ(resolve(&response), 0);
  ASSERT_TRUE(response);
  EXPECT_EQ(response->tavloId(), "from-the-mutator");
  EXPECT_EQ(lastRequest("tavlos/resolve").find("externalKey")->find("value")->stringValue(), "mutated-room");
  EXPECT_EQ(requests.load(), 1);
  EXPECT_EQ(responses.load(), 1);

  refuse = true;
  EXPECT_EQ(resolve(&response), 8) << "the mutated status decides the code";

  // The mutators hold references to locals of this test, while the client lives on until TearDown,
  // so they have to be removed before the body ends.
  client->setRequestMutator(nullptr);
  client->setResponseMutator(nullptr);
  refuse = false;
  EXPECT_EQ(resolve(&response), 0);
  EXPECT_NE(response->tavloId(), "from-the-mutator");
  EXPECT_EQ(lastRequest("tavlos/resolve").find("externalKey")->find("value")->stringValue(), "room-9");
  // Still 2: the third resolve ran with no mutator installed.
  EXPECT_EQ(requests.load(), 2);
}

TEST_F(KRMDorvanTavloClientWithStandins, CallLogUploadAnswersOnTheAnalyticsQueue) {
  // A null fault means the upload is accepted. The invalidations are a running total, since both
  // cases share one root: 0 after the first, 1 after the second.
  struct Case {
    const char* fault;
    int32_t code;
    int invalidations;
  } cases[] = {
      {nullptr, 0, 0},
      {R"({"service":"call","kind":"http","code":403})", 7, 1},
  };
  for (const auto& c : cases) {
    if (c.fault) servers->control("/faults", "POST", c.fault);
    auto log = TAPBLogData::message();
    log->setClientId("resource-1");
    log->setTavloId("room@example");
    std::atomic<int> code{-1};
    std::atomic<bool> onAnalytics{false};
    auto analytics = KRCSharedAsyncQueues()->queueWithAffinity(KRCThreadAffinityAnalytics);
    KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([&] {
      client->reportCallPerfStats_sessionId_completionHandler(log, "session-9", [&](int32_t got) {
        // Has to be asked inside the callback, where the current queue is the one the answer came
        // on, and stored before the code that ends the wait.
        onAnalytics = analytics->isCurrent();
        code = got;
      });
    });
    // Waits for the code and the invalidation together, so the two may arrive in either order.
    ASSERT_TRUE(pumpMainQueueUntil([&] { return code.load() != -1 && root->invalidations == c.invalidations; }));
    EXPECT_EQ(code.load(), c.code) << (c.fault ? c.fault : "accepted");
    EXPECT_TRUE(onAnalytics.load());
  }
  auto logs = servers->control("/collected/callLogs");
  ASSERT_TRUE(logs.find("callLogs") && logs.find("callLogs")->arrayIf());
  ASSERT_EQ(logs.find("callLogs")->arrayIf()->size(), 1u) << "the refused upload is not kept";
  EXPECT_EQ(logs.find("callLogs")->arrayIf()->at(0).find("sessionId")->stringValue(), "session-9");
}

}  // namespace
