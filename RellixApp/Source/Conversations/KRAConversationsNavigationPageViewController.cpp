/*
 * Runs the conversation list page: it picks the selected account, feeds it to the table, and turns
 * taps in the table, the navigation bar and the do-not-disturb bar into pages, requests and
 * overlays. An account change goes through setSelectedUserClient, which keeps the observers, the
 * saved address, the table, the bar and the title in step. Requests that create a conversation or
 * call share one slot, so a new one cancels the last. Callbacks that may come late hold the page
 * weakly and check it first. The navigation controller at the end wraps the page and pops back to
 * it before it shows anything else.
 */
#include "RellixApp/Source/Conversations/KRAConversationsNavigationPageViewController.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRMAssociatedStore.h"
#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "RellixApp/Source/Settings/KRASwitchAccountsOverlayViewController.h"
#include "Model/Source/Implementation/KRMTavlo.h"
#include "Model/Source/Implementation/KRMUserAccount.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "RellixApp/Source/Conversations/KRAJoinTavloFlow.h"

namespace {
constexpr plat::Color kClear{0, 0, 0, 0};

// The account's do-not-disturb end, if it has one.
std::optional<plat::Date> dndExpiration(const std::shared_ptr<KRMUserClient>& client) {
  // No client and no account both count as having no do-not-disturb end, so callers need no null
  // checks of their own.
  if (!client || !client->userAccount()) return std::nullopt;
  return client->userAccount()->doNotDisturbLocalExpirationTimestamp();
}

// A missing date and one that has just been reached both give false, so an expired period is
// treated like none at all.
bool isInFuture(const std::optional<plat::Date>& date) { return date && date->timeIntervalSinceNow() > 0; }
}  // namespace

std::shared_ptr<KRFAlertView> KRAJoinTavloAlert(const std::string& speakerName, std::function<void()> join,
                                               std::function<void()> answered) {
  // The title and the cancel button use the texts that name them; the
  // confirm button says "Join".
  return KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(KRAStringId::join_video_call_alert_title),
      KRAFormat(KRAStrings::stringForId(KRAStringId::join_video_call_alert_message), {speakerName}),
      KRAStrings::stringForId(KRAStringId::common_cancel),
      {KRAStrings::stringForId(KRAStringId::join_video_call_alert_confirm_button_title)},
      [join = std::move(join), answered = std::move(answered)](KRFAlertView& shown, int32_t index) {
        // Runs for every button, cancel included, and before join, so whatever the caller clears
        // here is already cleared when join starts.
        if (answered) answered();
        if (index != shown.alertView()->cancelButtonIndex() && join) join();
      });
}

// ---- Navigation item --------------------------------------------------------------

std::shared_ptr<KRAConversationsNavigationItem> KRAConversationsNavigationItem::initForViewController(
    const std::shared_ptr<KRAConversationsNavigationPageViewController>& page) {
  std::shared_ptr<KRAConversationsNavigationItem> item(new KRAConversationsNavigationItem());
  item->configure(KRAStrings::stringForId(KRAStringId::conversations_navigation_item_title), page);
  // Nothing on the list answers the settings action: it travels up to the root.
  item->item()->setLeftBarButtonItem(item->barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
      KRAImages::imageForIconId(2), KRAImages::imageForIconId(3), 0, "didSelectSettings"));
  item->item()->setRightBarButtonItem(item->barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
      KRAImages::imageForIconId(67), KRAImages::imageForIconId(68), 4, "didSelectComposeConversation"));
  // Comes after configure, because the title is built from the page that was handed over there.
  item->refreshNavigationTitle();
  return item;
}

std::shared_ptr<KRAConversationsNavigationPageViewController>
KRAConversationsNavigationItem::conversationsNavigationPageViewController() const {
  return std::dynamic_pointer_cast<KRAConversationsNavigationPageViewController>(viewController());
}

