/*
 * Turns conversation events into the one-line texts and icons of the system message rows. Each
 * label() makes and styles an empty row, and the row's event setter then fills it. Leave, rename
 * and history rows choose their wording by send state and by whether the user was the one acting;
 * the local rows word failures only, and the call row tells missed from ended. The join row
 * differs in choosing its text during layout, because the number of names depends on the width.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventMessageLabels.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "Model/Source/Implementation/Conversations/KRMConversationParticipant.h"
#include "RellixApp/Source/Conversations/KRAConversationEventUtilities.h"

namespace {

// The event icons' numbers in the image table (tools/screen-tables/images.txt
// names each one).
enum : int32_t {
  kAddedUserImageId = 31,
  kLeaveImageId = 32,
  kPersonGreyImageId = 33,
  kRenameImageId = 34,
  kTavloImageId = 35,
  kTavloMissedImageId = 36,
};
constexpr int32_t kOffTheRecordStatus = 1;
constexpr int32_t kNotificationLevelEnabled = 1;
constexpr int32_t kNotificationLevelDisabled = 0;
constexpr int32_t kInviteReplyAccept = 0;
constexpr KRFEdgeInsets kRowInsets{5, 5, 10, 7};
constexpr float kRowGap = 3;

const std::string& text(KRAStringId id) { return KRAStrings::stringForId(id); }

void styleRow(KRAConversationEventSystemMessageLabel& label, KRFEdgeInsets insets, float gap) {
  label.setContentEdgeInsets(insets);
  label.setHorizontalGap(gap);
}

// Compares ids, not pointers, so two objects for the same person match. A missing conversation,
// person or self participant gives false, and the event then reads as someone else's.
bool isSelf(const std::shared_ptr<KRMConversation>& conversation, const KRMPersonRef& person) {
  if (!conversation || !person) return false;
  const auto& self = conversation->selfParticipant();
  return self && self->person() && self->person()->personId() == person->personId();
}

// The conversation words the name when there is one, with `first` passed on as a preference;
// otherwise the person's own name is used. A null person gives an empty string, which leaves a gap
// in the formatted message.
std::string nameOf(const std::shared_ptr<KRMConversation>& conversation, const KRMPersonRef& person, bool first) {
  if (!person) return {};
  if (conversation) return conversation->contextualNameForPerson_preferFirstName(person, first);
  return first ? person->firstName() : person->displayName();
}

// The four wordings a row can need. Who acted matters only once an event is sent: while sending or
// after a failure the texts name no one.
enum class SendState { SentBySelf, SentByOther, Sending, Failed };
// A retry reads as sending. Every state not listed here reads as failed, so a state added to the
// model needs its own case if it means something else.
SendState sendState(const KRMConversationEvent& event, const std::shared_ptr<KRMConversation>& conversation,
                    const KRMPersonRef& actor) {
  switch (event.eventState()) {
    case KRAEventStateSent: return isSelf(conversation, actor) ? SendState::SentBySelf : SendState::SentByOther;
    case KRAEventStateSending:
    case KRAEventStateRetrying: return SendState::Sending;
    default: return SendState::Failed;
  }
}

}  // namespace

// Join.

std::shared_ptr<KRAMembershipJoinMessageLabel> KRAMembershipJoinMessageLabel::label() {
  auto label = make<KRAMembershipJoinMessageLabel>(plat::Rect{});
  label->configure();
  styleRow(*label, kRowInsets, kRowGap);
  label->setMessagePrefixImage(KRAImages::imageForId(kAddedUserImageId));
  label->setMessageSuffixImage(KRAImages::imageForId(kPersonGreyImageId));
  // The grey person stands for names left out, so it stays hidden until layoutSubviews has to
  // shorten the list.
  label->setIsMessageSuffixVisible(false);
  return label;
}

// Sets no text: the width decides how many names fit, so the message waits for the layout
// requested here.
void KRAMembershipJoinMessageLabel::setMembershipJoinEvent(
    const std::shared_ptr<KRMConversationMembershipJoinEvent>& event) {
  joinEvent_ = event;
  setEvent(event);
  setNeedsLayout();
}

// Starts again from the full list on every pass, so a row that grows wider gets its names back.
// With five people joined and room for two names beside the icon, the full text is too wide,
// counts 1 and 2 fit and 3 does not; the row then shows the text for 2, and visibleJoinedCount_ is
// 2.
void KRAMembershipJoinMessageLabel::layoutSubviews() {
  if (joinEvent_) {
    const auto joined = static_cast<uint32_t>(joinEvent_->joinEntities().size());
    const float width = bounds().size.width;
    // The width is measured on the label's current message, so each text has to be set before it
    // can be tested.
    setMessage(KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(*joinEvent_, joined));
    visibleJoinedCount_ = joined;
    if (minimumWidthWithMessageSuffixVisible(false) <= width) {
      setIsMessageSuffixVisible(false);
    } else {
      // As many names as fit beside the grey person icon; none fitting
      // leaves the bare count.
      std::string candidate = KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(*joinEvent_, 0);
      uint32_t candidateCount = 0;
      for (uint32_t count = 1; count <= joined; ++count) {
        setMessage(KRAConversationEventUtilities::messageForJoinEvent_visibleJoinedCount(*joinEvent_, count));
        // Stops at the first count that is too wide; larger counts are not tried. The icon is
        // included in the measure because a shortened list always shows it.
        if (minimumWidthWithMessageSuffixVisible(true) > width) break;
        candidate = message();
        candidateCount = count;
      }
      // The loop may have left a text in the label that does not fit, so the last one that did is
      // put back.
      setMessage(candidate);
      visibleJoinedCount_ = candidateCount;
      setIsMessageSuffixVisible(true);
    }
  }
  // Runs last, so that the base class lays out the message and icon chosen above.
  KRAConversationEventSystemMessageLabel::layoutSubviews();
}

// Leave.

std::shared_ptr<KRAMembershipLeaveMessageLabel> KRAMembershipLeaveMessageLabel::label() {
  auto label = make<KRAMembershipLeaveMessageLabel>(plat::Rect{});
  label->configure();
  styleRow(*label, kRowInsets, kRowGap);
  label->setMessagePrefixImage(KRAImages::imageForId(kLeaveImageId));
  return label;
}

// The person who left decides between the self and the other wording, and the other wording uses
// the full name where the rename and history rows prefer the first name. For a null event the base
// class is told, but no message is chosen here.
void KRAMembershipLeaveMessageLabel::setMembershipLeaveEvent(
    const std::shared_ptr<KRMConversationMembershipLeaveEvent>& event) {
  setEvent(event);
  if (!event) return;
  const auto conversation = this->conversation();
  switch (sendState(*event, conversation, event->leavePerson())) {
    case SendState::SentBySelf: setMessage(text(KRAStringId::conversation_membership_leave_message_self)); break;
    case SendState::SentByOther:
      setMessage(KRAFormat(text(KRAStringId::conversation_membership_leave_message_format),
                           {nameOf(conversation, event->leavePerson(), false)}));
      break;
    case SendState::Sending: setMessage(text(KRAStringId::conversation_membership_leaving_message)); break;
    case SendState::Failed: setMessage(text(KRAStringId::conversation_membership_failed_to_leave_message)); break;
  }
}

// Rename.

std::shared_ptr<KRARenameMessageLabel> KRARenameMessageLabel::label() {
  auto label = make<KRARenameMessageLabel>(plat::Rect{});
  label->configure();
  styleRow(*label, kRowInsets, kRowGap);
  label->setMessagePrefixImage(KRAImages::imageForId(kRenameImageId));
  return label;
}

// The new name appears in all four texts; the sender's name is added only when someone else's
// rename was sent. The argument order, sender and then new name, has to match the format string.
void KRARenameMessageLabel::setRenameEvent(const std::shared_ptr<KRMConversationRenameEvent>& event) {
  setEvent(event);
  if (!event) return;
  const auto conversation = this->conversation();
  const std::string& name = event->changedName();
  switch (sendState(*event, conversation, event->sender())) {
    case SendState::SentBySelf: setMessage(KRAFormat(text(KRAStringId::conversation_self_rename_message_format), {name})); break;
    case SendState::SentByOther:
      setMessage(KRAFormat(text(KRAStringId::conversation_rename_message_format),
                           {nameOf(conversation, event->sender(), true), name}));
      break;
    case SendState::Sending: setMessage(KRAFormat(text(KRAStringId::conversation_renaming_message_format), {name})); break;
    case SendState::Failed:
      setMessage(KRAFormat(text(KRAStringId::conversation_failed_to_rename_message_format), {name}));
      break;
  }
}

// Off the record.

std::shared_ptr<KRAOtrModificationMessageLabel> KRAOtrModificationMessageLabel::label() {
  auto label = make<KRAOtrModificationMessageLabel>(plat::Rect{});
  label->configure();
  styleRow(*label, KRFEdgeInsets{0, 7, 0, 7}, kRowGap);
  label->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  label->setIsDateVisible(false);
  return label;
}

void KRAOtrModificationMessageLabel::setOtrModificationEvent(
    const std::shared_ptr<KRMConversationOtrModificationEvent>& event) {
  setEvent(event);
  updateMessage();
}

// Takes the event back from the base class instead of a parameter, so it can run again for the
// event already set. A null event, or one of another type, leaves the message as it is.
void KRAOtrModificationMessageLabel::updateMessage() {
  auto event = std::dynamic_pointer_cast<KRMConversationOtrModificationEvent>(this->event());
  if (!event) return;
  using S = KRAStringId;
  // Any status other than 1 is worded as on the record.
  const bool off = event->changedStatus() == kOffTheRecordStatus;
  const auto conversation = this->conversation();
  switch (sendState(*event, conversation, event->sender())) {
    case SendState::SentBySelf:
      setMessage(text(off ? S::conversation_otr_off_the_record_message_self : S::conversation_otr_on_the_record_message_self));
      break;
    case SendState::SentByOther:
      setMessage(KRAFormat(text(off ? S::conversation_otr_off_the_record_message_format
                                    : S::conversation_otr_on_the_record_message_format),
                           {nameOf(conversation, event->sender(), true)}));
      break;
    case SendState::Sending:
      setMessage(text(off ? S::conversation_otr_off_the_record_sending_message
                          : S::conversation_otr_on_the_record_sending_message));
      break;
    case SendState::Failed:
      setMessage(text(off ? S::conversation_otr_off_the_record_failed_to_send_message
                          : S::conversation_otr_on_the_record_failed_to_send_message));
      break;
  }
}

// Local failures.

std::shared_ptr<KRALocalEventMessageLabel> KRALocalEventMessageLabel::label() {
  auto label = make<KRALocalEventMessageLabel>(plat::Rect{});
  label->configure();
  styleRow(*label, kRowInsets, kRowGap);
  label->setIsDateVisible(false);
  return label;
}

void KRALocalEventMessageLabel::setLocalEvent(const KRMEventRef& event) {
  setEvent(event);
  updateMessage();
}

// Tests the event's type case by case; the first match words the row. These events stand for
// actions that failed, so there is no send state to look at. An event of any other type, or null,
// empties the message, so a reused label does not keep the text of its previous event.
void KRALocalEventMessageLabel::updateMessage() {
  using S = KRAStringId;
  const auto& event = this->event();
  if (auto view = std::dynamic_pointer_cast<KRMConversationViewChangeLocalEvent>(event)) {
    setMessage(text(view->isArchiveAction() ? S::conversation_failed_to_archive_message
                                            : S::conversation_failed_to_unarchive_message));
  } else if (auto level = std::dynamic_pointer_cast<KRMConversationNotificationLevelChangeLocalEvent>(event)) {
    // Only levels 1 and 0 have a text. Another level empties the message instead of naming the
    // wrong change.
    if (level->changedNotificationLevel() == kNotificationLevelEnabled)
      setMessage(text(S::conversation_failed_to_enable_notifications_message));
    else if (level->changedNotificationLevel() == kNotificationLevelDisabled)
      setMessage(text(S::conversation_failed_to_disable_notifications_message));
    else
      setMessage({});
  } else if (auto reply = std::dynamic_pointer_cast<KRMConversationReplyToInviteLocalEvent>(event)) {
    // Every reply type other than 0 is worded as a failed decline.
    setMessage(text(reply->inviteReplyType() == kInviteReplyAccept ? S::conversation_failed_to_accept_message
                                                                   : S::conversation_failed_to_decline_message));
  } else if (std::dynamic_pointer_cast<KRMConversationDeleteLocalEvent>(event)) {
    setMessage(text(S::conversation_failed_to_delete_message));
  } else {
    setMessage({});
  }
}

// Calls.

std::shared_ptr<KRATavloEventMessageLabel> KRATavloEventMessageLabel::label() {
  // No icon is set yet, because it depends on whether the call was missed; setTavloEvent sets it.
  auto label = make<KRATavloEventMessageLabel>(plat::Rect{});
  label->configure();
  label->setHorizontalGap(6);
  return label;
}

// One flag picks both icon and text, so the two cannot disagree. Both are set on every call with
// an event, which lets a label go from a missed call to an ended one.
void KRATavloEventMessageLabel::setTavloEvent(const std::shared_ptr<KRMConversationTavloEvent>& event) {
  setEvent(event);
  if (!event) return;
  const bool missed = event->isMissedTavlo();
  setMessagePrefixImage(KRAImages::imageForId(missed ? kTavloMissedImageId : kTavloImageId));
  setMessage(text(missed ? KRAStringId::conversation_event_video_call_missed_message
                         : KRAStringId::conversation_event_video_call_ended_message));
}
