#include <gtest/gtest.h>
#include <poll.h>

#include "ApiClient/KTLJSONParser.h"
#include "ApiClient/KTLService.h"
#include "ApiClient/VexoApi/KTLQueryVexoi.h"
#include "ApiClient/VexoApi/KTLServiceVexoi.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "tests/Toolbox/StandinServers.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"

namespace {

struct Answer {
  bool called = false;
  int calls = 0;
  std::shared_ptr<KTLServiceTicket> ticket;
  std::shared_ptr<KTLObject> object;
  std::optional<plat::Error> error;
};

KTLServiceCompletionHandler recorder(const std::shared_ptr<Answer>& answer) {
  return [answer](const std::shared_ptr<KTLServiceTicket>& t, const std::shared_ptr<KTLObject>& o,
                  const std::optional<plat::Error>& e) {
    answer->called = true;
    ++answer->calls;
    answer->ticket = t;
    answer->object = o;
    answer->error = e;
  };
}

std::string compact(const KTLValue& v) { return *KTLJSONParser::stringWithObject_humanReadable_error(v, false); }

TEST(KTLServiceVexoi, Defaults) {
  auto service = KTLServiceVexoi::init();
  EXPECT_EQ(service->apiVersion(), "devfullrestricted2");
  EXPECT_EQ(service->rpcURL().absoluteString(), std::string("https://") + kRellixAPIFrontEndHost + "/rpc?prettyPrint=false");
  const std::string upload = service->rpcUploadURL().absoluteString();
  EXPECT_EQ(upload.substr(upload.find("/upload")), "/upload/rpc?uploadType=resumable&prettyPrint=false");
  EXPECT_NE(service->requestUserAgent().find(std::string(kRellixAPIClientProduct) + "/2.0 "), std::string::npos);
  service->setExactUserAgent(std::string("app/1 ") + kRellixAPIClientProduct + "/9");
  EXPECT_EQ(service->requestUserAgent(), std::string("app/1 ") + kRellixAPIClientProduct + "/9");
}

TEST(KTLService, RequestHeadersAndETags) {
  auto service = KTLService::init();
  auto url = plat::URL::URLWithString("https://api.example/x");
  auto get = service->requestForURL_ETag_httpMethod_isREST_additionalHeaders(url, std::string("W/\"1\""), std::nullopt,
                                                                             true, std::nullopt, nullptr);
  EXPECT_EQ(*get.valueForHTTPHeaderField("If-None-Match"), "W/\"1\"");
  EXPECT_EQ(*get.valueForHTTPHeaderField("Accept"), "application/json");
  auto put = service->requestForURL_ETag_httpMethod_isREST_additionalHeaders(url, std::string("W/\"1\""),
                                                                             std::string("PUT"), true, std::nullopt, nullptr);
  EXPECT_FALSE(put.valueForHTTPHeaderField("If-Match"));
  auto strong = service->requestForURL_ETag_httpMethod_isREST_additionalHeaders(
      url, std::string("\"2\""), std::string("PUT"), false, KTLStringMap{{"X-Q", "1"}}, nullptr);
  EXPECT_EQ(*strong.valueForHTTPHeaderField("If-Match"), "\"2\"");
  EXPECT_EQ(*strong.valueForHTTPHeaderField("Content-Type"), "application/json-rpc; charset=utf-8");
  EXPECT_EQ(*strong.valueForHTTPHeaderField("X-Q"), "1");
}

TEST(KTLService, BatchesThatCannotBeSentStillAnswer) {
  auto service = KTLService::init();
  service->setRpcURL(plat::URL::URLWithString("https://127.0.0.1:9/rpc"));
  auto a = KTLQuery::queryWithMethodName("m.a");
  auto b = KTLQuery::queryWithMethodName("m.b");
  b->setRequestID(a->requestID());
  auto answer = std::make_shared<Answer>();
  EXPECT_EQ(service->executeQuery_completionHandler(KTLBatchQuery::batchQueryWithQueries({a, b}), recorder(answer)),
            nullptr);
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return answer->called; }));
  EXPECT_EQ(answer->error->domain(), kKTLServiceErrorDomain);
  EXPECT_EQ(answer->error->code(), kKTLErrorRequestNotStarted);
  EXPECT_EQ(answer->calls, 1);
}

