#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"

#include <algorithm>

#include "Common/Source/KRMResultCodes.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFActionSheet.h"
#include "Framework/Source/Photos/KRFLightboxViewController.h"
#include "Framework/Source/Pages/KRFMultiPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "RellixApp/Source/Conversations/KRAConversationInvitationParticipantsInfoViewController.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/KeyCommands.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationInvitationControlsViewController.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsNavigationPageViewController.h"
#include "RellixApp/Source/People/KRACircleMembershipNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"

namespace {

constexpr float kLiveTavloBarHeight = 80;
constexpr float kNewEventsBarHeight = 30;
constexpr int32_t kCrossDissolve = 5 << 20;

// The page's content: it lays its parts out whenever its size changes.
class ContentView : public plat::View {
 public:
  static std::shared_ptr<ContentView> make(std::weak_ptr<KRAConversationEventsNavigationPageViewController> page) {
    auto view = plat::View::make<ContentView>(plat::Rect{});
    view->page_ = std::move(page);
    return view;
  }
  void layoutSubviews() override {
    if (auto page = page_.lock()) page->layoutContent();
  }

 protected:
  ContentView() = default;
  friend class plat::View;

 private:
  std::weak_ptr<KRAConversationEventsNavigationPageViewController> page_;
};

}  // namespace

std::shared_ptr<KRAConversationEventsNavigationPageViewController>
KRAConversationEventsNavigationPageViewController::initWithConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  KRMConversation::Ref merged = conversation;
  // The end of the merge chain is the conversation shown.
  for (int i = 0; merged && merged->mergedConversation() && merged->mergedConversation() != merged && i < 16; ++i)
    merged = merged->mergedConversation();
  auto page = initWithModel_liveTavloModel(KRAConversationEventsModelForConversation(merged),
                                           KRAConversationLiveTavloModelForConversation(merged));
  return page;
}

struct KRAConversationEventsNavigationPageViewController::InvitationObserver
    : KRMConversationObserver, KRAConversationInvitationParticipantsInfoViewDelegate {
  std::weak_ptr<KRAConversationEventsNavigationPageViewController> page;
  void conversationChangedMetadata(const ConversationRef&) override {
    if (auto self = page.lock()) self->invitationStateChanged();
  }
  // The large avatar of the invitation's carousel opens the person's profile.
  void participantsInfoViewController_didSelectViewProfileForPerson(
      KRAConversationInvitationParticipantsInfoViewController&, const std::shared_ptr<KRMPerson>& person) override {
    auto self = page.lock();
    auto navigation = self ? self->navigationController() : nullptr;
    if (navigation && person)
      navigation->pushViewController_animated(KRAProfileNavigationPageViewController::initWithPerson(person), true);
  }
};

