/*
 * Builds a table row from a content view holding an image and one or two labels, then places them
 * by style and draws the selection fill, accessory mark and separator itself. Setters store state
 * and mark the cell for layout, drawing or both; layoutSubviews and drawRect later work from that
 * state and the current bounds. Selection and highlight both go through updateSelectionLook, so
 * labels, selected background and grey fill agree. configure has to run before the first layout,
 * which uses the content and image views without null checks.
 */
#include "Platform/UI/TableViewCell.h"

#include <algorithm>
#include <cmath>

#include "Platform/Text/Font.h"

namespace plat {

std::shared_ptr<TableViewCell> TableViewCell::cellWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                                            const std::string& reuseIdentifier) {
  auto c = make<TableViewCell>(RectMake(0, 0, 320, 44));
  c->configure(style, reuseIdentifier);
  return c;
}

// Call once per cell: it adds new subviews without removing earlier ones. The default style gets
// no detail label, so detailTextLabel_ stays null there.
void TableViewCell::configure(TableViewCellStyle style, const std::string& reuseIdentifier) {
  style_ = style;
  reuseIdentifier_ = reuseIdentifier;
  setBackgroundColor(colorFromRGB(0xffffff));
  contentView_ = View::viewWithFrame(bounds());
  // Clear and not opaque, so that the grey fill drawn by the cell and the background views behind
  // show through.
  contentView_->setBackgroundColor(std::nullopt);
  contentView_->setOpaque(false);
  addSubview(contentView_);
  imageView_ = ImageView::imageViewWithFrame(Rect{});
  contentView_->addSubview(imageView_);
  textLabel_ = Label::labelWithFrame(Rect{});
  textLabel_->setFont(Font::systemFontOfSize(style == TableViewCellStyle::Value2 ? 12 : 17));
  if (style == TableViewCellStyle::Subtitle) textLabel_->setFont(Font::systemFontOfSize(16));
  contentView_->addSubview(textLabel_);
  if (style != TableViewCellStyle::Default) {
    detailTextLabel_ = Label::labelWithFrame(Rect{});
    if (style == TableViewCellStyle::Subtitle) {
      detailTextLabel_->setFont(Font::systemFontOfSize(11));
    } else {
      detailTextLabel_->setFont(Font::systemFontOfSize(style == TableViewCellStyle::Value2 ? 15 : 17));
      detailTextLabel_->setTextColor(style == TableViewCellStyle::Value1 ? colorFromRGB(0x8e8e93) : Color{0, 0, 0, 1});
    }
    if (style == TableViewCellStyle::Value1) detailTextLabel_->setTextAlignment(TextAlignment::Right);
    contentView_->addSubview(detailTextLabel_);
  }
  if (style == TableViewCellStyle::Value2) {
    textLabel_->setTextColor(colorFromRGB(0x007aff));
    textLabel_->setTextAlignment(TextAlignment::Right);
  }
}

void TableViewCell::setAccessoryType(TableViewCellAccessoryType type) {
  accessoryType_ = type;
  // The type decides both the width left to the content and the mark drawn, so layout and drawing
  // are both needed.
  setNeedsLayout();
  setNeedsDisplay();
}

void TableViewCell::setAccessoryView(const std::shared_ptr<View>& view) {
  if (accessoryView_) accessoryView_->removeFromSuperview();
  accessoryView_ = view;
  if (view) addSubview(view);
  setNeedsLayout();
}

// The animated flag is ignored: the look changes at once.
void TableViewCell::setSelected_animated(bool selected, bool) {
  selected_ = selected;
  updateSelectionLook();
}

void TableViewCell::setHighlighted_animated(bool highlighted, bool) {
  highlighted_ = highlighted;
  updateSelectionLook();
}

bool TableViewCell::showsSelection() const {
  return (selected_ || highlighted_) && selectionStyle_ != TableViewCellSelectionStyle::None;
}

void TableViewCell::setBackgroundView(const std::shared_ptr<View>& view) {
  if (backgroundView_) backgroundView_->removeFromSuperview();
  backgroundView_ = view;
  if (view) insertSubview_atIndex(view, 0);
  setNeedsLayout();
}

// Index 1 puts it just over a background view at 0. A background set later goes in at 0 and pushes
// this one up, so the order holds whichever is set first.
void TableViewCell::setSelectedBackgroundView(const std::shared_ptr<View>& view) {
  if (selectedBackgroundView_) selectedBackgroundView_->removeFromSuperview();
  selectedBackgroundView_ = view;
  // Above the background, below the content.
  if (view) insertSubview_atIndex(view, backgroundView_ ? 1 : 0);
  // Gives the new view its right hidden state at once; otherwise it could show on an unselected
  // row.
  updateSelectionLook();
  setNeedsLayout();
}

// The labels draw their highlighted colours and the selected background
// shows while the row shows its selection.
void TableViewCell::updateSelectionLook() {
  const bool shown = showsSelection();
  if (selectedBackgroundView_) selectedBackgroundView_->setHidden(!shown);
  if (textLabel_) textLabel_->setHighlighted(shown);
  if (detailTextLabel_) detailTextLabel_->setHighlighted(shown);
  setNeedsDisplay();
}

void TableViewCell::setSeparator(bool shown, float leftInset, Color color) {
  separator_ = shown;
  separatorInset_ = leftInset;
  separatorColor_ = color;
  setNeedsDisplay();
}

