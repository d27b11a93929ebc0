// The root against fake user-client parts: a scripted application, a
// temporary home, the analytics a root needs, and an observer of the
// accounts added and removed; the self info a server check answers.
#pragma once

#include <gtest/gtest.h>

#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/Application/Application.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/CPBClient.rpb.h"
#include "tests/Model/Source/Implementation/ModelTestSupport.h"
#include "tests/Support/TemporaryHome.h"

namespace root_test {

using namespace rellix::test;

inline std::shared_ptr<CPBClientGetSelfInfoResponse> selfInfo(const std::string& terrelId, int profileType, bool vexoFlag,
                                                       bool allowedBit, bool archiveBit, bool anyBits = true) {
  auto response = CPBClientGetSelfInfoResponse::message();
  auto self = CPBClientEntity::message();
  auto id = CPBClientParticipantId::message();
  id->setTerrelId(terrelId);
  self->setId_p(id);
  auto properties = CPBClientEntityProperties::message();
  properties->setType(static_cast<CPBClientEntityProperties_ProfileType>(profileType));
  self->setProperties(properties);
  response->setSelfEntity(self);
  if (vexoFlag) response->setKavoraVexoUser(true);
  if (anyBits) {
    for (auto [type, value] : {std::pair{CPBClientConfigurationBitTypeAllowedForDomain, allowedBit},
                               std::pair{CPBClientConfigurationBitTypePostixChatArchiveEnabled, archiveBit}}) {
      auto bit = CPBClientConfigurationBit::message();
      bit->setConfigurationBitType(type);
      bit->setValue(value);
      response->configurationBitArray()->addObject(bit);
    }
  }
  return response;
}

class RootRecorder : public KRMRootObserver {
 public:
  void root_didAddUserClient(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>& c) override {
    added.push_back(c);
  }
  void root_didRemoveUserClient_withReason(const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>&,
                                           int32_t reason) override {
    removedReasons.push_back(reason);
  }
  std::vector<std::shared_ptr<KRMUserClient>> added;
  std::vector<int32_t> removedReasons;
};

class KRMRootTest : public ::testing::Test {
 protected:
  void SetUp() override {
    plat::UserDefaults::resetStandardUserDefaults();
    app = std::make_shared<plat::ScriptedApplicationBackend>();
    plat::Application::setBackendForTesting(app);
    factory = std::make_shared<FakePartsFactory>();
  }
  void TearDown() override {
    if (root) root->goOfflineWithShutdown(true);
    drainModelQueues();
    root.reset();
    pumpMainQueue();
    plat::Application::setBackendForTesting(nullptr);
    plat::UserDefaults::resetStandardUserDefaults();
  }
  void makeRoot(bool reset = false) {
    root = KRMRoot::initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
        "B", "en", "2.1", 21234, {"cap"}, "rellix", reset, factory);
    ASSERT_TRUE(root);
    root->addObserver(recorder);
  }
  // Adds an account through the server checks; returns the model code's public form.
  int32_t add(const std::string& email, std::shared_ptr<CPBClientGetSelfInfoResponse> response, int32_t selfInfoCode = 0,
              std::shared_ptr<KRMUserClient>* out = nullptr) {
    factory->checkChat->selfInfoResponse = std::move(response);
    factory->checkChat->selfInfoCode = selfInfoCode;
    int32_t answer = -1;
    root->addNewUserClientWithOAuth2Authentication_completionHandler(
        makeAuthentication(email, "rt-" + email), [&](int32_t code, std::shared_ptr<KRMUserClient> client) {
          answer = code;
          if (out) *out = client;
        });
    EXPECT_TRUE(pumpMainQueueUntil([&] { return answer != -1; }));
    return answer;
  }
  std::shared_ptr<KRMUserClient> addStarted(const std::string& email, const std::string& terrelId) {
    std::shared_ptr<KRMUserClient> client;
    factory->partsFor(email).chat->selfInfoResponse = selfInfo(terrelId, 1, false, true, true);
    EXPECT_EQ(add(email, selfInfo(terrelId, 1, false, true, true), 0, &client), 0);
    EXPECT_TRUE(pumpMainQueueUntil([&] { return client && client->state() == KRMUserClient::kStateInitialized; }));
    return client;
  }

  TemporaryHome home;
  ScopedTestAnalytics analytics;
  std::shared_ptr<plat::ScriptedApplicationBackend> app;
  std::shared_ptr<FakePartsFactory> factory;
  std::shared_ptr<KRMRoot> root;
  std::shared_ptr<RootRecorder> recorder = std::make_shared<RootRecorder>();
};

}  // namespace root_test
