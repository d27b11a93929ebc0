// The add-to-circles page: the user's own circles with a check mark each,
// checked where the person is; Done saves the change and closes the page
// (a failure keeps it open with an alert), Cancel closes it unsaved. While
// the save runs Done is a spinner and the check marks stay as they are.
//
// Main queue only; answers hold the page weakly.
#pragma once

#include <functional>
#include <memory>

#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Framework/Source/Tables/KRFTableViewController.h"
#include "RellixApp/Source/People/KRACircleMembershipModel.h"

// The table of the page: one row per circle of the user.
class KRACircleMembershipTableViewController : public KRFTableViewController {
 public:
  static constexpr const char* kReuseIdentifier = "KRACircleMembershipTableCellView";
  static float fixedHeight() { return 50; }
  static std::shared_ptr<KRACircleMembershipTableViewController> initWithModel(std::shared_ptr<KRACircleMembershipModel> model);
  const std::shared_ptr<KRACircleMembershipModel>& model() const { return model_; }
  void loadView() override;
  int tableView_numberOfRowsInSection(plat::TableView&, int) override;
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath) override { return fixedHeight(); }
  // A tap on a row's check mark: flips it, or puts it straight back while saving.
  void didSelectCheckMarkAtRow(int32_t row);

 protected:
  KRACircleMembershipTableViewController() = default;

 private:
  std::shared_ptr<KRACircleMembershipModel> model_;
};

class KRACircleMembershipNavigationPageViewController : public KRFNavigationPageViewController {
 public:
  using UpdateHandler = std::function<void(const std::shared_ptr<KRMKVexoPerson>&)>;
  static std::shared_ptr<KRACircleMembershipNavigationPageViewController> initWithUserClient_forVexoPerson_didUpdateCirclesHandler(
      const std::shared_ptr<KRMUserClient>& userClient, const std::shared_ptr<KRMKVexoPerson>& vexoPerson,
      UpdateHandler handler);
  static std::shared_ptr<KRACircleMembershipNavigationPageViewController> initWithVexoPerson_source_didUpdateCirclesHandler(
      const std::shared_ptr<KRMKVexoPerson>& vexoPerson, std::shared_ptr<KRACircleMembershipSource> source,
      UpdateHandler handler);

  const std::shared_ptr<KRACircleMembershipTableViewController>& tableViewController() const { return tableViewController_; }
  std::shared_ptr<plat::NavigationItem> navigationItem() override;
  void loadContentView() override;
  bool performAction_withObject(const std::string& selector, const KRFActionObject& object) override;
  void didSelectCancel();
  void didSelectDone();
  void updateIsSaveInProgress(bool inProgress);

 protected:
  KRACircleMembershipNavigationPageViewController() = default;

 private:
  UpdateHandler updateHandler_;
  std::shared_ptr<KRMKVexoPerson> vexoPerson_;
  std::shared_ptr<KRFNavigationItem> navigationItem_;
  std::shared_ptr<KRACircleMembershipTableViewController> tableViewController_;
};
