/*
 * Keeps the navigation bar of a chat page in step with the conversation it holds. The back button
 * is made once, while the title and the right buttons are worked out again on every update call,
 * so those methods must cope with a null conversation and with what an earlier one left behind.
 * The right buttons are cached together with the face last drawn, and that cache decides whether
 * the bar is handed anything new. Taps leave here as selector names, and the page is held weakly.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationItem.h"

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversationsStore.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsNavigationPageViewController.h"

namespace {
constexpr int32_t kBackIcon = 10, kBackHighlightedIcon = 11;
constexpr int32_t kSettingsIcon = 26, kSettingsHighlightedIcon = 27;
constexpr int32_t kLiveTavloIcon = 32, kLiveTavloHighlightedIcon = 33;
constexpr int32_t kTavloIcon = 30, kTavloHighlightedIcon = 31;
constexpr float kNarrowInset = 5, kSettingsInset = 19;
// The spinner stands where the call glyph stood, a little wider.
constexpr float kSpinnerExtraWidth = 10;
constexpr float kTwoRowGap = -4;
const plat::Color kClear{0, 0, 0, 0};
}  // namespace

std::shared_ptr<KRAConversationEventsNavigationItem> KRAConversationEventsNavigationItem::initWithConversation_forViewController(
    const std::shared_ptr<KRMConversation>& conversation,
    const std::weak_ptr<KRAConversationEventsNavigationPageViewController>& viewController) {
  std::shared_ptr<KRAConversationEventsNavigationItem> item(new KRAConversationEventsNavigationItem());
  item->configure(conversation ? conversation->displayName() : std::string(), viewController);
  // Page and conversation are stored before the two update calls below, because the call button's
  // face is read from both.
  item->page_ = viewController;
  item->conversation_ = conversation;
  item->item()->setLeftBarButtonItem(item->barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
      KRAImages::imageForIconId(kBackIcon), KRAImages::imageForIconId(kBackHighlightedIcon), kNarrowInset,
      "didSelectBack"));
  item->updateRightBarButtonItems();
  item->updateNavigationTitle();
  return item;
}

void KRAConversationEventsNavigationItem::setConversation(const std::shared_ptr<KRMConversation>& conversation) {
  // The same object changes nothing here. News from within one conversation has to come through
  // the update methods instead.
  if (conversation == conversation_) return;
  conversation_ = conversation;
  updateRightBarButtonItems();
  updateNavigationTitle();
}

void KRAConversationEventsNavigationItem::updateNavigationTitle() {
  const std::string name = conversation_ ? conversation_->displayName() : std::string();
  const auto count = conversation_ ? static_cast<uint32_t>(conversation_->participants().size()) : 0u;
  item()->setTitle(name);
  // The plain title is set in either case. For a count of 0 or 1 the title view must also be
  // cleared, or a group that shrank from 3 to 1 would keep its old two rows.
  if (count <= 1) {
    item()->setTitleView(nullptr);
    return;
  }
  auto layout = KRFVerticalLayout::layoutWithFrame(plat::Rect{});
  layout->setSubviewSizingMode(KRFSubviewSizingModeFit);
  layout->setVerticalGap(kTwoRowGap);
  layout->setIsCompressedGap(true);
  layout->setBackgroundColor(kClear);
  auto title = plat::Label::labelWithFrame(plat::Rect{});
  title->setText(name);
  title->setFont(KRAFonts::fontForRole(KRAFontRole::kraNavigationBarTitleTwoRow));
  title->setTextColor(KRAColorForRole(KRAColorRole::kraNavigationBarTitle));
  title->setBackgroundColor(kClear);
  auto second = plat::Label::labelWithFrame(plat::Rect{});
  // The count is used twice: as a number it picks the plural form, as text it fills the
  // placeholder. With 4 participants the form for 4 is chosen and "4" is put into it.
  second->setText(
      KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::participant_count, count), {std::to_string(count)}));
  second->setFont(KRAFonts::fontForRole(KRAFontRole::kraNavigationBarParticipantCountSecondRow));
  second->setTextColor(KRAColorForRole(KRAColorRole::kraNavigationBarConversationParticipantCount));
  second->setBackgroundColor(kClear);
  layout->addSubview(title);
  layout->addSubview(second);
  // Layout and labels start with empty frames, so the size can only be taken once both rows have
  // their text and are in the layout.
  layout->sizeToFit();
  item()->setTitleView(layout);
}

void KRAConversationEventsNavigationItem::updateRightBarButtonItems() {
  // Dropping both items and resetting the face to none makes the next call after the invitation is
  // accepted build both buttons, since no face it can compute there equals none.
  if (!conversation_ || conversation_->conversationState() == KRMConversationStateInvited) {
    settingsItem_.reset();
    switchToTavloItem_.reset();
    callButtonFace_ = CallButtonFace::none;
    item()->setRightBarButtonItems({});
    return;
  }
  auto page = page_.lock();
  // The spinner wins over a live call, so a switch under way keeps showing even when the
  // conversation reports the call as active. With the page gone, the conversation alone decides.
  const CallButtonFace face = page && page->isSwitchingToTavlo() ? CallButtonFace::spinner
                              : conversation_->hasActiveTavlo()  ? CallButtonFace::live
                                                                 : CallButtonFace::idle;
  // A button is built again only when its face changes: the conversation's
  // news comes at any time, and a button replaced between the finger's
  // press and its lift would lose the tap.
  bool rebuilt = false;
  if (!settingsItem_) {
    settingsItem_ = barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
        KRAImages::imageForIconId(kSettingsIcon), KRAImages::imageForIconId(kSettingsHighlightedIcon), kSettingsInset,
        "didSelectSettings");
    rebuilt = true;
  }
  if (face != callButtonFace_) {
    if (face == CallButtonFace::spinner) {
      plat::Size size = KRAImages::imageForIconId(kLiveTavloIcon)->size();
      size.width += kSpinnerExtraWidth;
      switchToTavloItem_ = barButtonActivityIndicatorWithSize(size);
    } else {
      // Green while a call is live in the conversation, grey otherwise.
      const bool live = face == CallButtonFace::live;
      switchToTavloItem_ = barButtonWithImage_highlightedImage_widthInset_viewControllerAction(
          KRAImages::imageForIconId(live ? kLiveTavloIcon : kTavloIcon),
          KRAImages::imageForIconId(live ? kLiveTavloHighlightedIcon : kTavloHighlightedIcon), kNarrowInset,
          "didSelectSwitchToTavlo");
    }
    callButtonFace_ = face;
    rebuilt = true;
  }
  // The bar takes both items together even if one was rebuilt. When a call starts, idle turns to
  // live: the call button is new, and the settings button is passed again as the same object.
  if (rebuilt) item()->setRightBarButtonItems({switchToTavloItem_, settingsItem_});
  // Runs even when nothing was rebuilt, since a person can be blocked without any face changing.
  updateRightBarButtonItemEnabledStates();
}

// Only a one-to-one chat is disabled; a group with a blocked member keeps both buttons. The items
// are null for an invitation and are then skipped.
void KRAConversationEventsNavigationItem::updateRightBarButtonItemEnabledStates() {
  // Nothing to call or to set with the one person of a conversation the
  // user blocked.
  const bool enabled = !(conversation_ && conversation_->conversationType() == KRMConversationTypeOneToOne &&
                         !conversation_->blockedParticipants().empty());
  // The item passes it to its face, which takes the taps and dims.
  for (const auto& bar : {switchToTavloItem_, settingsItem_})
    if (bar) bar->setEnabled(enabled);
}