namespace {
// The add-to-circles page over the chat for the social-network person
// behind a chat person (looked up first when not known yet).
void presentCirclesPageForPerson(const std::weak_ptr<KRFViewController>& weakPage, const std::shared_ptr<KRMPerson>& person,
                                 std::function<void()> didUpdate) {
  auto present = [weakPage, person, didUpdate](const std::shared_ptr<KRMKVexoPerson>& vexoPerson) {
    auto self = weakPage.lock();
    if (!self || !vexoPerson || self->presentedViewController()) return;
    auto circles = KRACircleMembershipNavigationPageViewController::initWithUserClient_forVexoPerson_didUpdateCirclesHandler(
        person->userClient(), vexoPerson, [didUpdate](const std::shared_ptr<KRMKVexoPerson>&) {
          if (didUpdate) didUpdate();
        });
    self->presentViewController_animated_completion(circles, true, nullptr);
  };
  if (auto cached = person->cachedVexoPerson()) return present(cached);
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
  page->conversation_ = model ? model->conversation() : nullptr;
  page->liveTavloViewController_ = KRAConversationLiveTavloViewController::initWithModel(std::move(liveTavlo));
  page->tableViewController_ = KRAConversationEventsTableViewController::initWithModel(std::move(model));
  page->inputViewController_ = KRAConversationEventInputViewController::initWithConversation(page->conversation_);
  page->addChildViewController(page->liveTavloViewController_);
  page->addChildViewController(page->tableViewController_);
  page->addChildViewController(page->inputViewController_);
  if (page->conversation_ && page->conversation_->conversationState() == KRMConversationStateInvited) {
    page->invitationControlsViewController_ =
        KRAConversationInvitationControlsViewController::initWithConversation(page->conversation_);
    page->addChildViewController(page->invitationControlsViewController_);
    page->invitationParticipantsInfoController_ =
        KRAConversationInvitationParticipantsInfoViewController::initWithConversation_entities(
            page->conversation_, page->invitationParticipantPersons());
    page->addChildViewController(page->invitationParticipantsInfoController_);
    page->invitationObserver_ = std::make_shared<InvitationObserver>();
    page->invitationObserver_->page = page;
    page->conversation_->addObserver(page->invitationObserver_);
    page->invitationParticipantsInfoController_->setDelegate(page->invitationObserver_);
    std::weak_ptr<KRFViewController> weakInfoPage = page;
    page->invitationParticipantsInfoController_->setCirclesPageOpener(
        [weakInfoPage](const std::shared_ptr<KRMPerson>& person, std::function<void()> didUpdate) {
          if (person) presentCirclesPageForPerson(weakInfoPage, person, std::move(didUpdate));
        });
  }
  page->tableViewController_->setDelegate(std::static_pointer_cast<KRAConversationEventsTableDelegate>(page));
  std::weak_ptr<KRAConversationEventsNavigationPageViewController> weakPage = page;
  page->notificationBars_ = KRAConversationNotificationBars::barsForConversation_didChange(page->conversation_, [weakPage] {
    if (auto self = weakPage.lock()) self->layoutContent();
  });
  page->setHasKeyboardAdjustedView(true);
  return page;
}

std::shared_ptr<plat::NavigationItem> KRAConversationEventsNavigationPageViewController::navigationItem() {
  if (navigationItem_) return navigationItem_;
  auto item = KRFNavigationItem::initWithTitle_forViewController(
      conversation_ ? conversation_->displayName() : std::string(),
      self<KRFViewController>());
  item->item()->setLeftBarButtonItem(item->barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
      KRAImages::imageForIconId(10), KRAImages::imageForIconId(11), 5, "didSelectBack"));
  navigationItem_ = item->item();
  // The item's buttons send through the item, which must live as long.
  keepItem_ = item;
  updateRightBarButtonItems();
  return navigationItem_;
}

void KRAConversationEventsNavigationPageViewController::updateRightBarButtonItems() {
  if (!navigationItem_ || !keepItem_) return;
  if (conversation_ && conversation_->conversationState() == KRMConversationStateInvited) {
    navigationItem_->setRightBarButtonItems({});
    return;
  }
  // Green while a call is live here, grey otherwise; a spinner while the
  // switch to the call is being prepared.
  const bool live = conversation_ && conversation_->hasActiveTavlo();
  auto call = keepItem_->barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
      KRAImages::imageForIconId(live ? 32 : 30), KRAImages::imageForIconId(live ? 33 : 31), 5, "didSelectSwitchToTavlo");
  call->setEnabled(!isSwitchingToTavlo_);
  auto settings = keepItem_->barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
      KRAImages::imageForIconId(2), KRAImages::imageForIconId(3), 5, "didSelectSettings");
  navigationItem_->setRightBarButtonItems({call, settings});
}

std::vector<std::shared_ptr<KRMPerson>> KRAConversationEventsNavigationPageViewController::invitationParticipantPersons()
    const {
  std::vector<std::shared_ptr<KRMPerson>> persons;
  if (conversation_)
    for (const auto& person : conversation_->participantPersons())
      if (auto known = std::dynamic_pointer_cast<KRMPerson>(person)) persons.push_back(known);
  return persons;
}

void KRAConversationEventsNavigationPageViewController::invitationStateChanged() {
  if (invitationParticipantsInfoController_) invitationParticipantsInfoController_->updateEntities(invitationParticipantPersons());
  updateRightBarButtonItems();
  layoutContent();
}

void KRAConversationEventsNavigationPageViewController::setIsSwitchingToTavlo(bool switching) {
  if (switching == isSwitchingToTavlo_) return;
  isSwitchingToTavlo_ = switching;
  updateRightBarButtonItems();
}

