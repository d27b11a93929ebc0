#include "Framework/Source/Tables/KRFPullToRefreshTableView.h"

#include <cmath>
#include <numbers>
#include <variant>

#include "Platform/UI/Animation.h"

namespace {

std::shared_ptr<plat::Image>& classArrowImage() {
  static std::shared_ptr<plat::Image> image;
  return image;
}
std::optional<plat::Color>& classBackgroundColor() {
  static std::optional<plat::Color> color;
  return color;
}

}  // namespace

void KRFPullToRefreshTableView::setPullArrowImage(std::shared_ptr<plat::Image> image) {
  classArrowImage() = std::move(image);
}
void KRFPullToRefreshTableView::setClassBackgroundColor(std::optional<plat::Color> color) {
  classBackgroundColor() = color;
}

std::shared_ptr<KRFPullToRefreshTableView> KRFPullToRefreshTableView::init() {
  auto view = make<KRFPullToRefreshTableView>(plat::RectMake(0, 0, kSize, kSize));
  view->setClipsToBounds(true);
  view->setBackgroundColor(classBackgroundColor());
  view->pullArrowImageView_ = plat::ImageView::imageViewWithImage(classArrowImage());
  view->pullArrowImageView_->setFrame(plat::RectMake(0, 0, kArrowSize, kArrowSize));
  view->pullArrowImageView_->setTransform(plat::AffineTransform::rotation(std::numbers::pi));
  view->addSubview(view->pullArrowImageView_);
  return view;
}

KRFPullToRefreshTableView::~KRFPullToRefreshTableView() = default;

void KRFPullToRefreshTableView::didMoveToSuperview() {
  auto old = table();
  auto self = this->self<KRFPullToRefreshTableView>();
  if (old) old->removeObserver(self);
  tableView_.reset();
  auto table = std::dynamic_pointer_cast<KRFTableView>(superview());
  if (!table) return;
  tableView_ = table;
  table->addObserver(self);
  wasDragging_ = false;
  isPullDownToRefresh_ = table->tableHeaderView().get() == this;
  if (status_ == KRFPullStatusPulled) status_ = KRFPullStatusIdle;
  pullArrowImageView_->setTransform(plat::AffineTransform::rotation(arrowRotation()));
}

void KRFPullToRefreshTableView::layoutSubviews() {
  const plat::Rect b = bounds();
  const plat::Rect centred = plat::RectMake(std::floor((b.size.width - kArrowSize) / 2),
                                            std::floor((b.size.height - kArrowSize) / 2), kArrowSize, kArrowSize);
  // The frame of a turned view is its turned box: place it by its centre.
  pullArrowImageView_->setCenter(plat::Point{centred.minX() + kArrowSize / 2, centred.minY() + kArrowSize / 2});
  if (activityIndicator_) activityIndicator_->setCenter(plat::Point{b.minX() + b.size.width / 2, b.minY() + b.size.height / 2});
}

bool KRFPullToRefreshTableView::hasPulledToRefresh() const {
  auto t = table();
  if (!t) return false;
  if (isRefreshing()) return true;
  const float y = t->contentOffset().y;
  const float height = bounds().size.height;
  return isPullDownToRefresh_ ? y <= t->scrolledToTopContentOffset().y - height
                              : y >= t->scrolledToBottomContentOffset().y + height;
}

bool KRFPullToRefreshTableView::isInUserInteraction() const {
  auto t = table();
  if (!t || isRefreshing()) return false;
  if (status_ == KRFPullStatusPulled) return true;
  if (!t->isDragging()) return false;
  const float y = t->contentOffset().y;
  return isPullDownToRefresh_ ? y < t->scrolledToTopContentOffset().y : y > t->scrolledToBottomContentOffset().y;
}

void KRFPullToRefreshTableView::observeValueForKeyPath_ofObject_change(const std::string& keyPath, const void*,
                                                                       const plat::ValueChange&) {
  if (keyPath == "contentOffset") contentOffsetChanged();
}

void KRFPullToRefreshTableView::contentOffsetChanged() {
  auto t = table();
  if (!t) return;
  const bool dragging = t->isDragging();
  if (dragging && status_ != KRFPullStatusRefreshing) {
    setStatus(hasPulledToRefresh() ? KRFPullStatusPulled : KRFPullStatusIdle);
  } else if (!dragging && wasDragging_) {
    if (status_ == KRFPullStatusPulled) {
      setStatus(KRFPullStatusRefreshing);
      if (delegate_) delegate_->pullToRefreshTableRequested(*this);
    } else if (delegate_) {
      delegate_->pullToRefreshTableCanceled(*this);
    }
  }
  wasDragging_ = dragging;
}

void KRFPullToRefreshTableView::setIsRefreshing(bool refreshing) {
  if (refreshing == isRefreshing()) return;
  if (refreshing) {
    setStatus(KRFPullStatusRefreshing);
    return;
  }
  auto t = table();
  setStatus(t && t->isDragging() && hasPulledToRefresh() ? KRFPullStatusPulled : KRFPullStatusIdle);
}

float KRFPullToRefreshTableView::arrowRotation() const {
  const float pi = static_cast<float>(std::numbers::pi);
  if (isPullDownToRefresh_) return status_ == KRFPullStatusPulled ? 0 : pi;
  return status_ == KRFPullStatusPulled ? pi : 0;
}

void KRFPullToRefreshTableView::setStatus(int32_t status) {
  if (status == status_) return;
  status_ = status;
  std::weak_ptr<KRFPullToRefreshTableView> weak =
      weakSelf<KRFPullToRefreshTableView>();
  plat::View::animateWithDuration_delay_options_animations_completion(
      0.218, 0, plat::kViewAnimationOptionOverrideInheritedDuration,
      [weak] {
        auto self = weak.lock();
        if (!self) return;
        if (self->status_ == KRFPullStatusRefreshing) {
          self->pullArrowImageView_->setHidden(true);
          if (!self->activityIndicator_) {
            // Made and placed in the middle at once, not grown from the
            // corner: the first layout can come a long while later, after
            // the first pictures of a list that is still loading.
            plat::View::performWithoutAnimation([&] {
              self->activityIndicator_ = KRFActivityIndicator::initWithIndicatorSize(kRefreshingIndicatorSize);
              self->addSubview(self->activityIndicator_);
              self->layoutSubviews();
            });
            self->activityIndicator_->startAnimating();
          }
        } else {
          if (self->activityIndicator_) self->activityIndicator_->removeFromSuperview();
          self->activityIndicator_.reset();
          self->pullArrowImageView_->setHidden(false);
          self->pullArrowImageView_->setTransform(plat::AffineTransform::rotation(self->arrowRotation()));
        }
        self->setNeedsLayout();
      },
      nullptr);
  if (auto t = table()) t->setNeedsLayout();
}
