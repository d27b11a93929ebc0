/*
 * Extends the platform's table with activity indicators in header and footer, kept scroll
 * positions and a drag direction. An idle pull-to-refresh view has height in the content but is
 * kept out of sight by negative insets; the scrolled-to-top and scrolled-to-bottom offsets are
 * built from the same hidden heights, and clampedY holds offsets between them. The style setters
 * swap or restate the indicator views, which report pulls back to the table. Whatever changes an
 * indicator, the orientation or the content height has to be followed by updateContentInsets, or
 * insets and offsets disagree.
 */
#include "Framework/Source/Tables/KRFTableView.h"

#include <algorithm>

#include "Framework/Source/Tables/KRFPullToRefreshTableView.h"
#include "Framework/Source/Controls/KRFActivityIndicator.h"
#include "Platform/UI/Animation.h"
#include "Platform/UI/GestureRecognizer.h"

std::shared_ptr<KRFTableView> KRFTableView::tableViewWithFrame_style(plat::Rect frame, plat::TableViewStyle style) {
  auto table = make<KRFTableView>(frame);
  table->configureTableView(style);
  table->dragDirection_ = KRFDragDirectionNone;
  // The wheel pulls past the ends too, so that pull to refresh works by it.
  table->setTakesWheelPulls(true);
  // The action lives as long as the table's own recognizer, so a strong pointer here would keep
  // the table alive for good.
  std::weak_ptr<KRFTableView> weak = table;
  table->panGestureRecognizer()->addTarget_action([weak](plat::GestureRecognizer& recognizer) {
    if (auto self = weak.lock()) self->didPanTable(static_cast<plat::PanGestureRecognizer&>(recognizer));
  });
  return table;
}

// Null when there is no delegate or when it is a plain table delegate, so callers test the result.
std::shared_ptr<KRFTableViewDelegate> KRFTableView::krfDelegate() const {
  return std::dynamic_pointer_cast<KRFTableViewDelegate>(tableDelegate());
}

// ---- Geometry ---------------------------------------------------------------

int32_t KRFTableView::numberOfRows() const {
  int32_t rows = 0;
  for (int s = 0; s < numberOfSections(); ++s) rows += numberOfRowsInSection(s);
  return rows;
}

// Takes off header and footer in full, shown or hidden, unlike the scrolled-to offsets, which take
// off hidden ones only.
float KRFTableView::totalRowHeight() const {
  const float header = tableHeaderView() ? tableHeaderView()->frame().size.height : 0;
  const float footer = tableFooterView() ? tableFooterView()->frame().size.height : 0;
  return contentSize().height - header - footer;
}

// Sections without rows are passed over, so a returned path names an existing row.
std::optional<plat::IndexPath> KRFTableView::topIndexPath() const {
  for (int s = 0; s < numberOfSections(); ++s)
    if (numberOfRowsInSection(s) > 0) return plat::IndexPath::indexPathForRow_inSection(0, s);
  return std::nullopt;
}

std::optional<plat::IndexPath> KRFTableView::bottomIndexPath() const {
  for (int s = numberOfSections() - 1; s >= 0; --s)
    if (int rows = numberOfRowsInSection(s); rows > 0) return plat::IndexPath::indexPathForRow_inSection(rows - 1, s);
  return std::nullopt;
}

// A view of any other kind, such as a plain header, counts as None, and isVisibleIndicatorView
// then treats it as visible.
int32_t KRFTableView::styleOfView(const std::shared_ptr<plat::View>& view) {
  if (!view) return KRFActivityIndicatorStyleNone;
  if (std::dynamic_pointer_cast<KRFActivityIndicator>(view)) return KRFActivityIndicatorStyleSpinner;
  if (auto pull = std::dynamic_pointer_cast<KRFPullToRefreshTableView>(view))
    return pull->isRefreshing() ? KRFActivityIndicatorStylePullToRefreshRefreshing : KRFActivityIndicatorStylePullToRefresh;
  return KRFActivityIndicatorStyleNone;
}

