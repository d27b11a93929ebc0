// The yellow banner near the top of the call screen: one notice at a time,
// cross-dissolved in, with a close button (type 1) or stay and leave
// buttons (type 2), or the text alone (type 0). A short notice takes a
// 50-point body, one of three lines or more 75 points; a notice with stay
// and leave fills the banner.
//
// Main queue only, as every view.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Platform/UI/Button.h"

class KRATavloNotificationView : public plat::View {
 public:
  static constexpr float kSmallBodyHeight = 50;
  static constexpr float kLargeBodyHeight = 75;
  static constexpr uint32_t kLargeBodyLines = 3;
  static constexpr float kContentInset = 4;
  static constexpr double kTransitionSeconds = 0.5;

  // `target` answers the buttons' actions; it is held weakly.
  static std::shared_ptr<KRATavloNotificationView> initWithTarget(const std::shared_ptr<plat::Responder>& target);

  void showMessage_messageType(const std::optional<std::string>& text, int32_t type);
  std::shared_ptr<plat::Button> createCancelButton() const;
  std::shared_ptr<plat::Button> createButtonWithTitle_selectorForAction(const std::string& title,
                                                                        const std::string& action) const;
  void layoutSubviews() override;

  const std::shared_ptr<plat::View>& defaultView() const { return defaultView_; }
  const std::shared_ptr<plat::View>& currentView() const { return currentView_; }
  // Null while no notice is shown.
  const std::shared_ptr<KRFStyledLabel>& messageLabel() const { return messageLabel_; }
  bool showsLargeView() const { return showLargeView_; }

 protected:
  KRATavloNotificationView() = default;
  friend class plat::View;

 private:
  std::weak_ptr<plat::Responder> target_;
  std::shared_ptr<plat::View> defaultView_;
  std::shared_ptr<plat::View> currentView_;
  std::shared_ptr<KRFStyledLabel> messageLabel_;
  bool showLargeView_ = false;
};
