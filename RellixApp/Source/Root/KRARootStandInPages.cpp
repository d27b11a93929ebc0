#include "RellixApp/Source/Root/KRARootStandInPages.h"

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/KRMUserClient.h"

std::shared_ptr<KRAStandInPage> KRAStandInPage::pageWithTitle_text(const std::string& title, const std::string& text) {
  std::shared_ptr<KRAStandInPage> p(new KRAStandInPage());
  p->setTitle(title);
  p->text_ = text;
  return p;
}

void KRAStandInPage::setText(const std::string& text) {
  text_ = text;
  if (label_) label_->setText(text);
}

void KRAStandInPage::loadContentView() {
  auto content = plat::View::viewWithFrame(plat::Rect{});
  content->setBackgroundColor(plat::Color{1, 1, 1, 1});
  label_ = plat::Label::labelWithFrame(plat::RectMake(16, 16, 288, 60));
  label_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
  label_->setNumberOfLines(0);
  label_->setText(text_);
  content->addSubview(label_);
  setContentView(content);
}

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

void KRAConversationsStandInNavigationController::dismissConversation_animated_completion(
    const std::shared_ptr<KRMConversation>&, bool animated, KRADismissCompletion completion) {
  popToRootViewControllerAnimated_completion(animated, KRAAnswerWhenRun(std::move(completion), KRMResultCodeSuccess));
}
