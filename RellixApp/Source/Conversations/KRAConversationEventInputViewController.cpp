/*
 * Connects the input bar to a conversation: text changes set the button's action and the typing
 * state, and Enter, the button or a picked photo send a chat message. Everything that goes out
 * passes through the sink, together with the conversation current at that moment. Changes coming
 * back through the observer methods end in updateControlStates or, after a merge, in
 * setConversation. The view may not be loaded yet, so methods that need it ask eventInputView and
 * do nothing on null.
 */
#include "RellixApp/Source/Conversations/KRAConversationEventInputViewController.h"

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Pages/KRARootViewController.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFActionSheet.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/UTF16.h"
#include "Platform/UI/KeyCommands.h"

namespace {

constexpr int32_t kOneToOneConversation = 1;

// Forwards to the conversation itself. Without a conversation both calls do nothing, so the
// controller may pass its conversation on unchecked.
class ConversationSink : public KRAConversationEventInputSink {
 public:
  void setTypingState(const std::shared_ptr<KRMConversation>& conversation, int32_t typingState) override {
    if (conversation) conversation->setTypingState_completionHandler(typingState, KRMConversation::CodeHandler([](int32_t) {}));
  }
  void sendChatEventContent(const std::shared_ptr<KRMConversation>& conversation,
                            const std::shared_ptr<KRMChatEventContent>& content) override {
    // A failure shows in the table as a failed message.
    if (conversation)
      conversation->sendChatEventContent_completionHandler(
          content, KRMConversation::EventHandler([](int32_t, const KRMEventRef&) {}));
  }
};

}  // namespace

std::shared_ptr<KRAConversationEventInputSink> KRAConversationEventInputSinkForConversations() {
  return std::make_shared<ConversationSink>();
}

// Stops at the first character that is not a space: "" and " \n" give false, " a" gives true. The
// zero-width characters 0x200B and 0xFEFF count as spaces too, so text made only of them is not
// sent.
bool KRAInputTextIsSendable(const std::string& text) {
  // Every space of the list is in the basic plane; a surrogate is a
  // character that shows.
  for (char16_t c : plat::utf16::toUTF16(text)) {
    const bool space = c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == 0x0B || c == 0x0C || c == 0x85 ||
                       c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200B) || c == 0x2028 || c == 0x2029 ||
                       c == 0x202F || c == 0x205F || c == 0x3000 || c == 0xFEFF;
    if (!space) return true;
  }
  return false;
}

std::shared_ptr<KRAConversationEventInputViewController> KRAConversationEventInputViewController::initWithConversation(
    const std::shared_ptr<KRMConversation>& conversation) {
  return initWithConversation_sink(conversation, KRAConversationEventInputSinkForConversations());
}

std::shared_ptr<KRAConversationEventInputViewController>
KRAConversationEventInputViewController::initWithConversation_sink(const std::shared_ptr<KRMConversation>& conversation,
                                                                   std::shared_ptr<KRAConversationEventInputSink> sink) {
  // The constructor is protected, which std::make_shared could not call; a static member can use
  // new.
  std::shared_ptr<KRAConversationEventInputViewController> controller(new KRAConversationEventInputViewController());
  controller->sink_ = std::move(sink);
  // The controller keeps this handler, so a strong pointer in it would keep the controller alive
  // through itself.
  std::weak_ptr<KRAConversationEventInputViewController> weak = controller;
  controller->setTapOutsideHandler([weak](const plat::Touch&) {
    if (auto self = weak.lock()) self->didTapOutsideController();
  });
  // Comes after the shared pointer exists, because setConversation registers the controller as an
  // observer through a shared pointer to itself.
  controller->setConversation(conversation);
  return controller;
}

// The cast to the bar's type relies on loadView having set such a view. The const_cast is there
// only to call view() from a const method, and the check before it keeps that call from loading
// anything.
std::shared_ptr<KRAConversationEventInputView> KRAConversationEventInputViewController::eventInputView() const {
  if (!isViewLoaded()) return nullptr;
  return std::static_pointer_cast<KRAConversationEventInputView>(
      const_cast<KRAConversationEventInputViewController*>(this)->view());
}

void KRAConversationEventInputViewController::loadView() {
  auto view = KRAConversationEventInputView::initWithFrame(plat::Rect{});
  auto self = this->self<KRAConversationEventInputViewController>();
  std::weak_ptr<KRAConversationEventInputViewController> weak = self;
  view->messageEntryField()->setDelegate(std::static_pointer_cast<plat::TextViewDelegate>(self));
  // The action name ties the touch to the handler set just below, so the two strings must stay
  // equal.
  view->actionButton()->addTarget_action_forControlEvents(nullptr, "didSelectActionButton",
                                                          plat::kControlEventTouchUpInside);
  view->actionButton()->setActionHandler("didSelectActionButton", [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto s = weak.lock()) s->didSelectActionButton();
  });
  // Enter sends from the desktop's keyboard (Shift+Enter breaks the line):
  // the bar takes the newline action the field sends up its chain.
  view->setActionHandler(plat::kInsertNewlineAction, [weak](const std::shared_ptr<plat::Responder>&) {
    if (auto s = weak.lock()) s->didSelectSendMessage();
  });
  // Set before updateControlStates, which finds the bar through eventInputView and would return
  // early without it.
  setView(view);
  updateControlStates();
}

