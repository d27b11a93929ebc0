// The bars of a chat page that tell of a state limiting the conversation,
// each with one button undoing it: a blocked participant (Unblock, only in
// a one-to-one conversation) and a muted conversation (Cancel). The page
// keeps the blocked bar before the muted one, asks each kind whether it
// applies and hands the button's handler.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"

class KRAConversationNotificationBarView : public plat::View {
 public:
  using ButtonHandler = std::function<void()>;
  static constexpr const char* kButtonAction = "didSelectButton";
  static bool shouldShowBarForConversation(const std::shared_ptr<KRMConversation>&) { return false; }

  virtual void updateWithConversation(const std::shared_ptr<KRMConversation>&) {}
  float heightForWidth(float width) const;
  void setNotificationBarText(const std::string& text);
  const std::string& notificationBarText() const { return text_; }
  bool isButtonHidden() const { return barButton_->isHidden(); }
  void setIsButtonHidden(bool hidden);
  void didSelectButton() {
    if (buttonHandler_) buttonHandler_();
  }
  const std::shared_ptr<plat::ImageView>& iconView() const { return iconView_; }
  const std::shared_ptr<plat::Label>& messageView() const { return messageView_; }
  const std::shared_ptr<plat::Button>& barButton() const { return barButton_; }
  void layoutSubviews() override;

 protected:
  KRAConversationNotificationBarView() = default;
  friend class plat::View;
  void configureWithButtonHandler(ButtonHandler handler);

 private:
  std::shared_ptr<plat::ImageView> iconView_;
  std::shared_ptr<plat::Label> messageView_;
  std::shared_ptr<plat::Button> barButton_;
  ButtonHandler buttonHandler_;
  std::string text_;
};

class KRAConversationBlockedNotificationBarView : public KRAConversationNotificationBarView {
 public:
  static bool shouldShowBarForConversation(const std::shared_ptr<KRMConversation>& conversation);
  static std::shared_ptr<KRAConversationBlockedNotificationBarView> initWithButtonHandler(ButtonHandler handler);
  void updateWithConversation(const std::shared_ptr<KRMConversation>& conversation) override;

 protected:
  KRAConversationBlockedNotificationBarView() = default;
  friend class plat::View;
};

class KRAConversationMutedNotificationBarView : public KRAConversationNotificationBarView {
 public:
  static bool shouldShowBarForConversation(const std::shared_ptr<KRMConversation>& conversation);
  static std::shared_ptr<KRAConversationMutedNotificationBarView> initWithButtonHandler(ButtonHandler handler);

 protected:
  KRAConversationMutedNotificationBarView() = default;
  friend class plat::View;
};
