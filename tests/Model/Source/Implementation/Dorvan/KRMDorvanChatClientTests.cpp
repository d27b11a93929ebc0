// The chat API client against the stand-in front end over real TLS: what
// each request puts on the wire (as the stand-in recorded it), the status
// and HTTP error mapping, the authentication-failure invalidation, photo
// uploads and the failure log lines.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Common/Source/KRMDiagnosticsSettings.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatApiAdapter.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClient.h"
#include "Platform/Foundation/JSON.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/PBString.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "ProtocolBuffers/Schema/Segment.rpb.h"
#include "Toolbox/KTMMIMEDocument.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Toolbox/StandinServers.h"

namespace {

using namespace rellix::test;

// Stores the type in the defaults and hands the same number to the loader, so the stored setting
// and the loaded one agree. Calling it again with another type moves the URLs built afterwards,
// which the table loop below depends on.
void useServerType(int32_t type) {
  plat::UserDefaults::standardUserDefaults()->setInteger_forKey(type, kKRMDorvanChatServerTypeKey);
  KRMLoadDorvanChatServerType(type);
}

TEST(KRMDorvanChatClientURLs, ServerTypeChoosesHostAndVersion) {
  TemporaryHome home{"chat-urls"};
  plat::UserDefaults::resetStandardUserDefaults();
  // The first host answers for every type in the table but 0, which takes the second.
  KRMDorvanChatSetHosts({"prod.example", "sandbox.example"});
  // A null `upload` means the upload form is not checked for that row. Type 2 gives `v1ios` and
  // type 0 `v1daily`; 1, 3 and the negative -4 all end up at `v1staging` on the first host, so a
  // number the client has no special case for still yields a usable URL.
  struct Case {
    int32_t type;
    const char* url;
    const char* upload;
  } cases[] = {
      {2, "https://prod.example/chat/v1ios/conversations/settyping?alt=proto",
       "https://prod.example/upload/chat/v1ios/conversations/settyping?alt=proto"},
      {0, "https://sandbox.example/chat/v1daily/conversations/settyping?alt=proto",
       "https://sandbox.example/upload/chat/v1daily/conversations/settyping?alt=proto"},
      {1, "https://prod.example/chat/v1staging/conversations/settyping?alt=proto", nullptr},
      {3, "https://prod.example/chat/v1staging/conversations/settyping?alt=proto", nullptr},
      {-4, "https://prod.example/chat/v1staging/conversations/settyping?alt=proto", nullptr},
  };
  for (const auto& c : cases) {
    useServerType(c.type);
    EXPECT_EQ(KRMDorvanChatClient::urlStringForPath("conversations/settyping"), c.url) << c.type;
    if (c.upload) {
      EXPECT_EQ(KRMDorvanChatClient::urlStringForPath("conversations/settyping", true), c.upload);
    }
  }
  // The last row leaves -4 stored, and this drops it. Tests that depend on hosts or a server type
  // set their own in SetUp.
  plat::UserDefaults::resetStandardUserDefaults();
}

TEST(KRMDorvanChatClientStatus, ResponseStatusesMapToModelCodes) {
  // Pairs of response status and model code. Only status 1 is success. Codes are shared: 2 and 3
  // give 9, 5 and 6 give 10, and numbers outside 1 to 6, here 0, 7 and -1, fall back to 3.
  const std::pair<int32_t, int32_t> cases[] = {{1, 0}, {2, 9}, {3, 9}, {4, 8}, {5, 10}, {6, 10}, {0, 3}, {7, 3}, {-1, 3}};
  for (auto [status, code] : cases) EXPECT_EQ(KRMDorvanChatResultCodeForStatus(status), code) << status;
}

// A client whose MIME document gives no upload stream.
class NoStreamChatClient : public KRMDorvanChatClient {
 public:
  explicit NoStreamChatClient(std::shared_ptr<KRMUserAccount> account) : KRMDorvanChatClient(std::move(account)) {}

