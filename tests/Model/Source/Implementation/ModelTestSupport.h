// Fakes the model tests share: a root as an account sees it, an OAuth 2.0
// authentication as a finished sign-in leaves it, and main-queue pumping.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/KRMModel.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Toolbox/KTMOAuth2Authentication.h"

namespace rellix::test {

// The client id and secret are the same strings that FakeAccountRoot answers, so an account and
// its authentication agree on the client. Change them in both places.
inline std::shared_ptr<KTMOAuth2Authentication> makeAuthentication(const std::string& email,
                                                                   const std::string& refreshToken) {
  auto auth = KTMOAuth2Authentication::init();
  auth->setUserEmail(email);
  auth->setRefreshToken(refreshToken);
  auth->setClientID("client-id");
  auth->setClientSecret("client-secret");
  return auth;
}

// Runs main-queue blocks until none is left (blocks may post more).
inline void pumpMainQueue() {
  // The bound keeps a block that posts itself again from hanging the test: after 50 drains that
  // each ran something, the function returns with work still queued.
  for (int i = 0; i < 50; ++i) {
    if (plat::MainLoop::drainMainQueue() == 0) break;
  }
}

// Pumps the main queue until `done`, for work that comes back from other
// queues; about ten seconds at most.
inline bool pumpMainQueueUntil(const std::function<bool()>& done) {
  // Whole main-loop turns: URL loading answers through the run loop too.
  const bool result = plat::pumpMainQueueUntil(done);
  // The condition can turn true in the middle of a turn, so the blocks posted up to then still get
  // to run before the test looks at the results.
  pumpMainQueue();
  // The condition is asked once more because the extra pumping may have met it after the wait had
  // already given up.
  return result || done();
}

// Lets every model queue finish what it was given (the stores' queues and
// the media sync queue, whose blocks may post to the main queue and back),
// so that nothing still uses a database when a test lets its root go.
inline void drainModelQueues() {
  // One round is not enough: a block on a model queue may post to the main queue, and that block
  // may post to a model queue again. Each round follows one such trip, so chains of more than
  // three are not waited for.
  for (int round = 0; round < 3; ++round) {
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncQueue([] {});
    KRCSharedAsyncQueues()->syncDispatchForTestingOnSyncKVexoQueue([] {});
    // The flag is shared with the queued block because the wait below is limited in time. A block
    // that runs late then still writes to a live flag.
    auto media = std::make_shared<std::atomic<bool>>(false);
    // The media queue gets a marker block and a pumped wait instead of a synchronous dispatch, so
    // the main queue keeps running while media blocks post to it.
    KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([media] { *media = true; });
    plat::pumpMainQueueUntil([media] { return media->load(); });
    pumpMainQueue();
  }
}

// A fresh analytics recorder for the roots of one test (files in the test's
// home), given back when the test ends.
class ScopedTestAnalytics {
 public:
  // The recorder is set on KRMModel itself, not on one root. Two of these objects alive at once
  // would replace each other's recorder, and the first to end would leave none set.
  ScopedTestAnalytics() : analytics_(KRMAnalytics::init()) { KRMModel::setAnalyticsForTesting(analytics_); }
  ~ScopedTestAnalytics() {
    // The order matters: the recorder is taken away first, then an empty block goes through the
    // analytics queue, so that recordings queued earlier have had their turn before analytics_ is
    // released.
    KRMModel::setAnalyticsForTesting(nullptr);
    onAnalyticsQueue([] {});
  }
  // How often the root recorded `action` so far.
  uint32_t actionCount(uint32_t action) {
    uint32_t count = 0;
    // The count is read on the analytics queue, behind the recordings already queued there, so an
    // action recorded just before this call is included.
    onAnalyticsQueue([&] { count = analytics_->actionCount(action); });
    return count;
  }

