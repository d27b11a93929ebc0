/*
 * Turns a conversation's latest event into a short preview. One function maps the conversation to
 * a kind and another makes the view for that kind; the view's update then reads the conversation
 * and leaves its wording in text_ and in a label made on demand. Text updates call
 * setColorForConversation first, which also ensures the label exists before it is written. Two
 * views depart from this: the chat view can swap its label for a photo, and the join view picks
 * its words during layout, because they depend on the room it has.
 */
#include "RellixApp/Source/Conversations/KRAConversationPreviewViews.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "RellixApp/Source/Conversations/KRAConversationEventUtilities.h"

#include <algorithm>

namespace {

constexpr float kUnlimitedHeight = 1e6f;

const std::string& text(KRAStringId id) { return KRAStrings::stringForId(id); }

// Compares ids and not pointers, so two objects for the same person match. A missing person or
// self participant counts as not the user.
bool isSelf(const KRMConversation& conversation, const KRMPersonRef& person) {
  const auto& self = conversation.selfParticipant();
  return person && self && self->person() && self->person()->personId() == person->personId();
}

std::string firstName(const KRMConversation& conversation, const KRMPersonRef& person) {
  return person ? conversation.contextualNameForPerson_preferFirstName(person, true) : std::string();
}

}  // namespace

// Can be called repeatedly: an existing label is kept. The label gets no text here; the updates
// write it.
void KRAConversationPreviewView::createMessageLabel() {
  if (messageLabel_) return;
  messageLabel_ = KRFStyledLabel::labelWithFrame(bounds());
  messageLabel_->setNumberOfLines(0);
  messageLabel_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  messageLabel_->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationPreviewMessage));
  messageLabel_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  addSubview(messageLabel_);
}

std::string KRAConversationPreviewView::previewText() const { return text_; }

void KRAConversationPreviewView::layoutSubviews() {
  plat::View::layoutSubviews();
  if (messageLabel_) messageLabel_->setFrame(bounds());
}

// Makes the label if needed, so callers may use messageLabel_ without a check afterwards.
// forceUnread gives the unread colour even when the conversation has no unread events.
void KRAConversationPreviewView::setColorForConversation(const std::shared_ptr<KRMConversation>& conversation,
                                                         bool forceUnread) {
  createMessageLabel();
  const bool read = !forceUnread && !conversation->hasUnreadEvents();
  messageLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraConversationPreviewMessageForReadState, read));
}

// Switches between label and photo view, so that a switch leaves just one of them in place. Asking
// for the current mode returns early and creates nothing.
void KRAConversationChatMessagePreviewView::setIsPhotoShown(bool shown) {
  if (shown == isPhotoShown_) return;
  isPhotoShown_ = shown;
  if (shown) {
    if (messageLabel_) messageLabel_->removeFromSuperview();
    messageLabel_.reset();
    createPhotoView();
  } else {
    if (photoView_) photoView_->removeFromSuperview();
    photoView_.reset();
    // Forgotten together with the view that showed it. Otherwise, when the same photo came back,
    // the update would take it as already set and leave the new photo view empty.
    photoAttachment_.reset();
    createMessageLabel();
  }
  setNeedsLayout();
}

void KRAConversationChatMessagePreviewView::createPhotoView() {
  if (photoView_) return;
  photoView_ = KRFPhotoView::photoViewWithFrame(plat::Rect{});
  photoView_->setPhotoContentMode(KRFPhotoContentModeAspectFromTopLeft);
  addSubview(photoView_);
}

void KRAConversationChatMessagePreviewView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  if (photoView_) {
    // The frame is no wider than the view, kMaximumPhotoWidth or the photo itself: a photo 80 wide
    // in a view 200 wide gets at most 80. The clamps to zero below keep a view shorter than the
    // top offset from giving a negative size.
    float width = std::min(b.size.width, kMaximumPhotoWidth);
    if (photoAttachment_) width = std::min(width, static_cast<float>(photoAttachment_->width()));
    photoView_->setFrame(plat::Rect{{b.origin.x, b.origin.y + kPhotoTopOffset},
                                    {std::max(0.f, width), std::max(0.f, b.size.height - kPhotoTopOffset)}});
  }
  if (messageLabel_) messageLabel_->setFrame(b);
}

