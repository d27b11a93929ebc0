// The chat message row: one message, or a run of one sender's messages
// grouped into one bubble, beside the sender's avatar (the user's on the
// right, others' on the left), with the text and its links, the photos, and
// an attribution line with the sender and the time, or the state of a
// message still on its way (sending, retrying, or failed, when the failure
// icon sits beside the bubble). The
// class measures rows from fixed parts and one shared measuring label.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Photos/KRFPhotoView.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "RellixApp/Source/Conversations/KRAConversationEventCells.h"

class KRFAvatarView;

// The bubble's geometry for a cell's bounds: a pure function of the
// sizes, so it is checked without drawing.
struct KRAChatBubbleLayoutInput {
  plat::Rect bounds;  // the content view's bounds
  bool isSelf = false;
  bool isFailed = false;  // shows the failure icon
  bool isAvatarHidden = false;
  bool isTextShown = false, arePhotosShown = false;
  std::function<plat::Size(float width)> textSize;         // fitting, unbounded height
  std::function<plat::Size(float width)> photosSize;       // fitting
  std::function<float(float width)> attributionWidth;      // fitting
  plat::Size failureIconSize;
  float attributionHeight = 0;
};
struct KRAChatBubbleLayout {
  plat::Rect avatar, boundary;
  plat::Rect bubble;  // in the boundary's coordinates
  plat::Rect text, attribution, photos;  // in the bubble's coordinates
  plat::Rect failureIcon;
  float shrink = 0;
};
KRAChatBubbleLayout KRAChatBubbleLayoutForInput(const KRAChatBubbleLayoutInput& input);

class KRAAttributionView;

class KRAConversationEventChatMessageTableCellView : public KRAConversationEventTableCellView,
                                                     public KRFPhotoVerticalFilmstripDelegate,
                                                     public KRFStyledLabelDelegate {
 public:
  static std::shared_ptr<KRAConversationEventChatMessageTableCellView> init();

  // The sizes the event table rows with.
  static float lineHeight();
  static float minimumCellHeight();
  static float fixedPartsHeight();
  static float failureIconAllowance();
  static constexpr float kHorizontalInsets = 87;  // 20 + 36 + 31
  static float minimumHeightForWidth(float width);
  static float heightForWidth_withData(float width, const KRFDisplayItem& data);
  // The width the text of a row is laid out at.
  static float measuringWidthForWidth_isFailed(float width, bool isFailed);

  static KRMEventRef lastChatEventForData(const KRFDisplayItem& data);
  static std::optional<std::vector<KRMAttributedRun>> messageForData(const KRFDisplayItem& data);
  // What one cell lays out of a message, in UTF-16 units: a longer text is
  // cut there and ends in "…", so that a huge message costs no more to
  // measure and draw than a long one and stays wrapped in its bubble.
  static constexpr size_t kMaximumLaidOutMessageLength = 10000;
  static std::optional<std::vector<KRMAttributedRun>> laidOutMessageForData(const KRFDisplayItem& data);

  void setData_forConversation(const KRFDisplayItem& data, const std::shared_ptr<KRMConversation>& conversation) override;
  void updateForEventState();
  const KRMEventRef& chatEvent() const { return chatEvent_; }
  const std::shared_ptr<KRFStyledLabel>& messageLabel() const { return messageLabel_; }
  const std::shared_ptr<plat::ImageView>& failedToSendIcon() const { return failedToSendIcon_; }
  const std::shared_ptr<KRFPhotoVerticalFilmstrip>& photoFilmstrip() const { return photoFilmstrip_; }
  std::shared_ptr<plat::View> chatBubble() const;
  std::string attributionText() const;

  bool isAvatarShown() const { return !isAvatarHidden_; }
  void setIsAvatarShown(bool shown) { showAvatar_animated_completion(shown, false, nullptr); }
  bool isChatBubbleShown() const { return !isChatBubbleHidden_; }
  void setIsChatBubbleShown(bool shown) { showChatBubble_animated_completion(shown, false, nullptr); }
  void showAvatar_animated_completion(bool shown, bool animated, std::function<void()> completion);
  void showChatBubble_animated_completion(bool shown, bool animated, std::function<void()> completion);

  // The copy menu (a long press, a double tap or a right click on the
  // bubble): the plain text of the message on the system clipboard.
  bool canCopy() const;
  void copy();
  void showMenu();
  bool isBubbleHighlighted() const { return isBubbleHighlighted_; }
  void setIsBubbleHighlighted(bool highlighted);
  bool canBecomeFirstResponder() const override { return !messageLabel_->isHidden(); }
  bool canPerformAction_withSender(const std::string& action, const std::shared_ptr<plat::Responder>& sender) const override;
  bool resignFirstResponder() override;

  void layoutSubviews() override;
  void photoVerticalFilmstrip_didSelectPhotoAttachment(KRFPhotoVerticalFilmstrip& filmstrip,
                                                       const std::shared_ptr<KRMPhotoAttachment>& attachment) override;
  void styledLabel_didSelectLinkWithURL(const std::shared_ptr<KRFStyledLabel>& label, const std::string& URL) override;
  void didSelectViewProfile();

 protected:
  KRAConversationEventChatMessageTableCellView() = default;
  friend class plat::View;

 private:
  void build();
  bool isSelf() const;
  KRMEventRef chatEvent_;
  std::weak_ptr<KRMConversation> conversation_;
  std::shared_ptr<KRFAvatarView> avatarView_;
  std::shared_ptr<plat::View> chatBubbleBoundary_;
  std::shared_ptr<plat::ImageView> chatBubble_;
  std::shared_ptr<KRFPhotoVerticalFilmstrip> photoFilmstrip_;
  std::shared_ptr<KRFStyledLabel> messageLabel_;
  std::shared_ptr<KRAAttributionView> attributionView_;
  std::shared_ptr<plat::ImageView> failedToSendIcon_;
  std::string plainText_;
  bool isAvatarHidden_ = false, isChatBubbleHidden_ = false;
  bool isBubbleHighlighted_ = false;
  int32_t normalBubbleImage_ = 37, highlightedBubbleImage_ = 38;
};