bool KRFTableView::isVisibleIndicatorView(const std::shared_ptr<plat::View>& view) {
  // An idle pull-to-refresh view is the one kind that hides.
  return styleOfView(view) != KRFActivityIndicatorStylePullToRefresh;
}

// An idle pull-to-refresh header of 60 gives 60; a spinner, a refreshing view or no header gives
// 0.
float KRFTableView::hiddenHeaderHeight() const {
  auto header = tableHeaderView();
  return header && !isVisibleIndicatorView(header) ? header->frame().size.height : 0;
}

float KRFTableView::hiddenFooterHeight() const {
  auto footer = tableFooterView();
  return footer && !isVisibleIndicatorView(footer) ? footer->frame().size.height : 0;
}

// With a hidden header of 60, rows of 200 and a table height of 500, the content is 260 and y is
// 60. Bottom-up, the 300 left free go above the rows, so y is 60 - 300 = -240, the negative of the
// top inset set by updateContentInsets.
plat::Point KRFTableView::scrolledToTopContentOffset() const {
  const float visible = contentSize().height - hiddenFooterHeight() - hiddenHeaderHeight();
  float y = hiddenHeaderHeight();
  const float height = bounds().size.height;
  if (isBottomUpOrientation_ && visible < height) y -= height - visible;
  return plat::Point{0, y};
}

// With the same numbers, bottom-up gives 260 - 0 - 500 = -240, and top-down uses the visible 200
// in place of the height and gives 60. Short content thus has a single resting offset, the same as
// at the top.
plat::Point KRFTableView::scrolledToBottomContentOffset() const {
  const float visible = contentSize().height - hiddenFooterHeight() - hiddenHeaderHeight();
  const float height = bounds().size.height;
  float y = contentSize().height - hiddenFooterHeight() - height;
  if (visible < height && !isBottomUpOrientation_) y = contentSize().height - hiddenFooterHeight() - visible;
  return plat::Point{0, y};
}

// Positions pulled past an edge count as being there, and short content can be at both ends at
// once.
bool KRFTableView::hasScrolledToTop() const { return contentOffset().y <= scrolledToTopContentOffset().y; }
bool KRFTableView::hasScrolledToBottom() const { return contentOffset().y >= scrolledToBottomContentOffset().y; }
bool KRFTableView::hasEmptyTableArea() const { return totalRowHeight() < bounds().size.height; }

std::optional<plat::IndexPath> KRFTableView::topVisibleIndexPath() const {
  const float y = contentOffset().y;
  const float topRow = tableHeaderView() ? tableHeaderView()->frame().size.height : 0;
  const float bottomRow = contentSize().height - (tableFooterView() ? tableFooterView()->frame().size.height : 0);
  // The edges are handled before the point lookup, because a point over the header or footer lies
  // on no row.
  if (y <= topRow) return topIndexPath();
  if (y >= bottomRow) return bottomIndexPath();
  return indexPathForRowAtPoint(plat::Point{bounds().minX(), y});
}

std::optional<plat::IndexPath> KRFTableView::bottomVisibleIndexPath() const {
  const float y = contentOffset().y + bounds().size.height;
  const float topRow = tableHeaderView() ? tableHeaderView()->frame().size.height : 0;
  const float bottomRow = contentSize().height - (tableFooterView() ? tableFooterView()->frame().size.height : 0);
  if (y >= bottomRow) return bottomIndexPath();
  if (y <= topRow) return topIndexPath();
  // Half a point up, so that a bottom edge lying exactly on the border between two rows gives the
  // upper one, which is the row in sight.
  return indexPathForRowAtPoint(plat::Point{bounds().minX(), y - 0.5f});
}

// False for a spinner or a missing header too, since the cast then gives null.
bool KRFTableView::isTopActivityIndicatorInUserInteraction() const {
  auto pull = std::dynamic_pointer_cast<KRFPullToRefreshTableView>(tableHeaderView());
  return pull && pull->isInUserInteraction();
}

