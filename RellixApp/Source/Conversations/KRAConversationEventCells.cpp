#include "RellixApp/Source/Conversations/KRAConversationEventCells.h"

#include <algorithm>
#include <cmath>

#include "Framework/Source/KRADateUtilities.h"
#include "Framework/Source/KRAResources.h"
#include "Framework/Source/KRAStrings.h"
#include "Framework/Source/KRFAvatarHorizontalFilmstrip.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "RellixApp/Source/Conversations/KRAConversationEventChatMessageTableCellView.h"

void KRAConversationEventTableCellView::setData_forConversation(const KRFDisplayItem&,
                                                                const std::shared_ptr<KRMConversation>&) {}

namespace {

const std::string& text(KRAStringId id) { return KRAStrings::stringForId(id); }

std::string nameOf(const std::shared_ptr<KRMConversation>& conversation, const KRMPersonRef& person, bool first) {
  if (!person) return {};
  if (conversation) return conversation->contextualNameForPerson_preferFirstName(person, first);
  return first ? person->firstName() : person->displayName();
}

bool isSelf(const std::shared_ptr<KRMConversation>& conversation, const KRMPersonRef& person) {
  if (!conversation || !person || !conversation->selfParticipant()) return false;
  return conversation->selfParticipant()->person() == person;
}

// A sent event by the user, a sent one by another, in flight, or failed.
enum class SendState { SentBySelf, SentByOther, Sending, Failed };
SendState sendState(const KRMEventRef& event, const std::shared_ptr<KRMConversation>& conversation,
                    const KRMPersonRef& actor) {
  const int32_t state = event->eventState();
  if (state == 201) return isSelf(conversation, actor) ? SendState::SentBySelf : SendState::SentByOther;
  if (state == 101 || state == 102) return SendState::Sending;
  return SendState::Failed;
}

std::string joinList(const KRMConversationMembershipJoinEvent& join,
                     const std::shared_ptr<KRMConversation>& conversation) {
  std::vector<std::string> names;
  for (const auto& entity : join.joinEntities()) {
    if (auto person = std::dynamic_pointer_cast<KRMConversationsPerson>(entity))
      names.push_back(nameOf(conversation, person, true));
    else if (auto circle = std::dynamic_pointer_cast<KRMConversationsCircle>(entity))
      names.push_back(circle->displayName());
  }
  return KRAStrings::stringForItemList(names).value_or("");
}

std::string messageText(const KRMEventRef& event, const std::shared_ptr<KRMConversation>& conversation) {
  using S = KRAStringId;
  const auto& sender = event->sender();
  if (auto join = std::dynamic_pointer_cast<KRMConversationMembershipJoinEvent>(event)) {
    const std::string list = joinList(*join, conversation);
    switch (sendState(event, conversation, sender)) {
      case SendState::SentBySelf: return KRAFormat(text(S::conversation_membership_self_add_message_format), {list});
      case SendState::SentByOther:
        return KRAFormat(text(S::conversation_membership_join_message_format), {nameOf(conversation, sender, true), list});
      case SendState::Sending: return KRAFormat(text(S::conversation_membership_joining_message_format), {list});
      case SendState::Failed: return KRAFormat(text(S::conversation_membership_failed_to_join_message_format), {list});
    }
  }
  if (auto leave = std::dynamic_pointer_cast<KRMConversationMembershipLeaveEvent>(event)) {
    switch (sendState(event, conversation, leave->leavePerson())) {
      case SendState::SentBySelf: return text(S::conversation_membership_leave_message_self);
      case SendState::SentByOther:
        return KRAFormat(text(S::conversation_membership_leave_message_format),
                         {nameOf(conversation, leave->leavePerson(), false)});
      case SendState::Sending: return text(S::conversation_membership_leaving_message);
      case SendState::Failed: return text(S::conversation_membership_failed_to_leave_message);
    }
  }
  if (auto rename = std::dynamic_pointer_cast<KRMConversationRenameEvent>(event)) {
    const std::string& name = rename->changedName();
    switch (sendState(event, conversation, sender)) {
      case SendState::SentBySelf: return KRAFormat(text(S::conversation_self_rename_message_format), {name});
      case SendState::SentByOther:
        return KRAFormat(text(S::conversation_rename_message_format), {nameOf(conversation, sender, true), name});
      case SendState::Sending: return KRAFormat(text(S::conversation_renaming_message_format), {name});
      case SendState::Failed: return KRAFormat(text(S::conversation_failed_to_rename_message_format), {name});
    }
  }
  if (auto otr = std::dynamic_pointer_cast<KRMConversationOtrModificationEvent>(event)) {
    const bool off = otr->changedStatus() == 1;
    switch (sendState(event, conversation, sender)) {
      case SendState::SentBySelf:
        return text(off ? S::conversation_otr_off_the_record_message_self : S::conversation_otr_on_the_record_message_self);
      case SendState::SentByOther:
        return KRAFormat(text(off ? S::conversation_otr_off_the_record_message_format
                                  : S::conversation_otr_on_the_record_message_format),
                         {nameOf(conversation, sender, true)});
      case SendState::Sending:
        return text(off ? S::conversation_otr_off_the_record_sending_message
                        : S::conversation_otr_on_the_record_sending_message);
      case SendState::Failed:
        return text(off ? S::conversation_otr_off_the_record_failed_to_send_message
                        : S::conversation_otr_on_the_record_failed_to_send_message);
    }
  }
  if (auto tavlo = std::dynamic_pointer_cast<KRMConversationTavloEvent>(event))
    return text(tavlo->isMissedTavlo() ? S::conversation_event_video_call_missed_message
                                       : S::conversation_event_video_call_ended_message);
  if (auto view = std::dynamic_pointer_cast<KRMConversationViewChangeLocalEvent>(event))
    return text(view->isArchiveAction() ? S::conversation_failed_to_archive_message
                                        : S::conversation_failed_to_unarchive_message);
  if (auto level = std::dynamic_pointer_cast<KRMConversationNotificationLevelChangeLocalEvent>(event)) {
    if (level->changedNotificationLevel() == 1) return text(S::conversation_failed_to_enable_notifications_message);
    if (level->changedNotificationLevel() == 0) return text(S::conversation_failed_to_disable_notifications_message);
    return {};
  }
  if (auto reply = std::dynamic_pointer_cast<KRMConversationReplyToInviteLocalEvent>(event))
    return text(reply->inviteReplyType() == 0 ? S::conversation_failed_to_accept_message
                                              : S::conversation_failed_to_decline_message);
  if (std::dynamic_pointer_cast<KRMConversationDeleteLocalEvent>(event))
    return text(S::conversation_failed_to_delete_message);
  return {};
}

// Rows whose date shows only until they are sent.
bool hidesDateWhenSent(const KRMEventRef& event) {
  return event->eventType() == KRMConversationEventTypeOtrModification || event->eventType() >= 2001;
}

std::string dateText(const KRMEventRef& event) {
  switch (event->eventState()) {
    case 201: {
      double expiration = 0;
      return KRADateUtilities::eventDetailStringWithExpirationTime(event->timestamp(), expiration);
    }
    case 101: return text(KRAStringId::conversation_event_status_sending);
    case 102: return text(KRAStringId::conversation_event_status_retrying);
    default: return text(KRAStringId::conversation_event_status_failed_to_send);
  }
}

// One line of event text, centred in its row.
class SystemMessageCell : public KRAConversationEventTableCellView {
 public:
  static std::shared_ptr<KRAConversationEventTableCellView> make(const std::string& name) {
    auto cell = plat::View::make<SystemMessageCell>(plat::Rect{});
    cell->configure(plat::TableViewCellStyle::Default, name);
    cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
    cell->label_ = plat::Label::labelWithFrame(plat::Rect{});
    cell->label_->setFont(KRAFonts::fontForRole(KRAFontRole::kraConversationEventTitle));
    cell->label_->setTextColor(KRAColorForRole(KRAColorRole::kraConversationEventTitle));
    cell->label_->setBackgroundColor(plat::Color::rgba(0, 0, 0, 0));
    cell->label_->setLineBreakMode(plat::LineBreakMode::TruncateTail);
    cell->contentView()->addSubview(cell->label_);
    return cell;
  }
  void setData_forConversation(const KRFDisplayItem& data, const std::shared_ptr<KRMConversation>& conversation) override {
    const auto* event = std::get_if<KRMEventRef>(&data);
    if (!event || !*event) return;
    std::string line = KRAConversationEventSystemMessageText(*event, conversation);
    label_->setText(line);
    setNeedsLayout();
  }
  void layoutSubviews() override {
    KRAConversationEventTableCellView::layoutSubviews();
    const plat::Rect bounds = contentView()->bounds();
    plat::Size size = label_->sizeThatFits(plat::Size{bounds.size.width - 14, bounds.size.height});
    size.width = std::min(size.width, std::max(0.f, bounds.size.width - 14));
    label_->setFrame(plat::Rect{{std::floor((bounds.size.width - size.width) / 2), std::floor((bounds.size.height - size.height) / 2)}, size});
  }

