/*
 * Carries out what the settings table reports through its delegate calls. Archive, clear, leave
 * and block share one busy flag: beginAction sets it, and the completion handler clears it.
 * Archive, clear and leave go through dismissThenRun, which closes the conversation's pages before
 * the model is called, while block waits for the result and closes them only on success. The
 * remaining rows push other pages and leave the busy flag alone. The page and its table each
 * observe the conversation and follow a merge on their own.
 */
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsNavigationPageViewController.h"

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Model/Source/Implementation/KRMUserClientParts.h"
#include "RellixApp/Source/Compose/KRAInviteEntitiesNavigationPageViewController.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationEditNameNavigationPageViewController.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsModel.h"
#include "RellixApp/Source/People/KRAParticipantsNavigationPageViewController.h"

std::shared_ptr<KRAConversationSettingsNavigationPageViewController>
KRAConversationSettingsNavigationPageViewController::initWithConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  return initWithConversation_model(conversation, KRAConversationSettingsModel::liveModel());
}

std::shared_ptr<KRAConversationSettingsNavigationPageViewController>
KRAConversationSettingsNavigationPageViewController::initWithConversation_model(
    const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAConversationSettingsModel> model) {
  // The page must be owned by a shared_ptr before setConversation and setDelegate run, since both
  // need a shared reference to it. The model and conversation are set first because the table is
  // built from them, and by then conversation_ is already the end of the merge chain.
  auto page = std::shared_ptr<KRAConversationSettingsNavigationPageViewController>(
      new KRAConversationSettingsNavigationPageViewController());
  page->model_ = std::move(model);
  page->setConversation(conversation);
  page->tableViewController_ =
      KRAConversationSettingsTableViewController::initWithConversation_model(page->conversation_, page->model_);
  page->tableViewController_->setDelegate(page);
  page->addChildViewController(page->tableViewController_);
  return page;
}

void KRAConversationSettingsNavigationPageViewController::setConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  // The result is not needed here: the table observes the conversation itself and reloads on its
  // own when it changes.
  KRASetObservedConversation(conversation_, conversation,
                             self<KRAConversationSettingsNavigationPageViewController>());
}

void KRAConversationSettingsNavigationPageViewController::conversationMerged(const ConversationRef& conversation) {
  // A null conversation, or one without a merge target, clears conversation_ and stops the
  // observing. After that beginAction refuses every action.
  setConversation(conversation ? conversation->mergedConversation() : nullptr);
}

const std::shared_ptr<KRFNavigationItem>& KRAConversationSettingsNavigationPageViewController::settingsNavigationItem() {
  if (!navigationItem_) {
    navigationItem_ = KRFNavigationItem::initWithTitle_forViewController(
        KRAStrings::stringForId(KRAStringId::conversation_settings_navigation_item_title),
        self<KRFViewController>());
    // The action name must stay equal to the string that performAction_withObject compares with,
    // or the back button falls through to the base class.
    navigationItem_->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(10), KRAImages::imageForIconId(11), "didSelectBack");
    // An action may have begun before the bar's item was made. setisActionInProgress skips a
    // missing item, so the spinner is put in place here instead.
    if (isActionInProgress_)
      navigationItem_->item()->setRightBarButtonItem(KRFNavigationItem::barButtonActivityIndicator());
  }
  return navigationItem_;
}

std::shared_ptr<plat::NavigationItem> KRAConversationSettingsNavigationPageViewController::navigationItem() {
  return settingsNavigationItem()->item();
}

void KRAConversationSettingsNavigationPageViewController::loadContentView() {
  auto content =
      KRFHostedViewControllerView::initWithViewController_contentEdgeInsets(tableViewController_, {0, 7, 0, 7});
  content->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  // Catches up with an action that began before the view was loaded, in the same way as the
  // spinner in settingsNavigationItem.
  tableViewController_->tableView()->setAllowsSelection(!isActionInProgress_);
  setContentView(content);
}