class ServiceWithStandins : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    servers_ = std::make_unique<StandinServers>();
    servers_->addAccount("ann@example.com");
    bobID_ = servers_->addAccount("bob@example.com");
    auto tokens = servers_->signIn("ann@example.com");
    auth_ = KTMOAuth2Authentication::authenticationWithServiceProvider_tokenURL_redirectURI_clientID_clientSecret(
        "Kavora", plat::URL::URLWithString(servers_->oauth("tokenUrl")), "", kRellixOAuthClientID,
        kRellixOAuthClientSecret);
    auth_->setKeysForResponseDictionary({{"access_token", tokens.find("access_token")->stringValue()},
                                         {"refresh_token", tokens.find("refresh_token")->stringValue()},
                                         {"expires_in", 3600}});
    service_ = KTLServiceVexoi::init();
    service_->setRpcURL(plat::URL::URLWithString(servers_->endpoint("socialRpc")));
    service_->setAuthorizer(auth_);
  }
  void TearDown() override {
    plat::pumpMainQueueUntilIdle();
    service_.reset();
    servers_.reset();
  }
  std::shared_ptr<Answer> run(const std::shared_ptr<KTLQueryProtocol>& query) {
    auto answer = std::make_shared<Answer>();
    service_->executeQuery_completionHandler(query, recorder(answer));
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return answer->called; }));
    return answer;
  }
  std::shared_ptr<KTLQueryVexoi> loadPeople(const std::string& id) {
    auto q = KTLQueryVexoi::queryForNiminternalLoadpeople();
    auto member = KTLVexoiDataCircleMemberId::object();
    member->setObfuscatedTerrelId(id);
    q->setCircleMemberId(std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>>{member});
    q->setIncludeMemberships(true);
    return q;
  }

  rellix::test::TemporaryHome home_{"service-home"};
  std::unique_ptr<StandinServers> servers_;
  std::shared_ptr<KTMOAuth2Authentication> auth_;
  std::shared_ptr<KTLServiceVexoi> service_;
  std::string bobID_;
};

TEST_F(ServiceWithStandins, LoadPeopleSendsTheCallAndReadsTheAnswer) {
  auto query = loadPeople(bobID_);
  auto answer = run(query);
  ASSERT_FALSE(answer->error) << answer->error->description();
  auto body = KTLJSONParser::objectWithData_error(*answer->ticket->objectFetcher()->postData());
  EXPECT_EQ(compact(body), R"({"apiVersion":"devfullrestricted2","id":")" + query->requestID() +
                               R"(","jsonrpc":"2.0","method":"vexoi.niminternal.loadpeople","params":{"circleMemberId":)"
                               R"([{"obfuscatedTerrelId":")" + bobID_ + R"("}],"includeMemberships":true}})");
  auto response = std::dynamic_pointer_cast<KTLVexoiLoadPeopleResponse>(answer->object);
  ASSERT_TRUE(response);
  ASSERT_EQ(response->circlePerson()->size(), 1u);
  EXPECT_EQ(*(*response->circlePerson())[0]->memberId()->email(), "bob@example.com");
}

TEST_F(ServiceWithStandins, BatchWithOneFailedCall) {
  auto good = loadPeople(bobID_);
  auto bad = KTLQueryVexoi::queryForNiminternalLoadpeople();
  bad->setCircleMemberId(std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>>{});
  auto unknown = KTLQuery::queryWithMethodName("vexoi.niminternal.nosuchmethod");
  auto blocked = KTLQueryVexoi::queryForNiminternalLoadblockedpeople();
  std::map<std::string, std::pair<std::shared_ptr<KTLObject>, std::optional<plat::Error>>> members;
  for (auto q : {std::static_pointer_cast<KTLQuery>(good), unknown, std::static_pointer_cast<KTLQuery>(blocked)}) {
    std::string id = q->requestID();
    q->setCompletionBlock([&members, id](const std::shared_ptr<KTLServiceTicket>&, const std::shared_ptr<KTLObject>& o,
                                         const std::optional<plat::Error>& e) { members[id] = {o, e}; });
  }
  auto answer = run(KTLBatchQuery::batchQueryWithQueries({good, unknown, blocked}));
  ASSERT_FALSE(answer->error);
  auto result = std::dynamic_pointer_cast<KTLBatchResult>(answer->object);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->successes().size(), 2u);
  ASSERT_EQ(result->failures().size(), 1u);
  EXPECT_EQ(result->failures().begin()->first, unknown->requestID());
  ASSERT_EQ(members.size(), 3u);
  auto failed = members[unknown->requestID()];
  EXPECT_FALSE(failed.first);
  ASSERT_TRUE(failed.second);
  EXPECT_EQ(failed.second->domain(), kKTLJSONRPCErrorDomain);
  EXPECT_EQ(failed.second->code(), 404);
  EXPECT_TRUE(KTLErrorObject::underlyingObjectForError(*failed.second));
  EXPECT_TRUE(std::dynamic_pointer_cast<KTLVexoiLoadPeopleResponse>(members[good->requestID()].first));
  EXPECT_TRUE(std::dynamic_pointer_cast<KTLVexoiLoadBlockedPeopleResponse>(members[blocked->requestID()].first));
  EXPECT_FALSE(members[good->requestID()].second);
}