void KRAConversationChatMessagePreviewView::updatePreviewForConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  // The cast gives null both for no event and for one that is not a chat event; the view then
  // falls to the text mode with an empty message.
  auto event = std::dynamic_pointer_cast<KRMConversationChatEvent>(conversation->previewEvent());
  const auto content = event ? event->chatEventContent() : nullptr;
  // One photo is enough to choose the photo mode, and the message's text is then not shown at all.
  const bool photo = content && !content->photoAttachments().empty();
  setIsPhotoShown(photo);
  if (photo) {
    // Fading does for a photo what the text colour does for a message: full strength when unread,
    // half when read.
    photoView_->setAlpha(conversation->hasUnreadEvents() ? 1.0f : 0.5f);
    if (photoAttachment_ != content->photoAttachments().front()) {
      photoAttachment_ = content->photoAttachments().front();
      photoView_->setPhotoAttachment(photoAttachment_);
    }
    // A photo has no wording, so previewText answers an empty string for it.
    text_.clear();
    setNeedsLayout();
    return;
  }
  // Also what guarantees the label here, since setIsPhotoShown returns early when the view was
  // already in text mode.
  setColorForConversation(conversation);
  std::vector<KRMAttributedRun> runs;
  if (event) {
    const bool self = isSelf(*conversation, event->sender());
    // The sender is left out in one case: a conversation of type 1 with a message that is not the
    // user's own. The user's own messages carry the self name in every type.
    if (conversation->conversationType() != 1 || self) {
      const std::string prefix = self ? text(KRAStringId::conversation_event_sender_self_name)
                                      : firstName(*conversation, event->sender());
      runs.push_back({prefix + text(KRAStringId::conversations_group_chat_message_delimiter), {}});
    }
    if (content)
      for (const auto& run : content->attributedString()) runs.push_back(run);
  }
  text_.clear();
  // The label keeps the runs with their attributes, while text_ holds the same words joined as
  // plain text, prefix included.
  for (const auto& run : runs) text_ += run.text;
  messageLabel_->setAttributedString(runs);
}

void KRAConversationTavloPreviewView::updatePreviewForConversation(const std::shared_ptr<KRMConversation>& conversation) {
  setColorForConversation(conversation);
  auto event = std::dynamic_pointer_cast<KRMConversationTavloEvent>(conversation->previewEvent());
  if (!event) {
    text_ = text(KRAStringId::conversations_missing_preview_event_message);
  } else if (event->isMissedTavlo()) {
    text_ = KRAFormat(text(KRAStringId::conversations_missed_video_call_message_format),
                      {firstName(*conversation, event->sender())});
  } else {
    const auto& people = event->tavloParticipantPersons();
    // The list counts the user as well, so the wording is one lower than the size: 3 people is a
    // call with 2 others, and 1 is the user alone.
    switch (people.size()) {
      case 3:
        text_ = text(KRAStringId::conversations_were_in_video_call_with_2_people_message);
        break;
      case 2: {
        // Takes the first person who is not the user, whichever place they have in the list. If
        // there is none, the name in the message is empty.
        KRMPersonRef other;
        for (const auto& person : people)
          if (!isSelf(*conversation, person)) {
            other = person;
            break;
          }
        text_ = KRAFormat(text(KRAStringId::conversations_were_in_video_call_with_1_person_message),
                          {firstName(*conversation, other)});
        break;
      }
      case 1:
        text_ = text(KRAStringId::conversations_were_in_video_call_alone_message);
        break;
      default:
        text_ = text(KRAStringId::conversations_were_in_video_call_with_many_people_message);
    }
  }
  messageLabel_->setText(text_);
}

