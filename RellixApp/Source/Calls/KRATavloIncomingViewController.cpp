/*
 * Shows one incoming invite, rings for it and sends a single answer. loadView builds the views and
 * then hands them to the outlet setters, which fill them from the invite; the outlets are weak, so
 * the view tree has to keep the views alive. viewDidAppear starts the ring and the time-out, and
 * both buttons and the time-out end in answer(), which lets only the first one through. Layout
 * takes two passes: layoutCard places everything by fixed sizes, then viewDidLayoutSubviews fits
 * the circles line and the avatar row to the room left and chooses between the two avatar sizes.
 */
#include "RellixApp/Source/Calls/KRATavloIncomingViewController.h"

#include <algorithm>

#include "Common/Source/KRCAsyncQueues.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Model/Source/Implementation/Tavlos/KRMTavlos.h"
#include "RellixApp/Source/Calls/KRASoundPlayer.h"
#include "RellixApp/Source/Calls/KRATavloCall.h"

namespace {

constexpr int32_t kSuccess = 0;
constexpr int32_t kAvatarTypePerson = 0;
// Smallest participant count that makes a group: a conversation with 1 gets the one-to-one look,
// with 2 the group look.
constexpr size_t kGroupParticipants = 2;

// The card's positions (the screen's own look).
constexpr float kCardMargin = 20;
constexpr float kCardMaxWidth = 320;
constexpr float kCardMaxHeight = 440;
constexpr float kPadding = 15;
constexpr float kTitleHeight = 22;
constexpr float kLargeAvatarSide = 120;
constexpr float kSmallAvatarSide = 64;
constexpr float kAvatarRowHeight = 44;
constexpr float kNameHeight = 26;
constexpr float kDetailHeight = 20;
constexpr float kButtonHeight = 44;
constexpr float kButtonCornerRadius = 3;
constexpr float kGap = 8;
const plat::Color kWhite{1, 1, 1, 1};
const plat::Color kClear{0, 0, 0, 0};

std::shared_ptr<plat::Label> makeLabel(KRAFontRole font, const plat::Rect& frame) {
  auto label = plat::Label::labelWithFrame(frame);
  label->setFont(KRAFonts::fontForRole(font));
  label->setTextAlignment(plat::TextAlignment::Center);
  label->setBackgroundColor(kClear);
  return label;
}

// The action is looked up by name, so it must match a name given to setActionHandler when the
// controller is made: "accept" or "decline".
std::shared_ptr<plat::Button> makeButton(KRAColorRole background, const std::shared_ptr<plat::Responder>& target,
                                         const std::string& action) {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  button->setTitleColor_forState(kWhite, plat::kControlStateNormal);
  button->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraInvitationButtonTitle));
  button->setBackgroundColor(KRAColorForRole(background));
  button->layer()->setCornerRadius(kButtonCornerRadius);
  button->addTarget_action_forControlEvents(target, action, plat::kControlEventTouchUpInside);
  return button;
}

}  // namespace

std::shared_ptr<KRATavloIncomingViewController> KRATavloIncomingViewController::initWithTavloInvite_onAccept(
    std::shared_ptr<KRMTavloInvite> tavloInvite, AcceptBlock onAccept) {
  return initWithTavloInvite_onAccept_services(std::move(tavloInvite), std::move(onAccept),
                                               KRATavloIncomingModelServices());
}

std::shared_ptr<KRATavloIncomingViewController> KRATavloIncomingViewController::initWithTavloInvite_onAccept_services(
    std::shared_ptr<KRMTavloInvite> tavloInvite, AcceptBlock onAccept,
    std::shared_ptr<KRATavloIncomingServices> services) {
  // The constructor is protected, which rules out make_shared here; the shared_ptr must exist
  // before the weak pointer below can be taken.
  std::shared_ptr<KRATavloIncomingViewController> controller(new KRATavloIncomingViewController());
  controller->tavloInvite_ = std::move(tavloInvite);
  controller->onAccept_ = std::move(onAccept);
  controller->services_ = std::move(services);
  // The controller stores these handlers itself. A strong capture would make it own itself, and
  // its destructor, which silences the ring, would not run.
  std::weak_ptr<KRATavloIncomingViewController> weak = controller;
  controller->setActionHandler("accept", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto me = weak.lock()) me->accept();
  });
  controller->setActionHandler("decline", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto me = weak.lock()) me->decline();
  });
  return controller;
}

