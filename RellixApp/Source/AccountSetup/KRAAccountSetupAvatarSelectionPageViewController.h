// The set-up's first step: greets the new user, shows the profile photo
// and offers to take or choose another, which is uploaded at once. Its
// next button reports to the set-up; it never blocks it.
//
// Main thread only; the model answers on the main queue.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Framework/Source/Photos/KRFPhotoPickerViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupModel.h"
#include "RellixApp/Source/AccountSetup/KRAAvatarSelectionView.h"

class KRAAccountSetupAvatarSelectionPageViewController;

class KRAAvatarSelectionNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRAAvatarSelectionNavigationItem> initWithViewController(
      const std::shared_ptr<KRFViewController>& viewController);

 protected:
  KRAAvatarSelectionNavigationItem() = default;
};

class KRAAccountSetupAvatarSelectionPageViewController : public KRFNavigationPageViewController,
                                                         public KRFPhotoPickerViewControllerDelegate,
                                                         public KRFPopoverHost {
 public:
  using CompletionHandler = std::function<void(const std::shared_ptr<KRAAccountSetupAvatarSelectionPageViewController>&)>;
  static std::shared_ptr<KRAAccountSetupAvatarSelectionPageViewController> initWithUserClient_completionHandler(
      const std::shared_ptr<KRMUserClient>& userClient, CompletionHandler completion);
  static std::shared_ptr<KRAAccountSetupAvatarSelectionPageViewController> initWithModel_completionHandler(
      std::shared_ptr<KRAAccountSetupModel> model, CompletionHandler completion);

  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  void didUnloadView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didPressNext();
  void showPhotoPicker();
  void photoPickerControllerDidCancel(KRFPhotoPickerViewController& picker) override;
  void photoPickerController_didPickPhoto(KRFPhotoPickerViewController& picker,
                                          const std::shared_ptr<plat::Image>& photo) override;
  // The upload alone (what a picked photo does after the picker is told to go).
  void uploadPhoto(const std::shared_ptr<plat::Image>& photo);
  std::shared_ptr<plat::View> popoverAnchorView() override;

  std::shared_ptr<KRAAvatarSelectionView> avatarSelectionView() const { return avatarSelectionView_; }
  bool isUploading() const { return isUploading_; }
  ~KRAAccountSetupAvatarSelectionPageViewController() override;

 protected:
  KRAAccountSetupAvatarSelectionPageViewController() = default;

 private:
  std::shared_ptr<KRAAccountSetupModel> model_;
  CompletionHandler completionHandler_;
  std::shared_ptr<KRAAvatarSelectionNavigationItem> navigationItem_;
  std::shared_ptr<KRAAvatarSelectionView> avatarSelectionView_;
  std::shared_ptr<KRCAsyncRequest> uploadRequest_;
  bool isUploading_ = false;
};
