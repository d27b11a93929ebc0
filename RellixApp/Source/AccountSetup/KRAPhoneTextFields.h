// The text fields of the phone steps: a framework text field with a left
// and a right side view, always shown, placed a fixed distance in from the
// edges, the text between them. The number field keeps its right view 8
// points in; the code field keeps both 10 points in and is as wide as a
// six-digit code (or its placeholder) needs.
//
// Main thread only.
#pragma once

#include <memory>

#include "Framework/Source/Controls/KRFTextField.h"

class KRASideViewTextField : public KRFTextField {
 public:
  std::shared_ptr<plat::View> leftView() const { return leftView_; }
  void setLeftView(const std::shared_ptr<plat::View>& view);
  std::shared_ptr<plat::View> rightView() const { return rightView_; }
  void setRightView(const std::shared_ptr<plat::View>& view);
  virtual plat::Rect leftViewRectForBounds(plat::Rect bounds) const;
  virtual plat::Rect rightViewRectForBounds(plat::Rect bounds) const;
  plat::Rect textRectForBounds(plat::Rect bounds) const override;
  void layoutSubviews() override;

 protected:
  KRASideViewTextField() = default;
  friend class plat::View;
  float leftViewInset_ = 0;
  float rightViewInset_ = 0;

 private:
  std::shared_ptr<plat::View> leftView_, rightView_;
};

class KRAPhoneNumberTextField : public KRASideViewTextField {
 public:
  static constexpr float kRightViewInset = 8;
  static std::shared_ptr<KRAPhoneNumberTextField> initWithFrame(plat::Rect frame);

 protected:
  KRAPhoneNumberTextField() = default;
  friend class plat::View;
};

class KRAPhoneConfirmationCodeEntryView : public KRASideViewTextField {
 public:
  static constexpr float kSideViewInset = 10;
  static constexpr float kExtraWidth = 40;
  static std::shared_ptr<KRAPhoneConfirmationCodeEntryView> initWithFrame(plat::Rect frame);
  plat::Size sizeThatFits(plat::Size size) const override;

 protected:
  KRAPhoneConfirmationCodeEntryView() = default;
  friend class plat::View;
};