 private:
  // Runs a block on the analytics queue and pumps the main queue until it has run. The queued
  // lambda holds its own copies of the block and of the flag.
  void onAnalyticsQueue(const std::function<void()>& block) {
    auto done = std::make_shared<std::atomic<bool>>(false);
    KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([block, done] {
      // The flag is set only after the block has returned, so whatever the block wrote can be read
      // as soon as the wait sees true.
      block();
      *done = true;
    });
    plat::pumpMainQueueUntil([done] { return done->load(); });
  }
  std::shared_ptr<KRMAnalytics> analytics_;
};

// Answers with fixed values, except for the data folder, which each test passes in to keep its
// files apart from those of other tests.
class FakeAccountRoot : public KRMUserAccountRoot {
 public:
  explicit FakeAccountRoot(std::string dataFolder) : dataFolder_(std::move(dataFolder)) {}
  std::string appBundleId() const override { return "com.example.rellix"; }
  std::string locale() const override { return "en_US"; }
  std::string majorVersion() const override { return "2.1"; }
  int64_t clientVersion() const override { return 21234; }
  std::string resourcePrefix() const override { return "rellix"; }
  // Repeats majorVersion and clientVersion by hand: "2.1" and 21234 give "2.1.21234". A change to
  // either of them has to be made here too.
  std::string userAgent() const override { return "com.example.rellix_iOS/2.1.21234 (gzip)"; }
  std::string dataStoreDirectory() const override { return dataFolder_; }
  std::string clientId() const override { return "client-id"; }
  std::string clientSecret() const override { return "client-secret"; }
  void invalidateAuthenticationForUserAccount(const std::shared_ptr<KRMUserAccount>&) override { ++invalidations; }
  // Counted where the account hands it over, read by the test.
  std::atomic<int> invalidations{0};

 private:
  std::string dataFolder_;
};

}  // namespace rellix::test

// ---- Fakes of a user client's parts ----------------------------------------

#include <algorithm>
#include <atomic>
#include <mutex>
#include <optional>
#include <vector>

#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"

