// The table's row editing: the delete button a swipe, a drag, a right
// click or the Delete key shows on one row, and its commit (see TableView.h).
#include "Platform/UI/TableView.h"

#include "Platform/UI/Control.h"

namespace plat {

bool TableView::beginEditingRowAtIndexPath(IndexPath path) {
  auto source = dataSource();
  if (!source || path.section >= numberOfSections() || path.row >= numberOfRowsInSection(path.section)) return false;
  if (!source->tableView_canEditRowAtIndexPath(*this, path)) return false;
  auto d = tableDelegate();
  const TableViewCellEditingStyle style =
      d ? d->tableView_editingStyleForRowAtIndexPath(*this, path) : TableViewCellEditingStyle::Delete;
  if (style != TableViewCellEditingStyle::Delete) return false;
  endEditingRow();
  editingRow_ = path;
  std::string title = source->tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(*this, path);
  if (title.empty()) title = "Delete";
  deleteButton_ = Button::buttonWithType(ButtonType::Custom);
  deleteButton_->setTitle_forState(title, kControlStateNormal);
  deleteButton_->setTitleColor_forState(Color{1, 1, 1, 1}, kControlStateNormal);
  deleteButton_->setBackgroundColor(colorFromRGB(0xff3b30));
  std::weak_ptr<TableView> weak = weakSelf<TableView>();
  deleteButton_->setActionHandler("commitEditingRow", [weak](const std::shared_ptr<Responder>&) {
    if (auto self = weak.lock()) self->commitEditingRow();
  });
  deleteButton_->addTarget_action_forControlEvents(deleteButton_, "commitEditingRow", kControlEventTouchUpInside);
  addSubview(deleteButton_);
  if (auto cell = cellForRowAtIndexPath(path)) {
    cell->setEditingStyle(TableViewCellEditingStyle::Delete);
    cell->setNeedsLayout();
  }
  layoutDeleteButton();
  return true;
}

void TableView::layoutDeleteButton() {
  if (!editingRow_ || !deleteButton_) return;
  const Rect row = rectForRowAtIndexPath(*editingRow_);
  deleteButton_->sizeToFit();
  const float width = std::max(deleteButton_->bounds().size.width + 30, 82.0f);
  deleteButton_->setFrame(Rect::make(row.origin.x + row.size.width - width, row.origin.y, width, row.size.height));
}

void TableView::endEditingRow() {
  if (!editingRow_) return;
  if (auto cell = cellForRowAtIndexPath(*editingRow_)) {
    cell->setEditingStyle(TableViewCellEditingStyle::None);
    cell->setNeedsLayout();
  }
  editingRow_.reset();
  if (deleteButton_) deleteButton_->removeFromSuperview();
  deleteButton_ = nullptr;
}

void TableView::commitEditingRow() {
  if (!editingRow_) return;
  const IndexPath path = *editingRow_;
  endEditingRow();
  if (auto source = dataSource()) source->tableView_commitEditingStyle_forRowAtIndexPath(*this, TableViewCellEditingStyle::Delete, path);
}

void TableView::secondaryClickAtPoint(Point point) {
  if (auto path = indexPathForRowAtPoint(point)) beginEditingRowAtIndexPath(*path);
}

bool TableView::handleKeyCommand(const std::string& key) {
  if (key != "Delete") return false;
  if (editingRow_) {
    commitEditingRow();
    return true;
  }
  return false;
}

void TableView::handleSwipe(PanGestureRecognizer& pan) {
  auto self = this->self<TableView>();
  switch (pan.state()) {
    case GestureRecognizerState::Began:
      swiping_ = false;
      swipeStartX_ = pan.locationInView(self).x;
      break;
    case GestureRecognizerState::Changed: {
      const Point t = pan.translationInView(self);
      if (swiping_ || std::fabs(t.x) < 30 || std::fabs(t.x) < 2 * std::fabs(t.y)) break;
      swiping_ = true;
      // The row under the start of the swipe: the finger's y less how far
      // it has moved since.
      const Point at{swipeStartX_, pan.locationInView(self).y - t.y};
      if (t.x < 0) {
        if (auto path = indexPathForRowAtPoint(at)) beginEditingRowAtIndexPath(*path);
      } else {
        endEditingRow();
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace plat
