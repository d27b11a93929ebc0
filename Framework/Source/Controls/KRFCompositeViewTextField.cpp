#include "Framework/Source/Controls/KRFCompositeViewTextField.h"

#include <algorithm>
#include <cmath>

// ---- Layout -------------------------------------------------------------------

std::shared_ptr<KRFCompositeViewTextFieldLayout> KRFCompositeViewTextFieldLayout::layoutWithFrame(plat::Rect frame) {
  auto layout = make<KRFCompositeViewTextFieldLayout>(frame);
  // The platform field draws no border of its own; the framework's hears
  // the delete key in an empty field, for the token before the caret.
  auto field = KRFTextField::initWithFrame(plat::Rect{});
  field->sizeToFit();
  // Added before the field is known, so it never counts among the tokens.
  layout->addSubview(field);
  layout->textField_ = field;
  return layout;
}

void KRFCompositeViewTextFieldLayout::didAddSubview(const std::shared_ptr<plat::View>& view) {
  if (textField_ && view != textField_) views_.push_back(view);
}

void KRFCompositeViewTextFieldLayout::willRemoveSubview(const std::shared_ptr<plat::View>& view) {
  if (!textField_) return;
  views_.erase(std::remove(views_.begin(), views_.end(), view), views_.end());
}

void KRFCompositeViewTextFieldLayout::setHorizontalGap(float gap) {
  horizontalGap_ = gap;
  setNeedsLayout();
}
void KRFCompositeViewTextFieldLayout::setRowGap(float gap) {
  rowGap_ = gap;
  setNeedsLayout();
}
void KRFCompositeViewTextFieldLayout::setMinimumRowContentHeight(float height) {
  minimumRowContentHeight_ = height;
  setNeedsLayout();
}
void KRFCompositeViewTextFieldLayout::setContentEdgeInsets(KRFEdgeInsets insets) {
  contentEdgeInsets_ = insets;
  setNeedsLayout();
}

void KRFCompositeViewTextFieldLayout::computeRows(
    float width, std::optional<std::vector<std::vector<std::shared_ptr<plat::View>>>>* rows,
    float* textFieldWidth) const {
  rows->reset();
  const float available = width - contentEdgeInsets_.left - contentEdgeInsets_.right;
  if (available <= 0) return;
  rows->emplace();
  if (views_.empty()) {
    *textFieldWidth = available;
    (*rows)->push_back({textField_});
    return;
  }
  std::vector<std::shared_ptr<plat::View>> row{views_.front()};
  float used = views_.front()->frame().size.width;
  auto rest = [&] { return available - (used + static_cast<float>(row.size()) * horizontalGap_); };
  for (size_t i = 1; i < views_.size(); ++i) {
    const float w = views_[i]->frame().size.width;
    if (w > rest()) {
      (*rows)->push_back(std::move(row));
      row = {views_[i]};
      used = w;
    } else {
      row.push_back(views_[i]);
      used += w;
    }
  }
  const float remaining = rest();
  if (remaining < kMinimumTextFieldWidth) {
    (*rows)->push_back(std::move(row));
    *textFieldWidth = available;
    (*rows)->push_back({textField_});
  } else {
    *textFieldWidth = remaining;
    row.push_back(textField_);
    (*rows)->push_back(std::move(row));
  }
}

void KRFCompositeViewTextFieldLayout::updateViewRowsForWidth(float width) {
  float fieldWidth = 0;
  computeRows(width, &viewRows_, &fieldWidth);
  if (viewRows_) {
    plat::Rect frame = textField_->frame();
    frame.size.width = fieldWidth;
    textField_->setFrame(frame);
  }
}

float KRFCompositeViewTextFieldLayout::rowHeight(const std::vector<std::shared_ptr<plat::View>>& row) const {
  float height = minimumRowContentHeight_ > 0 ? minimumRowContentHeight_ : textField_->frame().size.height;
  for (const auto& view : row) height = std::max(height, view->frame().size.height);
  return height;
}

plat::Size KRFCompositeViewTextFieldLayout::sizeThatFits(plat::Size size) const {
  return sizeThatFits_isLimitedToMaxVisibleRows(size, false);
}

plat::Size KRFCompositeViewTextFieldLayout::sizeThatFits_isLimitedToMaxVisibleRows(plat::Size size, bool limited) const {
  std::optional<std::vector<std::vector<std::shared_ptr<plat::View>>>> rows;
  float fieldWidth = 0;
  computeRows(size.width, &rows, &fieldWidth);
  if (!rows) return plat::View::sizeThatFits(size);
  size_t count = rows->size();
  if (limited) count = std::min<size_t>(count, maxVisibleRows_);
  float height = contentEdgeInsets_.top + contentEdgeInsets_.bottom;
  for (size_t i = 0; i < count; ++i) height += rowHeight((*rows)[i]) + (i > 0 ? rowGap_ : 0);
  return plat::Size{size.width, height};
}

