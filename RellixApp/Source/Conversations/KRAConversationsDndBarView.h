// The bar over the conversation list while do-not-disturb is on: it says until
// when alerts stay quiet, beside a Resume button whose
// press goes to the target as "didSelectCancelDnd"; given a time that has
// passed, it turns into a short "resuming" notice (the list page hides it).
//
// Main queue only.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "Framework/Source/Pages/KRFViewController.h"
#include "Platform/Foundation/Date.h"
#include "Platform/UI/Button.h"
#include "Platform/UI/Label.h"

class KRAConversationsDndBarView : public plat::View {
 public:
  // `expiration` is the account's do-not-disturb end, if any.
  static std::shared_ptr<KRAConversationsDndBarView> initWithTarget_expiration(
      std::weak_ptr<KRFViewController> target, const std::optional<plat::Date>& expiration);

  // A time still to come shows the paused state at once; none or a past one
  // animates to the resumed notice.
  void setDndLocalExpirationTimestamp(const std::optional<plat::Date>& expiration);
  bool isShowingPausedState() const { return paused_; }
  void layoutSubviews() override;

  std::shared_ptr<plat::ImageView> iconView() const { return iconView_; }
  std::shared_ptr<plat::Label> messageView() const { return messageView_; }
  std::shared_ptr<plat::Label> resumeMessageView() const { return resumeMessageView_; }
  std::shared_ptr<plat::Button> resumeButton() const { return resumeButton_; }

 protected:
  KRAConversationsDndBarView() = default;
  friend class plat::View;

 private:
  std::weak_ptr<KRFViewController> target_;
  std::shared_ptr<plat::ImageView> iconView_;
  std::shared_ptr<plat::Label> messageView_, resumeMessageView_;
  std::shared_ptr<plat::Button> resumeButton_;
  bool paused_ = false;
};

// The paused text for a do-not-disturb end at `until`, seen at `now`: hour
// and minutes for an end today, the weekday too for a later day.
std::string KRAConversationsDndPausedText(const plat::Date& until, const plat::Date& now);
