// The account set-up after a first sign-in: one navigation stack that walks
// the photo step, then chat with circles (only while not accepted), then the
// phone number (after chat with circles, or when the device can place
// calls), and tells its completion once when the set-up is over. Steps are
// pushed forward only; none can be revisited.
//
// Main queue only; the steps' closures hold the controller weakly.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupModel.h"

class KRAAccountSetupNavigationController : public KRFNavigationController {
 public:
  enum class Step { Avatar, ChatACL, PhoneVerification, Finished };
  using CompletionHandler = std::function<void(const std::shared_ptr<KRAAccountSetupNavigationController>&)>;
  static std::shared_ptr<KRAAccountSetupNavigationController> initWithUserClient_completionHandler(
      const std::shared_ptr<KRMUserClient>& userClient, CompletionHandler completion);
  static std::shared_ptr<KRAAccountSetupNavigationController> initWithModel_completionHandler(
      std::shared_ptr<KRAAccountSetupModel> model, CompletionHandler completion);

  void showChatACLSetup();
  void showPhoneVerification();
  void finishWorkflow();
  std::shared_ptr<KRMUserClient> userClient() const { return model_ ? model_->userClient() : nullptr; }
  Step step() const { return step_; }

 protected:
  KRAAccountSetupNavigationController() = default;

 private:
  void avatarStepDidFinish();
  std::shared_ptr<KRAAccountSetupModel> model_;
  CompletionHandler completionHandler_;
  Step step_ = Step::Avatar;
};

const char* KRAAccountSetupStepName(KRAAccountSetupNavigationController::Step step);
