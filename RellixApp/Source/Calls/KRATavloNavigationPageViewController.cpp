/*
 * Keeps the navigation bar of a call page in step with the call. The page observes the call and
 * forwards its events to one navigation item, which reads the name, participants and conversation
 * afresh from the call they share. Taps on the bar come back as action names through
 * performAction_withObject(), which answers the one for participants and declines the others.
 * Further pages come from a weakly held opener, so without one those taps have no effect.
 */
#include "RellixApp/Source/Calls/KRATavloNavigationPageViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/UI/Label.h"

namespace {
constexpr int32_t kBackIcon = 12, kBackHighlightedIcon = 13;
constexpr int32_t kChatIcon = 20, kChatHighlightedIcon = 21;
constexpr int32_t kParticipantsIcon = 22, kParticipantsHighlightedIcon = 23;
constexpr float kNarrowInset = 5, kParticipantsInset = 19;
// Negative, to draw the two rows of the title closer together.
constexpr float kTwoRowGap = -4;
const plat::Color kClear{0, 0, 0, 0};
}  // namespace

// The call has to be stored before the two update methods run, as the title is read from it; it
// must not be null.
std::shared_ptr<KRATavloNavigationItem> KRATavloNavigationItem::initForViewController_withTavlo(
    const std::weak_ptr<KRFViewController>& viewController, std::shared_ptr<KRATavloCall> tavlo) {
  std::shared_ptr<KRATavloNavigationItem> item(new KRATavloNavigationItem());
  item->configure("", viewController);
  item->tavlo_ = std::move(tavlo);
  item->item()->setLeftBarButtonItem(item->barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
      KRAImages::imageForIconId(kBackIcon), KRAImages::imageForIconId(kBackHighlightedIcon), kNarrowInset,
      "didSelectBack"));
  // Written to the field directly: setIsSwitchToChatEnabled() returns early when the value is
  // unchanged, and the buttons must be built once even if it stays false.
  item->isSwitchToChatEnabled_ = item->tavlo_->conversation() != nullptr;
  item->updateRightBarButtonItems();
  item->updateNavigationTitle();
  return item;
}

// The custom title view doubles as the state: updateNavigationTitle() sets one for two rows and
// clears it for a single one, so no separate flag can fall out of step.
bool KRATavloNavigationItem::hasTwoRowTitle() const { return item()->titleView() != nullptr; }

// Chooses the form of the title from the number of participants. With three, a new layout holds
// the name above the count; with one or none, the plain title carries the name alone. The layout
// is rebuilt on each call, so changes to name and count need no separate paths.
void KRATavloNavigationItem::updateNavigationTitle() {
  const auto count = static_cast<uint32_t>(tavlo_->participants().size());
  const std::string name = tavlo_->displayName();
  if (count > 1) {
    const plat::Color color = KRAColorForRole(KRAColorRole::kraTavloNavigationBarTitle);
    auto layout = KRFVerticalLayout::layoutWithFrame(plat::Rect{});
    layout->setSubviewSizingMode(KRFSubviewSizingModeFit);
    layout->setVerticalGap(kTwoRowGap);
    layout->setIsCompressedGap(true);
    auto title = plat::Label::labelWithFrame(plat::Rect{});
    title->setText(name);
    title->setFont(KRAFonts::fontForRole(KRAFontRole::kraNavigationBarTitleTwoRow));
    title->setTextColor(color);
    title->setBackgroundColor(kClear);
    auto second = plat::Label::labelWithFrame(plat::Rect{});
    // The count goes in twice: as a number to select the wording for that quantity, and as text to
    // fill the placeholder.
    second->setText(KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::participant_count, count),
                              {std::to_string(count)}));
    second->setFont(KRAFonts::fontForRole(KRAFontRole::kraNavigationBarParticipantCountSecondRow));
    second->setTextColor(color);
    second->setBackgroundColor(kClear);
    layout->addSubview(title);
    layout->addSubview(second);
    // Sized after both labels are in, since the layout has to measure them.
    layout->sizeToFit();
    item()->setTitleView(layout);
  } else {
    // The old two-row view has to go when the count drops from two to one; otherwise it would stay
    // in place with an outdated count and hasTwoRowTitle() would still return true.
    item()->setTitleView(nullptr);
    item()->setTitle(name);
  }
}

// Rebuilds the buttons only on a real change, so repeated conversation updates with the same
// outcome leave the bar alone.
void KRATavloNavigationItem::setIsSwitchToChatEnabled(bool enabled) {
  if (enabled == isSwitchToChatEnabled_) return;
  isSwitchToChatEnabled_ = enabled;
  updateRightBarButtonItems();
}

// Replaces the whole set of right-hand buttons, as the chat button is either in the list or left
// out, not disabled. Of the two actions, the call page answers "didSelectParticipants" itself and
// returns false for "didSelectSwitchToChat".
void KRATavloNavigationItem::updateRightBarButtonItems() {
  auto participants = barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
      KRAImages::imageForIconId(kParticipantsIcon), KRAImages::imageForIconId(kParticipantsHighlightedIcon),
      kParticipantsInset, "didSelectParticipants");
  if (isSwitchToChatEnabled_) {
    auto chat = barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
        KRAImages::imageForIconId(kChatIcon), KRAImages::imageForIconId(kChatHighlightedIcon), kNarrowInset,
        "didSelectSwitchToChat");
    setRightBarButtonItems({chat, participants});
  } else {
    setRightBarButtonItems({participants});
  }
}