 protected:
  // Only the stream is written; length and boundary keep whatever the caller put there, so the
  // caller has to test the stream before it uses either.
  void generateUploadStreamForDocument_stream_length_boundary(KTMMIMEDocument&, std::shared_ptr<plat::InputStream>* stream,
                                                              uint64_t*, std::string*) override {
    *stream = nullptr;
  }
};

class KRMDorvanChatClientWithStandins : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    plat::UserDefaults::resetStandardUserDefaults();
    servers = std::make_unique<StandinServers>();
    annId = servers->addAccount("ann@example.com");
    bobId = servers->addAccount("bob@example.com");
    auto tokens = servers->signIn("ann@example.com");
    accessToken = tokens.find("access_token")->stringValue();
    refreshToken = tokens.find("refresh_token")->stringValue();
    auto auth = makeAuthentication("ann@example.com", refreshToken);
    auth->setTokenURL(plat::URL::URLWithString(servers->oauth("tokenUrl")));
    auth->setAccessToken(accessToken);
    auth->setExpiresIn(3600);
    root = std::make_shared<FakeAccountRoot>(home.path());
    account = KRMUserAccount::initNewWithOAuth2Authentication_root(auth, root);
    ASSERT_TRUE(account);
    // Both hosts are the same front end, so here the server type affects only the version part of
    // the path.
    KRMDorvanChatSetHosts({servers->hostPort("frontend"), servers->hostPort("frontend")});
    useServerType(2);
    client = KRMDorvanChatClient::initWithNetworkApiDelegate(account);
    // Empties the record last, after all setup traffic, so tests can expect an exact number of
    // entries.
    servers->control("/requests", "DELETE");
  }
  void TearDown() override {
    // Comes first because a test's sink captures locals of the test body, which are gone by now,
    // and the steps below could still log.
    KRCSetLogLineSinkForTesting(nullptr);
    client.reset();
    account.reset();
    // Runs what the released client and account left on the main queue while the servers still
    // exist; only then do the servers go.
    pumpMainQueue();
    servers.reset();
    plat::UserDefaults::resetStandardUserDefaults();
  }

  // Waits for a completion that runs on the sync queue.
  template <class F>
  void await(std::atomic<bool>& done, F&& start) {
    // `start` must make its completion set `done` last. The code and response are plain variables
    // written on another thread, and the atomic store is what makes them visible to the test once
    // the wait sees true.
    start();
    // On a timeout the assertion leaves only this helper, not the test. The body goes on and its
    // checks then meet the starting values, which is why codes start at -1, a value no completion
    // is expected to give.
    ASSERT_TRUE(pumpMainQueueUntil([&] { return done.load(); }));
  }

  // Returns the front end's entries for one chat method, empty if the answer holds no list. An
  // entry carries the decoded `request`, the HTTP `headers` and, for photo messages, `photoSizes`.
  std::vector<plat::Value> recorded(const std::string& method) {
    auto answer = servers->control("/requests?service=chat&method=" + method);
    std::vector<plat::Value> out;
    if (auto list = answer.find("requests"); list && list->arrayIf()) out = *list->arrayIf();
    return out;
  }
  // Takes the last entry as the newest, so loops that repeat a method see their own request
  // although earlier ones stay recorded. The request is copied out because `find` points into the
  // local list.
  plat::Value lastRequest(const std::string& method) {
    auto all = recorded(method);
    if (all.empty()) return plat::Value();
    auto request = all.back().find("request");
    return request ? *request : plat::Value();
  }
  // A fault is spent by one chat request: after a faulted call, the next one succeeds without any
  // clearing. Arm it directly before the request it is meant for.
  void armFault(const std::string& json) { servers->control("/faults", "POST", json); }

  // Declared first and so destroyed last, after the account and root that were given its path.
  TemporaryHome home{"chat-client"};
  std::unique_ptr<StandinServers> servers;
  std::string annId, bobId, accessToken, refreshToken;
  std::shared_ptr<FakeAccountRoot> root;
  std::shared_ptr<KRMUserAccount> account;
  std::shared_ptr<KRMDorvanChatClient> client;
};

