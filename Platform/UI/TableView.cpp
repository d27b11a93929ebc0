#include "Platform/UI/TableView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Platform/Text/Font.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/Control.h"

namespace plat {

float TableView::Section::height() const {
  float h = header + footer;
  for (float r : rows) h += r;
  return h;
}

std::shared_ptr<TableView> TableView::tableViewWithFrame_style(Rect frame, TableViewStyle style) {
  auto t = make<TableView>(frame);
  t->configureTableView(style);
  return t;
}

void TableView::configureTableView(TableViewStyle style) {
  style_ = style;
  configureScrollView();
  setAlwaysBounceVertical(true);
  setBackgroundColor(style == TableViewStyle::Grouped ? colorFromRGB(0xefeff4) : colorFromRGB(0xffffff));
  auto tap = TapGestureRecognizer::tapGestureRecognizer();
  tap->setCancelsTouchesInView(false);
  std::weak_ptr<View> weak = weakSelf<View>();
  tap->addTarget_action([weak](GestureRecognizer& g) {
    if (auto self = std::static_pointer_cast<TableView>(weak.lock())) self->handleTap(g);
  });
  addGestureRecognizer(tap);
  // A row swiped to the left shows its delete button; the scroll view's own
  // pan carries the swipe, so the two never compete for the finger.
  panGestureRecognizer()->addTarget_action([weak](GestureRecognizer& g) {
    if (auto self = std::static_pointer_cast<TableView>(weak.lock())) self->handleSwipe(static_cast<PanGestureRecognizer&>(g));
  });
}

void TableView::setDataSource(const std::weak_ptr<TableViewDataSource>& source) {
  dataSource_ = source;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setDelegate(const std::weak_ptr<ScrollViewDelegate>& delegate) {
  ScrollView::setDelegate(delegate);
  tableDelegate_ = std::dynamic_pointer_cast<TableViewDelegate>(delegate.lock());
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setRowHeight(float height) {
  rowHeight_ = height;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSectionHeaderHeight(float height) {
  headerHeight_ = height;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSectionFooterHeight(float height) {
  footerHeight_ = height;
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setTableHeaderView(const std::shared_ptr<View>& view) {
  if (tableHeader_) tableHeader_->removeFromSuperview();
  tableHeader_ = view;
  if (view) addSubview(view);
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setTableFooterView(const std::shared_ptr<View>& view) {
  if (tableFooter_) tableFooter_->removeFromSuperview();
  tableFooter_ = view;
  if (view) addSubview(view);
  loaded_ = false;
  setNeedsLayout();
}

void TableView::setSeparatorStyle(TableViewCellSeparatorStyle style) {
  separatorStyle_ = style;
  for (auto& [path, cell] : visible_) styleCell(*cell, path);
}

void TableView::setSeparatorColor(Color color) {
  separatorColor_ = color;
  for (auto& [path, cell] : visible_) styleCell(*cell, path);
}

void TableView::styleCell(TableViewCell& cell, IndexPath path) {
  // The last row of a section draws no line of its own in a plain table.
  const bool last = path.section < numberOfSections() && path.row + 1 >= numberOfRowsInSection(path.section);
  cell.setSeparator(separatorStyle_ != TableViewCellSeparatorStyle::None && !(last && style_ == TableViewStyle::Grouped),
                    last && style_ == TableViewStyle::Grouped ? 0 : 15, separatorColor_);
}

void TableView::registerClass_forCellReuseIdentifier(CellMaker maker, const std::string& reuseIdentifier) {
  makers_[reuseIdentifier] = std::move(maker);
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier) {
  auto it = pool_.find(reuseIdentifier);
  if (it == pool_.end() || it->second.empty()) return nullptr;
  auto cell = it->second.back();
  it->second.pop_back();
  View::performWithoutAnimation([&] {
    cell->setAlpha(1);
    cell->setHidden(false);
  });
  cell->setSelected_animated(false, false);
  cell->setHighlighted_animated(false, false);
  cell->prepareForReuse();
  return cell;
}

std::shared_ptr<TableViewCell> TableView::dequeueReusableCellWithIdentifier_forIndexPath(
    const std::string& reuseIdentifier, IndexPath) {
  if (auto cell = dequeueReusableCellWithIdentifier(reuseIdentifier)) return cell;
  auto it = makers_.find(reuseIdentifier);
  if (it != makers_.end() && it->second) return it->second(reuseIdentifier);
  // Nothing registered: a plain cell rather than none.
  return TableViewCell::cellWithStyle_reuseIdentifier(TableViewCellStyle::Default, reuseIdentifier);
}

void TableView::recycle(const std::shared_ptr<TableViewCell>& cell) {
  cell->removeFromSuperview();
  cell->setEditingStyle(TableViewCellEditingStyle::None);
  if (!cell->reuseIdentifier().empty()) pool_[cell->reuseIdentifier()].push_back(cell);
}

int TableView::numberOfRowsInSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return 0;
  return static_cast<int>(sections_[static_cast<size_t>(section)].rows.size());
}

void TableView::rebuild() {
  auto source = dataSource();
  auto d = tableDelegate();
  sections_.clear();
  const float width = bounds().size.width;
  float y = 0;
  if (tableHeader_) {
    View::performWithoutAnimation([&] {
      tableHeader_->setFrame(Rect::make(0, 0, width, tableHeader_->frame().size.height));
    });
    y = tableHeader_->frame().size.height;
  }
  const int count = source ? std::max(0, source->numberOfSectionsInTableView(*this)) : 0;
  for (int s = 0; s < count; ++s) {
    Section sec;
    sec.top = y;
    auto pick = [&](float asked, bool has, float fallback) {
      if (asked >= 0) return asked;
      return has ? fallback : (style_ == TableViewStyle::Grouped ? 10.0f : 0.0f);
    };
    const bool hasHeader = (d && d->tableView_viewForHeaderInSection(*this, s)) ||
                           !source->tableView_titleForHeaderInSection(*this, s).empty();
    const bool hasFooter = (d && d->tableView_viewForFooterInSection(*this, s)) ||
                           !source->tableView_titleForFooterInSection(*this, s).empty();
    sec.header = pick(d ? d->tableView_heightForHeaderInSection(*this, s) : -1, hasHeader, headerHeight_);
    sec.footer = pick(d ? d->tableView_heightForFooterInSection(*this, s) : -1, hasFooter, footerHeight_);
    const int rows = std::max(0, source->tableView_numberOfRowsInSection(*this, s));
    float ry = sec.header;
    for (int r = 0; r < rows; ++r) {
      const float asked = d ? d->tableView_heightForRowAtIndexPath(*this, IndexPath{s, r}) : -1;
      const float h = asked >= 0 ? asked : rowHeight_;
      sec.rowTops.push_back(ry);
      sec.rows.push_back(h);
      ry += h;
    }
    y += sec.height();
    sections_.push_back(std::move(sec));
  }
  if (tableFooter_) {
    View::performWithoutAnimation([&] {
      tableFooter_->setFrame(Rect::make(0, y, width, tableFooter_->frame().size.height));
    });
    y += tableFooter_->frame().size.height;
  }
  setContentSize(Size{width, y});
  laidOutWidth_ = width;
  loaded_ = true;
}

void TableView::reloadData() {
  endEditingRow();
  for (auto& [path, cell] : visible_) {
    if (auto d = tableDelegate()) d->tableView_didEndDisplayingCell_forRowAtIndexPath(*this, *cell, path);
    recycle(cell);
  }
  visible_.clear();
  for (auto& [s, h] : headers_) h->removeFromSuperview();
  headers_.clear();
  selected_.clear();
  pending_.clear();
  rebuild();
  reloadSectionIndex();
  setNeedsLayout();
  layoutIfNeeded();
}

void TableView::reloadSectionIndex() {
  auto source = dataSource();
  std::vector<std::string> titles = source ? source->sectionIndexTitlesForTableView(*this) : std::vector<std::string>{};
  if (titles.empty()) {
    if (sectionIndexView_) sectionIndexView_->removeFromSuperview();
    sectionIndexView_.reset();
    return;
  }
  if (!sectionIndexView_) {
    sectionIndexView_ = TableSectionIndexView::indexViewWithTitles({});
    std::weak_ptr<TableView> weak = weakSelf<TableView>();
    sectionIndexView_->setSelectionHandler([weak](int index) {
      if (auto self = weak.lock()) self->scrollToSectionIndexTitleAtIndex(index);
    });
    addSubview(sectionIndexView_);
  }
  if (sectionIndexColor_) sectionIndexView_->setIndexColor(*sectionIndexColor_);
  sectionIndexView_->setTrackingBackgroundColor(sectionIndexTrackingBackgroundColor_);
  sectionIndexView_->setTitles(std::move(titles));
}

void TableView::setSectionIndexColor(Color color) {
  sectionIndexColor_ = color;
  if (sectionIndexView_) sectionIndexView_->setIndexColor(color);
}

void TableView::setSectionIndexTrackingBackgroundColor(std::optional<Color> color) {
  sectionIndexTrackingBackgroundColor_ = color;
  if (sectionIndexView_) sectionIndexView_->setTrackingBackgroundColor(color);
}

void TableView::scrollToSectionIndexTitleAtIndex(int index) {
  auto source = dataSource();
  if (!source || !sectionIndexView_) return;
  const auto& titles = sectionIndexView_->titles();
  if (index < 0 || index >= static_cast<int>(titles.size())) return;
  if (needsRebuild()) rebuild();
  const int section = source->tableView_sectionForSectionIndexTitle_atIndex(*this, titles[index], index);
  if (section < 0 || section >= numberOfSections()) return;
  const float top = rectForSection(section).minY() - contentInset().top;
  const float y = std::clamp(top, minimumContentOffset().y, maximumContentOffset().y);
  setContentOffset_animated(Point{contentOffset().x, y}, false);
}

Rect TableView::rectForSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return Rect{};
  const auto& s = sections_[static_cast<size_t>(section)];
  return Rect::make(0, s.top, bounds().size.width, s.height());
}

Rect TableView::rectForHeaderInSection(int section) const {
  if (section < 0 || section >= numberOfSections()) return Rect{};
  const auto& s = sections_[static_cast<size_t>(section)];
  return Rect::make(0, s.top, bounds().size.width, s.header);
}

Rect TableView::rectForRowAtIndexPath(IndexPath path) const {
  if (path.section < 0 || path.section >= numberOfSections()) return Rect{};
  const auto& s = sections_[static_cast<size_t>(path.section)];
  if (path.row < 0 || path.row >= static_cast<int>(s.rows.size())) return Rect{};
  return Rect::make(0, s.top + s.rowTops[static_cast<size_t>(path.row)], bounds().size.width,
                    s.rows[static_cast<size_t>(path.row)]);
}

std::vector<IndexPath> TableView::indexPathsForRowsInRect(Rect rect) const {
  std::vector<IndexPath> out;
  for (int s = 0; s < numberOfSections(); ++s) {
    const auto& sec = sections_[static_cast<size_t>(s)];
    if (sec.top > rect.maxY() || sec.top + sec.height() < rect.minY()) continue;
    // Rows are in order: find the first that reaches the rectangle.
    const float from = rect.minY() - sec.top;
    size_t r = static_cast<size_t>(std::upper_bound(sec.rowTops.begin(), sec.rowTops.end(), from) - sec.rowTops.begin());
    if (r > 0) --r;
    for (; r < sec.rows.size(); ++r) {
      const float top = sec.top + sec.rowTops[r];
      if (top >= rect.maxY()) break;
      if (top + sec.rows[r] > rect.minY() && sec.rows[r] > 0) out.push_back(IndexPath{s, static_cast<int>(r)});
    }
  }
  return out;
}

std::optional<IndexPath> TableView::indexPathForRowAtPoint(Point p) const {
  for (const auto& path : indexPathsForRowsInRect(Rect::make(p.x, p.y, 1, 1))) {
    const Rect r = rectForRowAtIndexPath(path);
    if (p.x >= r.minX() && p.x < r.maxX() && p.y >= r.minY() && p.y < r.maxY()) return path;
  }
  return std::nullopt;
}

std::vector<IndexPath> TableView::indexPathsForVisibleRows() const {
  std::vector<IndexPath> out;
  for (const auto& [path, cell] : visible_) out.push_back(path);
  return out;
}

std::vector<std::shared_ptr<TableViewCell>> TableView::visibleCells() const {
  std::vector<std::shared_ptr<TableViewCell>> out;
  for (const auto& [path, cell] : visible_) out.push_back(cell);
  return out;
}

std::shared_ptr<TableViewCell> TableView::cellForRowAtIndexPath(IndexPath path) const {
  auto it = visible_.find(path);
  return it == visible_.end() ? nullptr : it->second;
}

std::optional<IndexPath> TableView::indexPathForCell(const std::shared_ptr<TableViewCell>& cell) const {
  for (const auto& [path, c] : visible_)
    if (c == cell) return path;
  return std::nullopt;
}

std::shared_ptr<View> TableView::headerViewForSection(int section) const {
  auto it = headers_.find(section);
  return it == headers_.end() ? nullptr : it->second;
}

std::shared_ptr<View> TableView::makeHeader(int section) {
  if (auto d = tableDelegate())
    if (auto v = d->tableView_viewForHeaderInSection(*this, section)) return v;
  auto source = dataSource();
  const std::string title = source ? source->tableView_titleForHeaderInSection(*this, section) : std::string();
  auto header = View::viewWithFrame(Rect{});
  header->setBackgroundColor(style_ == TableViewStyle::Plain ? std::optional<Color>(colorFromRGB(0xf7f7f7))
                                                              : std::nullopt);
  if (!title.empty()) {
    auto label = Label::labelWithFrame(Rect{});
    label->setFont(style_ == TableViewStyle::Plain ? Font::boldSystemFontOfSize(14) : Font::systemFontOfSize(14));
    label->setTextColor(style_ == TableViewStyle::Plain ? Color{0, 0, 0, 1} : colorFromRGB(0x6d6d72));
    label->setText(title);
    label->setAutoresizingMask(kAutoresizingFlexibleWidth | kAutoresizingFlexibleHeight);
    header->addSubview(label);
    label->setTag(1);
  }
  return header;
}

void TableView::layoutSubviews() {
  ScrollView::layoutSubviews();
  if (needsRebuild()) rebuild();
  const Rect visibleRect = bounds();
  if (sectionIndexView_) {
    // Pinned to the visible right edge, over the rows.
    sectionIndexView_->setFrame(Rect::make(visibleRect.maxX() - TableSectionIndexView::kWidth, visibleRect.minY(),
                                           TableSectionIndexView::kWidth, visibleRect.size.height));
    bringSubviewToFront(sectionIndexView_);
  }
  const float width = visibleRect.size.width;
  std::set<IndexPath> wanted;
  for (const auto& p : indexPathsForRowsInRect(visibleRect)) wanted.insert(p);
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    auto cell = it->second;
    const IndexPath path = it->first;
    it = visible_.erase(it);
    if (auto d = tableDelegate()) d->tableView_didEndDisplayingCell_forRowAtIndexPath(*this, *cell, path);
    recycle(cell);
  }
  auto source = dataSource();
  for (const auto& path : wanted) {
    const Rect r = rectForRowAtIndexPath(path);
    auto it = visible_.find(path);
    if (it != visible_.end()) {
      it->second->setFrame(r);
      styleCell(*it->second, path);
      continue;
    }
    if (!source) break;
    auto cell = source->tableView_cellForRowAtIndexPath(*this, path);
    if (!cell) cell = TableViewCell::cellWithStyle_reuseIdentifier(TableViewCellStyle::Default, "");
    View::performWithoutAnimation([&] { cell->setFrame(r); });
    styleCell(*cell, path);
    cell->setSelected_animated(std::find(selected_.begin(), selected_.end(), path) != selected_.end(), false);
    if (auto d = tableDelegate()) d->tableView_willDisplayCell_forRowAtIndexPath(*this, *cell, path);
    insertSubview_atIndex(cell, 0);
    cell->layoutIfNeeded();
    visible_[path] = cell;
  }
  if (backgroundView_) {
    backgroundView_->setFrame(visibleRect);
    if (subviews().empty() || subviews().front() != backgroundView_) insertSubview_atIndex(backgroundView_, 0);
  }
  if (editingRow_) {
    if (auto cell = cellForRowAtIndexPath(*editingRow_)) cell->setEditingStyle(TableViewCellEditingStyle::Delete);
    layoutDeleteButton();
    if (deleteButton_) bringSubviewToFront(deleteButton_);
  }
  // Headers of the sections on screen; in a plain table each stays at the
  // top while its section passes beneath.
  const float top = contentOffset().y + contentInset().top;
  std::set<int> shown;
  for (int s = 0; s < numberOfSections(); ++s) {
    const auto& sec = sections_[static_cast<size_t>(s)];
    if (sec.header <= 0) continue;
    const float sectionEnd = sec.top + sec.height();
    if (sec.top > visibleRect.maxY() || sectionEnd < visibleRect.minY()) continue;
    float y = sec.top;
    if (style_ == TableViewStyle::Plain) y = std::min(std::max(sec.top, top), sectionEnd - sec.header - sec.footer);
    auto& header = headers_[s];
    if (!header) {
      header = makeHeader(s);
      addSubview(header);
    }
    const Rect hr = Rect::make(0, y, width, sec.header);
    View::performWithoutAnimation([&] { header->setFrame(hr); });
    if (auto label = header->viewWithTag(1)) label->setFrame(Rect::make(15, 0, std::max(0.0f, width - 30), sec.header));
    bringSubviewToFront(header);
    shown.insert(s);
  }
  for (auto it = headers_.begin(); it != headers_.end();) {
    if (shown.count(it->first)) {
      ++it;
      continue;
    }
    it->second->removeFromSuperview();
    it = headers_.erase(it);
  }
  // Above the pinned section headers too.
  if (sectionIndexView_) bringSubviewToFront(sectionIndexView_);
}

void TableView::scrollToRowAtIndexPath_atScrollPosition_animated(IndexPath path, TableViewScrollPosition position,
                                                                 bool animated) {
  if (needsRebuild()) rebuild();
  const Rect r = rectForRowAtIndexPath(path);
  if (r.size.height <= 0) return;
  const Rect b = bounds();
  float y = contentOffset().y;
  switch (position) {
    case TableViewScrollPosition::Top: y = r.minY() - contentInset().top; break;
    case TableViewScrollPosition::Middle: y = r.midY() - b.size.height / 2; break;
    case TableViewScrollPosition::Bottom: y = r.maxY() - b.size.height + contentInset().bottom; break;
    case TableViewScrollPosition::None:
      scrollRectToVisible_animated(r, animated);
      return;
  }
  y = std::clamp(y, minimumContentOffset().y, maximumContentOffset().y);
  setContentOffset_animated(Point{contentOffset().x, y}, animated);
}

std::optional<IndexPath> TableView::indexPathForSelectedRow() const {
  if (selected_.empty()) return std::nullopt;
  return *std::min_element(selected_.begin(), selected_.end());
}

void TableView::selectRowAtIndexPath_animated_scrollPosition(std::optional<IndexPath> path, bool animated,
                                                             TableViewScrollPosition position) {
  if (!allowsMultipleSelection_ || !path) {
    for (const auto& p : selected_)
      if (auto c = cellForRowAtIndexPath(p)) c->setSelected_animated(false, animated);
    selected_.clear();
  }
  if (!path) return;
  if (std::find(selected_.begin(), selected_.end(), *path) == selected_.end()) selected_.push_back(*path);
  if (auto c = cellForRowAtIndexPath(*path)) c->setSelected_animated(true, animated);
  if (position != TableViewScrollPosition::None) scrollToRowAtIndexPath_atScrollPosition_animated(*path, position, animated);
}

void TableView::deselectRowAtIndexPath_animated(IndexPath path, bool animated) {
  selected_.erase(std::remove(selected_.begin(), selected_.end(), path), selected_.end());
  if (auto c = cellForRowAtIndexPath(path)) c->setSelected_animated(false, animated);
}

void TableView::handleTap(GestureRecognizer& tap) {
  auto self = this->self<TableView>();
  const Point p = tap.locationInView(self);
  // While a delete button shows, a tap elsewhere only puts it away.
  if (editingRow_) {
    const Rect b = deleteButton_ ? deleteButton_->frame() : Rect{};
    const bool onButton = p.x >= b.origin.x && p.x < b.origin.x + b.size.width && p.y >= b.origin.y &&
                          p.y < b.origin.y + b.size.height;
    if (!onButton) endEditingRow();
    return;
  }
  if (!allowsSelection_ || isDragging() || isDecelerating()) return;
  // A tap on a control inside a cell is the control's.
  for (auto v = hitTest_withEvent(p, nullptr); v && v != self; v = v->superview())
    if (std::dynamic_pointer_cast<Control>(v)) return;
  auto path = indexPathForRowAtPoint(p);
  if (!path) return;
  auto d = tableDelegate();
  if (d && !d->tableView_shouldHighlightRowAtIndexPath(*this, *path)) return;
  if (allowsMultipleSelection_ && std::find(selected_.begin(), selected_.end(), *path) != selected_.end()) {
    deselectRowAtIndexPath_animated(*path, false);
    if (d) d->tableView_didDeselectRowAtIndexPath(*this, *path);
    return;
  }
  std::optional<IndexPath> target = d ? d->tableView_willSelectRowAtIndexPath(*this, *path) : path;
  if (!target) return;
  const auto before = selected_;
  selectRowAtIndexPath_animated_scrollPosition(*target, false, TableViewScrollPosition::None);
  if (d)
    for (const auto& old : before)
      if (!(old == *target) && !allowsMultipleSelection_) d->tableView_didDeselectRowAtIndexPath(*this, old);
  if (d) d->tableView_didSelectRowAtIndexPath(*this, *target);
}

void TableView::setBackgroundView(const std::shared_ptr<View>& view) {
  if (backgroundView_ == view) return;
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = view;
  if (backgroundView_) insertSubview_atIndex(backgroundView_, 0);
  setNeedsLayout();
}

}  // namespace plat
