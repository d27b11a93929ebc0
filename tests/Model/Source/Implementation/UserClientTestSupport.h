// The user client against fake parts: a root that notes what the client
// tells it, an observer of the client's state, and an account with the
// self info of a user of the social network.
#pragma once

#include <gtest/gtest.h>

#include <atomic>

#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/TemporaryHome.h"

namespace user_client_test {

using namespace rellix::test;

// Builds a user client whose root, network parts and account are in the test's hands, and records
// what the client reports. SetUp makes the account; startClient then scripts the fake chat part,
// creates the client and pumps the main queue until it is initialized. Calls to the root land in
// FakeClientRoot and calls to observers land in StateRecorder, so a test reads both after pumping.
// TearDown takes the client offline and drains the queues before the objects are released.
class FakeClientRoot : public FakeAccountRoot, public KRMUserClientRoot {
 public:
  using FakeAccountRoot::FakeAccountRoot;
  plat::Data deviceToken() const override { return token; }
  std::vector<std::string> capabilities() const override { return {"cap"}; }
  void resetUserClient(const std::shared_ptr<KRMUserClient>&) override { ++resets; }
  void raiseObservationUserClient_changedStateFrom(const std::shared_ptr<KRMUserClient>&, int32_t) override { ++rootStateChanges; }
  void raiseObservationReceivedUpgradeState_upgradeUrl(int32_t state, const std::string& url) override {
    upgradeStates.push_back(state);
    upgradeUrl = url;
  }
  void raiseObservationDidResetUserClient_toUserClient(const std::shared_ptr<KRMUserClient>& o,
                                                      const std::shared_ptr<KRMUserClient>& n) override {
    resetPairs.push_back({o, n});
  }
  // The conversation and event calls share one list, so a test can check their order across kinds.
  // "pruned" is a conversation and "eventPruned" an event.
  void raiseObservationReceivedNewConversation(const std::shared_ptr<KRMConversation>&) override { forwarded.push_back("new"); }
  void raiseObservationLeftConversation(const std::shared_ptr<KRMConversation>&) override { forwarded.push_back("left"); }
  void raiseObservationPrunedConversation(const std::shared_ptr<KRMConversation>&) override { forwarded.push_back("pruned"); }
  void raiseObservationConversationChangedMetadata(const std::shared_ptr<KRMConversation>&) override {
    forwarded.push_back("metadata");
  }
  void raiseObservationMergedConversation(const std::shared_ptr<KRMConversation>&) override { forwarded.push_back("merged"); }
  void raiseObservationReceivedNewEvent(const std::shared_ptr<KRMConversationEvent>&) override { forwarded.push_back("event"); }
  void raiseObservationEventChanged(const std::shared_ptr<KRMConversationEvent>&) override { forwarded.push_back("changed"); }
  void raiseObservationEventWasPruned(const std::shared_ptr<KRMConversationEvent>&) override {
    forwarded.push_back("eventPruned");
  }
  void receivedTavlo_connectionStateChange(const std::shared_ptr<KRMTavloProtocol>&, int32_t state) override {
    tavloStates.push_back(state);
  }
  plat::Data token;
  // Each pair holds strong references, so both clients live on until the list or the root goes.
  std::vector<std::pair<std::shared_ptr<KRMUserClient>, std::shared_ptr<KRMUserClient>>> resetPairs;
  std::vector<std::string> forwarded;
  std::vector<int32_t> tavloStates;
  // These two counters are atomic and may be read while another thread raises them. The vectors
  // and strings here have no lock, so read them once the calls that fill them are over.
  std::atomic<int> resets{0};
  std::atomic<int> rootStateChanges{0};
  std::vector<int32_t> upgradeStates;
  std::string upgradeUrl;
};

class StateRecorder : public KRMTestUserClientObserver {
 public:
  // Keeps the state that was left, not the one entered: a change from 1 to 2 appends 1.
  void userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>&, int32_t old) override {
    oldStates.push_back(old);
  }
  void userClientDidChangeDoNotDisturbState(const std::shared_ptr<KRMUserClient>&) override { ++dndChanges; }
  void userClient_receivedBatchUpdate(const std::shared_ptr<KRMUserClient>&,
                                      const std::shared_ptr<CPBClientBatchUpdate>& batch) override {
    ++batches;
    lastBatch = batch;
  }
  void userClient_didGoOfflineWithResultCode_willRetry(const std::shared_ptr<KRMUserClient>&, int32_t code,
                                                       bool willRetry) override {
    // Code 5 gives "5 retry" when the client will try again and "5 stop" when it will not.
    offline.push_back(std::to_string(code) + (willRetry ? " retry" : " stop"));
  }
  void userClientDidComeBackOnline(const std::shared_ptr<KRMUserClient>&) override { ++backOnline; }
  std::vector<int32_t> oldStates;
  std::vector<std::string> offline;
  int backOnline = 0;
  int dndChanges = 0;
  int batches = 0;
  // Only the latest batch is kept, and it is null until the first one comes; batches counts them
  // all.
  std::shared_ptr<CPBClientBatchUpdate> lastBatch;
};

