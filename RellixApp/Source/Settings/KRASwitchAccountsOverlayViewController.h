// The account switcher: the accounts list in its switcher look (avatars,
// the account shown checked) sliding down from the top of its host over a
// white backdrop. Choosing a row hands that account to the handler; a tap
// on the backdrop below the list hands it none. The host closes it.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Model/Source/Implementation/KRMRoot.h"
#include "RellixApp/Source/Settings/KRAUserAccountsTableViewController.h"

class KRASwitchAccountsOverlayViewController : public KRFViewController,
                                               public KRFHostedOverlay,
                                               public KRAUserAccountsTableDelegate {
 public:
  static constexpr double kShowAnimationSeconds = 0.3;
  static constexpr float kListCornerRadius = 2;
  // Told the chosen account (null: none).
  using SelectedUserHandler = std::function<void(const std::shared_ptr<KRMUserClient>&)>;
  static std::shared_ptr<KRASwitchAccountsOverlayViewController> initWithModelRoot_currentlySelectedUserClient_selectedUserHandler(
      const std::shared_ptr<KRMRoot>& root, const std::shared_ptr<KRMUserClient>& selected, SelectedUserHandler handler);

  const std::shared_ptr<KRAUserAccountsTableViewController>& tableViewController() const { return tableViewController_; }
  const std::shared_ptr<plat::View>& backdropView() const { return backdropView_; }

  void loadView() override;
  void didUnloadView() override;
  void viewDidLayoutSubviews() override;
  // KRFHostedOverlay: the whole of the host's content.
  plat::Rect frameWithinHostFrame(plat::Rect hostFrame) override { return hostFrame; }
  void show_animated_completion(bool shown, bool animated, KRFCompletion completion) override;
  bool isShown() const override { return isShown_; }
  void updateDisplay();

  void userAccountsTable_didSelectUserAccount(KRAUserAccountsTableViewController&,
                                              const std::shared_ptr<KRMUserClient>& userClient) override;
  // A tap at the point (in the switcher's view): below the list it closes
  // the switcher without an account.
  void didTapOutsideTableAtPoint(plat::Point point);

 protected:
  KRASwitchAccountsOverlayViewController() = default;

 private:
  SelectedUserHandler selectedUserHandler_;
  std::shared_ptr<KRAUserAccountsTableViewController> tableViewController_;
  std::shared_ptr<plat::View> backdropView_;
  bool isShown_ = false;
};
