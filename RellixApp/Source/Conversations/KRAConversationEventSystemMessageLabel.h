// The one-line system message of a conversation's event rows: an optional
// icon, the message, an optional icon after it, and the date (or, until
// the event is sent, its send state) after a separator. It follows its
// event through the conversation's observer: a failed event shows the error
// icon and the failure state, and a sent one's relative time is kept fresh
// by a timer set to the moment the text next changes.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Controls/KRFTimer.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Platform/UI/Label.h"

// Event states as the rows read them.
enum : int32_t {
  KRAEventStateFailedBelow = 100,
  KRAEventStateSending = 101,
  KRAEventStateRetrying = 102,
  KRAEventStateSent = 201,
};

class KRAConversationEventSystemMessageLabel : public KRFHorizontalLayout, public KRMConversationObserver {
 public:
  static std::shared_ptr<KRAConversationEventSystemMessageLabel> label();
  ~KRAConversationEventSystemMessageLabel() override;

  const KRMEventRef& event() const { return event_; }
  void setEvent(const KRMEventRef& event);
  // The conversation the row belongs to, for an event that does not name
  // its own; held weakly.
  void setConversation(const std::shared_ptr<KRMConversation>& conversation) { conversation_ = conversation; }
  std::shared_ptr<KRMConversation> conversation() const;

  std::string message() const { return messageLabel_->text(); }
  void setMessage(const std::string& message);
  std::string dateText() const { return dateLabel_->text(); }

  const std::shared_ptr<plat::Image>& messagePrefixImage() const { return messagePrefixImage_; }
  void setMessagePrefixImage(const std::shared_ptr<plat::Image>& image);
  // The icon shown before the text (the error icon while the event failed).
  std::shared_ptr<plat::Image> shownPrefixImage() const;
  const std::shared_ptr<plat::Image>& messageSuffixImage() const { return messageSuffixImage_; }
  void setMessageSuffixImage(const std::shared_ptr<plat::Image>& image);
  bool isMessageSuffixVisible() const;
  void setIsMessageSuffixVisible(bool visible);
  bool isDateVisible() const { return isDateVisible_; }
  void setIsDateVisible(bool visible);
  bool isDateShown() const { return !dateLabel_->isHidden(); }
  bool isEventSent() const;
  bool didEventFailToSend() const;
  bool hasUpdateDateTimer() const { return updateDateTimer_ && updateDateTimer_->isValid(); }

  void updateEventState();
  void updatePrefixImageView();
  void updateDateLabel();
  void updateDateLabelVisibility();
  float minimumWidth() const { return minimumWidthWithMessageSuffixVisible(isMessageSuffixVisible()); }
  float minimumWidthWithMessageSuffixVisible(bool suffixVisible) const;

  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

  void conversation_eventChanged(const ConversationRef& conversation, const KRMEventRef& event) override;

  const std::shared_ptr<plat::Label>& messageLabel() const { return messageLabel_; }
  const std::shared_ptr<plat::Label>& dateLabel() const { return dateLabel_; }
  const std::shared_ptr<plat::ImageView>& messagePrefixImageView() const { return messagePrefixImageView_; }
  const std::shared_ptr<plat::ImageView>& messageSuffixImageView() const { return messageSuffixImageView_; }

 protected:
  KRAConversationEventSystemMessageLabel() = default;
  friend class plat::View;
  void configure() override;
  // Called when the event's state changes, after the icon and date.
  virtual void eventStateDidChange() {}

 private:
  std::shared_ptr<plat::Label> makeLabel() const;
  void stopObserving();
  float textWidth() const;
  float gapAndWidth(const std::shared_ptr<plat::View>& view) const;

  KRMEventRef event_;
  std::weak_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRMConversation> observed_;
  std::shared_ptr<plat::Image> messagePrefixImage_;
  std::shared_ptr<plat::ImageView> messagePrefixImageView_;
  std::shared_ptr<plat::Label> messageLabel_;
  std::shared_ptr<plat::Image> messageSuffixImage_;
  std::shared_ptr<plat::ImageView> messageSuffixImageView_;
  std::shared_ptr<plat::Label> messageDateSeparatorLabel_;
  std::shared_ptr<plat::Label> dateLabel_;
  std::shared_ptr<KRFTimer> updateDateTimer_;
  bool isDateVisible_ = true;
};