namespace rellix::test {

// Records every request; answers as scripted (on the calling queue, as the
// chat API client answers on the sync queue it was asked on).
class FakeChatApi : public KRMDorvanChatApi {
 public:
  void fetchSelfInfoWithCompletionHandler(
      plat::Completion<int64_t, std::shared_ptr<CPBClientGetSelfInfoResponse>> handler) override {
    // Counted before the handler runs, so a handler that looks at the counter already finds its
    // own request in it.
    ++selfInfoRequests;
    handler(selfInfoCode, 0, selfInfoResponse);
  }
  void registerDeviceWithToken_capabilities_completionHandler(
      const plat::Data& token, const std::vector<std::string>&,
      plat::Completion<std::shared_ptr<CPBClientRegisterDeviceResponse>> handler) override {
    {
      // The lock covers only the list and is released before the handler is called. The mutex is
      // not recursive, so a handler that asks this fake for something else would otherwise
      // deadlock.
      std::lock_guard<std::mutex> lock(mutex);
      registeredTokens.push_back(token);
    }
    handler(registerCode, registerResponse);
  }
  void unregisterDeviceWithToken_completionHandler(const plat::Data& token, plat::Completion<> handler) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      unregisteredTokens.push_back(token);
    }
    handler(unregisterCode);
  }
  void setActiveClient_fullJid_timeoutSecs_completionHandler(bool isActive, const std::string&, uint64_t timeoutSecs,
                                                             plat::Completion<> handler) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      // Each active flag is kept in order, but only the latest timeout is.
      activeClientCalls.push_back(isActive);
      lastTimeout = timeoutSecs;
    }
    handler(activeClientCode);
  }
  void setConfigurationBit_completionHandler(
      const std::shared_ptr<CPBClientConfigurationBit>& bit,
      plat::Completion<std::shared_ptr<CPBClientSetConfigurationBitResponse>> handler) override {
    lastBit = bit;
    handler(configurationBitCode, configurationBitResponse);
  }
  void setPresenceWithDndSetting_completionHandler(const std::shared_ptr<CPBClientDndSetting>& setting,
                                                   plat::Completion<> handler) override {
    // The setting is logged before the hold is looked at, so a request whose answer is held back
    // still counts as received.
    lastDndSetting = setting;
    dndSettings.push_back(setting);
    if (holdDnd) {
      // There is room for one held answer. A second request made while holdDnd is set replaces the
      // first handler, which is then dropped unanswered.
      heldDnd = std::move(handler);
      return;
    }
    handler(dndCode);
  }
  void sendStartPhoneVerificationForPhoneNumber_completionHandler(
      const std::string& phoneNumber,
      plat::Completion<std::shared_ptr<CPBClientStartPhoneNumberVerificationResponse>> handler) override {
    verifiedNumbers.push_back(phoneNumber);
    // A failing code comes without a response. phoneCode serves both verification steps, so a test
    // that wants only the second to fail changes it between the two.
    handler(phoneCode, phoneCode == 0 ? startPhoneResponse : nullptr);
  }
  void sendFinishPhoneVerificationForPhoneNumber_phoneNumberVerificationContext_confirmationCode_completionHandler(
      const std::string& phoneNumber, const std::shared_ptr<CPBClientPhoneNumberVerificationContext>&,
      const std::string& confirmationCode,
      plat::Completion<std::shared_ptr<CPBClientFinishPhoneNumberVerificationResponse>> handler) override {
    // Number and code are joined by a blank into one entry, so a test can compare the pair in a
    // single check.
    confirmedNumbers.push_back(phoneNumber + " " + confirmationCode);
    // The response is null even when the code is 0, so a caller tested with this fake can rely on
    // the code alone.
    handler(phoneCode, nullptr);
  }
  void queryReachabilityForParticipantIdArray_completionHandler(
      const std::vector<std::shared_ptr<CPBClientParticipantId>>& ids,
      plat::Completion<std::shared_ptr<CPBClientQueryPresenceResponse>> handler) override {
    // The chat ids are taken out first and stored as one list per request. Two requests for one id
    // each therefore look different from one request for two ids.
    std::vector<std::string> asked;
    for (const auto& id : ids) asked.push_back(id->chatId());
    {
      std::lock_guard<std::mutex> lock(mutex);
      presenceQueries.push_back(asked);
    }
    handler(presenceCode, presenceResponse);
  }

  // Guards the token lists, activeClientCalls, lastTimeout and presenceQueries. It is public so
  // that a test can hold it while reading them. lastBit, the DND fields and the phone number lists
  // are written without it.
  std::mutex mutex;
  std::atomic<int> selfInfoRequests{0};
  // The scripted codes are atomic, so a test can change one while a request is being answered on
  // another queue.
  std::atomic<int32_t> selfInfoCode{0};
  // Null until a test sets it, so by default the self info request is answered with code 0 and no
  // response.
  std::shared_ptr<CPBClientGetSelfInfoResponse> selfInfoResponse;
  std::vector<plat::Data> registeredTokens;
  std::vector<plat::Data> unregisteredTokens;
  std::atomic<int32_t> registerCode{0};
  // Starts as an empty message and not as null, so code that reads the response after code 0 has
  // an object to read.
  std::shared_ptr<CPBClientRegisterDeviceResponse> registerResponse = CPBClientRegisterDeviceResponse::message();
  std::atomic<int32_t> unregisterCode{0};
  std::vector<bool> activeClientCalls;
  uint64_t lastTimeout = 0;
  std::atomic<int32_t> activeClientCode{0};
  std::shared_ptr<CPBClientConfigurationBit> lastBit;
  std::atomic<int32_t> configurationBitCode{0};
  std::shared_ptr<CPBClientSetConfigurationBitResponse> configurationBitResponse =
      CPBClientSetConfigurationBitResponse::message();
  std::shared_ptr<CPBClientDndSetting> lastDndSetting;
  std::atomic<int32_t> dndCode{0};
  // With holdDnd the answer waits in heldDnd (sync queue) for the test to
  // give or drop it, as a chat client going away mid-request drops it.
  bool holdDnd = false;
  plat::Completion<> heldDnd;
  // Every setting sent, in the order the server got them (sync queue).
  std::vector<std::shared_ptr<CPBClientDndSetting>> dndSettings;
  std::vector<std::string> verifiedNumbers, confirmedNumbers;
  std::atomic<int32_t> phoneCode{0};
  std::vector<std::vector<std::string>> presenceQueries;
  std::atomic<int32_t> presenceCode{0};
  std::shared_ptr<CPBClientQueryPresenceResponse> presenceResponse = CPBClientQueryPresenceResponse::message();
  std::shared_ptr<CPBClientStartPhoneNumberVerificationResponse> startPhoneResponse =
      CPBClientStartPhoneNumberVerificationResponse::message();
};