void KRAConversationMembershipJoinPreviewView::updatePreviewForConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  setColorForConversation(conversation);
  joinEvent_ = std::dynamic_pointer_cast<KRMConversationMembershipJoinEvent>(conversation->previewEvent());
  setNeedsLayout();
  // The wording is chosen in layoutSubviews, so layout is forced now; otherwise previewText would
  // still answer the previous text right after an update.
  layoutIfNeeded();
}

// Finds the longest wording that fits. With five people joined, all five names are tried first; if
// that is too tall, one name, two names and so on, until one fails. If three is the first to fail,
// the text with two names stays.
void KRAConversationMembershipJoinPreviewView::layoutSubviews() {
  // Must come first: it gives the label its new frame, from which the room is then read.
  KRAConversationPreviewView::layoutSubviews();
  if (!joinEvent_ || !messageLabel_) return;
  const auto joined = static_cast<uint32_t>(joinEvent_->joinEntities().size());
  const plat::Size room = messageLabel_->bounds().size;
  // Measuring needs the candidate in the label, so each try overwrites its text. That is why the
  // chosen text is set once more at the end.
  auto fits = [&](const std::string& candidate) {
    messageLabel_->setText(candidate);
    // Measured without a height limit: a label answers at most the height asked.
    return messageLabel_->sizeThatFits(plat::Size{room.width, kUnlimitedHeight}).height <= room.height;
  };
  text_ = KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(*joinEvent_, joined);
  if (!fits(text_)) {
    // As many names as the lines hold, the others counted.
    std::string fallback = KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(*joinEvent_, 0);
    for (uint32_t count = 1; count <= joined; ++count) {
      const std::string candidate =
          KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(*joinEvent_, count);
      // Stopping at the first failure relies on the text growing with the number of names.
      if (!fits(candidate)) break;
      fallback = candidate;
    }
    text_ = fallback;
  }
  messageLabel_->setText(text_);
}

void KRAConversationRenamePreviewView::updatePreviewForConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  setColorForConversation(conversation);
  auto event = std::dynamic_pointer_cast<KRMConversationRenameEvent>(conversation->previewEvent());
  const std::string name = event ? event->changedName() : std::string();
  // Without a rename event the state is 0, so a state of 201 implies an event, and the first two
  // branches can read its sender without a null check.
  const int32_t state = event ? event->eventState() : 0;
  if (state == 201 && isSelf(*conversation, event->sender()))
    text_ = KRAFormat(text(KRAStringId::conversation_self_rename_message_format), {name});
  else if (state == 201)
    text_ = KRAFormat(text(KRAStringId::conversation_rename_message_format),
                      {firstName(*conversation, event->sender()), name});
  else if (state == 101 || state == 102)
    text_ = KRAFormat(text(KRAStringId::conversation_renaming_message_format), {name});
  else
    text_ = KRAFormat(text(KRAStringId::conversation_failed_to_rename_message_format), {name});
  messageLabel_->setText(text_);
}

void KRAConversationUnknownPreviewView::updatePreviewForConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  // The same state test as in KRAConversationPreviewKindForConversation, which sends these
  // conversations here whatever their latest event is. The invitation is coloured as unread
  // regardless of the conversation's events.
  if (conversation->conversationState() == 201) {
    setColorForConversation(conversation, true);
    const auto& inviter = conversation->inviter();
    text_ = KRAFormat(text(KRAStringId::conversation_invitation_preview_message_format),
                      {inviter ? conversation->contextualNameForPerson_preferFirstName(inviter, false) : ""});
  } else {
    setColorForConversation(conversation);
    // This view also serves a conversation with no preview event, so both the event and its sender
    // are checked. A missing sender leaves the name empty.
    const auto& event = conversation->previewEvent();
    text_ = event ? KRAFormat(text(KRAStringId::conversation_unknown_event_message_format),
                              {event->sender()
                                   ? conversation->contextualNameForPerson_preferFirstName(event->sender(), false)
                                   : ""})
                  : text(KRAStringId::conversations_missing_preview_event_message);
  }
  messageLabel_->setText(text_);
}

