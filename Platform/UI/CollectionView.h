// Collection views: items laid out by a flow layout in a line (one row
// across, or one column down, wrapping onto further rows or columns), only
// those on screen having cells, which are reused by identifier. With
// snapping on, a drag comes to rest with an item at the leading edge.
//
// Main thread only.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TableViewCell.h"

namespace plat {

class CollectionView;

class CollectionViewCell : public View {
 public:
  static std::shared_ptr<CollectionViewCell> cellWithReuseIdentifier(const std::string& reuseIdentifier);
  const char* appearanceKind() const override { return "CollectionViewCell"; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  std::shared_ptr<View> contentView() const { return contentView_; }
  bool isSelected() const { return selected_; }
  virtual void setSelected(bool selected) { selected_ = selected; }
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted(bool highlighted) { highlighted_ = highlighted; }
  virtual void prepareForReuse() {}
  void layoutSubviews() override;

 protected:
  CollectionViewCell() = default;
  friend class View;
  void configure(const std::string& reuseIdentifier);

 private:
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  bool selected_ = false, highlighted_ = false;
};

class CollectionViewDataSource {
 public:
  virtual ~CollectionViewDataSource() = default;
  virtual int numberOfSectionsInCollectionView(CollectionView&) { return 1; }
  virtual int collectionView_numberOfItemsInSection(CollectionView& view, int section) = 0;
  virtual std::shared_ptr<CollectionViewCell> collectionView_cellForItemAtIndexPath(CollectionView& view,
                                                                                   IndexPath path) = 0;
};

class CollectionViewDelegate : public ScrollViewDelegate {
 public:
  // Negative: the layout's item size.
  virtual Size collectionView_sizeForItemAtIndexPath(CollectionView&, IndexPath) { return Size{-1, -1}; }
  virtual void collectionView_didSelectItemAtIndexPath(CollectionView&, IndexPath) {}
  virtual void collectionView_willDisplayCell_forItemAtIndexPath(CollectionView&, CollectionViewCell&, IndexPath) {}
};

enum class CollectionViewScrollDirection { Vertical, Horizontal };

struct CollectionViewFlowLayout {
  Size itemSize{50, 50};
  float minimumLineSpacing = 10;       // between rows (columns when horizontal)
  float minimumInteritemSpacing = 10;  // between items of a line
  EdgeInsets sectionInset;
  CollectionViewScrollDirection scrollDirection = CollectionViewScrollDirection::Vertical;
};

class CollectionView : public ScrollView {
 public:
  static std::shared_ptr<CollectionView> collectionViewWithFrame_layout(Rect frame, CollectionViewFlowLayout layout);
  const char* appearanceKind() const override { return "CollectionView"; }

  const CollectionViewFlowLayout& layout() const { return layout_; }
  void setLayout(CollectionViewFlowLayout layout);
  std::shared_ptr<CollectionViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::weak_ptr<CollectionViewDataSource>& source);
  std::shared_ptr<CollectionViewDelegate> collectionDelegate() const { return collectionDelegate_.lock(); }
  void setDelegate(const std::weak_ptr<ScrollViewDelegate>& delegate) override;
  // Rest with an item's leading edge at the leading inset after a drag.
  bool snapsToItems() const { return snaps_; }
  void setSnapsToItems(bool snaps) { snaps_ = snaps; }

  using CellMaker = std::function<std::shared_ptr<CollectionViewCell>(const std::string& reuseIdentifier)>;
  void registerClass_forCellWithReuseIdentifier(CellMaker maker, const std::string& reuseIdentifier);
  std::shared_ptr<CollectionViewCell> dequeueReusableCellWithReuseIdentifier_forIndexPath(
      const std::string& reuseIdentifier, IndexPath path);

  void reloadData();
  // The updates change the data source; the items are then laid out again
  // and the completion runs (on the main queue).
  void performBatchUpdates_completion(const std::function<void()>& updates, std::function<void(bool)> completion);

  int numberOfSections() const { return static_cast<int>(frames_.size()); }
  int numberOfItemsInSection(int section) const;
  Rect frameForItemAtIndexPath(IndexPath path) const;
  std::optional<IndexPath> indexPathForItemAtPoint(Point point) const;
  std::vector<IndexPath> indexPathsForVisibleItems() const;
  std::vector<std::shared_ptr<CollectionViewCell>> visibleCells() const;
  std::shared_ptr<CollectionViewCell> cellForItemAtIndexPath(IndexPath path) const;
  void scrollToItemAtIndexPath_animated(IndexPath path, bool animated);

  void layoutSubviews() override;

 protected:
  CollectionView() = default;
  friend class View;

 private:
  void rebuild();
  void handleTap(GestureRecognizer& tap);
  bool horizontal() const { return layout_.scrollDirection == CollectionViewScrollDirection::Horizontal; }

  bool adjustTargetContentOffset(Point velocity, Point* target) override;
  CollectionViewFlowLayout layout_;
  std::weak_ptr<CollectionViewDataSource> dataSource_;
  std::weak_ptr<CollectionViewDelegate> collectionDelegate_;
  bool snaps_ = false;
  bool loaded_ = false;
  std::vector<std::vector<Rect>> frames_;
  std::map<IndexPath, std::shared_ptr<CollectionViewCell>> visible_;
  std::map<std::string, std::vector<std::shared_ptr<CollectionViewCell>>> pool_;
  std::map<std::string, CellMaker> makers_;
};

}  // namespace plat
