/*
 * Hosts a controller's table inside a cell and reports changes of its content height to the
 * delegate. The cell owns both the controller and its table, stretches the table over the content
 * view at layout, and answers size requests with the table's content size.
 */
#include "Framework/Source/Tables/KRFTableViewControllerTableCellView.h"

#include <typeinfo>

#include "Framework/Source/Tables/KRFTableView.h"
#include "Framework/Source/Tables/KRFTableViewController.h"

// Points back weakly, since the cell owns this observer and a strong pointer would keep both alive
// forever. Width-only changes are dropped, as the delegate is told about height alone.
struct KRFTableViewControllerTableCellView::ContentSizeObserver : plat::PropertyObserver {
  std::weak_ptr<KRFTableViewControllerTableCellView> cell;
  void observeValueForKeyPath_ofObject_change(const std::string& keyPath, const void*,
                                              const plat::ValueChange& change) override {
    if (keyPath != "contentSize") return;
    auto self = cell.lock();
    const auto* before = std::get_if<plat::Size>(&change.oldValue);
    const auto* after = std::get_if<plat::Size>(&change.newValue);
    if (!self || !before || !after || before->height == after->height) return;
    if (auto delegate = self->delegate()) delegate->tableViewTableCellView_didUpdateCellViewHeight(*self, after->height);
  }
};

std::shared_ptr<KRFTableViewControllerTableCellView> KRFTableViewControllerTableCellView::initWithTableViewController(
    const std::shared_ptr<KRFTableViewController>& controller) {
  auto cell = make<KRFTableViewControllerTableCellView>(plat::RectMake(0, 0, 320, 44));
  // The reuse identifier names the hosted controller's class.
  const auto& hosted = *controller;
  cell->configure(plat::TableViewCellStyle::Default, typeid(hosted).name());
  cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  cell->tableViewController_ = controller;
  cell->tableView_ = controller->tableView();
  cell->tableView_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  cell->contentView()->addSubview(cell->tableView_);
  cell->tableView_->setScrollEnabled(false);
  cell->observer_ = std::make_shared<ContentSizeObserver>();
  cell->observer_->cell = cell;
  cell->tableView_->addObserver(cell->observer_);
  return cell;
}

// Row heights can depend on the width, so a new width is applied and the rows reloaded before the
// content size is read. With an unchanged width the reload is skipped.
plat::Size KRFTableViewControllerTableCellView::sizeThatFits(plat::Size size) const {
  if (size.width != tableView_->contentSize().width) {
    auto bounds = tableView_->bounds();
    bounds.size.width = size.width;
    tableView_->setBounds(bounds);
    tableView_->reloadData();
  }
  return tableView_->contentSize();
}

void KRFTableViewControllerTableCellView::layoutSubviews() {
  plat::TableViewCell::layoutSubviews();
  tableView_->setFrame(contentView()->bounds());
}