TEST_F(KRMDorvanChatClientWithStandins, RequestsCarryTheirHeaderFieldsAndHTTPHeaders) {
  std::atomic<bool> done{false};
  int32_t code = -1;
  int64_t skew = 1;
  std::shared_ptr<CPBClientGetSelfInfoResponse> self;
  await(done, [&] {
    client->fetchSelfInfoWithCompletionHandler([&](int32_t c, int64_t s, auto response) {
      code = c;
      skew = s;
      self = response;
      done = true;
    });
  });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(self);
  EXPECT_EQ(self->selfEntity()->id_p()->chatId().empty() ? self->selfEntity()->id_p()->terrelId() : annId, annId);
  EXPECT_LT(std::llabs(skew), 60'000'000) << "the stand-in runs on this machine's clock";

  // Exactly one entry, since SetUp cleared the record after its own traffic.
  auto entries = recorded("contacts/getselfinfo");
  ASSERT_EQ(entries.size(), 1u);
  const auto* headers = entries[0].find("headers");
  ASSERT_TRUE(headers);
  // Compared with what the root answers, not with a literal, so the check shows that the client
  // asks the root for it.
  EXPECT_EQ(headers->find("User-Agent")->stringValue(), root->userAgent());
  EXPECT_EQ(headers->find("Content-Type")->stringValue(), "application/x-protobuf");
  // A substring check, so other encodings may be listed next to gzip.
  EXPECT_NE(headers->find("Accept-Encoding")->stringValue().find("gzip"), std::string::npos);
  const auto* header = entries[0].find("request")->find("requestHeader");
  ASSERT_TRUE(header);
  EXPECT_EQ(header->find("languageCode")->stringValue(), root->locale());
  EXPECT_TRUE(header->find("includeUpdatedConversation")->boolValue());
  const auto* version = header->find("clientVersion");
  EXPECT_EQ(version->find("majorVersion")->stringValue(), "2.1");
  EXPECT_EQ(version->find("version")->int64Value(), 21234);
  EXPECT_EQ(version->find("clientId")->stringValue(), "CPBClientClientVersion_ClientId_Ios");
  EXPECT_EQ(version->find("buildType")->stringValue(), "CPBClientClientVersion_ClientBuildType_Production");
}