// A screen that goes away unanswered falls silent but sends no status; that is left to answer().
KRATavloIncomingViewController::~KRATavloIncomingViewController() {
  // Only this screen's own ring: an answered screen has stopped it already,
  // and a call's sounds may have taken the player since.
  if (!hasAnswered_ && KRASoundPlayer::sharedInstance().currentSound() == KRASoundIncomingRing)
    KRASoundPlayer::sharedInstance().stopSound();
}

// Counts the raw list, including the inviter and null entries that otherParticipants() leaves out.
// With the inviter and one other person listed the call is a group, yet just one avatar is shown
// in the row. A missing invite or conversation counts as one-to-one.
bool KRATavloIncomingViewController::isGroupTavlo() const {
  auto conversation = tavloInvite_ ? tavloInvite_->conversation() : nullptr;
  return conversation && conversation->participants().size() >= kGroupParticipants;
}

std::vector<KRMPersonRef> KRATavloIncomingViewController::otherParticipants() const {
  std::vector<KRMPersonRef> persons;
  auto conversation = tavloInvite_ ? tavloInvite_->conversation() : nullptr;
  if (!conversation) return persons;
  const KRMPersonRef& inviter = tavloInvite_->inviter();
  for (const auto& participant : conversation->participants()) {
    // Participants without a person have nothing to show and are passed over, so callers may use
    // the returned persons without a null check.
    if (!participant || !participant->person()) continue;
    const KRMPersonRef& person = participant->person();
    // The same person may come as two objects, so the ids are compared when the pointers differ.
    // Without an inviter nobody is left out.
    if (person == inviter || (inviter && person->personId() == inviter->personId())) continue;
    persons.push_back(person);
  }
  return persons;
}

void KRATavloIncomingViewController::loadView() {
  // The screen's interface: every view made at its first frame, then handed
  // to its outlet, as the interface file's loading would.
  auto root = plat::View::viewWithFrame(plat::Rect{{0, 0}, {kCardMaxWidth, kCardMaxHeight}});
  root->setBackgroundColor(KRAColorForRole(KRAColorRole::kraTavloOverlayBackground));
  auto card = plat::View::viewWithFrame(plat::Rect{{0, 0}, {kCardMaxWidth, kCardMaxHeight}});
  card->setBackgroundColor(kWhite);
  card->setClipsToBounds(true);
  root->addSubview(card);
  auto title = makeLabel(KRAFontRole::kraConversationNameForRead, plat::Rect{});
  card->addSubview(title);
  auto avatarContainer = plat::View::viewWithFrame(plat::Rect{});
  avatarContainer->setBackgroundColor(kClear);
  card->addSubview(avatarContainer);
  auto avatar = KRFAvatarView::avatarViewWithFrame(plat::Rect{{0, 0}, {kLargeAvatarSide, kLargeAvatarSide}});
  avatarContainer->addSubview(avatar);
  auto avatarSmall = KRFAvatarView::avatarViewWithFrame(plat::Rect{{0, 0}, {kSmallAvatarSide, kSmallAvatarSide}});
  avatarContainer->addSubview(avatarSmall);
  // The height matters before any layout: setParticipantAvatarsView takes it as the side of the
  // participants' avatars.
  auto scroller = plat::ScrollView::scrollViewWithFrame(plat::Rect{{0, 0}, {kCardMaxWidth, kAvatarRowHeight}});
  scroller->setShowsHorizontalScrollIndicator(false);
  scroller->setShowsVerticalScrollIndicator(false);
  scroller->setAlwaysBounceHorizontal(true);
  avatarContainer->addSubview(scroller);
  auto avatarRow = KRFHorizontalLayout::layoutWithFrame(plat::Rect{{0, 0}, {0, kAvatarRowHeight}});
  scroller->addSubview(avatarRow);
  auto inviterName = makeLabel(KRAFontRole::kraTavloControlsParticipantName, plat::Rect{});
  card->addSubview(inviterName);
  auto participantNames = makeLabel(KRAFontRole::kraEntityButtonName, plat::Rect{});
  participantNames->setTextColor(KRAColorForRole(KRAColorRole::kraTavloStatusMessageText));
  card->addSubview(participantNames);
  auto circlesRow = KRFHorizontalLayout::layoutWithFrame(plat::Rect{{0, 0}, {0, kDetailHeight}});
  card->addSubview(circlesRow);
  auto circles = makeLabel(KRAFontRole::kraEntityButtonName, plat::Rect{});
  circles->setTextColor(KRAColorForRole(KRAColorRole::kraTavloStatusMessageText));
  circlesRow->addSubview(circles);
  // Needs a controller already owned by a shared_ptr, as the init methods provide.
  auto self = shared_from_this();
  auto declineButton = makeButton(KRAColorRole::kraInvitationDeclineButtonBackground, self, "decline");
  card->addSubview(declineButton);
  auto acceptButton = makeButton(KRAColorRole::kraInvitationAcceptButtonBackground, self, "accept");
  card->addSubview(acceptButton);
  // From here the controller holds the root and, through it, the views. The weak outlets set below
  // depend on that once the local pointers are gone.
  setView(root);

  setContainerView(card);
  setTitleLabel(title);
  setAvatarContainerView(avatarContainer);
  setAvatarView(avatar);
  setAvatarSmallView(avatarSmall);
  // Must come before setParticipantAvatarsView, which reads the scroller's height through this
  // outlet and would otherwise make avatars with side 0.
  setParticipantAvatarsScrollView(scroller);
  setParticipantAvatarsView(avatarRow);
  setInviterNameLabel(inviterName);
  setParticipantNamesLabel(participantNames);
  setInviterCirclesView(circlesRow);
  setInviterCirclesLabel(circles);
  setDeclineButton(declineButton);
  setAcceptButton(acceptButton);
}

