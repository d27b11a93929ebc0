// The texted-code step: as it is made it asks the server to text a code to
// the number; the user types the code (verify needs a sent code and at
// least 4 characters), can send again, and a refused code flashes the
// field's border red and clears it. A send that fails, or succeeds without
// a context, shows an alert and leaves verify disabled. Completion:
// (page, confirmed, went back).
//
// Main thread only; replies after the page is gone are dropped.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupModel.h"
#include "RellixApp/Source/AccountSetup/KRAPhoneTextFields.h"

// Extends the text field's delegate so that the view can pass one pointer to both its buttons and
// its field.
class KRAPhoneConfirmationViewDelegate : public KRFTextFieldDelegate {
 public:
  virtual void didSelectResend() = 0;
  virtual void didSelectVerify() = 0;
};

// Shows the step and reports taps, but makes no requests and takes no decision beyond whether
// verify is enabled. The controls are made in the factory, so an instance has to come from there:
// the methods use them without null checks.
class KRAPhoneConfirmationView : public plat::View {
 public:
  static constexpr float kStackGap = 15;
  static constexpr float kHeaderGap = 1;
  static constexpr float kHeaderTopInset = 10;
  static constexpr float kFooterGap = 2;
  // Codes shorter than this keep verify disabled.
  static constexpr size_t kMinimumCodeLength = 4;
  // Length of the whole border flash; the two parts below have to add up to it (0.4 + 0.6 = 1.0).
  static constexpr double kFlashSeconds = 1.0;
  static constexpr double kFlashToRedSeconds = 0.4;
  static constexpr double kFlashBackSeconds = 0.6;

  static std::shared_ptr<KRAPhoneConfirmationView> initWithDelegate_phoneNumber(
      const std::weak_ptr<KRAPhoneConfirmationViewDelegate>& delegate, const std::string& phoneNumber);
  // Progress has no field of its own: a disabled resend button means busy. Disabling resend for
  // another reason would therefore also block verify and make setIsSendInProgress(true) return
  // early.
  bool isSendInProgress() const { return !resendButton_->isEnabled(); }
  void setIsSendInProgress(bool inProgress);
  bool isVerificationCodeSent() const { return isVerificationCodeSent_; }
  void setIsVerificationCodeSent(bool sent);
  void updateVerifyButton();
  // The refused-code look: field cleared and focused, the red flash, the
  // error icon in the spinner's place.
  void showConfirmationFailed();
  void layoutSubviews() override;

  std::shared_ptr<KRFTextField> verificationTextField() const { return verificationTextField_; }
  const std::shared_ptr<plat::Button>& verifyButton() const { return verifyButton_; }
  const std::shared_ptr<plat::Button>& resendButton() const { return resendButton_; }
  const std::shared_ptr<plat::Label>& verificationLabel() const { return verificationLabel_; }
  const std::shared_ptr<plat::Label>& titleLabel() const { return titleLabel_; }
  const std::shared_ptr<plat::ActivityIndicatorView>& progressSpinner() const { return progressSpinner_; }

 protected:
  KRAPhoneConfirmationView() = default;
  friend class plat::View;

 private:
  // Weak, because the delegate is the view controller that owns this view.
  std::weak_ptr<KRAPhoneConfirmationViewDelegate> delegate_;
  std::shared_ptr<plat::Label> titleLabel_, subtitleLabel_;
  std::shared_ptr<KRAPhoneConfirmationCodeEntryView> verificationTextField_;
  std::shared_ptr<plat::Button> verifyButton_;
  std::shared_ptr<plat::ActivityIndicatorView> progressSpinner_;
  std::shared_ptr<plat::Label> verificationLabel_;
  std::shared_ptr<plat::Button> resendButton_;
  // Set by the controller from the server's reply and read by updateVerifyButton; typing does not
  // change it.
  bool isVerificationCodeSent_ = false;
};

class KRAAccountSetupPhoneConfirmationViewController;

// What the view controller asks of the page that owns it. The sender is passed by reference for
// the length of the call, and the code is the field's text as it stood at the tap.
class KRAAccountSetupPhoneConfirmationViewControllerDelegate {
 public:
  virtual ~KRAAccountSetupPhoneConfirmationViewControllerDelegate() = default;
  virtual void phoneConfirmationViewControllerDidSelectResend(KRAAccountSetupPhoneConfirmationViewController&) = 0;
  virtual void phoneConfirmationViewController_didSelectVerifyWithCode(KRAAccountSetupPhoneConfirmationViewController&,
                                                                      const std::string& code) = 0;
};

