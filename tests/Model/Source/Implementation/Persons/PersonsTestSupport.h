// What the people tests share: a temporary home with an account whose self
// entity is known, a chat database, a chat API fake that answers the
// contact requests from a small directory of entities (on the sync queue,
// as the real client does), and queue pumping.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Model/Source/Implementation/Dorvan/KRMDorvanChatClientProtocol.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteDatabase.h"
#include "Model/Source/Implementation/Persistence/KRMSqliteLibrary.h"
#include "Model/Source/Implementation/Persons/KRMPersonsStore.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/URL.h"
#include "ProtocolBuffers/PBArray.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "Toolbox/KTMOAuth2Authentication.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/TemporaryHome.h"

namespace persons_test {

inline std::shared_ptr<CPBClientEntity> entity(const std::string& chatId, const std::string& displayName,
                                               int32_t profileType = 1, const std::string& photoUrl = "") {
  auto e = CPBClientEntity::message();
  auto id = CPBClientParticipantId::message();
  id->setChatId(chatId);
  e->setId_p(id);
  auto properties = CPBClientEntityProperties::message();
  properties->setType(static_cast<CPBClientEntityProperties_ProfileType>(profileType));
  properties->setDisplayName(displayName);
  properties->setFirstName(displayName.substr(0, displayName.find(' ')));
  if (!photoUrl.empty()) properties->setPhotoUrl(photoUrl);
  e->setProperties(properties);
  return e;
}

inline std::shared_ptr<CPBClientEntity> entityWithoutProperties(const std::string& chatId) {
  auto e = CPBClientEntity::message();
  auto id = CPBClientParticipantId::message();
  id->setChatId(chatId);
  e->setId_p(id);
  return e;
}

// Runs until the sync queue and the main queue are both idle.
// A block on the sync queue that posts to the sync queue again (the syncer
// asks the chat client, which answers with a post) is drained one link per
// round: only several quiet rounds in a row mean the chain has ended.
inline void settle() {
  auto queues = KRCSharedAsyncQueues();
  int quiet = 0;
  for (int i = 0; i < 40 && quiet < 4; ++i) {
    queues->syncDispatchForTestingOnSyncQueue([] {});
    quiet = plat::pumpMainQueueUntilIdle() == 0 ? quiet + 1 : 0;
  }
}

inline bool waitFor(const std::function<bool()>& done) {
  auto queues = KRCSharedAsyncQueues();
  return plat::pumpMainQueueUntil([&] {
    queues->syncDispatchForTestingOnSyncQueue([] {});
    return done();
  });
}

using rellix::test::FakeAccountRoot;

// An account whose self entity is "100" ("Me Myself", a social-network user).
inline std::shared_ptr<KRMUserAccount> makeAccount(const std::shared_ptr<FakeAccountRoot>& root,
                                                   const std::string& email = "me@example.com") {
  auto auth = KTMOAuth2Authentication::init();
  auth->setUserEmail(email);
  auth->setRefreshToken("refresh-token");
  auth->setClientID("client-id");
  auth->setClientSecret("client-secret");
  auto account = KRMUserAccount::initNewWithOAuth2Authentication_root(auth, root);
  auto response = CPBClientGetSelfInfoResponse::message();
  auto self = entity("100", "Me Myself", 1, "https://photos.example/a/100/1/photo.jpg");
  self->id_p()->setTerrelId("100");
  response->setSelfEntity(self);
  account->setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(response, 0, nullptr);
  return account;
}

// The chat API as the persons syncer uses it. Entities of the directory
// answer look-ups by chat id, e-mail or phone; the rest answer code 3.
class FakeChatClient : public KRMDorvanChatClientProtocol {
 public:
  using Entities = std::vector<std::shared_ptr<CPBClientEntity>>;

  // Directory.
  void add(const std::shared_ptr<CPBClientEntity>& e, const std::string& email = "", const std::string& phone = "") {
    std::lock_guard<std::mutex> lock(mutex);
    byChatId[e->id_p()->chatId()] = e;
    if (!email.empty()) byEmail[email] = e;
    if (!phone.empty()) byPhone[phone] = e;
  }