bool KRAConversationSettingsNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                                   const KRFActionObject& object) {
  // Only the back action is known here; other names go on to the base class, whose answer is
  // returned.
  if (selector == "didSelectBack") {
    didSelectBack();
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAConversationSettingsNavigationPageViewController::didSelectBack() {
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRAConversationSettingsNavigationPageViewController::setisActionInProgress(bool inProgress) {
  // Repeating the current state does nothing, so ending an action twice is harmless.
  if (inProgress == isActionInProgress_) return;
  isActionInProgress_ = inProgress;
  // The bar's item and the table are touched only if they exist already. Otherwise the flag alone
  // is kept, and settingsNavigationItem and loadContentView read it when they make their parts.
  if (navigationItem_)
    navigationItem_->item()->setRightBarButtonItem(inProgress ? KRFNavigationItem::barButtonActivityIndicator()
                                                              : nullptr);
  if (isViewLoaded()) tableViewController_->tableView()->setAllowsSelection(!inProgress);
}

// Also refuses when there is no conversation. Callers rely on this: once it returns true they use
// conversation_ without checking it, and the busy state lasts until a handler ends it.
bool KRAConversationSettingsNavigationPageViewController::beginAction() {
  if (isActionInProgress_ || !conversation_) return false;
  setisActionInProgress(true);
  return true;
}

std::function<void(int32_t)> KRAConversationSettingsNavigationPageViewController::endActionHandler() {
  // The model may hold the handler longer than the page lives, so it keeps only a weak reference.
  // The code is ignored: success and failure both just end the busy state.
  std::weak_ptr<KRAConversationSettingsNavigationPageViewController> weak =
      weakSelf<KRAConversationSettingsNavigationPageViewController>();
  return [weak](int32_t) {
    if (auto self = weak.lock()) self->setisActionInProgress(false);
  };
}

// Takes the model method as a member pointer, so archive, clear and leave share one path. For
// clear, the order is beginAction, dismissal by the root, model->clear, and then the handler that
// ends the busy state.
void KRAConversationSettingsNavigationPageViewController::dismissThenRun(Operation operation) {
  // Closing the conversation's pages may destroy this page too. The closure therefore owns the
  // conversation and the model, and the operation still runs with the page gone.
  auto conversation = conversation_;
  auto model = model_;
  auto done = endActionHandler();
  // The operation runs whatever the root answers: when the conversation's
  // account is not on screen there is nothing of it to close first.
  KRADismissCompletion afterDismiss = [conversation, model, operation, done](int32_t) {
    ((*model).*operation)(conversation, done);
  };
  auto root = appRootViewController();
  if (!root) {
    // With no root there is nothing to wait for, so the closure is called at once. It ignores the
    // code it is given, and the operation runs just as it does after a real dismissal.
    afterDismiss(KRMResultCodeNotFoundOrNoAccess);
    return;
  }
  root->dismissConversation_animated_completion(conversation, true, std::move(afterDismiss));
}

void KRAConversationSettingsNavigationPageViewController::conversationSettingsDidSelectArchive(
    KRAConversationSettingsTableViewController&) {
  if (!beginAction()) return;
  // The table reports archive and unarchive through the same call, so the conversation's current
  // group decides which one is meant.
  if (conversation_->conversationsGroup() == KRMConversationsGroupArchive) {
    // Unarchiving keeps the user in the conversation: only this page goes.
    auto conversation = conversation_;
    // Copied for the completion below, which runs once this page has been taken away and so must
    // not reach into it.
    auto model = model_;
    auto done = endActionHandler();
    removeViewControllerAnimated_completion(true, [conversation, model, done] { model->unarchive(conversation, done); });
    return;
  }
  dismissThenRun(&KRAConversationSettingsModel::archive);
}

void KRAConversationSettingsNavigationPageViewController::conversationSettingsDidSelectClear(
    KRAConversationSettingsTableViewController&) {
  if (!beginAction()) return;
  dismissThenRun(&KRAConversationSettingsModel::clear);
}

void KRAConversationSettingsNavigationPageViewController::conversationSettingsDidSelectLeave(
    KRAConversationSettingsTableViewController&) {
  if (!beginAction()) return;
  dismissThenRun(&KRAConversationSettingsModel::leave);
}

void KRAConversationSettingsNavigationPageViewController::conversationSettingsDidSelectBlock(
    KRAConversationSettingsTableViewController&) {
  if (!beginAction()) return;
  // Must be worked out before the model is called, because the blocked list may have changed by
  // the time the code arrives. A one-to-one conversation with one blocked participant gives true,
  // and the model is asked for block = false. With an empty list, or in a group, it is asked for
  // block = true.
  const bool unblock = conversation_->conversationType() == KRMConversationTypeOneToOne &&
                       !conversation_->blockedParticipants().empty();
  std::weak_ptr<KRAConversationSettingsNavigationPageViewController> weak =
      weakSelf<KRAConversationSettingsNavigationPageViewController>();
  auto conversation = conversation_;
  // The page is held weakly and the conversation strongly: a merge during the call may change
  // conversation_, but the conversation dismissed below must be the one that was blocked.
  model_->block(conversation, !unblock, [weak, unblock, conversation](int32_t code) {
    auto self = weak.lock();
    if (!self) return;
    // Comes before any early return, so that failure and success both give the table its taps
    // back.
    self->setisActionInProgress(false);
    if (unblock) {
      if (!KRMIsSuccessResultCode(code))
        self->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
            KRAStrings::stringForId(KRAStringId::unblock_person_failed_title),
            KRAStrings::stringForId(KRAStringId::unblock_person_failed_message),
            KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
      // A successful unblock leaves the page open and shows nothing; only the failure is told.
      return;
    }
    if (!KRMIsSuccessResultCode(code)) {
      self->showBlockErrorAlert();
      return;
    }
    // Here the dismissal follows the model's answer, the reverse of dismissThenRun, because a
    // failed block has to show its alert on this page.
    if (auto root = self->appRootViewController())
      root->dismissConversation_animated_completion(conversation, true, nullptr);
  });
}

void KRAConversationSettingsNavigationPageViewController::showBlockErrorAlert() {
  showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(KRAStringId::block_person_failed_title),
      KRAStrings::stringForId(KRAStringId::block_person_failed_message),
      KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
}

void KRAConversationSettingsNavigationPageViewController::conversationSettingsDidSelectRename(
    KRAConversationSettingsTableViewController&) {
  // The busy state plays no part in renaming: the pushed page gets the conversation and the model.
  // Without a navigation controller there is nowhere to push, and the tap does nothing.
  auto navigation = navigationController();
  if (!navigation) return;
  navigation->pushViewController_animated(KRAConversationEditNameNavigationPageViewController::initWithConversation_model(
                                              conversation_, model_),
                                          true);
}

void KRAConversationSettingsNavigationPageViewController::
    conversationSettings_didSelectInviteToNewConversationWithForcedCreate(KRAConversationSettingsTableViewController&,
                                                                          bool forcedCreate) {
  auto navigation = navigationController();
  // compose is null whenever conversation_ is null, so the check on the next line also covers the
  // uses of conversation_ below.
  auto compose = conversation_ ? model_->composeModel(conversation_) : nullptr;
  if (!navigation || !compose) return;
  // The people of this conversation are chosen beforehand on the compose page. The table passes
  // forcedCreate as true from a group's row and as false from a one-to-one conversation's row.
  std::vector<KRMEntityRef> entities;
  for (const auto& person : conversation_->participantPersons()) entities.push_back(person);
  auto page = KRAComposeConversationNavigationPageViewController::
      initWithModel_navigationTitle_selectedEntities_forceCreate_userFlowDoneURL(
          compose, KRAStrings::stringForId(KRAStringId::invite_to_one_on_one_conversation_navigation_item_title),
          entities, forcedCreate, plat::URL());
  // Set before the push so that a creation or a cancel on the compose page reaches the
  // composeConversation methods below.
  page->setDelegate(self<KRAConversationSettingsNavigationPageViewController>());
  navigation->pushViewController_animated(page, true);
}

namespace {

// The invite page's additions go through the settings' model.
class SettingsInviteSink : public KRAInviteEntitiesSink {
 public:
  // Shares ownership of the model, so the invite page can go on sending additions whether or not
  // the settings page still exists.
  explicit SettingsInviteSink(std::shared_ptr<KRAConversationSettingsModel> model) : model_(std::move(model)) {}
  void inviteEntities(const std::shared_ptr<KRMConversation>& conversation,
                      const std::vector<KRMEntityRef>& entities) override {
    // Additions without a conversation are dropped here, because the live model calls the
    // conversation without checking it.
    if (conversation) model_->inviteEntities(conversation, entities);
  }

 private:
  std::shared_ptr<KRAConversationSettingsModel> model_;
};

}  // namespace

void KRAConversationSettingsNavigationPageViewController::conversationSettingsDidSelectAddParticipants(
    KRAConversationSettingsTableViewController&) {
  auto navigation = navigationController();
  // As with the new conversation above, a null conversation or one without an account gives no
  // compose model, and nothing is pushed.
  auto compose = conversation_ ? model_->composeModel(conversation_) : nullptr;
  if (!navigation || !compose) return;
  navigation->pushViewController_animated(KRAInviteEntitiesNavigationPageViewController::initWithConversation_model_sink(
                                              conversation_, compose, std::make_shared<SettingsInviteSink>(model_)),
                                          true);
}

void KRAConversationSettingsNavigationPageViewController::conversationSettingsDidSelectViewParticipants(
    KRAConversationSettingsTableViewController&) {
  auto navigation = navigationController();
  if (!navigation || !conversation_) return;
  // The participants page keeps the handler, so it refers to this page weakly.
  std::weak_ptr<KRAConversationSettingsNavigationPageViewController> weak =
      weakSelf<KRAConversationSettingsNavigationPageViewController>();
  navigation->pushViewController_animated(
      KRAParticipantsNavigationPageViewController::initWithConversation_addParticipantsHandler(
          conversation_,
          [weak](KRAParticipantsNavigationPageViewController&) {
            auto self = weak.lock();
            // Goes through the same method as the table's own row, so both ways of adding people
            // push the same invite page. The table is passed only because the delegate call takes
            // one; its value is not used.
            if (self && self->tableViewController_) self->conversationSettingsDidSelectAddParticipants(*self->tableViewController_);
          }),
      true);
}

void KRAConversationSettingsNavigationPageViewController::composeConversation_didCreateConversation_doneURL(
    KRAComposeConversationNavigationPageViewController&, const std::shared_ptr<KRMConversation>& conversation,
    const plat::URL& doneURL) {
  // Shown without animation, and only if there is a root. The compose page's done URL is handed on
  // unchanged.
  if (auto root = appRootViewController()) root->showConversation_animated_doneURL(conversation, false, doneURL);
}

void KRAConversationSettingsNavigationPageViewController::composeConversation_didCreateTavlo_doneURL(
    KRAComposeConversationNavigationPageViewController&, const std::shared_ptr<KRMTavloProtocol>& tavlo,
    const plat::URL& doneURL) {
  auto root = appRootViewController();
  // The protocol object is checked first because asTavlo is called on it to get what the root can
  // show.
  if (root && tavlo) root->showTavlo_animated_doneURL(tavlo->asTavlo(), false, doneURL);
}

void KRAConversationSettingsNavigationPageViewController::composeConversationDidCancelCreation(
    KRAComposeConversationNavigationPageViewController& compose) {
  // Removes the compose page that reported the cancel, not this page, so the user comes back to
  // the settings.
  compose.removeViewControllerAnimated_completion(true, nullptr);
}
