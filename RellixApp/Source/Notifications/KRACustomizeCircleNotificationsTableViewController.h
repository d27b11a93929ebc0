// The circle notifications tables: the card (the user's circles, then
// everyone else, each with how its invitations are treated) and the outer
// table that shows the card as its one row. Choosing a row tells the
// delegate which circle was chosen (none for everyone else); the page
// then opens the circle ACL page on the same settings object and reloads
// when that page reports a change.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Framework/Source/Tables/KRFTableViewControllerTableCellView.h"

class KRMChatAclSettings;
class KRMKVexoCircle;
class KRACustomizeCircleNotificationsTableViewController;

class KRACustomizeCircleNotificationsTableViewControllerDelegate {
 public:
  virtual ~KRACustomizeCircleNotificationsTableViewControllerDelegate() = default;
  virtual void circleNotifications_didSelectCircle_withChatAclSettings(
      KRACustomizeCircleNotificationsTableViewController& table, const std::shared_ptr<KRMKVexoCircle>& circle,
      const std::shared_ptr<KRMChatAclSettings>& settings) = 0;
};

using KRACircles = std::vector<std::shared_ptr<KRMKVexoCircle>>;

class KRACustomizeCircleCardTableViewController : public KRFTableViewController {
 public:
  enum Section : int { kCirclesSection = 0, kOtherSection = 1, kSectionCount = 2 };
  static constexpr float kRowHeight = 45;
  static constexpr float kHeaderWidthInset = 14;
  using CircleSelectionHandler = std::function<void(const std::shared_ptr<KRMKVexoCircle>& circle)>;

  static std::shared_ptr<KRACustomizeCircleCardTableViewController> initWithChatAclSettings_circles_circleSelectionHandler(
      std::shared_ptr<KRMChatAclSettings> settings, KRACircles circles, CircleSelectionHandler handler);

  // Whether the row's invitations wait for the user's yes.
  bool doesRowRequireInvite(plat::IndexPath path) const;
  void reloadAclData();

  void viewDidLoad() override;
  int numberOfSectionsInTableView(plat::TableView&) override { return kSectionCount; }
  int tableView_numberOfRowsInSection(plat::TableView&, int section) override;
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath) override { return kRowHeight; }
  float tableView_heightForHeaderInSection(plat::TableView&, int) override;
  std::shared_ptr<plat::View> tableView_viewForHeaderInSection(plat::TableView&, int section) override;
  void tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&, plat::TableViewCell& cell, plat::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;

 protected:
  KRACustomizeCircleCardTableViewController() = default;

 private:
  std::shared_ptr<KRMChatAclSettings> chatAclSettings_;
  KRACircles circles_;
  CircleSelectionHandler circleSelectionHandler_;
};

class KRACustomizeCircleNotificationsTableViewController : public KRFTableViewController,
                                                           public KRFTableViewTableCellViewDelegate {
 public:
  static constexpr float kCardCornerRadius = 2;
  static std::shared_ptr<KRACustomizeCircleNotificationsTableViewController> initWithChatAclSettings_circles(
      std::shared_ptr<KRMChatAclSettings> settings, KRACircles circles);

  const std::shared_ptr<KRMChatAclSettings>& chatAclSettings() const { return chatAclSettings_; }
  std::shared_ptr<KRACustomizeCircleNotificationsTableViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRACustomizeCircleNotificationsTableViewControllerDelegate>& d) { delegate_ = d; }
  // The card, while the view is loaded.
  std::shared_ptr<KRACustomizeCircleCardTableViewController> cardTableViewController() const { return card_; }
  void reloadAclData();

  void loadView() override;
  void didUnloadView() override;
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return 1; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath) override;
  float tableView_heightForRowAtIndexPath(plat::TableView& table, plat::IndexPath) override;
  void tableViewTableCellView_didUpdateCellViewHeight(KRFTableViewControllerTableCellView&, float) override;

 protected:
  KRACustomizeCircleNotificationsTableViewController() = default;

 private:
  void createTableCellViews();
  std::shared_ptr<KRMChatAclSettings> chatAclSettings_;
  KRACircles circles_;
  std::weak_ptr<KRACustomizeCircleNotificationsTableViewControllerDelegate> delegate_;
  std::shared_ptr<KRACustomizeCircleCardTableViewController> card_;
  std::shared_ptr<KRFTableViewControllerTableCellView> customizeCircleCardTableViewCell_;
};
