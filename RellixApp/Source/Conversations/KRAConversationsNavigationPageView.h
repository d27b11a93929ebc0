// The conversation list page's content: the do-not-disturb bar in a strip
// along the top while it is shown, the table below it. The bar slides open
// and shut; the table gives up or takes back the strip.
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>

#include "Platform/UI/View.h"
#include "RellixApp/Source/Conversations/KRAConversationsDndBarView.h"

class KRFViewController;

class KRAConversationsNavigationPageView : public plat::View {
 public:
  static constexpr float kDndBarHeight = 40;
  static constexpr double kDndBarAnimationSeconds = 0.3;

  // `page` receives the bar's Resume; `content` is the table controller's view.
  static std::shared_ptr<KRAConversationsNavigationPageView> initWithTarget_content_expiration(
      std::weak_ptr<KRFViewController> page, const std::shared_ptr<plat::View>& content,
      const std::optional<plat::Date>& expiration);

  const std::shared_ptr<KRAConversationsDndBarView>& dndNotificationBarView() const { return dndNotificationBarView_; }
  const std::shared_ptr<plat::View>& contentView() const { return contentView_; }
  bool isDndNotificationBarShown() const { return isDndNotificationBarShown_; }
  // No animation.
  void setIsDndNotificationBarShown(bool shown);
  void showDndNotificationBarView();
  void hideDndNotificationBarView();
  void layoutSubviews() override;

 protected:
  KRAConversationsNavigationPageView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRAConversationsDndBarView> dndNotificationBarView_;
  std::shared_ptr<plat::View> contentView_;
  bool isDndNotificationBarShown_ = false;
};
