#include "RellixApp/Source/Tour/KRATourModelRoot.h"

#include <atomic>
#include <cstdio>
#include <vector>

#include "Common/Source/KRCAsyncQueues.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Toolbox/KTMOAuth2Authentication.h"

namespace {

// What the root says it is; the tour's own, so that nothing it writes
// could pass for the application's.
constexpr const char* kTourAppBundleId = "com.rellix.tour";
constexpr const char* kTourLocale = "en";
constexpr const char* kTourMajorVersion = "2.1";
constexpr int64_t kTourClientVersion = 21234;
constexpr const char* kTourResourcePrefix = "rellix";
// The stores' queues hop back to the main queue and may be asked again
// from there: a few rounds let such chains end.
constexpr int kSettleRounds = 3;

}  // namespace

std::shared_ptr<KRATourModelRoot> KRATourModelRoot::withAccounts(const std::vector<KRATourAccountFacts>& accounts) {
  std::shared_ptr<KRATourModelRoot> made(new KRATourModelRoot());
  for (const auto& facts : accounts) made->factory_->addAccount(facts);
  made->root_ =
      KRMRoot::initWithAppBundleId_locale_majorVersion_clientVersion_capabilities_resourcePrefix_shouldResetAccounts(
          kTourAppBundleId, kTourLocale, kTourMajorVersion, kTourClientVersion, {}, kTourResourcePrefix, false,
          made->factory_);
  if (!made->root_) {
    std::fprintf(stderr, "rellix: the tour's model root did not start\n");
    return nullptr;
  }
  for (const auto& facts : accounts)
    if (!made->add(facts)) return nullptr;
  settle();
  return made;
}

bool KRATourModelRoot::add(const KRATourAccountFacts& facts) {
  auto authentication = KTMOAuth2Authentication::init();
  authentication->setUserEmail(facts.email);
  // Never sent: the tour's chat client answers without a token.
  authentication->setRefreshToken("tour-" + facts.terrelId);
  authentication->setClientID(root_->clientId());
  authentication->setClientSecret(root_->clientSecret());
  // Shared with the answer, which may come after a wait given up on.
  struct Answer {
    int32_t code = -1;
    std::shared_ptr<KRMUserClient> client;
  };
  auto answer = std::make_shared<Answer>();
  // The screens come after their accounts: no observer waits to be told.
  root_->addNewUserClientWithOAuth2Authentication_dispatchUserCreatedEvent_completionHandler(
      authentication, false, [answer](int32_t code, std::shared_ptr<KRMUserClient> added) {
        answer->code = code;
        answer->client = std::move(added);
      });
  const bool started = plat::pumpMainQueueUntil([answer] {
    return answer->code != -1 && (answer->code != KRMResultCodeSuccess ||
                                  (answer->client && answer->client->state() >= KRMUserClient::kStateInitialized));
  });
  if (!started || answer->code != KRMResultCodeSuccess) {
    std::fprintf(stderr, "rellix: the tour's account %s did not start (code %d)\n", facts.email.c_str(), answer->code);
    return false;
  }
  return true;
}

KRATourModelRoot::~KRATourModelRoot() {
  if (!root_) return;
  // Signed out, the accounts leave no list, record or keychain item for
  // the next screen's root to start with.
  for (const auto& client : std::vector<std::shared_ptr<KRMUserClient>>(root_->userClients())) {
    auto removed = std::make_shared<bool>(false);
    root_->removeUserClient_completionHandler(client, [removed](int32_t) { *removed = true; });
    if (!plat::pumpMainQueueUntil([removed] { return *removed; }))
      std::fprintf(stderr, "rellix: the tour's account %s was not signed out\n", client->selfEmailAddress().c_str());
  }
  root_->goOfflineWithShutdown(true);
  // The databases close on their queues; the root goes once they did.
  settle();
  root_.reset();
  plat::pumpMainQueueUntilIdle();
}

void KRATourModelRoot::settle() {
  for (int round = 0; round < kSettleRounds; ++round) {
    auto sync = std::make_shared<std::atomic<bool>>(false);
    auto vexo = std::make_shared<std::atomic<bool>>(false);
    auto media = std::make_shared<std::atomic<bool>>(false);
    auto analytics = std::make_shared<std::atomic<bool>>(false);
    KRCSharedAsyncQueues()->dispatchOnSyncQueue([sync] { *sync = true; });
    KRCSharedAsyncQueues()->dispatchOnSyncKVexoQueue([vexo] { *vexo = true; });
    KRCSharedAsyncQueues()->dispatchOnSyncMediaQueue([media] { *media = true; });
    KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([analytics] { *analytics = true; });
    plat::pumpMainQueueUntil([&] { return sync->load() && vexo->load() && media->load() && analytics->load(); });
    plat::pumpMainQueueUntilIdle();
  }
}
