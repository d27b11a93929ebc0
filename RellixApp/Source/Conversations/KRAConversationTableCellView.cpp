/*
 * Binds one conversation to a reusable table row and keeps the row current. setConversation moves
 * the cell's observers to the new conversation and its user client, then updateView pushes the
 * model's state into the subviews; the observer callbacks lead back to updateView. Positions are
 * left to layoutSubviews, which also settles whether the call button or the date is visible, so a
 * change that affects either has to request a layout. The date text refreshes itself through a
 * timer that updateDateLabel rearms. The title line is a separate view whose setters compare the
 * new value with the current one and request layout only on a difference.
 */
#include "RellixApp/Source/Conversations/KRAConversationTableCellView.h"

#include <cmath>

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

namespace {
constexpr plat::Color kClear{0, 0, 0, 0};
}  // namespace

// ---- Title layout -------------------------------------------------------------

std::shared_ptr<KRAConversationTitleLayout> KRAConversationTitleLayout::initWithFrame(plat::Rect frame) {
  auto layout = make<KRAConversationTitleLayout>(frame);
  layout->titleLabel_ = plat::Label::labelWithFrame(plat::RectMake(0, 0, 0, 0));
  layout->titleLabel_->setBackgroundColor(kClear);
  layout->mutedStatusImageView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(71));
  layout->errorStatusImageView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(25));
  layout->mutedStatusImageView_->setHidden(true);
  layout->errorStatusImageView_->setHidden(true);
  layout->addSubview(layout->titleLabel_);
  layout->addSubview(layout->mutedStatusImageView_);
  layout->addSubview(layout->errorStatusImageView_);
  // Needed once here because hasUnreadEvents_ starts false and setHasUnreadEvents(false) returns
  // before styling; without it, a row that is never unread would keep the label's default font and
  // colour.
  layout->styleTitle();
  return layout;
}

// The font and colour roles take the read state, so the unread flag goes in negated. A caller has
// to store hasUnreadEvents_ before calling this.
void KRAConversationTitleLayout::styleTitle() {
  titleLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationNameForReadState, !hasUnreadEvents_));
  titleLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraConversationNameForReadState, !hasUnreadEvents_));
}

void KRAConversationTitleLayout::requestLayout() {
  ++layoutRequests_;
  setNeedsLayout();
}

void KRAConversationTitleLayout::setTitle(const std::string& title) {
  if (title == titleLabel_->text()) return;
  titleLabel_->setText(title);
  requestLayout();
}

void KRAConversationTitleLayout::setHasUnreadEvents(bool unread) {
  if (unread == hasUnreadEvents_) return;
  hasUnreadEvents_ = unread;
  styleTitle();
  requestLayout();
}

// The mark's hidden flag is itself the muted state: hasMuted() reads it back, and measuring and
// layout skip the width of a hidden mark. The error mark works the same way.
void KRAConversationTitleLayout::setHasMuted(bool muted) {
  if (muted == hasMuted()) return;
  mutedStatusImageView_->setHidden(!muted);
  requestLayout();
}

void KRAConversationTitleLayout::setHasErrors(bool errors) {
  if (errors == hasErrors()) return;
  errorStatusImageView_->setHidden(!errors);
  requestLayout();
}

// A label 100 wide with one visible mark 14 wide gives 100 + 2 + 14 = 116. A hidden mark adds
// neither its width nor its gap.
plat::Size KRAConversationTitleLayout::sizeThatFits(plat::Size size) const {
  const plat::Size label = titleLabel_->sizeThatFits(size);
  float width = label.width;
  for (const auto& mark : {mutedStatusImageView_, errorStatusImageView_})
    if (!mark->isHidden()) width += kGap + mark->bounds().size.width;
  // Hidden marks still count in the height, so a row keeps its line height.
  float height = label.height;
  for (const auto& mark : {mutedStatusImageView_, errorStatusImageView_})
    height = std::max(height, mark->bounds().size.height);
  return plat::Size{width, height};
}