bool KRFTableView::isBottomActivityIndicatorInUserInteraction() const {
  auto pull = std::dynamic_pointer_cast<KRFPullToRefreshTableView>(tableFooterView());
  return pull && pull->isInUserInteraction();
}

float KRFTableView::heightForSection(int section) const { return rectForSection(section).size.height; }

std::vector<plat::IndexPath> KRFTableView::indexPathsForSection(int section) const {
  std::vector<plat::IndexPath> paths;
  for (int r = 0; r < numberOfRowsInSection(section); ++r)
    paths.push_back(plat::IndexPath::indexPathForRow_inSection(r, section));
  return paths;
}

// ---- Insets and indicators --------------------------------------------------

void KRFTableView::updateContentInsets() {
  plat::EdgeInsets insets;
  insets.bottom = -hiddenFooterHeight();
  insets.top = -hiddenHeaderHeight();
  // Rows of 200 under a hidden header of 60 in a height of 500: 500 - 260 = 240 beats -60 and
  // pushes the rows down. With a content of 1060 the difference is -560, so -60 stays.
  if (isBottomUpOrientation_) {
    // Short content sits against the bottom edge.
    insets.top = std::max(insets.top, bounds().size.height - (contentSize().height + insets.bottom));
  }
  // Each layout pass comes through here, so an unchanged inset is not set again.
  if (!(insets == contentInset())) setContentInset(insets);
}

void KRFTableView::setIsBottomUpOrientation(bool bottomUp) {
  if (bottomUp == isBottomUpOrientation_) return;
  isBottomUpOrientation_ = bottomUp;
  updateContentInsets();
}

// Read from the view in place, whereas the setters compare with the stored style.
int32_t KRFTableView::topActivityIndicatorStyle() const { return styleOfView(tableHeaderView()); }
int32_t KRFTableView::bottomActivityIndicatorStyle() const { return styleOfView(tableFooterView()); }

std::shared_ptr<plat::View> KRFTableView::makeIndicatorView(int32_t style) {
  // The pull bit is tested first, as a refreshing pull style carries the active bit as well. With
  // neither bit the result is null, which removes the header or footer.
  if (style & KRFActivityIndicatorStylePullToRefreshBit) {
    auto pull = KRFPullToRefreshTableView::init();
    // As wide as the table from the start, so its arrow and spinner stand
    // in its middle before the table's next layout.
    pull->setFrame(plat::RectMake(0, 0, bounds().size.width, KRFPullToRefreshTableView::kSize));
    pull->setDelegate(this);
    pull->setIsRefreshing(style & KRFActivityIndicatorStyleActiveBit);
    return pull;
  }
  if (style & KRFActivityIndicatorStyleActiveBit) {
    auto spinner = KRFActivityIndicator::initWithIndicatorSize_contentEdgeInsets(
        kSpinnerIndicatorSize, plat::EdgeInsets{kSpinnerVerticalInset, 0, kSpinnerVerticalInset, 0});
    // As wide as the table, the indicator centred in it.
    spinner->setFrame(plat::RectMake(0, 0, bounds().size.width, spinner->frame().size.height));
    spinner->startAnimating();
    return spinner;
  }
  return nullptr;
}

float KRFTableView::clampedY(float y) const {
  y = std::max(y, scrolledToTopContentOffset().y);
  return std::min(y, scrolledToBottomContentOffset().y);
}

