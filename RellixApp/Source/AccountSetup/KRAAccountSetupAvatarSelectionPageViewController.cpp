/*
 * Runs the page on which a new user looks at the profile photo and may replace it. A picked photo
 * goes from the picker's delegate call into uploadPhoto, which hands it to the model and shows the
 * outcome on the avatar view or in an alert. The next button travels as a selector string through
 * performAction_withObject to the completion handler, whatever state the upload is in. The view
 * can be unloaded while a request runs, so code that touches it tests the pointer first. Handlers
 * that can outlive the page hold it weakly.
 */
#include "RellixApp/Source/AccountSetup/KRAAccountSetupAvatarSelectionPageViewController.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFActionSheet.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"

std::shared_ptr<KRAAvatarSelectionNavigationItem> KRAAvatarSelectionNavigationItem::initWithViewController(
    const std::shared_ptr<KRFViewController>& viewController) {
  std::shared_ptr<KRAAvatarSelectionNavigationItem> item(new KRAAvatarSelectionNavigationItem());
  item->configure(KRAStrings::stringForId(KRAStringId::avatar_selection_title), viewController);
  // The button carries its action as a string. The page's performAction_withObject compares
  // against the same text, so a change to one must be made in both, or the tap falls through to
  // the base class.
  item->item()->setRightBarButtonItem(
      item->barButtonWithImage_viewControllerAction(KRAImages::imageForId(kKRANextImageId), "didPressNext"));
  return item;
}

std::shared_ptr<KRAAccountSetupAvatarSelectionPageViewController>
KRAAccountSetupAvatarSelectionPageViewController::initWithUserClient_completionHandler(
    const std::shared_ptr<KRMUserClient>& userClient, CompletionHandler completion) {
  return initWithModel_completionHandler(KRAAccountSetupModel::liveModelForUserClient(userClient), std::move(completion));
}

std::shared_ptr<KRAAccountSetupAvatarSelectionPageViewController>
KRAAccountSetupAvatarSelectionPageViewController::initWithModel_completionHandler(std::shared_ptr<KRAAccountSetupModel> model,
                                                                                 CompletionHandler completion) {
  std::shared_ptr<KRAAccountSetupAvatarSelectionPageViewController> page(
      new KRAAccountSetupAvatarSelectionPageViewController());
  page->model_ = std::move(model);
  page->completionHandler_ = std::move(completion);
  return page;
}

// Built on the first call and kept, so later calls hand out the same item and a button set on it
// stays.
std::shared_ptr<plat::NavigationItem> KRAAccountSetupAvatarSelectionPageViewController::navigationItem() {
  if (!navigationItem_)
    navigationItem_ = KRAAvatarSelectionNavigationItem::initWithViewController(
        self<KRFViewController>());
  return navigationItem_->item();
}

void KRAAccountSetupAvatarSelectionPageViewController::loadContentView() {
  // The page owns the avatar view and the view keeps this handler; a strong pointer here would
  // close a cycle and neither would be freed.
  std::weak_ptr<KRAAccountSetupAvatarSelectionPageViewController> weak =
      weakSelf<KRAAccountSetupAvatarSelectionPageViewController>();
  avatarSelectionView_ = KRAAvatarSelectionView::initWithPerson_photoButtonHandler(model_->selfPerson(), [weak] {
    if (auto self = weak.lock()) self->showPhotoPicker();
  });
  setContentView(KRAAvatarSelectionWrapperView::initWithContentView(avatarSelectionView_));
}

// Drops the page's own reference before the base class finishes the unloading. An upload goes on
// without the view; its answer then finds a null pointer and skips the display.
void KRAAccountSetupAvatarSelectionPageViewController::didUnloadView() {
  avatarSelectionView_.reset();
  KRFNavigationPageViewController::didUnloadView();
}

bool KRAAccountSetupAvatarSelectionPageViewController::performAction_withObject(const std::string& selector,
                                                                                const KRFActionObject& object) {
  if (selector == "didPressNext") {
    didPressNext();
    return true;
  }
  // Selectors not known here belong to the base class, whose result tells the caller whether the
  // action was handled.
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAAccountSetupAvatarSelectionPageViewController::didPressNext() {
  if (completionHandler_)
    completionHandler_(self<KRAAccountSetupAvatarSelectionPageViewController>());
}

void KRAAccountSetupAvatarSelectionPageViewController::showPhotoPicker() {
  // The page plays three parts for the picker: the controller that presents it, the delegate that
  // gets the photo, and the popover host asked for popoverAnchorView. The last argument allows
  // editing.
  auto self = this->self<KRAAccountSetupAvatarSelectionPageViewController>();
  showActionSheet(KRFPhotoPickerViewController::photoPickerActionSheetWithViewController_photoPickerDelegate_popoverHost_allowsEditing(
      self, self, self, true));
}

void KRAAccountSetupAvatarSelectionPageViewController::photoPickerControllerDidCancel(KRFPhotoPickerViewController& picker) {
  KRFRemoveViewControllerAnimated_completion(std::static_pointer_cast<plat::ViewController>(picker.shared_from_this()),
                                             true, nullptr);
}

void KRAAccountSetupAvatarSelectionPageViewController::photoPickerController_didPickPhoto(
    KRFPhotoPickerViewController& picker, const std::shared_ptr<plat::Image>& photo) {
  // The upload starts before the picker is dismissed and does not wait for the animation to end.
  uploadPhoto(photo);
  KRFRemoveViewControllerAnimated_completion(std::static_pointer_cast<plat::ViewController>(picker.shared_from_this()),
                                             true, nullptr);
}

// Starts an upload in place of the one in progress, if there is one: the former request is
// cancelled before its pointer is overwritten, because afterwards the page could no longer reach
// it.
void KRAAccountSetupAvatarSelectionPageViewController::uploadPhoto(const std::shared_ptr<plat::Image>& photo) {
  if (avatarSelectionView_) avatarSelectionView_->showUploadActivityIndicator(true);
  if (uploadRequest_) uploadRequest_->cancel();
  isUploading_ = true;
  std::weak_ptr<KRAAccountSetupAvatarSelectionPageViewController> weak =
      weakSelf<KRAAccountSetupAvatarSelectionPageViewController>();
  uploadRequest_ = model_->uploadSelfPersonProfilePhoto_completionHandler(photo, [weak](int32_t code) {
    auto self = weak.lock();
    // The page is gone, so there is no flag, view or alert left to update.
    if (!self) return;
    self->isUploading_ = false;
    if (auto view = self->avatarSelectionView_) view->showUploadActivityIndicator(false);
    // Codes below 3 count as success: 2 redraws the photo, 3 leads to the alert. The spinner and
    // the flag have been reset by then in both cases.
    if (code < 3) {
      if (auto view = self->avatarSelectionView_) view->updateDisplay();
      return;
    }
    self->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
        KRAStrings::stringForId(KRAStringId::avatar_change_photo_failed_title),
        KRAStrings::stringForId(KRAStringId::avatar_change_photo_failed_message),
        KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
  });
}

// Without the page nobody is left to show the answer, so a request still held is cancelled.
KRAAccountSetupAvatarSelectionPageViewController::~KRAAccountSetupAvatarSelectionPageViewController() {
  if (uploadRequest_) uploadRequest_->cancel();
}

// The photo button serves as the anchor; null while no view is loaded.
std::shared_ptr<plat::View> KRAAccountSetupAvatarSelectionPageViewController::popoverAnchorView() {
  return avatarSelectionView_ ? avatarSelectionView_->photoButton() : nullptr;
}
