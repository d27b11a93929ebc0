// A table cell that hosts a whole table view controller as a card: the
// hosted table does not scroll, the cell is as tall as the hosted table's
// content, and the delegate hears when that height changes (the settings
// tables answer by reloading).
//
// Main thread only.
#pragma once

#include <memory>

#include "Platform/UI/Observing.h"
#include "Platform/UI/TableViewCell.h"

class KRFTableView;
class KRFTableViewController;
class KRFTableViewControllerTableCellView;

class KRFTableViewTableCellViewDelegate {
 public:
  virtual ~KRFTableViewTableCellViewDelegate() = default;
  virtual void tableViewTableCellView_didUpdateCellViewHeight(KRFTableViewControllerTableCellView& cellView,
                                                              float height) = 0;
};

class KRFTableViewControllerTableCellView : public plat::TableViewCell {
 public:
  static std::shared_ptr<KRFTableViewControllerTableCellView> initWithTableViewController(
      const std::shared_ptr<KRFTableViewController>& controller);

  std::shared_ptr<KRFTableViewController> tableViewController() const { return tableViewController_; }
  std::shared_ptr<KRFTableViewTableCellViewDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRFTableViewTableCellViewDelegate>& delegate) { delegate_ = delegate; }

  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;

 protected:
  KRFTableViewControllerTableCellView() = default;
  friend class plat::View;

 private:
  // Hears the hosted table's "contentSize"; held by the cell, so it lives
  // exactly as long as the cell.
  struct ContentSizeObserver;

  std::shared_ptr<KRFTableViewController> tableViewController_;
  std::shared_ptr<KRFTableView> tableView_;
  std::weak_ptr<KRFTableViewTableCellViewDelegate> delegate_;
  std::shared_ptr<ContentSizeObserver> observer_;
};
