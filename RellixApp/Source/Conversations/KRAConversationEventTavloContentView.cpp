/*
 * Builds the call card and divides its width between the call's line and the avatars.
 * setTavloEvent hands the event to the line and its participants to the strip, then asks for
 * layout. In layout the strip's minimum width is reserved first and the line gets at most what is
 * left, so a long line is shortened before avatars are squeezed out. The outer view only insets
 * the card by the row's margins and lays it out at once.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventTavloContentView.h"

#include <algorithm>

#include "Common/Source/PlatformKit/KIPRectSplitter.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

namespace {
constexpr float kCardInset = 11;
// Kept free between line and strip by reserving it with the strip's minimum width, not by padding
// in the splitter.
constexpr float kLabelStripGap = 3;
constexpr float kStripGap = 4;
constexpr float kCardBorderWidth = 1;
constexpr float kCardCornerRadius = 2;
constexpr int32_t kAvatarTypePerson = 0;
// The row's margins around the card: left, right, top, bottom.
constexpr float kRowLeft = 5, kRowRight = 7, kRowTop = 7, kRowBottom = 10;
}  // namespace

std::shared_ptr<KRAConversationEventTavloContentLayout> KRAConversationEventTavloContentLayout::layout() {
  auto card = make<KRAConversationEventTavloContentLayout>(plat::Rect{});
  card->layer()->setBorderWidth(kCardBorderWidth);
  card->layer()->setBorderColor(KRAColorForRole(KRAColorRole::kraTavloEventBorder));
  card->layer()->setCornerRadius(kCardCornerRadius);
  card->setClipsToBounds(true);
  card->messageLabel_ = KRATavloEventMessageLabel::label();
  card->avatarStrip_ = KRFAvatarHorizontalFilmstrip::filmstripWithFrame(plat::Rect{});
  card->avatarStrip_->setHorizontalGap(kStripGap);
  card->avatarStrip_->setOverflowPersonCountFont(KRAFonts::fontForRole(KRAFontRole::kraConversationEventTitle));
  card->avatarStrip_->setOverflowPersonCountTextColor(KRAColorForRole(KRAColorRole::kraConversationEventTitle));
  card->addSubview(card->messageLabel_);
  card->addSubview(card->avatarStrip_);
  return card;
}

void KRAConversationEventTavloContentLayout::setTavloEvent(const std::shared_ptr<KRMConversationTavloEvent>& event,
                                                           const std::shared_ptr<KRMConversation>& conversation) {
  // The conversation goes first because the line's setEvent resolves which conversation to observe
  // at the moment it runs.
  messageLabel_->setConversation(conversation);
  messageLabel_->setTavloEvent(event);
  // Participants that are not KRMPerson are left out. A null event leaves the list empty, which
  // clears the avatars of a reused card.
  std::vector<std::shared_ptr<KRMPerson>> persons;
  if (event)
    for (const auto& person : event->tavloParticipantPersons())
      if (auto known = std::dynamic_pointer_cast<KRMPerson>(person)) persons.push_back(known);
  avatarStrip_->setPersons_withAvatarType(std::move(persons), kAvatarTypePerson);
  setNeedsLayout();
}

void KRAConversationEventTavloContentLayout::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  // The inset applies on both sides: a card of 300 by 40 leaves 278 by 18. The floor of 0 keeps a
  // card not yet sized from giving negative lengths.
  const plat::Rect inner{{b.origin.x + kCardInset, b.origin.y + kCardInset},
                         {std::max(0.f, b.size.width - 2 * kCardInset), std::max(0.f, b.size.height - 2 * kCardInset)}};
  auto splitter = KIPRectSplitter::splitterWithRect_splitDirection(inner, kKIPSplitDirectionHorizontal);
  const plat::Size remaining = splitter->remainder();
  // This is the line's full width whatever room is offered, hence the clamp below. With 278
  // available and a strip minimum of 100, the line may take 278 - 103 = 175: one that wants 120
  // gets 120, one that wants 189 gets 175 and truncates its message.
  const float fitting = messageLabel_->sizeThatFits(remaining).width;
  const float stripRoom = avatarStrip_->minimumWidthForHeight(remaining.height) + kLabelStripGap;
  // A strip wider than the card leaves the line no room, never less.
  const float width = std::max(0.f, std::min(fitting, remaining.width - stripRoom));
  plat::Rect labelFrame = splitter->frameForLength_padding_align(width, KIPPaddingZero, KIPAlignCenterLeft);
  const float lineHeight = messageLabel_->sizeThatFits(remaining).height;
  labelFrame.origin.y += std::max(0.f, (labelFrame.size.height - lineHeight) / 2);
  labelFrame.size.height = std::min(labelFrame.size.height, lineHeight);
  messageLabel_->setFrame(labelFrame);
  // Has to follow the label's cut, since the strip takes whatever the splitter still holds,
  // including any width a short line did not use.
  avatarStrip_->setFrame(splitter->frameForRemainder());
  messageLabel_->layoutIfNeeded();
}

std::shared_ptr<KRAConversationEventTavloContentView> KRAConversationEventTavloContentView::contentView() {
  auto view = make<KRAConversationEventTavloContentView>(plat::Rect{});
  view->setBackgroundColor(plat::Color{0, 0, 0, 0});
  view->contentLayout_ = KRAConversationEventTavloContentLayout::layout();
  view->addSubview(view->contentLayout_);
  return view;
}

void KRAConversationEventTavloContentView::layoutSubviews() {
  const plat::Rect b = bounds();
  // A row of 320 by 60 gives a card of 308 by 43.
  const plat::Rect inset{{b.origin.x + kRowLeft, b.origin.y + kRowTop},
                         {std::max(0.f, b.size.width - kRowLeft - kRowRight),
                          std::max(0.f, b.size.height - kRowTop - kRowBottom)}};
  // Every subview gets the same rectangle, so another view added here would overlap the card.
  for (const auto& subview : subviews()) {
    subview->setFrame(inset);
    subview->layoutIfNeeded();
  }
}