void KRATavloIncomingViewController::setContainerView(const std::shared_ptr<plat::View>& view) {
  containerView_ = view;
  if (view) view->layer()->setCornerRadius(kContainerCornerRadius);
}

void KRATavloIncomingViewController::setTitleLabel(const std::shared_ptr<plat::Label>& label) {
  titleLabel_ = label;
  if (!label) return;
  // A group implies an invite with a conversation, so neither is checked again before the name is
  // read.
  if (isGroupTavlo())
    label->setText(KRAFormat(KRAStrings::stringForId(KRAStringId::ta_incoming_from),
                             {tavloInvite_->conversation()->displayName()}));
  else
    label->setText(KRAStrings::stringForId(KRAStringId::ta_incoming));
}

void KRATavloIncomingViewController::setAvatarView(const std::shared_ptr<KRFAvatarView>& view) {
  avatarView_ = view;
  if (!view) return;
  view->setAvatarStyle(KRFAvatarStyleCircle);
  // Reads the invite unchecked, so it must be set by now. An inviter that is not a KRMPerson is
  // passed on as null.
  view->setPerson_withAvatarType(std::dynamic_pointer_cast<KRMPerson>(tavloInvite_->inviter()), kAvatarTypePerson);
}

void KRATavloIncomingViewController::setAvatarSmallView(const std::shared_ptr<KRFAvatarView>& view) {
  avatarSmallView_ = view;
  if (!view) return;
  view->setAvatarStyle(KRFAvatarStyleCircle);
  view->setPerson_withAvatarType(std::dynamic_pointer_cast<KRMPerson>(tavloInvite_->inviter()), kAvatarTypePerson);
}

void KRATavloIncomingViewController::setParticipantAvatarsScrollView(const std::shared_ptr<plat::ScrollView>& view) {
  participantAvatarsScrollView_ = view;
  // A first setting only; viewDidLayoutSubviews decides again once it knows whether the large
  // avatar fits.
  if (view) view->setHidden(!isGroupTavlo());
}

void KRATavloIncomingViewController::setParticipantAvatarsView(const std::shared_ptr<KRFHorizontalLayout>& view) {
  participantAvatarsView_ = view;
  if (!view) return;
  view->setHorizontalGap(kParticipantAvatarsGap);
  if (!isGroupTavlo()) {
    view->setHidden(true);
    return;
  }
  auto scroller = participantAvatarsScrollView();
  // Avatars are squares as high as the scroller, 44 with the frame from loadView.
  const float side = scroller ? scroller->frame().size.height : 0;
  for (const auto& person : otherParticipants()) {
    auto avatar = KRFAvatarView::avatarViewWithFrame(plat::Rect{{0, 0}, {side, side}});
    avatar->setAvatarStyle(KRFAvatarStyleRounded);
    avatar->setPerson_withAvatarType(std::dynamic_pointer_cast<KRMPerson>(person), kAvatarTypePerson);
    view->addSubview(avatar);
  }
  // The row started with width 0. Its size after this call becomes the scroller's content size in
  // viewDidLayoutSubviews.
  view->sizeToFit();
}

