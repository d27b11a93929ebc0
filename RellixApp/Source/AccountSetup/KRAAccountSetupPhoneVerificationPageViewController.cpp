/*
 * Runs the phone number step: a view controller tracks the typed number and chosen region, and the
 * page that owns it decides where each action leads. A tap on verify is checked and put into E.164
 * form, then opens the code page, whose answer either pops back here or finishes the step. Country
 * choice and links open pages of their own, and the country's result flows back into the view
 * controller. The region lives in the view controller, not the view, because validation,
 * formatting and a reloaded view all need it. Back, skip and a confirmed number end in the same
 * completion handler.
 */
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneVerificationPageViewController.h"

#include "Common/Source/PlatformKit/KRCPhoneNumberUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Dispatch/Queue.h"
#include "Platform/Foundation/UTF16.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupCountrySelectionPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupPhoneConfirmationPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRARefreshableWebNavigationPageViewController.h"

std::shared_ptr<KRAAccountSetupPhoneVerificationViewController> KRAAccountSetupPhoneVerificationViewController::initWithDelegate(
    const std::weak_ptr<KRAAccountSetupPhoneVerificationViewControllerDelegate>& delegate) {
  std::shared_ptr<KRAAccountSetupPhoneVerificationViewController> c(new KRAAccountSetupPhoneVerificationViewController());
  c->delegate_ = delegate;
  // Set before a view exists, as loadView looks up the country's name and calling code from it.
  c->selectedRegionCode_ = KRCDefaultPhoneRegionCode();
  return c;
}

void KRAAccountSetupPhoneVerificationViewController::loadView() {
  phoneVerificationView_ = KRAPhoneVerificationView::initWithDelegate(
      self<KRAAccountSetupPhoneVerificationViewController>());
  // A view loaded again shows the region chosen before.
  const auto& codes = KRCRegionCodeToCountryCodeMapping();
  // A region without an entry in the mapping is shown with an empty calling code instead of
  // dereferencing end().
  const auto code = codes.find(selectedRegionCode_);
  phoneVerificationView_->setCountryName_countryCode(KRCLocalizedCountryNameForRegionCode(selectedRegionCode_),
                                                     code != codes.end() ? code->second : std::string());
  setView(phoneVerificationView_);
}

// The region is kept for the next loadView. Until then phoneNumber() returns an empty string and
// updates meant for the view are dropped.
void KRAAccountSetupPhoneVerificationViewController::didUnloadView() {
  phoneVerificationView_.reset();
  KRFViewController::didUnloadView();
}

void KRAAccountSetupPhoneVerificationViewController::updateWithErrorText(const std::string& text) {
  if (phoneVerificationView_) phoneVerificationView_->setErrorText(text);
}

// Takes the outcome of the country list. The selector is enabled again before the empty check,
// because didSelectCountryChooser disabled it and an empty region, meaning no choice, must not
// leave it stuck. In that case the earlier region stays.
void KRAAccountSetupPhoneVerificationViewController::updateWithSelectedRegionCode_countryCode_countryDisplayName(
    const std::string& regionCode, const std::string& callingCode, const std::string& name) {
  setCountrySelectorEnabled(true);
  if (regionCode.empty()) return;
  selectedRegionCode_ = regionCode;
  if (phoneVerificationView_) phoneVerificationView_->setCountryName_countryCode(name, callingCode);
}

void KRAAccountSetupPhoneVerificationViewController::setCountrySelectorEnabled(bool enabled) {
  if (phoneVerificationView_) phoneVerificationView_->countrySelectorButton()->setEnabled(enabled);
}

std::string KRAAccountSetupPhoneVerificationViewController::phoneNumber() const {
  return phoneVerificationView_ ? phoneVerificationView_->phoneNumberTextField()->text() : std::string();
}

// The same text can be valid in one region and not in another, so the number is judged together
// with the selected region.
bool KRAAccountSetupPhoneVerificationViewController::isCurrentPhoneNumberValid() const {
  return KRCValidatePhoneNumber(phoneNumber(), selectedRegionCode_) == kKRCPhoneNumberAcceptable;
}

// Runs after an edit has landed: sets verify from the number's validity, then rewrites the text in
// the region's national format. The button comes first so that the early return for empty or
// overlong text still leaves it up to date.
void KRAAccountSetupPhoneVerificationViewController::textDidChange() {
  if (!phoneVerificationView_) return;
  phoneVerificationView_->verifyButton()->setEnabled(isCurrentPhoneNumberValid());
  auto field = phoneVerificationView_->phoneNumberTextField();
  const std::string text = field->text();
  // A paste longer than any number can be is left as it is: the library's
  // expressions over it would hold the main queue for seconds.
  if (text.empty() || plat::utf16::length(text) > kKRCPhoneNumberMaximumLength) return;
  const std::string formatted = KRCFormatPhoneNumberNational(text, selectedRegionCode_);
  // Written back only when formatting changed something, so text that is already in its final form
  // is not set again.
  if (formatted != text) field->setText(formatted);
}