void KRAConversationEventsNavigationPageViewController::loadContentView() {
  auto content = ContentView::make(self<KRAConversationEventsNavigationPageViewController>());
  content->setAutoresizesSubviews(false);
  content->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  content->addSubview(tableViewController_->view());
  content->addSubview(liveTavloViewController_->view());
  content->addSubview(inputViewController_->view());
  if (invitationControlsViewController_) content->addSubview(invitationControlsViewController_->view());
  if (invitationParticipantsInfoController_) content->addSubview(invitationParticipantsInfoController_->view());
  newEventsButton_ = plat::Button::buttonWithType(plat::ButtonType::Custom);
  newEventsButton_->setImage_forState(KRAImages::imageForIconId(71), plat::kControlStateNormal);
  newEventsButton_->setImage_forState(KRAImages::imageForIconId(72), plat::kControlStateHighlighted);
  newEventsButton_->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationNewEventsNotificationBackground));
  newEventsButton_->setImageEdgeInsets(plat::EdgeInsets{0, 0, 0, 10});
  newEventsButton_->setAlpha(0);
  newEventsButton_->setHidden(true);
  newEventsButton_->addTarget_action_forControlEvents(nullptr, "didSelectViewNewEvents", plat::kControlEventTouchDown);
  std::weak_ptr<KRAConversationEventsNavigationPageViewController> weak =
      weakSelf<KRAConversationEventsNavigationPageViewController>();
  newEventsButton_->setActionHandler("didSelectViewNewEvents", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) self->performAction_withObject("didSelectViewNewEvents", nullptr);
  });
  content->addSubview(newEventsButton_);
  for (const auto& bar : notificationBars_->barViews()) content->addSubview(bar);
  setContentView(content);
  // The banner comes and goes with the call: the layout follows it.
  liveTavloViewController_->view();
}

void KRAConversationEventsNavigationPageViewController::layoutContent() {
  auto content = contentView();
  if (!content) return;
  plat::Rect rest = content->bounds();
  auto live = liveTavloViewController_->view();
  if (!live->isHidden()) {
    // Portrait only: in landscape the chat keeps the height.
    const bool landscape = rest.size.width > rest.size.height;
    live->setFrame(landscape ? plat::Rect{} : plat::Rect{rest.origin, {rest.size.width, kLiveTavloBarHeight}});
    if (!landscape) {
      rest.origin.y += kLiveTavloBarHeight;
      rest.size.height -= kLiveTavloBarHeight;
    }
  }
  if (auto bar = notificationBars_ ? notificationBars_->view() : nullptr) {
    const float height = notificationBars_->heightForWidth(rest.size.width);
    bar->setFrame(plat::Rect{rest.origin, {rest.size.width, height}});
    rest.origin.y += height;
    rest.size.height -= height;
  }
  // While invited, the answer strip takes the foot in place of the input
  // bar; otherwise the input bar does, under the table.
  const bool answering = invitationControlsViewController_ && conversation_ &&
                         conversation_->conversationState() == KRMConversationStateInvited;
  if (invitationControlsViewController_) invitationControlsViewController_->view()->setHidden(!answering);
  if (invitationParticipantsInfoController_) {
    // The people of the invitation introduced above the conversation.
    auto info = invitationParticipantsInfoController_->view();
    info->setHidden(!answering);
    if (answering) {
      const float height = std::min(rest.size.height, KRAConversationInvitationParticipantsInfoViewController::kPreferredHeight);
      info->setFrame(plat::Rect{rest.origin, {rest.size.width, height}});
      info->layoutIfNeeded();
      invitationParticipantsInfoController_->viewDidLayoutSubviews();
      rest.origin.y += height;
      rest.size.height -= height;
    }
  }
  auto input = inputViewController_->view();
  input->setHidden(answering);
  if (answering) {
    const float height = KRAConversationInvitationControlsViewController::preferredHeight();
    invitationControlsViewController_->view()->setFrame(
        plat::Rect{{rest.origin.x, rest.origin.y + rest.size.height - height}, {rest.size.width, height}});
    rest.size.height -= height;
  } else {
    const float inputHeight = input->sizeThatFits(rest.size).height;
    input->setFrame(plat::Rect{{rest.origin.x, rest.origin.y + rest.size.height - inputHeight},
                               {rest.size.width, inputHeight}});
    rest.size.height -= inputHeight;
  }
  // A page shorter than its bars (laid out at no size yet) leaves the
  // table no height rather than a negative one, from which it could not
  // tell which row was at its foot.
  rest.size.height = std::max(0.0f, rest.size.height);
  // Through the table's own setter, which keeps its bottom row in place.
  tableViewController_->tableView()->setFrame(rest);
  if (newEventsButton_ && !newEventsButton_->isHidden())
    newEventsButton_->setFrame(plat::Rect{{rest.origin.x, rest.origin.y + rest.size.height - kNewEventsBarHeight},
                                          {rest.size.width, kNewEventsBarHeight}});
}