void KRAConversationTitleLayout::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  float markWidth = 0;
  for (const auto& mark : {mutedStatusImageView_, errorStatusImageView_})
    if (!mark->isHidden()) markWidth += kGap + mark->bounds().size.width;
  const plat::Size fit = titleLabel_->sizeThatFits(plat::Size{0, 0});
  // The marks keep their full size and the name gives way. With 110 points and one visible mark 14
  // wide, markWidth is 16, so a name of 100 is cut to 94 and the mark runs from 96 to 110. The
  // inner clamp stops the width going negative when the marks alone exceed the bounds.
  const float width = std::min(fit.width, std::max(b.size.width - markWidth, 0.0f));
  const float height = std::min(fit.height, b.size.height);
  // Left to right, bottom-aligned.
  float x = 0;
  titleLabel_->setFrame(plat::RectMake(x, b.size.height - height, width, height));
  x += width;
  for (const auto& mark : {mutedStatusImageView_, errorStatusImageView_}) {
    if (mark->isHidden()) continue;
    const plat::Size s = mark->bounds().size;
    mark->setFrame(plat::RectMake(x + kGap, b.size.height - s.height, s.width, s.height));
    x += kGap + s.width;
  }
}

// ---- Cell -------------------------------------------------------------------------

std::shared_ptr<KRAConversationTableCellView> KRAConversationTableCellView::dequeueFromTable(
    const std::shared_ptr<KRFTableView>& table) {
  std::shared_ptr<KRAConversationTableCellView> cell;
  if (table)
    cell = std::dynamic_pointer_cast<KRAConversationTableCellView>(
        table->dequeueReusableCellWithIdentifier(kReuseIdentifier));
  // The cast yields null for an empty queue or a cell of another class, and both end in a new
  // cell, as a null table does. Nothing here resets a reused cell: it goes on observing its former
  // conversation until setConversation is called.
  return cell ? cell : initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, kReuseIdentifier);
}

std::shared_ptr<KRAConversationTableCellView> KRAConversationTableCellView::initWithStyle_reuseIdentifier(
    plat::TableViewCellStyle style, const std::string& identifier) {
  auto cell = make<KRAConversationTableCellView>(plat::RectMake(0, 0, 320, fixedHeight()));
  cell->configure(style, identifier);
  cell->compositeAvatarView_ = KRFCompositeAvatarView::compositeAvatarViewWithFrame(plat::RectMake(0, 0, 0, 0));
  cell->contentView()->addSubview(cell->compositeAvatarView_);

  cell->videoCallButtonVerticalDividerView_ = plat::View::viewWithFrame(plat::RectMake(0, 0, 0, 0));
  cell->videoCallButtonVerticalDividerView_->setBackgroundColor(
      KRAColorForRole(KRAColorRole::kraConversationPreviewTavloVerticalDivider));
  cell->videoCallButton_ = plat::Button::buttonWithType(plat::ButtonType::Custom);
  // The handler is registered on the cell itself, so capturing a shared pointer in it would make
  // the cell keep itself alive.
  std::weak_ptr<KRAConversationTableCellView> weak = cell;
  cell->setActionHandler("tavloButtonPressed", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) self->tavloButtonPressed();
  });
  // The action string has to match the name given to setActionHandler above, since that name is
  // what ties the button to the handler.
  cell->videoCallButton_->addTarget_action_forControlEvents(cell, "tavloButtonPressed", plat::kControlEventTouchUpInside);
  cell->contentView()->addSubview(cell->videoCallButtonVerticalDividerView_);
  cell->contentView()->addSubview(cell->videoCallButton_);

  // The date's baseline lines up with the name's.
  const auto nameFont = KRAFonts::fontForRole(KRAFontRole::kraConversationNameForRead);
  const auto timeFont = KRAFonts::fontForRole(KRAFontRole::kraConversationTimeForRead);
  // Each descender is rounded up before the subtraction, so the inset is a whole number of points.
  cell->dateBottomInset_ = std::ceil(nameFont->descender()) - std::ceil(timeFont->descender());
  cell->dateLabel_ = KRFLabel::labelWithFrame(plat::RectMake(0, 0, 0, 0));
  cell->dateLabel_->setBackgroundColor(kClear);
  cell->dateLabel_->setContentEdgeInsets(KRFEdgeInsets{0, 0, cell->dateBottomInset_, 0});
  cell->titleLayout_ = KRAConversationTitleLayout::initWithFrame(plat::RectMake(0, 0, 0, 0));
  cell->contentView()->addSubview(cell->titleLayout_);
  cell->contentView()->addSubview(cell->dateLabel_);
  return cell;
}