void KRFTableView::setTopActivityIndicatorStyle(int32_t style) {
  // After a user's pull the field already says refreshing, so setting that style in answer to the
  // request changes nothing here.
  if (style == topActivityIndicatorStyle_) return;
  const int32_t old = topActivityIndicatorStyle_;
  topActivityIndicatorStyle_ = style;
  auto pull = std::dynamic_pointer_cast<KRFPullToRefreshTableView>(tableHeaderView());
  if ((old & KRFActivityIndicatorStylePullToRefreshBit) && (style & KRFActivityIndicatorStylePullToRefreshBit) && pull) {
    // The same view changes its state; the rows move with an animation.
    pull->setIsRefreshing(style & KRFActivityIndicatorStyleActiveBit);
    // Laid out before the animation block, so that the view's own change is not animated along
    // with the rows.
    pull->layoutIfNeeded();
    updateContentInsets();
    std::weak_ptr<KRFTableView> weak = weakSelf<KRFTableView>();
    plat::View::animateWithDuration_delay_options_animations_completion(
        0.3, 0, plat::kViewAnimationOptionAllowUserInteraction | plat::kViewAnimationOptionBeginFromCurrentState,
        [weak] {
          auto self = weak.lock();
          if (!self) return;
          // A refresh that ends while the rows rest at the top tucks the
          // header away again (the inset alone would leave it showing).
          if (!self->isDragging() && !self->isDecelerating()) {
            // The limits already reflect the new state: once a header of 60 is idle again, a
            // top-down table resting at 0 slides to 60.
            plat::Point offset = self->contentOffset();
            const float y = self->clampedY(offset.y);
            if (y != offset.y) self->setContentOffset(plat::Point{offset.x, y});
          }
          self->layoutIfNeeded();
        },
        nullptr);
    return;
  }
  const float oldHeight = tableHeaderView() ? tableHeaderView()->frame().size.height : 0;
  // Read before the swap, since setting the header or the insets may move the offset.
  plat::Point offset = contentOffset();
  setTableHeaderView(makeIndicatorView(style));
  updateContentInsets();
  const float newHeight = tableHeaderView() ? tableHeaderView()->frame().size.height : 0;
  // A header that grows from 0 to 60 pushes the rows down by 60, so an offset of 100 becomes 160.
  // The clamp is left out while the user drags or the table coasts, so that it does not cut the
  // movement short.
  if (newHeight != oldHeight) {
    // The rows stay where they were on screen.
    offset.y += newHeight - oldHeight;
    if (!isDragging() && !isDecelerating()) offset.y = clampedY(offset.y);
    setContentOffset(offset);
  }
}

void KRFTableView::setBottomActivityIndicatorStyle(int32_t style) {
  if (style == bottomActivityIndicatorStyle_) return;
  const int32_t old = bottomActivityIndicatorStyle_;
  bottomActivityIndicatorStyle_ = style;
  auto pull = std::dynamic_pointer_cast<KRFPullToRefreshTableView>(tableFooterView());
  if ((old & KRFActivityIndicatorStylePullToRefreshBit) && (style & KRFActivityIndicatorStylePullToRefreshBit) && pull) {
    pull->setIsRefreshing(style & KRFActivityIndicatorStyleActiveBit);
    updateContentInsets();
    return;
  }
  // The footer lies below the rows, so its height needs no correction; the offset is put back only
  // if the swap or the insets moved it.
  const plat::Point offset = contentOffset();
  setTableFooterView(makeIndicatorView(style));
  updateContentInsets();
  if (!(contentOffset() == offset)) {
    plat::Point restored = offset;
    if (!isDragging() && !isDecelerating()) restored.y = clampedY(restored.y);
    setContentOffset(restored);
  }
}

void KRFTableView::pullToRefreshTableRequested(KRFPullToRefreshTableView& view) {
  const bool top = tableHeaderView().get() == &view;
  // The field only: the view already shows its refreshing state.
  (top ? topActivityIndicatorStyle_ : bottomActivityIndicatorStyle_) = KRFActivityIndicatorStylePullToRefreshRefreshing;
  // The field is set before the delegate hears of the pull, so a delegate that sets the idle style
  // during the call is seen as making a change, and the refresh ends.
  auto delegate = krfDelegate();
  if (delegate && delegate->answersDidRequestRefresh()) {
    delegate->tableView_didRequestRefreshTop(*this, top);
  } else {
    view.setIsRefreshing(false);
  }
  updateContentInsets();
}

