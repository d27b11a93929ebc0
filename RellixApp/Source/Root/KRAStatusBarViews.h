// Bars that the root view slides down from the top edge: one reporting a
// lost connection, and one for a call in progress whose elapsed-time label
// ticks once a second.
//
// Main thread only; the per-second timer fires on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Controls/KRFViewButton.h"
#include "Platform/UI/Label.h"

// An icon and a label in one row, centred in a view button.
class KRAStatusBarView : public KRFViewButton {
 public:
  std::shared_ptr<plat::Label> messageLabel() const { return label_; }
  void layoutSubviews() override;

 protected:
  KRAStatusBarView() = default;
  friend class plat::View;
  void configure(int32_t normalImage, int32_t highlightedImage, int32_t iconImage, plat::Color textColor);

 private:
  std::shared_ptr<plat::ImageView> icon_;
  std::shared_ptr<plat::Label> label_;
};

class KRANetworkDisconnectedErrorBarView : public KRAStatusBarView {
 public:
  static std::shared_ptr<KRANetworkDisconnectedErrorBarView> initWithFrame(plat::Rect frame);

 protected:
  KRANetworkDisconnectedErrorBarView() = default;
  friend class plat::View;
};

// "mm:ss" of whole minutes and the remaining seconds; minutes are not
// capped at 59.
std::string KRAOngoingTavloElapsedText(int64_t seconds);

class KRAOngoingTavloBarView : public KRAStatusBarView {
 public:
  // The running call's start in seconds since 1970, or nothing when no
  // call is active.
  using TavloStartTime = std::function<std::optional<double>()>;
  static std::shared_ptr<KRAOngoingTavloBarView> initWithFrame_startTime(plat::Rect frame, TavloStartTime startTime);

  static constexpr int64_t kUpdatePeriodNanos = 1'000'000'000;
  bool areMessagesUpdating() const { return areMessagesUpdating_; }
  void startRegularUpdate();
  void stopRegularUpdate() { areMessagesUpdating_ = false; }
  void regularlyUpdateTavloStatusMessage();
  void updateTavloStatusMessageForStartTime(double startTime);

 protected:
  KRAOngoingTavloBarView() = default;
  friend class plat::View;

 private:
  TavloStartTime startTime_;
  bool areMessagesUpdating_ = false;
};