TEST_F(ServiceWithStandins, AnswersThatAreNotJSONAreErrors) {
  servers_->control("/faults", "POST", R"({"service":"social","method":"*","kind":"garbage"})");
  auto answer = run(loadPeople(bobID_));
  EXPECT_FALSE(answer->object);
  ASSERT_TRUE(answer->error);

  // A server error with a JSON body gives the structured error.
  servers_->control("/faults", "POST", R"({"service":"social","method":"*","kind":"http","code":500})");
  auto failed = run(loadPeople(bobID_));
  ASSERT_TRUE(failed->error);
  EXPECT_FALSE(failed->object);
}

TEST_F(ServiceWithStandins, ProfilePhotoGoesUpInResumableChunks) {
  service_->setRpcUploadURL(plat::URL::URLWithString(servers_->endpoint("socialUploadRpc")));
  service_->setServiceUploadChunkSize(50000);
  uint64_t lastSent = 0, expected = 0;
  service_->setUploadProgressBlock([&](const std::shared_ptr<KTLServiceTicket>&, uint64_t sent, uint64_t total) {
    lastSent = sent;
    expected = total;
  });
  plat::Data photo(120000);
  for (size_t i = 0; i < photo.size(); ++i) photo[i] = static_cast<uint8_t>(i * 7);
  auto query = KTLQueryVexoi::queryForNiminternalUploadmediaWithUploadParameters(
      KTLUploadParameters::uploadParametersWithData_MIMEType(photo, "image/jpeg"));
  query->setUrlQueryParameters(KTLStringMap{{"uploadType", "resumable"}, {"prettyPrint", "false"}});
  auto annID = servers_->control("/people/ann@example.com").find("id")->stringValue();
  query->setOwnerId(annID);
  query->setAlbumId(KTLValue("profile"));
  query->setSetProfilePhoto(true);
  query->setAutoResize(true);
  auto answer = run(query);
  ASSERT_FALSE(answer->error) << answer->error->description();
  auto response = std::dynamic_pointer_cast<KTLVexoiUploadMediaResponse>(answer->object);
  ASSERT_TRUE(response);
  EXPECT_TRUE(response->setProfilePhotoSucceeded()->boolValue());
  // Progress reaches its total; the total counts the photo (and the
  // announcement's JSON body as the upload fetcher reports it).
  EXPECT_EQ(lastSent, expected);
  EXPECT_GE(expected, photo.size());
}

// The scripted JSON-RPC server of jsonrpc_pages.py, for paging and answers
// the stand-in does not give.
class PagingServer {
 public:
  PagingServer() {
    int fd = -1;
    pid_ = rellix::test::spawn({"/usr/bin/python3", std::string(RELLIX_SOURCE_DIR) + "/tests/ApiClient/jsonrpc_pages.py"},
                              &fd);
    std::string line;
    pollfd p{fd, POLLIN, 0};
    char c;
    while (::poll(&p, 1, 10000) > 0 && ::read(fd, &c, 1) == 1 && c != '\n') line += c;
    ::close(fd);
    port_ = line.rfind("PORT ", 0) == 0 ? std::atoi(line.c_str() + 5) : 0;
  }
  ~PagingServer() { rellix::test::stopProcess(pid_); }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/rpc"; }
  int calls() const {
    auto v = plat::JSON::parse(rellix::test::control(url(), "GET"));
    return v ? static_cast<int>(v->find("calls")->int64Value()) : -1;
  }

 private:
  pid_t pid_ = -1;
  int port_ = 0;
};

class TestPageQuery : public KTLQuery {
 public:
  using KTLQuery::KTLQuery;
  static const KTLClass& staticClass() {
    static const KTLClass& cls = *new KTLClass([] {
      KTLClass::Definition d;
      d.name = "TestPageQuery";
      d.superclass = &KTLQuery::staticClass;
      d.role = KTLClass::Role::Query;
      d.properties = {{"pageToken", KTLPropertyKind::String}, {"pages", KTLPropertyKind::Int32}};
      return d;
    }());
    return cls;
  }
  const KTLClass& objectClass() const override { return staticClass(); }

