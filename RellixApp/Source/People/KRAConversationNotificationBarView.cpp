/*
 * Builds and lays out a bar with an icon, wrapping text and an optional button, in one variant for
 * blocked participants and one for a muted conversation. A variant's factory creates the view,
 * lets the base build the subviews, then adds colors, icon and button title. The blocked bar takes
 * its text and button visibility from the conversation on each update. Measuring and layout apply
 * the same paddings and button minimum, so the two must change together.
 */
#include "RellixApp/Source/People/KRAConversationNotificationBarView.h"

#include <algorithm>

#include "Common/Source/KRCImageUtilities.h"
#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"

namespace {
constexpr float kSidePadding = 5;
constexpr float kTopPadding = 7;
constexpr float kButtonMinimumHeight = 28;
constexpr float kButtonInset = 12;
constexpr float kButtonCornerRadius = 4;
constexpr int32_t kBlockedIconImageId = 29;
constexpr int32_t kMutedIconImageId = 71;

plat::Size fitted(const plat::View& view) { return view.sizeThatFits(plat::Size{0, 0}); }
}  // namespace

// Kept out of the constructor because weakSelf() needs a view that a shared_ptr already holds. The
// subview getters return null until this has run, so a factory must call it before styling.
void KRAConversationNotificationBarView::configureWithButtonHandler(ButtonHandler handler) {
  iconView_ = plat::ImageView::imageViewWithFrame(plat::Rect{});
  messageView_ = plat::Label::labelWithFrame(plat::Rect{});
  messageView_->setNumberOfLines(0);
  messageView_->setLineBreakMode(plat::LineBreakMode::WordWrap);
  messageView_->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationNotificationBarMessage));
  messageView_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  barButton_ = plat::Button::buttonWithType(plat::ButtonType::Custom);
  barButton_->titleLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationNotificationBarButton));
  barButton_->setContentEdgeInsets(plat::EdgeInsets{0, kButtonInset, 0, kButtonInset});
  barButton_->layer()->setCornerRadius(kButtonCornerRadius);
  // Without clipping, the one-color background image set by the factories would cover the rounded
  // corners.
  barButton_->setClipsToBounds(true);
  barButton_->addTarget_action_forControlEvents(nullptr, kButtonAction, plat::kControlEventTouchUpInside);
  // The view owns the button and the button owns this handler, so a shared pointer captured here
  // would form a cycle and keep the bar alive.
  std::weak_ptr<KRAConversationNotificationBarView> weak =
      weakSelf<KRAConversationNotificationBarView>();
  barButton_->setActionHandler(kButtonAction, [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) self->didSelectButton();
  });
  buttonHandler_ = std::move(handler);
  addSubview(iconView_);
  addSubview(messageView_);
  addSubview(barButton_);
}

void KRAConversationNotificationBarView::setNotificationBarText(const std::string& text) {
  text_ = text;
  messageView_->setText(text);
  // This moves the subviews within the current bounds; a new bar height for longer text has to
  // come from the owner through heightForWidth().
  setNeedsLayout();
}

void KRAConversationNotificationBarView::setIsButtonHidden(bool hidden) {
  // The button's own hidden flag is the state, so an unchanged value costs no layout pass. A
  // change needs one, because the message takes or gives up the button's space.
  if (hidden == barButton_->isHidden()) return;
  barButton_->setHidden(hidden);
  setNeedsLayout();
}

// Returns the tallest of the three padded parts, with the message measured in the width the others
// leave. For width 320, a 20 by 20 icon takes 30 and a 60 by 20 button takes 70, leaving 220. If
// the text is 36 high there, message, icon and button need 50, 34 and 42, so the bar is 50.
float KRAConversationNotificationBarView::heightForWidth(float width) const {
  const plat::Size icon = fitted(*iconView_);
  const float iconWidth = icon.width + 2 * kSidePadding, iconHeight = icon.height + 2 * kTopPadding;
  float buttonWidth = 0, buttonHeight = 0;
  if (!barButton_->isHidden()) {
    const plat::Size button = fitted(*barButton_);
    buttonWidth = button.width + 2 * kSidePadding;
    buttonHeight = std::max(kButtonMinimumHeight, button.height) + 2 * kTopPadding;
  }
  const float messageWidth = std::max(0.0f, width - iconWidth - buttonWidth);
  const float messageHeight = messageView_->sizeThatFits(plat::Size{messageWidth, 0}).height + 2 * kTopPadding;
  return std::max({messageHeight, iconHeight, buttonHeight});
}

