// The conversation list's one row for every pending invitation: an icon,
// the inviter's name (or how many invitations wait), the time of the latest
// and a line saying how many people want to chat.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Framework/Source/Tables/KRFTableCellView.h"
#include "Framework/Source/Controls/KRFTimer.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Platform/UI/Label.h"

class KRAInvitedConversationsTableCellView : public KRFTableCellView {
 public:
  static constexpr const char* kReuseIdentifier = "KRAInvitedConversationsTableCellView";
  static float fixedHeight() { return 75; }
  static std::shared_ptr<KRAInvitedConversationsTableCellView> init();
  ~KRAInvitedConversationsTableCellView() override;

  // Newest first, not empty.
  void setInvitedConversations(const std::vector<std::shared_ptr<KRMConversation>>& conversations);
  uint32_t invitationCount() const { return invitationCount_; }
  std::shared_ptr<plat::ImageView> iconView() const { return iconView_; }
  std::shared_ptr<plat::Label> titleLabel() const { return titleLabel_; }
  std::shared_ptr<plat::Label> dateLabel() const { return dateLabel_; }
  std::shared_ptr<KRFStyledLabel> messageLabel() const { return messageLabel_; }
  const std::string& messageText() const { return messageText_; }
  void updateDateLabel();
  void layoutSubviews() override;

 protected:
  KRAInvitedConversationsTableCellView() = default;
  friend class plat::View;

 private:
  uint32_t invitationCount_ = 0;
  std::shared_ptr<KRMConversation> latestConversation_;
  std::shared_ptr<plat::ImageView> iconView_;
  std::shared_ptr<plat::Label> dateLabel_, titleLabel_;
  std::shared_ptr<KRFStyledLabel> messageLabel_;
  std::string messageText_;
  std::shared_ptr<KRFTimer> updateDateTimer_;
};