// Width taken from the content's right side, margin included. An accessory view wins over the
// type: one 51 wide takes 66.
float TableViewCell::accessoryWidth() const {
  if (accessoryView_) return accessoryView_->frame().size.width + 15;
  switch (accessoryType_) {
    case TableViewCellAccessoryType::None: return 0;
    case TableViewCellAccessoryType::DetailDisclosureButton: return 48;
    default: return 33;
  }
}

void TableViewCell::layoutSubviews() {
  View::layoutSubviews();
  const Rect b = bounds();
  const float accessory = accessoryWidth();
  contentView_->setFrame(Rect::make(0, 0, b.size.width - accessory, b.size.height));
  if (backgroundView_) backgroundView_->setFrame(b);
  if (selectedBackgroundView_) selectedBackgroundView_->setFrame(b);
  if (accessoryView_) {
    const Size s = accessoryView_->frame().size;
    // Keeps the view's own size, 15 from the right edge and centred, rounded down to a whole
    // point: 31 high in a 44 high cell gives y 6.
    accessoryView_->setFrame(Rect::make(b.size.width - 15 - s.width, std::floor((b.size.height - s.height) / 2), s.width, s.height));
  }
  const Rect c = contentView_->bounds();
  float x = 15;
  if (auto img = imageView_->image()) {
    const Size s = imageView_->intrinsicContentSize();
    imageView_->setFrame(Rect::make(x, std::floor((c.size.height - s.height) / 2), s.width, s.height));
    // Text starts after the image and a gap of 15: an image 29 wide moves x from 15 to 59.
    x += s.width + 15;
  } else {
    imageView_->setFrame(Rect{});
  }
  const float right = c.size.width - 15;
  // Never negative, even when the image or accessory leaves no room.
  const float w = std::max(0.0f, right - x);
  switch (style_) {
    case TableViewCellStyle::Default: textLabel_->setFrame(Rect::make(x, 0, w, c.size.height)); break;
    case TableViewCellStyle::Value1: {
      // The detail text gets its width first and the main label takes the rest, less a gap of 8.
      // In a 320 wide cell with no image or accessory, w is 290; a detail 60 wide sits at 245 and
      // the main label runs from 15 to 237.
      const float dw = std::min(w, detailTextLabel_->sizeThatFits(Size{}).width);
      detailTextLabel_->setFrame(Rect::make(right - dw, 0, dw, c.size.height));
      textLabel_->setFrame(Rect::make(x, 0, std::max(0.0f, w - dw - 8), c.size.height));
      break;
    }
    case TableViewCellStyle::Value2:
      // A fixed column of 67, then a gap of 6, so details line up from row to row when the rows
      // have equal x.
      textLabel_->setFrame(Rect::make(x, 0, 67, c.size.height));
      detailTextLabel_->setFrame(Rect::make(x + 73, 0, std::max(0.0f, w - 73), c.size.height));
      break;
    case TableViewCellStyle::Subtitle: {
      const float th = textLabel_->sizeThatFits(Size{}).height, dh = detailTextLabel_->sizeThatFits(Size{}).height;
      // Centres the two labels as one block: heights 20 and 14 in 44 give a top of 5.
      const float top = std::floor((c.size.height - th - dh) / 2);
      textLabel_->setFrame(Rect::make(x, top, w, th));
      detailTextLabel_->setFrame(Rect::make(x, top + th, w, dh));
      break;
    }
  }
}

void TableViewCell::drawRect(GraphicsContext& ctx, Rect) {
  const Rect b = bounds();
  // Drawn only without a selected background view, which takes the place of this fill.
  if (showsSelection() && !selectedBackgroundView_) {
    ctx.setFillColor(colorFromRGB(0xd9d9d9));
    ctx.fillRect(b);
  }
  if (accessoryType_ == TableViewCellAccessoryType::DisclosureIndicator ||
      accessoryType_ == TableViewCellAccessoryType::DetailDisclosureButton) {
    // The chevron: two strokes meeting at a point.
    const float x = b.maxX() - 15 - 8, y = b.midY();
    ctx.setStrokeColor(colorFromRGB(0xc7c7cc));
    ctx.setLineWidth(2);
    ctx.strokeLine(Point{x, y - 6.5f}, Point{x + 6.5f, y});
    ctx.strokeLine(Point{x + 6.5f, y}, Point{x, y + 6.5f});
  } else if (accessoryType_ == TableViewCellAccessoryType::Checkmark) {
    const float x = b.maxX() - 15 - 14, y = b.midY();
    ctx.setStrokeColor(tintColor().value_or(colorFromRGB(0x007aff)));
    ctx.setLineWidth(2);
    ctx.strokeLine(Point{x, y}, Point{x + 5, y + 5});
    ctx.strokeLine(Point{x + 5, y + 5}, Point{x + 14, y - 6});
  }
  if (separator_) {
    ctx.setFillColor(separatorColor_);
    // A line half a point high inside the bottom edge, from the inset to the right edge: 43.5 to
    // 44 in a 44 high cell.
    ctx.fillRect(Rect::make(separatorInset_, b.maxY() - 0.5f, b.size.width - separatorInset_, 0.5f));
  }
}

}  // namespace plat
