// The profile page's body: a scrolling column with the header (cover,
// round avatar, name, a line or two on the person's job or school, the
// add-to-circles button) and the cards, and below it the chat and video
// call bar. A spinner runs in the cards' place until the profile answers.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Framework/Source/Controls/KRFViewButton.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/ScrollView.h"
#include "RellixApp/Source/People/KRAAddToCirclesButton.h"
#include "RellixApp/Source/People/KRACircleMembershipModel.h"
#include "RellixApp/Source/People/KRAProfileContent.h"
#include "RellixApp/Source/People/KRAProfileModel.h"

class KRAProfileView : public plat::View {
 public:
  struct Actions {
    std::function<void()> startChat, startVideoCall, addToCircles;
  };
  static std::shared_ptr<KRAProfileView> viewWithActions(Actions actions);
  // Fills the view from the model: the header, the cards once the profile
  // answered, the add-to-circles button's look and the bottom bar.
  void updateWithModel_buttonLook(const KRAProfileModel& model, const KRAAddToCirclesButtonLook& look);

  const std::shared_ptr<plat::Label>& nameLabel() const { return nameLabel_; }
  const std::vector<std::shared_ptr<plat::Label>>& subtextLabels() const { return subtextLabels_; }
  const std::shared_ptr<KRAAddToCirclesButton>& addToCirclesButton() const { return addToCirclesButton_; }
  const std::shared_ptr<plat::Label>& addToCirclesLabel() const { return addToCirclesButton_->titleLabel(); }
  bool isBottomBarShown() const { return !bottomBar_->isHidden(); }
  const std::shared_ptr<plat::Button>& startChatButton() const { return startChatButton_; }
  // Every text the cards show, in order (titles, subtitles and texts).
  std::vector<std::string> cardTexts() const;
  void layoutSubviews() override;

 protected:
  KRAProfileView() = default;
  friend class plat::View;

 private:
  void rebuildCards(const KRAProfileContent& content);

  std::shared_ptr<plat::ScrollView> scrollView_;
  std::shared_ptr<plat::View> headerView_;
  std::shared_ptr<plat::ImageView> coverImageView_;
  std::shared_ptr<KRFAvatarView> avatarView_;
  std::shared_ptr<plat::Label> nameLabel_;
  std::vector<std::shared_ptr<plat::Label>> subtextLabels_;
  std::shared_ptr<KRAAddToCirclesButton> addToCirclesButton_;
  std::shared_ptr<plat::ActivityIndicatorView> activityIndicatorView_;
  // One view per card, each holding its strip, title and rows.
  std::vector<std::shared_ptr<plat::View>> cardViews_;
  std::vector<std::vector<std::shared_ptr<plat::View>>> cardRows_;
  std::shared_ptr<plat::View> bottomBar_;
  std::shared_ptr<plat::Button> startChatButton_, startVideoCallButton_;
  bool hasCards_ = false;
  bool showsAddToCircles_ = true;
};
