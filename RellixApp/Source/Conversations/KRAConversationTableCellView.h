// The row of one conversation in the conversation lists: the participants'
// avatars; the conversation's name, marked when muted or in error; when it
// was last active (or how its newest message is getting on); the latest event
// as a preview line, and a call button while a call goes on or after a
// missed one. It observes its conversation and that conversation's account
// and redraws on every change that shows.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Framework/Source/Photos/KRFCompositeAvatarView.h"
#include "Framework/Source/Text/KRFLabel.h"
#include "Framework/Source/Tables/KRFTableCellView.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "Framework/Source/Controls/KRFTimer.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Platform/UI/Button.h"
#include "RellixApp/Source/Conversations/KRAConversationPreviewViews.h"

class KRAConversationTableCellView;

class KRAConversationTableCellDelegate {
 public:
  virtual ~KRAConversationTableCellDelegate() = default;
  virtual void conversationTableCell_didSelectJoinTavloForConversation(
      KRAConversationTableCellView& cell, const std::shared_ptr<KRMConversation>& conversation) = 0;
};

// The name line: the name, then the muted and error marks, bottom-aligned.
class KRAConversationTitleLayout : public plat::View {
 public:
  static constexpr float kGap = 2;
  static std::shared_ptr<KRAConversationTitleLayout> initWithFrame(plat::Rect frame);
  std::string title() const { return titleLabel_->text(); }
  void setTitle(const std::string& title);
  bool hasUnreadEvents() const { return hasUnreadEvents_; }
  void setHasUnreadEvents(bool unread);
  bool hasMuted() const { return !mutedStatusImageView_->isHidden(); }
  void setHasMuted(bool muted);
  bool hasErrors() const { return !errorStatusImageView_->isHidden(); }
  void setHasErrors(bool errors);
  std::shared_ptr<plat::Label> titleLabel() const { return titleLabel_; }
  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;
  // How many layouts the title asked for (a test's count).
  int layoutRequests() const { return layoutRequests_; }

 protected:
  KRAConversationTitleLayout() = default;
  friend class plat::View;

 private:
  void styleTitle();
  void requestLayout();
  bool hasUnreadEvents_ = false;
  std::shared_ptr<plat::Label> titleLabel_;
  std::shared_ptr<plat::ImageView> mutedStatusImageView_, errorStatusImageView_;
  int layoutRequests_ = 0;
};

class KRAConversationTableCellView : public KRFTableCellView,
                                     public KRMConversationObserver,
                                     public KRMUserClientObserver {
 public:
  static constexpr const char* kReuseIdentifier = "KRAConversationTableCellView";
  static float fixedHeight() { return 76; }
  static std::shared_ptr<KRAConversationTableCellView> initWithStyle_reuseIdentifier(plat::TableViewCellStyle style,
                                                                                     const std::string& identifier);
  // A cell from the table's reuse queue (any table, or none), else a new one.
  static std::shared_ptr<KRAConversationTableCellView> dequeueFromTable(const std::shared_ptr<KRFTableView>& table);
  ~KRAConversationTableCellView() override;

  const std::shared_ptr<KRMConversation>& conversation() const { return conversation_; }
  void setConversation(const std::shared_ptr<KRMConversation>& conversation);
  std::shared_ptr<KRAConversationTableCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAConversationTableCellDelegate>& delegate) { delegate_ = delegate; }
  // Delete while the row shows its archive button: no date, no call button.
  void setEditingStyle(plat::TableViewCellEditingStyle style) override;

  void tavloButtonPressed();
  void updateView();
  void updateDateLabel();
  int32_t expectedVideoCallButtonState() const;
  void layoutSubviews() override;

  // What the row shows, for tests and the list's text output.
  std::shared_ptr<KRAConversationTitleLayout> titleLayout() const { return titleLayout_; }
  std::shared_ptr<KRFLabel> dateLabel() const { return dateLabel_; }
  std::shared_ptr<KRAConversationPreviewView> previewView() const { return previewView_; }
  std::shared_ptr<plat::Button> videoCallButton() const { return videoCallButton_; }
  int32_t videoCallButtonState() const { return videoCallButtonState_; }
  std::shared_ptr<KRFCompositeAvatarView> compositeAvatarView() const { return compositeAvatarView_; }

  void conversationChangedMetadata(const ConversationRef& conversation) override;
  void conversation_receivedNewEvent(const ConversationRef& conversation, const KRMEventRef& event) override;
  void userClientDidChangeIsConversationSyncOngoing(const std::shared_ptr<KRMUserClient>& client) override;

 protected:
  KRAConversationTableCellView() = default;
  friend class plat::View;

 private:
  void setPreviewView(const std::shared_ptr<KRAConversationPreviewView>& view);
  void stopObserving();

  std::weak_ptr<KRAConversationTableCellDelegate> delegate_;
  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRMUserClient> observedUserClient_;
  std::shared_ptr<KRFCompositeAvatarView> compositeAvatarView_;
  std::shared_ptr<KRAConversationTitleLayout> titleLayout_;
  std::shared_ptr<KRFLabel> dateLabel_;
  float dateBottomInset_ = 0;
  int32_t videoCallButtonState_ = 0;
  std::shared_ptr<plat::View> videoCallButtonVerticalDividerView_;
  std::shared_ptr<plat::Button> videoCallButton_;
  std::shared_ptr<KRAConversationPreviewView> previewView_;
  std::shared_ptr<KRFTimer> updateDateTimer_;
};