// Rebuilds the title view from nothing on each call, so it has to be called after a change of the
// selected account or of the number of accounts. With one account or none the title is a plain
// label; from two on it is a button that shows the selected account's address and opens the
// switcher. Of titleButton_ and titleLabel_, just one is set afterwards.
void KRAConversationsNavigationItem::refreshNavigationTitle() {
  auto page = conversationsNavigationPageViewController();
  const auto font = KRAFonts::fontForRole(KRAFontRole::kraNavigationBarTitle);
  const auto color = KRAColorForRole(KRAColorRole::kraNavigationBarTitle);
  if (page && page->modelRoot() && page->modelRoot()->userClients().size() > 1) {
    const auto& client = page->selectedUserClient();
    titleButton_ = KRFArrowedButton::initWithTitle_arrowDirection(client ? client->selfEmailAddress() : "",
                                                                  KRFLayoutDirection{2, 1});
    titleButton_->labelView()->setFont(font);
    titleButton_->labelView()->setTextColor(color);
    // A long address first shrinks the font, down to 0.8 of its size (20 points would go to 16),
    // before it is cut off.
    titleButton_->labelView()->setAdjustsFontSizeToFitWidth(true);
    titleButton_->labelView()->setMinimumScaleFactor(0.8f);
    const auto pressed = KRAImages::imageForId(92);
    titleButton_->setBackgroundImage_forState(pressed, plat::kControlStateHighlighted);
    titleButton_->setBackgroundImage_forState(pressed, plat::kControlStateSelected);
    // Weak, because the page owns the navigation item, the item owns the button and the button
    // owns this block; a strong pointer would close the circle and keep all of them alive.
    std::weak_ptr<KRAConversationsNavigationPageViewController> weakPage = page;
    titleButton_->setActionBlock([weakPage](KRFViewButton&) {
      if (auto p = weakPage.lock()) p->didSelectAccountSwitch();
    });
    titleButton_->setContentEdgeInsets(plat::EdgeInsets{0, 10, 0, 10});
    // Has to follow the font, the title and the insets, since the fitted size depends on them.
    titleButton_->sizeToFit();
    titleLabel_ = nullptr;
    item()->setTitleView(titleButton_);
    return;
  }
  titleButton_ = nullptr;
  titleLabel_ = plat::Label::labelWithFrame(plat::RectMake(0, 0, 0, 0));
  titleLabel_->setText(KRAStrings::stringForId(KRAStringId::conversations_navigation_item_title));
  titleLabel_->setFont(font);
  titleLabel_->setTextColor(color);
  titleLabel_->setBackgroundColor(kClear);
  titleLabel_->sizeToFit();
  item()->setTitleView(titleLabel_);
}

// ---- Page --------------------------------------------------------------------------------

std::shared_ptr<KRAConversationsNavigationPageViewController>
KRAConversationsNavigationPageViewController::initWithModelRoot_pages(
    const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRAConversationsListPages>& pages) {
  // The steps below have an order: setSelectedUserClient uses tableViewController_ without a null
  // check and writes to the store of modelRoot_, so both must be in place before the account is
  // chosen.
  std::shared_ptr<KRAConversationsNavigationPageViewController> page(new KRAConversationsNavigationPageViewController());
  page->modelRoot_ = root;
  page->pages_ = pages;
  if (root) root->addObserver(page);
  page->tableViewController_ = KRAConversationsTableViewController::init();
  page->tableViewController_->setDelegate(std::weak_ptr<KRAConversationsTableDelegate>(page));
  page->tableViewController_->setModelRoot(root);
  page->addChildViewController(page->tableViewController_);
  std::shared_ptr<KRMUserClient> client;
  if (root) {
    const auto email = root->associatedStore() ? root->associatedStore()->stringForKey(kSelectedUserEmailAddressKey)
                                               : std::nullopt;
    // The saved address may belong to an account that is no longer there; the lookup then gives no
    // client and the first account is taken instead.
    if (email && !email->empty()) client = root->userClientForEmailAddress(*email);
    if (!client && !root->userClients().empty()) client = root->userClients().front();
  }
  // Also called with a null client, when there is no root or no account: the table is then told so
  // and the saved address is removed. A first account taken as a fallback is saved here as the new
  // selection.
  page->setSelectedUserClient(client);
  return page;
}

KRAConversationsNavigationPageViewController::~KRAConversationsNavigationPageViewController() {
  // The result would have no page left to open on, so the request is stopped along with the page.
  if (activeCreationRequest_) activeCreationRequest_->cancel();
}

