// Fixtures of the social-network tests: API answers built like the
// server's, an account owner with fixed values, and a syncer over them.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "ApiClient/VexoApi/KTLVexoiObjects.h"
#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/KVexo/KRMDorvanKVexoClient.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoOwner.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncInfo.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoSyncer.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Platform/Application/Application.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/URL.h"
#include "tests/Support/TemporaryHome.h"

namespace kvexo_test {

class FakeOwner : public KRMKVexoOwner {
 public:
  std::string selfTerrelId() const override { return "100"; }
  std::string selfEmailAddress() const override { return "ann@example.com"; }
  int32_t state() const override { return stateValue.load(); }
  void raiseObservationLocallyChangedBlockedForObfuscatedTerrelId(const std::string&) override { ++blockObservations; }
  std::atomic<int32_t> stateValue{3};
  std::atomic<int> blockObservations{0};
};

inline std::shared_ptr<KTLVexoiDataCirclePerson> personData(const std::string& oid, const std::string& email,
                                                            const std::string& name,
                                                            const std::vector<std::string>* focusIds,
                                                            const std::string& photoUrl = "") {
  auto person = KTLVexoiDataCirclePerson::object();
  auto id = KTLVexoiDataCircleMemberId::object();
  if (!oid.empty()) id->setObfuscatedTerrelId(oid);
  if (!email.empty()) id->setEmail(email);
  person->setMemberId(id);
  auto properties = KTLVexoiDataCircleMemberProperties::object();
  properties->setDisplayName(name);
  if (!photoUrl.empty()) properties->setPhotoUrl(photoUrl);
  person->setMemberProperties(properties);
  if (focusIds) {
    std::vector<std::shared_ptr<KTLVexoiDataMembership>> memberships;
    for (const auto& focusId : *focusIds) {
      auto membership = KTLVexoiDataMembership::object();
      auto circleId = KTLVexoiDataCircleId::object();
      circleId->setFocusId(focusId);
      membership->setCircleId(circleId);
      memberships.push_back(membership);
    }
    person->setMembership(memberships);
  }
  return person;
}

struct SocialNetworkRequest {
  bool hadToken = false;
  int64_t startIndex = -1;
  bool fetchCircles = false;
  uint32_t maxPersons = 0;
};

// Answers on the social-network sync queue, as the real client does.
class ScriptedApi : public KRMDorvanKVexoApi {
 public:
  void fetchPersonsWithDataCircleMemberIds_completionHandler(
      const std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>>&,
      Handler<KTLVexoiLoadPeopleResponse> handler) override {
    ++peopleRequests;
    auto response = KTLVexoiLoadPeopleResponse::object();
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (!people.empty()) response->setCirclePerson(people);
    }
    answer([handler = std::move(handler), response]() mutable { handler(0, response); });
  }
  void fetchPersonsListWithSyncStateToken_fetchCircles_maxPersons_completionHandler(
      const std::shared_ptr<KTLVexoiDataSyncStateToken>& token, bool fetchCircles, uint32_t maxPersons,
      Handler<KTLVexoiLoadSocialNetworkResponse> handler) override {
    SocialNetworkRequest request;
    request.hadToken = token != nullptr;
    if (token && token->continuationToken() && token->continuationToken()->personListStartIndex()) {
      request.startIndex = token->continuationToken()->personListStartIndex()->longLongValue();
    }
    request.fetchCircles = fetchCircles;
    request.maxPersons = maxPersons;
    std::lock_guard<std::mutex> lock(mutex);
    requests.push_back(request);
    const int32_t code = failNext ? failNext : 0;
    failNext = 0;
    auto response = code ? nullptr : respond(request);
    answer([handler = std::move(handler), code, response]() mutable { handler(code, response); });
  }
  void fetchProfileForObfuscatedTerrelId_completionHandler(const std::string& oid,
                                                           Handler<KTLVexoiGetSimpleProfileResponse> handler) override {
    ++profileRequests;
    auto response = KTLVexoiGetSimpleProfileResponse::object();
    response->setProfile(profile ? profile(oid) : nullptr);
    answer([handler = std::move(handler), response]() mutable { handler(0, response); });
  }
  void modifyCircleMembershipsForDataCircleMemberIds_focusIdsToAdd_focusIdsToRemove_completionHandler(
      const std::vector<std::shared_ptr<KTLVexoiDataCircleMemberId>>&, const std::vector<std::string>&,
      const std::vector<std::string>&, Handler<KTLVexoiModifyMembershipsResponse> handler) override {
    ++membershipRequests;
    answer([handler = std::move(handler)]() mutable { handler(0, nullptr); });
  }
  void fetchBlockedPersonsWithCompletionHandler(Handler<KTLVexoiLoadBlockedPeopleResponse> handler) override {
    answer([handler = std::move(handler)]() mutable { handler(0, nullptr); });
  }
  void block_dataCircleMembersToBlock_completionHandler(bool, const std::vector<std::shared_ptr<KTLVexoiDataMemberToBlock>>&,
                                                        CodeHandler handler) override {
    ++blockRequests;
    answer([handler = std::move(handler)]() mutable { handler(0); });
  }
  void fetchChatAclsWithCompletionHandler(Handler<KTLVexoiGetChatAclsResponse> handler) override {
    answer([handler = std::move(handler)]() mutable { handler(0, nullptr); });
  }
  void updateChatAcls_completionHandler(const std::shared_ptr<KTLVexoiChatAclSettings>&, CodeHandler handler) override {
    answer([handler = std::move(handler)]() mutable { handler(0); });
  }
  void uploadProfilePhoto_forTerrelId_completionHandler(const std::vector<uint8_t>&, const std::string&,
                                                        CodeHandler handler) override {
    answer([handler = std::move(handler)]() mutable { handler(0); });
  }