// A person or a circle of the people model, by id only.
class FakePerson : public KRMConversationsPerson {
 public:
  // The id doubles as every name: a person made with "p1" has the display name and first name
  // "p1", from the plain and the sync getters alike. A test can thus tell from a name which id was
  // looked up.
  explicit FakePerson(std::string id) : id_(std::move(id)) {}
  KRMPersonId personId() const override { return KRMPersonId(id_); }
  bool hasValidDisplayName() const override { return true; }
  bool hasValidFirstName() const override { return true; }
  std::string displayName() const override { return id_; }
  std::string firstName() const override { return id_; }
  bool syncHasValidDisplayName() const override { return true; }
  bool syncHasValidFirstName() const override { return true; }
  std::string syncDisplayName() const override { return id_; }
  std::string syncFirstName() const override { return id_; }

 private:
  std::string id_;
};

// As with FakePerson, the one id given is also the display name.
class FakeCircle : public KRMConversationsCircle {
 public:
  explicit FakeCircle(std::string id) : id_(std::move(id)) {}
  std::string focusId() const override { return id_; }
  std::string displayName() const override { return id_; }
  std::string syncDisplayName() const override { return id_; }

 private:
  std::string id_;
};

// One fake for the three syncers: start results, a log of what they were
// told, and scripted priming answers.
class FakeSyncers : public KRMConversationsClient, public KRMPersonsClient, public KRMKVexoClient {
 public:
  bool initializeSyncerWithDataStoreFromVersion(uint32_t version) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Logged before the result is given, so a start scripted to fail leaves its version here as
    // well. One object fills all three syncer slots, so starts made through any of them end up in
    // this one list.
    startVersions.push_back(version);
    return startSucceeds;
  }
  void goOnline() override { ++onlineCalls; }
  void goOfflineWithShutdown(bool) override {
    ++offlineCalls;
    std::lock_guard<std::mutex> lock(mutex);
    // Shares its list with the observer switch. The entries "observers off", "offline" in that
    // order show that observers were silenced before the shutdown, which two counters could not
    // tell. The shutdown flag itself is not logged.
    told.push_back("offline");
  }
  void setCanFireObservers(bool canFire) override {
    std::lock_guard<std::mutex> lock(mutex);
    told.push_back(canFire ? "observers on" : "observers off");
  }
  void primePersonsForBatchUpdate_completionHandler(const std::shared_ptr<CPBClientBatchUpdate>&,
                                                    plat::Completion<> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    int32_t code = 0;
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++primings;
      // Codes are used up from the front, one per call, and an empty list means 0. With {5, 0} the
      // first priming answers 5, the second 0, and later ones 0 too.
      if (!primingCodes.empty()) {
        code = primingCodes.front();
        primingCodes.erase(primingCodes.begin());
      }
    }
    // Called with the lock released, because the completion may go on to processStateUpdateField,
    // which takes the same mutex.
    handler(code);
  }
  void processStateUpdateField(int field, const std::shared_ptr<CPBClientStateUpdate>& update,
                               const KRMConversationId& deleteId) override {
    std::lock_guard<std::mutex> lock(mutex);
    // Keeps the pointer to the update, not a copy of it, so changes made to the message afterwards
    // show up in the log. The delete id is stored as its text.
    applied.push_back({field, update, deleteId.value()});
  }
  void suggestedPersonsForEntityContext_maxResults_completionHandler(const std::vector<KRMEntityRef>&, int32_t maxResults,
                                                                     PersonsHandler handler) override {
    // Suggestions, searches, contact resolving and invitations write to one list, so a test sees
    // their order across kinds. The limit is logged but not applied: the answer is the whole of
    // suggestedPersons, however long.
    personQueries.push_back("suggested " + std::to_string(maxResults));
    handler(0, suggestedPersons);
  }
  void searchPersonsForQuery_maxResults_completionHandler(const std::string& query, int32_t maxResults,
                                                          PersonsHandler handler) override {
    // A search for "ann" with a limit of 5 is logged as "search ann 5". The text does not filter
    // the answer.
    personQueries.push_back("search " + query + " " + std::to_string(maxResults));
    handler(0, suggestedPersons);
  }
  void personsFromLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>&, PersonsHandler handler) override {
    personQueries.push_back("resolve");
    handler(0, suggestedPersons);
  }
  void inviteLocalContact_completionHandler(const std::shared_ptr<KRMLocalContact>&,
                                            plat::Completion<> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    personQueries.push_back("invite");
    handler(0);
  }
  void syncConversationIfNeeded_completionHandler(const std::shared_ptr<KRMConversation>&,
                                                  plat::Completion<const KRMConversationId&> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    ++conversationSyncs;
    // Only code 0 brings the id "conv9", so a test can check that it is this id which gets used
    // from then on.
    handler(syncConversationCode, KRMConversationId(syncConversationCode == 0 ? "conv9" : ""));
  }
  void queryConversationsWithSortId_fromGroup_queryType_maxResults_completionHandler(
      const std::optional<int64_t>& sortId, int32_t group, int32_t queryType, uint32_t maxResults,
      KRMQueryCompletion<std::vector<std::shared_ptr<KRMConversation>>> handler) override {
    // A missing sort id is written as -1: no sort id, group 1, query type 2 and at most 20 results
    // give "-1 1 2 20".
    conversationQueries.push_back(std::to_string(sortId.value_or(-1)) + " " + std::to_string(group) + " " +
                                  std::to_string(queryType) + " " + std::to_string(maxResults));
    // Each scripted code answers in turn (1: the local page, the server's
    // follows); none at all drops the handler unanswered.
    for (const int32_t code : conversationQueryCodes) handler(code, {fakeConversation()});
  }
  void resetWithCompletionHandler(plat::Completion<> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    ++resets;
    handler(0);
  }
  void vexoPersonFromObfuscatedTerrelId_cacheOnlyLookup_completionHandler(
      const std::string& id, bool, plat::Completion<std::shared_ptr<void>> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    // Known to the social-network cache when listed.
    const bool known = std::find(vexoPersonIds.begin(), vexoPersonIds.end(), id) != vexoPersonIds.end();
    // An unlisted id is answered with code 0 and null, which is a miss and not an error. A listed
    // one gets a string behind the untyped pointer, so it can be passed on and compared but not
    // used as a person.
    handler(0, known ? std::make_shared<std::string>("vexo:" + id) : nullptr);
  }
  void queryConversationFromConversationId_completionHandler(
      const KRMConversationId& id, plat::Completion<std::shared_ptr<KRMConversation>> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    queriedConversations.push_back(id.value());
    // No conversation is returned here even with code 0. conversationCode also decides the answer
    // of createConversationWithInvitedEntities, which does hand out one on 0.
    handler(conversationCode, nullptr);
  }
  void conversationWithInvitedEntities_forceCreate_completionHandler(
      const std::vector<KRMEntityRef>&, bool,
      plat::Completion<std::shared_ptr<KRMConversation>> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    // Always succeeds, whatever conversationCode says, and leaves no entry in a log.
    handler(0, fakeConversation());
  }
  void createConversationWithInvitedEntities_forceCreate_completionHandler(
      const std::vector<KRMEntityRef>& entities, bool forceCreate,
      plat::Completion<std::shared_ptr<KRMConversation>> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    // Keeps only the number of invited entities and the force flag: two entities with forceCreate
    // set give {2, true}.
    created.push_back({entities.size(), forceCreate});
    handler(conversationCode, conversationCode == 0 ? fakeConversation() : nullptr);
  }
  void setTavloNotificationStatus_tavloId_completionHandler(int32_t status, const std::string& tavloId,
                                                            plat::Completion<> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    tavloNotificationStatuses.push_back(std::to_string(status) + " " + tavloId);
    handler(0);
  }
  // The conversation class belongs to the conversations model; the routing
  // only passes the pointer on, so a stand-in address is enough here.
  static std::shared_ptr<KRMConversation> fakeConversation() {
    // Static, so every call returns the same address, and a test can compare pointers to see that
    // a conversation was passed through.
    static auto holder = std::make_shared<int>(0);
    // The aliasing constructor shares ownership of the int while pointing to it as a conversation,
    // so the int is what gets freed in the end. There is no conversation behind the pointer, so it
    // must never be dereferenced.
    return std::shared_ptr<KRMConversation>(holder, reinterpret_cast<KRMConversation*>(holder.get()));
  }
  void personFromPersonId_partialIfNotFound_cacheOnlyLookup_completionHandler(
      const KRMPersonId& id, bool, bool, plat::Completion<KRMPersonRef> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    personLookups.push_back(id.value());
    // A failing personCode comes with null. With 0 every id is found, as a new FakePerson on each
    // lookup, so compare ids and not pointers.
    handler(personCode, personCode == 0 ? std::make_shared<FakePerson>(id.value()) : nullptr);
  }
  void personsFromPersonIds_addPartialsIfNotFound_completionHandler(
      const std::vector<KRMPersonId>& ids, bool,
      plat::Completion<KRMEntityList> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    KRMEntityList persons;
    std::vector<std::string> texts;
    for (const auto& id : ids) {
      // Every id is found, in the order asked, so the flag for partial persons has nothing to
      // change. An id given twice yields two objects.
      persons.push_back(std::make_shared<FakePerson>(id.value()));
      texts.push_back(id.value());
    }
    // One entry per call, so a test can see whether ids were looked up together or one by one.
    personIdLookups.push_back(texts);
    handler(0, persons);
  }
  void vexoCirclesFromFocusIds_completionHandler(
      const std::vector<std::string>& ids,
      plat::Completion<KRMEntityList> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    KRMEntityList circles;
    for (const auto& id : ids) circles.push_back(std::make_shared<FakeCircle>(id));
    circleLookups.push_back(ids);
    handler(0, circles);
  }

  // The people screens' requests: logged, answered with the scripted code.
  void blockedKVexoPersonsWithCompletionHandler(plat::Completion<KRMKVexoClient::Persons> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    vexoRequests.push_back("blocked");
    // The list is built from a count alone, so a test can check its length but not its contents.
    // It is sent along with a failing vexoCode too.
    handler(vexoCode, KRMKVexoClient::Persons(vexoAnswerCount));
  }
  void circlesWithCircleTypeMask_completionHandler(uint32_t mask, plat::Completion<KRMKVexoClient::Circles> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    vexoRequests.push_back("circles " + std::to_string(mask));
    handler(vexoCode, KRMKVexoClient::Circles(vexoAnswerCount));
  }
  void searchCircles_circleTypeMask_completionHandler(const std::string& text, uint32_t mask,
                                                     plat::Completion<KRMKVexoClient::Circles> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    vexoRequests.push_back("search " + text + " " + std::to_string(mask));
    // Circles named by the test win over the count, so vexoAnswerCount has no effect on a search
    // once vexoCircles is filled. Neither the text nor the mask filters them.
    handler(vexoCode, vexoCircles.empty() ? KRMKVexoClient::Circles(vexoAnswerCount) : vexoCircles);
  }
  void modifyMembershipForPersons_circlesToAdd_circlesToRemove_completionHandler(
      const KRMKVexoClient::Persons& persons, const KRMKVexoClient::Circles& add, const KRMKVexoClient::Circles& remove,
      plat::Completion<> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    // Only sizes are logged: two persons, one circle to add and none to remove give "modify 2 +1
    // -0".
    vexoRequests.push_back("modify " + std::to_string(persons.size()) + " +" + std::to_string(add.size()) + " -" +
                           std::to_string(remove.size()));
    handler(vexoCode);
  }
  void chatAclsWithCompletionHandler(
      plat::Completion<std::shared_ptr<KRMChatAclSettings>, KRMKVexoClient::Circles> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    vexoRequests.push_back("acls");
    // The settings are null whatever the code is; only the number of circles can be scripted.
    handler(vexoCode, nullptr, KRMKVexoClient::Circles(vexoAnswerCount));
  }
  std::string obfuscatedTerrelIdForVexoPerson(const std::shared_ptr<KRMKVexoPerson>&) const override {
    return vexoPersonTerrelId;
  }
  KRMPersonRef selfPerson() const override { return fakeSelfPerson; }

  // One call of processStateUpdateField, kept so that a test can check which fields were applied
  // and in which order.
  struct Applied {
    int field;
    std::shared_ptr<CPBClientStateUpdate> update;
    std::string deleteId;
  };
  // Guards startVersions, told, primings, primingCodes and applied. The lookup and request logs
  // further down are written without it.
  std::mutex mutex;
  bool startSucceeds = true;
  std::vector<uint32_t> startVersions;
  std::vector<std::string> told;  // shutdowns and the observer switch, in order
  std::atomic<int> onlineCalls{0}, offlineCalls{0};
  int primings = 0;
  std::vector<int32_t> primingCodes;
  std::vector<Applied> applied;
  std::vector<std::string> queriedConversations;
  int32_t conversationCode = 0;
  // The braces make a list with one element, 0, not an empty list, so by default a query is
  // answered once with code 0. {0, 0} plays a local page followed by the server's.
  std::vector<int32_t> conversationQueryCodes{0};
  std::vector<std::string> personLookups;
  int32_t personCode = 0;
  std::vector<std::vector<std::string>> personIdLookups;
  std::vector<std::vector<std::string>> circleLookups;
  std::atomic<int> resets{0};
  std::vector<std::string> vexoPersonIds;
  std::vector<std::pair<size_t, bool>> created;
  std::vector<std::string> tavloNotificationStatuses;
  std::vector<std::string> personQueries;
  std::vector<std::string> vexoRequests;
  int32_t vexoCode = 0;
  size_t vexoAnswerCount = 0;
  // The circles a search answers, when a test names them.
  KRMKVexoClient::Circles vexoCircles;
  std::string vexoPersonTerrelId;
  KRMPersonRef fakeSelfPerson;
  std::atomic<int> conversationSyncs{0};
  std::atomic<int32_t> syncConversationCode{0};
  std::vector<std::string> conversationQueries;
  std::vector<std::shared_ptr<KRMPerson>> suggestedPersons;
};

