/*
 * Draws the single row that stands for the pending invitations, built from the newest conversation
 * and the number waiting. Setting the conversations fills the title, message and date, and asks
 * for a layout pass that places them beside the icon. The date text ages, so updateDateLabel arms
 * a timer for the moment the text expires and runs again when it fires. The newest conversation is
 * kept as a member because that timer reads it long after the setter has returned.
 */
#include "RellixApp/Source/Conversations/KRAInvitedConversationsTableCellView.h"

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"

namespace {
constexpr plat::Color kClear{0, 0, 0, 0};
}  // namespace

std::shared_ptr<KRAInvitedConversationsTableCellView> KRAInvitedConversationsTableCellView::init() {
  // The width is a starting value; layoutSubviews works from the content view's real bounds.
  auto cell = make<KRAInvitedConversationsTableCellView>(plat::RectMake(0, 0, 320, fixedHeight()));
  cell->configure(plat::TableViewCellStyle::Default, kReuseIdentifier);
  cell->iconView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(72));
  cell->dateLabel_ = plat::Label::labelWithFrame(plat::RectMake(0, 0, 0, 0));
  cell->dateLabel_->setBackgroundColor(kClear);
  cell->dateLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationTimeForUnread));
  cell->dateLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraConversationTimeForUnread));
  cell->titleLabel_ = plat::Label::labelWithFrame(plat::RectMake(0, 0, 0, 0));
  cell->titleLabel_->setBackgroundColor(kClear);
  cell->titleLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationNameForUnread));
  cell->titleLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraConversationNameForUnread));
  cell->messageLabel_ = KRFStyledLabel::labelWithFrame(plat::RectMake(0, 0, 0, 0));
  cell->messageLabel_->setBackgroundColor(kClear);
  cell->messageLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationMessage));
  cell->messageLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraConversationMessage));
  // Zero means no limit on lines, so the message wraps; layoutSubviews caps its height instead.
  cell->messageLabel_->setNumberOfLines(0);
  for (const auto& v : std::initializer_list<std::shared_ptr<plat::View>>{cell->iconView_, cell->dateLabel_,
                                                                         cell->titleLabel_, cell->messageLabel_})
    cell->contentView()->addSubview(v);
  return cell;
}

// A pending timer would otherwise outlive the cell, though its action holds a weak pointer and
// would then do nothing.
KRAInvitedConversationsTableCellView::~KRAInvitedConversationsTableCellView() {
  if (updateDateTimer_) updateDateTimer_->invalidate();
}

void KRAInvitedConversationsTableCellView::setInvitedConversations(
    const std::vector<std::shared_ptr<KRMConversation>>& conversations) {
  // An empty list leaves the previous texts in place, and front() below relies on this check.
  if (conversations.empty()) return;
  const auto count = static_cast<uint32_t>(conversations.size());
  // The newest conversation is compared by pointer. When it and the count are unchanged the texts
  // are not rebuilt; the date does not depend on this path, as its timer renews it.
  if (conversations.front() == latestConversation_ && count == invitationCount_) return;
  latestConversation_ = conversations.front();
  invitationCount_ = count;
  // Must follow the assignment of latestConversation_, which it reads.
  updateDateLabel();
  // One invitation shows the inviter's name, or an empty title without an inviter. Two to ten show
  // the exact count, and eleven or more the capped text. The message below is filled with the real
  // count throughout: 25 invitations give 10 in the title and 25 in the message.
  if (count == 1) {
    const auto& inviter = latestConversation_->inviter();
    titleLabel_->setText(inviter ? latestConversation_->contextualNameForPerson_preferFirstName(inviter, false) : "");
  } else if (count > 10) {
    titleLabel_->setText(
        KRAFormat(KRAStrings::stringForId(KRAStringId::conversations_invitations_max_count_source_title_format), {"10"}));
  } else {
    titleLabel_->setText(KRAFormat(
        KRAStrings::stringForId_withQuantity(KRAStringId::conversations_invitations_source_title_format, count),
        {std::to_string(count)}));
  }
  // The message's plural forms carry the count's slot too: it is filled,
  // so the row never shows a bare "%u".
  messageText_ = KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::conversations_invitations_message, count),
                           {std::to_string(count)});
  messageLabel_->setText(messageText_);
  setNeedsLayout();
}

void KRAInvitedConversationsTableCellView::updateDateLabel() {
  if (!latestConversation_) return;
  // Stays zero when the text has no expiry, and then no timer is armed.
  double expiry = 0;
  const std::string text =
      KRADateUtilities::eventPreviewStringWithExpirationTime(latestConversation_->lastUpdatedTimestamp(), expiry);
  // Compares with the text still on the label, so it has to come before setText.
  if (text.size() != dateLabel_->text().size()) setNeedsLayout();
  dateLabel_->setText(text);
  // This runs from the setter as well as from the timer, so the old timer is dropped first and at
  // most one is pending.
  if (updateDateTimer_) updateDateTimer_->invalidate();
  updateDateTimer_ = nullptr;
  if (expiry > 0) {
    // The cell owns the timer and the timer owns its action; a strong pointer here would keep the
    // cell alive through its own timer.
    std::weak_ptr<KRAInvitedConversationsTableCellView> weak =
        weakSelf<KRAInvitedConversationsTableCellView>();
    updateDateTimer_ = KRFTimer::initWithTimeInterval_action(expiry, [weak] {
      if (auto self = weak.lock()) self->updateDateLabel();
    });
  }
}

void KRAInvitedConversationsTableCellView::layoutSubviews() {
  KRFTableCellView::layoutSubviews();
  // With a content view of 320 by 75 this leaves 300 by 55 at (10, 10). The icon takes a 55-point
  // square, and the texts start at x 75 with a width of 235.
  plat::Rect rest = insetRect(contentView()->bounds(), plat::EdgeInsets{10, 10, 10, 10});
  const float side = rest.size.height;
  // The icon fills its slot, as a conversation row's avatar fills its own:
  // at its natural size it stood smaller than the avatars and out of their
  // line.
  iconView_->setFrame(plat::RectMake(rest.origin.x, rest.origin.y, side, side));
  rest.origin.x += side + 10;
  rest.size.width = std::max(rest.size.width - side - 10, 0.0f);
  // Date and title share one line height, the taller of their fonts, so they stay in the same
  // band.
  const float line = std::max(dateLabel_->font()->lineHeight(), titleLabel_->font()->lineHeight());
  const plat::Size date = dateLabel_->sizeThatFits(plat::Size{rest.size.width, line});
  // The date is measured first and takes what it needs, up to the full width; the title gets the
  // remainder less a 4-point gap. With 235 points and a date of 40, the title has 191.
  const float dateWidth = std::min(date.width, rest.size.width);
  dateLabel_->setFrame(plat::RectMake(rest.origin.x + rest.size.width - dateWidth, rest.origin.y, dateWidth, line));
  titleLabel_->setFrame(plat::RectMake(rest.origin.x, rest.origin.y, std::max(rest.size.width - dateWidth - 4, 0.0f), line));
  // The message is offered what is left below the first line and is cut to that height when it
  // measures taller.
  const plat::Size message = messageLabel_->sizeThatFits(plat::Size{rest.size.width, rest.size.height - line});
  messageLabel_->setFrame(plat::RectMake(rest.origin.x, rest.origin.y + line, rest.size.width,
                                         std::min(message.height, std::max(rest.size.height - line, 0.0f))));
}
