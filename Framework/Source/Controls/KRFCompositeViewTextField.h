// Where the people for a new conversation or call are entered. Every person
// picked becomes a token view; tokens wrap into rows from left to right,
// and a text field for typing the next name takes what is left of the
// final row, or starts a row when too little is left. Height follows the
// row count up to the visible-row limit, after which the field scrolls to
// keep the last row in view. A 1-point divider runs along the bottom.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Framework/Source/Text/KRFLabel.h"
#include "Framework/Source/Controls/KRFTextField.h"
#include "Platform/UI/ScrollView.h"
#include "Platform/UI/TextField.h"

class KRFCompositeViewTextFieldLayout : public plat::View {
 public:
  // The text field needs at least this much of a row beside the tokens.
  static constexpr float kMinimumTextFieldWidth = 50;

  static std::shared_ptr<KRFCompositeViewTextFieldLayout> layoutWithFrame(plat::Rect frame);
  const std::shared_ptr<KRFTextField>& textField() const { return textField_; }
  const std::vector<std::shared_ptr<plat::View>>& views() const { return views_; }
  // The computed rows, at least 1.
  uint32_t numRows() const { return viewRows_ ? std::max<uint32_t>(1, static_cast<uint32_t>(viewRows_->size())) : 1; }
  const std::optional<std::vector<std::vector<std::shared_ptr<plat::View>>>>& viewRows() const { return viewRows_; }

  float horizontalGap() const { return horizontalGap_; }
  void setHorizontalGap(float gap);
  float rowGap() const { return rowGap_; }
  void setRowGap(float gap);
  float minimumRowContentHeight() const { return minimumRowContentHeight_; }
  void setMinimumRowContentHeight(float height);
  const KRFEdgeInsets& contentEdgeInsets() const { return contentEdgeInsets_; }
  void setContentEdgeInsets(KRFEdgeInsets insets);
  uint32_t maxVisibleRows() const { return maxVisibleRows_; }
  void setMaxVisibleRows(uint32_t rows) { maxVisibleRows_ = rows; }

  void updateViewRowsForWidth(float width);
  plat::Size sizeThatFits(plat::Size size) const override;
  plat::Size sizeThatFits_isLimitedToMaxVisibleRows(plat::Size size, bool limited) const;
  void layoutSubviews() override;
  void didAddSubview(const std::shared_ptr<plat::View>& view) override;
  void willRemoveSubview(const std::shared_ptr<plat::View>& view) override;

 protected:
  KRFCompositeViewTextFieldLayout() = default;
  friend class plat::View;

 private:
  float rowHeight(const std::vector<std::shared_ptr<plat::View>>& row) const;
  void computeRows(float width, std::optional<std::vector<std::vector<std::shared_ptr<plat::View>>>>* rows,
                   float* textFieldWidth) const;

  float horizontalGap_ = 0;
  float rowGap_ = 0;
  float minimumRowContentHeight_ = 0;
  KRFEdgeInsets contentEdgeInsets_;
  uint32_t maxVisibleRows_ = 0;
  std::vector<std::shared_ptr<plat::View>> views_;
  std::optional<std::vector<std::vector<std::shared_ptr<plat::View>>>> viewRows_;
  std::shared_ptr<KRFTextField> textField_;
};

class KRFCompositeViewTextField : public plat::ScrollView {
 public:
  static std::shared_ptr<KRFCompositeViewTextField> fieldWithFrame(plat::Rect frame);

  void addView(const std::shared_ptr<plat::View>& view);
  void removeView(const std::shared_ptr<plat::View>& view);
  const std::shared_ptr<KRFTextField>& textField() const { return contentView_->textField(); }
  const std::vector<std::shared_ptr<plat::View>>& views() const { return contentView_->views(); }
  const std::shared_ptr<KRFCompositeViewTextFieldLayout>& contentView() const { return contentView_; }
  const std::shared_ptr<plat::View>& dividerView() const { return dividerView_; }

  void setHorizontalGap(float gap);
  void setRowGap(float gap);
  void setMinimumRowContentHeight(float height);
  void setContentEdgeInsets(KRFEdgeInsets insets);
  void setMaxVisibleRows(uint32_t rows) { contentView_->setMaxVisibleRows(rows); }
  uint32_t maxVisibleRows() const { return contentView_->maxVisibleRows(); }

  const plat::AttributedString& attributedPlaceholder() const { return attributedPlaceholder_; }
  void setAttributedPlaceholder(const plat::AttributedString& placeholder);
  void setDividerColor(plat::Color color) { dividerView_->setBackgroundColor(color); }

  plat::Size sizeThatFits(plat::Size size) const override;
  void layoutSubviews() override;
  void touchesEnded_withEvent(const std::vector<std::shared_ptr<plat::Touch>>& touches,
                              const plat::Event& event) override;
  bool canBecomeFirstResponder() const override { return true; }
  bool becomeFirstResponder() override { return textField()->becomeFirstResponder(); }
  bool resignFirstResponder() override { return textField()->resignFirstResponder(); }
  bool isFirstResponder() const { return textField()->isFirstResponder(); }

 protected:
  KRFCompositeViewTextField() = default;
  friend class plat::View;
  // The divider follows the visible bottom while the content scrolls.
  void contentOffsetDidChange() override { placeDivider(); }

 private:
  void placeDivider();
  void updateContentSize();
  void updatePlaceholder();

  std::shared_ptr<KRFCompositeViewTextFieldLayout> contentView_;
  std::shared_ptr<plat::View> dividerView_;
  plat::AttributedString attributedPlaceholder_;
};
