// Table views: rows in sections from a data source, laid out down a scroll
// view. Only the rows on screen have cells; a cell that scrolls away goes
// back to the pool of its identifier for the data source to dequeue.
// Section headers of a plain table stay at the top while their section
// passes. A new width asks for the rows' heights again. Batch updates
// (inserts, deletes, reloads, moves of rows and sections) are checked
// against the data source's new counts and move the cells on screen to
// their new places, fading rows in and out; counts that do not add up are
// logged and the table reloads instead.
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
#include "Platform/UI/Button.h"
#include "Platform/UI/TableSectionIndexView.h"
#include "Platform/UI/TableViewCell.h"

namespace plat {

class TableView;

inline constexpr float kTableViewAutomaticDimension = -1;

class TableViewDataSource {
 public:
  virtual ~TableViewDataSource() = default;
  virtual int numberOfSectionsInTableView(TableView&) { return 1; }
  virtual int tableView_numberOfRowsInSection(TableView& table, int section) = 0;
  virtual std::shared_ptr<TableViewCell> tableView_cellForRowAtIndexPath(TableView& table, IndexPath path) = 0;
  virtual std::string tableView_titleForHeaderInSection(TableView&, int) { return {}; }
  virtual std::string tableView_titleForFooterInSection(TableView&, int) { return {}; }
  // Editing: a row that can be edited shows its delete button when swiped
  // left (on the desktop also after a right click or the Delete key on the
  // selected row); pressing the button commits the delete.
  virtual bool tableView_canEditRowAtIndexPath(TableView&, IndexPath) { return false; }
  virtual void tableView_commitEditingStyle_forRowAtIndexPath(TableView&, TableViewCellEditingStyle, IndexPath) {}
  // Empty: the platform's own "Delete".
  virtual std::string tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(TableView&, IndexPath) { return {}; }
  // The section index along the right edge: its titles (none: no index)
  // and the section a title at an index shows.
  virtual std::vector<std::string> sectionIndexTitlesForTableView(TableView&) { return {}; }
  virtual int tableView_sectionForSectionIndexTitle_atIndex(TableView&, const std::string&, int index) { return index; }
};

class TableViewDelegate : public ScrollViewDelegate {
 public:
  // kTableViewAutomaticDimension: the table's own height.
  virtual float tableView_heightForRowAtIndexPath(TableView&, IndexPath) { return kTableViewAutomaticDimension; }
  virtual float tableView_heightForHeaderInSection(TableView&, int) { return kTableViewAutomaticDimension; }
  virtual float tableView_heightForFooterInSection(TableView&, int) { return kTableViewAutomaticDimension; }
  virtual std::shared_ptr<View> tableView_viewForHeaderInSection(TableView&, int) { return nullptr; }
  virtual std::shared_ptr<View> tableView_viewForFooterInSection(TableView&, int) { return nullptr; }
  virtual void tableView_willDisplayCell_forRowAtIndexPath(TableView&, TableViewCell&, IndexPath) {}
  virtual void tableView_didEndDisplayingCell_forRowAtIndexPath(TableView&, TableViewCell&, IndexPath) {}
  virtual bool tableView_shouldHighlightRowAtIndexPath(TableView&, IndexPath) { return true; }
  // The row to select instead, or none to select nothing.
  virtual std::optional<IndexPath> tableView_willSelectRowAtIndexPath(TableView&, IndexPath path) { return path; }
  virtual void tableView_didSelectRowAtIndexPath(TableView&, IndexPath) {}
  virtual void tableView_didDeselectRowAtIndexPath(TableView&, IndexPath) {}
  virtual TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(TableView&, IndexPath) {
    return TableViewCellEditingStyle::Delete;
  }
};

enum class TableViewStyle { Plain, Grouped };
enum class TableViewRowAnimation { Fade, Right, Left, Top, Bottom, None, Middle, Automatic = 100 };
enum class TableViewScrollPosition { None, Top, Middle, Bottom };
enum class TableViewCellSeparatorStyle { None, SingleLine };

class TableView : public ScrollView {
 public:
  static std::shared_ptr<TableView> tableViewWithFrame_style(Rect frame, TableViewStyle style);
  const char* appearanceKind() const override { return "TableView"; }
  TableViewStyle style() const { return style_; }