void KRAConversationsNavigationPageViewController::setSelectedUserClient(const std::shared_ptr<KRMUserClient>& client) {
  // Choosing the same account again changes nothing. A null client passes on purpose of the second
  // test, so that the first call from the initialiser, where both are null, still clears the saved
  // address and sets up the table.
  if (client == selectedUserClient_ && client) return;
  // A request started for the previous account must not open its conversation after the switch.
  clearCreationRequest();
  // Removing the old observer before adding the new one keeps the page registered with one account
  // at a time; otherwise changes of an account no longer selected would go on arriving.
  if (selectedUserClient_) selectedUserClient_->removeObserver(self<KRAConversationsNavigationPageViewController>());
  selectedUserClient_ = client;
  if (selectedUserClient_) selectedUserClient_->addObserver(self<KRAConversationsNavigationPageViewController>());
  if (modelRoot_ && modelRoot_->associatedStore()) {
    if (client)
      modelRoot_->associatedStore()->setString_forKey(client->selfEmailAddress(), kSelectedUserEmailAddressKey);
    else
      modelRoot_->associatedStore()->removeObjectForKey(kSelectedUserEmailAddressKey);
  }
  tableViewController_->setUserClient(client);
  // Before the content view is loaded there is no bar to update; loadContentView reads the
  // expiration of the selected account itself. The bar is set without animation here, because the
  // account changed and not its do-not-disturb state.
  if (auto view = navigationPageView()) {
    const auto expiration = dndExpiration(client);
    view->dndNotificationBarView()->setDndLocalExpirationTimestamp(expiration);
    view->setIsDndNotificationBarShown(isInFuture(expiration));
  }
  if (navigationItem_) navigationItem_->refreshNavigationTitle();
}

void KRAConversationsNavigationPageViewController::loadContentView() {
  const auto expiration = dndExpiration(selectedUserClient_);
  auto view = KRAConversationsNavigationPageView::initWithTarget_content_expiration(
      std::static_pointer_cast<KRFViewController>(self<KRAConversationsNavigationPageViewController>()), tableViewController_->view(), expiration);
  view->setIsDndNotificationBarShown(isInFuture(expiration));
  setContentView(view);
}

std::shared_ptr<KRAConversationsNavigationItem> KRAConversationsNavigationPageViewController::conversationsNavigationItem() {
  // Made on first use and then kept, so that later title refreshes act on the same item the
  // navigation bar was given. Elsewhere navigationItem_ is tested first, as it may not have been
  // asked for yet.
  if (!navigationItem_) navigationItem_ = KRAConversationsNavigationItem::initForViewController(self<KRAConversationsNavigationPageViewController>());
  return navigationItem_;
}

std::shared_ptr<plat::NavigationItem> KRAConversationsNavigationPageViewController::navigationItem() {
  return conversationsNavigationItem()->item();
}

// Answers actions by their selector name. True means handled here; false lets the action travel
// on, which is what happens to didSelectSettings from the left bar button.
bool KRAConversationsNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                            const KRFActionObject&) {
  if (selector == "didSelectComposeConversation") {
    didSelectComposeConversation();
    return true;
  }
  if (selector == "didSelectCancelDnd") {
    didSelectCancelDnd();
    return true;
  }
  if (selector == "didSelectAccountSwitch") {
    didSelectAccountSwitch();
    return true;
  }
  return false;
}

void KRAConversationsNavigationPageViewController::showComposeWithEntities_animated_userFlowDoneURL(
    const KRMAppLaunchOptions::Entities& entities, bool animated, const plat::URL& doneURL) {
  // With something already presented, the request is dropped and not queued.
  if (presentedViewController() || !pages_) return;
  auto compose = pages_->composePage(selectedUserClient_, entities, doneURL);
  if (!compose) return;
  // Set once a compose page really exists, so a failed attempt leaves
  // conversationsTableDidShowEmptyTable free to try again.
  hasShownCompose_ = true;
  // The factory may return the compose page itself or a navigation controller around it. The
  // delegate belongs on the compose page, so the wrapper is taken off for the cast, while the
  // wrapper is still what gets presented.
  auto nav = std::dynamic_pointer_cast<KRFNavigationController>(compose);
  if (auto page = std::dynamic_pointer_cast<KRAComposeConversationNavigationPageViewController>(
          nav ? nav->rootViewController() : compose))
    page->setDelegate(std::static_pointer_cast<KRAComposeConversationCreationDelegate>(self<KRAConversationsNavigationPageViewController>()));
  presentViewController_animated_completion(compose, animated, nullptr);
}