// Fields that are sent only under a condition, and fixed translations of
// arguments, as the stand-in received them.
TEST_F(KRMDorvanChatClientWithStandins, ConditionalFieldsAndArgumentTranslations) {
  // One counter serves all seven requests, which may overlap. Their completion order does not
  // matter because each one is looked up by its own method afterwards.
  std::atomic<int> answered{0};
  auto count = [&](int32_t, auto) { ++answered; };
  client->setNotificationLevel_conversationId_revertTimeout_retryAttempt_completionHandler(10, KRMConversationId("c1"), 0, 3, count);
  // Both leading arguments are chosen to be left out of the request: -5 is no usable end time, and
  // 4 lies past the groups 0 to 3 that have filters.
  client->fetchSyncRecentConversations_fromGroup_maxConversations_maxEventsPerConversation_completionHandler(-5, 4, 50,
                                                                                                              100, count);
  auto invitee = CPBClientInviteeId::message();
  invitee->setChatId(bobId);
  client->createConversationOfType_clientGeneratedId_withInviteeIds_completionHandler(3, 77, {invitee}, count);
  client->unregisterDeviceWithToken_completionHandler(plat::Data{1, 2, 3},
                                                      [&](int32_t, std::shared_ptr<CPBClientRegisterDeviceResponse>) {
                                                        ++answered;
                                                      });
  client->setTavloNotificationStatus_tavloId_completionHandler(1, "t-1", [&](int32_t) { ++answered; });
  client->fetchSyncNewEventsSinceDate_unreadStateArray_completionHandler(12345, {}, count);
  client->fetchSuggestedEntitiesForGivenParticipantIds_maxResults_completionHandler({}, 7, count);
  ASSERT_TRUE(pumpMainQueueUntil([&] { return answered.load() == 7; }));

  auto level = lastRequest("conversations/setconversationnotificationlevel");
  // A revert timeout of 0 is left out rather than sent as zero, while the retry attempt travels in
  // the request header.
  EXPECT_FALSE(level.find("revertTimeoutSecs"));
  EXPECT_EQ(level.find("requestHeader")->find("retryAttempt")->int64Value(), 3);
  EXPECT_EQ(level.find("conversationId")->find("id_p")->stringValue(), "c1");

  auto recent = lastRequest("conversations/syncrecentconversations");
  EXPECT_FALSE(recent.find("endTimestamp"));
  EXPECT_FALSE(recent.find("syncFilterArray"));
  EXPECT_EQ(recent.find("maxConversations")->int64Value(), 50);

  auto create = lastRequest("conversations/createconversation");
  // Type 3 has no counterpart on the wire and is sent as the unknown type.
  EXPECT_EQ(create.find("type")->stringValue(), "CPBClientConversationType_UnknownConversationType");
  EXPECT_EQ(create.find("clientGeneratedId")->int64Value(), 77);

  // Unregistering uses the same method as registering and differs by its registration type. The
  // token passed in is not sent; the app id is.
  auto unregister = lastRequest("devices/registerdevice");
  EXPECT_FALSE(unregister.find("iosToken"));
  EXPECT_EQ(unregister.find("registrationType")->stringValue(), "CPBClientRegistrationType_Unregister");
  EXPECT_EQ(unregister.find("iosAppId")->stringValue(), root->appBundleId());

  auto tavlo = lastRequest("tavlos/settavlonotificationstatus");
  // This request is sent without the common header that the others carry.
  EXPECT_FALSE(tavlo.find("requestHeader"));
  EXPECT_EQ(tavlo.find("status")->stringValue(), "CPBClientTavloNotificationStatus_Ignored");

  auto sync = lastRequest("conversations/syncallnewevents");
  // The caller passes no size limit; the client adds this one itself, 512 * 1024 bytes.
  EXPECT_EQ(sync.find("maxResponseSizeBytes")->int64Value(), 524288);
  EXPECT_EQ(sync.find("lastSyncTimestamp")->int64Value(), 12345);
  // An empty list is left out altogether, as are the given ids below.
  EXPECT_FALSE(sync.find("unreadStateArray"));

  auto suggested = lastRequest("contacts/getsuggestedentities");
  EXPECT_FALSE(suggested.find("givenIdArray"));
  EXPECT_EQ(suggested.find("maxCount")->int64Value(), 7);
}

TEST_F(KRMDorvanChatClientWithStandins, SyncFiltersByGroup) {
  // Groups 0 and 1 pair their own filter with the active one; the two invited groups send a single
  // filter. The lists are compared as vectors, so the order on the wire counts as well.
  const std::pair<int32_t, std::vector<std::string>> cases[] = {
      {0, {"CPBClientSyncFilter_InboxSyncFilter", "CPBClientSyncFilter_ActiveSyncFilter"}},
      {1, {"CPBClientSyncFilter_ArchiveSyncFilter", "CPBClientSyncFilter_ActiveSyncFilter"}},
      {2, {"CPBClientSyncFilter_InvitedSyncFilter"}},
      {3, {"CPBClientSyncFilter_InvitedLowAffinitySyncFilter"}},
  };
  for (const auto& [group, filters] : cases) {
    std::atomic<bool> done{false};
    int32_t code = -1;
    await(done, [&] {
      client->fetchSyncRecentConversations_fromGroup_maxConversations_maxEventsPerConversation_completionHandler(
          999, group, 5, 6, [&](int32_t c, auto) {
            code = c;
            done = true;
          });
    });
    EXPECT_EQ(code, 0);
    auto request = lastRequest("conversations/syncrecentconversations");
    // A positive end time is sent as given, unlike the -5 in the test above.
    EXPECT_EQ(request.find("endTimestamp")->int64Value(), 999);
    std::vector<std::string> sent;
    // If the array is absent, `sent` stays empty and the comparison below reports it with the
    // group number.
    if (auto list = request.find("syncFilterArray"); list && list->arrayIf()) {
      for (const auto& f : *list->arrayIf()) sent.push_back(f.stringValue());
    }
    EXPECT_EQ(sent, filters) << group;
  }
}

