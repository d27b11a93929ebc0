/*
 * Builds the two-button strip that answers a conversation invitation and sends the chosen reply to
 * the settings model. loadView creates both buttons through one helper and gives each a closure
 * that calls accept or decline. Either method first moves the stored conversation to the end of
 * its merge chain, then hands that conversation and a reply number to the model. Declining also
 * starts the removal of the surrounding controller, with no callback from the model in between.
 */
#include "RellixApp/Source/ConversationSettings/KRAConversationInvitationControlsViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Platform/UI/Button.h"
#include "RellixApp/Source/ConversationSettings/KRAConversationSettingsModel.h"

namespace {
// These numbers go unchanged to the model's replyToInvitation, so they must keep matching the
// replies it expects.
constexpr int32_t kAcceptReply = 0;
constexpr int32_t kDeclineReply = 1;
constexpr float kInset = 7;
constexpr float kButtonHeight = 40;
// Points between a button's mark and its title.
constexpr float kIconTitleGap = 8;
}  // namespace

std::shared_ptr<KRAConversationInvitationControlsViewController>
KRAConversationInvitationControlsViewController::initWithConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  return initWithConversation_model(conversation, KRAConversationSettingsModel::liveModel());
}

std::shared_ptr<KRAConversationInvitationControlsViewController>
KRAConversationInvitationControlsViewController::initWithConversation_model(
    const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAConversationSettingsModel> model) {
  // The model must not be null, because accept and decline call it without a check.
  auto controller = std::shared_ptr<KRAConversationInvitationControlsViewController>(
      new KRAConversationInvitationControlsViewController());
  controller->conversation_ = conversation;
  controller->model_ = std::move(model);
  return controller;
}

// One button height plus the inset above and below: 40 + 2 * 7 = 54 points. loadView uses the same
// sum for its frame, so a change to either constant reaches both.
float KRAConversationInvitationControlsViewController::preferredHeight() { return kButtonHeight + 2 * kInset; }

void KRAConversationInvitationControlsViewController::loadView() {
  auto layout = KRFDirectionalLayout::layoutWithFrame(plat::RectMake(0, 0, 320, preferredHeight()));
  layout->setBackgroundColor(plat::Color{0, 0, 0, 1});
  layout->setContentEdgeInsets(KRFEdgeInsets{kInset, kInset, kInset, kInset});
  layout->setGap(KRFLayoutGap{6, 0});
  layout->setSubViewSizingMode(KRFSubviewSizingModeFill);
  // Vertically not stacked, horizontally left to right.
  layout->setLayoutDirection(KRFLayoutDirection{KRFLayoutDirectionNone, KRFLayoutDirectionForward});
  // The controller owns the buttons and the buttons own their closures. A strong pointer here
  // would close that circle and keep the controller alive for good.
  std::weak_ptr<KRAConversationInvitationControlsViewController> weak =
      weakSelf<KRAConversationInvitationControlsViewController>();
  declineButton_ = buttonWithImage_highlightedImage_title_backgroundColor_action(
      KRAImages::imageForIconId(8), KRAImages::imageForIconId(9), KRAStrings::stringForId(KRAStringId::common_decline),
      KRAColorForRole(KRAColorRole::kraInvitationDeclineButtonBackground), [weak] {
        if (auto self = weak.lock()) self->decline();
      });
  acceptButton_ = buttonWithImage_highlightedImage_title_backgroundColor_action(
      KRAImages::imageForIconId(6), KRAImages::imageForIconId(7), KRAStrings::stringForId(KRAStringId::common_accept),
      KRAColorForRole(KRAColorRole::kraInvitationAcceptButtonBackground), [weak] {
        if (auto self = weak.lock()) self->accept();
      });
  layout->addSubview(declineButton_);
  layout->addSubview(acceptButton_);
  setView(layout);
}

// Shared by both buttons, so they differ only in images, title, background and action.
std::shared_ptr<plat::Button>
KRAConversationInvitationControlsViewController::buttonWithImage_highlightedImage_title_backgroundColor_action(
    const std::shared_ptr<plat::Image>& image, const std::shared_ptr<plat::Image>& highlighted,
    const std::string& title, plat::Color backgroundColor, std::function<void()> action) {
  auto button = plat::Button::buttonWithType(plat::ButtonType::Custom);
  button->setBackgroundColor(backgroundColor);
  button->setImage_forState(image, plat::kControlStateNormal);
  button->setImage_forState(highlighted, plat::kControlStateHighlighted);
  button->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraInvitationButtonTitle));
  button->setTitleColor_forState(plat::Color{1, 1, 1, 1}, plat::kControlStateNormal);
  button->setTitle_forState(title, plat::kControlStateNormal);
  // The mark and its word stand apart, each half the gap from the middle.
  // (Opposite insets on the two sides move a rect without narrowing it.)
  button->setImageEdgeInsets(plat::EdgeInsets{0, -kIconTitleGap / 2, 0, kIconTitleGap / 2});
  // With a gap of 8, the image moves 4 points left and the title 4 points right, which adds 8
  // points between them.
  button->setTitleEdgeInsets(plat::EdgeInsets{0, kIconTitleGap / 2, 0, -kIconTitleGap / 2});
  // The action name here and in setActionHandler must be the same string, since it is what links
  // the tap to the closure.
  button->addTarget_action_forControlEvents(nullptr, "didTap", plat::kControlEventTouchUpInside);
  button->setActionHandler("didTap", [action = std::move(action)](const std::shared_ptr<plat::Responder>&) { action(); });
  return button;
}

// Runs at the moment of the reply, so a merge that happened while the strip was showing is still
// followed. The result is kept, and the next call starts from there. It may be null, which both
// callers check.
std::shared_ptr<KRMConversation> KRAConversationInvitationControlsViewController::updateConversation() {
  conversation_ = KRAConversationSettingsModel::endOfMergeChain(conversation_);
  return conversation_;
}

void KRAConversationInvitationControlsViewController::accept() {
  if (auto conversation = updateConversation()) model_->replyToInvitation(conversation, kAcceptReply);
}

// The removal lies outside the check, so the page goes even when there is no conversation to
// answer. The tap closure holds a strong pointer for the length of this call, so the controller
// outlives its own removal.
void KRAConversationInvitationControlsViewController::decline() {
  if (auto conversation = updateConversation()) model_->replyToInvitation(conversation, kDeclineReply);
  // The chat page goes at once; the model answers in its own time.
  removeViewControllerAnimated_completion(true, nullptr);
}