 protected:
  std::shared_ptr<KTLQuery> newInstanceWithMethodName(const std::string& name) const override {
    return std::make_shared<TestPageQuery>(name);
  }
};

class TestPage : public KTLObject {
 public:
  static const KTLClass& staticClass() {
    static const KTLClass& cls = *new KTLClass([] {
      KTLClass::Definition d;
      d.name = "TestPage";
      d.superclass = &KTLObject::staticClass;
      d.factory = [] { return std::make_shared<TestPage>(); };
      d.properties = {{"items", KTLPropertyKind::Array}, {"nextPageToken", KTLPropertyKind::String}};
      return d;
    }());
    return cls;
  }
  const KTLClass& objectClass() const override { return staticClass(); }
};

TEST(KTLServicePaging, ThirtyPagesGiveTwentySevenMergedRequests) {
  PagingServer server;
  auto service = KTLService::init();
  service->setRpcURL(plat::URL::URLWithString(server.url()));
  service->setShouldFetchNextPages(true);
  auto query = std::make_shared<TestPageQuery>("test.list");
  query->setJSONValue_forKey(KTLValue(30), "pages");
  query->setExpectedObjectClass(&TestPage::staticClass());
  auto answer = std::make_shared<Answer>();
  ASSERT_TRUE(service->executeQuery_completionHandler(query, recorder(answer)));
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return answer->called; }, 60LL * 1000000000LL));
  ASSERT_FALSE(answer->error) << answer->error->description();
  auto items = answer->object->valueForKey("items").array();
  ASSERT_TRUE(items);
  ASSERT_EQ(items->size(), 27u);
  for (size_t i = 0; i < items->size(); ++i) EXPECT_EQ((*items)[i].object()->JSONValueForKey("n").int64Value(), int64_t(i));
  EXPECT_EQ(server.calls(), 27);
  EXPECT_EQ(answer->ticket->pagesFetchedCounter(), 26u);
  EXPECT_EQ(answer->calls, 1);
}

TEST(KTLServicePaging, EmptyOrTextAnswersAreErrors) {
  PagingServer server;
  auto service = KTLService::init();
  service->setRpcURL(plat::URL::URLWithString(server.url()));
  for (const char* method : {"test.empty", "test.text"}) {
    SCOPED_TRACE(method);
    auto query = KTLQuery::queryWithMethodName(method);
    query->setExpectedObjectClass(&TestPage::staticClass());
    auto answer = std::make_shared<Answer>();
    service->executeQuery_completionHandler(query, recorder(answer));
    ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return answer->called; }));
    ASSERT_TRUE(answer->error);
    EXPECT_EQ(answer->error->domain(), kKTLServiceErrorDomain);
    EXPECT_EQ(answer->error->code(), kKTLErrorUnexpectedResponse);
    EXPECT_FALSE(answer->object);
  }
}

}  // namespace

namespace {

TEST(KTLServiceTickets, WaitCancelAndDeveloperKey) {
  PagingServer server;
  auto service = KTLService::init();
  service->setRpcURL(plat::URL::URLWithString(server.url()));
  service->setAPIKey("dev-key");
  auto payload = service->rpcPayloadForMethodNamed_parameters_bodyObject_requestID("m", nullptr, nullptr, "ktl_9");
  EXPECT_EQ(compact(KTLValue(payload)), R"({"id":"ktl_9","jsonrpc":"2.0","method":"m","params":{"key":"dev-key"}})");

  auto query = KTLQuery::queryWithMethodName("test.list");
  query->setExpectedObjectClass(&TestPage::staticClass());
  auto answer = std::make_shared<Answer>();
  auto ticket = service->executeQuery_completionHandler(query, recorder(answer));
  ASSERT_TRUE(ticket);
  // The fetcher names its ticket while the execution runs, and no longer after.
  auto fetcher = ticket->objectFetcher();
  ASSERT_TRUE(fetcher);
  EXPECT_EQ(KTLServiceTicketAdditions::ticket(*fetcher), ticket);
  EXPECT_FALSE(KTLServiceTicketAdditions::ticket(*KTMHTTPFetcher::fetcherWithURLString(server.url())));
  std::shared_ptr<KTLObject> object;
  std::optional<plat::Error> error;
  EXPECT_FALSE(KTLService::waitForTicket_timeout_fetchedObject_error(ticket, 0, &object, &error));
  EXPECT_EQ(error->code(), kKTLErrorWaitTimedOut);
  EXPECT_TRUE(KTLService::waitForTicket_timeout_fetchedObject_error(ticket, 10, &object, &error));
  EXPECT_TRUE(object);
  EXPECT_EQ(answer->calls, 1);
  EXPECT_FALSE(KTLServiceTicketAdditions::ticket(*fetcher));

  // A cancelled ticket calls nothing back.
  auto cancelled = std::make_shared<Answer>();
  auto second = service->executeQuery_completionHandler(query, recorder(cancelled));
  ASSERT_TRUE(second);
  auto secondFetcher = second->objectFetcher();
  EXPECT_EQ(KTLServiceTicketAdditions::ticket(*secondFetcher), second);
  second->cancelTicket();
  EXPECT_FALSE(KTLServiceTicketAdditions::ticket(*secondFetcher));
  plat::pumpMainQueueUntil([] { return false; }, 300LL * 1000000LL);
  EXPECT_FALSE(cancelled->called);
  EXPECT_FALSE(second->service());
}

}  // namespace

