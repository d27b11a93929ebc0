// Table rows: a cell with a content view, the labels and image of its
// style, an accessory, and a selection look; the table reuses cells by
// identifier and calls prepareForReuse before handing one out again.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Platform/UI/Label.h"
#include "Platform/UI/View.h"

namespace plat {

struct IndexPath {
  int section = 0;
  int row = 0;
  static IndexPath indexPathForRow_inSection(int row, int section) { return IndexPath{section, row}; }
  friend bool operator==(const IndexPath&, const IndexPath&) = default;
  friend auto operator<=>(const IndexPath&, const IndexPath&) = default;
};

enum class TableViewCellStyle { Default, Value1, Value2, Subtitle };
enum class TableViewCellAccessoryType { None, DisclosureIndicator, DetailDisclosureButton, Checkmark, DetailButton };
enum class TableViewCellSelectionStyle { None, Blue, Gray, Default };
enum class TableViewCellEditingStyle { None, Delete, Insert };

class TableViewCell : public View {
 public:
  static std::shared_ptr<TableViewCell> cellWithStyle_reuseIdentifier(TableViewCellStyle style,
                                                                      const std::string& reuseIdentifier);
  const char* appearanceKind() const override { return "TableViewCell"; }

  TableViewCellStyle style() const { return style_; }
  const std::string& reuseIdentifier() const { return reuseIdentifier_; }
  std::shared_ptr<View> contentView() const { return contentView_; }
  // Null for a style without them (the detail label of the default style).
  std::shared_ptr<Label> textLabel() const { return textLabel_; }
  std::shared_ptr<Label> detailTextLabel() const { return detailTextLabel_; }
  std::shared_ptr<ImageView> imageView() const { return imageView_; }

  TableViewCellAccessoryType accessoryType() const { return accessoryType_; }
  void setAccessoryType(TableViewCellAccessoryType type);
  std::shared_ptr<View> accessoryView() const { return accessoryView_; }
  void setAccessoryView(const std::shared_ptr<View>& view);
  // Views behind the content filling the cell: the background, and the one
  // shown instead while the row is selected or highlighted (unless its
  // selection style is none). A selected background replaces the grey fill.
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(const std::shared_ptr<View>& view);
  std::shared_ptr<View> selectedBackgroundView() const { return selectedBackgroundView_; }
  void setSelectedBackgroundView(const std::shared_ptr<View>& view);
  TableViewCellSelectionStyle selectionStyle() const { return selectionStyle_; }
  void setSelectionStyle(TableViewCellSelectionStyle style) {
    selectionStyle_ = style;
    updateSelectionLook();
  }
  bool isSelected() const { return selected_; }
  virtual void setSelected_animated(bool selected, bool animated);
  bool isHighlighted() const { return highlighted_; }
  virtual void setHighlighted_animated(bool highlighted, bool animated);
  // The line under the cell, from this inset on the left; none when hidden.
  void setSeparator(bool shown, float leftInset, Color color);

  // Delete while the row shows its delete button, else none.
  TableViewCellEditingStyle editingStyle() const { return editingStyle_; }
  virtual void setEditingStyle(TableViewCellEditingStyle style) { editingStyle_ = style; }

  virtual void prepareForReuse() {}
  void layoutSubviews() override;
  void drawRect(GraphicsContext& context, Rect rect) override;

 protected:
  TableViewCell() = default;
  friend class View;
  void configure(TableViewCellStyle style, const std::string& reuseIdentifier);

 private:
  float accessoryWidth() const;
  bool showsSelection() const;
  void updateSelectionLook();
  TableViewCellStyle style_ = TableViewCellStyle::Default;
  std::string reuseIdentifier_;
  std::shared_ptr<View> contentView_;
  std::shared_ptr<Label> textLabel_, detailTextLabel_;
  std::shared_ptr<ImageView> imageView_;
  TableViewCellAccessoryType accessoryType_ = TableViewCellAccessoryType::None;
  std::shared_ptr<View> accessoryView_;
  std::shared_ptr<View> backgroundView_, selectedBackgroundView_;
  TableViewCellSelectionStyle selectionStyle_ = TableViewCellSelectionStyle::Default;
  bool selected_ = false, highlighted_ = false;
  TableViewCellEditingStyle editingStyle_ = TableViewCellEditingStyle::None;
  bool separator_ = true;
  float separatorInset_ = 15;
  Color separatorColor_ = colorFromRGB(0xc8c7cc);
};

}  // namespace plat
