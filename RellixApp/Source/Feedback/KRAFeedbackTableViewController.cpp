/*
 * Manages four fixed cells that are built once per loaded view and returned for their rows as they
 * are, not recycled. The two option cells keep their state as a checkmark: a tap flips it, copies
 * it into the shared report, refreshes the preview cell and reloads the table. The typed
 * description takes another path and stays in its text view until userDescription is called. All
 * four cells are created and released together, and methods that reach a cell from outside the
 * table first check that it exists.
 */
#include "RellixApp/Source/Feedback/KRAFeedbackTableViewController.h"

#include <algorithm>

#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "Model/Source/Implementation/Analytics/KRMFeedbackReport.h"
#include "Platform/UI/GestureRecognizer.h"
#include "Platform/UI/Layer.h"
#include "Platform/UI/TableView.h"

namespace {

// What the rows other than the preview take of the table's height, without
// and with the screenshot's row.
constexpr float kRowsAbovePreviewWithoutScreenshot = 140;
// Both sums follow kOptionRowHeight and must change with it: the description and the log switch
// take 2 x 70 = 140, and the screenshot row adds 70 to make 210.
constexpr float kRowsAbovePreviewWithScreenshot = 210;

// The accessory is the switch's state, with no separate flag in this controller; a tap reads it
// back from here.
bool isChecked(const plat::TableViewCell& cell) {
  return cell.accessoryType() == plat::TableViewCellAccessoryType::Checkmark;
}

void setChecked(plat::TableViewCell& cell, bool checked) {
  cell.setAccessoryType(checked ? plat::TableViewCellAccessoryType::Checkmark : plat::TableViewCellAccessoryType::None);
}

// loadView turns the table's separators off, so this border is what marks the edge of a row.
void addBorder(plat::TableViewCell& cell) {
  cell.layer()->setBorderWidth(KRAFeedbackTableViewController::kCellBorderWidth);
  cell.layer()->setBorderColor(KRAColorForRole(KRAColorRole::kraTextFieldBorder));
}

}  // namespace

std::shared_ptr<KRAFeedbackTableViewController> KRAFeedbackTableViewController::initWithFeedbackReport(
    std::shared_ptr<KRMFeedbackReport> report) {
  std::shared_ptr<KRAFeedbackTableViewController> c(new KRAFeedbackTableViewController());
  c->feedbackReport_ = std::move(report);
  return c;
}

std::string KRAFeedbackTableViewController::userDescription() const {
  // Without a loaded view there is no cell, and the description is empty.
  if (!feedbackTextInputViewCell_) return {};
  // The placeholder stands in the view's text while nothing was typed.
  const auto& view = feedbackTextInputViewCell_->textView();
  return view->isPlaceholderShowing() ? std::string() : view->text();
}

void KRAFeedbackTableViewController::refreshPreview() {
  // Does nothing before the cells exist. No update is lost, since a new preview cell fills itself
  // from the report.
  if (previewViewCell_) previewViewCell_->refreshPreview();
}

void KRAFeedbackTableViewController::hideKeyboard() {
  if (feedbackTextInputViewCell_) feedbackTextInputViewCell_->textView()->resignFirstResponder();
}

void KRAFeedbackTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  // Fully transparent, so that the colour of the view behind the table shows.
  table->setBackgroundColor(plat::Color{0, 0, 0, 0});
  table->setBackgroundView(nullptr);
  table->setSeparatorStyle(plat::TableViewCellSeparatorStyle::None);
  createTableCellViews();
  auto tap = plat::TapGestureRecognizer::tapGestureRecognizer();
  // With the default of cancelling touches, a recognised tap would be withheld from the rows and
  // the switches could not be toggled. The delegate's answer covers the other half, letting this
  // recogniser work beside the table's own.
  tap->setCancelsTouchesInView(false);
  tap->setDelegate(self<KRAFeedbackTableViewController>());
  // The table holds the recogniser and this controller holds the table, so a strong capture in the
  // action would form a cycle.
  std::weak_ptr<KRAFeedbackTableViewController> weak =
      weakSelf<KRAFeedbackTableViewController>();
  tap->addTarget_action([weak](plat::GestureRecognizer&) {
    if (auto self = weak.lock()) self->hideKeyboard();
  });
  table->addGestureRecognizer(tap);
}

void KRAFeedbackTableViewController::didUnloadView() {
  // All four go together: tableView_cellForRowAtIndexPath looks only at the first to decide
  // whether to build the whole set again.
  feedbackTextInputViewCell_.reset();
  shouldSendSystemDataTableViewCell_.reset();
  shouldSendScreenshotTableViewCell_.reset();
  previewViewCell_.reset();
  KRFTableViewController::didUnloadView();
}

