// The invitation's avatar carousel: the selected avatar large at the right
// end, the others smaller and top-aligned to its left, a drag coming to
// rest with an avatar at the right end. The arithmetic is kept here, apart
// from the views, so the snapping and the selection are checked alone; the
// avatar cell is here too.
//
// Main queue only.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Platform/UI/CollectionView.h"

class KRMPerson;
class KRAConversationInvitationAvatarViewCell;

class KRAConversationInvitationAvatarViewCellDelegate {
 public:
  virtual ~KRAConversationInvitationAvatarViewCellDelegate() = default;
  virtual void conversationInvitationAvatarViewCell_didSelectViewProfileForPerson(
      KRAConversationInvitationAvatarViewCell& cell, const std::shared_ptr<KRMPerson>& person) = 0;
};

class KRAConversationInvitationParticipantsListLayout {
 public:
  // The small avatars' side as a share of the carousel's height.
  static constexpr float kSmallAvatarScale = 0.55f;

  KRAConversationInvitationParticipantsListLayout(float height, float spacing) : H_(height), S_(spacing) {}
  float height() const { return H_; }
  float spacing() const { return S_; }
  // The distance between two avatar positions.
  float step() const { return kSmallAvatarScale * H_ + S_; }
  plat::Size itemSizeSelected(bool selected) const;
  // The centre's y of an avatar that is not the selected one.
  float smallAvatarCentreY() const { return kSmallAvatarScale * H_ / 2; }
  // Where a drag proposed to end comes to rest: a whole number of steps
  // from the right end.
  plat::Point targetContentOffsetForProposedContentOffset(plat::Point proposed, float contentWidth,
                                                          float boundsWidth) const;
  // The avatar at the right end at this offset, if any.
  std::optional<size_t> selectedIndexForContentOffset(float offsetX, float contentWidth, float boundsWidth,
                                                      size_t count) const;
  // The offset that brings `row` to the right end.
  float contentOffsetXForRow(size_t row, size_t count, float contentWidth, float boundsWidth) const;

 private:
  float H_ = 0, S_ = 0;
};

class KRAConversationInvitationAvatarViewCell : public plat::CollectionViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "AvatarViewCell";
  static std::shared_ptr<plat::CollectionViewCell> initWithReuseIdentifier(const std::string& reuseIdentifier);
  const std::shared_ptr<KRFAvatarView>& avatarView() const { return avatarView_; }
  std::shared_ptr<KRAConversationInvitationAvatarViewCellDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAConversationInvitationAvatarViewCellDelegate>& d) { delegate_ = d; }
  // Only the selected avatar opens the profile.
  void didTapAvatar();
  void layoutSubviews() override;

 protected:
  KRAConversationInvitationAvatarViewCell() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRFAvatarView> avatarView_;
  std::weak_ptr<KRAConversationInvitationAvatarViewCellDelegate> delegate_;
};
