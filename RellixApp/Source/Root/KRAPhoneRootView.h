// The root view: the page stack's view, with one of two status bars slid in
// at the top (pushing the pages 30 points down): the connection-error bar,
// which has priority, or the ongoing-call bar.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "RellixApp/Source/Root/KRAStatusBarViews.h"

enum : int32_t { KRANotificationTypeNone = 0, KRANotificationTypeConnectionError = 1, KRANotificationTypeOngoingTavlo = 2 };

class KRAPhoneRootView : public plat::View {
 public:
  static constexpr float kBarHeight = 30;
  static constexpr double kSlideSeconds = 0.3;

  static std::shared_ptr<KRAPhoneRootView> initWithRootView_startTime(const std::shared_ptr<plat::View>& rootView,
                                                                      KRAOngoingTavloBarView::TavloStartTime startTime);

  int32_t notificationType() const { return notificationType_; }
  // The target's `action` runs on a tap of the bar.
  void showNotificationType_animated_andAddTapTarget_action(int32_t type, bool animated,
                                                            const std::shared_ptr<plat::Responder>& target,
                                                            const std::string& action);
  void hideNotificationType_andRemoveTapTarget_animated_completion(int32_t type,
                                                                  const std::shared_ptr<plat::Responder>& target,
                                                                  bool animated, std::function<void()> completion);
  void hideAllNotificationsWithTapTarget(const std::shared_ptr<plat::Responder>& target);
  std::shared_ptr<KRAStatusBarView> notificationViewForType(int32_t type) const;
  void setSubviewFramesForState(int32_t type);
  void layoutSubviews() override;

  std::shared_ptr<KRANetworkDisconnectedErrorBarView> networkDisconnectedErrorBarView() const {
    return networkDisconnectedErrorBarView_;
  }
  std::shared_ptr<KRAOngoingTavloBarView> ongoingTavloBarView() const { return ongoingTavloBarView_; }
  std::shared_ptr<plat::View> rootView() const { return rootView_; }

 protected:
  KRAPhoneRootView() = default;
  friend class plat::View;

 private:
  int32_t notificationType_ = KRANotificationTypeNone;
  int32_t notificationBarViewAnimationCount_ = 0;
  std::shared_ptr<KRANetworkDisconnectedErrorBarView> networkDisconnectedErrorBarView_;
  std::shared_ptr<KRAOngoingTavloBarView> ongoingTavloBarView_;
  std::shared_ptr<plat::View> rootView_;
};
