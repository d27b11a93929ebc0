/*
 * Wraps the compose picker in a page that invites the chosen entities either into a conversation
 * or into a running call. Each initializer stores its target, gives the picker the entities to
 * leave out and ends in setupViewController, which makes the page the picker's delegate. From then
 * on the picker reports changes, which switch the add button, and the bar buttons come back as
 * selector strings through performAction_withObject. Sending goes to tavlo_ if there is one,
 * otherwise to sink_. The excluded entities are read once, at creation, and are not refreshed
 * while the page is open.
 */
#include "RellixApp/Source/Compose/KRAInviteEntitiesNavigationPageViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "RellixApp/Source/Compose/KRAComposeChosenEntityPage.h"

namespace {
class ConversationInviteSink : public KRAInviteEntitiesSink {
 public:
  void inviteEntities(const std::shared_ptr<KRMConversation>& conversation,
                      const std::vector<KRMEntityRef>& entities) override {
    // Without a conversation the invitation is dropped silently. The result code is ignored on
    // purpose of the interface, which returns nothing to the page.
    if (conversation)
      conversation->inviteEntities_completionHandler(entities, KRMConversation::CodeHandler([](int32_t) {}));
  }
};
}  // namespace

std::shared_ptr<KRAInviteEntitiesNavigationPageViewController>
KRAInviteEntitiesNavigationPageViewController::initWithConversation(const std::shared_ptr<KRMConversation>& conversation) {
  // The client stays null when there is no conversation or its client is not a KRMUserClient, and
  // the compose model is asked for with that null.
  auto client = conversation ? std::dynamic_pointer_cast<KRMUserClient>(conversation->userClient()) : nullptr;
  return initWithConversation_model_sink(conversation, KRAComposeModelForUserClient(client),
                                         std::make_shared<ConversationInviteSink>());
}

std::shared_ptr<KRAInviteEntitiesNavigationPageViewController>
KRAInviteEntitiesNavigationPageViewController::initWithConversation_model_sink(
    const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAComposeModel> model,
    std::shared_ptr<KRAInviteEntitiesSink> sink) {
  std::shared_ptr<KRAInviteEntitiesNavigationPageViewController> page(new KRAInviteEntitiesNavigationPageViewController());
  page->conversation_ = conversation;
  page->sink_ = std::move(sink);
  // Needs conversation_ set above. Following the merges first means the people left out are those
  // of the conversation the invitation will go to, not of one already merged away.
  auto target = page->updateConversation();
  page->composeConversationViewController_ = KRAComposeConversationViewController::initWithModel(std::move(model));
  std::vector<KRMEntityRef> excluded;
  if (target)
    for (const auto& person : target->participantPersons()) excluded.push_back(person);
  page->composeConversationViewController_->setExcludedEntities(excluded);
  page->setupViewController();
  return page;
}

// Leaves conversation_ and sink_ null, so tavlo_ alone marks the page as inviting into a call.
// With a null tavlo nothing is excluded.
std::shared_ptr<KRAInviteEntitiesNavigationPageViewController> KRAInviteEntitiesNavigationPageViewController::initWithTavlo_model(
    std::shared_ptr<KRAInviteEntitiesTavlo> tavlo, std::shared_ptr<KRAComposeModel> model) {
  std::shared_ptr<KRAInviteEntitiesNavigationPageViewController> page(new KRAInviteEntitiesNavigationPageViewController());
  page->tavlo_ = std::move(tavlo);
  page->composeConversationViewController_ = KRAComposeConversationViewController::initWithModel(std::move(model));
  std::vector<KRMEntityRef> excluded;
  if (page->tavlo_) {
    excluded = page->tavlo_->participantPersons();
    const auto invited = page->tavlo_->invitedEntities();
    // The lists are joined as they are, so someone both in the call and invited appears twice.
    excluded.insert(excluded.end(), invited.begin(), invited.end());
  }
  page->composeConversationViewController_->setExcludedEntities(excluded);
  page->setupViewController();
  return page;
}