// Only a one-to-one conversation can be blocked: a group with a blocked participant still takes
// input, and so does a bar without a conversation.
bool KRAConversationEventInputViewController::isBlocked() const {
  return conversation_ && conversation_->conversationType() == kOneToOneConversation &&
         !conversation_->blockedParticipants().empty();
}

// Brings placeholder, colour and touches in line with the conversation, and can be called at any
// time. Blocking outranks the history mode in the placeholder but not in the background: a blocked
// conversation with status 1 shows the blocked text on the off-the-record colour, with the button
// at 0.2 alpha and touches off.
void KRAConversationEventInputViewController::updateControlStates() {
  auto view = eventInputView();
  if (!view) return;
  const bool blocked = isBlocked();
  // Without a conversation the bar looks as it does on the record.
  const int32_t otr = conversation_ ? conversation_->otrStatus() : 0;
  const KRAStringId placeholder = blocked     ? KRAStringId::conversation_input_blocked_placeholder_message
                                  : otr != 0 ? KRAStringId::conversation_input_off_the_record_placeholder_message
                                             : KRAStringId::conversation_input_on_the_record_placeholder_message;
  plat::AttributedString text(KRAStrings::stringForId(placeholder));
  text.setFont_range(KRAFonts::fontForRole(KRAFontRole::kraTextFieldPlaceholder), plat::TextRange{0, text.length()});
  text.setForegroundColor_range(KRAColorForRole(KRAColorRole::kraTextFieldPlaceholder),
                                plat::TextRange{0, text.length()});
  view->messageEntryField()->setAttributedPlaceholder(text);
  view->messageEntryField()->setUserInteractionEnabled(!blocked);
  view->setBackgroundColor(KRAColorForRole(KRAColorRole::kraEventInputBackgroundColorForOtrStatus, otr != 0));
  view->actionButton()->setAlpha(blocked ? 0.2f : 1.0f);
  view->actionButton()->setUserInteractionEnabled(!blocked);
}

// Moves the bar to another conversation, or to none on null. Merges are followed to their end
// first: if A was merged into B and B into C, passing A selects C. A conversation merged into
// itself ends the walk, and the limit of 64 steps ends it for a longer cycle.
void KRAConversationEventInputViewController::setConversation(const std::shared_ptr<KRMConversation>& conversation) {
  auto target = conversation;
  for (int i = 0; target && target->mergedConversation() && target->mergedConversation() != target && i < 64; ++i)
    target = target->mergedConversation();
  // Returning here keeps the observer from being added a second time to the same conversation and
  // client.
  if (target == conversation_) return;
  auto self = this->self<KRAConversationEventInputViewController>();
  std::shared_ptr<KRMObserver> observer = std::static_pointer_cast<KRMConversationObserver>(self);
  // The observer has to leave the old conversation and client before the members below are
  // replaced, since they are the only way back to both.
  if (conversation_) {
    conversation_->removeObserver(observer);
    if (auto client = observedUserClient()) client->removeObserver(observer);
  }
  conversation_ = target;
  // Cleared separately, so that no earlier client stays behind when the new conversation has none
  // or the cast fails.
  userClient_.reset();
  if (conversation_) {
    if (auto client = std::dynamic_pointer_cast<KRMUserClient>(conversation_->userClient())) {
      userClient_ = client;
      client->addObserver(observer);
    }
    conversation_->addObserver(observer);
  }
  // What went out was for the old conversation.
  typingStateSent_ = 0;
  // A bar not loaded yet needs nothing here, because loadView ends with the same update.
  if (isViewLoaded()) updateControlStates();
}

// The time is that of the last report, not of the last keystroke, so steady typing still renews.
// With 1 sent at 0 s, a change at 1 s sends nothing and one at 3.2 s sends 1 again. A 0 after a 1
// goes out at once; a repeated 0 does not.
void KRAConversationEventInputViewController::reportTypingState(int32_t typing) {
  const int64_t now = plat::Clock::monotonicNanos();
  const bool renew = typing == 1 && now - typingStateSentNanos_ >= static_cast<int64_t>(kTypingStateRenewSeconds * 1e9);
  if (typing == typingStateSent_ && !renew) return;
  typingStateSent_ = typing;
  typingStateSentNanos_ = now;
  sink_->setTypingState(conversation_, typing);
}

// Typing and sending use different tests: two spaces report typing as 1, yet the button stays the
// camera.
void KRAConversationEventInputViewController::textViewDidChange(plat::TextView& field) {
  auto view = eventInputView();
  if (!view) return;
  const int32_t typing = field.text().empty() ? 0 : 1;
  view->setButtonActionType(KRAInputTextIsSendable(field.text()) ? KRAInputButtonActionTypeSend
                                                                 : KRAInputButtonActionTypePickPhoto);
  reportTypingState(typing);
}