void KRFCompositeViewTextFieldLayout::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  updateViewRowsForWidth(b.size.width);
  if (!viewRows_) return;
  const KRFEdgeInsets& e = contentEdgeInsets_;
  const plat::Rect content = plat::RectMake(b.minX() + e.left, b.minY() + e.top, b.size.width - e.left - e.right,
                                            b.size.height - e.top - e.bottom);
  if (views_.empty()) {
    const float h = textField_->frame().size.height;
    textField_->setFrame(plat::RectMake(content.minX(), content.minY() + std::floor((content.size.height - h) / 2),
                                        content.size.width, h));
    return;
  }
  float y = content.minY();
  for (const auto& row : *viewRows_) {
    const float height = rowHeight(row);
    float x = content.minX();
    for (const auto& view : row) {
      const plat::Size own = view->frame().size;
      const float width = std::max(0.0f, std::min(own.width, content.maxX() - x));
      view->setFrame(plat::RectMake(x, y + std::floor((height - own.height) / 2), width, own.height));
      x += width + horizontalGap_;
    }
    y += height + rowGap_;
  }
}

// ---- Field ------------------------------------------------------------------

std::shared_ptr<KRFCompositeViewTextField> KRFCompositeViewTextField::fieldWithFrame(plat::Rect frame) {
  auto field = make<KRFCompositeViewTextField>(frame);
  field->configureScrollView();
  field->setBackgroundColor(plat::Color::rgba(1, 1, 1, 1));
  field->setClipsToBounds(true);
  field->contentView_ = KRFCompositeViewTextFieldLayout::layoutWithFrame(plat::Rect{{0, 0}, frame.size});
  field->contentView_->setMaxVisibleRows(2);
  field->addSubview(field->contentView_);
  field->dividerView_ = plat::View::viewWithFrame(plat::RectMake(0, frame.size.height - 1, frame.size.width, 1));
  field->addSubview(field->dividerView_);
  field->updatePlaceholder();
  return field;
}

void KRFCompositeViewTextField::updateContentSize() {
  const plat::Size boundsSize = bounds().size;
  const plat::Size size = views().empty() ? boundsSize : contentView_->sizeThatFits(boundsSize);
  if (!(contentView_->frame().size == size)) {
    contentView_->setFrame(plat::Rect{{0, 0}, size});
    setContentSize(size);
  }
  contentView_->layoutIfNeeded();
}

void KRFCompositeViewTextField::updatePlaceholder() {
  const bool show = views().empty() && attributedPlaceholder_.length() > 0;
  textField()->setAttributedPlaceholder(show ? attributedPlaceholder_ : plat::AttributedString());
}

void KRFCompositeViewTextField::setAttributedPlaceholder(const plat::AttributedString& placeholder) {
  attributedPlaceholder_ = placeholder;
  updatePlaceholder();
}

void KRFCompositeViewTextField::setHorizontalGap(float gap) {
  contentView_->setHorizontalGap(gap);
  updateContentSize();
}
void KRFCompositeViewTextField::setRowGap(float gap) {
  contentView_->setRowGap(gap);
  updateContentSize();
}
void KRFCompositeViewTextField::setMinimumRowContentHeight(float height) {
  contentView_->setMinimumRowContentHeight(height);
  updateContentSize();
}
void KRFCompositeViewTextField::setContentEdgeInsets(KRFEdgeInsets insets) {
  contentView_->setContentEdgeInsets(insets);
  updateContentSize();
}

void KRFCompositeViewTextField::addView(const std::shared_ptr<plat::View>& view) {
  contentView_->addSubview(view);
  updatePlaceholder();
  updateContentSize();
  if (contentView_->numRows() > contentView_->maxVisibleRows()) {
    const float bottom = std::max(contentSize().height - bounds().size.height, 0.0f);
    if (contentOffset().y != bottom) setContentOffset_animated(plat::Point{0, bottom}, true);
  }
}

void KRFCompositeViewTextField::removeView(const std::shared_ptr<plat::View>& view) {
  view->removeFromSuperview();
  updatePlaceholder();
  updateContentSize();
}

plat::Size KRFCompositeViewTextField::sizeThatFits(plat::Size size) const {
  plat::Size fitting = contentView_->sizeThatFits_isLimitedToMaxVisibleRows(size, true);
  fitting.height += 1;  // the divider
  return fitting;
}

void KRFCompositeViewTextField::layoutSubviews() {
  plat::ScrollView::layoutSubviews();
  updateContentSize();
  placeDivider();
}

void KRFCompositeViewTextField::placeDivider() {
  if (!dividerView_) return;
  const plat::Rect b = bounds();
  dividerView_->setFrame(plat::RectMake(b.minX(), b.maxY() - 1, b.size.width, 1));
}

void KRFCompositeViewTextField::touchesEnded_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                                                       const plat::Event& event) {
  auto self = this->self<plat::View>();
  for (const auto& touch : touches) {
    const plat::Point p = touch->locationInView(self);
    const plat::Rect b = bounds();
    if (p.x >= b.minX() && p.x <= b.maxX() && p.y >= b.minY() && p.y <= b.maxY() && !isFirstResponder()) {
      textField()->becomeFirstResponder();
      return;
    }
  }
  plat::ScrollView::touchesEnded_withEvent(touches, event);
}
