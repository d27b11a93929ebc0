// The root page's model for a window benchmark: one account that is there,
// no URL or push payload answered, nothing signed out, no call, no toast and
// no model root; a benchmark overrides what its run needs. Benchmarks only.
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "RellixApp/Source/Root/KRAPhoneRootModel.h"

namespace bench {

class QuietRootModel : public KRAPhoneRootModel {
 public:
  bool hasUserClients() const override { return true; }
  std::string firstUserClientEmailAddress() const override { return "demo@rellix.test"; }
  void appLaunchOptionsForUrl_completionHandler(const plat::URL&,
                                                std::function<void(int32_t, std::shared_ptr<KRMAppLaunchOptions>)>) override {}
  void modelObjectForRemoteNotification_completionHandler(
      const plat::Dictionary&, std::function<void(int32_t, std::shared_ptr<KRMRemoteNotificationAnswer>)>) override {}
  std::vector<std::string> signedOutEmailAddresses() const override { return {}; }
  void removeEmailAddressFromSignedOutList(const std::string&) override {}
  bool didAnyUserClientHaveErrorConnecting() const override { return false; }
  void goOnline() override {}
  std::vector<std::shared_ptr<KRMTavlo>> activeTavlos() const override { return {}; }
  bool hasActiveTavloOtherThan(const std::shared_ptr<KRMTavlo>&) const override { return false; }
  EventFacts factsForEvent(const std::shared_ptr<KRMConversationEvent>&) const override { return {}; }
  std::shared_ptr<KRMUserClient> userClientForConversation(const std::shared_ptr<KRMConversation>&) const override {
    return nullptr;
  }
  std::shared_ptr<KRMUserClient> userClientForTavlo(const std::shared_ptr<KRMTavlo>&) const override { return nullptr; }
  std::optional<double> activeTavloStartTime() const override { return std::nullopt; }
  std::shared_ptr<KRMRoot> modelRoot() const override { return nullptr; }
};

}  // namespace bench
