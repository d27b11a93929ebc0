#include "RellixApp/Source/Root/KRAConversationEventToastViewController.h"

#include "Framework/Source/KRAResources.h"
#include "Framework/Source/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"

std::string KRAConversationEventToastMessage(const KRAPhoneRootModel::EventFacts& facts) {
  const std::string& n = facts.senderName;
  switch (facts.eventType) {
    case KRMConversationEventTypeUnknown:
      return KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_unknown_event_message_format), {n});
    case KRMConversationEventTypeChat:
      if (facts.hasPhotos)
        return KRAFormat(KRAStrings::stringForId(KRAStringId::conversations_toast_photo_message_format), {n});
      return n + KRAStrings::stringForId(KRAStringId::conversations_toast_message_delimiter) + facts.messageText;
    case KRMConversationEventTypeMembershipJoin:
      return KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_membership_join_message_format),
                       {KRAStrings::stringForItemList(facts.joinedNames).value_or(std::string())});
    case KRMConversationEventTypeRename:
      return KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_rename_event_message_format),
                       {n, facts.oldName, facts.newName});
    default:
      return std::string();
  }
}

std::shared_ptr<KRAConversationEventToastViewController>
KRAConversationEventToastViewController::initWithConversationEvent_action(const std::shared_ptr<KRMConversationEvent>& event,
                                                                          const KRAPhoneRootModel::EventFacts& facts,
                                                                          OnAction action) {
  std::shared_ptr<KRAConversationEventToastViewController> t(new KRAConversationEventToastViewController());
  t->configureWithAction(std::move(action));
  t->conversationEvent_ = event;
  t->facts_ = facts;
  return t;
}

void KRAConversationEventToastViewController::loadView() {
  KRFToastViewController::loadView();
  auto strip = plat::View::viewWithFrame(plat::RectMake(0, 0, 320, kHeight));
  strip->setBackgroundColor(plat::Color{1, 1, 1, 1});
  strip->layer()->setCornerRadius(2.0f);
  strip->layer()->setShadowRadius(2.0f);
  strip->layer()->setShadowColor(KRAColors::kraDropShadow());
  strip->layer()->setShadowOpacity(1);
  messageView_ = plat::Label::labelWithFrame(plat::RectMake(12, 0, 296, kHeight));
  messageView_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth);
  messageView_->setNumberOfLines(2);
  messageView_->setText(KRAConversationEventToastMessage(facts_));
  strip->addSubview(messageView_);
  setToastView(strip);
}

void KRAConversationEventToastViewController::didUnloadView() {
  messageView_.reset();
  KRFToastViewController::didUnloadView();
}
