/*
 * Keeps one row of text and icons in step with an event. setEvent picks the conversation to
 * observe, and each change it reports for that same event refreshes the icon and then the date
 * before subclasses hear of it through eventStateDidChange. Setters mark the row for layout when
 * something visible has changed, and layoutSubviews then shortens the message alone, leaving icons
 * and date at full width. minimumWidthWithMessageSuffixVisible adds up the same parts that
 * layoutSubviews subtracts, so the two have to change together.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventSystemMessageLabel.h"

#include <algorithm>
#include <cmath>

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"

namespace {
constexpr int32_t kErrorImageId = 25;  // "common_error"
constexpr float kUnlimited = 1e6f;

// Sizes the label by its own text rather than its present bounds; the row's width sums read these
// bounds directly, so this has to run after each change of text.
void fitToText(plat::Label& label) {
  const plat::Size size = label.sizeThatFits(plat::Size{kUnlimited, kUnlimited});
  label.setBounds(plat::Rect{{0, 0}, size});
}
}  // namespace

std::shared_ptr<KRAConversationEventSystemMessageLabel> KRAConversationEventSystemMessageLabel::label() {
  auto label = make<KRAConversationEventSystemMessageLabel>(plat::Rect{});
  label->configure();
  return label;
}

void KRAConversationEventSystemMessageLabel::configure() {
  KRFHorizontalLayout::configure();
  setLayoutHorizontalDirection(KRFLayoutDirectionForward);
  setBackgroundColor(plat::Color{0, 0, 0, 0});
  // The message label comes first because the icon views are later inserted just below or above it
  // among the subviews.
  messageLabel_ = makeLabel();
  messageLabel_->setLineBreakMode(plat::LineBreakMode::TruncateTail);
  messageDateSeparatorLabel_ = makeLabel();
  messageDateSeparatorLabel_->setText(KRAStrings::stringForId(KRAStringId::conversation_text_message_date_separator));
  // Measured once, here, since the separator's text is not set again.
  fitToText(*messageDateSeparatorLabel_);
  dateLabel_ = makeLabel();
  addSubview(messageLabel_);
  addSubview(messageDateSeparatorLabel_);
  addSubview(dateLabel_);
}

KRAConversationEventSystemMessageLabel::~KRAConversationEventSystemMessageLabel() {
  // The timer's action holds the row weakly, but stopping it here keeps a timer from staying armed
  // for a row that is gone.
  if (updateDateTimer_) updateDateTimer_->invalidate();
}

std::shared_ptr<plat::Label> KRAConversationEventSystemMessageLabel::makeLabel() const {
  auto label = plat::Label::labelWithFrame(plat::Rect{});
  label->setBackgroundColor(plat::Color{0, 0, 0, 0});
  label->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationEventTitle));
  label->setTextColor(KRAColorForRole(KRAColorRole::kraConversationEventTitle));
  return label;
}

// The event's own conversation wins; the one given by setConversation is the fallback, and the
// result is null once that has been released.
std::shared_ptr<KRMConversation> KRAConversationEventSystemMessageLabel::conversation() const {
  if (event_)
    if (auto own = event_->conversation()) return own;
  return conversation_.lock();
}

void KRAConversationEventSystemMessageLabel::stopObserving() {
  if (!observed_) return;
  // shared_from_this() needs a living shared owner, so this cannot be called from a constructor or
  // the destructor.
  observed_->removeObserver(std::dynamic_pointer_cast<KRMObserver>(shared_from_this()));
  observed_.reset();
}

// The conversation is resolved once, here. For an event that names none, setConversation has to
// come first, as a later call does not move the observer. eventStateDidChange is not called from
// here, so a subclass has to build its message itself after setting an event.
void KRAConversationEventSystemMessageLabel::setEvent(const KRMEventRef& event) {
  if (event == event_) return;
  stopObserving();
  event_ = event;
  observed_ = conversation();
  if (observed_) observed_->addObserver(std::dynamic_pointer_cast<KRMObserver>(shared_from_this()));
  updateEventState();
}

void KRAConversationEventSystemMessageLabel::conversation_eventChanged(const ConversationRef&,
                                                                      const KRMEventRef& event) {
  // The conversation reports changes of its other events too; the match is by pointer, not by
  // content.
  if (!event || event != event_) return;
  updateEventState();
  eventStateDidChange();
}

void KRAConversationEventSystemMessageLabel::updateEventState() {
  updatePrefixImageView();
  updateDateLabel();
}

bool KRAConversationEventSystemMessageLabel::isEventSent() const {
  return event_ && event_->eventState() == KRAEventStateSent;
}

bool KRAConversationEventSystemMessageLabel::didEventFailToSend() const {
  // A state of 99 counts as failed, while 101 (sending) and 102 (retrying) do not. No event is not
  // a failure.
  return event_ && event_->eventState() < KRAEventStateFailedBelow;
}

void KRAConversationEventSystemMessageLabel::setMessage(const std::string& message) {
  if (message == messageLabel_->text()) return;
  messageLabel_->setText(message);
  setNeedsLayout();
}

void KRAConversationEventSystemMessageLabel::setMessagePrefixImage(const std::shared_ptr<plat::Image>& image) {
  if (image == messagePrefixImage_) return;
  messagePrefixImage_ = image;
  // The image is remembered even while the error icon covers it, and comes back once the event is
  // no longer failed.
  updatePrefixImageView();
}

std::shared_ptr<plat::Image> KRAConversationEventSystemMessageLabel::shownPrefixImage() const {
  return didEventFailToSend() ? KRAImages::imageForId(kErrorImageId) : messagePrefixImage_;
}

namespace {
// Shows `image` in `view` (made just before or after `anchor` on first use),
// or removes the view when there is no image. True when the row's widths
// changed.
bool showImage(plat::View& row, std::shared_ptr<plat::ImageView>& view, const std::shared_ptr<plat::Image>& image,
               const std::shared_ptr<plat::View>& anchor, bool before) {
  if (!image) {
    if (!view) return false;
    view->removeFromSuperview();
    view.reset();
    return true;
  }
  // A view not yet made counts as size zero, so a first icon with any size asks for layout, while
  // swapping one 16 by 16 icon for another does not.
  const plat::Size oldSize = view ? view->bounds().size : plat::Size{};
  if (!view) {
    view = plat::ImageView::imageViewWithFrame(plat::Rect{});
    if (before)
      row.insertSubview_belowSubview(view, anchor);
    else
      row.insertSubview_aboveSubview(view, anchor);
  }
  view->setImage(image);
  view->sizeToFit();
  return view->bounds().size != oldSize;
}
}  // namespace

void KRAConversationEventSystemMessageLabel::updatePrefixImageView() {
  if (showImage(*this, messagePrefixImageView_, shownPrefixImage(), messageLabel_, true)) setNeedsLayout();
}

void KRAConversationEventSystemMessageLabel::setMessageSuffixImage(const std::shared_ptr<plat::Image>& image) {
  if (image == messageSuffixImage_) return;
  messageSuffixImage_ = image;
  if (showImage(*this, messageSuffixImageView_, image, messageLabel_, false)) setNeedsLayout();
}

bool KRAConversationEventSystemMessageLabel::isMessageSuffixVisible() const {
  return messageSuffixImageView_ && !messageSuffixImageView_->isHidden();
}

void KRAConversationEventSystemMessageLabel::setIsMessageSuffixVisible(bool visible) {
  // Without a suffix icon there is no view to carry the flag and the call is lost, so set the
  // image before its visibility.
  if (!messageSuffixImageView_) return;
  messageSuffixImageView_->setHidden(!visible);
  setNeedsLayout();
}

void KRAConversationEventSystemMessageLabel::setIsDateVisible(bool visible) {
  if (visible == isDateVisible_) return;
  isDateVisible_ = visible;
  updateDateLabelVisibility();
}

void KRAConversationEventSystemMessageLabel::updateDateLabelVisibility() {
  // Hiding the date affects sent events only: with isDateVisible_ false, a sending or failed event
  // still shows its state.
  const bool show = !isEventSent() || isDateVisible_;
  if (show == isDateShown()) return;
  dateLabel_->setHidden(!show);
  messageDateSeparatorLabel_->setHidden(!show);
  setNeedsLayout();
}

void KRAConversationEventSystemMessageLabel::updateDateLabel() {
  // Filled in only for a sent event. The other states leave it at 0, and then no timer is started.
  double expiration = 0;
  std::string text;
  switch (event_ ? event_->eventState() : 0) {
    case KRAEventStateSent:
      text = KRADateUtilities::eventDetailStringWithExpirationTime(event_->timestamp(), expiration);
      break;
    case KRAEventStateSending: text = KRAStrings::stringForId(KRAStringId::conversation_event_status_sending); break;
    case KRAEventStateRetrying: text = KRAStrings::stringForId(KRAStringId::conversation_event_status_retrying); break;
    default: text = KRAStrings::stringForId(KRAStringId::conversation_event_status_failed_to_send); break;
  }
  dateLabel_->setText(text);
  // Measured free of its old width: a reused row's earlier, shorter date
  // would otherwise cut the new one.
  fitToText(*dateLabel_);
  updateDateLabelVisibility();
  setNeedsLayout();
  // The width the line needs changed with it: whoever sized the line to
  // fit it sizes it again.
  if (auto parent = superview()) parent->setNeedsLayout();
  // The old timer goes before a new one is made, so repeated updates never leave two running.
  if (updateDateTimer_) updateDateTimer_->invalidate();
  updateDateTimer_.reset();
  if (expiration > 0) {
    // The row owns the timer and the timer owns the action; a strong reference here would form a
    // cycle and keep the row alive.
    std::weak_ptr<KRAConversationEventSystemMessageLabel> weak =
        weakSelf<KRAConversationEventSystemMessageLabel>();
    updateDateTimer_ = KRFTimer::initWithTimeInterval_action(expiration, [weak] {
      // Running the whole update again also sets the timer for the following change of text.
      if (auto self = weak.lock()) self->updateDateLabel();
    });
  }
}

float KRAConversationEventSystemMessageLabel::textWidth() const {
  const auto font = messageLabel_->font();
  // The same query as in layoutSubviews, so a row given its minimum width does not cut its
  // message.
  return messageLabel_->sizeThatFits(plat::Size{0, font ? font->lineHeight() : 0}).width;
}

float KRAConversationEventSystemMessageLabel::gapAndWidth(const std::shared_ptr<plat::View>& view) const {
  // A missing icon costs neither its width nor the gap beside it.
  return view ? horizontalGap() + view->bounds().size.width : 0;
}

// The suffix is a parameter so that a caller can compare both widths without touching the row.
// With gaps of 4, text 100, prefix 16, separator 5, date 40, suffix 12 and no insets, the sum is
// 100 + 20 + 53 + 16 = 189.
float KRAConversationEventSystemMessageLabel::minimumWidthWithMessageSuffixVisible(bool suffixVisible) const {
  const auto insets = contentEdgeInsets();
  float width = textWidth() + gapAndWidth(messagePrefixImageView_);
  if (isDateShown())
    width += 2 * horizontalGap() + messageDateSeparatorLabel_->bounds().size.width + dateLabel_->bounds().size.width;
  if (suffixVisible && messageSuffixImageView_) width += gapAndWidth(messageSuffixImageView_);
  return width + insets.left + insets.right;
}

// The offered size is ignored and the full one-line width returned; a caller with less space has
// to clamp it itself.
plat::Size KRAConversationEventSystemMessageLabel::sizeThatFits(plat::Size) const {
  const auto font = messageLabel_->font();
  return plat::Size{minimumWidth(), font ? font->lineHeight() : 0};
}

void KRAConversationEventSystemMessageLabel::layoutSubviews() {
  const auto insets = contentEdgeInsets();
  float room = bounds().size.width - insets.left - insets.right;
  if (isDateShown())
    room -= 2 * horizontalGap() + messageDateSeparatorLabel_->bounds().size.width + dateLabel_->bounds().size.width;
  room -= gapAndWidth(messagePrefixImageView_);
  if (isMessageSuffixVisible()) room -= gapAndWidth(messageSuffixImageView_);
  const auto font = messageLabel_->font();
  const float height = font ? font->lineHeight() : 0;
  const float natural = messageLabel_->sizeThatFits(plat::Size{0, height}).width;
  // With the widths from the example above, a row 150 wide leaves 150 - 53 - 20 - 16 = 61 for a
  // text of 100, which is then truncated at the tail. The floor of 0 covers rows too narrow even
  // for the icons and date.
  messageLabel_->setBounds(plat::Rect{{0, 0}, {std::min(natural, std::max(0.f, room)), height}});
  // Comes last, so that the base layout works with the message's new width.
  KRFHorizontalLayout::layoutSubviews();
}