void KRAConversationsNavigationPageViewController::composeConversation_didCreateConversation_doneURL(
    KRAComposeConversationNavigationPageViewController& compose, const std::shared_ptr<KRMConversation>& conversation,
    const plat::URL& doneURL) {
  // Both the removal and the push go without animation, so the user passes from compose straight
  // to the conversation instead of seeing the list slide by in between.
  KRFRemoveViewControllerAnimated_completion(std::static_pointer_cast<plat::ViewController>(compose.shared_from_this()),
                                             false, nullptr);
  showConversation_animated_doneURL(conversation, false, doneURL);
}

void KRAConversationsNavigationPageViewController::composeConversation_didCreateTavlo_doneURL(
    KRAComposeConversationNavigationPageViewController& compose, const std::shared_ptr<KRMTavloProtocol>& tavlo,
    const plat::URL& doneURL) {
  KRFRemoveViewControllerAnimated_completion(std::static_pointer_cast<plat::ViewController>(compose.shared_from_this()),
                                             false, nullptr);
  // Compose is closed in any case; if the result is null or asTavlo() gives nothing, the user is
  // left on the list.
  if (auto call = tavlo ? tavlo->asTavlo() : nullptr) showTavlo_animated_doneURL(call, false, doneURL);
}

void KRAConversationsNavigationPageViewController::composeConversationDidCancelCreation(
    KRAComposeConversationNavigationPageViewController& compose) {
  KRFRemoveViewControllerAnimated_completion(std::static_pointer_cast<plat::ViewController>(compose.shared_from_this()),
                                             true, nullptr);
}

void KRAConversationsNavigationPageViewController::showConversation_animated_doneURL(
    const std::shared_ptr<KRMConversation>& conversation, bool animated, const plat::URL& doneURL) {
  auto nav = navigationController();
  if (!nav || !pages_ || !conversation) return;
  // The factory may answer null, and then the list stays as it is.
  if (auto page = pages_->conversationPage(conversation, doneURL)) nav->pushViewController_animated(page, animated);
}

void KRAConversationsNavigationPageViewController::showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>& tavlo,
                                                                              bool animated, const plat::URL& doneURL) {
  if (!tavlo) return;
  std::weak_ptr<KRAConversationsNavigationPageViewController> weak = self<KRAConversationsNavigationPageViewController>();
  // The push is handed on and may run after this method has returned, so it looks up the page, the
  // factory and the navigation controller again at that time. It holds the call itself strongly,
  // which keeps it alive until then.
  auto push = [weak, tavlo, animated, doneURL] {
    auto me = weak.lock();
    if (!me || !me->pages_) return;
    auto nav = me->navigationController();
    if (!nav) return;
    if (auto page = me->pages_->tavloPage(tavlo, doneURL)) nav->pushViewController_animated(page, animated);
  };
  KRAShowTavloAskingToEndOtherTavlos(*this, modelRoot_, tavlo, std::move(push));
}

bool KRAConversationsNavigationPageViewController::isShowingConversation(
    const std::shared_ptr<KRMConversation>& conversation) const {
  auto nav = navigationController();
  // Looks at the top of the stack alone: a conversation page with another page pushed over it does
  // not count as showing.
  return nav && pages_ && pages_->isPage_showingConversation(nav->topViewController(), conversation);
}

void KRAConversationsNavigationPageViewController::didSelectComposeConversation() {
  showComposeWithEntities_animated_userFlowDoneURL({}, true, plat::URL());
}

void KRAConversationsNavigationPageViewController::clearCreationRequest() {
  if (activeCreationRequest_) activeCreationRequest_->cancel();
  activeCreationRequest_ = nullptr;
}

void KRAConversationsNavigationPageViewController::conversationsTableDidShowEmptyTable(KRAConversationsTableViewController&) {
  // Opens compose for an empty list at most once in the life of this page. Compose opened by hand
  // counts too, so a user who cancels it is not sent back there each time the table reports that
  // it is empty.
  if (!hasShownCompose_) didSelectComposeConversation();
}

