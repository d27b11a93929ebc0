/*
 * Runs account set-up as a sequence of pages: avatar, then chat ACL or phone verification where
 * needed, then the completion handler. Each page reports back through a closure, and step_ records
 * which report is expected, so a repeated or late one changes nothing. All pages share the one
 * model, which also decides the branch after the avatar.
 */
#include "RellixApp/Source/AccountSetup/KRAAccountSetupNavigationController.h"

#include "RellixApp/Source/AccountSetup/KRAAccountSetupAvatarSelectionPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupChatACLPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneVerificationPageViewController.h"

std::shared_ptr<KRAAccountSetupNavigationController> KRAAccountSetupNavigationController::initWithUserClient_completionHandler(
    const std::shared_ptr<KRMUserClient>& userClient, CompletionHandler completion) {
  return initWithModel_completionHandler(KRAAccountSetupModel::liveModelForUserClient(userClient), std::move(completion));
}

std::shared_ptr<KRAAccountSetupNavigationController> KRAAccountSetupNavigationController::initWithModel_completionHandler(
    std::shared_ptr<KRAAccountSetupModel> model, CompletionHandler completion) {
  std::shared_ptr<KRAAccountSetupNavigationController> nav(new KRAAccountSetupNavigationController());
  nav->model_ = std::move(model);
  nav->completionHandler_ = std::move(completion);
  // The controller keeps its pages and each page keeps its closure, so a strong reference here
  // would form a cycle. The other steps capture weakly for the same reason.
  std::weak_ptr<KRAAccountSetupNavigationController> weak = nav;
  auto avatar = KRAAccountSetupAvatarSelectionPageViewController::initWithModel_completionHandler(
      nav->model_, [weak](const std::shared_ptr<KRAAccountSetupAvatarSelectionPageViewController>&) {
        if (auto self = weak.lock()) self->avatarStepDidFinish();
      });
  nav->setFrontViewController(avatar);
  return nav;
}

void KRAAccountSetupNavigationController::avatarStepDidFinish() {
  if (step_ != Step::Avatar) return;
  // Circles not yet accepted leads to the chat ACL page on any device. Once accepted, a device
  // with phone capabilities goes to verification and one without finishes at once.
  if (!model_->isChatWithCirclesAccepted()) {
    showChatACLSetup();
  } else if (model_->hasPhoneCapabilities()) {
    showPhoneVerification();
  } else {
    finishWorkflow();
  }
}

void KRAAccountSetupNavigationController::showChatACLSetup() {
  // Moved on before the page is pushed, so a second report from the avatar page fails its step
  // test.
  step_ = Step::ChatACL;
  std::weak_ptr<KRAAccountSetupNavigationController> weak =
      weakSelf<KRAAccountSetupNavigationController>();
  auto page = KRAAccountSetupChatACLPageViewController::initWithModel_showBackButton_showNextButton_completionHandler(
      model_, false, true, [weak](const std::shared_ptr<KRAAccountSetupChatACLPageViewController>&, bool) {
        auto self = weak.lock();
        // Whatever the page reports, the phone step follows, without the
        // phone-capability test.
        if (self && self->step_ == Step::ChatACL) self->showPhoneVerification();
      });
  pushViewController_animated(page, true);
}

// Reached from the avatar step or from the chat ACL step. The page's result flag is ignored, so
// set-up finishes whether or not a number was verified.
void KRAAccountSetupNavigationController::showPhoneVerification() {
  step_ = Step::PhoneVerification;
  std::weak_ptr<KRAAccountSetupNavigationController> weak =
      weakSelf<KRAAccountSetupNavigationController>();
  auto page = KRAAccountSetupPhoneVerificationPageViewController::initWithModel_showBackButton_completionHandler(
      model_, false, [weak](const std::shared_ptr<KRAAccountSetupPhoneVerificationPageViewController>&, bool) {
        auto self = weak.lock();
        if (self && self->step_ == Step::PhoneVerification) self->finishWorkflow();
      });
  pushViewController_animated(page, true);
}

void KRAAccountSetupNavigationController::finishWorkflow() {
  if (step_ == Step::Finished) return;
  // Set before the handler runs, so a call back into this method from the handler returns at once
  // and completion is reported a single time.
  step_ = Step::Finished;
  if (completionHandler_)
    completionHandler_(self<KRAAccountSetupNavigationController>());
}

const char* KRAAccountSetupStepName(KRAAccountSetupNavigationController::Step step) {
  // With no default case, a compiler can warn when a new step has no name here. The return after
  // the switch serves values outside the enumeration.
  switch (step) {
    case KRAAccountSetupNavigationController::Step::Avatar: return "avatar";
    case KRAAccountSetupNavigationController::Step::ChatACL: return "chat ACL";
    case KRAAccountSetupNavigationController::Step::PhoneVerification: return "phone verification";
    case KRAAccountSetupNavigationController::Step::Finished: return "finished";
  }
  return "unknown";
}