// Sits between the view and the page. It outlives its view, so it holds the number and both flags,
// and confirmationView() is null before loadView and after didUnloadView.
class KRAAccountSetupPhoneConfirmationViewController : public KRFViewController, public KRAPhoneConfirmationViewDelegate {
 public:
  static std::shared_ptr<KRAAccountSetupPhoneConfirmationViewController> initWithDelegate_phoneNumber(
      const std::weak_ptr<KRAAccountSetupPhoneConfirmationViewControllerDelegate>& delegate, const std::string& phoneNumber);
  void loadView() override;
  void didUnloadView() override;
  void viewDidAppear(bool animated) override;
  bool isSendInProgress() const { return isSendInProgress_; }
  void setIsSendInProgress(bool inProgress);
  bool isVerificationCodeSent() const { return isVerificationCodeSent_; }
  void setIsVerificationCodeSent(bool sent);
  void showConfirmationFailed();
  void updateConfirmationView();
  // Called from the main queue a turn after an edit, not by the field directly.
  void textDidChange();
  std::shared_ptr<KRAPhoneConfirmationView> confirmationView() const { return confirmationView_; }

  bool textField_shouldChangeCharactersInRange_replacementString(plat::TextField& field, plat::TextRange range,
                                                                 const std::string& replacement) override;
  void didPressDelete() override {}
  void didSelectResend() override;
  void didSelectVerify() override;

 protected:
  KRAAccountSetupPhoneConfirmationViewController() = default;

 private:
  std::weak_ptr<KRAAccountSetupPhoneConfirmationViewControllerDelegate> delegate_;
  std::string phoneNumber_;
  std::shared_ptr<KRAPhoneConfirmationView> confirmationView_;
  // These two flags are the lasting copy of the step's state. Change them through the setters,
  // which also bring a loaded view up to date.
  bool isSendInProgress_ = false;
  bool isVerificationCodeSent_ = false;
};

class KRAPhoneConfirmationNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRAPhoneConfirmationNavigationItem> initWithViewController(
      const std::shared_ptr<KRFViewController>& viewController);

 protected:
  KRAPhoneConfirmationNavigationItem() = default;
};

// Owns the model, the requests and the verification context, and is the one class here that talks
// to the server. Instances come from the factories, which also start the first send, so making a
// page has an effect before it is ever shown.
class KRAAccountSetupPhoneConfirmationPageViewController
    : public KRFNavigationPageViewController,
      public KRAAccountSetupPhoneConfirmationViewControllerDelegate {
 public:
  using CompletionHandler = std::function<void(const std::shared_ptr<KRAAccountSetupPhoneConfirmationPageViewController>&,
                                               bool confirmed, bool wentBack)>;
  static std::shared_ptr<KRAAccountSetupPhoneConfirmationPageViewController>
  initWithUserClient_unconfirmedPhoneNumber_completionHandler(const std::shared_ptr<KRMUserClient>& userClient,
                                                              const std::string& e164Number, CompletionHandler completion);
  static std::shared_ptr<KRAAccountSetupPhoneConfirmationPageViewController>
  initWithModel_unconfirmedPhoneNumber_completionHandler(std::shared_ptr<KRAAccountSetupModel> model,
                                                         const std::string& e164Number, CompletionHandler completion);
  ~KRAAccountSetupPhoneConfirmationPageViewController() override;

  // Starts a new send and makes the earlier one void. The number is passed in, but the
  // confirmation uses unconfirmedPhoneNumber_, so the two have to be the same number; both callers
  // see to that.
  void verifyPhoneNumber(const std::string& e164Number);
  void didSelectBack();
  void loadContentView() override;
  // The code field takes the keyboard as the page appears.
  void viewDidAppear(bool animated) override;
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  // Answers the back button's "didSelectBack" and hands other selectors to the base class.
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void phoneConfirmationViewControllerDidSelectResend(KRAAccountSetupPhoneConfirmationViewController&) override;
  void phoneConfirmationViewController_didSelectVerifyWithCode(KRAAccountSetupPhoneConfirmationViewController&,
                                                              const std::string& code) override;

  // Empty from the start of a send until that send succeeds with a context.
  const KRAVerificationContext& phoneNumberVerificationContext() const { return phoneNumberVerificationContext_; }
  const std::shared_ptr<KRAAccountSetupPhoneConfirmationViewController>& confirmationViewController() const {
    return confirmationViewController_;
  }
  const CompletionHandler& completionHandler() const { return completionHandler_; }

 protected:
  KRAAccountSetupPhoneConfirmationPageViewController() = default;

 private:
  std::shared_ptr<KRAAccountSetupModel> model_;
  // In E.164 form, set once in the factory; resend and confirmation both use it.
  std::string unconfirmedPhoneNumber_;
  CompletionHandler completionHandler_;
  std::shared_ptr<KRAAccountSetupPhoneConfirmationViewController> confirmationViewController_;
  std::shared_ptr<KRAPhoneConfirmationNavigationItem> navigationItem_;
  // Ties a typed code to the send it came from: the server's reply delivers it and the
  // confirmation returns it.
  KRAVerificationContext phoneNumberVerificationContext_;
  // Kept so that a newer request of the same kind, or the destructor, can cancel the pending one.
  std::shared_ptr<KRCAsyncRequest> sendRequest_, confirmRequest_;
  // Each send gets a number; a reply to an older send is dropped.
  uint64_t sendGeneration_ = 0;
};
