/*
 * Builds the text of a new-event toast from the facts it was created with and puts it into views
 * loaded from an interface file. The free functions turn facts into plain or styled text and need
 * no view. In loadView() the file loader fills the outlets through setOutlet_forKey(), and only
 * then are the views styled and given their content. Facts are kept as a copy, so the views can be
 * filled long after creation.
 */
#include "RellixApp/Source/Root/KRAConversationEventToastViewController.h"

#include <cstdio>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Conversations/KRMConversationEvent.h"
#include "RellixApp/Source/Root/KRAApplicationResources.h"

std::string KRAConversationEventToastMessage(const KRAPhoneRootModel::EventFacts& facts) {
  const std::string& n = facts.senderName;
  switch (facts.eventType) {
    case KRMConversationEventTypeUnknown:
      return KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_unknown_event_message_format), {n});
    case KRMConversationEventTypeChat:
      // Photos take precedence over text: a chat event with both shows the photo wording and
      // leaves its text out.
      if (facts.hasPhotos)
        return KRAFormat(KRAStrings::stringForId(KRAStringId::conversations_toast_photo_message_format), {n});
      return n + KRAStrings::stringForId(KRAStringId::conversations_toast_message_delimiter) + facts.messageText;
    case KRMConversationEventTypeMembershipJoin:
      return KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_membership_join_message_format),
                       {n, KRAStrings::stringForItemList(facts.joinedNames).value_or(std::string())});
    case KRMConversationEventTypeRename:
      return KRAFormat(KRAStrings::stringForId(KRAStringId::conversation_rename_event_message_format),
                       {n, facts.oldName, facts.newName});
    // Other event types give an empty message.
    default:
      return std::string();
  }
}

std::optional<std::vector<KRMAttributedRun>> KRAConversationEventToastStyledMessage(
    const KRAPhoneRootModel::EventFacts& facts) {
  if (facts.eventType != KRMConversationEventTypeChat || facts.hasPhotos || facts.messageRuns.empty()) return std::nullopt;
  // The sender and delimiter become a leading run with default attributes, so the styled message
  // starts with the same words as the plain one. The message's own runs follow in their order.
  std::vector<KRMAttributedRun> runs = {
      {facts.senderName + KRAStrings::stringForId(KRAStringId::conversations_toast_message_delimiter), {}}};
  runs.insert(runs.end(), facts.messageRuns.begin(), facts.messageRuns.end());
  return runs;
}

std::shared_ptr<KRAConversationEventToastViewController>
KRAConversationEventToastViewController::initWithConversationEvent_action(const std::shared_ptr<KRMConversationEvent>& event,
                                                                          const KRAPhoneRootModel::EventFacts& facts,
                                                                          OnAction action) {
  // Uses new because the constructor is protected and make_shared could not reach it.
  std::shared_ptr<KRAConversationEventToastViewController> t(new KRAConversationEventToastViewController());
  t->configureWithAction(std::move(action));
  t->conversationEvent_ = event;
  t->facts_ = facts;
  return t;
}

namespace {
std::string& interfacePathOverride() {
  // An empty path means no override, so setting an empty string brings back the application's own
  // resource. The static is shared by all toasts.
  static std::string path;
  return path;
}
}  // namespace

std::string KRAConversationEventToastViewController::interfaceFilePath() {
  if (!interfacePathOverride().empty()) return interfacePathOverride();
  return KRAApplicationResourcePath("KRAConversationEventToastView", "plist");
}

void KRAConversationEventToastViewController::setInterfaceFilePathForTesting(std::string path) {
  interfacePathOverride() = std::move(path);
}

bool KRAConversationEventToastViewController::setOutlet_forKey(const std::shared_ptr<plat::View>& view,
                                                               const std::string& key) {
  if (key == "toastView") {
    setToastView(view);
    return true;
  }
  if (key == "avatarView") {
    // A view of the wrong class leaves the outlet null and returns false, the same answer an
    // unknown key gets.
    avatarView_ = std::dynamic_pointer_cast<KRFAvatarView>(view);
    return avatarView_ != nullptr;
  }
  if (key == "messageView") {
    messageView_ = std::dynamic_pointer_cast<KRFStyledLabel>(view);
    return messageView_ != nullptr;
  }
  return false;
}

void KRAConversationEventToastViewController::loadView() {
  KRFToastViewController::loadView();
  if (!KRFInterfaceFile::loadFile_withOwner(interfaceFilePath(), this)) {
    // A broken file shows no toast rather than part of one.
    std::fprintf(stderr, "rellix: cannot load the interface file %s\n", interfaceFilePath().c_str());
    // Outlets may already have been filled before the load failed, so all three are cleared and
    // nothing half-built remains.
    setToastView(nullptr);
    avatarView_.reset();
    messageView_.reset();
    return;
  }
  if (auto strip = toastView()) {
    strip->layer()->setCornerRadius(kCornerRadius);
    strip->layer()->setShadowRadius(kShadowRadius);
    strip->layer()->setShadowColor(KRAColors::kraDropShadow());
    strip->layer()->setShadowOpacity(1);
  }
  // Each outlet is checked separately, since a file can load without naming all of them.
  if (avatarView_) {
    avatarView_->setPerson_withAvatarType(facts_.sender, kAvatarType);
    avatarView_->layer()->setBorderWidth(kAvatarBorderWidth);
    avatarView_->layer()->setBorderColor(KRAColors::kraAvatarViewNotificationBorder());
  }
  if (messageView_) {
    messageView_->setText(KRAConversationEventToastMessage(facts_));
    // The plain text is set first and stays when there is no styled form; otherwise the attributed
    // string is set after it.
    if (auto styled = KRAConversationEventToastStyledMessage(facts_)) messageView_->setAttributedString(styled);
  }
}

// Drops this class's references to the subviews before the base class unloads. The event and facts
// stay, so a later loadView() can fill new views from them.
void KRAConversationEventToastViewController::didUnloadView() {
  avatarView_.reset();
  messageView_.reset();
  KRFToastViewController::didUnloadView();
}