// Status faults and unparsable bodies: the code, and whether the response
// still reaches the completion (it does for every parsed one).
TEST_F(KRMDorvanChatClientWithStandins, FailedStatusesReachTheCompletionWithTheirResponse) {
  // `response` tells whether the completion must get a message. A bad status still comes with a
  // parsed one; an unreadable body or an HTTP error has none. Codes overlap between the kinds:
  // status 4 and HTTP 400 both give 8, while HTTP 404 gives 6.
  struct Case {
    const char* fault;
    int32_t code;
    bool response;
  } cases[] = {
      {R"({"service":"chat","kind":"status","status":2,"backoffMillis":1500})", 9, true},
      {R"({"service":"chat","kind":"status","status":3})", 9, true},
      {R"({"service":"chat","kind":"status","status":4})", 8, true},
      {R"({"service":"chat","kind":"status","status":5})", 10, true},
      {R"({"service":"chat","kind":"status","status":6})", 10, true},
      {R"({"service":"chat","kind":"status","status":0})", 3, true},
      {R"({"service":"chat","kind":"garbage"})", 3, false},
      {R"({"service":"chat","kind":"http","code":404})", 6, false},
      {R"({"service":"chat","kind":"http","code":400})", 8, false},
      {R"({"service":"chat","kind":"http","code":503})", 3, false},
  };
  for (const auto& c : cases) {
    armFault(c.fault);
    std::atomic<bool> done{false};
    int32_t code = -1;
    std::shared_ptr<CPBClientSetTypingResponse> response;
    await(done, [&] {
      client->sendTypingType_conversationId_completionHandler(1, KRMConversationId("c1"), [&](int32_t got, auto r) {
        code = got;
        response = r;
        done = true;
      });
    });
    EXPECT_EQ(code, c.code) << c.fault;
    EXPECT_EQ(response != nullptr, c.response) << c.fault;
    // Only the row that names a backoff is checked for it. The 1500 is fixed here, so another row
    // with a backoff would have to use the same number.
    if (response && std::string(c.fault).find("backoffMillis") != std::string::npos) {
      EXPECT_EQ(response->responseHeader()->backoffDurationMillis(), 1500u);
    }
  }
  // None of the failures above, HTTP 400, 404 and 503 included, may cost the account its token.
  // Only the 401 test below expects an invalidation.
  EXPECT_EQ(root->invalidations, 0);
}