void KRAConversationEventsNavigationPageViewController::showNotificationForNewEventsCount(uint32_t count) {
  if (!newEventsButton_) return;
  if (count > 0)
    newEventsButton_->setTitle_forState(
        KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::conversation_new_messages_notification, count),
                  {std::to_string(count)}),
        plat::kControlStateNormal);
  const bool show = count > 0;
  if (show == isShowingNewEventsNotificationBar_) return;
  isShowingNewEventsNotificationBar_ = show;
  std::weak_ptr<plat::Button> weak = newEventsButton_;
  if (show) {
    newEventsButton_->setHidden(false);
    layoutContent();
    plat::View::animateWithDuration_animations(0.3, [weak] {
      if (auto button = weak.lock()) button->setAlpha(1);
    });
  } else {
    std::weak_ptr<KRAConversationEventsNavigationPageViewController> page =
        weakSelf<KRAConversationEventsNavigationPageViewController>();
    plat::View::animateWithDuration_animations_completion(
        0.3,
        [weak] {
          if (auto button = weak.lock()) button->setAlpha(0);
        },
        [weak, page](bool) {
          auto self = page.lock();
          auto button = weak.lock();
          // Shown again meanwhile: it stays.
          if (self && button && !self->isShowingNewEventsNotificationBar_) button->setHidden(true);
        });
  }
}

void KRAConversationEventsNavigationPageViewController::viewWillAppear(bool animated) {
  KRFNavigationPageViewController::viewWillAppear(animated);
  layoutContent();
  liveTavloViewController_->updatedTavloForConversation();
  tableViewController_->viewWillAppear(animated);
}

void KRAConversationEventsNavigationPageViewController::viewDidAppear(bool animated) {
  KRFNavigationPageViewController::viewDidAppear(animated);
  layoutContent();
  tableViewController_->viewDidAppear(animated);
  if (auto root = appRootViewController(); root && conversation_) root->conversation_didShow(conversation_, true);
}

void KRAConversationEventsNavigationPageViewController::viewWillDisappear(bool animated) {
  if (auto root = appRootViewController(); root && conversation_) root->conversation_didShow(conversation_, false);
  tableViewController_->viewWillDisappear(animated);
  KRFNavigationPageViewController::viewWillDisappear(animated);
}

void KRAConversationEventsNavigationPageViewController::viewDidDisappear(bool animated) {
  tableViewController_->viewDidDisappear(animated);
  KRFNavigationPageViewController::viewDidDisappear(animated);
}

bool KRAConversationEventsNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                                 const KRFActionObject&) {
  if (selector == "didSelectViewNewEvents") {
    tableViewController_->scrollToNewestEventAnimated(false);
    return true;
  }
  if (selector == "didSelectSettings") {
    didSelectSettings();
    return true;
  }
  return false;
}

void KRAConversationEventsNavigationPageViewController::conversationEventsTable_didSelectViewProfileForPerson(
    KRAConversationEventsTableViewController&, const std::shared_ptr<KRMPerson>& person) {
  auto navigation = navigationController();
  if (!navigation || !person) return;
  navigation->pushViewController_animated(KRAProfileNavigationPageViewController::initWithPerson(person), true);
}

void KRAConversationEventsNavigationPageViewController::didSelectSettings() {
  auto navigation = navigationController();
  if (!navigation || !conversation_) return;
  navigation->pushViewController_animated(
      KRAConversationSettingsNavigationPageViewController::initWithConversation(conversation_), true);
}