  static void answer(plat::Block block) { KRCSharedAsyncQueues()->dispatchOnSyncKVexoQueue(std::move(block)); }
  size_t requestCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return requests.size();
  }
  SocialNetworkRequest request(size_t i) {
    std::lock_guard<std::mutex> lock(mutex);
    return requests.at(i);
  }

  // The server: `pages` pages of people after each new sync; circles "f1"
  // (its members given by the persons' memberships) and a hidden group.
  std::function<std::shared_ptr<KTLVexoiLoadSocialNetworkResponse>(const SocialNetworkRequest&)> respond =
      [this](const SocialNetworkRequest& request) {
        auto response = KTLVexoiLoadSocialNetworkResponse::object();
        if (request.fetchCircles) {
          auto circle = KTLVexoiDataCircleData::object();
          auto id = KTLVexoiDataCircleId::object();
          id->setFocusId(std::string("f1"));
          circle->setCircleId(id);
          auto properties = KTLVexoiDataCircleProperties::object();
          properties->setName(circleName);
          circle->setCircleProperties(properties);
          auto circles = KTLVexoiDataViewerCircles::object();
          circles->setCircle(std::vector<std::shared_ptr<KTLVexoiDataCircleData>>{circle});
          response->setViewerCircles(circles);
          auto group = KTLVexoiDataSystemGroup::object();
          group->setIdentifier(std::string("BLOCKED"));
          group->setType(std::string("BLOCKED"));
          auto policy = KTLVexoiDataClientPolicies::object();
          policy->setPolicy(std::vector<std::string>{"CANNOT_VIEW_MEMBERSHIP"});
          group->setClientPolicy(policy);
          auto groups = KTLVexoiDataSystemGroups::object();
          groups->setSystemGroup(std::vector<std::shared_ptr<KTLVexoiDataSystemGroup>>{group});
          response->setSystemGroups(groups);
        }
        const int64_t start = request.startIndex < 0 ? 0 : request.startIndex;
        auto list = KTLVexoiDataPersonList::object();
        std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>> persons;
        const int page = static_cast<int>(start / 50);
        if (page < pages) {
          for (int i = 0; i < 50; ++i) {
            const std::string oid = std::to_string(start + i + 1);
            persons.push_back(personData(oid, oid == staleMember ? staleMemberEmail : "", "P" + oid, memberships(oid)));
          }
        }
        list->setPerson(persons);
        auto token = KTLVexoiDataSyncStateToken::object();
        token->setVersionKey(std::string("1"));
        if (page + 1 < pages) {
          auto continuation = KTLVexoiDataContinuationToken::object();
          continuation->setPersonListStartIndex(KTLNumber(static_cast<long long>(start + 50)));
          token->setContinuationToken(continuation);
        }
        list->setSyncStateToken(token);
        response->setPersonList(list);
        return response;
      };
  const std::vector<std::string>* memberships(const std::string& oid) {
    static const std::vector<std::string> inF1 = {"f1"}, none, alsoGone = {"f1", "gone"};
    if (oid == staleMember) return &alsoGone;
    return oid == leaver ? &none : &inF1;
  }

  std::mutex mutex;
  std::vector<SocialNetworkRequest> requests;
  int32_t failNext = 0;
  int pages = 3;
  std::string circleName = "Friends";
  std::string leaver;  // listed in no circle
  std::string staleMember;  // also listed in a circle "gone" that the server does not list
  std::string staleMemberEmail = "sam.chen@example.test";
  std::atomic<int> peopleRequests{0};
  std::atomic<int> profileRequests{0};
  std::atomic<int> blockRequests{0};
  std::function<std::shared_ptr<KTLVexoiSimpleProfile>(const std::string&)> profile;
  std::atomic<int> membershipRequests{0};
  // What a people look-up answers (under `mutex`).
  std::vector<std::shared_ptr<KTLVexoiDataCirclePerson>> people;
};