// Counts the calls and does nothing else: no connection is opened and no change of state is
// reported back.
class FakeXmpp : public KRMXmppConnection {
 public:
  void signIn() override { ++signIns; }
  void signOut() override { ++signOuts; }
  std::atomic<int> signIns{0}, signOuts{0};
};

class FakeTavlo : public KRMTavloProtocol {
 public:
  explicit FakeTavlo(std::string id) : id_(std::move(id)) {}
  std::string tavloId() const override { return id_; }
  void exit() override { ++exits; }
  void startInterruption() override { ++interruptions; }
  // Null, so code that asks for the concrete class has to cope without one when it is given this
  // fake.
  std::shared_ptr<KRMTavlo> asTavlo() override { return nullptr; }
  void setConversationIfNone(const std::shared_ptr<KRMConversation>& given) override {
    // The first conversation given stays and later ones are ignored. A null one leaves the place
    // free for the next.
    if (!conversation) conversation = given;
  }
  int exits = 0, interruptions = 0;
  std::shared_ptr<KRMConversation> conversation;

 private:
  std::string id_;
};

class FakeTavloApi : public KRMDorvanTavloApi {
 public:
  void fetchTavloDetailsForTavloId_completionHandler(
      const std::string& id, plat::Completion<bool, const std::string&> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    fetched.push_back(id);
    // hasTavlo and conversationId are sent as scripted for any id, also next to a failing
    // detailsCode.
    handler(detailsCode, hasTavlo, conversationId);
  }
  void resolveTavloForExternalId_externalService_completionHandler(
      const std::string& externalId, const std::string& service,
      plat::Completion<const std::string&> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    externalKeys.push_back(externalId + " " + service);
    // This id differs from the "invited-call" of the invitee lookup, so a test can tell which of
    // the two ways led to a call. Both share resolveCode and send their id whatever the code is.
    handler(resolveCode, "ext-call");
  }
  std::vector<std::string> externalKeys;
  void resolveTavloForInviteeIds_completionHandler(const std::vector<std::shared_ptr<CPBClientInviteeId>>& ids,
                                                   plat::Completion<const std::string&> completion) override {
    KRMSharedCompletion handler(std::move(completion));
    inviteeIds.push_back(ids);
    handler(resolveCode, "invited-call");
  }
  std::vector<std::vector<std::shared_ptr<CPBClientInviteeId>>> inviteeIds;
  std::vector<std::string> fetched;
  int32_t detailsCode = 0;
  bool hasTavlo = true;
  std::string conversationId = "conv1";
  int32_t resolveCode = 0;
};

