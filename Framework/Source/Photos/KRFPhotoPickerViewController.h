// The photo picker the screens share: an action sheet offering to take a
// photo and to choose one, as far as the device has each source (here: no
// camera; the library is the picker's folder), the platform's picker for
// the chosen source shown modally, and a full-screen preview that a photo
// from the library must be confirmed on before it is handed over. The
// screen hears the outcome through its delegate and removes the picker.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/UI/ImagePickerController.h"

class KRFActionSheet;
class KRFLightboxView;
class KRFPhotoPickerViewController;

class KRFPhotoPickerViewControllerDelegate {
 public:
  virtual ~KRFPhotoPickerViewControllerDelegate() = default;
  virtual void photoPickerControllerDidCancel(KRFPhotoPickerViewController& picker) = 0;
  virtual void photoPickerController_didPickPhoto(KRFPhotoPickerViewController& picker,
                                                  const std::shared_ptr<plat::Image>& photo) = 0;
};

// What a popover would point at on a tablet.
class KRFPopoverHost {
 public:
  virtual ~KRFPopoverHost() = default;
  virtual std::shared_ptr<plat::View> popoverAnchorView() = 0;
};

class KRFPhotoPickerViewController : public plat::ImagePickerController, public plat::ImagePickerControllerDelegate {
 public:
  static void setActionSheetTakePhotoTitle(const std::string& title);
  static void setActionSheetChoosePhotoTitle(const std::string& title);
  static void setActionSheetCancelTitle(const std::string& title);

  // The sheet holds the three weakly; the caller shows it.
  static std::shared_ptr<KRFActionSheet> photoPickerActionSheetWithViewController_photoPickerDelegate_popoverHost_allowsEditing(
      const std::shared_ptr<KRFViewController>& viewController,
      const std::shared_ptr<KRFPhotoPickerViewControllerDelegate>& delegate,
      const std::shared_ptr<KRFPopoverHost>& popoverHost, bool allowsEditing);
  static std::shared_ptr<KRFPhotoPickerViewController> initWithSourceType_photoPickerDelegate(
      plat::ImagePickerControllerSourceType sourceType,
      const std::weak_ptr<KRFPhotoPickerViewControllerDelegate>& delegate);

  std::shared_ptr<KRFPhotoPickerViewControllerDelegate> photoPickerDelegate() const { return photoPickerDelegate_.lock(); }
  // Phones only here: a popover is never made, so the host is only kept.
  void setPopoverHost(const std::shared_ptr<KRFPopoverHost>& host) { popoverHost_ = host; }
  void previewPhoto(const std::shared_ptr<plat::Image>& photo);

  void imagePickerController_didFinishPickingMediaWithInfo(plat::ImagePickerController&,
                                                           const plat::ImagePickerMediaInfo& info) override;
  void imagePickerControllerDidCancel(plat::ImagePickerController&) override;

 protected:
  KRFPhotoPickerViewController() = default;

 private:
  std::weak_ptr<KRFPhotoPickerViewControllerDelegate> photoPickerDelegate_;
  std::weak_ptr<KRFPopoverHost> popoverHost_;
};

// A library photo full screen, with cancel and confirm in its bar.
class KRFPhotoPreviewViewController : public KRFViewController {
 public:
  using ActionHandler = std::function<void(bool confirmed)>;
  static void setPreviewTitle(const std::string& title);
  static void setCancelImage_highlightedImage(std::shared_ptr<plat::Image> image, std::shared_ptr<plat::Image> highlighted);
  static void setConfirmImage_highlightedImage(std::shared_ptr<plat::Image> image,
                                               std::shared_ptr<plat::Image> highlighted);

  static std::shared_ptr<KRFPhotoPreviewViewController> initWithPhoto_actionHandler(std::shared_ptr<plat::Image> photo,
                                                                                  ActionHandler handler);
  const std::shared_ptr<plat::Image>& photo() const { return photo_; }
  void viewDidLoad() override;
  // The bar's title and its cancel and confirm buttons, made on first use.
  std::shared_ptr<KRFNavigationItem> previewNavigationItem();
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectConfirm();
  void didSelectCancel();

 protected:
  KRFPhotoPreviewViewController() = default;

 private:
  std::shared_ptr<plat::Image> photo_;
  std::shared_ptr<KRFNavigationItem> navigationItem_;
  ActionHandler actionHandler_;
};
