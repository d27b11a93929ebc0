#include "RellixApp/Source/Conversations/KRAConversationPreviewViews.h"

#include "Framework/Source/KRAResources.h"
#include "Framework/Source/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"

namespace {

const std::string& text(KRAStringId id) { return KRAStrings::stringForId(id); }

bool isSelf(const KRMConversation& conversation, const KRMPersonRef& person) {
  const auto& self = conversation.selfParticipant();
  return person && self && self->person() && self->person()->personId() == person->personId();
}

std::string firstName(const KRMConversation& conversation, const KRMPersonRef& person) {
  return person ? conversation.contextualNameForPerson_preferFirstName(person, true) : std::string();
}

}  // namespace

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

void KRAConversationPreviewView::setColorForConversation(const std::shared_ptr<KRMConversation>& conversation,
                                                         bool forceUnread) {
  createMessageLabel();
  const bool read = !forceUnread && !conversation->hasUnreadEvents();
  messageLabel_->setTextColor(KRAColorForRole(KRAColorRole::kraConversationPreviewMessageForReadState, read));
}

void KRAConversationChatMessagePreviewView::updatePreviewForConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  setColorForConversation(conversation);
  auto event = std::dynamic_pointer_cast<KRMConversationChatEvent>(conversation->previewEvent());
  std::vector<KRMAttributedRun> runs;
  if (event) {
    const bool self = isSelf(*conversation, event->sender());
    if (conversation->conversationType() != 1 || self) {
      const std::string prefix = self ? text(KRAStringId::conversation_event_sender_self_name)
                                      : firstName(*conversation, event->sender());
      runs.push_back({prefix + text(KRAStringId::conversations_group_chat_message_delimiter), {}});
    }
    if (event->chatEventContent())
      for (const auto& run : event->chatEventContent()->attributedString()) runs.push_back(run);
  }
  text_.clear();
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
    switch (people.size()) {
      case 3:
        text_ = text(KRAStringId::conversations_were_in_video_call_with_2_people_message);
        break;
      case 2: {
        KRMPersonRef other;
        for (const auto& person : people)
          if (!isSelf(*conversation, person)) other = person;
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
  auto event = std::dynamic_pointer_cast<KRMConversationMembershipJoinEvent>(conversation->previewEvent());
  std::vector<std::string> names;
  if (event)
    for (const auto& entity : event->joinEntities())
      if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity))
        names.push_back(firstName(*conversation, person));
  const std::string list = KRAStrings::stringForItemList(names).value_or("");
  const int32_t state = event ? event->eventState() : 0;
  if (state == 201 && event && isSelf(*conversation, event->sender()))
    text_ = KRAFormat(text(KRAStringId::conversation_membership_self_add_message_format), {list});
  else if (state == 201)
    text_ = KRAFormat(text(KRAStringId::conversation_membership_join_message_format), {list});
  else if (state == 101 || state == 102)
    text_ = KRAFormat(text(KRAStringId::conversation_membership_joining_message_format), {list});
  else
    text_ = KRAFormat(text(KRAStringId::conversation_membership_failed_to_join_message_format), {list});
  messageLabel_->setText(text_);
}

void KRAConversationRenamePreviewView::updatePreviewForConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  setColorForConversation(conversation);
  auto event = std::dynamic_pointer_cast<KRMConversationRenameEvent>(conversation->previewEvent());
  const std::string name = event ? event->changedName() : std::string();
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
  if (conversation->conversationState() == 201) {
    setColorForConversation(conversation, true);
    const auto& inviter = conversation->inviter();
    text_ = KRAFormat(text(KRAStringId::conversation_invitation_preview_message_format),
                      {inviter ? conversation->contextualNameForPerson_preferFirstName(inviter, false) : ""});
  } else {
    setColorForConversation(conversation);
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
