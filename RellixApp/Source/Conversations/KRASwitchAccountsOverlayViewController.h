// The account switcher: a drop-down list of the signed-in accounts over the
// conversation list, one row per account with its address, the selected one
// marked. Picking a row hands that account to the handler; the hosting page
// closes the list and, through the tap-outside handler, closes it on a tap
// anywhere else.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Framework/Source/KRFNavigationPageViewController.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "Platform/UI/Button.h"

class KRASwitchAccountsOverlayViewController : public KRFViewController, public KRFHostedOverlay {
 public:
  static constexpr float kRowHeight = 44;
  static constexpr double kShowAnimationSeconds = 0.2;
  // Told the chosen account (null: none).
  using SelectedUserHandler = std::function<void(const std::shared_ptr<KRMUserClient>&)>;
  static std::shared_ptr<KRASwitchAccountsOverlayViewController> initWithModelRoot_currentlySelectedUserClient_selectedUserHandler(
      const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRMUserClient>& selected, SelectedUserHandler handler);

  void loadView() override;
  // KRFHostedOverlay: a strip along the top of the host's content, one row
  // per account, never taller than the host.
  plat::Rect frameWithinHostFrame(plat::Rect hostFrame) override;
  void show_animated_completion(bool shown, bool animated, KRFCompletion completion) override;
  bool isShown() const override { return isShown_; }

  // In the order of the root's accounts.
  const std::vector<std::shared_ptr<KRMUserClient>>& userClients() const { return userClients_; }
  const std::vector<std::shared_ptr<plat::Button>>& rowButtons() const { return rowButtons_; }
  void didSelectRow(size_t row);

 protected:
  KRASwitchAccountsOverlayViewController() = default;

 private:
  std::vector<std::shared_ptr<KRMUserClient>> userClients_;
  std::shared_ptr<KRMUserClient> selected_;
  SelectedUserHandler handler_;
  std::vector<std::shared_ptr<plat::Button>> rowButtons_;
  bool isShown_ = false;
};
