/*
 * Draws and measures one chat message row. A display item is reduced to its last event, its text
 * and its photos; setData_forConversation() puts these into the subviews, and layoutSubviews()
 * passes their hidden flags and fitting sizes to KRAChatBubbleLayoutForInput(), which returns the
 * frames. heightForWidth_withData() sizes a row without a cell, so its constants have to agree
 * with those of the layout function. State changes of an event already shown go through
 * updateForEventState(). The bubble also opens the copy menu, which uses first responder status to
 * tie the menu and the highlight together.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Framework/Source/Controls/KRFTimer.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "Platform/Foundation/UTF16.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/KeyCommands.h"
#include "Platform/UI/Pasteboard.h"

namespace {

constexpr float kUnbounded = 100000;  // "no limit" that text layout still counts in
constexpr const char* kZeroWidthJoiner = "\u200D";
constexpr const char* kCutMark = "\u2026";

// The runs up to `limit` UTF-16 units, cut between two characters (never
// inside a surrogate pair), then "…" in the last kept run's attributes.
std::vector<KRMAttributedRun> boundedRuns(std::vector<KRMAttributedRun> runs, size_t limit) {
  size_t units = 0;
  for (size_t i = 0; i < runs.size(); ++i) {
    const size_t length = plat::utf16::length(runs[i].text);
    // With a limit of 10 and runs of 6 and 8 units, the first run is kept whole, the second is cut
    // after 4 units, and later runs are dropped. Text of exactly the limit passes unchanged,
    // without the mark.
    if (units + length <= limit) {
      units += length;
      continue;
    }
    std::string& text = runs[i].text;
    text.resize(plat::utf16::byteOffsetForIndex(text, limit - units));
    // A joiner left at the end would join the mark to the emoji before it.
    const std::string_view joiner(kZeroWidthJoiner);
    // Loops because several joiners may stand in a row, and compares bytes since the joiner takes
    // three of them in UTF-8.
    while (text.size() >= joiner.size() && std::string_view(text).substr(text.size() - joiner.size()) == joiner)
      text.resize(text.size() - joiner.size());
    text += kCutMark;
    runs.resize(i + 1);
    return runs;
  }
  return runs;
}
constexpr int32_t kFailureIconImage = 25;
constexpr float kAvatarSide = 36;

std::shared_ptr<plat::Font> messageFont() { return KRAFonts::fontForRole(KRAFontRole::kraConversationMessage); }
std::shared_ptr<plat::Font> attributionFont() { return KRAFonts::fontForRole(KRAFontRole::kraConversationAttribution); }

plat::Size failureIconSize() {
  // Measured on the first call and then kept, because row measuring and layout both ask for it
  // repeatedly.
  static const plat::Size size = [] {
    auto image = KRAImages::imageForId(kFailureIconImage);
    auto view = plat::ImageView::imageViewWithImage(image);
    return view->sizeThatFits(plat::Size{});
  }();
  return size;
}

// The measured "now" text: the attribution's height and smallest width.
plat::Size attributionMinimumSize() {
  static const plat::Size size = [] {
    auto label = plat::Label::labelWithFrame(plat::Rect{});
    label->setFont(attributionFont());
    label->setText(KRAStrings::stringForId(KRAStringId::conversation_list_timestamp_now));
    return label->sizeThatFits(plat::Size{kUnbounded, kUnbounded});
  }();
  return size;
}

// Cells and the measuring label are both made here, so a font or spacing change reaches the
// measured height and the drawn text together. Setting one of these on a single label would make
// rows too tall or too short.
std::shared_ptr<KRFStyledLabel> makeMessageLabel() {
  auto label = KRFStyledLabel::labelWithFrame(plat::Rect{});
  label->setBackgroundColor(plat::Color{0, 0, 0, 0});
  label->setFont(messageFont());
  label->setNumberOfLines(0);
  label->setParagraphSpacing(10);
  label->setHighlightedTextColor(KRAColorForRole(KRAColorRole::kraConversationChatBubbleHighlighted));
  return label;
}

// The one label that measures rows.
KRFStyledLabel& measuringLabel() {
  // The label keeps the string of the last row measured, so a caller has to set its own string
  // before asking for a size.
  static const std::shared_ptr<KRFStyledLabel> label = makeMessageLabel();
  return *label;
}

// Gives an empty list for a null event, an event of another kind, or a chat event without content,
// so callers need no checks of their own.
std::vector<std::shared_ptr<KRMPhotoAttachment>> photosOf(const KRMEventRef& event) {
  auto chat = std::dynamic_pointer_cast<KRMConversationChatEvent>(event);
  if (!chat || !chat->chatEventContent()) return {};
  return chat->chatEventContent()->photoAttachments();
}

// No message, no runs, and runs that are all empty count alike: the row then has no text part. A
// single space is already text.
bool isEmptyMessage(const std::optional<std::vector<KRMAttributedRun>>& message) {
  if (!message) return true;
  for (const auto& run : *message)
    if (!run.text.empty()) return false;
  return true;
}

}  // namespace

// The line under the bubble: the sender and time, or the send state.
class KRAAttributionView : public plat::View {
 public:
  static std::shared_ptr<KRAAttributionView> make() {
    auto view = plat::View::make<KRAAttributionView>(plat::Rect{});
    view->setBackgroundColor(plat::Color{0, 0, 0, 0});
    view->label_ = plat::Label::labelWithFrame(plat::Rect{});
    view->label_->setBackgroundColor(plat::Color{0, 0, 0, 0});
    view->label_->setFont(attributionFont());
    // A line too long for the bubble loses its middle, so its beginning and its end both stay
    // readable.
    view->label_->setLineBreakMode(plat::LineBreakMode::TruncateMiddle);
    view->addSubview(view->label_);
    std::vector<std::shared_ptr<plat::Image>> pulse;
    // The list order is the frame order handed to the animation, which is not the numeric order of
    // the ids. An image that can't be loaded is left out, and with none at all the view starts
    // with no image.
    for (int32_t id : {43, 47, 48, 49, 50, 51, 52, 53, 54, 44, 45, 46})
      if (auto image = KRAImages::imageForId(id)) pulse.push_back(image);
    view->sending_ = plat::ImageView::imageViewWithImage(pulse.empty() ? nullptr : pulse.front());
    view->sending_->setAnimationImages(pulse);
    view->sending_->setAnimationDuration(1.0);
    view->addSubview(view->sending_);
    return view;
  }
  static float fixedHeight() { return attributionMinimumSize().height; }

  void setChatEvent_isSelf_conversation(const KRMEventRef& event, bool isSelf,
                                        const std::shared_ptr<KRMConversation>& conversation) {
    event_ = event;
    isSelf_ = isSelf;
    conversation_ = conversation;
    update();
  }
  // Rebuilds the line from the event's current state, so it can be called again whenever that
  // state changes or the shown time grows old. The old timer is stopped first, which leaves at
  // most one pending.
  void update() {
    if (timer_) timer_->invalidate();
    timer_.reset();
    if (!event_) return;
    const int32_t state = event_->eventState();
    label_->setTextColor(KRAColorForRole(KRAColorRole::kraConversationChatBubbleAttributionForOffTheRecord,
                                         event_->isEventOffTheRecord()));
    std::string line;
    // Stays 0 unless a time string is made below, and 0 means no timer. Failed, sending and
    // retrying lines therefore don't refresh themselves.
    double expiration = 0;
    // Tested before the sender, so a retrying event shows this text whoever sent it.
    if (state == 102) {
      line = KRAStrings::stringForId(KRAStringId::conversation_event_chat_message_attribution_retrying);
    } else if (isSelf_) {
      // The user's own messages carry no name. State 201 shows the time and a state below 100 the
      // failure text; others, such as 101, leave the line empty, so that a message being sent
      // shows the pulse alone.
      if (state == 201)
        line = KRADateUtilities::eventDetailStringWithExpirationTime(event_->timestamp(), expiration);
      else if (state < 100)
        line = KRAStrings::stringForId(KRAStringId::conversation_event_chat_message_attribution_failed_to_send);
    } else {
      // The conversation may be gone by the time the timer fires; the sender's plain display name
      // then stands in for the contextual one. A missing sender gives an empty name.
      auto conversation = conversation_.lock();
      const auto& sender = event_->sender();
      std::string name = sender ? (conversation ? conversation->contextualNameForPerson_preferFirstName(sender, false)
                                                : sender->displayName())
                                : std::string();
      line = KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_event_chat_message_attribution_format),
                       {name, KRADateUtilities::eventDetailStringWithExpirationTime(event_->timestamp(), expiration)});
    }
    label_->setText(line);
    const bool sending = state == 101 || state == 102;
    sending_->setHidden(!sending);
    if (sending) sending_->startAnimating(); else sending_->stopAnimating();
    // The relative time moves on by itself, without a table update.
    if (expiration > 0) {
      // Held weakly, so a waiting timer doesn't keep the view of a discarded cell alive.
      std::weak_ptr<KRAAttributionView> weak = weakSelf<KRAAttributionView>();
      timer_ = KRFTimer::initWithTimeInterval_action(expiration, [weak] {
        if (auto self = weak.lock()) self->update();
      });
    }
    setNeedsLayout();
  }
  const std::string& text() const { return label_->text(); }
  // Adds the pulse and a gap of 3 to the text: text 40 wide and a pulse 12 wide need 55. Without
  // text there is no gap. The result never goes below the measured "now" text, so an empty line
  // still has a height and a width.
  plat::Size sizeThatFits(plat::Size size) const override {
    plat::Size fits = label_->sizeThatFits(size);
    if (!sending_->isHidden()) {
      const plat::Size pulse = sending_->sizeThatFits(size);
      fits.width += (fits.width > 0 ? 3 : 0) + pulse.width;
      fits.height = std::max(fits.height, pulse.height);
    }
    const plat::Size minimum = attributionMinimumSize();
    return plat::Size{std::max(fits.width, minimum.width), std::max(fits.height, minimum.height)};
  }
  void layoutSubviews() override {
    const plat::Rect b = bounds();
    const plat::Size pulse = sending_->isHidden() ? plat::Size{} : sending_->sizeThatFits(b.size);
    // The pulse gets its room first and the text what is left. In a width of 100 with a pulse of
    // 12, the text may use 85: text 40 wide puts the pulse at x 43, while text 120 wide is cut to
    // 85 and the pulse sits at 88, ending exactly at the edge.
    const float textWidth = std::max(0.f, b.size.width - (pulse.width > 0 ? pulse.width + 3 : 0));
    label_->setFrame(plat::Rect{{0, 0}, {label_->text().empty() ? 0 : textWidth, b.size.height}});
    const float x = label_->text().empty() ? 0 : std::min(label_->sizeThatFits(b.size).width, textWidth) + 3;
    sending_->setFrame(plat::Rect{{x, (b.size.height - pulse.height) / 2}, pulse});
  }
  ~KRAAttributionView() override {
    if (timer_) timer_->invalidate();
  }

 protected:
  KRAAttributionView() = default;
  friend class plat::View;

 private:
  KRMEventRef event_;
  bool isSelf_ = false;
  // Weak, so that a row on screen doesn't prolong the conversation's life; update() copes with its
  // loss.
  std::weak_ptr<KRMConversation> conversation_;
  std::shared_ptr<plat::Label> label_;
  std::shared_ptr<plat::ImageView> sending_;
  std::shared_ptr<KRFTimer> timer_;
};

// Works from the outside in: avatar and boundary in the cell's coordinates, then the bubble inside
// the boundary, then the text, attribution and photos inside the bubble. The size callbacks are
// called during this function and not kept.
KRAChatBubbleLayout KRAChatBubbleLayoutForInput(const KRAChatBubbleLayoutInput& in) {
  KRAChatBubbleLayout out;
  plat::Rect b = in.bounds;
  // 43 is the avatar's side of 36 plus its margin of 7, so the shift puts the avatar just past the
  // cell's edge: for others its x goes from 7 to -36. The bubble and the failure icon are placed
  // from the same origin and move along.
  if (in.isAvatarHidden) b.origin.x += in.isSelf ? 43 : -43;
  const float bx = b.origin.x, by = b.origin.y, bw = b.size.width, bh = b.size.height;
  out.avatar = in.isSelf ? plat::Rect{{bx + bw - 7 - kAvatarSide, by + bh - 7 - kAvatarSide}, {kAvatarSide, kAvatarSide}}
                         : plat::Rect{{bx + 7, by}, {kAvatarSide, kAvatarSide}};
  // The failure icon's width plus a gap of 6 before the bubble. With an icon 20 wide, the left
  // inset of a failed own message is 7 + 20 + 6 = 33 instead of 20.
  const float allowance = in.failureIconSize.width + 6;
  const float left = in.isSelf ? (in.isFailed ? allowance + 7 : 20) : 36;
  const float right = in.isSelf ? 36 : 20;
  // The 5 left free at the bottom is the space between rows; minimumCellHeight() counts it too.
  out.boundary = plat::Rect{{bx + left, by}, {bw - left - right, bh - 5}};
  const float W = out.boundary.size.width, H = out.boundary.size.height;
  // 31 is the text's padding within the bubble: 10 left and 21 right for the user's messages, 17
  // and 14 for others'. Photos use 27, which is 10 and 17 with the wider side swapped in the same
  // way.
  const float widest = W - 31;
  // A part that isn't shown is never measured, so its callback may be left unset and its size
  // counts as zero.
  const plat::Size text = in.isTextShown && in.textSize ? in.textSize(widest) : plat::Size{};
  const plat::Size photos = in.arePhotosShown && in.photosSize ? in.photosSize(W - 27) : plat::Size{};
  float bubbleWidth = W;
  // Text that fills the widest line keeps the bubble at full width, unless photos are shown.
  // Otherwise the bubble closes around its widest part, and the attribution is measured too, so
  // that short text doesn't squeeze the line below it.
  if ((in.isTextShown && text.width < widest) || in.arePhotosShown) {
    const float attribution = std::min(in.attributionWidth ? in.attributionWidth(widest) : 0.f, widest);
    const float textWidth = std::max(text.width, attribution);
    // In a cell 320 wide, an own message that hasn't failed has W = 264 and widest = 233. Text 100
    // wide over an attribution 60 wide needs 131, so shrink is 133 and the bubble runs from x 133
    // to 264.
    const float needed = std::max({0.f, textWidth + 31, photos.width + 27});
    out.shrink = W - needed;
    bubbleWidth = needed;
  }
  out.bubble = in.isSelf ? plat::Rect{{W - bubbleWidth, 0}, {bubbleWidth, H}} : plat::Rect{{0, 0}, {bubbleWidth, H}};
  const float X = in.isSelf ? 10 : 17;
  out.text = plat::Rect{{X, 10}, {bubbleWidth - 31, text.height}};
  // Placed from the bottom edge, 12 above it, so the line stays at the foot of the bubble even
  // when the row is taller than its content.
  out.attribution = plat::Rect{{X, H - (in.attributionHeight + 12)}, {bubbleWidth - 31, in.attributionHeight}};
  if (in.arePhotosShown) {
    // The user's photos are pushed against the right padding of 17; others' start at the left
    // padding, level with the text.
    const float px = in.isSelf ? X + (bubbleWidth - 27 - photos.width) : X;
    const float py = in.isTextShown ? out.text.origin.y + out.text.size.height : 10;
    out.photos = plat::Rect{{px, py}, photos};
  }
  if (in.isFailed) {
    const plat::Size icon = in.failureIconSize;
    // Moves right by the amount the bubble shrank, which keeps the icon 6 away from the bubble's
    // left edge for an own message.
    out.failureIcon = plat::Rect{{bx + 7 + out.shrink, by + (bh - icon.height) / 2}, icon};
  }
  return out;
}

std::shared_ptr<KRAConversationEventChatMessageTableCellView> KRAConversationEventChatMessageTableCellView::init() {
  auto cell = plat::View::make<KRAConversationEventChatMessageTableCellView>(plat::Rect{});
  cell->configure(plat::TableViewCellStyle::Default, "KRAConversationEventChatMessageTableCellView");
  // build() locks a weak pointer to the cell for its delegates, so it has to run after a shared
  // pointer owns the cell and can't move into the constructor.
  cell->build();
  return cell;
}

void KRAConversationEventChatMessageTableCellView::build() {
  setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  avatarView_ = KRFAvatarView::avatarViewWithFrame(plat::Rect{{0, 0}, {kAvatarSide, kAvatarSide}});
  avatarView_->setAvatarStyle(1);
  chatBubbleBoundary_ = plat::View::viewWithFrame(plat::Rect{});
  chatBubbleBoundary_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  chatBubble_ = plat::ImageView::imageViewWithFrame(plat::Rect{});
  // The gestures, the links and the photos all sit in or on this image view, so it has to accept
  // touches.
  chatBubble_->setUserInteractionEnabled(true);
  chatBubbleBoundary_->addSubview(chatBubble_);
  messageLabel_ = makeMessageLabel();
  attributionView_ = KRAAttributionView::make();
  photoFilmstrip_ = KRFPhotoVerticalFilmstrip::filmstripWithFrame(plat::Rect{});
  // heightForWidth_withData() measures photos with the same gap of 10; change both together.
  photoFilmstrip_->setVerticalGap(10);
  chatBubble_->addSubview(messageLabel_);
  chatBubble_->addSubview(attributionView_);
  chatBubble_->addSubview(photoFilmstrip_);
  failedToSendIcon_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(kFailureIconImage));
  failedToSendIcon_->setHidden(true);
  contentView()->addSubview(avatarView_);
  contentView()->addSubview(chatBubbleBoundary_);
  contentView()->addSubview(failedToSendIcon_);

  std::weak_ptr<KRAConversationEventChatMessageTableCellView> weak =
      weakSelf<KRAConversationEventChatMessageTableCellView>();
  messageLabel_->setDelegate(std::static_pointer_cast<KRFStyledLabelDelegate>(weak.lock()));
  photoFilmstrip_->setDelegate(std::static_pointer_cast<KRFPhotoVerticalFilmstripDelegate>(weak.lock()));
  auto avatarTap = plat::TapGestureRecognizer::tapGestureRecognizer();
  avatarTap->addTarget_action([weak](plat::GestureRecognizer& tap) {
    if (tap.state() != plat::GestureRecognizerState::Ended) return;
    if (auto self = weak.lock()) self->didSelectViewProfile();
  });
  avatarView_->setUserInteractionEnabled(true);
  avatarView_->addGestureRecognizer(avatarTap);

  auto press = plat::LongPressGestureRecognizer::longPressGestureRecognizer();
  press->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    // Acts when the press is recognized, so the menu opens while the finger is still down. The
    // taps wait for their end.
    if (recognizer.state() != plat::GestureRecognizerState::Began) return;
    if (auto self = weak.lock()) self->showMenu();
  });
  auto doubleTap = plat::TapGestureRecognizer::tapGestureRecognizer();
  doubleTap->setNumberOfTapsRequired(2);
  doubleTap->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    if (recognizer.state() != plat::GestureRecognizerState::Ended) return;
    if (auto self = weak.lock()) self->showMenu();
  });
  chatBubble_->addGestureRecognizer(press);
  chatBubble_->addGestureRecognizer(doubleTap);
  // The cell itself keeps these handlers, so capturing it strongly would make it own itself and
  // never be freed.
  setActionHandler(plat::kShowContextMenuAction, [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) self->showMenu();
  });
  setActionHandler(plat::MenuController::kCopy, [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) {
      self->copy();
      // Giving up first responder status closes the menu and removes the highlight after the copy.
      self->resignFirstResponder();
    }
  });
}

// The cell has to become first responder before the menu is shown, since the copy action is
// offered and handled through it. A cell that already is first responder, or has no visible text,
// does nothing.
void KRAConversationEventChatMessageTableCellView::showMenu() {
  if (isFirstResponder() || !canBecomeFirstResponder()) return;
  if (!becomeFirstResponder()) return;
  auto menu = plat::MenuController::sharedMenuController();
  menu->setTargetRect_inView(messageLabel_->frame(), chatBubble_);
  menu->setMenuVisible_animated(true, true);
  // The highlight follows a menu that really appeared. If it did not, first responder status is
  // handed back; otherwise the check at the top would block the next attempt.
  if (menu->isMenuVisible())
    setIsBubbleHighlighted(true);
  else
    resignFirstResponder();
}

// Switches the image and the text color together. The stretch caps aren't touched here: the
// highlighted image is drawn with those set for the normal one.
void KRAConversationEventChatMessageTableCellView::setIsBubbleHighlighted(bool highlighted) {
  isBubbleHighlighted_ = highlighted;
  chatBubble_->setImage(KRAImages::imageForId(highlighted ? highlightedBubbleImage_ : normalBubbleImage_));
  messageLabel_->setHighlighted(highlighted);
}

bool KRAConversationEventChatMessageTableCellView::canPerformAction_withSender(
    const std::string& action, const std::shared_ptr<plat::Responder>& sender) const {
  if (action == plat::MenuController::kCopy) return canCopy();
  return KRAConversationEventTableCellView::canPerformAction_withSender(action, sender);
}

// The common way out for the menu: it is hidden and the bubble returns to its normal image before
// the base class lets go of the status.
bool KRAConversationEventChatMessageTableCellView::resignFirstResponder() {
  auto menu = plat::MenuController::sharedMenuController();
  if (menu->isMenuVisible()) menu->setMenuVisible_animated(false, true);
  if (isBubbleHighlighted_) setIsBubbleHighlighted(false);
  return KRAConversationEventTableCellView::resignFirstResponder();
}

float KRAConversationEventChatMessageTableCellView::lineHeight() {
  static const float height = messageFont()->lineHeight();
  return height;
}
float KRAConversationEventChatMessageTableCellView::minimumCellHeight() {
  // From top to bottom: 10 above the text, one text line, 7 between text and attribution, the
  // attribution, 12 below it, and 5 under the bubble. The 10, 12 and 5 are repeated in
  // KRAChatBubbleLayoutForInput(); the 7 is what remains between them.
  return lineHeight() + 10 + 7 + KRAAttributionView::fixedHeight() + 12 + 5;
}
float KRAConversationEventChatMessageTableCellView::fixedPartsHeight() { return minimumCellHeight() - lineHeight(); }
float KRAConversationEventChatMessageTableCellView::failureIconAllowance() { return failureIconSize().width + 6; }
float KRAConversationEventChatMessageTableCellView::minimumHeightForWidth(float) { return lineHeight(); }

// Has to give the same width as "widest" in the layout function, or lines would wrap differently
// from how they were measured. For a cell 320 wide this is 320 - 87 = 233; for a failed own
// message with an icon 20 wide it is 220, and the layout gets 320 - 33 - 36 - 31 = 220.
float KRAConversationEventChatMessageTableCellView::measuringWidthForWidth_isFailed(float width, bool isFailed) {
  // A failed message's boundary gives up the failure icon's room on the
  // left (icon + 13 instead of 20), so its text is laid out narrower.
  return width - kHorizontalInsets - (isFailed ? failureIconSize().width - 7 : 0);
}

float KRAConversationEventChatMessageTableCellView::heightForWidth_withData(float width, const KRFDisplayItem& data) {
  const auto message = messageForData(data);
  const auto event = lastChatEventForData(data);
  const auto photos = photosOf(event);
  const bool failed = event && event->eventState() < 100;
  const float measuring = measuringWidthForWidth_isFailed(width, failed);
  float height = fixedPartsHeight();
  if (!isEmptyMessage(message)) {
    KRFStyledLabel& label = measuringLabel();
    // Uses the cut text that the cell also draws; measuring the full message would leave blank
    // space below a very long one.
    label.setAttributedString(laidOutMessageForData(data));
    height += label.sizeThatFits(plat::Size{measuring, kUnbounded}).height;
  }
  if (!photos.empty()) height += KRFPhotoVerticalFilmstrip::heightForWidth_verticalGap_photoAttachments(measuring, 10, photos);
  // Without text or photos the sum lacks the one text line that the smallest row includes, so it
  // is raised to that height.
  return std::max(height, minimumCellHeight());
}

std::optional<std::vector<KRMAttributedRun>> KRAConversationEventChatMessageTableCellView::laidOutMessageForData(
    const KRFDisplayItem& data) {
  auto message = messageForData(data);
  if (message) message = boundedRuns(std::move(*message), kMaximumLaidOutMessageLength);
  return message;
}

// The event that stands for the whole row: a run takes its sender, state, time and photos from its
// last event. An event of another kind, or a null or empty run, gives null.
KRMEventRef KRAConversationEventChatMessageTableCellView::lastChatEventForData(const KRFDisplayItem& data) {
  if (const auto* event = std::get_if<KRMEventRef>(&data))
    return std::dynamic_pointer_cast<KRMConversationChatEvent>(*event) ? *event : nullptr;
  if (const auto* run = std::get_if<std::shared_ptr<KRFConversationEventAggregation>>(&data))
    return *run && !(*run)->events().empty() ? (*run)->events().back() : nullptr;
  return nullptr;
}

// Returns the full text: the event's own for a single message, the joined text for a run. No value
// means the item has no message at all, which callers treat like an empty one.
std::optional<std::vector<KRMAttributedRun>> KRAConversationEventChatMessageTableCellView::messageForData(
    const KRFDisplayItem& data) {
  if (const auto* event = std::get_if<KRMEventRef>(&data)) {
    auto chat = std::dynamic_pointer_cast<KRMConversationChatEvent>(*event);
    if (chat && chat->chatEventContent()) return chat->chatEventContent()->attributedString();
    return std::nullopt;
  }
  if (const auto* run = std::get_if<std::shared_ptr<KRFConversationEventAggregation>>(&data))
    return *run ? std::optional((*run)->attributedString()) : std::nullopt;
  return std::nullopt;
}

// Compares the person objects themselves, not names or ids. If the sender, the conversation or its
// own participant is missing, the message is drawn as someone else's.
bool KRAConversationEventChatMessageTableCellView::isSelf() const {
  auto conversation = conversation_.lock();
  if (!chatEvent_ || !chatEvent_->sender() || !conversation || !conversation->selfParticipant()) return false;
  return conversation->selfParticipant()->person() == chatEvent_->sender();
}

std::shared_ptr<plat::View> KRAConversationEventChatMessageTableCellView::chatBubble() const { return chatBubble_; }
std::string KRAConversationEventChatMessageTableCellView::attributionText() const { return attributionView_->text(); }

void KRAConversationEventChatMessageTableCellView::setData_forConversation(
    const KRFDisplayItem& data, const std::shared_ptr<KRMConversation>& conversation) {
  const KRMEventRef event = lastChatEventForData(data);
  const auto message = messageForData(data);
  // A run that gained no new last event keeps its drawing.
  if (event == chatEvent_ && conversation == conversation_.lock()) return;
  // Stored before anything else because isSelf() and updateForEventState() below read these
  // fields. As the same event returns early above, a change of its state has to be reported
  // through updateForEventState().
  chatEvent_ = event;
  conversation_ = conversation;
  avatarView_->setPerson_withAvatarType(event ? std::dynamic_pointer_cast<KRMPerson>(event->sender()) : nullptr, 0);
  messageLabel_->setHidden(isEmptyMessage(message));
  // Keeps the whole text, not the cut one: a message of 12000 units is drawn up to 10000 with the
  // mark, but copied in full.
  plainText_.clear();
  if (message)
    for (const auto& run : *message) plainText_ += run.text;
  if (!messageLabel_->isHidden()) messageLabel_->setAttributedString(laidOutMessageForData(data));
  const auto photos = photosOf(event);
  photoFilmstrip_->setHidden(photos.empty());
  // Always handed over: a cell reused for a message without photos lets go
  // of the photo views (and their loads) of the message it showed before.
  photoFilmstrip_->setPhotoAttachments(photos);
  const bool self = isSelf();
  const bool otr = event && event->isEventOffTheRecord();
  // The normal image depends on the side and on whether the event is off the record; the
  // highlighted one depends on the side alone.
  const int32_t normal = self ? (otr ? 42 : 40) : (otr ? 39 : 37);
  normalBubbleImage_ = normal;
  highlightedBubbleImage_ = self ? 41 : 38;
  // A cell given new data while its menu is open keeps its highlight, now with the image for the
  // new side.
  chatBubble_->setImage(KRAImages::imageForId(isBubbleHighlighted_ ? highlightedBubbleImage_ : normal));
  const KRACapInsets caps = KRAImages::capInsetsForId(normal);
  if (caps.isStretchable())
    chatBubble_->setCaps(plat::ImageCaps{static_cast<float>(caps.leftCapWidth), static_cast<float>(caps.topCapHeight)});
  attributionView_->setChatEvent_isSelf_conversation(event, self, conversation);
  updateForEventState();
}

void KRAConversationEventChatMessageTableCellView::updateForEventState() {
  // States below 100 are failures, the same limit heightForWidth_withData() uses. layoutSubviews()
  // reads the failure back from the icon's hidden flag, so the flag has to be set before the next
  // layout.
  const bool failed = chatEvent_ && chatEvent_->eventState() < 100;
  setSelectionStyle(failed ? plat::TableViewCellSelectionStyle::Blue : plat::TableViewCellSelectionStyle::None);
  failedToSendIcon_->setHidden(!failed);
  attributionView_->update();
  setNeedsLayout();
}

void KRAConversationEventChatMessageTableCellView::layoutSubviews() {
  KRAConversationEventTableCellView::layoutSubviews();
  KRAChatBubbleLayoutInput in;
  // Each flag is taken from what the views currently show, so a view hidden or shown elsewhere
  // needs a new layout pass to move the others.
  in.bounds = contentView()->bounds();
  in.isSelf = isSelf();
  in.isFailed = !failedToSendIcon_->isHidden();
  in.isAvatarHidden = isAvatarHidden_;
  in.isTextShown = !messageLabel_->isHidden();
  in.arePhotosShown = !photoFilmstrip_->isHidden();
  in.textSize = [this](float w) {
    uint32_t lines = 0;
    return messageLabel_->sizeThatFits_numberOfDisplayedLines(plat::Size{w, kUnbounded}, &lines);
  };
  in.photosSize = [this](float w) { return photoFilmstrip_->sizeThatFits(plat::Size{w, 0}); };
  in.attributionWidth = [this](float w) { return attributionView_->sizeThatFits(plat::Size{w, kUnbounded}).width; };
  in.failureIconSize = failureIconSize();
  in.attributionHeight = KRAAttributionView::fixedHeight();
  const KRAChatBubbleLayout out = KRAChatBubbleLayoutForInput(in);
  avatarView_->setFrame(out.avatar);
  chatBubbleBoundary_->setFrame(out.boundary);
  chatBubble_->setTransform(plat::AffineTransform::identity());
  chatBubble_->setFrame(out.bubble);
  // Hidden for the arrival: shrunk into the corner it grows from.
  if (isChatBubbleHidden_) {
    const plat::Rect f = out.bubble;
    // The user's bubble shrinks into its bottom right corner and others' into the top left, the
    // corners nearest the avatar. A bubble at x 133, 131 wide and 50 high, becomes 1.31 by 0.5 at
    // (264, 50). Its content keeps the full-size frames, ready for the growth.
    const float cx = in.isSelf ? f.origin.x + f.size.width : f.origin.x;
    const float cy = in.isSelf ? f.origin.y + f.size.height : f.origin.y;
    chatBubble_->setFrame(plat::Rect{{cx, cy}, {f.size.width * 0.01f, f.size.height * 0.01f}});
  }
  messageLabel_->setFrame(out.text);
  attributionView_->setFrame(out.attribution);
  if (!photoFilmstrip_->isHidden()) photoFilmstrip_->setFrame(out.photos);
  if (in.isFailed) failedToSendIcon_->setFrame(out.failureIcon);
}

void KRAConversationEventChatMessageTableCellView::showAvatar_animated_completion(bool shown, bool animated,
                                                                                  std::function<void()> completion) {
  // Already in the wanted state: nothing moves, but the completion still runs, so a caller can
  // chain steps without checking first.
  if (shown == !isAvatarHidden_) {
    if (completion) completion();
    return;
  }
  if (!animated) {
    isAvatarHidden_ = !shown;
    setNeedsLayout();
    if (completion) completion();
    return;
  }
  // Settles any pending layout beforehand, so the animation starts from correct frames and moves
  // nothing but the avatar change.
  layoutIfNeeded();
  std::weak_ptr<KRAConversationEventChatMessageTableCellView> weak =
      weakSelf<KRAConversationEventChatMessageTableCellView>();
  plat::View::animateWithDuration_animations_completion(
      0.3,
      [weak, shown] {
        if (auto self = weak.lock()) {
          self->isAvatarHidden_ = !shown;
          // Called directly so that the frames change inside the animation block; setNeedsLayout()
          // would put the change off until later, outside it.
          self->layoutSubviews();
        }
      },
      [completion](bool) {
        // Runs whether or not the animation finished, and even if the cell is gone by then, so a
        // waiting caller isn't left hanging.
        if (completion) completion();
      });
}

// Follows the same steps as showAvatar_animated_completion(), but the flag makes layoutSubviews()
// shrink the bubble into its corner or give it back its full frame.
void KRAConversationEventChatMessageTableCellView::showChatBubble_animated_completion(bool shown, bool animated,
                                                                                      std::function<void()> completion) {
  if (shown == !isChatBubbleHidden_) {
    if (completion) completion();
    return;
  }
  if (!animated) {
    isChatBubbleHidden_ = !shown;
    setNeedsLayout();
    if (completion) completion();
    return;
  }
  layoutIfNeeded();
  std::weak_ptr<KRAConversationEventChatMessageTableCellView> weak =
      weakSelf<KRAConversationEventChatMessageTableCellView>();
  plat::View::animateWithDuration_animations_completion(
      0.3,
      [weak, shown] {
        if (auto self = weak.lock()) {
          self->isChatBubbleHidden_ = !shown;
          self->layoutSubviews();
        }
      },
      [completion](bool) {
        if (completion) completion();
      });
}

bool KRAConversationEventChatMessageTableCellView::canCopy() const {
  // A message with photos alone has a hidden label, and a cell that was given no data has an empty
  // plainText_; neither offers a copy.
  return !messageLabel_->isHidden() && !plainText_.empty();
}

void KRAConversationEventChatMessageTableCellView::copy() {
  // Checked again here because copy() is public and can be called without the menu; an empty text
  // would otherwise replace what is on the clipboard.
  if (!canCopy()) return;
  plat::Pasteboard::generalPasteboard()->setString(plainText_);
}

void KRAConversationEventChatMessageTableCellView::photoVerticalFilmstrip_didSelectPhotoAttachment(
    KRFPhotoVerticalFilmstrip&, const std::shared_ptr<KRMPhotoAttachment>& attachment) {
  // The cell passes itself along so the delegate can tell which row was used. Without a delegate
  // the tap has no effect.
  if (auto delegate = this->delegate()) delegate->conversationEventTableCell_didSelectPhotoAttachment(*this, attachment);
}

void KRAConversationEventChatMessageTableCellView::styledLabel_didSelectLinkWithURL(
    const std::shared_ptr<KRFStyledLabel>&, const std::string& URL) {
  if (auto delegate = this->delegate()) delegate->conversationEventTableCell_didSelectLinkWithURL(*this, URL);
}

void KRAConversationEventChatMessageTableCellView::didSelectViewProfile() {
  // Asks the avatar view for the person, so the profile opened is that of the avatar on screen.
  // With no person set, the tap is ignored.
  auto person = avatarView_->person();
  if (!person) return;
  if (auto delegate = this->delegate()) delegate->conversationEventTableCell_didSelectViewProfileForPerson(*this, person);
}