std::shared_ptr<plat::TableViewCell> KRAFeedbackTableViewController::checkmarkedTableCellViewWithTitle_detail_value(
    const std::string& title, const std::string& detail, bool value) {
  // The subtitle style is what provides the detail label filled in below.
  auto cell = KRATableCellUtilities::kraButtonCellWithStyle_position_title(plat::TableViewCellStyle::Subtitle, 0, title);
  cell->detailTextLabel()->setNumberOfLines(kOptionDetailLines);
  cell->detailTextLabel()->setLineBreakMode(plat::LineBreakMode::WordWrap);
  cell->detailTextLabel()->setText(detail);
  setChecked(*cell, value);
  addBorder(*cell);
  return cell;
}

void KRAFeedbackTableViewController::createTableCellViews() {
  feedbackTextInputViewCell_ = KRAFeedbackTextInputCellView::init();
  addBorder(*feedbackTextInputViewCell_);
  const bool hasScreenshot = feedbackReport_ && feedbackReport_->screenshot();
  // The first checkmarks come from the report's own flags; without a report both switches start
  // unchecked.
  shouldSendSystemDataTableViewCell_ = checkmarkedTableCellViewWithTitle_detail_value(
      KRAStrings::stringForId(KRAStringId::feedback_send_system_data_title),
      KRAStrings::stringForId(KRAStringId::feedback_send_system_data_description),
      feedbackReport_ && feedbackReport_->shouldIncludeSystemData());
  shouldSendScreenshotTableViewCell_ = checkmarkedTableCellViewWithTitle_detail_value(
      KRAStrings::stringForId(KRAStringId::feedback_send_screenshot_title),
      KRAStrings::stringForId(KRAStringId::feedback_send_screenshot_description),
      feedbackReport_ && feedbackReport_->shouldIncludeScreenshot());
  // The cell is made even without a screenshot and then hidden, and its row gets height 0. Row
  // numbers therefore stay the same in both cases, and the preview remains row 3.
  shouldSendScreenshotTableViewCell_->setHidden(!hasScreenshot);
  previewViewCell_ = KRAFeedbackPreviewView::initWithFeedbackReport(feedbackReport_);
  previewViewCell_->setSelectionStyle(plat::TableViewCellSelectionStyle::Blue);
  addBorder(*previewViewCell_);
}

std::shared_ptr<plat::TableViewCell> KRAFeedbackTableViewController::tableView_cellForRowAtIndexPath(plat::TableView&,
                                                                                                   plat::IndexPath path) {
  // Returning the same objects each time is what lets reloadData run without losing the typed text
  // or the checkmarks.
  if (!feedbackTextInputViewCell_) createTableCellViews();
  switch (path.row) {
    case kDescriptionRow: return feedbackTextInputViewCell_;
    case kSystemDataRow: return shouldSendSystemDataTableViewCell_;
    case kScreenshotRow: return shouldSendScreenshotTableViewCell_;
    default: return previewViewCell_;
  }
}

float KRAFeedbackTableViewController::tableView_heightForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) {
  const bool hasScreenshot = feedbackReport_ && feedbackReport_->screenshot();
  switch (path.row) {
    case kDescriptionRow:
    case kSystemDataRow: return kOptionRowHeight;
    case kScreenshotRow: return hasScreenshot ? kOptionRowHeight : 0;
    default:
      // The preview takes what the other rows leave. A table 460 high gives it 460 - 140 = 320
      // without a screenshot and 460 - 210 = 250 with one. At 180 with a screenshot the result
      // would be -30, which the maximum turns into 0.
      return std::max(0.0f, table.bounds().size.height -
                                (hasScreenshot ? kRowsAbovePreviewWithScreenshot : kRowsAbovePreviewWithoutScreenshot));
  }
}

void KRAFeedbackTableViewController::tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&, plat::TableViewCell& cell,
                                                                               plat::IndexPath) {
  cell.setBackgroundColor(plat::Color{1, 1, 1, 1});
}

void KRAFeedbackTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) {
  // The description and preview rows are not switches, so selecting them changes nothing.
  if (path.row != kSystemDataRow && path.row != kScreenshotRow) return;
  table.deselectRowAtIndexPath_animated(path, false);
  if (!feedbackReport_) return;
  auto cell = path.row == kSystemDataRow ? shouldSendSystemDataTableViewCell_ : shouldSendScreenshotTableViewCell_;
  if (!cell) return;
  // The checkmark is flipped first and the report's flag is then set from it, so the two agree
  // after each tap. For example, a checked log row becomes unchecked, the report gets false, and
  // the refreshed preview drops its log section.
  setChecked(*cell, !isChecked(*cell));
  if (path.row == kSystemDataRow) {
    feedbackReport_->setShouldIncludeSystemData(isChecked(*cell));
  } else {
    feedbackReport_->setShouldIncludeScreenshot(isChecked(*cell));
  }
  // Must come after the flag is set, because the preview is built from the report and not from the
  // checkmark. For the screenshot row the text stays the same, and the layout this call requests
  // shows or hides the image.
  refreshPreview();
  table.reloadData();
}