  std::mutex mutex;
  std::map<std::string, std::shared_ptr<CPBClientEntity>> byChatId, byEmail, byPhone;
  std::atomic<int32_t> lookupCode{0};
  std::vector<std::vector<std::shared_ptr<CPBClientEntityLookupSpec>>> lookups;
  std::atomic<int32_t> suggestedCode{0};
  Entities suggested;
  std::vector<std::pair<std::vector<std::string>, int32_t>> suggestedRequests;  // (given person ids, max)
  Entities searchResults;
  std::vector<std::string> searches;
  std::vector<std::shared_ptr<CPBClientOffnetworkAddress>> invites;

  size_t lookupCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return lookups.size();
  }
  size_t suggestedCount() {
    std::lock_guard<std::mutex> lock(mutex);
    return suggestedRequests.size();
  }
  std::vector<std::shared_ptr<CPBClientEntityLookupSpec>> lastLookup() {
    std::lock_guard<std::mutex> lock(mutex);
    return lookups.empty() ? std::vector<std::shared_ptr<CPBClientEntityLookupSpec>>{} : lookups.back();
  }

  template <class Response>
  static std::shared_ptr<Response> responseWith(const Entities& entities) {
    auto response = Response::message();
    for (const auto& e : entities) response->entityArray()->addObject(e);
    return response;
  }

