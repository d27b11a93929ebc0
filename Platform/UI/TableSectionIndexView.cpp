#include "Platform/UI/TableSectionIndexView.h"

#include <algorithm>
#include <cmath>

#include "Platform/Text/Font.h"

namespace plat {

namespace {
constexpr float kTitleFontSize = 11;
}  // namespace

std::shared_ptr<TableSectionIndexView> TableSectionIndexView::indexViewWithTitles(std::vector<std::string> titles) {
  auto view = make<TableSectionIndexView>(Rect::make(0, 0, kWidth, 0));
  view->setTitles(std::move(titles));
  return view;
}

void TableSectionIndexView::setTitles(std::vector<std::string> titles) {
  titles_ = std::move(titles);
  for (auto& label : labels_) label->removeFromSuperview();
  labels_.clear();
  for (const auto& title : titles_) {
    auto label = Label::labelWithFrame(Rect{});
    label->setText(title);
    label->setFont(Font::boldSystemFontOfSize(kTitleFontSize));
    label->setTextColor(indexColor_);
    label->setTextAlignment(TextAlignment::Center);
    label->setBackgroundColor(std::nullopt);
    label->setUserInteractionEnabled(false);
    addSubview(label);
    labels_.push_back(label);
  }
  lastIndex_.reset();
  setNeedsLayout();
}

void TableSectionIndexView::setIndexColor(Color color) {
  indexColor_ = color;
  for (auto& label : labels_) label->setTextColor(color);
}

void TableSectionIndexView::layoutSubviews() {
  View::layoutSubviews();
  if (labels_.empty()) return;
  const Rect b = bounds();
  const float usable = std::max(0.0f, b.size.height - 2 * kVerticalInset);
  const float step = usable / static_cast<float>(labels_.size());
  for (size_t i = 0; i < labels_.size(); ++i) {
    labels_[i]->setFrame(Rect::make(0, kVerticalInset + step * static_cast<float>(i), b.size.width, step));
  }
}

std::optional<int> TableSectionIndexView::indexForPoint(Point point) const {
  if (titles_.empty()) return std::nullopt;
  const float usable = std::max(1.0f, bounds().size.height - 2 * kVerticalInset);
  const float share = (point.y - kVerticalInset) / usable;
  const int index = static_cast<int>(std::floor(share * static_cast<float>(titles_.size())));
  return std::clamp(index, 0, static_cast<int>(titles_.size()) - 1);
}

void TableSectionIndexView::selectIndexAtPoint(Point point) {
  const auto index = indexForPoint(point);
  if (!index || index == lastIndex_) return;
  lastIndex_ = index;
  if (selectionHandler_) selectionHandler_(*index);
}

void TableSectionIndexView::setTracking(bool tracking) {
  tracking_ = tracking;
  setBackgroundColor(tracking ? trackingBackgroundColor_ : std::nullopt);
  if (!tracking) lastIndex_.reset();
}

void TableSectionIndexView::touchesBegan_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event&) {
  if (touches.empty()) return;
  setTracking(true);
  selectIndexAtPoint(touches.front()->locationInView(self<View>()));
}

void TableSectionIndexView::touchesMoved_withEvent(const std::vector<std::shared_ptr<Touch>>& touches, const Event&) {
  if (touches.empty() || !tracking_) return;
  selectIndexAtPoint(touches.front()->locationInView(self<View>()));
}

void TableSectionIndexView::touchesEnded_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) {
  setTracking(false);
}

void TableSectionIndexView::touchesCancelled_withEvent(const std::vector<std::shared_ptr<Touch>>&, const Event&) {
  setTracking(false);
}

}  // namespace plat