namespace {

TEST(KTLServiceREST, GetParsesTheWholeAnswer) {
  PagingServer server;
  auto service = KTLService::init();
  service->setAPIKey("k1");
  auto answer = std::make_shared<Answer>();
  ASSERT_TRUE(service->fetchPublicObjectWithURL_objectClass_completionHandler(
      plat::URL::URLWithString(server.url()), &KTLObject::staticClass(), recorder(answer)));
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return answer->called; }));
  ASSERT_FALSE(answer->error) << answer->error->description();
  EXPECT_EQ(answer->object->JSONValueForKey("calls").int64Value(), 0);
  EXPECT_TRUE(answer->ticket->isREST());
  EXPECT_NE(answer->ticket->objectFetcher()->mutableRequest()->url().absoluteString().find("key=k1"), std::string::npos);

  // The delegate form reaches the delegate once.
  auto delegate = std::make_shared<int>(0);
  auto query = KTLQuery::queryWithMethodName("test.list");
  service->setRpcURL(plat::URL::URLWithString(server.url()));
  bool sent = false;
  service->executeQuery_delegate_didFinishSelector(query, delegate,
                                                   [&](const std::shared_ptr<KTLServiceTicket>&,
                                                       const std::shared_ptr<KTLObject>& o,
                                                       const std::optional<plat::Error>& e) {
                                                     EXPECT_FALSE(e);
                                                     EXPECT_TRUE(o);
                                                     sent = true;
                                                   });
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return sent; }));
}

}  // namespace

namespace {

TEST(KTLServicePaging, BatchMembersFollowTheirOwnPages) {
  PagingServer server;
  auto service = KTLService::init();
  service->setRpcURL(plat::URL::URLWithString(server.url()));
  service->setShouldFetchNextPages(true);
  auto three = std::make_shared<TestPageQuery>("test.list");
  three->setJSONValue_forKey(KTLValue(3), "pages");
  three->setJSONValue_forKey(KTLValue("a"), "tag");
  three->setExpectedObjectClass(&TestPage::staticClass());
  auto one = std::make_shared<TestPageQuery>("test.list");
  one->setJSONValue_forKey(KTLValue("b"), "tag");
  one->setExpectedObjectClass(&TestPage::staticClass());
  auto fail = KTLQuery::queryWithMethodName("test.fail");
  auto answer = std::make_shared<Answer>();
  ASSERT_TRUE(service->executeQuery_completionHandler(KTLBatchQuery::batchQueryWithQueries({three, one, fail}),
                                                      recorder(answer)));
  ASSERT_TRUE(plat::pumpMainQueueUntil([&] { return answer->called; }));
  ASSERT_FALSE(answer->error);
  auto result = std::dynamic_pointer_cast<KTLBatchResult>(answer->object);
  ASSERT_TRUE(result);
  auto itemsOf = [&](const std::string& id) {
    std::vector<int64_t> out;
    for (const auto& item : *result->successes().at(id).object()->valueForKey("items").array())
      out.push_back(item.object()->JSONValueForKey("n").int64Value());
    return out;
  };
  EXPECT_EQ(itemsOf(three->requestID()), (std::vector<int64_t>{0, 1, 2}));
  EXPECT_EQ(itemsOf(one->requestID()), (std::vector<int64_t>{0}));
  EXPECT_EQ(result->failures().count(fail->requestID()), 1u);
  EXPECT_EQ(server.calls(), 3);  // the batch, then a batch of the one member with more pages, twice
}

}  // namespace
