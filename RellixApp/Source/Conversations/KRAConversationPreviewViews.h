// The line under a conversation row's name: the conversation's latest
// event as one short text. Each kind of event has its own view class; the
// cell chooses one from the type of the event it previews, and while that
// type is unchanged it reuses the view and refreshes it in place.
//
// Main queue only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Photos/KRFPhotoView.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Platform/UI/View.h"

class KRMConversation;
class KRMConversationMembershipJoinEvent;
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
// one-to-one conversation), the delimiter, then the message; a message
// with photos shows its first photo instead, dimmed once read.
class KRAConversationChatMessagePreviewView : public KRAConversationPreviewView {
 public:
  static constexpr float kMaximumPhotoWidth = 155;
  static constexpr float kPhotoTopOffset = 3;
  void updatePreviewForConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  bool isPhotoShown() const { return isPhotoShown_; }
  void setIsPhotoShown(bool shown);
  const std::shared_ptr<KRFPhotoView>& photoView() const { return photoView_; }
  void layoutSubviews() override;

 protected:
  void createPhotoView();

 private:
  std::shared_ptr<KRFPhotoView> photoView_;
  std::shared_ptr<KRMPhotoAttachment> photoAttachment_;
  bool isPhotoShown_ = false;
};

class KRAConversationTavloPreviewView : public KRAConversationPreviewView {
 public:
  void updatePreviewForConversation(const std::shared_ptr<KRMConversation>& conversation) override;
};

// Names as many who joined as the preview's lines hold, then the count
// of the others.
class KRAConversationMembershipJoinPreviewView : public KRAConversationPreviewView {
 public:
  void updatePreviewForConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  void layoutSubviews() override;

 private:
  std::shared_ptr<KRMConversationMembershipJoinEvent> joinEvent_;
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