void KRAConversationNotificationBarView::layoutSubviews() {
  plat::View::layoutSubviews();
  // The order of the calls matters: the icon and the button take their space first, and the
  // message gets what remains. A hidden button takes none, as in heightForWidth().
  auto splitter = KIPRectSplitter::splitterWithRect_splitDirection(bounds(), kKIPSplitDirectionHorizontal);
  const KIPPadding padding{kSidePadding, kSidePadding, kTopPadding, kTopPadding};
  const plat::Size icon = fitted(*iconView_);
  iconView_->setFrame(splitter->frameForSize_padding_align(icon, padding, KIPAlignZero));
  if (!barButton_->isHidden()) {
    plat::Size button = fitted(*barButton_);
    button.height = std::max(kButtonMinimumHeight, button.height);
    barButton_->setFrame(splitter->frameForSize_padding_align(button, padding, KIPAlignTopRight));
  }
  // No side padding here, since heightForWidth() subtracts none for the message; adding some would
  // wrap the text in less width than was measured and could cut it off.
  messageView_->setFrame(splitter->frameForRemainderWithPadding(KIPPadding{0, 0, kTopPadding, kTopPadding}));
}

// One blocked participant is enough, in a group too. This static hides the base's and doesn't
// override it, so callers must name the class they mean.
bool KRAConversationBlockedNotificationBarView::shouldShowBarForConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  return conversation && !conversation->blockedParticipants().empty();
}

std::shared_ptr<KRAConversationBlockedNotificationBarView> KRAConversationBlockedNotificationBarView::initWithButtonHandler(
    ButtonHandler handler) {
  auto bar = make<KRAConversationBlockedNotificationBarView>(plat::Rect{});
  bar->configureWithButtonHandler(std::move(handler));
  bar->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBlockedNotificationBarBackground));
  bar->iconView()->setImage(KRAImages::imageForId(kBlockedIconImageId));
  bar->messageView()->setTextColor(plat::Color{1, 1, 1, 1});
  bar->barButton()->setBackgroundImage_forState(
      KRCImageUtilities::imageWithColor(KRAColorForRole(KRAColorRole::kraConversationBlockedNotificationBarButtonBackground)),
      plat::kControlStateNormal);
  bar->barButton()->setTitle_forState(KRAStrings::stringForId(KRAStringId::conversation_blocked_notification_bar_button_title),
                                      plat::kControlStateNormal);
  bar->barButton()->setTitleColor_forState(plat::Color{1, 1, 1, 1}, plat::kControlStateNormal);
  return bar;
}

// Names the person when exactly one is blocked and otherwise gives a count: two blocked people
// select the text for quantity 2 with "2" filled in. A null conversation takes the count path with
// 0.
void KRAConversationBlockedNotificationBarView::updateWithConversation(const std::shared_ptr<KRMConversation>& conversation) {
  const auto blocked = conversation ? conversation->blockedParticipants() : std::vector<KRMConversation::ParticipantRef>{};
  const bool oneToOne = conversation && conversation->conversationType() == KRMConversationTypeOneToOne;
  if (blocked.size() == 1) {
    const auto& person = blocked.front() ? blocked.front()->person() : nullptr;
    const std::string name = person ? person->displayName() : std::string();
    setNotificationBarText(
        KRAFormat(KRAStrings::stringForId(oneToOne ? KRAStringId::conversation_blocked_notification_bar_message
                                                   : KRAStringId::conversation_blocked_notification_bar_group_message_singular),
                  {name, name}));
    // This is what keeps the button out of groups: unblock() in KRAConversationNotificationBars
    // checks the number of blocked people, not the conversation type.
    setIsButtonHidden(!oneToOne);
  } else {
    const auto count = static_cast<uint32_t>(blocked.size());
    setNotificationBarText(
        KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::conversation_blocked_notification_bar_group_message, count),
                  {std::to_string(count)}));
    setIsButtonHidden(true);
  }
}

// A quiet conversation that is still an invitation gets no bar. The null test must stay first, as
// the other two read the conversation.
bool KRAConversationMutedNotificationBarView::shouldShowBarForConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  return conversation && conversation->notificationLevel() == KRMNotificationLevelQuiet &&
         conversation->conversationState() != KRMConversationStateInvited;
}

std::shared_ptr<KRAConversationMutedNotificationBarView> KRAConversationMutedNotificationBarView::initWithButtonHandler(
    ButtonHandler handler) {
  auto bar = make<KRAConversationMutedNotificationBarView>(plat::Rect{});
  bar->configureWithButtonHandler(std::move(handler));
  bar->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  bar->iconView()->setImage(KRAImages::imageForId(kMutedIconImageId));
  bar->messageView()->setTextColor(KRAColorForRole(KRAColorRole::kraConversationMutedNotificationBar));
  // The text doesn't depend on the conversation, so it is set once here and the inherited
  // updateWithConversation(), which does nothing, is enough.
  bar->setNotificationBarText(KRAStrings::stringForId(KRAStringId::conversation_muted_notification_bar_message));
  bar->barButton()->setBackgroundImage_forState(
      KRCImageUtilities::imageWithColor(KRAColorForRole(KRAColorRole::kraConversationMutedNotificationBarButtonBackground)),
      plat::kControlStateNormal);
  bar->barButton()->setTitle_forState(KRAStrings::stringForId(KRAStringId::common_cancel), plat::kControlStateNormal);
  bar->barButton()->setTitleColor_forState(KRAColorForRole(KRAColorRole::kraConversationMutedNotificationBar),
                                           plat::kControlStateNormal);
  return bar;
}
