// The participants strip's view: a horizontally scrolling row of small
// tiles, the participants' video tiles at the right and the invitees'
// avatars to their left, flush with the right edge while they fit and
// scrolled to the right end while they do not (until the user drags). An
// arrow under the selected tile points at it; the locked participant's tile
// has a blue border.
//
// Main queue only, as every view.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include "Framework/Source/Controls/KRFArrowView.h"
#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Media/KRFVideoView.h"
#include "Platform/UI/ScrollView.h"
#include "RellixApp/Source/Calls/KRATavloParticipantsStateResponder.h"

// An invitee's avatar: as wide as the height it is offered.
class KRATavloAvatarView : public KRFAvatarView {
 public:
  static std::shared_ptr<KRATavloAvatarView> avatarViewWithFrame(plat::Rect frame);
  plat::Size sizeThatFits(plat::Size size) const override { return plat::Size{size.height, size.height}; }

 protected:
  KRATavloAvatarView() = default;
  friend class plat::View;
};

class KRATavloParticipantsStripView : public plat::ScrollView, public KRFVideoViewObserver {
 public:
  static constexpr float kTileGap = 2;
  static constexpr float kRightMargin = 2;
  static constexpr float kArrowRoom = 7;
  static constexpr float kHighlightWidth = 2;

  static std::shared_ptr<KRATavloParticipantsStripView> initWithFrame(plat::Rect frame);

  void addView_forParticipant(const std::shared_ptr<plat::View>& view,
                              const std::shared_ptr<KRMTavloParticipant>& participant);
  void removeViewForParticipant(const std::shared_ptr<KRMTavloParticipant>& participant);
  void addView_forInvitedEntity(const std::shared_ptr<plat::View>& view, const KRMEntityRef& entity);
  void removeViewForInvitedEntity(const KRMEntityRef& entity);

  const KRATavloEntity& selectedEntity() const { return selectedEntity_; }
  void setSelectedEntity(const KRATavloEntity& entity);
  const std::shared_ptr<KRMTavloParticipant>& lockedParticipant() const { return lockedParticipant_; }
  void setLockedParticipant(const std::shared_ptr<KRMTavloParticipant>& participant);
  // While on, the strip keeps itself scrolled to its right end.
  bool isLockedToRight() const { return isLockedToRight_; }
  void setIsLockedToRight(bool locked) { isLockedToRight_ = locked; }

  // Null when the entity has no view here.
  std::shared_ptr<plat::View> viewForParticipant(const std::shared_ptr<KRMTavloParticipant>& participant) const;
  std::shared_ptr<plat::View> viewForInvitedEntity(const KRMEntityRef& entity) const;
  const std::shared_ptr<KRFHorizontalLayout>& participantViewLayout() const { return participantViewLayout_; }
  const std::shared_ptr<KRFArrowView>& arrowView() const { return arrowView_; }

  // KRFVideoViewObserver: a tile's width follows its video's shape.
  void videoViewDidChangeContentAspectRatio(KRFVideoView& videoView) override;
  void layoutSubviews() override;

 protected:
  KRATavloParticipantsStripView() = default;
  friend class plat::View;

 private:
  // The views are the layout's subviews; these only find them again.
  std::vector<std::pair<std::shared_ptr<KRMTavloParticipant>, std::weak_ptr<plat::View>>> participantViews_;
  std::vector<std::pair<KRMEntityRef, std::weak_ptr<plat::View>>> invitedEntityViews_;
  std::shared_ptr<KRFHorizontalLayout> participantViewLayout_;
  KRATavloEntity selectedEntity_;
  std::shared_ptr<KRMTavloParticipant> lockedParticipant_;
  std::shared_ptr<KRFArrowView> arrowView_;
  bool isLockedToRight_ = true;
};