// Builds a new message tree on each call, so the account and the fake chat part never share one.
inline std::shared_ptr<CPBClientGetSelfInfoResponse> vexoUserSelfInfo() {
  auto response = CPBClientGetSelfInfoResponse::message();
  auto self = CPBClientEntity::message();
  auto id = CPBClientParticipantId::message();
  id->setTerrelId("1234");
  self->setId_p(id);
  auto properties = CPBClientEntityProperties::message();
  properties->setType(CPBClientEntityProperties_ProfileTypeVexoUser);
  self->setProperties(properties);
  response->setSelfEntity(self);
  return response;
}

class KRMUserClientTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The home member exists before SetUp runs, so defaults opened from here on are not ones
    // cached by an earlier test.
    plat::UserDefaults::resetStandardUserDefaults();
    root = std::make_shared<FakeClientRoot>(home.path() + "/data");
    factory = std::make_shared<FakePartsFactory>();
    account = KRMUserAccount::initNewWithOAuth2Authentication_root(makeAuthentication("a@example.com", "rt1"), root);
    bool ignored = false;
    account->setSelfInfoWithResponse_serverTimeSkew_outDidChangeDnd(vexoUserSelfInfo(), 0, &ignored);
    // As if taken on an earlier run: going online asks for it again.
    account->setSelfInfoMonotonicNanosForTesting(0);
  }
  void TearDown() override {
    // The client is null when a test never called startClient.
    if (client) client->goOfflineWithShutdown(true);
    // Let the queues finish with the client before the home goes.
    drainModelQueues();
    client.reset();
    // Drops the cached defaults once more, so that nothing read in this home carries over to the
    // next test.
    plat::UserDefaults::resetStandardUserDefaults();
  }
  // The key is the address SetUp gives the account; the two must stay the same.
  FakePartsFactory::Parts& parts() { return factory->partsByEmail["a@example.com"]; }
  // A client that finished starting (state 2 and online).
  void startClient() {
    factory->partsForUserClient(nullptr, account);  // make the fakes first, to script them
    // Has to be set before the client exists, because going online asks for the self info.
    parts().chat->selfInfoResponse = vexoUserSelfInfo();
    client = KRMUserClient::initWithRoot_partsFactory_userAccount(root, factory, account);
    // Whatever the client reports before this line is not recorded.
    client->addObserver(recorder);
    // A failed ASSERT leaves only this function. A test that must not go on without a started
    // client has to check HasFatalFailure after the call.
    ASSERT_TRUE(pumpMainQueueUntil([&] { return client->state() == KRMUserClient::kStateInitialized; }));
  }

  // Declared first and so destroyed last: the home outlives the root, the account and the client.
  TemporaryHome home;
  std::shared_ptr<FakeClientRoot> root;
  std::shared_ptr<FakePartsFactory> factory;
  std::shared_ptr<KRMUserAccount> account;
  std::shared_ptr<KRMUserClient> client;
  std::shared_ptr<StateRecorder> recorder = std::make_shared<StateRecorder>();
};

}  // namespace user_client_test