TEST_F(KRMDorvanChatClientWithStandins, ResponseIfOkAndSkewFormsDropFailedAnswers) {
  armFault(R"({"service":"chat","kind":"status","status":2})");
  std::atomic<bool> done{false};
  int32_t code = -1;
  // Starts as true so that the later false can only have come from the completion.
  bool hadResponse = true;
  await(done, [&] {
    client->setPresenceWithDndSetting_completionHandler(CPBClientDndSetting::message(),
                                                        [&](int32_t c, std::shared_ptr<CPBClientSetPresenceResponse> r) {
                                                          code = c;
                                                          hadResponse = r != nullptr;
                                                          done = true;
                                                        });
  });
  EXPECT_EQ(code, 9);
  // The typing request above hands on the response for this same status; this form keeps the code
  // and drops the response.
  EXPECT_FALSE(hadResponse);

  armFault(R"({"service":"chat","kind":"garbage"})");
  // Needs resetting before each reuse, or the wait would end at once with the previous request's
  // values.
  done = false;
  int64_t skew = -1;
  await(done, [&] {
    client->fetchSelfInfoWithCompletionHandler([&](int32_t c, int64_t s, auto r) {
      code = c;
      skew = s;
      hadResponse = r != nullptr;
      done = true;
    });
  });
  EXPECT_EQ(code, 3);
  // Starting from -1, a 0 here shows that the completion was given a zero skew when no response
  // could be read.
  EXPECT_EQ(skew, 0);
  EXPECT_FALSE(hadResponse);

  // The account model's narrower view answers the code alone.
  std::shared_ptr<KRMDorvanChatApi> api = std::make_shared<KRMDorvanChatApiAdapter>(client);
  done = false;
  await(done, [&] {
    api->setActiveClient_fullJid_timeoutSecs_completionHandler(true, "ann@example.com/rellix1", 120, [&](int32_t c) {
      code = c;
      done = true;
    });
  });
  // No fault is armed for this request, so it goes through.
  EXPECT_EQ(code, 0);
  auto active = lastRequest("clients/setactiveclient");
  EXPECT_EQ(active.find("timeoutSecs")->int64Value(), 120);
}

// Through the account model's view a failed request still answers, once,
// with the failure's code (the completions it hands on cannot be lost).
TEST_F(KRMDorvanChatClientWithStandins, TheAccountModelsViewAnswersAFailedRequestOnceWithItsCode) {
  auto api = std::make_shared<KRMDorvanChatApiAdapter>(client);
  struct Case {
    const char* name;
    // Reduces every method to a completion taking just the code, so one loop can run them all.
    // Methods that answer more, such as self info with its skew and response, are wrapped to drop
    // the rest.
    std::function<void(std::function<void(int32_t)>)> run;
  };
  const Case cases[] = {
      {"active client",
       [&](auto done) { api->setActiveClient_fullJid_timeoutSecs_completionHandler(true, "ann@example.com/r", 60, done); }},
      {"presence", [&](auto done) { api->setPresenceWithDndSetting_completionHandler(CPBClientDndSetting::message(), done); }},
      {"unregister", [&](auto done) { api->unregisterDeviceWithToken_completionHandler(plat::Data{1}, done); }},
      {"self info", [&](auto done) { api->fetchSelfInfoWithCompletionHandler([done](int32_t c, int64_t, auto) { done(c); }); }},
      {"register",
       [&](auto done) {
         api->registerDeviceWithToken_capabilities_completionHandler(plat::Data{1}, {}, [done](int32_t c, auto) { done(c); });
       }},
  };
  for (const auto& c : cases) {
    armFault(R"({"service":"chat","kind":"status","status":2})");
    std::atomic<int> answers{0};
    std::atomic<int32_t> code{-1};
    std::atomic<bool> done{false};
    await(done, [&] {
      c.run([&](int32_t got) {
        code = got;
        ++answers;
        // Set after the code and the count, since the waiting thread reads both once this is true.
        done = true;
      });
    });
    // The wait ends at the first answer. Passing an empty block through the sync queue and then
    // draining the main queue gives a second answer time to arrive and be counted.
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
    plat::pumpMainQueueUntilIdle();
    EXPECT_EQ(code.load(), 9) << c.name;
    EXPECT_EQ(answers.load(), 1) << c.name;
  }
}

