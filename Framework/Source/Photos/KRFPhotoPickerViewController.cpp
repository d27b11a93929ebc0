/*
 * Lets the user pick a photo through an action sheet, the platform's picker and, for library
 * photos, a preview. The sheet's handler makes a picker for the chosen source, and the picker acts
 * as its own platform delegate. A camera photo goes straight to the photo picker delegate, while a
 * library photo first goes through a pushed preview whose answer comes back as a bool. Titles and
 * button images are shared by all pickers and previews, and must be set before a sheet or preview
 * is made.
 */
#include "Framework/Source/Photos/KRFPhotoPickerViewController.h"

#include "Framework/Source/Controls/KRFActionSheet.h"
#include "Framework/Source/Photos/KRFLightboxViewController.h"
#include "Platform/UI/NavigationBar.h"

namespace {
// Held once for both classes below; the strings are empty and the images null until the static
// setters fill them.
struct SharedTexts {
  std::string takePhoto, choosePhoto, cancel, previewTitle;
  std::shared_ptr<plat::Image> cancelImage, cancelHighlighted, confirmImage, confirmHighlighted;
};
SharedTexts& shared() {
  static SharedTexts texts;
  return texts;
}
}  // namespace

void KRFPhotoPickerViewController::setActionSheetTakePhotoTitle(const std::string& title) { shared().takePhoto = title; }
void KRFPhotoPickerViewController::setActionSheetChoosePhotoTitle(const std::string& title) {
  shared().choosePhoto = title;
}
void KRFPhotoPickerViewController::setActionSheetCancelTitle(const std::string& title) { shared().cancel = title; }

std::shared_ptr<KRFActionSheet>
KRFPhotoPickerViewController::photoPickerActionSheetWithViewController_photoPickerDelegate_popoverHost_allowsEditing(
    const std::shared_ptr<KRFViewController>& viewController,
    const std::shared_ptr<KRFPhotoPickerViewControllerDelegate>& delegate,
    const std::shared_ptr<KRFPopoverHost>& popoverHost, bool allowsEditing) {
  std::vector<std::string> titles;
  // A source the device lacks gets no button, so a button's index does not tell which source it
  // stands for.
  if (plat::ImagePickerController::isSourceTypeAvailable(plat::ImagePickerControllerSourceType::Camera))
    titles.push_back(shared().takePhoto);
  if (plat::ImagePickerController::isSourceTypeAvailable(plat::ImagePickerControllerSourceType::PhotoLibrary))
    titles.push_back(shared().choosePhoto);
  // The sheet may outlive the screen that made it. Once the controller is gone, a tap on any
  // button does nothing.
  std::weak_ptr<KRFViewController> weakController = viewController;
  std::weak_ptr<KRFPhotoPickerViewControllerDelegate> weakDelegate = delegate;
  std::weak_ptr<KRFPopoverHost> weakHost = popoverHost;
  return KRFActionSheet::initWithTitle_cancelTitle_destructiveTitle_otherTitles_buttonActionHandler(
      "", shared().cancel, "", titles,
      [weakController, weakDelegate, weakHost, allowsEditing](KRFActionSheet& sheet, int32_t index) {
        auto controller = weakController.lock();
        if (!controller || index == sheet.actionSheet()->cancelButtonIndex()) return;
        // The source is told by the button's title, compared with the shared text at the time of
        // the tap. The two titles must therefore differ, and must not change while a sheet is up.
        const auto source = sheet.actionSheet()->buttonTitleAtIndex(index) == shared().choosePhoto
                                ? plat::ImagePickerControllerSourceType::PhotoLibrary
                                : plat::ImagePickerControllerSourceType::Camera;
        auto picker = initWithSourceType_photoPickerDelegate(source, weakDelegate);
        picker->setAllowsEditing(allowsEditing);
        if (auto host = weakHost.lock()) picker->setPopoverHost(host);
        controller->presentNativeViewController_animated_completion(picker, true, nullptr);
      });
}

std::shared_ptr<KRFPhotoPickerViewController> KRFPhotoPickerViewController::initWithSourceType_photoPickerDelegate(
    plat::ImagePickerControllerSourceType sourceType,
    const std::weak_ptr<KRFPhotoPickerViewControllerDelegate>& delegate) {
  std::shared_ptr<KRFPhotoPickerViewController> picker(new KRFPhotoPickerViewController());
  picker->configureLibraryPage();
  picker->setSourceType(sourceType);
  picker->photoPickerDelegate_ = delegate;
  // The picker is its own platform delegate, so picks and cancels arrive at the two methods below
  // and are passed on from there. This needs the shared pointer and so cannot be done in the
  // constructor.
  picker->setPickerDelegate(std::static_pointer_cast<plat::ImagePickerControllerDelegate>(picker));
  return picker;
}

