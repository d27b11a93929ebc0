// The profile page of a person or a social-network person: a back button,
// the title (the user's own or another's), for other people a settings
// button that blocks or unblocks after confirming, and the profile view
// with its add-to-circles, chat and call buttons.
//
// Main queue only; model answers come there, and every closure holds the
// page weakly.
#pragma once

#include <memory>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "RellixApp/Source/People/KRAProfileModel.h"
#include "RellixApp/Source/People/KRAProfileView.h"

class KRAProfileNavigationPageViewController : public KRFNavigationPageViewController,
                                               public KRAProfilePresenter,
                                               public KRMUserClientObserver {
 public:
  static std::shared_ptr<KRAProfileNavigationPageViewController> initWithPerson(const std::shared_ptr<KRMPerson>& person);
  // `userClient` is the account the social-network person belongs to.
  static std::shared_ptr<KRAProfileNavigationPageViewController> initWithVexoPerson_userClient(
      const std::shared_ptr<KRMKVexoPerson>& vexoPerson, const std::shared_ptr<KRMUserClient>& userClient);
  // With a source of the caller's (the tour, tests).
  static std::shared_ptr<KRAProfileNavigationPageViewController> initWithEntity_userClient_source(
      const KRAPeopleEntity& entity, const std::shared_ptr<KRMUserClient>& userClient,
      std::shared_ptr<KRAProfileSource> source);
  ~KRAProfileNavigationPageViewController() override;

  const std::shared_ptr<KRAProfileModel>& model() const { return model_; }
  std::shared_ptr<KRAProfileView> profileView() const { return profileView_; }
  std::string title() const;
  bool hasSettingsButton() const;

  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectBack();
  void didSelectSettings();
  void didSelectAddToCircles();
  // Asks the social-network person's circles again (after a save).
  void updateCircles();

  // KRAProfilePresenter.
  void confirm(const std::string& title, const std::string& message, const std::string& confirmTitle,
               std::function<void()> onConfirm) override;
  void alert(const std::string& title, const std::string& message) override;
  void showConversation(const std::shared_ptr<KRMConversation>& conversation) override;
  void showTavlo(const std::shared_ptr<KRMTavloProtocol>& tavlo) override;
  void profileDidChange() override;
  // KRMUserClientObserver: a block or unblock of this person redraws.
  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>& client,
                                                 const std::shared_ptr<void>& entity) override;

 protected:
  KRAProfileNavigationPageViewController() = default;

 private:
  void updateSettingsButton();
  void redraw();

  std::shared_ptr<KRMUserClient> userClient_;
  std::shared_ptr<KRAProfileModel> model_;
  std::shared_ptr<KRFNavigationItem> navigationItem_;
  std::shared_ptr<KRAProfileView> profileView_;
  bool hasSettingsButton_ = false;
  // The add-to-circles button's look: the person's circles among the user's.
  bool isLookingUpCircles_ = false;
  uint32_t circleCount_ = 0;
  std::shared_ptr<KRCAsyncRequest> circlesRequest_;
};
