/*
 * Owns one table and turns its callbacks into hooks for subclasses. Loading the view creates the
 * table and wires the controller in as data source, delegate and observer through weak pointers.
 * Scroll callbacks during a drag or its deceleration note when an edge is reached and post a
 * guarded call to the main queue, which leads to the scroll hooks. Changes of the table's frame or
 * content size lead straight to the empty-area hook, without a post. The per-drag flags are
 * cleared when a drag begins.
 */
#include "Framework/Source/Tables/KRFTableViewController.h"

#include "Common/Source/KRCAsyncQueues.h"

std::shared_ptr<KRFTableViewController> KRFTableViewController::initWithTableViewStyle(plat::TableViewStyle style) {
  return std::shared_ptr<KRFTableViewController>(new KRFTableViewController(style));
}

// The table holds its observers weakly, so a controller going away needs no
// unregistering; the table may outlive it inside a cell or a snapshot.
KRFTableViewController::~KRFTableViewController() = default;

std::shared_ptr<KRFTableView> KRFTableViewController::tableView() {
  view();
  return tableView_;
}

void KRFTableViewController::loadView() {
  auto self = this->self<KRFTableViewController>();
  tableView_ = KRFTableView::tableViewWithFrame_style(plat::RectMake(0, 0, 0, 0), tableViewStyle_);
  tableView_->setDataSource(std::weak_ptr<plat::TableViewDataSource>(self));
  tableView_->setDelegate(std::weak_ptr<plat::ScrollViewDelegate>(std::static_pointer_cast<KRFTableViewDelegate>(self)));
  tableView_->addObserver(std::weak_ptr<plat::PropertyObserver>(self));
  setView(tableView_);
  // A new table starts with both edges unsearched, so what was found in an unloaded table does not
  // silence its hooks.
  hasFoundTopOnScroll_ = false;
  hasFoundBottomOnScroll_ = false;
}

void KRFTableViewController::stopObservingTable() {
  if (!tableView_) return;
  tableView_->removeObserver(self<KRFTableViewController>());
}

// The observer has to go while tableView_ still points at the table, because stopObservingTable
// does nothing once it is null. A table kept alive elsewhere then no longer reports here.
void KRFTableViewController::didUnloadView() {
  stopObservingTable();
  tableView_ = nullptr;
  KRFViewController::didUnloadView();
}

float KRFTableViewController::tableView_heightForFooterInSection(plat::TableView&, int) {
  return sectionSeparatorHeight_;
}

std::shared_ptr<plat::View> KRFTableViewController::tableView_viewForFooterInSection(plat::TableView&, int) {
  if (sectionSeparatorHeight_ == 0) return nullptr;
  return plat::View::viewWithFrame(plat::RectMake(0, 0, 0, sectionSeparatorHeight_));
}

void KRFTableViewController::scrollViewWillBeginDragging(plat::ScrollView&) {
  hasFoundTopOnScroll_ = false;
  hadScrolledToTop_ = false;
  hasFoundBottomOnScroll_ = false;
  hadScrolledToBottom_ = false;
}

void KRFTableViewController::scrollViewDidScroll(plat::ScrollView& scrollView) {
  auto* table = dynamic_cast<KRFTableView*>(&scrollView);
  // Offset changes made by code or by a reload are not the user reaching an edge, so they neither
  // arm nor fire anything.
  if (!table || !(table->isDragging() || table->isDecelerating()) || table->isReloadingData()) return;
  // A bounce away from an edge rearms that edge for this drag.
  if (hadScrolledToTop_) hadScrolledToTop_ = table->hasScrolledToTop();
  if (hadScrolledToBottom_) hadScrolledToBottom_ = table->hasScrolledToBottom();
  std::weak_ptr<KRFTableViewController> weak = weakSelf<KRFTableViewController>();
  // Posted, so the hooks run after the scroll callback has returned.
  if (!hadScrolledToTop_ && table->dragDirection() == KRFDragDirectionTowardTop && table->hasScrolledToTop()) {
    // Set before posting, so that further scroll callbacks at the same edge do not queue a second
    // call.
    hadScrolledToTop_ = true;
    KRCSharedAsyncQueues()->dispatchOnMainQueue([weak] {
      if (auto self = weak.lock()) self->handleScrolledToTop();
    });
  } else if (!hadScrolledToBottom_ && table->dragDirection() == KRFDragDirectionTowardBottom &&
             table->hasScrolledToBottom()) {
    hadScrolledToBottom_ = true;
    KRCSharedAsyncQueues()->dispatchOnMainQueue([weak] {
      if (auto self = weak.lock()) self->handleScrolledToBottom();
    });
  }
}

// Runs after the scroll callback, so the state is checked afresh: by now the view may be unloaded,
// the top marked as found, or an indicator set above the rows.
void KRFTableViewController::handleScrolledToTop() {
  if (hasFoundTopOnScroll_ || !tableView_ || tableView_->topActivityIndicatorStyle() != KRFActivityIndicatorStyleNone)
    return;
  didScrollTableToTop();
}

void KRFTableViewController::handleScrolledToBottom() {
  if (hasFoundBottomOnScroll_ || !tableView_ ||
      tableView_->bottomActivityIndicatorStyle() != KRFActivityIndicatorStyleNone)
    return;
  didScrollTableToBottom();
}

void KRFTableViewController::observeValueForKeyPath_ofObject_change(const std::string& keyPath, const void* object,
                                                                    const plat::ValueChange& change) {
  // Comparing the object drops notifications about a table other than the current one.
  if (!tableView_ || object != tableView_.get()) return;
  bool exposed = false;
  if (keyPath == "frame") {
    const auto* before = std::get_if<plat::Rect>(&change.oldValue);
    const auto* after = std::get_if<plat::Rect>(&change.newValue);
    exposed = before && after && after->size.height > before->size.height;
  } else if (keyPath == "contentSize") {
    const auto* before = std::get_if<plat::Size>(&change.oldValue);
    const auto* after = std::get_if<plat::Size>(&change.newValue);
    exposed = before && after && after->height < before->height;
  }
  // Only a taller frame (400 to 480) or shorter content (900 to 300) can open a gap, so the table
  // is asked in those cases alone.
  if (exposed && tableView_->hasEmptyTableArea()) didExposeEmptyTableArea();
}