void KRFTableView::pullToRefreshTableCanceled(KRFPullToRefreshTableView& view) {
  if (auto delegate = krfDelegate()) delegate->tableView_didCancelRefreshTop(*this, tableHeaderView().get() == &view);
}

// ---- Scrolling, reloads, frame ----------------------------------------------

void KRFTableView::setContentOffset_animated_completion(plat::Point offset, bool animated,
                                                        std::function<void()> completion) {
  // Without a move or without animation, the completion runs before this method returns; only the
  // animated path calls it later.
  if (offset == contentOffset()) {
    if (completion) completion();
    return;
  }
  if (!animated) {
    setContentOffset(offset);
    if (completion) completion();
    return;
  }
  std::weak_ptr<KRFTableView> weak = weakSelf<KRFTableView>();
  // The completion ignores whether the animation finished and does not depend on the table still
  // being there.
  plat::View::animateWithDuration_animations_completion(
      0.3,
      [weak, offset] {
        if (auto self = weak.lock()) self->setContentOffset(offset);
      },
      [completion](bool) {
        if (completion) completion();
      });
}

void KRFTableView::scrollToTopAnimated_completion(bool animated, std::function<void()> completion) {
  setContentOffset_animated_completion(scrolledToTopContentOffset(), animated, std::move(completion));
}

void KRFTableView::scrollToBottomAnimated_completion(bool animated, std::function<void()> completion) {
  setContentOffset_animated_completion(scrolledToBottomContentOffset(), animated, std::move(completion));
}

void KRFTableView::reloadData() {
  // The reload is dropped, not kept for later; the same holds for one asked for from within a
  // reload.
  if (reloadDataCount_ != 0) return;  // a batch update is under way
  ++reloadDataCount_;
  plat::TableView::reloadData();
  --reloadDataCount_;
  updateContentInsets();
}

// A count rather than a flag, so batches can nest and reloads stay shut out until the outermost
// one ends.
void KRFTableView::beginUpdates() {
  ++reloadDataCount_;
  plat::TableView::beginUpdates();
}

void KRFTableView::endUpdates() {
  // The base class runs while the count is still raised, so a reload asked for as it applies the
  // batch is dropped too. The test keeps an unmatched call from taking the count below zero.
  plat::TableView::endUpdates();
  if (reloadDataCount_ > 0) --reloadDataCount_;
}

void KRFTableView::layoutSubviews() {
  plat::TableView::layoutSubviews();
  // Comes after the base layout, which may change the content height that the bottom-up inset is
  // worked out from.
  updateContentInsets();
}

void KRFTableView::setFrame(plat::Rect frame) {
  if (autoScroll_ == KRFAutoScrollOff || frame == this->frame()) {
    plat::View::setFrame(frame);
    return;
  }
  // Picked before the frame changes: this row is the anchor whose distance to the kept edge has to
  // survive the change.
  const auto path = autoScroll_ == KRFAutoScrollKeepTop ? topVisibleIndexPath() : bottomVisibleIndexPath();
  if (!path) {
    // No row was in sight (a table without height yet): the rows go to the
    // edge kept, where an offset set for no height would leave them out of
    // sight.
    plat::View::setFrame(frame);
    if (isDragging() || isDecelerating()) return;
    layoutIfNeeded();
    plat::Point offset = contentOffset();
    offset.y = autoScroll_ == KRFAutoScrollKeepTop ? clampedY(offset.y) : clampedY(scrolledToBottomContentOffset().y);
    if (offset.y != contentOffset().y) setContentOffset(offset);
    return;
  }
  // The row is asked for again after the layout: a new width measures the
  // rows again, and the row may have grown or shrunk, or moved with the
  // rows above it.
  auto distance = [&] {
    const plat::Rect b = bounds();
    const plat::Rect row = rectForRowAtIndexPath(*path);
    return autoScroll_ == KRFAutoScrollKeepTop ? row.minY() - b.minY() : b.maxY() - row.maxY();
  };
  const float before = distance();
  plat::View::setFrame(frame);
  layoutIfNeeded();
  // How far the row's distance moved, undone by moving the offset.
  const float f = before - distance();
  if (f == 0) return;
  plat::Point offset = contentOffset();
  // Keeping the bottom, a table made 200 shorter takes the distance from 0 to -200, so f is 200
  // and the offset grows by 200. Keeping the top has the opposite sign: a row that drifts from 10
  // to 30 below the edge gives f = -20, and subtracting it adds 20.
  offset.y = clampedY(autoScroll_ == KRFAutoScrollKeepTop ? offset.y - f : offset.y + f);
  setContentOffset(offset);
}