void KRAConversationsNavigationPageViewController::conversationsTable_didSelectConversation(
    KRAConversationsTableViewController&, const std::shared_ptr<KRMConversation>& conversation) {
  showConversation_animated_doneURL(conversation, true, plat::URL());
}

void KRAConversationsNavigationPageViewController::conversationsTable_didSelectCreateConversationWithInvitedEntities(
    KRAConversationsTableViewController&, const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities) {
  // One creation request runs at a time: a second tap cancels the first, so two quick taps do not
  // open two pages.
  clearCreationRequest();
  if (!selectedUserClient_) return;
  std::weak_ptr<KRAConversationsNavigationPageViewController> weak = self<KRAConversationsNavigationPageViewController>();
  activeCreationRequest_ = selectedUserClient_->createConversationWithInvitedEntities_forceCreate_completionHandler(
      entities, false, [weak](int32_t code, std::shared_ptr<KRMConversation> conversation) {
        auto me = weak.lock();
        if (!me) return;
        // The request is finished, so the slot is emptied before the page is pushed; a later
        // clearCreationRequest then has nothing to cancel. A failure, with a code other than 0 or
        // no conversation, opens nothing.
        me->activeCreationRequest_ = nullptr;
        if (code == 0 && conversation) me->showConversation_animated_doneURL(conversation, true, plat::URL());
      });
}

void KRAConversationsNavigationPageViewController::conversationsTable_didSelectJoinTavloForConversation(
    KRAConversationsTableViewController&, const std::shared_ptr<KRMConversation>& conversation) {
  clearCreationRequest();
  // The client comes from the conversation and not from selectedUserClient_, so the call is made
  // by the account that the conversation belongs to.
  auto client = conversation ? std::dynamic_pointer_cast<KRMUserClient>(conversation->userClient()) : nullptr;
  if (!client) return;
  const bool active = conversation->hasActiveTavlo();
  std::weak_ptr<KRAConversationsNavigationPageViewController> weak = self<KRAConversationsNavigationPageViewController>();
  // With a call already active the arguments are ring mode 0 and video disabled; without one they
  // are ring mode 2 and video enabled.
  activeCreationRequest_ = client->tavloForConversation_ringMode_isVideoEnabled_completionHandler(
      conversation, active ? 0 : 2, !active, [weak](int32_t code, std::shared_ptr<KRMTavloProtocol> tavlo) {
        auto me = weak.lock();
        if (!me) return;
        me->activeCreationRequest_ = nullptr;
        if (code == 0 && tavlo && tavlo->asTavlo()) me->showTavlo_animated_doneURL(tavlo->asTavlo(), true, plat::URL());
      });
}

void KRAConversationsNavigationPageViewController::conversationsTableDidSelectShowInvitedConversations(
    KRAConversationsTableViewController&) {
  auto nav = navigationController();
  if (!nav || !pages_) return;
  // Without a selected account the factory may answer null, and nothing is pushed.
  if (auto page = pages_->invitedConversationsPage(selectedUserClient_)) nav->pushViewController_animated(page, true);
}

void KRAConversationsNavigationPageViewController::conversationsTableDidSelectShowArchivedConversations(
    KRAConversationsTableViewController&) {
  auto nav = navigationController();
  if (!nav || !pages_) return;
  if (auto page = pages_->archivedConversationsPage(selectedUserClient_)) nav->pushViewController_animated(page, true);
}

void KRAConversationsNavigationPageViewController::root_didAddUserClient(const std::shared_ptr<KRMRoot>&,
                                                                         const std::shared_ptr<KRMUserClient>&) {
  // An open switcher was built for the accounts as they were, so it is closed before the change is
  // taken over.
  dismissOverlayViewControllerAnimated(false);
  // The first account of a root that had none becomes the selected one.
  if (!selectedUserClient_ && modelRoot_ && !modelRoot_->userClients().empty())
    setSelectedUserClient(modelRoot_->userClients().front());
  // Needed even when the selection stays: going from one account to two turns the title label into
  // the switcher button.
  if (navigationItem_) navigationItem_->refreshNavigationTitle();
}