KRAConversationTableCellView::~KRAConversationTableCellView() {
  if (updateDateTimer_) updateDateTimer_->invalidate();
}

// Reads conversation_ to unregister from it, so it has to run before that field is replaced. It
// leaves conversation_ set; setConversation overwrites it straight after.
void KRAConversationTableCellView::stopObserving() {
  auto self = this->self<KRAConversationTableCellView>();
  if (observedUserClient_) observedUserClient_->removeObserver(self);
  if (conversation_) conversation_->removeObserver(self);
  observedUserClient_ = nullptr;
}

void KRAConversationTableCellView::setConversation(const std::shared_ptr<KRMConversation>& conversation) {
  // Setting the same conversation again does no work, not even a redraw; changes inside it arrive
  // through the observer callbacks.
  if (conversation == conversation_) return;
  stopObserving();
  conversation_ = conversation;
  if (conversation_) {
    auto self = this->self<KRAConversationTableCellView>();
    conversation_->addObserver(self);
    // Keeping the client in a field lets stopObserving unregister from the same object that was
    // registered with. If the cast fails, the row observes the conversation alone.
    observedUserClient_ = std::dynamic_pointer_cast<KRMUserClient>(conversation_->userClient());
    if (observedUserClient_) observedUserClient_->addObserver(self);
  }
  updateView();
}

void KRAConversationTableCellView::setEditingStyle(plat::TableViewCellEditingStyle style) {
  if (style == editingStyle()) return;
  KRFTableCellView::setEditingStyle(style);
  // The style decides both the call button's state and whether the date is hidden, and
  // layoutSubviews is where those are applied.
  setNeedsLayout();
}

void KRAConversationTableCellView::tavloButtonPressed() {
  if (auto d = delegate()) d->conversationTableCell_didSelectJoinTavloForConversation(*this, conversation_);
}

void KRAConversationTableCellView::updateView() {
  if (!conversation_) return;
  const int32_t state = conversation_->conversationState();
  const auto& participants = conversation_->participants();
  bool unread;
  // The avatar has three sources: the participants if there are some, else the inviter in state
  // 201, else the account's own participant. A person who is missing or of another type gives an
  // empty list, so a reused row does not go on showing the previous entities. State 201 counts as
  // unread whatever hasUnreadEvents() says.
  if (!participants.empty()) {
    compositeAvatarView_->setConversationParticipants(participants);
    unread = state == 201 || conversation_->hasUnreadEvents();
  } else if (state == 201) {
    auto inviter = std::dynamic_pointer_cast<KRMPerson>(conversation_->inviter());
    compositeAvatarView_->setEntities(inviter ? std::vector<std::shared_ptr<KRMPerson>>{inviter}
                                              : std::vector<std::shared_ptr<KRMPerson>>{});
    unread = true;
  } else {
    const auto& self = conversation_->selfParticipant();
    auto person = self ? std::dynamic_pointer_cast<KRMPerson>(self->person()) : nullptr;
    compositeAvatarView_->setEntities(person ? std::vector<std::shared_ptr<KRMPerson>>{person}
                                             : std::vector<std::shared_ptr<KRMPerson>>{});
    unread = conversation_->hasUnreadEvents();
  }
  titleLayout_->setTitle(conversation_->displayName());
  titleLayout_->setHasUnreadEvents(unread);
  titleLayout_->setHasMuted(state != 201 && conversation_->notificationLevel() == 0);
  titleLayout_->setHasErrors(state != 201 && conversation_->eventsSyncState() == 2);

  dateLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationTimeForReadState, !unread));
  dateLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraConversationTimeForReadState, !unread));
  updateDateLabel();
  setNeedsLayout();

  const auto kind = KRAConversationPreviewKindForConversation(conversation_);
  if (!previewView_ || KRAConversationPreviewKindOfView(*previewView_) != kind) {
    if (previewView_) {
      // A replacement takes over the old preview's frame, so it already has a place before the
      // next layout pass. The first preview has no predecessor and starts with an empty frame.
      setPreviewView(KRAConversationPreviewViewOfKind(kind, previewView_->frame()));
    } else {
      setPreviewView(KRAConversationPreviewViewOfKind(kind, plat::RectMake(0, 0, 0, 0)));
      setNeedsLayout();
    }
  }
  // Runs for a reused view as well as a new one, because an unchanged kind can still have a new
  // event or read state to show.
  previewView_->updatePreviewForConversation(conversation_);
  if (videoCallButtonState_ != expectedVideoCallButtonState()) setNeedsLayout();
}

