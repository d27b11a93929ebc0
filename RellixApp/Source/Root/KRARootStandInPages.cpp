/*
 * Answers the navigation calls for conversations, tavlos and composing with a single list page:
 * each of them ends by popping the stack back to it. controller() builds that page and puts it in
 * front, and setSelectedUserClient writes the account's address on it.
 */
#include "RellixApp/Source/Root/KRARootStandInPages.h"

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/KRMUserClient.h"

// The list page is made before the caller gets the object, because setSelectedUserClient writes to
// it without a null check.
std::shared_ptr<KRAConversationsStandInNavigationController> KRAConversationsStandInNavigationController::controller() {
  std::shared_ptr<KRAConversationsStandInNavigationController> c(new KRAConversationsStandInNavigationController());
  c->list_ = KRAStandInPage::pageWithTitle_text(KRAStrings::stringForId(KRAStringId::conversations_navigation_item_title), "");
  c->setFrontViewController(c->list_);
  return c;
}

void KRAConversationsStandInNavigationController::setSelectedUserClient(const std::shared_ptr<KRMUserClient>& client) {
  selected_ = client;
  list_->setText(client ? client->selfEmailAddress() : std::string());
}

void KRAConversationsStandInNavigationController::showConversation_animated_doneURL(
    const std::shared_ptr<KRMConversation>&, bool animated, const plat::URL&) {
  popToRootViewControllerAnimated_completion(animated, nullptr);
}

void KRAConversationsStandInNavigationController::showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>&,
                                                                            bool animated, const plat::URL&) {
  popToRootViewControllerAnimated_completion(animated, nullptr);
}

void KRAConversationsStandInNavigationController::showComposeWithEntities_animated_userFlowDoneURL(
    const KRMAppLaunchOptions::Entities&, bool animated, const plat::URL&) {
  popToRootViewControllerAnimated_completion(animated, nullptr);
}

// The answer is handed to the pop as its completion, so the caller is told KRMResultCodeSuccess by
// the pop, whichever conversation it named.
void KRAConversationsStandInNavigationController::dismissConversation_animated_completion(
    const std::shared_ptr<KRMConversation>&, bool animated, KRADismissCompletion completion) {
  popToRootViewControllerAnimated_completion(animated, KRAAnswerWhenRun(std::move(completion), KRMResultCodeSuccess));
}