 protected:
  SystemMessageCell() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::Label> label_;
};

// The avatars of the readers who have read up to here.
class WatermarkCell : public KRAConversationEventTableCellView {
 public:
  static std::shared_ptr<KRAConversationEventTableCellView> make(const std::string& name) {
    auto cell = plat::View::make<WatermarkCell>(plat::Rect{});
    cell->configure(plat::TableViewCellStyle::Default, name);
    cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
    cell->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
    cell->strip_ = KRFAvatarHorizontalFilmstrip::filmstripWithFrame(plat::Rect{});
    cell->contentView()->addSubview(cell->strip_);
    return cell;
  }
  void setData_forConversation(const KRFDisplayItem& data, const std::shared_ptr<KRMConversation>&) override {
    const auto* watermark = std::get_if<std::shared_ptr<KRFConversationWatermark>>(&data);
    if (!watermark || !*watermark) return;
    std::vector<std::shared_ptr<KRMPerson>> persons;
    for (const auto& person : (*watermark)->participantPersons())
      if (auto known = std::dynamic_pointer_cast<KRMPerson>(person)) persons.push_back(known);
    strip_->setPersons_withAvatarType(std::move(persons), 0);
    setNeedsLayout();
  }
  void layoutSubviews() override {
    KRAConversationEventTableCellView::layoutSubviews();
    const plat::Rect bounds = contentView()->bounds();
    // Small avatars at the right edge, under the last message they read.
    const float side = 20;
    const plat::Size fits = strip_->sizeThatFits(plat::Size{bounds.size.width - 14, side});
    strip_->setFrame(plat::Rect{{bounds.size.width - 7 - fits.width, (bounds.size.height - side) / 2}, {fits.width, side}});
  }