// Hands every user client the same fakes, or new ones per account.
class FakePartsFactory : public KRMUserClientPartsFactory {
 public:
  KRMUserClientPartSet partsForUserClient(const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMUserAccount>& account,
                                          const KRMUserClientStores& = {}) override {
    // Left before partsFor is called, so a client without parts adds no entry to partsByEmail
    // either.
    if (noParts) return {};
    auto& parts = partsFor(account->emailAddress());
    // The client gets the very objects a test reaches through partsFor with the same address. The
    // one FakeSyncers fills three neighbouring slots, and the order has to follow the members of
    // KRMUserClientPartSet.
    return {parts.chat, parts.tavlos, parts.syncers, parts.syncers, parts.syncers, parts.xmpp};
  }
  // Declared ahead because the return type of partsFor needs the name before the struct is defined
  // below.
  struct Parts;
  // Made on first use, so a test can script them before the account exists.
  Parts& partsFor(const std::string& email) {
    // Looking up an unknown address adds an empty entry. References into a std::map stay valid
    // when others are added, so a test may keep the one returned here.
    auto& parts = partsByEmail[email];
    if (!parts.chat) {
      parts.chat = std::make_shared<FakeChatApi>();
      parts.syncers = std::make_shared<FakeSyncers>();
      parts.xmpp = std::make_shared<FakeXmpp>();
      parts.tavlos = std::make_shared<FakeTavloApi>();
      // Copied once, when the parts are made. To change the result for an address already asked
      // for, set startSucceeds on its syncers, not on the factory.
      parts.syncers->startSucceeds = startSucceeds;
    }
    return parts;
  }
  std::shared_ptr<KRMDorvanChatApi> chatClientForAccount(const std::shared_ptr<KRMUserAccount>&) override {
    // The same client for every account, and a different one from the accounts' own chat fakes, so
    // requests made through it do not mix with theirs.
    return checkChat;
  }
  void initializeMediaEngine() override { ++mediaEngineInitializations; }
  int mediaEngineInitializations = 0;
  std::shared_ptr<KRMTavloProtocol> tavloForUserClient(const std::shared_ptr<KRMUserClient>&, const std::string& id,
                                                       const std::string&, int32_t ringMode, bool) override {
    if (noParts) return nullptr;
    lastRingMode = ringMode;
    // Each request makes a new call, even for an id seen before, and madeTavlos keeps it alive for
    // the test after the client lets it go.
    auto call = std::make_shared<FakeTavlo>(id);
    madeTavlos.push_back(call);
    return call;
  }

  struct Parts {
    std::shared_ptr<FakeChatApi> chat;
    std::shared_ptr<FakeSyncers> syncers;
    std::shared_ptr<FakeXmpp> xmpp;
    std::shared_ptr<FakeTavloApi> tavlos;
  };
  std::map<std::string, Parts> partsByEmail;
  std::shared_ptr<FakeChatApi> checkChat = std::make_shared<FakeChatApi>();
  std::vector<std::shared_ptr<FakeTavlo>> madeTavlos;
  // Stays -1 until a call is asked for while parts are available.
  int32_t lastRingMode = -1;
  bool startSucceeds = true;
  bool noParts = false;  // every part null, as for a build that lacks them
};

}  // namespace rellix::test
