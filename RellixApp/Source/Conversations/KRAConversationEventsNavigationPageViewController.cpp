/*
 * Joins the parts of a chat page: it owns the child controllers for table, input, live banner and
 * invitation, and passes news and taps between them, the model, the navigation item and the page
 * view. Model news enters through one observer object and ends in the same few steps: update the
 * navigation item, lay out, choose the notification bar. The navigation item and the view come
 * into being later than the page, so code that updates them checks for them first. The
 * conversation held is the end of its merge chain, and replacing it moves the observation along
 * with it. Taps arrive as selector names or delegate calls and lead to other pages, sheets or the
 * lightbox.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"

#include <algorithm>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Controls/KRFActionSheet.h"
#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Photos/KRFLightboxViewController.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/KeyCommands.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationInvitationControlsViewController.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsNavigationPageViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationItem.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageView.h"
#include "RellixApp/Source/People/KRACircleMembershipNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"

namespace {

constexpr int32_t kCrossDissolve = 5 << 20;
// A chain of merges longer than this is a loop in the model's data.
constexpr int kMaxMergeChain = 16;

// If A merged into B and B into C, the answer is C for any of the three. Null gives null, and a
// conversation merged into itself ends the walk. A ring such as A to B to A is left after 16
// steps, with a valid conversation though not a true end.
KRMConversation::Ref endOfMergeChain(KRMConversation::Ref conversation) {
  for (int i = 0; conversation && i < kMaxMergeChain; ++i) {
    auto merged = conversation->mergedConversation();
    if (!merged || merged == conversation) break;
    conversation = merged;
  }
  return conversation;
}

// Whether `a` and `b` are the same object, whatever their pointer types.
template <class A, class B>
bool sameObject(const std::shared_ptr<A>& a, const std::shared_ptr<B>& b) {
  // Compares the owners of the pointers and not their addresses. One object can have different
  // addresses through different base classes, and one side here is a pointer to void. Two nulls do
  // not count as the same.
  return a && b && !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

// The page's ears on the model, held weakly by what they observe.
struct KRAConversationEventsNavigationPageViewController::Observer : KRMConversationObserver, KRMUserClientObserver {
  // Weak because the page owns the observer; a strong pointer would keep both alive for good. Each
  // callback locks it first, so news that arrives after the page is gone is dropped.
  std::weak_ptr<KRAConversationEventsNavigationPageViewController> page;
  void conversationChangedMetadata(const ConversationRef&) override {
    if (auto self = page.lock()) self->conversationChangedMetadata();
  }
  void conversation_receivedNewEvent(const ConversationRef&, const KRMEventRef& event) override {
    if (auto self = page.lock()) self->conversation_receivedNewEvent(event);
  }
  void conversationMerged(const ConversationRef& conversation) override {
    if (auto self = page.lock()) self->conversationMerged(conversation);
  }
  // The entity comes without a type, and the page compares it by ownership with the conversation's
  // persons.
  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>&,
                                                 const std::shared_ptr<void>& entity) override {
    if (auto self = page.lock()) self->userClient_locallyChangedBlockedForEntity(entity);
  }
};

std::shared_ptr<KRAConversationEventsNavigationPageViewController>
KRAConversationEventsNavigationPageViewController::initWithConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  // The end of the merge chain is the conversation shown.
  auto shown = endOfMergeChain(conversation);
  // Both models are built over the same end of the chain, so that table and banner speak of one
  // conversation.
  return initWithModel_liveTavloModel(KRAConversationEventsModelForConversation(shown),
                                      KRAConversationLiveTavloModelForConversation(shown));
}

namespace {
// The add-to-circles page over the chat for the social-network person
// behind a chat person (looked up first when not known yet).
void presentCirclesPageForPerson(const std::weak_ptr<KRFViewController>& weakPage, const std::shared_ptr<KRMPerson>& person,
                                 std::function<void()> didUpdate) {
  // Everything is captured by value because the lookup may answer long after this function
  // returned. The page may then be gone or already presenting something, for instance after a
  // second tap; in both cases nothing is shown.
  auto present = [weakPage, person, didUpdate](const std::shared_ptr<KRMKVexoPerson>& vexoPerson) {
    auto self = weakPage.lock();
    if (!self || !vexoPerson || self->presentedViewController()) return;
    auto circles = KRACircleMembershipNavigationPageViewController::initWithUserClient_forVexoPerson_didUpdateCirclesHandler(
        person->userClient(), vexoPerson, [didUpdate](const std::shared_ptr<KRMKVexoPerson>&) {
          if (didUpdate) didUpdate();
        });
    self->presentViewController_animated_completion(circles, true, nullptr);
  };
  // A person already known is presented at once, without a lookup.
  if (auto cached = person->cachedVexoPerson()) return present(cached);
  // A failed lookup ends here quietly; no page and no message appears.
  person->vexoPersonWithCompletionHandler([present](int32_t code, std::shared_ptr<KRMKVexoPerson> found) {
    if (KRMIsSuccessResultCode(code)) present(found);
  });
}
}  // namespace

std::shared_ptr<KRAConversationEventsNavigationPageViewController>
KRAConversationEventsNavigationPageViewController::initWithModel_liveTavloModel(
    std::shared_ptr<KRAConversationEventsModel> model, std::shared_ptr<KRAConversationLiveTavloModel> liveTavlo) {
  std::shared_ptr<KRAConversationEventsNavigationPageViewController> page(
      new KRAConversationEventsNavigationPageViewController());
  // The observer has to exist before setConversation, since observe() returns without registering
  // when there is none.
  page->observer_ = std::make_shared<Observer>();
  page->observer_->page = page;
  // Comes before the children, as the input bar and the invitation parts are built from
  // conversation_. It also has to read the model before the table controller takes it over by
  // move.
  page->setConversation(model ? model->conversation() : nullptr);
  page->liveTavloViewController_ = KRAConversationLiveTavloViewController::initWithModel(std::move(liveTavlo));
  page->tableViewController_ = KRAConversationEventsTableViewController::initWithModel(std::move(model));
  page->inputViewController_ = KRAConversationEventInputViewController::initWithConversation(page->conversation_);
  page->addChildViewController(page->liveTavloViewController_);
  page->addChildViewController(page->tableViewController_);
  page->addChildViewController(page->inputViewController_);
  // Decided once, at construction. For a conversation that is not an invitation now, these
  // controllers stay null and the view getters further down return null.
  if (page->conversation_ && page->conversation_->conversationState() == KRMConversationStateInvited) {
    page->invitationControlsViewController_ =
        KRAConversationInvitationControlsViewController::initWithConversation(page->conversation_);
    page->addChildViewController(page->invitationControlsViewController_);
    page->invitationParticipantsInfoController_ =
        KRAConversationInvitationParticipantsInfoViewController::initWithConversation_entities(
            page->conversation_, page->invitationParticipantPersons());
    page->addChildViewController(page->invitationParticipantsInfoController_);
    page->invitationParticipantsInfoController_->setDelegate(
        std::static_pointer_cast<KRAConversationInvitationParticipantsInfoViewDelegate>(page));
    // The page owns the controller that keeps this handler, so a strong pointer would make a ring
    // of ownership.
    std::weak_ptr<KRFViewController> weakInfoPage = page;
    page->invitationParticipantsInfoController_->setCirclesPageOpener(
        [weakInfoPage](const std::shared_ptr<KRMPerson>& person, std::function<void()> didUpdate) {
          if (person) presentCirclesPageForPerson(weakInfoPage, person, std::move(didUpdate));
        });
  }
  page->tableViewController_->setDelegate(std::static_pointer_cast<KRAConversationEventsTableDelegate>(page));
  page->setHasKeyboardAdjustedView(true);
  return page;
}

// Takes the observer off the conversation and the user client. The weak pointer to the page has
// already expired here, so a callback during this call finds no page.
KRAConversationEventsNavigationPageViewController::~KRAConversationEventsNavigationPageViewController() {
  observe(false);
}

// Start and stop work on whatever conversation_ is at the time, so a stop must run before that
// member changes.
void KRAConversationEventsNavigationPageViewController::observe(bool start) {
  if (!conversation_ || !observer_) return;
  if (!start) {
    conversation_->removeObserver(observer_);
    // The client is remembered from the start call, so the observer is removed from the very one
    // it was added to.
    if (userClient_) userClient_->removeObserver(observer_);
    userClient_.reset();
    return;
  }
  conversation_->addObserver(observer_);
  // If the conversation's client is of another type, the cast gives null and the page works
  // without news of local blocking.
  userClient_ = std::dynamic_pointer_cast<KRMUserClient>(conversation_->userClient());
  if (userClient_) userClient_->addObserver(observer_);
}

// Serves construction as well as a later merge. During construction there is no navigation item,
// invitation part or view, and the checks below skip them.
void KRAConversationEventsNavigationPageViewController::setConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  auto shown = endOfMergeChain(conversation);
  if (shown == conversation_) return;
  // The order matters: stop on the old conversation, replace it, start on the new one. Replacing
  // first would leave the observer registered with the old one.
  observe(false);
  conversation_ = shown;
  observe(true);
  if (navigationItem_) navigationItem_->setConversation(conversation_);
  if (invitationParticipantsInfoController_) invitationParticipantsInfoController_->updateEntities(invitationParticipantPersons());
  if (auto view = navigationPageView()) {
    // Layout goes first because it decides whether the invitation shows and puts the bar's slot in
    // place, from where the bar may then slide.
    relayout();
    // Slides only while the page is on screen; otherwise the bar is simply there or not when the
    // page appears.
    view->updateNotificationBarAnimated(hasAppeared());
  }
}

// This getter and the four after it give null when their controller does not exist. For the two
// invitation views that is the usual case, so their users check.
std::shared_ptr<KRFTableView> KRAConversationEventsNavigationPageViewController::tableView() const {
  return tableViewController_ ? tableViewController_->tableView() : nullptr;
}
std::shared_ptr<plat::View> KRAConversationEventsNavigationPageViewController::eventInputView() const {
  return inputViewController_ ? inputViewController_->view() : nullptr;
}
std::shared_ptr<plat::View> KRAConversationEventsNavigationPageViewController::liveTavloView() const {
  return liveTavloViewController_ ? liveTavloViewController_->view() : nullptr;
}
std::shared_ptr<plat::View> KRAConversationEventsNavigationPageViewController::invitationControlsView() const {
  return invitationControlsViewController_ ? invitationControlsViewController_->view() : nullptr;
}
std::shared_ptr<plat::View> KRAConversationEventsNavigationPageViewController::invitationParticipantsInfoView() const {
  return invitationParticipantsInfoController_ ? invitationParticipantsInfoController_->view() : nullptr;
}

std::shared_ptr<KRAConversationEventsNavigationPageView> KRAConversationEventsNavigationPageViewController::navigationPageView()
    const {
  // Null until the view is loaded, and callers then have nothing to update. Loading sets the
  // notification bar from the conversation as it is at that time.
  return isViewLoaded() ? std::dynamic_pointer_cast<KRAConversationEventsNavigationPageView>(contentView()) : nullptr;
}

std::shared_ptr<KRAConversationEventsNavigationItem> KRAConversationEventsNavigationPageViewController::eventsNavigationItem() {
  // Made on first request. Updates that came before are not lost, because the item reads the
  // conversation and the switching flag when it is built.
  if (!navigationItem_)
    navigationItem_ = KRAConversationEventsNavigationItem::initWithConversation_forViewController(
        conversation_, weakSelf<KRAConversationEventsNavigationPageViewController>());
  return navigationItem_;
}

std::shared_ptr<plat::NavigationItem> KRAConversationEventsNavigationPageViewController::navigationItem() {
  return eventsNavigationItem()->item();
}

std::vector<std::shared_ptr<KRMPerson>> KRAConversationEventsNavigationPageViewController::invitationParticipantPersons()
    const {
  std::vector<std::shared_ptr<KRMPerson>> persons;
  if (conversation_)
    for (const auto& person : conversation_->participantPersons())
      if (auto known = std::dynamic_pointer_cast<KRMPerson>(person)) persons.push_back(known);
  return persons;
}

void KRAConversationEventsNavigationPageViewController::setIsSwitchingToTavlo(bool switching) {
  if (switching == isSwitchingToTavlo_) return;
  // Set before the item is updated, since the item asks the page for this flag when it chooses
  // between spinner and call glyph.
  isSwitchingToTavlo_ = switching;
  if (navigationItem_) navigationItem_->updateRightBarButtonItems();
}

void KRAConversationEventsNavigationPageViewController::loadContentView() {
  auto content = KRAConversationEventsNavigationPageView::initWithViewController(
      self<KRAConversationEventsNavigationPageViewController>());
  // Called on the new view directly, as navigationPageView() cannot find it until setContentView
  // has run. Without animation, the page opens with its bar already in place.
  content->updateNotificationBarAnimated(false);
  setContentView(content);
}

void KRAConversationEventsNavigationPageViewController::layoutContent() { relayout(); }

// Lays out immediately and not at the next pass, so a caller that goes on to animate starts from
// settled frames.
void KRAConversationEventsNavigationPageViewController::relayout() {
  if (auto view = navigationPageView()) {
    view->setNeedsLayout();
    view->layoutIfNeeded();
  }
}

std::shared_ptr<plat::Button> KRAConversationEventsNavigationPageViewController::newEventsButton() const {
  auto view = navigationPageView();
  return view ? view->newEventsNotificationBarView() : nullptr;
}

bool KRAConversationEventsNavigationPageViewController::isShowingNewEventsBar() const {
  auto view = navigationPageView();
  // Without a loaded view the answer is false.
  return view && view->isShowingNewEventsNotificationBar();
}

void KRAConversationEventsNavigationPageViewController::showNotificationForNewEventsCount(uint32_t count) {
  if (auto view = navigationPageView()) view->showNotificationForNewEventsCount(count);
}

// The news does not say what changed, so everything drawn from the conversation is refreshed. When
// an invitation is accepted, for instance, the right buttons appear, the layout removes the
// invitation parts and brings back the input bar, and the notification bar is chosen again.
void KRAConversationEventsNavigationPageViewController::conversationChangedMetadata() {
  if (navigationItem_) {
    navigationItem_->updateRightBarButtonItems();
    navigationItem_->updateNavigationTitle();
  }
  if (invitationParticipantsInfoController_) invitationParticipantsInfoController_->updateEntities(invitationParticipantPersons());
  if (auto view = navigationPageView()) {
    relayout();
    view->updateNotificationBarAnimated(hasAppeared());
  }
}

void KRAConversationEventsNavigationPageViewController::conversation_receivedNewEvent(const KRMEventRef& event) {
  // Ordinary messages stop here; only call events touch the bar at the top and the layout.
  if (!isViewLoaded() || !event || event->eventType() != KRMConversationEventTypeTavlo) return;
  // The call glyph's colour follows the live call, and the banner may come
  // or go.
  if (navigationItem_) navigationItem_->updateRightBarButtonItems();
  relayout();
}

void KRAConversationEventsNavigationPageViewController::conversationMerged(
    const std::shared_ptr<KRMConversation>& conversation) {
  // It does not matter which end of the merge is passed in, since setConversation follows the
  // chain. If A merged into B, both A and B lead to B.
  setConversation(conversation);
}

// Reacts only if the entity is one of this conversation's participants; blocking someone else
// leaves the page alone. The bar and the enabled state of the buttons both depend on blocking, so
// both are updated.
void KRAConversationEventsNavigationPageViewController::userClient_locallyChangedBlockedForEntity(
    const std::shared_ptr<void>& entity) {
  auto view = navigationPageView();
  if (!view || !conversation_) return;
  const auto persons = conversation_->participantPersons();
  if (std::none_of(persons.begin(), persons.end(), [&](const auto& person) { return sameObject(person, entity); }))
    return;
  view->updateNotificationBarAnimated(true);
  if (navigationItem_) navigationItem_->updateRightBarButtonItemEnabledStates();
}

// The table's appearance calls are forwarded by hand in this and the next three methods. The base
// class comes first on the way in and last on the way out.
void KRAConversationEventsNavigationPageViewController::viewWillAppear(bool animated) {
  KRFNavigationPageViewController::viewWillAppear(animated);
  layoutContent();
  liveTavloViewController_->updatedTavloForConversation();
  tableViewController_->viewWillAppear(animated);
}

void KRAConversationEventsNavigationPageViewController::viewDidAppear(bool animated) {
  KRFNavigationPageViewController::viewDidAppear(animated);
  // From here on, changes of the notification bar are animated.
  hasAppeared_ = true;
  layoutContent();
  tableViewController_->viewDidAppear(animated);
  // Tells the root which conversation is on screen. The matching call with false is in
  // viewWillDisappear, before the table is told.
  if (auto root = appRootViewController(); root && conversation_) root->conversation_didShow(conversation_, true);
}

void KRAConversationEventsNavigationPageViewController::viewWillDisappear(bool animated) {
  if (auto root = appRootViewController(); root && conversation_) root->conversation_didShow(conversation_, false);
  tableViewController_->viewWillDisappear(animated);
  KRFNavigationPageViewController::viewWillDisappear(animated);
}

void KRAConversationEventsNavigationPageViewController::viewDidDisappear(bool animated) {
  // Bar changes made while the page is covered are no longer animated.
  hasAppeared_ = false;
  tableViewController_->viewDidDisappear(animated);
  KRFNavigationPageViewController::viewDidDisappear(animated);
}

// Receives taps by name: the new-messages bar sends the first one, the settings button the second.
// For other names, such as the back button's, the answer is false, which tells the caller that
// nothing was done here.
bool KRAConversationEventsNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                                 const KRFActionObject&) {
  if (selector == "didSelectViewNewEvents") {
    // Jumps straight to the newest event without scrolling through what lies between.
    tableViewController_->scrollToNewestEventAnimated(false);
    return true;
  }
  if (selector == "didSelectSettings") {
    didSelectSettings();
    return true;
  }
  return false;
}

// Shared by the table and the invitation's people. Without a navigation controller or a person the
// tap does nothing.
void KRAConversationEventsNavigationPageViewController::pushProfileForPerson(const std::shared_ptr<KRMPerson>& person) {
  auto navigation = navigationController();
  if (!navigation || !person) return;
  navigation->pushViewController_animated(KRAProfileNavigationPageViewController::initWithPerson(person), true);
}

void KRAConversationEventsNavigationPageViewController::conversationEventsTable_didSelectViewProfileForPerson(
    KRAConversationEventsTableViewController&, const std::shared_ptr<KRMPerson>& person) {
  pushProfileForPerson(person);
}

void KRAConversationEventsNavigationPageViewController::participantsInfoViewController_didSelectViewProfileForPerson(
    KRAConversationInvitationParticipantsInfoViewController&, const std::shared_ptr<KRMPerson>& person) {
  pushProfileForPerson(person);
}

void KRAConversationEventsNavigationPageViewController::didSelectSettings() {
  auto navigation = navigationController();
  if (!navigation || !conversation_) return;
  navigation->pushViewController_animated(
      KRAConversationSettingsNavigationPageViewController::initWithConversation(conversation_), true);
}

void KRAConversationEventsNavigationPageViewController::conversationEventsTable_didSelectFailedToSendEvent(
    KRAConversationEventsTableViewController&, const KRMEventRef& event) {
  // The sheet can outlast the page, so its handler holds the page weakly but keeps its own copy of
  // the event reference.
  std::weak_ptr<KRAConversationEventsNavigationPageViewController> weak =
      weakSelf<KRAConversationEventsNavigationPageViewController>();
  auto sheet = KRFActionSheet::initWithTitle_cancelTitle_destructiveTitle_otherTitles_buttonActionHandler(
      "", KRAStrings::stringForId(KRAStringId::common_cancel),
      KRAStrings::stringForId(KRAStringId::conversation_event_failed_to_send_delete_message_button_title),
      {KRAStrings::stringForId(KRAStringId::conversation_event_failed_to_send_try_again_button_title)},
      [weak, event](KRFActionSheet& shown, int32_t index) {
        auto self = weak.lock();
        // The conversation is read at the time of the tap. If a merge happened while the sheet was
        // open, the request goes to the conversation now shown.
        if (!self || !self->conversation_) return;
        auto sheet = shown.actionSheet();
        // The sheet has three buttons: delete is the destructive one, cancel does nothing, and any
        // other index can only be the single extra title, try again. Both requests ignore their
        // result code.
        if (index == sheet->destructiveButtonIndex())
          self->conversation_->removeLocalEvent_completionHandler(event, KRMConversation::CodeHandler([](int32_t) {}));
        else if (index != sheet->cancelButtonIndex())
          self->conversation_->resendErroredEvent_completionHandler(event, KRMConversation::CodeHandler([](int32_t) {}));
      });
  showActionSheet(sheet);
}

void KRAConversationEventsNavigationPageViewController::conversationEventsTable_didSelectPhotoAttachment(
    KRAConversationEventsTableViewController&, const std::shared_ptr<KRMPhotoAttachment>& attachment) {
  // The lightbox is laid over the whole page stack and not pushed as a chat page, so without such
  // a stack there is nowhere to show it.
  auto stack = KRFMultiPageViewControllerOf(self<plat::ViewController>());
  if (!stack || !attachment) return;
  // The stack keeps the lightbox, and the lightbox keeps this handler; a strong pointer back to
  // the stack would close the ring.
  std::weak_ptr<KRFMultiPageViewController> weakStack = stack;
  auto lightbox = KRFLightboxViewController::initWithPhotoAttachment_completion(
      attachment, [weakStack](KRFLightboxViewController& shown) {
        if (auto s = weakStack.lock())
          s->removeViewController_withTransitionOption_completion(
              std::static_pointer_cast<plat::ViewController>(shown.shared_from_this()), kCrossDissolve, nullptr);
      });
  stack->setFrontViewController_withTransitionOption_completion(lightbox, kCrossDissolve, nullptr);
}

// The count is read from the table at each change, and 0 fades the bar out. Changes before the
// view is loaded are skipped.
void KRAConversationEventsNavigationPageViewController::conversationEventsTableNewEventsCountChanged(
    KRAConversationEventsTableViewController& table) {
  if (isViewLoaded()) showNotificationForNewEventsCount(table.newEventsCount());
}

// The URL is made from the text of the link here, and without a root controller the tap has no
// effect.
void KRAConversationEventsNavigationPageViewController::conversationEventsTable_didSelectLinkWithURL(
    KRAConversationEventsTableViewController&, const std::string& URL) {
  // The root opens it, asking first for a link of the application's own
  // scheme (a message's link must never run an action unasked).
  if (auto root = appRootViewController()) root->openOutgoingURL(plat::URL::URLWithString(URL));
}