void KRAConversationBlockedPreviewView::updatePreviewForConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  setColorForConversation(conversation);
  text_ = text(KRAStringId::conversation_preview_event_blocked_message);
  messageLabel_->setText(text_);
}

// The order of the tests matters. A block in a conversation of type 1 comes before everything
// else, then state 201, and only then the type of the latest event, so a blocked conversation in
// state 201 still gives Blocked.
KRAConversationPreviewKind KRAConversationPreviewKindForConversation(const std::shared_ptr<KRMConversation>& conversation) {
  if (conversation->conversationType() == 1 && !conversation->blockedParticipants().empty())
    return KRAConversationPreviewKind::Blocked;
  if (conversation->conversationState() == 201) return KRAConversationPreviewKind::Unknown;
  const auto& event = conversation->previewEvent();
  switch (event ? event->eventType() : 0) {
    case KRMConversationEventTypeChat:
      return KRAConversationPreviewKind::Chat;
    case KRMConversationEventTypeTavlo:
      return KRAConversationPreviewKind::Tavlo;
    case KRMConversationEventTypeMembershipJoin:
      return KRAConversationPreviewKind::MembershipJoin;
    case KRMConversationEventTypeRename:
      return KRAConversationPreviewKind::Rename;
    default:
      return KRAConversationPreviewKind::Unknown;
  }
}

// The reverse of previewOfKind, read from the view's class. A view of any class not tested here
// answers Unknown, so a new preview class needs a line here as well as a case in previewOfKind.
KRAConversationPreviewKind KRAConversationPreviewKindOfView(const KRAConversationPreviewView& view) {
  if (dynamic_cast<const KRAConversationChatMessagePreviewView*>(&view)) return KRAConversationPreviewKind::Chat;
  if (dynamic_cast<const KRAConversationTavloPreviewView*>(&view)) return KRAConversationPreviewKind::Tavlo;
  if (dynamic_cast<const KRAConversationMembershipJoinPreviewView*>(&view))
    return KRAConversationPreviewKind::MembershipJoin;
  if (dynamic_cast<const KRAConversationRenamePreviewView*>(&view)) return KRAConversationPreviewKind::Rename;
  if (dynamic_cast<const KRAConversationBlockedPreviewView*>(&view)) return KRAConversationPreviewKind::Blocked;
  return KRAConversationPreviewKind::Unknown;
}

std::shared_ptr<KRAConversationPreviewView> KRAConversationPreviewViewOfKind(KRAConversationPreviewKind kind,
                                                                            plat::Rect frame) {
  return KRAConversationPreviewView::previewOfKind(kind, frame);
}

// Makes an empty view of the class for the kind; its content comes with the first
// updatePreviewForConversation. The result is null only for a value that matches no case.
std::shared_ptr<KRAConversationPreviewView> KRAConversationPreviewView::previewOfKind(KRAConversationPreviewKind kind,
                                                                                     plat::Rect frame) {
  std::shared_ptr<KRAConversationPreviewView> view;
  switch (kind) {
    case KRAConversationPreviewKind::Chat:
      view = make<KRAConversationChatMessagePreviewView>(frame);
      break;
    case KRAConversationPreviewKind::Tavlo:
      view = make<KRAConversationTavloPreviewView>(frame);
      break;
    case KRAConversationPreviewKind::MembershipJoin:
      view = make<KRAConversationMembershipJoinPreviewView>(frame);
      break;
    case KRAConversationPreviewKind::Rename:
      view = make<KRAConversationRenamePreviewView>(frame);
      break;
    case KRAConversationPreviewKind::Blocked:
      view = make<KRAConversationBlockedPreviewView>(frame);
      break;
    case KRAConversationPreviewKind::Unknown:
      view = make<KRAConversationUnknownPreviewView>(frame);
      break;
  }
  return view;
}
