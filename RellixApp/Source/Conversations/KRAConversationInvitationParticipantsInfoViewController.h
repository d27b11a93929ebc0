// The top of an invited conversation's chat: a carousel of the people in
// it over a cover picture, the selected person's name and up to two lines
// about them (work, then studies) from their profile, and a button that
// adds the person to circles, or unblocks a blocked one. Selecting another
// person drops the profile request still running.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/Conversations/KRAConversationInvitationParticipantsListLayout.h"
#include "RellixApp/Source/People/KRAAddToCirclesButton.h"

class KRMConversation;
class KRMPerson;
class KRMPersonProfile;
class KRAConversationInvitationParticipantsInfoViewController;

class KRAConversationInvitationParticipantsInfoViewDelegate {
 public:
  virtual ~KRAConversationInvitationParticipantsInfoViewDelegate() = default;
  virtual void participantsInfoViewController_didSelectViewProfileForPerson(
      KRAConversationInvitationParticipantsInfoViewController& controller, const std::shared_ptr<KRMPerson>& person) = 0;
};

class KRAConversationInvitationParticipantsInfoViewController
    : public KRFViewController,
      public plat::CollectionViewDataSource,
      public plat::CollectionViewDelegate,
      public KRAConversationInvitationAvatarViewCellDelegate {
 public:
  using ProfileHandler = plat::Completion<std::shared_ptr<KRMPersonProfile>>;
  // Asks a person's profile; the real one is the person's own request.
  using ProfileSource =
      std::function<std::shared_ptr<KRCAsyncRequest>(const std::shared_ptr<KRMPerson>&, ProfileHandler)>;
  // Opens the page that puts the person in circles; called with a
  // completion the page calls once the circles were saved.
  using CirclesPageOpener = std::function<void(const std::shared_ptr<KRMPerson>&, std::function<void()> didUpdate)>;

  static constexpr float kPreferredHeight = 170;
  static constexpr float kCarouselHeight = 72;
  static constexpr float kCarouselSpacing = 8;

  static std::shared_ptr<KRAConversationInvitationParticipantsInfoViewController> initWithConversation_entities(
      const std::shared_ptr<KRMConversation>& conversation, std::vector<std::shared_ptr<KRMPerson>> entities);
  ~KRAConversationInvitationParticipantsInfoViewController() override;

  void updateEntities(std::vector<std::shared_ptr<KRMPerson>> entities);
  const std::vector<std::shared_ptr<KRMPerson>>& entities() const { return entities_; }
  void setProfileSource(ProfileSource source) { profileSource_ = std::move(source); }
  void setCirclesPageOpener(CirclesPageOpener opener) { circlesPageOpener_ = std::move(opener); }
  std::shared_ptr<KRAConversationInvitationParticipantsInfoViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAConversationInvitationParticipantsInfoViewDelegate>& d) { delegate_ = d; }
  const std::shared_ptr<KRCAsyncRequest>& currentProfileRequest() const { return currentProfileRequest_; }
  void setCurrentProfileRequest(std::shared_ptr<KRCAsyncRequest> request) { currentProfileRequest_ = std::move(request); }

  // The outlets (null until the view is loaded).
  const std::shared_ptr<plat::Label>& nameLabel() const { return nameLabel_; }
  const std::shared_ptr<plat::Label>& subtextLabel1() const { return subtextLabel1_; }
  const std::shared_ptr<plat::Label>& subtextLabel2() const { return subtextLabel2_; }
  const std::shared_ptr<KRAAddToCirclesButton>& addToCirclesButton() const { return addToCirclesButton_; }
  const std::shared_ptr<plat::CollectionView>& participantsSelectorView() const { return participantsSelectorView_; }
  const std::shared_ptr<plat::ImageView>& coverImageView() const { return coverImageView_; }
  // The person whose information shows, and the cover number shown.
  std::optional<size_t> selectedIndex() const { return selectedIndex_; }
  size_t coverIndex() const { return coverIndex_; }

  void loadView() override;
  void viewDidLayoutSubviews() override;
  void displayParticipantInfoForIndexPath(plat::IndexPath path);
  void updateViewsWithEntities();
  void setInitialInsetAndOffset();
  void didSelectAddToCircles();
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  // The image beside its mirror image, so that it tiles without a seam.
  static std::shared_ptr<plat::Image> horizontalTileImage(int32_t imageId);

  int collectionView_numberOfItemsInSection(plat::CollectionView&, int section) override;
  std::shared_ptr<plat::CollectionViewCell> collectionView_cellForItemAtIndexPath(plat::CollectionView&,
                                                                                 plat::IndexPath path) override;
  plat::Size collectionView_sizeForItemAtIndexPath(plat::CollectionView&, plat::IndexPath path) override;
  void collectionView_didSelectItemAtIndexPath(plat::CollectionView&, plat::IndexPath path) override;
  void scrollViewDidScroll(plat::ScrollView&) override;
  void scrollViewWillEndDragging_withVelocity_targetContentOffset(plat::ScrollView&, plat::Point,
                                                                  plat::Point* target) override;
  void conversationInvitationAvatarViewCell_didSelectViewProfileForPerson(
      KRAConversationInvitationAvatarViewCell&, const std::shared_ptr<KRMPerson>& person) override;

 protected:
  KRAConversationInvitationParticipantsInfoViewController() = default;

 private:
  KRAConversationInvitationParticipantsListLayout listLayout() const;
  void selectIndex(size_t index);
  void showProfile(const std::shared_ptr<KRMPersonProfile>& profile);
  void alignSmallAvatars();

  std::shared_ptr<KRMConversation> conversation_;
  std::vector<std::shared_ptr<KRMPerson>> entities_;
  std::shared_ptr<KRCAsyncRequest> currentProfileRequest_;
  std::vector<std::shared_ptr<plat::Image>> coverImages_;
  std::weak_ptr<KRAConversationInvitationParticipantsInfoViewDelegate> delegate_;
  ProfileSource profileSource_;
  CirclesPageOpener circlesPageOpener_;
  std::shared_ptr<KRMPerson> buttonPerson_;
  std::optional<size_t> selectedIndex_;
  size_t coverIndex_ = 0;
  float laidOutWidth_ = -1;

  std::shared_ptr<plat::Label> nameLabel_, subtextLabel1_, subtextLabel2_;
  std::shared_ptr<KRAAddToCirclesButton> addToCirclesButton_;
  std::shared_ptr<plat::CollectionView> participantsSelectorView_;
  std::shared_ptr<plat::ImageView> coverImageView_;
};