TEST_F(KRMDorvanChatClientWithStandins, UnauthorizedInvalidatesTheTokenThatSignedTheRequestOnce) {
  armFault(R"({"service":"chat","kind":"http","code":401})");
  std::atomic<bool> done{false};
  int32_t code = -1;
  await(done, [&] {
    client->sendWatermarkUpdate_conversationId_completionHandler(5, KRMConversationId("c1"), [&](int32_t c, auto r) {
      code = c;
      EXPECT_FALSE(r);
      done = true;
    });
  });
  EXPECT_EQ(code, 7);
  // The invalidation is not tied to the completion and may come later, so it is waited for
  // separately. The extra pump after it lets a repeated invalidation show before the exact count
  // is checked.
  ASSERT_TRUE(pumpMainQueueUntil([&] { return root->invalidations >= 1; }));
  pumpMainQueue();
  EXPECT_EQ(root->invalidations, 1);
}

TEST_F(KRMDorvanChatClientWithStandins, PhotoMessageIsOneRequestPartAndOnePartPerPhoto) {
  // The conversation is made on the server first, because this send has to succeed and return a
  // created event.
  auto conv = servers->control("/conversations", "POST",
                               R"({"creator":"ann@example.com","participants":["bob@example.com"],"type":2})");
  const std::string conversationId = conv.find("id")->stringValue();
  auto header = CPBClientEventRequestHeader::message();
  auto id = CPBClientConversationId::message();
  id->setId_p(conversationId);
  header->setConversationId(id);
  header->setClientGeneratedId(4242);
  auto content = CPBClientMessageContent::message();
  // Three small JPEG-marked bodies of distinct sizes.
  std::vector<plat::Data> photos;
  // The differing sizes identify each photo in the record: 300, 4000 and 70000 in that order prove
  // that none was merged, dropped or reordered.
  for (size_t n : {300u, 4000u, 70000u}) {
    plat::Data photo(n, 0x5a);
    photo[0] = 0xff;
    photo[1] = 0xd8;
    photo[2] = 0xff;
    photos.push_back(std::move(photo));
  }
  std::atomic<bool> done{false};
  int32_t code = -1;
  std::shared_ptr<CPBClientSendChatMessageResponse> response;
  await(done, [&] {
    client->sendChatMessageWithContent_photoBlobs_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
        content, photos, header, nullptr, 1, [&](int32_t c, auto r) {
          code = c;
          response = r;
          done = true;
        });
  });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(response && response->hasCreatedEvent());
  auto entries = recorded("conversations/sendchatmessage");
  // The photos travel inside the one message request, not as requests of their own.
  ASSERT_EQ(entries.size(), 1u);
  const auto* sizes = entries[0].find("photoSizes");
  ASSERT_TRUE(sizes && sizes->arrayIf());
  std::vector<int64_t> got;
  for (const auto& s : *sizes->arrayIf()) got.push_back(s.int64Value());
  EXPECT_EQ(got, (std::vector<int64_t>{300, 4000, 70000}));
  const auto* request = entries[0].find("request");
  EXPECT_EQ(request->find("eventRequestHeader")->find("clientGeneratedId")->int64Value(), 4242);
  EXPECT_EQ(request->find("requestHeader")->find("retryAttempt")->int64Value(), 1);
  const auto contentType = entries[0].find("headers")->find("Content-Type")->stringValue();
  // `rfind` from position 0 is a starts-with test; the boundary text after the prefix is left
  // unchecked.
  EXPECT_EQ(contentType.rfind("multipart/related; boundary=", 0), 0u) << contentType;
}