void KRAConversationsNavigationPageViewController::root_didRemoveUserClient_withReason(
    const std::shared_ptr<KRMRoot>&, const std::shared_ptr<KRMUserClient>& client, int32_t) {
  dismissOverlayViewControllerAnimated(false);
  // With the last account gone there is nothing to select, so the old selection and title stay as
  // they are.
  if (!modelRoot_ || modelRoot_->userClients().empty()) return;
  // Relies on the root having taken the client out of userClients() before it calls, so that
  // front() is one that remains. If another account was removed, the title alone is refreshed:
  // going from two to one turns the button back into a label.
  if (client == selectedUserClient_)
    setSelectedUserClient(modelRoot_->userClients().front());
  else if (navigationItem_)
    navigationItem_->refreshNavigationTitle();
}

// ---- Account switcher -----------------------------------------------------------------

void KRAConversationsNavigationPageViewController::didSelectAccountSwitch() {
  // The title button toggles: a tap while the switcher is open closes it.
  if (overlayViewController()) {
    dismissOverlayViewControllerAnimated(true);
    return;
  }
  std::weak_ptr<KRAConversationsNavigationPageViewController> weak = self<KRAConversationsNavigationPageViewController>();
  auto overlay = KRASwitchAccountsOverlayViewController::initWithModelRoot_currentlySelectedUserClient_selectedUserHandler(
      modelRoot_, selectedUserClient_, [weak](const std::shared_ptr<KRMUserClient>& chosen) {
        auto me = weak.lock();
        if (!me) return;
        // The overlay closes whether or not an account was chosen; choosing the current one again
        // ends in the early return of setSelectedUserClient.
        me->dismissOverlayViewControllerAnimated(true);
        if (chosen) me->setSelectedUserClient(chosen);
      });
  overlay->setTapOutsideHandler([weak](const plat::Touch& touch) {
    if (auto me = weak.lock()) me->didTapOutsideAccountsSwitcher(touch);
  });
  showOverlayViewController_animated(overlay, true);
}

// The title button lies outside the overlay, so a tap on it can arrive here as well as at its own
// action. Closing the switcher here would make that action find none and open it again, so such
// taps are left alone.
void KRAConversationsNavigationPageViewController::didTapOutsideAccountsSwitcher(const plat::Touch& touch) {
  // A tap on the title toggles the switcher by itself.
  auto title = navigationItem_ ? navigationItem_->item()->titleView() : nullptr;
  if (title) {
    const plat::Point at = touch.locationInView(title);
    const plat::Rect b = title->bounds();
    // The left and top edges count as inside, the right and bottom ones do not: in a title 100
    // wide that starts at 0, x = 0 is a hit and x = 100 is not.
    if (at.x >= b.origin.x && at.y >= b.origin.y && at.x < b.origin.x + b.size.width && at.y < b.origin.y + b.size.height)
      return;
  }
  dismissOverlayViewControllerAnimated(true);
}

// ---- Do-not-disturb --------------------------------------------------------------------

void KRAConversationsNavigationPageViewController::didSelectCancelDnd() {
  if (!selectedUserClient_) return;
  std::weak_ptr<KRAConversationsNavigationPageViewController> weak = self<KRAConversationsNavigationPageViewController>();
  // Ending do-not-disturb is a request for a duration of 0. On failure an alert is shown and the
  // bar stays as it was, since the state has not changed.
  selectedUserClient_->doNotDisturbForDuration_completionHandler(0, [weak](int32_t code) {
    auto me = weak.lock();
    if (!me) return;
    if (code != 0) {
      me->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
          KRAStrings::stringForId(KRAStringId::snooze_notifications_cancel_failed_title),
          KRAStrings::stringForId(KRAStringId::snooze_notifications_cancel_failed_message),
          KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
      return;
    }
    me->dndEndedNotifcationBarMessaging();
  });
}

void KRAConversationsNavigationPageViewController::dndEndedNotifcationBarMessaging() {
  auto view = navigationPageView();
  if (!view) return;
  // The bar loses its end time at once but stays up for the length of the notice; the strip closes
  // after the delay.
  view->dndNotificationBarView()->setDndLocalExpirationTimestamp(std::nullopt);
  std::weak_ptr<KRAConversationsNavigationPageViewController> weak = self<KRAConversationsNavigationPageViewController>();
  KRCSharedAsyncQueues()->dispatchAfterDelay_onMainQueue(kDndEndedNoticeNanos, [weak] {
    auto me = weak.lock();
    // Asked again after the wait, because do-not-disturb may have been turned on anew or another
    // account selected whose period still runs; the bar then has to stay. This method can be
    // reached both from the Resume answer and from the state change, and the second of two hides
    // finds the bar already closed and does nothing.
    if (!me || isInFuture(dndExpiration(me->selectedUserClient_))) return;
    if (auto shown = me->navigationPageView()) shown->hideDndNotificationBarView();
  });
}