  std::shared_ptr<TableViewDataSource> dataSource() const { return dataSource_.lock(); }
  void setDataSource(const std::weak_ptr<TableViewDataSource>& source);
  std::shared_ptr<TableViewDelegate> tableDelegate() const { return tableDelegate_.lock(); }
  void setDelegate(const std::weak_ptr<ScrollViewDelegate>& delegate) override;

  float rowHeight() const { return rowHeight_; }
  void setRowHeight(float height);
  float sectionHeaderHeight() const { return headerHeight_; }
  void setSectionHeaderHeight(float height);
  float sectionFooterHeight() const { return footerHeight_; }
  void setSectionFooterHeight(float height);
  std::shared_ptr<View> tableHeaderView() const { return tableHeader_; }
  void setTableHeaderView(const std::shared_ptr<View>& view);
  std::shared_ptr<View> tableFooterView() const { return tableFooter_; }
  void setTableFooterView(const std::shared_ptr<View>& view);
  // Fills the table's visible area behind the rows.
  std::shared_ptr<View> backgroundView() const { return backgroundView_; }
  void setBackgroundView(const std::shared_ptr<View>& view);

  // The row showing its delete button, if any.
  std::optional<IndexPath> indexPathForEditingRow() const { return editingRow_; }
  // Shows the delete button of the row when the data source lets it be
  // edited; false when it does not.
  bool beginEditingRowAtIndexPath(IndexPath path);
  void endEditingRow();
  // Presses the delete button shown (the data source commits the delete).
  void commitEditingRow();
  // A right click on a row shows its delete button.
  void secondaryClickAtPoint(Point point);
  bool handleKeyCommand(const std::string& key);
  TableViewCellSeparatorStyle separatorStyle() const { return separatorStyle_; }
  void setSeparatorStyle(TableViewCellSeparatorStyle style);
  Color separatorColor() const { return separatorColor_; }
  void setSeparatorColor(Color color);
  bool allowsSelection() const { return allowsSelection_; }
  void setAllowsSelection(bool allows) { allowsSelection_ = allows; }
  bool allowsMultipleSelection() const { return allowsMultipleSelection_; }
  void setAllowsMultipleSelection(bool allows) { allowsMultipleSelection_ = allows; }

  // Cells by identifier: a registered maker makes one when the pool is
  // empty (dequeue with a path); without a path only the pool answers.
  using CellMaker = std::function<std::shared_ptr<TableViewCell>(const std::string& reuseIdentifier)>;
  void registerClass_forCellReuseIdentifier(CellMaker maker, const std::string& reuseIdentifier);
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier(const std::string& reuseIdentifier);
  std::shared_ptr<TableViewCell> dequeueReusableCellWithIdentifier_forIndexPath(const std::string& reuseIdentifier,
                                                                               IndexPath path);

  void reloadData();
  void beginUpdates();
  void endUpdates();
  void insertRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void deleteRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void reloadRowsAtIndexPaths_withRowAnimation(const std::vector<IndexPath>& paths, TableViewRowAnimation animation);
  void moveRowAtIndexPath_toIndexPath(IndexPath from, IndexPath to);
  void insertSections_withRowAnimation(const std::vector<int>& sections, TableViewRowAnimation animation);
  void deleteSections_withRowAnimation(const std::vector<int>& sections, TableViewRowAnimation animation);
  void reloadSections_withRowAnimation(const std::vector<int>& sections, TableViewRowAnimation animation);

  int numberOfSections() const { return static_cast<int>(sections_.size()); }
  int numberOfRowsInSection(int section) const;
  Rect rectForSection(int section) const;
  Rect rectForHeaderInSection(int section) const;
  Rect rectForRowAtIndexPath(IndexPath path) const;
  std::optional<IndexPath> indexPathForRowAtPoint(Point point) const;
  std::vector<IndexPath> indexPathsForRowsInRect(Rect rect) const;
  std::vector<IndexPath> indexPathsForVisibleRows() const;
  std::vector<std::shared_ptr<TableViewCell>> visibleCells() const;
  // The cell on screen for the row (null when it has none now).
  std::shared_ptr<TableViewCell> cellForRowAtIndexPath(IndexPath path) const;
  std::optional<IndexPath> indexPathForCell(const std::shared_ptr<TableViewCell>& cell) const;
  // The header view shown for a section now (null when off screen).
  std::shared_ptr<View> headerViewForSection(int section) const;
  void scrollToRowAtIndexPath_atScrollPosition_animated(IndexPath path, TableViewScrollPosition position, bool animated);

