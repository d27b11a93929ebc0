// The circle ACL page: for one circle, or for everybody else, the choice
// between letting people message right away ("RING") and asking first
// ("INVITE"), written to the server at once. While the commit runs the old
// choice shows a spinner and the rows take no touches; a refused commit
// shows an alert and puts the old level back. The change handler hears
// whether an invitation is now required, after every accepted change.
//
// Main thread only; the settings' commit answers on the main queue.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Framework/Source/Tables/KRFTableViewControllerTableCellView.h"

class KRCAsyncRequest;
class KRMChatAclSettings;
class KRMKVexoCircle;

using KRAAclChangeHandler = std::function<void(bool requiresInvite)>;

// The inner table, and the only class here that reads or changes the level. It keeps no copy of
// the level, only the shared settings object, so changes made to that object elsewhere show at the
// next check mark update.
class KRACircleAclChoicesTableViewController : public KRFTableViewController {
 public:
  // The values are the row indices, and kRowCount is the number of rows the table reports, so it
  // must grow with any row added.
  enum Row : int { kAcceptAllRow = 0, kInviteOnlyRow = 1, kRowCount = 2 };
  static std::shared_ptr<KRACircleAclChoicesTableViewController> initWithChatAclSettings_circle_aclChangeHandler(
      std::shared_ptr<KRMChatAclSettings> settings, std::shared_ptr<KRMKVexoCircle> circle, KRAAclChangeHandler handler);
  ~KRACircleAclChoicesTableViewController() override;

  const std::shared_ptr<KRMChatAclSettings>& chatAclSettings() const { return chatAclSettings_; }
  // Null when the controller edits the public level.
  const std::shared_ptr<KRMKVexoCircle>& circle() const { return circle_; }
  const KRAAclChangeHandler& aclChangeHandler() const { return aclChangeHandler_; }
  // During a commit this already reflects the new level, since it is stored before the server
  // answers.
  bool doesRequireInvite() const;
  // True from the start of a commit until its answer; taps on rows are ignored meanwhile.
  bool isSaving() const { return isSaving_; }
  // These two setters skip the saving check that row selection makes, so a caller should look at
  // isSaving first.
  void setCircleNotificationSettingsLevel(int32_t level);
  void setPublicNotificationSettingsLevel(int32_t level);
  void updateSpinnerAndDisableInteraction();
  void updateCheckmarkAndEnableInteraction();
  void displayAlert();
  // Null until the cells are created and again after the view is unloaded. Any row other than 0
  // yields the invite-only cell.
  std::shared_ptr<plat::TableViewCell> cellForRow(int row) const { return row == kAcceptAllRow ? acceptAllCell_ : inviteOnlyCell_; }

  void loadView() override;
  void didUnloadView() override;
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return kRowCount; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;

 protected:
  KRACircleAclChoicesTableViewController() = default;

 private:
  void createTableCellViews();
  int32_t currentLevel() const;
  // Writes to the settings object without committing; also used to put the old level back.
  void storeLevel(int32_t level);
  void changeLevel(int32_t level);
  std::shared_ptr<KRMChatAclSettings> chatAclSettings_;
  std::shared_ptr<KRMKVexoCircle> circle_;
  KRAAclChangeHandler aclChangeHandler_;
  // Either both set or both null.
  std::shared_ptr<plat::TableViewCell> acceptAllCell_, inviteOnlyCell_;
  // Kept so that the destructor can cancel it; replaced by the next commit.
  std::shared_ptr<KRCAsyncRequest> commitRequest_;
  bool isSaving_ = false;
};

// One card row hosting the choices.
class KRACircleAclTableViewController : public KRFTableViewController, public KRFTableViewTableCellViewDelegate {
 public:
  // Matches only if the cell also clips its content, which createTableCellViews turns on.
  static constexpr float kCardCornerRadius = 2;
  static std::shared_ptr<KRACircleAclTableViewController> initWithChatAclSettings_circle_aclChangeHandler(
      std::shared_ptr<KRMChatAclSettings> settings, std::shared_ptr<KRMKVexoCircle> circle, KRAAclChangeHandler handler);
  std::shared_ptr<KRACircleAclChoicesTableViewController> choicesTableViewController() const { return choices_; }
  void loadView() override;
  // A single row, so the index path is ignored by the cell and height methods.
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return 1; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath) override;
  // Called by the hosting cell when its content height changes; the new height is not used
  // directly but measured again on reload.
  void tableViewTableCellView_didUpdateCellViewHeight(KRFTableViewControllerTableCellView&, float) override;

 protected:
  KRACircleAclTableViewController() = default;

 private:
  void createTableCellViews();
  // Set once by the factory and kept across view reloads, unlike the cell that hosts it.
  std::shared_ptr<KRACircleAclChoicesTableViewController> choices_;
  std::shared_ptr<KRFTableViewControllerTableCellView> circleAclChoicesTableCellView_;
};

// A bar item with the circle's name and a back button whose action is sent by name to the page.
class KRACircleAclNavigationItem : public KRFNavigationItem {
 public:
  static std::shared_ptr<KRACircleAclNavigationItem> initWithCircleName_viewController(
      const std::string& circleName, const std::shared_ptr<KRFViewController>& viewController);

 protected:
  KRACircleAclNavigationItem() = default;
};

// The outermost controller, and the one to create from outside: its factory builds the two tables,
// while the navigation item waits until first asked for.
class KRACircleAclNavigationPageViewController : public KRFNavigationPageViewController {
 public:
  // Margin in points on the left and right of the card; top and bottom have none.
  static constexpr float kSideInset = 7;
  static std::shared_ptr<KRACircleAclNavigationPageViewController> initWithChatAclSettings_circle_aclChangeHandler(
      std::shared_ptr<KRMChatAclSettings> settings, std::shared_ptr<KRMKVexoCircle> circle, KRAAclChangeHandler handler);
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  // Returns true when the selector was handled, here or in the base class.
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectBack();
  const std::string& circleName() const { return circleName_; }
  const std::shared_ptr<KRACircleAclTableViewController>& tableViewController() const { return tableViewController_; }

 protected:
  KRACircleAclNavigationPageViewController() = default;

 private:
  // The title text, fixed at creation: a later change of the circle's name does not reach it.
  std::string circleName_;
  std::shared_ptr<KRACircleAclTableViewController> tableViewController_;
  // Null until navigationItem is first called.
  std::shared_ptr<KRACircleAclNavigationItem> navigationItem_;
};