  void fetchPersonsBySpec_completionHandler(const std::vector<std::shared_ptr<CPBClientEntityLookupSpec>>& specs,
                                            ResponseHandler<CPBClientGetEntityByIdResponse> handler) override {
    Entities found;
    {
      std::lock_guard<std::mutex> lock(mutex);
      lookups.push_back(specs);
      for (const auto& spec : specs) {
        std::map<std::string, std::shared_ptr<CPBClientEntity>>* table = nullptr;
        std::string key;
        if (spec->hasChatId()) table = &byChatId, key = spec->chatId();
        if (spec->hasEmail()) table = &byEmail, key = spec->email();
        if (spec->hasPhone()) table = &byPhone, key = spec->phone();
        auto it = table ? table->find(key) : byChatId.end();
        if (table && it != table->end()) found.push_back(it->second);
      }
    }
    const int32_t code = lookupCode;
    auto response = responseWith<CPBClientGetEntityByIdResponse>(found);
    plat::Block answer = [handler = std::move(handler), code, response]() mutable {
      handler(code, code == 0 ? response : nullptr);
    };
    {
      std::lock_guard<std::mutex> lock(mutex);
      if (holdLookups) return heldLookups.push_back(std::move(answer));
    }
    KRCSharedAsyncQueues()->dispatchOnSyncQueue(std::move(answer));
  }
  // While held, look-ups are answered only by releaseLookups (a slow server).
  bool holdLookups = false;  // under `mutex`
  std::vector<plat::Block> heldLookups;
  void releaseLookups() {
    std::vector<plat::Block> answers;
    {
      std::lock_guard<std::mutex> lock(mutex);
      holdLookups = false;
      answers.swap(heldLookups);
    }
    for (auto& answer : answers) KRCSharedAsyncQueues()->dispatchOnSyncQueue(std::move(answer));
  }
  void fetchSuggestedEntitiesForGivenParticipantIds_maxResults_completionHandler(
      const std::vector<std::shared_ptr<CPBClientParticipantId>>& participantIds, int32_t maxResults,
      ResponseHandler<CPBClientGetSuggestedEntitiesResponse> handler) override {
    std::shared_ptr<CPBClientGetSuggestedEntitiesResponse> response;
    {
      std::lock_guard<std::mutex> lock(mutex);
      std::vector<std::string> ids;
      for (const auto& id : participantIds) ids.push_back(id->chatId());
      suggestedRequests.emplace_back(ids, maxResults);
      response = responseWith<CPBClientGetSuggestedEntitiesResponse>(suggested);
    }
    const int32_t code = suggestedCode;
    KRCSharedAsyncQueues()->dispatchOnSyncQueue(
        [handler = std::move(handler), code, response]() mutable { handler(code, code == 0 ? response : nullptr); });
  }
  void searchEntitiesWithQuery_maxResults_completionHandler(const std::string& query, int32_t,
                                                            ResponseHandler<CPBClientSearchEntitiesResponse> handler) override {
    std::shared_ptr<CPBClientSearchEntitiesResponse> response;
    {
      std::lock_guard<std::mutex> lock(mutex);
      searches.push_back(query);
      response = responseWith<CPBClientSearchEntitiesResponse>(searchResults);
    }
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([handler = std::move(handler), response]() mutable { handler(0, response); });
  }
  void sendOffNetworkInviteWithAddress_completionHandler(
      const std::shared_ptr<CPBClientOffnetworkAddress>& address,
      ResponseHandler<CPBClientSendOffnetworkInvitationResponse> handler) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      invites.push_back(address);
    }
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([handler = std::move(handler)]() mutable { handler(0, nullptr); });
  }

  // Not used by the people model.
  template <class H>
  static void refuse(H& handler) {
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([handler = std::move(handler)]() mutable { handler(3, nullptr); });
  }
  void fetchSelfInfoWithCompletionHandler(SelfInfoHandler handler) override {
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([handler = std::move(handler)]() mutable { handler(3, 0, nullptr); });
  }
  void registerDeviceWithToken_capabilities_completionHandler(const plat::Data&, const std::vector<std::string>&,
                                                              ResponseHandler<CPBClientRegisterDeviceResponse> h) override { refuse(h); }
  void unregisterDeviceWithToken_completionHandler(const plat::Data&, ResponseHandler<CPBClientRegisterDeviceResponse> h) override { refuse(h); }
  void setActiveClient_fullJid_timeoutSecs_completionHandler(bool, const std::string&, uint64_t,
                                                             ResponseHandler<CPBClientSetActiveClientResponse> h) override { refuse(h); }
  void setPresenceWithDndSetting_completionHandler(const std::shared_ptr<CPBClientDndSetting>&,
                                                   ResponseHandler<CPBClientSetPresenceResponse> h) override { refuse(h); }
  void setConfigurationBit_completionHandler(const std::shared_ptr<CPBClientConfigurationBit>&,
                                             ResponseHandler<CPBClientSetConfigurationBitResponse> h) override { refuse(h); }
  void sendStartPhoneVerificationForPhoneNumber_completionHandler(
      const std::string&, ResponseHandler<CPBClientStartPhoneNumberVerificationResponse> h) override { refuse(h); }
  void sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string&, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>&, const std::string&,
      ResponseHandler<CPBClientFinishPhoneNumberVerificationResponse> h) override { refuse(h); }
  void createConversationOfType_clientGeneratedId_withInviteeIds_completionHandler(
      int32_t, uint64_t, const std::vector<std::shared_ptr<CPBClientInviteeId>>&,
      ResponseHandler<CPBClientCreateConversationResponse> h) override { refuse(h); }
  void deleteConversationWithConversationId_upperBoundTimestamp_retryAttempt_completionHandler(
      const KRMConversationId&, uint64_t, int64_t, ResponseHandler<CPBClientDeleteConversationResponse> h) override { refuse(h); }
  void modifyConversationView_conversationId_lastEventTimestamp_retryAttempt_completionHandler(
      int32_t, const KRMConversationId&, uint64_t, int64_t, ResponseHandler<CPBClientModifyConversationViewResponse> h) override { refuse(h); }
  void modifyOtrStatus_eventRequestHeader_retryAttempt_completionHandler(
      int32_t, const std::shared_ptr<CPBClientEventRequestHeader>&, int64_t,
      ResponseHandler<CPBClientModifyOtrStatusResponse> h) override { refuse(h); }
  void setNotificationLevel_conversationId_revertTimeout_retryAttempt_completionHandler(
      int32_t, const KRMConversationId&, int32_t, int64_t,
      ResponseHandler<CPBClientSetConversationNotificationLevelResponse> h) override { refuse(h); }
  void setTavloNotificationStatus_tavloId_completionHandler(int32_t, const std::string&, CodeHandler h) override {
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([h = std::move(h)]() mutable { h(3); });
  }
  void replyToInvite_forConversationId_retryAttempt_completionHandler(int32_t, const KRMConversationId&, int64_t,
                                                                      ResponseHandler<CPBClientReplyToInviteResponse> h) override { refuse(h); }
  void sendChatMessageWithContent_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
      const std::shared_ptr<CPBClientMessageContent>&, const std::shared_ptr<CPBClientEventRequestHeader>&,
      const std::shared_ptr<CPBClientInviteeId>&, int64_t, ResponseHandler<CPBClientSendChatMessageResponse> h) override { refuse(h); }
  void sendChatMessageWithContent_photoBlobs_eventRequestHeader_otherInviteeId_retryAttempt_completionHandler(
      const std::shared_ptr<CPBClientMessageContent>&, const std::vector<plat::Data>&,
      const std::shared_ptr<CPBClientEventRequestHeader>&, const std::shared_ptr<CPBClientInviteeId>&, int64_t,
      ResponseHandler<CPBClientSendChatMessageResponse> h) override { refuse(h); }
  void sendFocusType_conversationId_timeoutSeconds_queryOthersFocus_completionHandler(
      int32_t, const KRMConversationId&, uint32_t, bool, ResponseHandler<CPBClientSetFocusResponse> h) override { refuse(h); }
  void sendTypingType_conversationId_completionHandler(int32_t, const KRMConversationId&,
                                                       ResponseHandler<CPBClientSetTypingResponse> h) override { refuse(h); }
  void sendWatermarkUpdate_conversationId_completionHandler(uint64_t, const KRMConversationId&,
                                                            ResponseHandler<CPBClientUpdateWatermarkResponse> h) override { refuse(h); }
  void addInviteesIds_eventRequestHeader_retryAttempt_completionHandler(
      const std::vector<std::shared_ptr<CPBClientInviteeId>>&, const std::shared_ptr<CPBClientEventRequestHeader>&, int64_t,
      ResponseHandler<CPBClientAddUserResponse> h) override { refuse(h); }
  void removeParticipantId_eventRequestHeader_retryAttempt_completionHandler(
      const std::shared_ptr<CPBClientParticipantId>&, const std::shared_ptr<CPBClientEventRequestHeader>&, int64_t,
      ResponseHandler<CPBClientRemoveUserResponse> h) override { refuse(h); }
  void renameConversationWithName_eventRequestHeader_retryAttempt_completionHandler(
      const std::string&, const std::shared_ptr<CPBClientEventRequestHeader>&, int64_t,
      ResponseHandler<CPBClientRenameConversationResponse> h) override { refuse(h); }
  void fetchSyncNewEventsSinceDate_unreadStateArray_completionHandler(
      uint64_t, const std::vector<std::shared_ptr<CPBClientUnreadConversationState>>&,
      ResponseHandler<CPBClientSyncAllNewEventsResponse> h) override { refuse(h); }
  void fetchSyncRecentConversations_fromGroup_maxConversations_maxEventsPerConversation_completionHandler(
      int64_t, int32_t, int32_t, int32_t, ResponseHandler<CPBClientSyncRecentConversationsResponse> h) override { refuse(h); }
  void fetchConversation_includeMetadata_includeEvents_eventContinuationToken_maxEvents_completionHandler(
      const std::shared_ptr<CPBClientConversationSpec>&, bool, bool, const std::shared_ptr<CPBClientEventContinuationToken>&,
      int32_t, ResponseHandler<CPBClientGetConversationResponse> h) override { refuse(h); }
  void queryReachabilityForParticipantIdArray_completionHandler(const std::vector<std::shared_ptr<CPBClientParticipantId>>&,
                                                                ResponseHandler<CPBClientQueryPresenceResponse> h) override { refuse(h); }
  MessageMutator requestMutator() const override { return nullptr; }
  void setRequestMutator(MessageMutator) override {}
  MessageMutator responseMutator() const override { return nullptr; }
  void setResponseMutator(MessageMutator) override {}
};

// A temporary home with the account and a chat database file.
class PersonsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(KRMSqliteInitialize());
    root_ = std::make_shared<FakeAccountRoot>(home_.path());
    account_ = makeAccount(root_);
    settle();
  }
  void TearDown() override { settle(); }

  std::string databasePath() const { return home_.path() + "/chat.sqlite"; }

  int64_t count(sqlite3* db, const std::string& sql) const {
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) return -1;
    int64_t value = -2;
    if (sqlite3_step(stmt) == SQLITE_ROW) value = sqlite3_column_int64(stmt, 0);
    sqlite3_finalize(stmt);
    return value;
  }
  bool exec(sqlite3* db, const std::string& sql) const {
    return sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }

  rellix::test::TemporaryHome home_{"krm-persons"};
  std::shared_ptr<FakeAccountRoot> root_;
  std::shared_ptr<KRMUserAccount> account_;
};

}  // namespace persons_test