  std::optional<IndexPath> indexPathForSelectedRow() const;
  // The section index, when the data source gives titles (after reloadData).
  std::shared_ptr<TableSectionIndexView> sectionIndexView() const { return sectionIndexView_; }
  void setSectionIndexColor(Color color);
  void setSectionIndexTrackingBackgroundColor(std::optional<Color> color);
  // Shows the section that the index title at `index` stands for.
  void scrollToSectionIndexTitleAtIndex(int index);
  std::vector<IndexPath> indexPathsForSelectedRows() const { return {selected_.begin(), selected_.end()}; }
  void selectRowAtIndexPath_animated_scrollPosition(std::optional<IndexPath> path, bool animated,
                                                    TableViewScrollPosition position);
  void deselectRowAtIndexPath_animated(IndexPath path, bool animated);

  void layoutSubviews() override;

 protected:
  TableView() = default;
  friend class View;
  // The set-up of a new table; subclasses made with View::make call it.
  void configureTableView(TableViewStyle style);

 private:
  struct Section {
    float top = 0;  // y of the header's top
    float header = 0, footer = 0;
    std::vector<float> rows;
    std::vector<float> rowTops;  // from `top`
    float height() const;
  };
  struct Update {
    enum Kind { InsertRows, DeleteRows, ReloadRows, MoveRow, InsertSections, DeleteSections, ReloadSections } kind;
    std::vector<IndexPath> paths;
    std::vector<int> sections;
    IndexPath to;
    TableViewRowAnimation animation = TableViewRowAnimation::Automatic;
  };
  void rebuild();
  bool needsRebuild() const { return !loaded_ || bounds().size.width != laidOutWidth_; }
  void queue(Update update);
  void apply(const std::vector<Update>& updates);
  void recycle(const std::shared_ptr<TableViewCell>& cell);
  void handleTap(GestureRecognizer& tap);
  std::shared_ptr<View> makeHeader(int section);
  void styleCell(TableViewCell& cell, IndexPath path);

  TableViewStyle style_ = TableViewStyle::Plain;
  std::weak_ptr<TableViewDataSource> dataSource_;
  std::weak_ptr<TableViewDelegate> tableDelegate_;
  float rowHeight_ = 44, headerHeight_ = 22, footerHeight_ = 22;
  std::shared_ptr<View> tableHeader_, tableFooter_;
  TableViewCellSeparatorStyle separatorStyle_ = TableViewCellSeparatorStyle::SingleLine;
  Color separatorColor_ = colorFromRGB(0xc8c7cc);
  bool allowsSelection_ = true, allowsMultipleSelection_ = false;
  std::vector<Section> sections_;
  std::map<IndexPath, std::shared_ptr<TableViewCell>> visible_;
  std::map<int, std::shared_ptr<View>> headers_;
  std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> pool_;
  std::map<std::string, CellMaker> makers_;
  std::vector<IndexPath> selected_;
  int updateDepth_ = 0;
  std::vector<Update> pending_;
  bool loaded_ = false;
  // The width the rows were laid out at: a row's height may follow the
  // width (wrapped text, fitted photos), so a new width lays them out again.
  float laidOutWidth_ = 0;
  std::shared_ptr<View> backgroundView_;
  std::optional<IndexPath> editingRow_;
  std::shared_ptr<Button> deleteButton_;
  float swipeStartX_ = 0;
  bool swiping_ = false;
  void layoutDeleteButton();
  void handleSwipe(PanGestureRecognizer& pan);
  std::shared_ptr<PanGestureRecognizer> swipe_;
  void reloadSectionIndex();
  std::shared_ptr<TableSectionIndexView> sectionIndexView_;
  std::optional<Color> sectionIndexColor_, sectionIndexTrackingBackgroundColor_;
};

}  // namespace plat