 protected:
  WatermarkCell() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRFAvatarHorizontalFilmstrip> strip_;
};

KRAConversationEventCellClass fixedClass(const std::string& name, float height, bool watermark = false) {
  KRAConversationEventCellClass c;
  c.name = name;
  c.minimumHeightForWidth = [height](float) { return height; };
  c.heightForWidth_withData = [height](float, const KRFDisplayItem&) { return height; };
  c.make = [name, watermark]() { return watermark ? WatermarkCell::make(name) : SystemMessageCell::make(name); };
  return c;
}

}  // namespace

std::string KRAConversationEventSystemMessageText(const KRMEventRef& event,
                                                  const std::shared_ptr<KRMConversation>& conversation) {
  if (!event) return {};
  std::string line = messageText(event, conversation);
  if (!hidesDateWhenSent(event) || event->eventState() != 201) {
    const std::string date = dateText(event);
    if (!date.empty()) line += text(KRAStringId::conversation_text_message_date_separator) + date;
  }
  return line;
}

const std::vector<KRAConversationEventCellClass>& KRAConversationEventCellClasses() {
  static const std::vector<KRAConversationEventCellClass> classes = [] {
    std::vector<KRAConversationEventCellClass> all;
    all.push_back(fixedClass("KRAConversationEventUnknownTableCellView", 31));
    KRAConversationEventCellClass chat;
    chat.name = "KRAConversationEventChatMessageTableCellView";
    chat.minimumHeightForWidth = [](float width) {
      return KRAConversationEventChatMessageTableCellView::minimumHeightForWidth(width);
    };
    chat.heightForWidth_withData = [](float width, const KRFDisplayItem& data) {
      return KRAConversationEventChatMessageTableCellView::heightForWidth_withData(width, data);
    };
    chat.make = [] { return KRAConversationEventChatMessageTableCellView::init(); };
    all.push_back(chat);
    all.push_back(fixedClass("KRAConversationEventMembershipJoinTableCellView", 31));
    all.push_back(fixedClass("KRAConversationEventMembershipLeaveTableCellView", 31));
    all.push_back(fixedClass("KRAConversationEventRenameTableCellView", 31));
    all.push_back(fixedClass("KRAConversationEventTavloTableCellView", 55));
    all.push_back(fixedClass("KRAConversationEventOTRModificationTableCellView", 31));
    all.push_back(fixedClass("KRAConversationEventLocalFailureTableCellView", 31));
    all.push_back(fixedClass("KRAConversationEventWatermarkTableCellView", 42, true));
    return all;
  }();
  return classes;
}

const KRAConversationEventCellClass* KRAConversationEventCellClassForEventType(int32_t eventType) {
  const auto& classes = KRAConversationEventCellClasses();
  switch (eventType) {
    case KRMConversationEventTypeUnknown: return &classes[0];
    case KRMConversationEventTypeChat: return &classes[1];
    case KRMConversationEventTypeMembershipJoin: return &classes[2];
    case KRMConversationEventTypeMembershipLeave: return &classes[3];
    case KRMConversationEventTypeRename: return &classes[4];
    case KRMConversationEventTypeTavlo: return &classes[5];
    case KRMConversationEventTypeOtrModification: return &classes[6];
    case KRMConversationEventTypeReplyToInvite:
    case KRMConversationEventTypeNotificationLevelChange:
    case KRMConversationEventTypeViewChange:
    case KRMConversationEventTypeDelete: return &classes[7];
    // A call start (5) is shown with the unknown-event row, so the window
    // keeps one row per event and the paging arithmetic stays whole.
    case KRMConversationEventTypeTavloStart: return &classes[0];
    default: return nullptr;
  }
}

const KRAConversationEventCellClass* KRAConversationEventCellClassForData(const KRFDisplayItem& data) {
  const auto& classes = KRAConversationEventCellClasses();
  if (const auto* event = std::get_if<KRMEventRef>(&data))
    return *event ? KRAConversationEventCellClassForEventType((*event)->eventType()) : nullptr;
  if (std::holds_alternative<std::shared_ptr<KRFConversationEventAggregation>>(data)) return &classes[1];
  if (std::holds_alternative<std::shared_ptr<KRFConversationWatermark>>(data)) return &classes[8];
  return nullptr;
}