void KRAConversationsNavigationPageViewController::userClientDidChangeDoNotDisturbState(
    const std::shared_ptr<KRMUserClient>& client) {
  auto view = navigationPageView();
  // Changes of an account other than the selected one are ignored, as the bar speaks for the
  // selected one.
  if (!view || !isViewLoaded() || client != selectedUserClient_) return;
  const auto expiration = dndExpiration(client);
  if (!isInFuture(expiration)) {
    dndEndedNotifcationBarMessaging();
    return;
  }
  view->dndNotificationBarView()->setDndLocalExpirationTimestamp(expiration);
  // Does nothing when the bar is already up, so a period that is merely extended changes the time
  // shown without a new animation.
  view->showDndNotificationBarView();
}

// ---- Navigation controller -----------------------------------------------------------------

std::shared_ptr<KRAConversationsNavigationController> KRAConversationsNavigationController::initWithModelRoot_pages(
    const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRAConversationsListPages>& pages) {
  std::shared_ptr<KRAConversationsNavigationController> c(new KRAConversationsNavigationController());
  c->conversationsRootViewController_ = KRAConversationsNavigationPageViewController::initWithModelRoot_pages(root, pages);
  // The other methods use conversationsRootViewController_ without a null check, so instances have
  // to be made through this initialiser.
  c->setFrontViewController(c->conversationsRootViewController_);
  return c;
}

std::shared_ptr<KRMUserClient> KRAConversationsNavigationController::selectedUserClient() const {
  return conversationsRootViewController_->selectedUserClient();
}

void KRAConversationsNavigationController::setSelectedUserClient(const std::shared_ptr<KRMUserClient>& client) {
  conversationsRootViewController_->setSelectedUserClient(client);
}

void KRAConversationsNavigationController::showConversation_animated_doneURL(
    const std::shared_ptr<KRMConversation>& conversation, bool animated, const plat::URL& doneURL) {
  // Popping first, without animation, makes the list page the top of the stack, so the
  // conversation lands directly on it and not on whatever was open before.
  popToRootViewControllerAnimated_completion(false, nullptr);
  conversationsRootViewController_->showConversation_animated_doneURL(conversation, animated, doneURL);
}

void KRAConversationsNavigationController::showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>& tavlo, bool animated,
                                                                      const plat::URL& doneURL) {
  // The pop comes before the step that may ask about ending other calls, so the user is back on
  // the list whatever the answer is.
  popToRootViewControllerAnimated_completion(false, nullptr);
  conversationsRootViewController_->showTavlo_animated_doneURL(tavlo, animated, doneURL);
}

void KRAConversationsNavigationController::showComposeWithEntities_animated_userFlowDoneURL(
    const KRMAppLaunchOptions::Entities& entities, bool animated, const plat::URL& doneURL) {
  // Compose is presented from the list page, so the stack is cleared first. If that page already
  // presents something, the pop still takes place but no compose page appears.
  popToRootViewControllerAnimated_completion(false, nullptr);
  conversationsRootViewController_->showComposeWithEntities_animated_userFlowDoneURL(entities, animated, doneURL);
}

void KRAConversationsNavigationController::dismissConversation_animated_completion(
    const std::shared_ptr<KRMConversation>& conversation, bool animated, KRADismissCompletion completion) {
  if (conversationsRootViewController_->isShowingConversation(conversation)) {
    // The completion is moved into the pop's own completion, so the caller hears of success once
    // the pop has finished. The return is needed: after the move, the call below would find an
    // empty function.
    popToRootViewControllerAnimated_completion(animated,
                                               KRAAnswerWhenRun(std::move(completion), KRMResultCodeSuccess));
    return;
  }
  // A conversation that is not on top counts as already dismissed, and success is reported at
  // once. The completion has to be callable, as an empty std::function throws when it is called.
  completion(KRMResultCodeSuccess);
}