void KRFPhotoPickerViewController::imagePickerController_didFinishPickingMediaWithInfo(
    plat::ImagePickerController&, const plat::ImagePickerMediaInfo& info) {
  // The edited image counts only when editing is allowed and there is one; otherwise the original
  // is used. With neither, nobody is told and the picker stays as it is.
  auto photo = allowsEditing() && info.editedImage ? info.editedImage : info.originalImage;
  if (!photo) return;
  if (sourceType() == plat::ImagePickerControllerSourceType::Camera) {
    if (auto d = photoPickerDelegate()) d->photoPickerController_didPickPhoto(*this, photo);
    return;
  }
  previewPhoto(photo);
}

void KRFPhotoPickerViewController::imagePickerControllerDidCancel(plat::ImagePickerController&) {
  if (auto d = photoPickerDelegate()) d->photoPickerControllerDidCancel(*this);
}

void KRFPhotoPickerViewController::previewPhoto(const std::shared_ptr<plat::Image>& photo) {
  // The picker keeps the preview on its navigation stack and the preview keeps this handler, so a
  // strong pointer here would form a cycle and neither would be freed.
  std::weak_ptr<KRFPhotoPickerViewController> weak =
      weakSelf<KRFPhotoPickerViewController>();
  auto preview = KRFPhotoPreviewViewController::initWithPhoto_actionHandler(photo, [weak, photo](bool confirmed) {
    auto picker = weak.lock();
    if (!picker) return;
    if (confirmed) {
      // The picker is not closed here; that is left to the delegate.
      if (auto d = picker->photoPickerDelegate()) d->photoPickerController_didPickPhoto(*picker, photo);
      return;
    }
    // Back to the library list.
    picker->popViewControllerAnimated(true);
  });
  pushViewController_animated(preview, true);
}

// Texts and images are read when a preview builds its bar, so a later change does not touch a
// preview that already exists.
void KRFPhotoPreviewViewController::setPreviewTitle(const std::string& title) { shared().previewTitle = title; }
void KRFPhotoPreviewViewController::setCancelImage_highlightedImage(std::shared_ptr<plat::Image> image,
                                                                    std::shared_ptr<plat::Image> highlighted) {
  shared().cancelImage = std::move(image);
  shared().cancelHighlighted = std::move(highlighted);
}
void KRFPhotoPreviewViewController::setConfirmImage_highlightedImage(std::shared_ptr<plat::Image> image,
                                                                     std::shared_ptr<plat::Image> highlighted) {
  shared().confirmImage = std::move(image);
  shared().confirmHighlighted = std::move(highlighted);
}

std::shared_ptr<KRFPhotoPreviewViewController> KRFPhotoPreviewViewController::initWithPhoto_actionHandler(
    std::shared_ptr<plat::Image> photo, ActionHandler handler) {
  std::shared_ptr<KRFPhotoPreviewViewController> preview(new KRFPhotoPreviewViewController());
  preview->photo_ = std::move(photo);
  preview->actionHandler_ = std::move(handler);
  // Builds the bar now, so that it is in place before the preview is pushed. It needs a shared
  // pointer to the preview and therefore runs after the constructor.
  preview->previewNavigationItem();
  return preview;
}

std::shared_ptr<KRFNavigationItem> KRFPhotoPreviewViewController::previewNavigationItem() {
  // Later calls return the same item and leave the platform's bar alone.
  if (navigationItem_) return navigationItem_;
  navigationItem_ = KRFNavigationItem::initWithTitle_forViewController(
      shared().previewTitle, self<KRFViewController>());
  // The platform's bar shows the page's own item.
  auto item = plat::ViewController::navigationItem();
  item->setTitle(shared().previewTitle);
  // The buttons carry selector names as strings, and performAction_withObject compares against the
  // same spelling. A name changed in one place only would leave the button without effect.
  item->setLeftBarButtonItem(navigationItem_->barButtonWithImage_highlightedImage_viewControllerAction(
      shared().cancelImage, shared().cancelHighlighted, "didSelectCancel"));
  item->setRightBarButtonItem(navigationItem_->barButtonWithImage_highlightedImage_viewControllerAction(
      shared().confirmImage, shared().confirmHighlighted, "didSelectConfirm"));
  return navigationItem_;
}

void KRFPhotoPreviewViewController::viewDidLoad() {
  plat::ViewController::viewDidLoad();
  auto lightbox = KRFLightboxView::initWithFrame(view()->bounds());
  // The lightbox follows the size of the page, and its own layout then restores the zoom and the
  // middle point.
  lightbox->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  // Only the view is used here, without KRFLightboxViewController, so neither of that controller's
  // tap actions applies in the preview.
  lightbox->setPhoto(photo_);
  view()->addSubview(lightbox);
}

// True means the selector was handled here; any other name gives false and changes nothing.
bool KRFPhotoPreviewViewController::performAction_withObject(const std::string& selector, const KRFActionObject&) {
  if (selector == "didSelectConfirm") {
    didSelectConfirm();
    return true;
  }
  if (selector == "didSelectCancel") {
    didSelectCancel();
    return true;
  }
  return false;
}

void KRFPhotoPreviewViewController::didSelectConfirm() {
  if (actionHandler_) actionHandler_(true);
}

void KRFPhotoPreviewViewController::didSelectCancel() {
  if (actionHandler_) actionHandler_(false);
}
