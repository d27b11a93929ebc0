// The phone-number step's view: the info text, the country button (name
// and calling code), the number field with its verify button, the skip
// link with the error text on its line, and the subtitle whose links open
// the web page. The country button and its protocol are here too.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Framework/Source/Controls/KRFTextField.h"
#include "Framework/Source/Controls/KRFViewButton.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"
#include "RellixApp/Source/AccountSetup/KRAPhoneTextFields.h"

class KRAPhoneVerificationViewDelegate : public KRFTextFieldDelegate {
 public:
  virtual void didPressSkip() = 0;
  virtual void didPressVerify() = 0;
  virtual void didSelectCountryChooser() = 0;
  virtual void didSelectURL(const std::string& url) = 0;
};

// The content: name on the left, "+code" right-aligned, in a grey button.
class KRACountrySelectorViewButton : public KRFViewButton {
 public:
  static std::shared_ptr<KRACountrySelectorViewButton> initWithFrame(plat::Rect frame);
  std::string countryName() const { return countryNameLabel_->text(); }
  void setCountryName(const std::string& name);
  std::string countryCode() const { return countryCodeLabel_->text(); }
  void setCountryCode(const std::string& code);
  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  KRACountrySelectorViewButton() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::View> content_;
  std::shared_ptr<plat::Label> countryNameLabel_, countryCodeLabel_;
};

class KRAPhoneVerificationView : public plat::View, public KRFStyledLabelDelegate {
 public:
  static constexpr float kSideInset = 21;
  static std::shared_ptr<KRAPhoneVerificationView> initWithDelegate(
      const std::weak_ptr<KRAPhoneVerificationViewDelegate>& delegate);
  void setCountryName_countryCode(const std::string& name, const std::string& callingCode);
  std::string errorText() const { return phoneNumberErrorLabel_->text(); }
  void setErrorText(const std::string& text);
  void layoutSubviews() override;
  void styledLabel_didSelectLinkWithURL(const std::shared_ptr<KRFStyledLabel>& label, const std::string& URL) override;

  const std::shared_ptr<KRACountrySelectorViewButton>& countrySelectorButton() const { return countrySelectorButton_; }
  std::shared_ptr<KRFTextField> phoneNumberTextField() const { return phoneNumberTextField_; }
  const std::shared_ptr<plat::Button>& verifyButton() const { return verifyButton_; }
  const std::shared_ptr<KRFStyledLabel>& skipPhoneVerificationLabel() const { return skipPhoneVerificationLabel_; }
  const std::shared_ptr<KRFStyledLabel>& infoSubtitleTextLabel() const { return infoSubtitleTextLabel_; }

 protected:
  KRAPhoneVerificationView() = default;
  friend class plat::View;

 private:
  std::weak_ptr<KRAPhoneVerificationViewDelegate> delegate_;
  std::shared_ptr<KRACountrySelectorViewButton> countrySelectorButton_;
  std::shared_ptr<KRAPhoneNumberTextField> phoneNumberTextField_;
  std::shared_ptr<plat::Button> verifyButton_;
  std::shared_ptr<KRFStyledLabel> infoTextLabel_, infoSubtitleTextLabel_, skipPhoneVerificationLabel_;
  std::shared_ptr<plat::Label> phoneNumberErrorLabel_;
};