void KRATavloIncomingViewController::setInviterNameLabel(const std::shared_ptr<plat::Label>& label) {
  inviterNameLabel_ = label;
  if (label && tavloInvite_->inviter()) label->setText(tavloInvite_->inviter()->displayName());
}

void KRATavloIncomingViewController::setParticipantNamesLabel(const std::shared_ptr<plat::Label>& label) {
  participantNamesLabel_ = label;
  if (!label) return;
  // This label and the circles line share one place on the card, so each hides where the other
  // shows: names for a group, circles for one-to-one.
  if (!isGroupTavlo()) {
    label->setHidden(true);
    return;
  }
  std::vector<std::string> names;
  for (const auto& person : otherParticipants())
    names.push_back(person->hasValidFirstName() ? person->firstName() : person->displayName());
  // When the list gives no string, the label is left empty.
  label->setText(KRAStrings::stringForItemList(names).value_or(""));
}

void KRATavloIncomingViewController::setInviterCirclesView(const std::shared_ptr<KRFHorizontalLayout>& view) {
  inviterCirclesView_ = view;
  if (!view) return;
  view->setHorizontalGap(kInviterCirclesGap);
  if (isGroupTavlo()) {
    view->setHidden(true);
    return;
  }
  // The label inside has no text yet at this point in loadView; viewDidLayoutSubviews measures the
  // row again for its final width.
  view->setSubviewSizingMode(KRFSubviewSizingModeFit);
  view->sizeToFit();
}

void KRATavloIncomingViewController::setInviterCirclesLabel(const std::shared_ptr<plat::Label>& label) {
  inviterCirclesLabel_ = label;
  if (!label) return;
  // This text stands until circles arrive, and it stays when the look-up fails or finds none.
  label->setText(KRAStrings::stringForId(KRAStringId::ta_incoming_inviter_not_in_circles));
  label->sizeToFit();
  // The label is stored and filled before the request, so a reply replaces the default text and
  // not the other way round. A group hides this line and needs no look-up.
  if (!isGroupTavlo()) requestInviterCircles();
}

void KRATavloIncomingViewController::setDeclineButton(const std::shared_ptr<plat::Button>& button) {
  declineButton_ = button;
  if (button) button->setTitle_forState(KRAStrings::stringForId(KRAStringId::common_decline), plat::kControlStateNormal);
}

void KRATavloIncomingViewController::setAcceptButton(const std::shared_ptr<plat::Button>& button) {
  acceptButton_ = button;
  if (button)
    button->setTitle_forState(KRAStrings::stringForId(KRAStringId::video_call_answer), plat::kControlStateNormal);
}

void KRATavloIncomingViewController::requestInviterCircles() {
  if (!services_ || !tavloInvite_->inviter()) return;
  // The look-up may outlast the screen; a weak pointer lets the screen go and the late reply is
  // then ignored.
  std::weak_ptr<KRATavloIncomingViewController> weak =
      weakSelf<KRATavloIncomingViewController>();
  services_->circlesOfInviter_completionHandler(
      tavloInvite_->inviter(), [weak](int32_t code, const std::vector<std::string>& names) {
        auto self = weak.lock();
        if (!self || code != kSuccess) return;
        self->showInviterCircles(names);
      });
}

void KRATavloIncomingViewController::showInviterCircles(const std::vector<std::string>& names) {
  // The view may be gone by the time the reply comes. An empty list keeps the text that says the
  // inviter is in no circles.
  if (!isViewLoaded() || names.empty()) return;
  auto label = inviterCirclesLabel();
  if (!label) return;
  label->setText(KRAStrings::stringForItemList(names).value_or(""));
  label->sizeToFit();
  // The new text changes the width of the line, and the row is measured and centred only in
  // viewDidLayoutSubviews, so a layout pass is asked for at once.
  view()->setNeedsLayout();
  view()->layoutIfNeeded();
}