void KRFTableView::contentOffsetDidChange() {
  plat::TableView::contentOffsetDidChange();
  // Collapsing or restoring sets the header and the offset itself, which can lead back here; the
  // flag stops the recursion.
  if (!adjustingHeader_) collapseOrRestoreHeader();
}

void KRFTableView::collapseOrRestoreHeader() {
  auto header = tableHeaderView();
  // Only a table whose first section has a header with height collapses its table header.
  if (!header || numberOfSections() == 0 || rectForHeaderInSection(0).size.height <= 0) return;
  const float h = header->frame().size.height;
  float y = contentOffset().y;
  plat::Rect frame = header->frame();
  if (h < y && h > 0) {
    // Scrolled away under the sticky section header: collapse it.
    visibleTableHeaderHeight_ = h;
    // The height had to be saved first, because the view's own frame now loses it.
    frame.size.height = 0;
    header->setFrame(frame);
    adjustingHeader_ = true;
    setTableHeaderView(header);
    // With a header of 40 and y at 50, the rows move up by 40 in the content, and y = 10 keeps
    // them still on screen. As y stays above 0, the restoring branch does not fire next.
    y -= h;
  } else if (h >= y && h == 0 && visibleTableHeaderHeight_ > 0) {
    // Reached once y is 0 or less: with 40 saved, -5 becomes 35, which is not past the header's
    // height, so it does not collapse again at once.
    frame.size.height = visibleTableHeaderHeight_;
    header->setFrame(frame);
    adjustingHeader_ = true;
    setTableHeaderView(header);
    y += visibleTableHeaderHeight_;
  } else {
    return;
  }
  setContentOffset(plat::Point{contentOffset().x, y});
  adjustingHeader_ = false;
  updateContentInsets();
}

void KRFTableView::didPanTable(plat::PanGestureRecognizer& pan) {
  auto self = this->self<plat::View>();
  const float translation = pan.translationInView(self).y;
  // Decides where translations show no difference: at the start of a pan and when two in a row are
  // equal. Zero velocity gives no direction.
  auto byVelocity = [&] {
    const float v = pan.velocityInView(self).y;
    return v > 0 ? KRFDragDirectionTowardTop : v < 0 ? KRFDragDirectionTowardBottom : KRFDragDirectionNone;
  };
  if (pan.state() == plat::GestureRecognizerState::Began) {
    dragDirection_ = byVelocity();
  } else if (pan.state() == plat::GestureRecognizerState::Changed) {
    // A finger moving down raises the translation and brings rows nearer the top into view: 20
    // after 12 is toward the top, 12 after 20 toward the bottom.
    dragDirection_ = translation > previousPanYTranslation_   ? KRFDragDirectionTowardTop
                     : translation < previousPanYTranslation_ ? KRFDragDirectionTowardBottom
                                                              : byVelocity();
  } else {
    // Ending or cancelling a pan leaves the last direction in place.
    return;
  }
  // Stored at the start of a pan too, so its first change is not compared with where the previous
  // pan ended.
  previousPanYTranslation_ = translation;
}
