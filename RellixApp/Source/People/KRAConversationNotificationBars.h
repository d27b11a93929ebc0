// The notification bar of a chat page: the blocked bar when a participant
// is blocked, else the muted bar when the conversation is muted, else none.
// It follows the conversation's changes and the account's blocks, and its
// buttons unblock the one blocked person or ring the conversation again.
// The page places `view()` and lays out again when told.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Model/Source/Implementation/KRMUserClient.h"
#include "RellixApp/Source/People/KRAConversationNotificationBarView.h"

class KRAConversationNotificationBars : public KRMConversationObserver,
                                        public KRMUserClientObserver,
                                        public std::enable_shared_from_this<KRAConversationNotificationBars> {
 public:
  enum class Kind { None, Blocked, Muted };
  static std::shared_ptr<KRAConversationNotificationBars> barsForConversation_didChange(
      const std::shared_ptr<KRMConversation>& conversation, std::function<void()> didChange);
  ~KRAConversationNotificationBars() override;

  Kind kind() const { return kind_; }
  // The bar shown, or none.
  std::shared_ptr<KRAConversationNotificationBarView> view() const;
  // Both bars, for the page to hold (each hidden unless it is shown).
  std::vector<std::shared_ptr<plat::View>> barViews() const { return {blockedBar_, mutedBar_}; }
  float heightForWidth(float width) const;
  void update();

  void conversationChangedMetadata(const ConversationRef&) override { update(); }
  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>&,
                                                 const std::shared_ptr<void>&) override {
    update();
  }

 private:
  KRAConversationNotificationBars() = default;
  void unblock();
  void unmute();

  std::shared_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRMUserClient> userClient_;
  std::function<void()> didChange_;
  Kind kind_ = Kind::None;
  std::shared_ptr<KRAConversationBlockedNotificationBarView> blockedBar_;
  std::shared_ptr<KRAConversationMutedNotificationBarView> mutedBar_;
};
