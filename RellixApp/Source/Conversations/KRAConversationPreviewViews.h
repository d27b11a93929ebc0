// The line under a conversation row's name: the conversation's latest
// event as one short text. Each kind of event has its own view class; the
// cell chooses one from the type of the event it previews, and while that
// type is unchanged it reuses the view and refreshes it in place.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/KRFStyledLabel.h"
#include "Platform/UI/View.h"

class KRMConversation;
enum class KRAConversationPreviewKind : int;

class KRAConversationPreviewView : public plat::View {
 public:
  virtual void updatePreviewForConversation(const std::shared_ptr<KRMConversation>& conversation) = 0;
  std::shared_ptr<KRFStyledLabel> messageLabel() const { return messageLabel_; }
  // The label's text as shown.
  std::string previewText() const;
  void layoutSubviews() override;
  static std::shared_ptr<KRAConversationPreviewView> previewOfKind(KRAConversationPreviewKind kind, plat::Rect frame);

 protected:
  KRAConversationPreviewView() = default;
  friend class plat::View;
  void createMessageLabel();
  // The label's colour by the read state.
  void setColorForConversation(const std::shared_ptr<KRMConversation>& conversation, bool forceUnread = false);
  std::shared_ptr<KRFStyledLabel> messageLabel_;
  std::string text_;
};

// Chat messages: the sender's name (not for the other person of a
// one-to-one conversation), the delimiter, then the message.
class KRAConversationChatMessagePreviewView : public KRAConversationPreviewView {
 public:
  void updatePreviewForConversation(const std::shared_ptr<KRMConversation>& conversation) override;
};

class KRAConversationTavloPreviewView : public KRAConversationPreviewView {
 public:
  void updatePreviewForConversation(const std::shared_ptr<KRMConversation>& conversation) override;
};

class KRAConversationMembershipJoinPreviewView : public KRAConversationPreviewView {
 public:
  void updatePreviewForConversation(const std::shared_ptr<KRMConversation>& conversation) override;
};

class KRAConversationRenamePreviewView : public KRAConversationPreviewView {
 public:
  void updatePreviewForConversation(const std::shared_ptr<KRMConversation>& conversation) override;
};

// Invitations, missing previews and every other kind of event.
class KRAConversationUnknownPreviewView : public KRAConversationPreviewView {
 public:
  void updatePreviewForConversation(const std::shared_ptr<KRMConversation>& conversation) override;
};

// A one-to-one conversation whose other person is blocked.
class KRAConversationBlockedPreviewView : public KRAConversationPreviewView {
 public:
  void updatePreviewForConversation(const std::shared_ptr<KRMConversation>& conversation) override;
};

// The kinds, in the order the cell picks from.
enum class KRAConversationPreviewKind : int { Chat, Tavlo, MembershipJoin, Rename, Unknown, Blocked };
KRAConversationPreviewKind KRAConversationPreviewKindForConversation(const std::shared_ptr<KRMConversation>& conversation);
KRAConversationPreviewKind KRAConversationPreviewKindOfView(const KRAConversationPreviewView& view);
std::shared_ptr<KRAConversationPreviewView> KRAConversationPreviewViewOfKind(KRAConversationPreviewKind kind,
                                                                            plat::Rect frame);