// Acts on the type the view holds, so a tap does what the shown icon says. Any other type does
// nothing.
void KRAConversationEventInputViewController::didSelectActionButton() {
  auto view = eventInputView();
  if (!view) return;
  if (view->buttonActionType() == KRAInputButtonActionTypeSend)
    didSelectSendMessage();
  else if (view->buttonActionType() == KRAInputButtonActionTypePickPhoto)
    didSelectPickPhoto();
}

// The controller serves the sheet in three roles: it presents the picker, receives the photo and,
// through popoverAnchorView, names the button a popover points at.
void KRAConversationEventInputViewController::didSelectPickPhoto() {
  auto self = this->self<KRAConversationEventInputViewController>();
  auto sheet = KRFPhotoPickerViewController::
      photoPickerActionSheetWithViewController_photoPickerDelegate_popoverHost_allowsEditing(
          self, std::static_pointer_cast<KRFPhotoPickerViewControllerDelegate>(self),
          std::static_pointer_cast<KRFPopoverHost>(self), false);
  showActionSheet(sheet);
}

std::shared_ptr<plat::View> KRAConversationEventInputViewController::popoverAnchorView() {
  auto view = eventInputView();
  return view ? view->actionButton() : nullptr;
}

void KRAConversationEventInputViewController::photoPickerControllerDidCancel(KRFPhotoPickerViewController& picker) {
  KRFRemoveViewControllerAnimated_completion(std::static_pointer_cast<plat::ViewController>(picker.shared_from_this()),
                                             true, nullptr);
}

void KRAConversationEventInputViewController::photoPickerController_didPickPhoto(
    KRFPhotoPickerViewController& picker, const std::shared_ptr<plat::Image>& photo) {
  // The photo is sent once the picker has been removed. The weak pointer lets the controller go
  // away in the meantime, in which case nothing is sent; the captured photo stays alive until
  // then.
  std::weak_ptr<KRAConversationEventInputViewController> weak =
      weakSelf<KRAConversationEventInputViewController>();
  KRFRemoveViewControllerAnimated_completion(std::static_pointer_cast<plat::ViewController>(picker.shared_from_this()),
                                             true, [weak, photo] {
                                               auto self = weak.lock();
                                               if (self && photo) self->sendTextMessage_withPhoto("", photo);
                                             });
}

// Reached from Enter as well as from the button, so it tests the text itself instead of relying on
// the button's type.
void KRAConversationEventInputViewController::didSelectSendMessage() {
  auto view = eventInputView();
  if (!view) return;
  auto field = view->messageEntryField();
  // Whatever an input method is still composing goes with the message.
  field->unmarkText();
  // A copy, taken after the composed text is committed and before the field is cleared; a
  // reference could lose the text on the next lines.
  const std::string text = field->text();
  if (!KRAInputTextIsSendable(text)) return;
  field->setText("");
  sendTextMessage_withPhoto(text, nullptr);
  view->setButtonActionType(KRAInputButtonActionTypePickPhoto);
  view->setNeedsLayout();
  // The 0 goes out directly, after the message. reportTypingState would hold it back if 0 was also
  // the last state sent.
  typingStateSent_ = 0;
  typingStateSentNanos_ = plat::Clock::monotonicNanos();
  sink_->setTypingState(conversation_, 0);
}

// A photo takes the place of the text: when both are given, the content carries the photo and an
// empty string.
void KRAConversationEventInputViewController::sendTextMessage_withPhoto(const std::string& text,
                                                                        const std::shared_ptr<plat::Image>& photo) {
  KRMChatEventContent::Photos photos;
  if (photo) photos.push_back(KRMPhotoAttachment::initWithPhoto(photo));
  sink_->sendChatEventContent(conversation_,
                              KRMChatEventContent::chatEventContentWithText_photoAttachments(photo ? "" : text, photos));
}

void KRAConversationEventInputViewController::didTapOutsideController() {
  auto view = eventInputView();
  if (view && view->messageEntryField()->isFirstResponder()) view->messageEntryField()->resignFirstResponder();
}

void KRAConversationEventInputViewController::conversationChangedMetadata(const ConversationRef&) {
  updateControlStates();
}

// setConversation moves the observers and follows any further merge.
void KRAConversationEventInputViewController::conversationMerged(const ConversationRef& conversation) {
  if (conversation) setConversation(conversation->mergedConversation());
}

void KRAConversationEventInputViewController::userClient_locallyChangedBlockedForEntity(
    const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<void>& entity) {
  // Before loading there is nothing to refresh, and loadView reads the blocked state itself.
  if (!isViewLoaded() || !conversation_) return;
  // Neither pointer ordering before the other means both share one owner, which can be tested
  // without knowing the entity's type. Null pointers are ruled out first, as two empty ones would
  // also count as equal. One match is enough, since the update reads the whole state again.
  for (const auto& person : conversation_->participantPersons())
    if (person && entity && !person.owner_before(entity) && !entity.owner_before(person)) {
      updateControlStates();
      return;
    }
}
