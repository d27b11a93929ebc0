// Table used by all list pages. It computes row geometry independently of
// the header and footer; it can pin short content to the bottom edge, as a
// chat view does; a style value puts a spinner or a pull-to-refresh view
// above or below the rows, tucked away by negative insets when idle; on a
// frame change it keeps the row being looked at where it was; it folds
// away a table header that has scrolled off; it tracks which way the
// user drags; and its layer says whether the rows are animating.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "Framework/Source/Controls/KRFLayer.h"
#include "Platform/UI/TableView.h"

class KRFPullToRefreshTableView;
class KRFTableView;

// Indicator styles: a bit set.
enum : int32_t {
  KRFActivityIndicatorStyleNone = 0,
  KRFActivityIndicatorStyleSpinner = 0x1,
  KRFActivityIndicatorStyleActiveBit = 0x1,
  KRFActivityIndicatorStylePullToRefreshBit = 0x10,
  KRFActivityIndicatorStylePullToRefresh = 0x10,
  KRFActivityIndicatorStylePullToRefreshRefreshing = 0x11,
};
// Drag direction.
enum : uint16_t { KRFDragDirectionTowardTop = 0, KRFDragDirectionNone = 1, KRFDragDirectionTowardBottom = 2 };
// Auto scroll when the frame changes.
enum : int32_t { KRFAutoScrollOff = 0, KRFAutoScrollKeepBottom = 1, KRFAutoScrollKeepTop = 2 };

class KRFTableViewDelegate : public plat::TableViewDelegate {
 public:
  // Whether the delegate takes refresh requests; one that does not gets
  // its pull-to-refresh views turned back to idle at once.
  virtual bool answersDidRequestRefresh() const { return false; }
  virtual void tableView_didRequestRefreshTop(KRFTableView&, bool /*top*/) {}
  virtual void tableView_didCancelRefreshTop(KRFTableView&, bool /*top*/) {}
};

class KRFPullToRefreshTableViewDelegate {
 public:
  virtual ~KRFPullToRefreshTableViewDelegate() = default;
  virtual void pullToRefreshTableRequested(KRFPullToRefreshTableView& view) = 0;
  virtual void pullToRefreshTableCanceled(KRFPullToRefreshTableView&) {}
};

class KRFTableView : public plat::TableView, public KRFPullToRefreshTableViewDelegate {
 public:
  static constexpr float kSpinnerIndicatorSize = 15;
  static constexpr float kSpinnerVerticalInset = 10;

  static std::shared_ptr<KRFTableView> tableViewWithFrame_style(plat::Rect frame, plat::TableViewStyle style);

  int32_t numberOfRows() const;
  float totalRowHeight() const;
  std::optional<plat::IndexPath> topIndexPath() const;
  std::optional<plat::IndexPath> bottomIndexPath() const;
  std::optional<plat::IndexPath> topVisibleIndexPath() const;
  std::optional<plat::IndexPath> bottomVisibleIndexPath() const;
  uint16_t dragDirection() const { return dragDirection_; }
  bool hasScrolledToTop() const;
  bool hasScrolledToBottom() const;
  plat::Point scrolledToTopContentOffset() const;
  plat::Point scrolledToBottomContentOffset() const;
  bool isTopActivityIndicatorInUserInteraction() const;
  bool isBottomActivityIndicatorInUserInteraction() const;
  bool hasEmptyTableArea() const;
  bool isReloadingData() const { return reloadDataCount_ != 0; }

  int32_t topActivityIndicatorStyle() const;
  void setTopActivityIndicatorStyle(int32_t style);
  int32_t bottomActivityIndicatorStyle() const;
  void setBottomActivityIndicatorStyle(int32_t style);
  bool isBottomUpOrientation() const { return isBottomUpOrientation_; }
  void setIsBottomUpOrientation(bool bottomUp);
  int32_t autoScroll() const { return autoScroll_; }
  void setAutoScroll(int32_t mode) { autoScroll_ = mode; }

  float heightForSection(int section) const;
  std::vector<plat::IndexPath> indexPathsForSection(int section) const;

  void scrollToTopAnimated(bool animated) { scrollToTopAnimated_completion(animated, nullptr); }
  void scrollToTopAnimated_completion(bool animated, std::function<void()> completion);
  void scrollToBottomAnimated(bool animated) { scrollToBottomAnimated_completion(animated, nullptr); }
  void scrollToBottomAnimated_completion(bool animated, std::function<void()> completion);
  void setContentOffset_animated_completion(plat::Point offset, bool animated, std::function<void()> completion);

  // Auto scroll: keeps the chosen row's distance to its edge.
  void setFrame(plat::Rect frame);
  void reloadData();
  void beginUpdates();
  void endUpdates();
  void layoutSubviews() override;
  void updateContentInsets();

  void pullToRefreshTableRequested(KRFPullToRefreshTableView& view) override;
  void pullToRefreshTableCanceled(KRFPullToRefreshTableView& view) override;

  // The table's layer, which tells whether the rows are animating.
  LayerClass layerClass() const override { return &KRFLayer::layer; }
  std::shared_ptr<KRFLayer> krfLayer() const { return std::dynamic_pointer_cast<KRFLayer>(layer()); }

 protected:
  KRFTableView() = default;
  friend class plat::View;
  void contentOffsetDidChange() override;

 private:
  static int32_t styleOfView(const std::shared_ptr<plat::View>& view);
  static bool isVisibleIndicatorView(const std::shared_ptr<plat::View>& view);
  std::shared_ptr<plat::View> makeIndicatorView(int32_t style);
  std::shared_ptr<KRFTableViewDelegate> krfDelegate() const;
  float hiddenHeaderHeight() const;
  float hiddenFooterHeight() const;
  float clampedY(float y) const;
  void didPanTable(plat::PanGestureRecognizer& pan);
  void collapseOrRestoreHeader();

  uint32_t reloadDataCount_ = 0;
  bool isBottomUpOrientation_ = false;
  float previousPanYTranslation_ = 0;
  uint16_t dragDirection_ = KRFDragDirectionNone;
  float visibleTableHeaderHeight_ = 0;
  int32_t topActivityIndicatorStyle_ = 0;
  int32_t bottomActivityIndicatorStyle_ = 0;
  int32_t autoScroll_ = KRFAutoScrollOff;
  bool adjustingHeader_ = false;
};