void KRAConversationTableCellView::setPreviewView(const std::shared_ptr<KRAConversationPreviewView>& view) {
  if (view == previewView_) return;
  if (previewView_) previewView_->removeFromSuperview();
  previewView_ = view;
  if (previewView_) contentView()->addSubview(previewView_);
}

void KRAConversationTableCellView::updateDateLabel() {
  if (!conversation_) return;
  std::string text;
  double expiry = 0;
  const auto& event = conversation_->previewEvent();
  // State 201 on either the conversation or its preview event selects the time text, and this is
  // the one branch that can set expiry. Other event states show a sending status instead; with no
  // event the text stays empty and layoutSubviews gives the date no width.
  if (conversation_->conversationState() == 201 || (event && event->eventState() == 201)) {
    text = KRADateUtilities::eventPreviewStringWithExpirationTime(conversation_->lastUpdatedTimestamp(), expiry);
  } else if (event) {
    switch (event->eventState()) {
      case 101:
        text = KRAStrings::stringForId(KRAStringId::conversation_preview_event_status_sending);
        break;
      case 102:
        text = KRAStrings::stringForId(KRAStringId::conversation_preview_event_status_retrying);
        break;
      default:
        text = KRAStrings::stringForId(KRAStringId::conversation_preview_event_status_failed_to_send);
    }
  }
  if (text.size() != dateLabel_->text().size()) setNeedsLayout();
  dateLabel_->setText(text);
  // The old timer is dropped on each pass, so at most one is pending. A new one starts only for a
  // positive expiry, and its action calls this method again, which keeps the time text current
  // without a model change.
  if (updateDateTimer_) updateDateTimer_->invalidate();
  updateDateTimer_ = nullptr;
  if (expiry > 0) {
    std::weak_ptr<KRAConversationTableCellView> weak =
        weakSelf<KRAConversationTableCellView>();
    updateDateTimer_ = KRFTimer::initWithTimeInterval_action(expiry, [weak] {
      if (auto self = weak.lock()) self->updateDateLabel();
    });
  }
}

// Returns 0 for no button, 2 for an active call and 1 for a missed one. The order matters: an
// active call wins over a missed one, and delete editing or state 201 suppresses both. The cast
// gives null for a missing event or one of another type.
int32_t KRAConversationTableCellView::expectedVideoCallButtonState() const {
  if (!conversation_ || editingStyle() == plat::TableViewCellEditingStyle::Delete || conversation_->conversationState() == 201) return 0;
  if (conversation_->hasActiveTavlo()) return 2;
  auto call = std::dynamic_pointer_cast<KRMConversationTavloEvent>(conversation_->previewEvent());
  if (call && call->isMissedTavlo()) return 1;
  return 0;
}

