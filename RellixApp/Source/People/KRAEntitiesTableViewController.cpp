#include "RellixApp/Source/People/KRAEntitiesTableViewController.h"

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