void KRATavloIncomingViewController::viewDidAppear(bool animated) {
  KRFViewController::viewDidAppear(animated);
  auto call = KRATavloCallForTavlo(tavloInvite_->tavlo());
  // Returning here skips the time-out as well as the ring: a screen whose call is not waiting for
  // an answer does not decline by itself.
  if (hasAnswered_ || !call || call->ringMode() != KRMTavloRingModeAnswer) return;
  // With another call running, the ring is told not to configure the audio session, which that
  // call is using too. Without services no other call is assumed.
  const bool otherCall = services_ && services_->hasActiveTavloOtherThan(tavloInvite_->tavlo());
  KRASoundPlayer::sharedInstance().playSound_configureAudioSession(KRASoundIncomingRing, !otherCall);
  std::weak_ptr<KRATavloIncomingViewController> weak =
      weakSelf<KRATavloIncomingViewController>();
  // An answer does not cancel this block; it still runs after 30 seconds if the screen exists. The
  // weak pointer keeps the wait from holding a closed screen in memory.
  KRCSharedAsyncQueues()->dispatchAfterDelay_onMainQueue(kDeclineTimeoutNanos, [weak] {
    // decline() does nothing once the user has answered.
    if (auto self = weak.lock()) self->decline();
  });
}

bool KRATavloIncomingViewController::answer(int32_t status) {
  if (hasAnswered_) return false;
  // Set before the calls below, so that an answer arriving during them is refused. It also tells
  // the destructor to leave the sound player alone.
  hasAnswered_ = true;
  KRASoundPlayer::sharedInstance().stopSound();
  // Without services the answer still counts and the screen still closes; just no status is sent.
  if (services_) services_->setTavloNotificationStatus_tavlo(status, tavloInvite_->tavlo());
  return true;
}

void KRATavloIncomingViewController::accept() {
  if (!answer(KRATavloNotificationStatusAnswered)) return;
  // The block is copied so that the completion does not depend on the controller, which may be
  // gone by then. The status has already been sent at this point, and the caller's block runs as
  // the completion of the removal.
  AcceptBlock onAccept = onAccept_;
  removeViewControllerAnimated_completion(true, [onAccept] {
    if (onAccept) onAccept();
  });
}

// Serves the button and the time-out alike, so both send the same status. The accept block is not
// called on this path.
void KRATavloIncomingViewController::decline() {
  if (!answer(KRATavloNotificationStatusDeclined)) return;
  removeViewControllerAnimated_completion(true, nullptr);
}

