// The phone-number step: the view's controller checks and formats the number
// for the chosen country at every keystroke, and the page opens the
// country list, the web page of a link, and the confirmation page for a
// valid number (in E.164 form). Skip and a confirmed number end the step
// (went back = no); only the back button reports went back = yes.
//
// Main thread only; the pages' closures hold them weakly.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupModel.h"
#include "RellixApp/Source/AccountSetup/KRAPhoneVerificationView.h"

class KRAAccountSetupPhoneVerificationViewController;

class KRAAccountSetupPhoneVerificationViewControllerDelegate {
 public:
  virtual ~KRAAccountSetupPhoneVerificationViewControllerDelegate() = default;
  virtual void phoneVerificationViewControllerDidSelectCountryChooser(KRAAccountSetupPhoneVerificationViewController&) = 0;
  virtual void phoneVerificationViewControllerDidSelectSkip(KRAAccountSetupPhoneVerificationViewController&) = 0;
  virtual void phoneVerificationViewController_didSelectVerifyPhoneNumber_regionCode(
      KRAAccountSetupPhoneVerificationViewController&, const std::string& phoneNumber, const std::string& regionCode) = 0;
  virtual void phoneVerificationViewController_didSelectURL(KRAAccountSetupPhoneVerificationViewController&,
                                                            const std::string& url) = 0;
};

class KRAAccountSetupPhoneVerificationViewController : public KRFViewController, public KRAPhoneVerificationViewDelegate {
 public:
  static std::shared_ptr<KRAAccountSetupPhoneVerificationViewController> initWithDelegate(
      const std::weak_ptr<KRAAccountSetupPhoneVerificationViewControllerDelegate>& delegate);
  void loadView() override;
  void didUnloadView() override;
  void updateWithErrorText(const std::string& text);
  void updateWithSelectedRegionCode_countryCode_countryDisplayName(const std::string& regionCode,
                                                                  const std::string& callingCode,
                                                                  const std::string& name);
  // The country button again, after the list closed.
  void setCountrySelectorEnabled(bool enabled);
  bool isCurrentPhoneNumberValid() const;
  void textDidChange();
  std::string phoneNumber() const;
  const std::string& regionCode() const { return selectedRegionCode_; }
  std::shared_ptr<KRAPhoneVerificationView> phoneVerificationView() const { return phoneVerificationView_; }

  bool textField_shouldChangeCharactersInRange_replacementString(plat::TextField& field, plat::TextRange range,
                                                                 const std::string& replacement) override;
  void didPressDelete() override {}
  void didPressSkip() override;
  void didPressVerify() override;
  void didSelectCountryChooser() override;
  void didSelectURL(const std::string& url) override;

 protected:
  KRAAccountSetupPhoneVerificationViewController() = default;

 private:
  std::weak_ptr<KRAAccountSetupPhoneVerificationViewControllerDelegate> delegate_;
  std::shared_ptr<KRAPhoneVerificationView> phoneVerificationView_;
  std::string selectedRegionCode_;
};

class KRAPhoneVerificationNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRAPhoneVerificationNavigationItem> initWithViewController_showBackButton(
      const std::shared_ptr<KRFViewController>& viewController, bool showBackButton);

 protected:
  KRAPhoneVerificationNavigationItem() = default;
};

class KRAAccountSetupPhoneVerificationPageViewController
    : public KRFNavigationPageViewController,
      public KRAAccountSetupPhoneVerificationViewControllerDelegate {
 public:
  using CompletionHandler =
      std::function<void(const std::shared_ptr<KRAAccountSetupPhoneVerificationPageViewController>&, bool wentBack)>;
  static std::shared_ptr<KRAAccountSetupPhoneVerificationPageViewController> initWithUserClient_showBackButton_completionHandler(
      const std::shared_ptr<KRMUserClient>& userClient, bool showBackButton, CompletionHandler completion);
  static std::shared_ptr<KRAAccountSetupPhoneVerificationPageViewController> initWithModel_showBackButton_completionHandler(
      std::shared_ptr<KRAAccountSetupModel> model, bool showBackButton, CompletionHandler completion);

  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didPressBack();
  void showConfirmationForPhoneNumber(const std::string& e164Number);

  void phoneVerificationViewControllerDidSelectCountryChooser(KRAAccountSetupPhoneVerificationViewController&) override;
  void phoneVerificationViewControllerDidSelectSkip(KRAAccountSetupPhoneVerificationViewController&) override;
  void phoneVerificationViewController_didSelectVerifyPhoneNumber_regionCode(KRAAccountSetupPhoneVerificationViewController&,
                                                                             const std::string& phoneNumber,
                                                                             const std::string& regionCode) override;
  void phoneVerificationViewController_didSelectURL(KRAAccountSetupPhoneVerificationViewController&,
                                                    const std::string& url) override;

  const std::shared_ptr<KRAAccountSetupPhoneVerificationViewController>& phoneVerificationViewController() const {
    return phoneVerificationViewController_;
  }
  const CompletionHandler& completionHandler() const { return completionHandler_; }

 protected:
  KRAAccountSetupPhoneVerificationPageViewController() = default;

 private:
  void finish(bool wentBack);
  std::shared_ptr<KRAAccountSetupModel> model_;
  bool showBackButton_ = false;
  CompletionHandler completionHandler_;
  std::shared_ptr<KRAAccountSetupPhoneVerificationViewController> phoneVerificationViewController_;
  std::shared_ptr<KRAPhoneVerificationNavigationItem> navigationItem_;
};