void KRAConversationTableCellView::layoutSubviews() {
  KRFTableCellView::layoutSubviews();
  // The rectangle still free is narrowed step by step. For content 320 by 76 the avatar is 56
  // square at (10, 10), and the rest starts at x 76 with width 244.
  plat::Rect rest = contentView()->bounds();
  // The avatar: a square at the left, 10 points around it.
  const float side = std::max(rest.size.height - 20, 0.0f);
  compositeAvatarView_->setFrame(plat::RectMake(rest.origin.x + 10, rest.origin.y + (rest.size.height - side) / 2,
                                                side, side));
  rest.origin.x += side + 20;
  rest.size.width -= side + 20;

  // Settled before the text is placed, because the button takes width from the rest and also hides
  // the date. A nonzero state implies a conversation, so the block below uses conversation_
  // without a null check.
  videoCallButtonState_ = expectedVideoCallButtonState();
  videoCallButton_->setHidden(videoCallButtonState_ == 0);
  videoCallButtonVerticalDividerView_->setHidden(videoCallButtonState_ == 0);
  if (videoCallButtonState_ != 0) {
    const bool active = conversation_->hasActiveTavlo();
    videoCallButton_->setImage_forState(KRAImages::imageForIconId(active ? 32 : 30), plat::kControlStateNormal);
    videoCallButton_->setImage_forState(KRAImages::imageForIconId(active ? 33 : 31), plat::kControlStateHighlighted);
    videoCallButton_->sizeToFit();
    // Continuing the example, a button image 24 wide gives 44, placed at x 276. The divider then
    // takes x 275, leaving the text 199 points from x 76.
    const float width = videoCallButton_->bounds().size.width + 20;
    videoCallButton_->setFrame(plat::RectMake(rest.origin.x + rest.size.width - width, rest.origin.y, width,
                                              rest.size.height));
    rest.size.width -= width;
    videoCallButtonVerticalDividerView_->setFrame(
        plat::RectMake(rest.origin.x + rest.size.width - 1, rest.origin.y + 10, 1, std::max(rest.size.height - 20, 0.0f)));
    rest.size.width -= 1;
  }

  dateLabel_->setHidden(editingStyle() == plat::TableViewCellEditingStyle::Delete || videoCallButtonState_ != 0);
  // The title bar: the date at the right end, the name line filling the rest.
  const auto timeFont = KRAFonts::fontForRole(KRAFontRole::kraConversationTimeForRead);
  const float barHeight = std::max(titleLayout_->sizeThatFits(plat::Size{0, 0}).height, timeFont->lineHeight());
  const plat::Rect bar = plat::RectMake(rest.origin.x, rest.origin.y + 10, std::max(rest.size.width - 10, 0.0f),
                                        barHeight);
  float dateWidth = 0;
  if (!dateLabel_->isHidden() && !dateLabel_->text().empty()) {
    const plat::Size fit = dateLabel_->sizeThatFits(plat::Size{bar.size.width, bar.size.height});
    dateWidth = std::min(fit.width, bar.size.width);
    dateLabel_->setFrame(plat::RectMake(bar.origin.x + bar.size.width - dateWidth, bar.origin.y + bar.size.height - fit.height,
                                        dateWidth, fit.height));
  }
  // Without a button the bar is 234 wide and ends at x 310; a date 40 wide starts at 270 and the
  // title gets 234 - 40 - 4 = 190. The 4-point gap is taken off even when no date shows.
  titleLayout_->setFrame(plat::RectMake(bar.origin.x, bar.origin.y, std::max(bar.size.width - dateWidth - 4, 0.0f),
                                        bar.size.height));
  titleLayout_->layoutIfNeeded();
  const float previewTop = bar.origin.y + bar.size.height;
  if (previewView_)
    previewView_->setFrame(plat::RectMake(rest.origin.x, previewTop, std::max(rest.size.width - 10, 0.0f),
                                          std::max(rest.origin.y + rest.size.height - previewTop, 0.0f)));
}

void KRAConversationTableCellView::conversationChangedMetadata(const ConversationRef&) { updateView(); }

// Only the listed event types redraw the row; for others it stays as it is until another callback
// calls updateView.
void KRAConversationTableCellView::conversation_receivedNewEvent(const ConversationRef&, const KRMEventRef& event) {
  switch (event ? event->eventType() : -1) {
    case KRMConversationEventTypeUnknown:
    case KRMConversationEventTypeChat:
    case KRMConversationEventTypeMembershipJoin:
    case KRMConversationEventTypeRename:
    case KRMConversationEventTypeTavlo:
      updateView();
      break;
    default:
      break;
  }
}

void KRAConversationTableCellView::userClientDidChangeIsConversationSyncOngoing(
    const std::shared_ptr<KRMUserClient>& client) {
  // Redraws when a sync has ended, not when one starts, so the row picks up the state the sync
  // left behind.
  if (client && !client->isConversationSyncOngoing()) updateView();
}
