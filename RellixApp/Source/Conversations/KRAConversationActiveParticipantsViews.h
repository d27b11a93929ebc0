// The row under the newest event with the people who are looking at this
// conversation right now: an avatar for each, and beside it a bubble that
// pulses as they type and holds still once they pause. The event table
// shows the row as its section 1.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"

class KRFAvatarView;

// One participant's avatar and typing bubble. State 0 is idle, 1 typing and 2 paused. A view
// starts idle with its bubble collapsed; the row decides when the bubble is hidden.
class KRAConversationActiveParticipantView : public plat::View {
 public:
  static std::shared_ptr<KRAConversationActiveParticipantView> initWithParticipant(
      const std::shared_ptr<KRMConversationParticipant>& participant);
  int32_t typingState() const { return typingState_; }
  void setTypingState(int32_t typingState);
  bool isTypingStateVisible() const;
  void setIsTypingStateVisible(bool visible);
  bool isTypingBubblePulsing() const;
  // Collapsed is about size and follows the typing state. Hidden is set separately, so a bubble
  // can stay in sight while it shrinks.
  bool isTypingBubbleCollapsed() const { return isCollapsed_; }
  // True only when exactly one side is 0: 0 to 1 counts, 1 to 2 does not.
  static bool isTypingStateVisibilityChangedFromState_toState(int32_t from, int32_t to) {
    return (from == 0) != (to == 0);
  }
  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  KRAConversationActiveParticipantView() = default;
  friend class plat::View;

 private:
  int32_t typingState_ = 0;
  bool isCollapsed_ = true;
  std::shared_ptr<KRFAvatarView> avatarView_;
  std::shared_ptr<plat::ImageView> typingStateImageView_;
};

// Lays out the views of the active participants from left to right and animates most comings and
// goings.
class KRAConversationActiveParticipantsView : public plat::View {
 public:
  static std::shared_ptr<KRAConversationActiveParticipantsView> init();
  // Asks the list and not the subviews, which still hold the last view after its participant has
  // left.
  bool isShowingActiveParticipants() const { return !participantToView_.empty(); }
  std::vector<std::shared_ptr<KRMConversationParticipant>> activeParticipants() const;
  std::shared_ptr<KRAConversationActiveParticipantView> viewForParticipant(
      const std::shared_ptr<KRMConversationParticipant>& participant) const;
  void updateForParticipant(const std::shared_ptr<KRMConversationParticipant>& participant);
  void layoutSubviews() override;

 protected:
  KRAConversationActiveParticipantsView() = default;
  friend class plat::View;

 private:
  // A vector keeps the order of arrival. A participant appears once, since a pair is added only
  // when viewForParticipant finds none.
  std::vector<std::pair<std::shared_ptr<KRMConversationParticipant>, std::shared_ptr<KRAConversationActiveParticipantView>>>
      participantToView_;
};

// Ties a conversation to its row, leaving out the user's own participant.
class KRAConversationActiveParticipantsViewController : public KRFViewController {
 public:
  static std::shared_ptr<KRAConversationActiveParticipantsViewController> initWithConversation(
      std::shared_ptr<KRMConversation> conversation);
  void loadView() override;
  bool isShowingActiveParticipants() const;
  std::vector<std::shared_ptr<KRMConversationParticipant>> activeShownParticipants() const;
  void updateForParticipant(const std::shared_ptr<KRMConversationParticipant>& participant);
  // The list goes with the row; the next loadView builds both again from the conversation.
  void didUnloadView() override { row_.reset(); }
  const std::shared_ptr<KRAConversationActiveParticipantsView>& row() const { return row_; }

 protected:
  KRAConversationActiveParticipantsViewController() = default;

 private:
  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRAConversationActiveParticipantsView> row_;
};

class KRAConversationActiveParticipantsTableCellView : public plat::TableViewCell {
 public:
  // Leaves 24 points for the avatars once the row has taken its insets of 8 and 10.
  static constexpr float kHeight = 42;
  static std::shared_ptr<KRAConversationActiveParticipantsTableCellView> initWithViewController(
      std::shared_ptr<KRAConversationActiveParticipantsViewController> controller);
  plat::Size sizeThatFits(plat::Size size) const override { return plat::Size{size.width, kHeight}; }
  void layoutSubviews() override;

 protected:
  KRAConversationActiveParticipantsTableCellView() = default;
  friend class plat::View;

 private:
  // Shared ownership keeps the controller alive as long as the cell that shows its view.
  std::shared_ptr<KRAConversationActiveParticipantsViewController> viewController_;
};