void KRAConversationEventsNavigationPageViewController::conversationEventsTable_didSelectFailedToSendEvent(
    KRAConversationEventsTableViewController&, const KRMEventRef& event) {
  std::weak_ptr<KRAConversationEventsNavigationPageViewController> weak =
      weakSelf<KRAConversationEventsNavigationPageViewController>();
  auto sheet = KRFActionSheet::initWithTitle_cancelTitle_destructiveTitle_otherTitles_buttonActionHandler(
      "", KRAStrings::stringForId(KRAStringId::common_cancel),
      KRAStrings::stringForId(KRAStringId::conversation_event_failed_to_send_delete_message_button_title),
      {KRAStrings::stringForId(KRAStringId::conversation_event_failed_to_send_try_again_button_title)},
      [weak, event](KRFActionSheet& shown, int32_t index) {
        auto self = weak.lock();
        if (!self || !self->conversation_) return;
        auto sheet = shown.actionSheet();
        if (index == sheet->destructiveButtonIndex())
          self->conversation_->removeLocalEvent_completionHandler(event, KRMConversation::CodeHandler([](int32_t) {}));
        else if (index != sheet->cancelButtonIndex())
          self->conversation_->resendErroredEvent_completionHandler(event, KRMConversation::CodeHandler([](int32_t) {}));
      });
  showActionSheet(sheet);
}

void KRAConversationEventsNavigationPageViewController::conversationEventsTable_didSelectPhotoAttachment(
    KRAConversationEventsTableViewController&, const std::shared_ptr<KRMPhotoAttachment>& attachment) {
  auto stack = KRFMultiPageViewControllerOf(self<plat::ViewController>());
  if (!stack || !attachment) return;
  std::weak_ptr<KRFMultiPageViewController> weakStack = stack;
  auto lightbox = KRFLightboxViewController::initWithPhotoAttachment_completion(
      attachment, [weakStack](KRFLightboxViewController& shown) {
        if (auto s = weakStack.lock())
          s->removeViewController_withTransitionOption_completion(
              std::static_pointer_cast<plat::ViewController>(shown.shared_from_this()), kCrossDissolve, nullptr);
      });
  stack->setFrontViewController_withTransitionOption_completion(lightbox, kCrossDissolve, nullptr);
}

void KRAConversationEventsNavigationPageViewController::conversationEventsTableNewEventsCountChanged(
    KRAConversationEventsTableViewController& table) {
  if (isViewLoaded()) showNotificationForNewEventsCount(table.newEventsCount());
}

void KRAConversationEventsNavigationPageViewController::conversationEventsTable_didSelectLinkWithURL(
    KRAConversationEventsTableViewController&, const std::string& URL) {
  // The root opens it, asking first for a link of the application's own
  // scheme (a message's link must never run an action unasked).
  if (auto root = appRootViewController()) root->openOutgoingURL(plat::URL::URLWithString(URL));
}

std::shared_ptr<KRATileHostNavigationPageViewController> KRATileHostNavigationPageViewController::initWithConversation_doneURL(
    const std::shared_ptr<KRMConversation>& conversation, const plat::URL& doneURL) {
  std::shared_ptr<KRATileHostNavigationPageViewController> host(new KRATileHostNavigationPageViewController());
  host->conversation_ = conversation;
  host->doneURL_ = doneURL;
  auto chat = KRAConversationEventsNavigationPageViewController::initWithConversation(conversation);
  host->chatRootViewController_ = chat;
  host->chatViewController_ = KRFNavigationController::initWithRootViewController(chat);
  host->setFrontViewController(host->chatViewController_);
  return host;
}

bool KRATileHostNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                       const KRFActionObject&) {
  if (selector == "didSelectSwitchToTavlo") {
    didSelectSwitchToTavlo();
    return true;
  }
  if (selector == "didSelectSwitchToChat") {
    didSelectSwitchToChat();
    return true;
  }
  if (selector == "didSelectExitTavlo") {
    didSelectExitTavlo();
    return true;
  }
  if (selector == "didSelectBack") {
    if (doneURL_.isValid()) {
      if (auto root = appRootViewController()) root->resumeURL(doneURL_);
    }
    if (auto nav = navigationController()) nav->popViewControllerAnimated(!doneURL_.isValid());
    return true;
  }
  return false;
}
