// A toast slides down from the top of its container, reports taps, and
// dismisses itself 3 s after appearing. It sits in the overlay slot of a
// page stack; touches that miss the toast's views pass through the
// container to the page underneath.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFViewController.h"

enum : int32_t { KRFToastActionTap = 0, KRFToastActionDismiss = 1, KRFToastActionTimeout = 2 };

class KRFToastContainerView : public plat::View {
 public:
  static std::shared_ptr<KRFToastContainerView> initWithTarget();
  std::shared_ptr<plat::View> hitTest_withEvent(plat::Point point, const plat::Event* event) override;

 protected:
  KRFToastContainerView() = default;
  friend class plat::View;
};

class KRFToastViewController : public KRFViewController {
 public:
  using OnAction = std::function<void(KRFToastViewController& toast, int32_t reason)>;
  static constexpr int64_t kTimeoutNanos = 3'000'000'000;
  static constexpr double kEntranceSeconds = 0.4;

  static std::shared_ptr<KRFToastViewController> initWithAction(OnAction action);

  const std::function<void()>& animation() const { return animation_; }
  void setAnimation(std::function<void()> animation) { animation_ = std::move(animation); }
  const OnAction& onAction() const { return onAction_; }
  void setOnAction(OnAction action) { onAction_ = std::move(action); }
  std::shared_ptr<plat::View> toastView() const { return toastView_; }
  void setToastView(const std::shared_ptr<plat::View>& view) { toastView_ = view; }

  void loadView() override;
  void viewDidAppear(bool animated) override;
  void onToastTap();
  void dismiss();
  void didUnloadView() override;

 protected:
  KRFToastViewController() = default;
  // Stores the action and installs the default entrance.
  void configureWithAction(OnAction action);

 private:
  void runAction(int32_t reason);
  std::function<void()> animation_;
  OnAction onAction_;
  std::shared_ptr<plat::View> toastView_;
};