// Stacks the title from the top and the buttons, detail line and name from the bottom; the avatar
// container gets what remains. The max calls keep sizes from going negative in a very small view.
void KRATavloIncomingViewController::layoutCard() {
  auto card = containerView();
  if (!card) return;
  const plat::Rect bounds = view()->bounds();
  // A view of 320 by 480 gives a card of 280 by 440 at (20, 20); a wider view stops at 320.
  const float width = std::max(0.0f, std::min(bounds.size.width - 2 * kCardMargin, kCardMaxWidth));
  const float height = std::max(0.0f, std::min(bounds.size.height - 2 * kCardMargin, kCardMaxHeight));
  card->setFrame(plat::Rect{{(bounds.size.width - width) / 2, (bounds.size.height - height) / 2}, {width, height}});
  const float inner = std::max(0.0f, width - 2 * kPadding);
  float y = kPadding;
  if (auto title = titleLabel()) title->setFrame(plat::Rect{{kPadding, y}, {inner, kTitleHeight}});
  y += kTitleHeight + kGap;
  // From the bottom: the buttons, the detail line and the name.
  float bottom = height - kPadding - kButtonHeight;
  // Two equal buttons with one gap: a card 280 wide has 250 inside, so each is 121 wide, Decline
  // at 15 and Accept at 144, ending at 265, one padding from the edge.
  const float buttonWidth = std::max(0.0f, (inner - kGap) / 2);
  if (auto decline = declineButton()) decline->setFrame(plat::Rect{{kPadding, bottom}, {buttonWidth, kButtonHeight}});
  if (auto accept = acceptButton())
    accept->setFrame(plat::Rect{{kPadding + buttonWidth + kGap, bottom}, {buttonWidth, kButtonHeight}});
  bottom -= kGap + kDetailHeight;
  if (auto names = participantNamesLabel()) names->setFrame(plat::Rect{{kPadding, bottom}, {inner, kDetailHeight}});
  if (auto circles = inviterCirclesView()) {
    // Only the vertical place is set here. The width and x depend on the text and are set in
    // viewDidLayoutSubviews.
    plat::Rect frame = circles->frame();
    frame.origin.y = bottom;
    frame.size.height = kDetailHeight;
    circles->setFrame(frame);
  }
  bottom -= kNameHeight;
  if (auto name = inviterNameLabel()) name->setFrame(plat::Rect{{kPadding, bottom}, {inner, kNameHeight}});
  bottom -= kGap;
  auto container = avatarContainerView();
  if (!container) return;
  // For a card 440 high, y is 45 and bottom is 319 here, leaving 274. In general the container
  // gets the card's height less 166.
  const float containerHeight = std::max(0.0f, bottom - y);
  container->setFrame(plat::Rect{{0, y}, {width, containerHeight}});
  // The avatar sits in the middle of what the avatar row leaves.
  const float free = isGroupTavlo() ? std::max(0.0f, containerHeight - kAvatarRowHeight - kGap) : containerHeight;
  // Positions from here on are relative to the container. With 274 of height the large avatar sits
  // at y 77 one-to-one, and at 51 in a group, where the row and its gap take 52. An avatar taller
  // than the free room starts at 0.
  if (auto avatar = avatarView())
    avatar->setFrame(plat::Rect{{(width - kLargeAvatarSide) / 2, std::max(0.0f, (free - kLargeAvatarSide) / 2)},
                                {kLargeAvatarSide, kLargeAvatarSide}});
  if (auto small = avatarSmallView())
    small->setFrame(plat::Rect{{(width - kSmallAvatarSide) / 2, std::max(0.0f, (free - kSmallAvatarSide) / 2)},
                               {kSmallAvatarSide, kSmallAvatarSide}});
  if (auto scroller = participantAvatarsScrollView())
    scroller->setFrame(plat::Rect{{0, std::max(0.0f, containerHeight - kAvatarRowHeight)}, {width, kAvatarRowHeight}});
}

void KRATavloIncomingViewController::viewDidLayoutSubviews() {
  // Must run first: the container's size read below is the one it sets.
  layoutCard();
  auto container = avatarContainerView();
  if (!container) return;
  const plat::Size area = container->bounds().size;
  // The circles line is centred, never wider than the container allows.
  auto circles = inviterCirclesView();
  if (circles && !circles->isHidden()) {
    plat::Rect frame = circles->frame();
    // In a container 280 wide the limit is 260: a line wanting 300 gets 260 at x 10, one wanting
    // 100 keeps it at x 90. The container spans the full width of the card, so this centres the
    // line on the card too.
    frame.size.width = std::min(area.width - kCirclesRowMargin, circles->sizeThatFits(plat::Size{0, 0}).width);
    frame.origin.x = (area.width - frame.size.width) / 2;
    circles->setFrame(frame);
  }
  // A short avatar row is centred; a long one scrolls with margins.
  auto scroller = participantAvatarsScrollView();
  auto row = participantAvatarsView();
  if (scroller && row && !scroller->isHidden()) {
    const plat::Size rowSize = row->bounds().size;
    scroller->setContentSize(rowSize);
    // In a width of 320, a row of 100 gets a left inset of 110, while for a row of 400 the centred
    // value would be -40, so the margin of 10 applies.
    const float left = std::max((area.width - rowSize.width) / 2, kAvatarRowMargin);
    scroller->setContentInset(plat::EdgeInsets{0, left, 0, kAvatarRowMargin});
    // The row starts at its left inset, as a scroller shows it before any drag.
    scroller->setContentOffset(plat::Point{-left, 0});
  }
  auto avatar = avatarView();
  auto small = avatarSmallView();
  // Choosing a size takes both avatars; if one is missing, the visibility set earlier stays.
  if (!avatar || !small) return;
  // Compares with the container just laid out. A view 320 high gives a card of 280 and a container
  // of 114, less than the 120 needed, so the small avatar is shown.
  const bool largeFits = avatar->frame().size.height <= area.height;
  avatar->setHidden(!largeFits);
  small->setHidden(largeFits);
  // When the large avatar does not fit, a group's row is hidden too, leaving the container to the
  // small avatar. One-to-one calls keep it hidden at any size.
  if (scroller) scroller->setHidden(!(largeFits && isGroupTavlo()));
}
