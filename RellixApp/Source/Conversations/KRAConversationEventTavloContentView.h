// The call card of a conversation's event table: a bordered box with the
// call's line (icon, "call ended" or "missed call", date) on the left and
// the avatars of the people who were in the call on the right.
//
// Main queue only.
#pragma once

#include <memory>

#include "Framework/Source/Photos/KRFAvatarHorizontalFilmstrip.h"
#include "RellixApp/Source/Conversations/KRAConversationEventMessageLabels.h"

class KRMConversationTavloEvent;

class KRAConversationEventTavloContentLayout : public plat::View {
 public:
  static std::shared_ptr<KRAConversationEventTavloContentLayout> layout();
  void setTavloEvent(const std::shared_ptr<KRMConversationTavloEvent>& event,
                     const std::shared_ptr<KRMConversation>& conversation);
  const std::shared_ptr<KRATavloEventMessageLabel>& messageLabel() const { return messageLabel_; }
  const std::shared_ptr<KRFAvatarHorizontalFilmstrip>& avatarStrip() const { return avatarStrip_; }
  void layoutSubviews() override;

 protected:
  KRAConversationEventTavloContentLayout() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRATavloEventMessageLabel> messageLabel_;
  std::shared_ptr<KRFAvatarHorizontalFilmstrip> avatarStrip_;
};

// Holds the card inside the row's margins.
class KRAConversationEventTavloContentView : public plat::View {
 public:
  static std::shared_ptr<KRAConversationEventTavloContentView> contentView();
  const std::shared_ptr<KRAConversationEventTavloContentLayout>& contentLayout() const { return contentLayout_; }
  void layoutSubviews() override;

 protected:
  KRAConversationEventTavloContentView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRAConversationEventTavloContentLayout> contentLayout_;
};
