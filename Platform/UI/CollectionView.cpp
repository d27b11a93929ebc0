/*
 * Shows a data source's items in a flow of lines, keeping cells only for those in view. rebuild()
 * asks for counts and sizes and works out a frame for every item; layoutSubviews() compares these
 * frames with the bounds, moves cells that left view into a pool by reuse identifier, and asks the
 * source for the missing ones. A false loaded_ marks the frames as out of date, and the next
 * layout or scroll request rebuilds them. Hit testing, snapping and scrolling to an item all read
 * the same frames.
 */
#include "Platform/UI/CollectionView.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "Platform/Dispatch/Queue.h"

namespace plat {

std::shared_ptr<CollectionViewCell> CollectionViewCell::cellWithReuseIdentifier(const std::string& reuseIdentifier) {
  auto c = make<CollectionViewCell>(Rect{});
  c->configure(reuseIdentifier);
  return c;
}

void CollectionViewCell::configure(const std::string& reuseIdentifier) {
  reuseIdentifier_ = reuseIdentifier;
  setOpaque(false);
  contentView_ = View::viewWithFrame(bounds());
  contentView_->setOpaque(false);
  addSubview(contentView_);
}

void CollectionViewCell::layoutSubviews() {
  View::layoutSubviews();
  contentView_->setFrame(bounds());
}

std::shared_ptr<CollectionView> CollectionView::collectionViewWithFrame_layout(Rect frame,
                                                                              CollectionViewFlowLayout layout) {
  auto v = make<CollectionView>(frame);
  v->layout_ = layout;
  v->configureScrollView();
  auto tap = TapGestureRecognizer::tapGestureRecognizer();
  // Touches still reach the views inside a cell, such as a button, while the tap is being
  // recognised.
  tap->setCancelsTouchesInView(false);
  // The view holds the recogniser and the recogniser holds this action, so a strong pointer here
  // would keep the view alive for good.
  std::weak_ptr<View> weak = v;
  tap->addTarget_action([weak](GestureRecognizer& g) {
    if (auto self = std::static_pointer_cast<CollectionView>(weak.lock())) self->handleTap(g);
  });
  v->addGestureRecognizer(tap);
  return v;
}

void CollectionView::setLayout(CollectionViewFlowLayout layout) {
  layout_ = layout;
  // Only marks the frames; cells still in view are kept and moved to their new frames at the next
  // layout.
  loaded_ = false;
  setNeedsLayout();
}

void CollectionView::setDataSource(const std::weak_ptr<CollectionViewDataSource>& source) {
  dataSource_ = source;
  loaded_ = false;
  setNeedsLayout();
}

void CollectionView::setDelegate(const std::weak_ptr<ScrollViewDelegate>& delegate) {
  ScrollView::setDelegate(delegate);
  // The same delegate is kept a second time under its wider interface. One that does not implement
  // it gives null here, and the layout's itemSize is then used for every item.
  collectionDelegate_ = std::dynamic_pointer_cast<CollectionViewDelegate>(delegate.lock());
  loaded_ = false;
  setNeedsLayout();
}

void CollectionView::registerClass_forCellWithReuseIdentifier(CellMaker maker, const std::string& reuseIdentifier) {
  makers_[reuseIdentifier] = std::move(maker);
}

// Tries the pool, then the registered maker, then a plain cell. Cells return to the pool under the
// identifier they carry, so a maker has to give its cell the one it is passed.
std::shared_ptr<CollectionViewCell> CollectionView::dequeueReusableCellWithReuseIdentifier_forIndexPath(
    const std::string& reuseIdentifier, IndexPath) {
  auto& pool = pool_[reuseIdentifier];
  if (!pool.empty()) {
    auto cell = pool.back();
    pool.pop_back();
    // Cleared before prepareForReuse(), so an override starts from a cell neither selected nor
    // highlighted.
    cell->setSelected(false);
    cell->setHighlighted(false);
    cell->prepareForReuse();
    return cell;
  }
  auto it = makers_.find(reuseIdentifier);
  if (it != makers_.end() && it->second) return it->second(reuseIdentifier);
  return CollectionViewCell::cellWithReuseIdentifier(reuseIdentifier);
}

// A section out of range counts 0 items, which keeps callers from indexing frames_ with it.
int CollectionView::numberOfItemsInSection(int section) const {
  return section >= 0 && section < numberOfSections() ? static_cast<int>(frames_[static_cast<size_t>(section)].size()) : 0;
}

// With a width of 320, side insets of 10 and a spacing of 10 between items, items 100 wide start
// at 10 and 120. A third would end at 320 against an extent of 300, so it opens a new line.
void CollectionView::rebuild() {
  frames_.clear();
  auto source = dataSource();
  auto d = collectionDelegate();
  const Size b = bounds().size;
  const bool across = horizontal();
  // Lines run down the view (vertical scrolling) or across it; a line is
  // full when the next item would pass the far inset.
  const float extent = across ? b.height - layout_.sectionInset.top - layout_.sectionInset.bottom
                              : b.width - layout_.sectionInset.left - layout_.sectionInset.right;
  float along = 0;  // how far the content reaches in the scrolling direction
  const int sections = source ? std::max(0, source->numberOfSectionsInCollectionView(*this)) : 0;
  for (int s = 0; s < sections; ++s) {
    std::vector<Rect> items;
    along += across ? layout_.sectionInset.left : layout_.sectionInset.top;
    float lineStart = along, lineDepth = 0, offset = 0;
    const int n = std::max(0, source->collectionView_numberOfItemsInSection(*this, s));
    for (int i = 0; i < n; ++i) {
      // A negative width or height, also used here when there is no delegate, stands for the
      // layout's itemSize.
      Size size = d ? d->collectionView_sizeForItemAtIndexPath(*this, IndexPath{s, i}) : Size{-1, -1};
      if (size.width < 0 || size.height < 0) size = layout_.itemSize;
      const float crossSize = across ? size.height : size.width, depth = across ? size.width : size.height;
      // The first test lets an item larger than the line stay on its own line without an empty one
      // before it; the 0.01 absorbs rounding when items fill a line exactly.
      if (offset > 0 && offset + crossSize > extent + 0.01f) {
        lineStart += lineDepth + layout_.minimumLineSpacing;
        lineDepth = 0;
        offset = 0;
      }
      const float cross = (across ? layout_.sectionInset.top : layout_.sectionInset.left) + offset;
      items.push_back(across ? Rect::make(lineStart, cross, size.width, size.height)
                             : Rect::make(cross, lineStart, size.width, size.height));
      offset += crossSize + layout_.minimumInteritemSpacing;
      // The deepest item sets where the next line starts; the others align to the line's start.
      lineDepth = std::max(lineDepth, depth);
    }
    // A section without items still takes up both of its insets.
    along = lineStart + lineDepth + (across ? layout_.sectionInset.right : layout_.sectionInset.bottom);
    frames_.push_back(std::move(items));
  }
  setContentSize(across ? Size{along, b.height} : Size{b.width, along});
  loaded_ = true;
}

// Every item in view is asked for again, even if its path is unchanged. The old cells go to the
// pool first, so the layout at the end can reuse them, and the new ones are in place on return.
void CollectionView::reloadData() {
  for (auto& [p, cell] : visible_) {
    cell->removeFromSuperview();
    pool_[cell->reuseIdentifier()].push_back(cell);
  }
  visible_.clear();
  rebuild();
  setNeedsLayout();
  layoutIfNeeded();
}

// The updates change the caller's data first, then everything is reloaded as a whole. The
// completion is queued, so it runs after this call has returned, with true.
void CollectionView::performBatchUpdates_completion(const std::function<void()>& updates,
                                                    std::function<void(bool)> completion) {
  if (updates) updates();
  reloadData();
  if (completion) dispatchAsync(DispatchQueue::mainQueue(), [completion] { completion(true); });
}

Rect CollectionView::frameForItemAtIndexPath(IndexPath p) const {
  if (p.section < 0 || p.section >= numberOfSections() || p.row < 0 || p.row >= numberOfItemsInSection(p.section))
    return Rect{};
  return frames_[static_cast<size_t>(p.section)][static_cast<size_t>(p.row)];
}

std::optional<IndexPath> CollectionView::indexPathForItemAtPoint(Point pt) const {
  for (int s = 0; s < numberOfSections(); ++s)
    for (int i = 0; i < numberOfItemsInSection(s); ++i) {
      const Rect r = frames_[static_cast<size_t>(s)][static_cast<size_t>(i)];
      // The far edges are excluded, so where two items touch, the shared edge belongs to the
      // second one only.
      if (pt.x >= r.minX() && pt.x < r.maxX() && pt.y >= r.minY() && pt.y < r.maxY()) return IndexPath{s, i};
    }
  return std::nullopt;
}

std::vector<IndexPath> CollectionView::indexPathsForVisibleItems() const {
  std::vector<IndexPath> out;
  for (const auto& [p, c] : visible_) out.push_back(p);
  return out;
}

std::vector<std::shared_ptr<CollectionViewCell>> CollectionView::visibleCells() const {
  std::vector<std::shared_ptr<CollectionViewCell>> out;
  for (const auto& [p, c] : visible_) out.push_back(c);
  return out;
}

// Gives null for an item scrolled out of view, even though the item exists.
std::shared_ptr<CollectionViewCell> CollectionView::cellForItemAtIndexPath(IndexPath p) const {
  auto it = visible_.find(p);
  return it == visible_.end() ? nullptr : it->second;
}

void CollectionView::layoutSubviews() {
  ScrollView::layoutSubviews();
  if (!loaded_) rebuild();
  // The bounds' origin is the scroll offset, so they compare directly with frames in content
  // coordinates.
  const Rect view = bounds();
  std::set<IndexPath> wanted;
  for (int s = 0; s < numberOfSections(); ++s)
    for (int i = 0; i < numberOfItemsInSection(s); ++i) {
      const Rect r = frames_[static_cast<size_t>(s)][static_cast<size_t>(i)];
      if (r.maxX() > view.minX() && r.minX() < view.maxX() && r.maxY() > view.minY() && r.minY() < view.maxY())
        wanted.insert(IndexPath{s, i});
    }
  // Cells that left view are pooled before new ones are asked for, so one pass can reuse them at
  // the other end.
  for (auto it = visible_.begin(); it != visible_.end();) {
    if (wanted.count(it->first)) {
      ++it;
      continue;
    }
    it->second->removeFromSuperview();
    pool_[it->second->reuseIdentifier()].push_back(it->second);
    it = visible_.erase(it);
  }
  auto source = dataSource();
  for (const auto& p : wanted) {
    const Rect r = frameForItemAtIndexPath(p);
    if (auto it = visible_.find(p); it != visible_.end()) {
      it->second->setFrame(r);
      continue;
    }
    if (!source) break;
    auto cell = source->collectionView_cellForItemAtIndexPath(*this, p);
    // An item given no cell stays out of visible_, so the next layout asks for it again.
    if (!cell) continue;
    // A reused cell still has its old frame; inside an animation block it would otherwise be seen
    // sliding over from there.
    View::performWithoutAnimation([&] { cell->setFrame(r); });
    if (auto d = collectionDelegate()) d->collectionView_willDisplayCell_forItemAtIndexPath(*this, *cell, p);
    // Placed behind the subviews already there, so new cells do not cover them.
    insertSubview_atIndex(cell, 0);
    cell->layoutIfNeeded();
    visible_[p] = cell;
  }
}

// With an inset of 10, lines at 10, 120 and 230 and a resting offset of 50, the wanted start is
// 60. The nearest line is 10, but a forward flick moves on to 120, which gives an offset of 110.
// False leaves the target as it was.
bool CollectionView::adjustTargetContentOffset(Point velocity, Point* target) {
  if (!snaps_ || !target) return false;
  // The item nearest to where the drag would rest, in the direction of the
  // flick, is brought to the leading inset.
  const bool across = horizontal();
  const float inset = across ? layout_.sectionInset.left : layout_.sectionInset.top;
  const float want = (across ? target->x : target->y) + inset;
  const float speed = across ? velocity.x : velocity.y;
  std::vector<float> starts;
  for (const auto& section : frames_)
    for (const auto& r : section) starts.push_back(across ? r.minX() : r.minY());
  if (starts.empty()) return false;
  // Items on one line share a start, and unique() drops only neighbouring duplicates, so sorting
  // comes first.
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  float best = starts.front();
  for (float s : starts)
    if (std::fabs(s - want) < std::fabs(best - want)) best = s;
  if (speed > 0 && best < want)
    for (float s : starts)
      if (s >= want) {
        best = s;
        break;
      }
  const float lo = across ? minimumContentOffset().x : minimumContentOffset().y;
  const float hi = across ? maximumContentOffset().x : maximumContentOffset().y;
  // Near the end the last lines cannot reach the leading inset, so the offset stops at the
  // furthest one allowed.
  const float rest = std::clamp(best - inset, lo, hi);
  if (across) {
    target->x = rest;
  } else {
    target->y = rest;
  }
  return true;
}

void CollectionView::scrollToItemAtIndexPath_animated(IndexPath path, bool animated) {
  // Lets a caller scroll before the first layout, when no frames exist yet.
  if (!loaded_) rebuild();
  const Rect r = frameForItemAtIndexPath(path);
  scrollRectToVisible_animated(r, animated);
}

void CollectionView::handleTap(GestureRecognizer& tap) {
  // A tap on moving content is not a selection.
  if (isDragging() || isDecelerating()) return;
  auto self = this->self<CollectionView>();
  const Point p = tap.locationInView(self);
  auto path = indexPathForItemAtPoint(p);
  if (!path) return;
  // Selects one item at a time, deselecting the other cells in view. The delegate is told after
  // the loop, so a reload it makes cannot change visible_ in the middle of it.
  for (auto& [q, c] : visible_) c->setSelected(q == *path);
  if (auto d = collectionDelegate()) d->collectionView_didSelectItemAtIndexPath(*this, *path);
}

}  // namespace plat