// A syncer over its own store in `folderName` and the scripted API, for the
// fixed owner; `syncInfoKey` names its sync info in the user defaults.
class ScriptedSyncerTest : public ::testing::Test {
 protected:
  ScriptedSyncerTest(const std::string& folderName, std::string syncInfoKey)
      : folder_(folderName), syncInfoKey_(std::move(syncInfoKey)) {}
  void SetUp() override {
    plat::Application::setBackendForTesting(std::make_shared<plat::ScriptedApplicationBackend>());
    database_ = KRMSqliteDatabase::initWithDatabaseURL_threadAffinity(
        plat::URL::fileURLWithPath(folder_.path() + "/KRMKVexoDataStore.sqllite"), 4);
    bool ok = false;
    onVexoQueue([&] { ok = database_->load(); });
    ASSERT_TRUE(ok);
    syncer_ = KRMKVexoSyncer::initWithUserClient_avatarsClient_sqliteKVexoDatabase_dorvanKVexoClient_vexoSyncInfo(
        owner_, nullptr, database_, api_, KRMKVexoSyncInfo::initWithUserDefaultsKey(syncInfoKey_));
    onVexoQueue([&] { ok = syncer_->initializeSyncerWithDataStoreFromVersion(0); });
    ASSERT_TRUE(ok);
  }
  void TearDown() override {
    syncer_->goOfflineWithShutdown(true);
    onVexoQueue([] {});
    plat::pumpMainQueueUntilIdle();
    syncer_.reset();
    onVexoQueue([this] { database_->shutdownSqlDB(); });
    plat::Application::setBackendForTesting(nullptr);
  }
  static void onVexoQueue(std::function<void()> block) {
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncKVexoQueue(std::move(block));
  }

  rellix::test::TemporaryHome home_;
  rellix::test::TemporaryFolder folder_;
  std::string syncInfoKey_;
  std::shared_ptr<FakeOwner> owner_ = std::make_shared<FakeOwner>();
  std::shared_ptr<ScriptedApi> api_ = std::make_shared<ScriptedApi>();
  std::shared_ptr<KRMSqliteDatabase> database_;
  std::shared_ptr<KRMKVexoSyncer> syncer_;
};

}  // namespace kvexo_test