bool KRAAccountSetupPhoneVerificationViewController::textField_shouldChangeCharactersInRange_replacementString(
    plat::TextField&, plat::TextRange, const std::string&) {
  // After the field has applied the change.
  std::weak_ptr<KRAAccountSetupPhoneVerificationViewController> weak =
      weakSelf<KRAAccountSetupPhoneVerificationViewController>();
  // The closure may run after the controller is gone, in which case the weak pointer is empty and
  // the edit is ignored.
  plat::dispatchAsync(plat::DispatchQueue::mainQueue(), [weak] {
    if (auto self = weak.lock()) self->textDidChange();
  });
  return true;
}

void KRAAccountSetupPhoneVerificationViewController::didPressSkip() {
  if (auto d = delegate_.lock()) d->phoneVerificationViewControllerDidSelectSkip(*this);
}

// Passes the text as typed along with the region; checking and converting are left to the page.
void KRAAccountSetupPhoneVerificationViewController::didPressVerify() {
  if (auto d = delegate_.lock())
    d->phoneVerificationViewController_didSelectVerifyPhoneNumber_regionCode(*this, phoneNumber(), selectedRegionCode_);
}

void KRAAccountSetupPhoneVerificationViewController::didSelectCountryChooser() {
  // Stops a second tap from opening another list on top of the first. The list's completion
  // enables the selector again through
  // updateWithSelectedRegionCode_countryCode_countryDisplayName.
  setCountrySelectorEnabled(false);
  if (auto d = delegate_.lock()) d->phoneVerificationViewControllerDidSelectCountryChooser(*this);
}

void KRAAccountSetupPhoneVerificationViewController::didSelectURL(const std::string& url) {
  if (auto d = delegate_.lock()) d->phoneVerificationViewController_didSelectURL(*this, url);
}

std::shared_ptr<KRAPhoneVerificationNavigationItem> KRAPhoneVerificationNavigationItem::initWithViewController_showBackButton(
    const std::shared_ptr<KRFViewController>& viewController, bool showBackButton) {
  std::shared_ptr<KRAPhoneVerificationNavigationItem> item(new KRAPhoneVerificationNavigationItem());
  // The number's page has its own title: the code's ("Enter the code")
  // would ask for what has not been sent yet.
  item->configure(KRAStrings::stringForId(KRAStringId::phone_verification_title), viewController);
  // Without the button there is no way back from this step in the bar. The string "didPressBack"
  // has to match the one compared in the page's performAction_withObject.
  if (showBackButton)
    item->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(kKRABackIconId), KRAImages::imageForIconId(kKRABackHighlightedIconId), "didPressBack");
  return item;
}

std::shared_ptr<KRAAccountSetupPhoneVerificationPageViewController>
KRAAccountSetupPhoneVerificationPageViewController::initWithUserClient_showBackButton_completionHandler(
    const std::shared_ptr<KRMUserClient>& userClient, bool showBackButton, CompletionHandler completion) {
  return initWithModel_showBackButton_completionHandler(KRAAccountSetupModel::liveModelForUserClient(userClient),
                                                        showBackButton, std::move(completion));
}

std::shared_ptr<KRAAccountSetupPhoneVerificationPageViewController>
KRAAccountSetupPhoneVerificationPageViewController::initWithModel_showBackButton_completionHandler(
    std::shared_ptr<KRAAccountSetupModel> model, bool showBackButton, CompletionHandler completion) {
  std::shared_ptr<KRAAccountSetupPhoneVerificationPageViewController> page(
      new KRAAccountSetupPhoneVerificationPageViewController());
  page->model_ = std::move(model);
  page->showBackButton_ = showBackButton;
  page->completionHandler_ = std::move(completion);
  // The controller keeps the page weakly as its delegate while the page owns the controller, so
  // the two form no cycle.
  page->phoneVerificationViewController_ = KRAAccountSetupPhoneVerificationViewController::initWithDelegate(page);
  return page;
}

std::shared_ptr<plat::NavigationItem> KRAAccountSetupPhoneVerificationPageViewController::navigationItem() {
  // Made on first use and then kept. It reads showBackButton_ once, so changing that flag later
  // would not alter the bar.
  if (!navigationItem_)
    navigationItem_ = KRAPhoneVerificationNavigationItem::initWithViewController_showBackButton(
        self<KRFViewController>(), showBackButton_);
  return navigationItem_->item();
}

void KRAAccountSetupPhoneVerificationPageViewController::loadContentView() {
  setContentView(phoneVerificationViewController_->view());
}