// The page and the in-call screen share the same call object. Registration as observer waits until
// the page is owned by a shared pointer, which a constructor could not yet hand out.
std::shared_ptr<KRATavloNavigationPageViewController> KRATavloNavigationPageViewController::initWithTavlo(
    std::shared_ptr<KRATavloCall> tavlo) {
  std::shared_ptr<KRATavloNavigationPageViewController> page(new KRATavloNavigationPageViewController());
  page->tavlo_ = std::move(tavlo);
  page->tavloViewController_ = KRATavloViewController::initWithTavlo(page->tavlo_);
  page->tavlo_->addObserver(page);
  page->addChildViewController(page->tavloViewController_);
  return page;
}

// Creates the item on first use. The observer methods come through here too, so a call event that
// arrives before the bar has asked for its item simply creates it with the current state.
std::shared_ptr<KRATavloNavigationItem> KRATavloNavigationPageViewController::tavloNavigationItem() {
  if (!navigationItem_)
    navigationItem_ = KRATavloNavigationItem::initForViewController_withTavlo(
        self<KRFViewController>(), tavlo_);
  return navigationItem_;
}

std::shared_ptr<plat::NavigationItem> KRATavloNavigationPageViewController::navigationItem() {
  return tavloNavigationItem()->item();
}

void KRATavloNavigationPageViewController::loadView() {
  // The base class runs first, so that the bar it sets up can be coloured below.
  KRFNavigationPageViewController::loadView();
  // The call's own dark bar, whatever the application's look.
  if (auto bar = navigationBar()) {
    bar->setBarTintColor(KRAColorForRole(KRAColorRole::kraTavloNavigationBar));
    bar->setTitleColor(KRAColorForRole(KRAColorRole::kraTavloNavigationBarTitle));
  }
}

void KRATavloNavigationPageViewController::loadContentView() { setContentView(tavloViewController_->view()); }

// The return value tells the sender whether the action was handled. False for everything but
// "didSelectParticipants", so "didSelectBack", for example, is left for someone else to answer.
bool KRATavloNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                     const KRFActionObject&) {
  if (selector == "didSelectParticipants") {
    didSelectParticipants();
    return true;
  }
  return false;
}

// A lite call gets an alert in place of the list. Otherwise the opener must still be alive, the
// page must be inside a navigation controller and the opener must return a page; if one of these
// fails, the tap is ignored.
void KRATavloNavigationPageViewController::didSelectParticipants() {
  if (tavlo_->isTavloLite()) {
    showTavloLiteAlert();
    return;
  }
  auto opener = pageOpener_.lock();
  auto nav = navigationController();
  if (!opener || !nav) return;
  auto page = opener->participantsPageForTavlo(
      tavlo_, self<KRATavloNavigationPageViewController>());
  if (page) nav->pushViewController_animated(page, true);
}

void KRATavloNavigationPageViewController::showTavloLiteAlert() {
  showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(KRAStringId::video_call_lite_add_person_alert_title),
      KRAStrings::stringForId(KRAStringId::video_call_lite_add_person_alert_message),
      KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
}

// Presented over the current page, unlike the participants list, which is pushed onto the
// navigation stack.
void KRATavloNavigationPageViewController::participantsDidSelectAddParticipants() {
  auto opener = pageOpener_.lock();
  if (!opener) return;
  if (auto page = opener->inviteEntitiesPageForTavlo(tavlo_)) presentViewController_animated_completion(page, true, nullptr);
}

// The old and new subjects are ignored: the title is read again from displayName(), so the choice
// of name stays with the call.
void KRATavloNavigationPageViewController::tavlo_didChangeFromSubject_toSubject(const std::shared_ptr<KRMTavlo>&,
                                                                                 const std::optional<std::string>&,
                                                                                 const std::optional<std::string>&) {
  tavloNavigationItem()->updateNavigationTitle();
}

void KRATavloNavigationPageViewController::tavlo_participantEntered_wasLocallyInvited(
    const std::shared_ptr<KRMTavlo>&, const std::shared_ptr<KRMTavloParticipant>&, bool) {
  tavloNavigationItem()->updateNavigationTitle();
}

void KRATavloNavigationPageViewController::tavlo_participantExited(const std::shared_ptr<KRMTavlo>&,
                                                                   const std::shared_ptr<KRMTavloParticipant>&) {
  tavloNavigationItem()->updateNavigationTitle();
}

// Invitations can change the name or the participants the call reports, so the title is refreshed
// as it is for people entering and leaving.
void KRATavloNavigationPageViewController::tavlo_invitedAdditionalEntities(const std::shared_ptr<KRMTavlo>&,
                                                                           const std::vector<KRMEntityRef>&) {
  tavloNavigationItem()->updateNavigationTitle();
}

void KRATavloNavigationPageViewController::tavlo_invitationEndedForEntities(const std::shared_ptr<KRMTavlo>&,
                                                                            const std::vector<KRMEntityRef>&) {
  tavloNavigationItem()->updateNavigationTitle();
}

// The call may gain or lose its conversation while the page is open; the chat button follows
// whether there is one now.
void KRATavloNavigationPageViewController::tavlo_didUpdateAssociatedConversation(const std::shared_ptr<KRMTavlo>&) {
  auto item = tavloNavigationItem();
  item->setIsSwitchToChatEnabled(tavlo_->conversation() != nullptr);
  item->updateNavigationTitle();
}
