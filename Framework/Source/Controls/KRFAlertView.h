// The platform alert with a closure that hears the tapped button's index
// (cancel 0 when given, the other titles from 1 in order).
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Platform/UI/AlertView.h"

// A shown alert keeps itself until it is answered or dismissed; it hears
// its own taps.
class KRFAlertView : public plat::AlertViewDelegate, public std::enable_shared_from_this<KRFAlertView> {
 public:
  using ButtonActionHandler = std::function<void(KRFAlertView& alert, int32_t index)>;
  static std::shared_ptr<KRFAlertView> initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      const std::string& title, const std::string& message, const std::string& cancelTitle,
      const std::vector<std::string>& otherTitles, ButtonActionHandler handler);

  const std::shared_ptr<plat::AlertView>& alertView() const { return alert_; }
  void show();
  // Runs the handler with the index.
  void clickedButtonAtIndex(int32_t index);
  // Takes it off the screen without running the handler.
  void dismissWithCancel();
  bool isVisible() const { return alert_->isVisible(); }
  void alertView_clickedButtonAtIndex(plat::AlertView&, int index) override;

 private:
  KRFAlertView() = default;
  std::shared_ptr<plat::AlertView> alert_;
  ButtonActionHandler buttonActionHandler_;
  std::shared_ptr<KRFAlertView> keepAlive_;
};