bool KRAAccountSetupPhoneVerificationPageViewController::performAction_withObject(const std::string& selector,
                                                                                  const KRFActionObject& object) {
  if (selector == "didPressBack") {
    didPressBack();
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

// The common end of the step. True means the user went back; false covers both a skipped and a
// confirmed number, so the handler cannot tell those two apart from its arguments.
void KRAAccountSetupPhoneVerificationPageViewController::finish(bool wentBack) {
  if (completionHandler_)
    completionHandler_(self<KRAAccountSetupPhoneVerificationPageViewController>(),
                       wentBack);
}

void KRAAccountSetupPhoneVerificationPageViewController::didPressBack() { finish(true); }

// Opens the code page on the same stack, sharing the model. Creating that page already asks for
// the code to be sent, so this must be reached with a checked number.
void KRAAccountSetupPhoneVerificationPageViewController::showConfirmationForPhoneNumber(const std::string& e164Number) {
  auto nav = navigationController();
  std::weak_ptr<KRAAccountSetupPhoneVerificationPageViewController> weak =
      weakSelf<KRAAccountSetupPhoneVerificationPageViewController>();
  auto confirmation = KRAAccountSetupPhoneConfirmationPageViewController::initWithModel_unconfirmedPhoneNumber_completionHandler(
      model_, e164Number,
      [weak](const std::shared_ptr<KRAAccountSetupPhoneConfirmationPageViewController>& page, bool confirmed, bool wentBack) {
        auto self = weak.lock();
        if (!self) return;
        if (wentBack) {
          // Going back from the code page pops just that page, which returns the user to the
          // number without ending this step.
          if (auto nav = self->navigationController()) nav->popViewController_animated_completion(page, true, nullptr);
          return;
        }
        // The code page is not popped here: the step is over, and where to go next is up to the
        // completion handler.
        if (confirmed) self->finish(false);
      });
  if (nav) nav->pushViewController_animated(confirmation, true);
}

void KRAAccountSetupPhoneVerificationPageViewController::phoneVerificationViewControllerDidSelectCountryChooser(
    KRAAccountSetupPhoneVerificationViewController&) {
  std::weak_ptr<KRAAccountSetupPhoneVerificationPageViewController> weak =
      weakSelf<KRAAccountSetupPhoneVerificationPageViewController>();
  // The list comes to the closure as an argument and is not captured, which avoids a cycle between
  // the list and its own handler.
  auto list = KRAAccountSetupCountrySelectionPageViewController::initWithCompletionHandler(
      [weak](const std::shared_ptr<KRAAccountSetupCountrySelectionPageViewController>& list, const std::string& region,
             const std::string& code, const std::string& name) {
        if (auto self = weak.lock())
          self->phoneVerificationViewController_->updateWithSelectedRegionCode_countryCode_countryDisplayName(region, code,
                                                                                                              name);
        // Outside the check for the page, so the list is taken down even if the page has gone in
        // the meantime.
        if (list) list->removeViewControllerAnimated_completion(true, nullptr);
      });
  list->setNavigationBarTitleText(KRAStrings::stringForId(KRAStringId::country_selector_title));
  list->setIsCancelable(true);
  // Presented from the navigation controller where there is one, otherwise from the page itself,
  // so the list also opens for a page used outside a stack.
  if (auto nav = navigationController()) {
    nav->presentViewController_animated_completion(list, true, nullptr);
  } else {
    presentViewController_animated_completion(list, true, nullptr);
  }
}

void KRAAccountSetupPhoneVerificationPageViewController::phoneVerificationViewControllerDidSelectSkip(
    KRAAccountSetupPhoneVerificationViewController&) {
  finish(false);
}

void KRAAccountSetupPhoneVerificationPageViewController::phoneVerificationViewController_didSelectVerifyPhoneNumber_regionCode(
    KRAAccountSetupPhoneVerificationViewController& controller, const std::string& phoneNumber,
    const std::string& regionCode) {
  // The number is checked again with the region passed in, so the move to the code page does not
  // depend on the button's state. A refusal puts the reason for that result code into the view's
  // error text and stays on this page.
  const int32_t code = KRCValidatePhoneNumber(phoneNumber, regionCode);
  if (code != kKRCPhoneNumberAcceptable) {
    controller.updateWithErrorText(KRAFormat(KRAStrings::stringForId(KRAStringId::phone_validation_error_format),
                                             {KRAStrings::stringForPhoneNumberValidationResultCode(code)}));
    return;
  }
  // The code page and the server get one unambiguous form: "2015550123" with region US becomes
  // "+12015550123".
  showConfirmationForPhoneNumber(KRCFormatPhoneNumberE164(phoneNumber, regionCode));
}

void KRAAccountSetupPhoneVerificationPageViewController::phoneVerificationViewController_didSelectURL(
    KRAAccountSetupPhoneVerificationViewController&, const std::string& url) {
  auto nav = navigationController();
  // The web page can only be pushed, so without a stack a tapped link does nothing.
  if (!nav) return;
  // The handler is stored with the pushed page, which the stack owns; a strong pointer back to the
  // stack would close a cycle.
  std::weak_ptr<KRFNavigationController> weakNav = nav;
  // The web page carries this step's title, so the bar reads the same while the link is open.
  auto title = navigationItem()->title();
  nav->pushViewController_animated(
      KRARefreshableWebNavigationPageViewController::initWithTitle_learnMoreURL_completionHandler(
          title, plat::URL::URLWithString(url),
          [weakNav](const std::shared_ptr<KRARefreshableWebNavigationPageViewController>& page) {
            if (auto nav = weakNav.lock()) nav->popViewController_animated_completion(page, true, nullptr);
          }),
      true);
}