// Needs the picker to exist, and the page to be owned by a shared_ptr already, as it hands out a
// shared pointer to itself.
void KRAInviteEntitiesNavigationPageViewController::setupViewController() {
  composeConversationViewController_->setDelegate(std::static_pointer_cast<KRAComposeConversationDelegate>(
      self<KRAInviteEntitiesNavigationPageViewController>()));
  addChildViewController(composeConversationViewController_);
  setHasKeyboardAdjustedView(true);
}

std::shared_ptr<KRMConversation> KRAInviteEntitiesNavigationPageViewController::updateConversation() {
  // If A was merged into B and B into C, two steps leave conversation_ at C, and the next call
  // starts from there. A conversation merged into itself stops at once; the limit of 64 steps ends
  // a longer loop such as A to B to A.
  for (int i = 0; conversation_ && conversation_->mergedConversation() &&
                  conversation_->mergedConversation() != conversation_ && i < 64;
       ++i)
    conversation_ = conversation_->mergedConversation();
  return conversation_;
}

void KRAInviteEntitiesNavigationPageViewController::loadContentView() {
  setContentView(composeConversationViewController_->view());
}

std::shared_ptr<plat::NavigationItem> KRAInviteEntitiesNavigationPageViewController::navigationItem() {
  // Built on the first request and kept, so the button that later changes act on stays the one in
  // the bar.
  if (!navigationItem_) {
    navigationItem_ = KRFNavigationItem::initWithTitle_forViewController(
        KRAStrings::stringForId(KRAStringId::invite_to_group_conversation_navigation_item_title),
        self<KRFViewController>());
    // The selector strings here must match those compared in performAction_withObject, or the tap
    // does nothing.
    navigationItem_->item()->setLeftBarButtonItem(navigationItem_->barButtonWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(14), KRAImages::imageForIconId(15), "didSelectCancel"));
    addButton_ = navigationItem_->barButtonWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(67), KRAImages::imageForIconId(68), "didSelectAddInvitees");
    // Entities may have been chosen before the bar was built, when
    // composeConversation_didChangeEntities had no button to update, so the state is read from the
    // picker here.
    addButton_->setEnabled(!entities().empty());
    navigationItem_->item()->setRightBarButtonItem(addButton_);
  }
  return navigationItem_->item();
}

bool KRAInviteEntitiesNavigationPageViewController::isAddButtonEnabled() const {
  return addButton_ && addButton_->isEnabled();
}

bool KRAInviteEntitiesNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                             const KRFActionObject&) {
  if (selector == "didSelectCancel") {
    didSelectCancel();
    return true;
  }
  if (selector == "didSelectAddInvitees") {
    didSelectAddInvitees();
    return true;
  }
  // Other selectors are reported as not handled and are not passed to the base class.
  return false;
}

void KRAInviteEntitiesNavigationPageViewController::didSelectCancel() {
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRAInviteEntitiesNavigationPageViewController::didSelectAddInvitees() {
  // Keeps the page open when nobody is chosen, even if the action arrives by another way than the
  // enabled button.
  if (entities().empty()) return;
  // The call goes first, with both the synchronous and the ring flag on. For a conversation the
  // merge chain is followed again at this moment, since it may have been merged while the page was
  // open.
  if (tavlo_)
    tavlo_->inviteEntities_synchronousInvite_ringInvitees_completionHandler(entities(), true, true, [](int32_t) {});
  else if (sink_)
    sink_->inviteEntities(updateConversation(), entities());
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRAInviteEntitiesNavigationPageViewController::composeConversation_didChangeEntities(
    KRAComposeConversationViewController&, const std::vector<KRMEntityRef>& entities) {
  if (addButton_) addButton_->setEnabled(!entities.empty());
}

void KRAInviteEntitiesNavigationPageViewController::composeConversation_didSelectEntity(
    KRAComposeConversationViewController&, const KRMEntityRef& entity) {
  auto navigation = navigationController();
  if (!navigation) return;
  std::shared_ptr<KRMUserClient> client;
  // A conversation decides the client by itself: if its client is not a KRMUserClient, the client
  // stays null and the call is not asked.
  if (auto conversation = updateConversation())
    client = std::dynamic_pointer_cast<KRMUserClient>(conversation->userClient());
  else if (tavlo_)
    client = tavlo_->userClient();
  if (auto page = KRAComposeChosenEntityPage(entity, client)) navigation->pushViewController_animated(page, true);
}
