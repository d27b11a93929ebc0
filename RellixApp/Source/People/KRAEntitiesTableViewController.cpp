#include "RellixApp/Source/People/KRAEntitiesTableViewController.h"

#include "Framework/Source/Controls/KRAViewUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"

void KRAEntitiesTableViewController::viewWillAppear(bool animated) {
  KRFTableViewController::viewWillAppear(animated);
  if (!isViewLoaded()) return;
  auto table = loadedTableView();
  const auto selected = table ? table->indexPathForSelectedRow() : std::nullopt;
  if (!selected) return;
  // Without animation: the page over it has just slid away, and a fading
  // highlight would show under nothing.
  table->deselectRowAtIndexPath_animated(*selected, false);
  table->reloadRowsAtIndexPaths_withRowAnimation({*selected}, plat::TableViewRowAnimation::None);
}

void KRAEntitiesTableViewController::tellDelegateDidSelectEntity(const KRAPeopleEntity& entity) {
  if (auto delegate = delegate_.lock()) delegate->entityTable_didSelectEntity(*this, entity);
}

void KRAEntitiesTableViewController::tellDelegateDidUpdateDataWithItemCount(uint32_t count) {
  if (auto delegate = delegate_.lock()) delegate->entityTable_didUpdateDataWithItemCount(*this, count);
}

void KRAEntitiesTableViewController::styleRow(plat::TableView& table, plat::TableViewCell& cell, plat::IndexPath path) {
  // The last row of a section casts its shadow on the ground below it; a
  // reused row that has moved up loses it.
  if (path.row == tableView_numberOfRowsInSection(table, path.section) - 1)
    KRAViewUtilities::addDropShadowWithColor_offset(cell, KRAColors::kraDropShadow(), plat::Size{0, 2});
  else
    KRAViewUtilities::removeDropShadow(cell);
  KRATableCellUtilities::applyKRATableCellStyle(cell);
}

void KRAEntitiesTableViewController::tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&,
                                                                                 plat::TableViewCell& cell,
                                                                                 plat::IndexPath) {
  cell.setBackgroundColor(plat::Color{1, 1, 1, 1});
}
