// The message input bar's controller: tells the conversation whether the
// user is typing, sends typed text (Enter, or the send button) and picked
// photos as chat messages, and shows the conversation's history mode and
// a blocked one-to-one conversation by its placeholder, colour and touches.
// It follows the conversation through merges.
//
// Typing state: 1 while the field holds text, 0 when it is emptied or the
// message is sent. It goes out when it changes, not on every keystroke;
// while the user keeps typing, 1 is renewed every few seconds so that the
// model's pause (1 becomes 2 after 5 s without renewal) means the user
// really stopped.
//
// Text of nothing but white space is not sent (an empty bubble is not what
// anyone means); Enter then does nothing and the button stays the camera.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Source/Photos/KRFPhotoPickerViewController.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Model/Source/Implementation/Conversations/KRMChatEventContent.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "RellixApp/Source/Conversations/KRAConversationEventInputView.h"

// What the bar sends into a conversation; the real one calls the
// conversation, a test's records.
class KRAConversationEventInputSink {
 public:
  virtual ~KRAConversationEventInputSink() = default;
  virtual void setTypingState(const std::shared_ptr<KRMConversation>& conversation, int32_t typingState) = 0;
  virtual void sendChatEventContent(const std::shared_ptr<KRMConversation>& conversation,
                                    const std::shared_ptr<KRMChatEventContent>& content) = 0;
};
std::shared_ptr<KRAConversationEventInputSink> KRAConversationEventInputSinkForConversations();

class KRAConversationEventInputViewController : public KRFViewController,
                                                public KRFPhotoPickerViewControllerDelegate,
                                                public KRFPopoverHost,
                                                public plat::TextViewDelegate,
                                                public KRMConversationObserver,
                                                public KRMUserClientObserver {
 public:
  static constexpr double kTypingStateRenewSeconds = 3.0;

  static std::shared_ptr<KRAConversationEventInputViewController> initWithConversation(
      const std::shared_ptr<KRMConversation>& conversation);
  static std::shared_ptr<KRAConversationEventInputViewController> initWithConversation_sink(
      const std::shared_ptr<KRMConversation>& conversation, std::shared_ptr<KRAConversationEventInputSink> sink);

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  // The view when loaded, else null (never loads it).
  std::shared_ptr<KRAConversationEventInputView> eventInputView() const;
  void loadView() override;
  void updateControlStates();
  bool isBlocked() const;

  void didSelectActionButton();
  void didSelectPickPhoto();
  void didSelectSendMessage();
  void sendTextMessage_withPhoto(const std::string& text, const std::shared_ptr<plat::Image>& photo);
  void didTapOutsideController();

  void textViewDidChange(plat::TextView& view) override;
  std::shared_ptr<plat::View> popoverAnchorView() override;
  void photoPickerControllerDidCancel(KRFPhotoPickerViewController& picker) override;
  void photoPickerController_didPickPhoto(KRFPhotoPickerViewController& picker,
                                          const std::shared_ptr<plat::Image>& photo) override;

  void conversationChangedMetadata(const ConversationRef& conversation) override;
  void conversationMerged(const ConversationRef& conversation) override;
  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>& client,
                                                 const std::shared_ptr<void>& entity) override;

 protected:
  KRAConversationEventInputViewController() = default;

 private:
  // Sends `typing` when it differs from what went out last, or renews 1.
  void reportTypingState(int32_t typing);
  std::shared_ptr<KRMUserClient> observedUserClient() const { return userClient_.lock(); }

  std::shared_ptr<KRMConversation> conversation_;
  std::weak_ptr<KRMUserClient> userClient_;
  std::shared_ptr<KRAConversationEventInputSink> sink_;
  int32_t typingStateSent_ = 0;
  int64_t typingStateSentNanos_ = 0;
};

// Whether the text holds anything but white space (spaces, tabs, line
// breaks, and the no-break and other Unicode spaces).
bool KRAInputTextIsSendable(const std::string& text);