TEST_F(KRMDorvanChatClientWithStandins, UploadWithoutAStreamAnswersAtOnceAndSendsNothing) {
  // Constructed directly because the factory used in SetUp would give the base client, with its
  // working stream.
  auto noStream = std::shared_ptr<KRMDorvanChatClient>(new NoStreamChatClient(account));
  int32_t code = -1;
  bool hadResponse = true;
  noStream->sendChatMessageWithContent_photoBlobs_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
      CPBClientMessageContent::message(), {plat::Data{1, 2}}, CPBClientEventRequestHeader::message(), nullptr, 0,
      [&](int32_t c, auto r) {
        code = c;
        hadResponse = r != nullptr;
      });
  // Read straight after the call with no pumping in between, so the completion must have run
  // before the call returned.
  EXPECT_EQ(code, 3) << "answered on the calling thread";
  EXPECT_FALSE(hadResponse);
  // Gives a request that was sent after all the chance to reach the front end before the record is
  // checked.
  pumpMainQueue();
  EXPECT_TRUE(recorded("conversations/sendchatmessage").empty());
}

// Failed requests are logged with consecutive numbers, and the lines hold
// none of the private values the requests carried.
TEST_F(KRMDorvanChatClientWithStandins, FailureLinesAreNumberedAndCarryNoPrivateValues) {
  // Log lines may be written from other threads than the test's, so the sink and the final read
  // share this lock.
  std::mutex lock;
  std::vector<std::string> lines;
  KRCSetLogLineSinkForTesting([&](const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    lines.push_back(line);
  });
  const std::string text = "meet me at the old mill";
  const std::string phone = "+15551234567";
  const std::string code = "918273";
  const std::string email = "carol.private@example.com";
  // Read before any request is made: it is the number the first failure line will carry, and the
  // following three count up from it.
  const uint32_t first = client->requestNumber();

  // Arms the fault and waits for the answer before returning, so the requests never overlap. Each
  // one therefore meets its own fault and takes the next number.
  auto run = [&](const char* fault, std::function<void(std::atomic<bool>&)> request) {
    armFault(fault);
    std::atomic<bool> done{false};
    request(done);
    ASSERT_TRUE(pumpMainQueueUntil([&] { return done.load(); }));
  };
  auto content = CPBClientMessageContent::message();
  auto segment = Segment::message();
  segment->setText(text);
  content->segmentArray()->addObject(segment);
  // The four requests put private values in different places: message text, phone number with
  // confirmation code, search query and lookup spec. Their faults mix HTTP errors and bad
  // statuses, so both kinds of failure line are covered.
  run(R"({"service":"chat","kind":"http","code":500})", [&](std::atomic<bool>& done) {
    client->sendChatMessageWithContent_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
        content, CPBClientEventRequestHeader::message(), nullptr, 0, [&](int32_t, auto) { done = true; });
  });
  run(R"({"service":"chat","kind":"status","status":3})", [&](std::atomic<bool>& done) {
    client->sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
        phone, nullptr, code, [&](int32_t, auto) { done = true; });
  });
  run(R"({"service":"chat","kind":"http","code":401})", [&](std::atomic<bool>& done) {
    client->searchEntitiesWithQuery_maxResults_completionHandler(email, 5, [&](int32_t, auto) { done = true; });
  });
  run(R"({"service":"chat","kind":"status","status":4})", [&](std::atomic<bool>& done) {
    auto spec = CPBClientEntityLookupSpec::message();
    spec->setEmail(email);
    spec->setPhone(phone);
    client->fetchPersonsBySpec_completionHandler({spec}, [&](int32_t, auto) { done = true; });
  });

  std::lock_guard<std::mutex> guard(lock);
  std::string all;
  for (const auto& line : lines) all += line;
  for (uint32_t n = first; n < first + 4; ++n) {
    // The closing bracket belongs to the match, so a search for 1 is not satisfied by a line
    // numbered 12.
    EXPECT_NE(all.find("ChatDorvanError[" + std::to_string(n) + "]"), std::string::npos) << n << "\n" << all;
  }
  // The two tokens are searched for as well: they belong to the signed-in account and were never
  // passed to the requests by this test.
  for (const auto& secret : {text, phone, code, email, accessToken, refreshToken}) {
    EXPECT_EQ(all.find(secret), std::string::npos) << secret << " in\n" << all;
  }
}

}  // namespace
