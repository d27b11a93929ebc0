// The pull-to-refresh view a KRFTableView puts in its header (pulled down)
// or footer (pulled up): an arrow that turns once the user has pulled far
// enough, and a spinner while the refresh runs. It follows the table's
// content offset and tells its delegate (the table) when a pull ends.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "Framework/Source/Tables/KRFTableView.h"
#include "Framework/Source/Controls/KRFActivityIndicator.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/Observing.h"

enum : int32_t { KRFPullStatusIdle = 0, KRFPullStatusPulled = 1, KRFPullStatusRefreshing = 2 };

class KRFPullToRefreshTableView : public plat::View, public plat::PropertyObserver {
 public:
  static constexpr float kSize = 60;
  static constexpr float kArrowSize = 30;
  static constexpr float kRefreshingIndicatorSize = 30;

  // Class-wide look, for views made afterwards.
  static void setPullArrowImage(std::shared_ptr<plat::Image> image);
  static void setClassBackgroundColor(std::optional<plat::Color> color);

  static std::shared_ptr<KRFPullToRefreshTableView> init();
  ~KRFPullToRefreshTableView() override;

  bool isRefreshing() const { return status_ == KRFPullStatusRefreshing; }
  void setIsRefreshing(bool refreshing);
  bool isInUserInteraction() const;
  bool isPullDownToRefresh() const { return isPullDownToRefresh_; }
  int32_t status() const { return status_; }
  // Unretained: the table that holds the view as its header or footer.
  void setDelegate(KRFPullToRefreshTableViewDelegate* delegate) { delegate_ = delegate; }
  // The arrow's turn in radians (0 upright).
  float arrowRotation() const;

  void didMoveToSuperview() override;
  void layoutSubviews() override;
  void observeValueForKeyPath_ofObject_change(const std::string& keyPath, const void* object,
                                              const plat::ValueChange& change) override;

 protected:
  KRFPullToRefreshTableView() = default;
  friend class plat::View;

 private:
  bool hasPulledToRefresh() const;
  void setStatus(int32_t status);
  void contentOffsetChanged();
  std::shared_ptr<KRFTableView> table() const { return tableView_.lock(); }

  KRFPullToRefreshTableViewDelegate* delegate_ = nullptr;
  std::shared_ptr<KRFActivityIndicator> activityIndicator_;  // only while refreshing
  std::weak_ptr<KRFTableView> tableView_;
  bool isPullDownToRefresh_ = false;
  bool wasDragging_ = false;
  std::shared_ptr<plat::ImageView> pullArrowImageView_;
  int32_t status_ = KRFPullStatusIdle;
};
