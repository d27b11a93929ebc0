// The base of the people tables a page of the entities family shows (the
// one-query lists, the participants): it tells its delegate which entity a
// tap chose and how many entries the list holds, and a row left selected
// by a page pushed over it looks normal again when the table comes back.
// Its rows share one look: white, the app's cell style, and a light shadow
// under the last row of each section.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>

#include "Framework/Source/Tables/KRFTableViewController.h"
#include "RellixApp/Source/People/KRAPeopleEntity.h"

class KRAEntitiesTableViewController;

class KRAEntitiesTableViewControllerDelegate {
 public:
  virtual ~KRAEntitiesTableViewControllerDelegate() = default;
  virtual void entityTable_didSelectEntity(KRAEntitiesTableViewController& table, const KRAPeopleEntity& entity) = 0;
  virtual void entityTable_didUpdateDataWithItemCount(KRAEntitiesTableViewController&, uint32_t) {}
};

class KRAEntitiesTableViewController : public KRFTableViewController {
 public:
  // The base holds nothing and asks nothing.
  virtual uint32_t entitiesCount() const { return 0; }
  virtual void queryData() {}
  std::shared_ptr<KRAEntitiesTableViewControllerDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KRAEntitiesTableViewControllerDelegate> delegate) { delegate_ = std::move(delegate); }

  void viewWillAppear(bool animated) override;
  void tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&, plat::TableViewCell& cell, plat::IndexPath) override;

 protected:
  KRAEntitiesTableViewController() = default;
  void tellDelegateDidSelectEntity(const KRAPeopleEntity& entity);
  void tellDelegateDidUpdateDataWithItemCount(uint32_t count);
  // Gives a row the tables' look; a subclass calls it on each row it makes.
  void styleRow(plat::TableView& table, plat::TableViewCell& cell, plat::IndexPath path);

 private:
  std::weak_ptr<KRAEntitiesTableViewControllerDelegate> delegate_;
};
