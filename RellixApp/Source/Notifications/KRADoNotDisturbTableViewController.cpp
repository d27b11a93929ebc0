/*
 * Lists the durations and applies the one the user taps. A tap records the row in pendingRow_,
 * redraws the rows concerned, cancels the earlier request and sends a new one through the model.
 * The answer clears pendingRow_, then closes the page or shows an alert that closes it. The detail
 * text is worked out from pendingRow_ each time, both when a cell is made and when it is updated
 * in place.
 */
#include "RellixApp/Source/Notifications/KRADoNotDisturbTableViewController.h"

#include <cstdio>

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableView.h"
#include "RellixApp/Source/Notifications/KRADoNotDisturbModel.h"

namespace {
// These two rows have titles of their own, so they must stay in step with the positions of 0 and 1
// in kDurationHours.
constexpr int kOffRow = 0;
constexpr int kOneHourRow = 1;
}  // namespace

std::shared_ptr<KRADoNotDisturbTableViewController> KRADoNotDisturbTableViewController::initWithModel(
    std::shared_ptr<KRADoNotDisturbModel> model) {
  std::shared_ptr<KRADoNotDisturbTableViewController> c(new KRADoNotDisturbTableViewController());
  c->model_ = std::move(model);
  return c;
}

// Leaving the page with a request still waiting cancels that request.
KRADoNotDisturbTableViewController::~KRADoNotDisturbTableViewController() { clearDndRequest(); }

// Row 3 holds 4 hours, so it gives 4 * 3600 = 14400. The largest product, 72 * 3600 = 259200, fits
// the int32_t it is computed in. An index outside the array gives 0.
double KRADoNotDisturbTableViewController::durationSecondsForRow(int row) {
  if (row < 0 || row >= static_cast<int>(kDurationHours.size())) return 0;
  return static_cast<double>(kDurationHours[static_cast<size_t>(row)] * kSecondsPerHour);
}

std::string KRADoNotDisturbTableViewController::titleForRow(int row) {
  if (row == kOffRow) return KRAStrings::stringForId(KRAStringId::snooze_notifications_item_off);
  if (row == kOneHourRow) return KRAStrings::stringForId(KRAStringId::snooze_notifications_item_one_hour);
  if (row < 0 || row >= static_cast<int>(kDurationHours.size())) return {};
  // The format's one argument is the count of hours.
  const std::string& format = KRAStrings::stringForId(KRAStringId::snooze_notifications_item_hours);
  const std::string hours = std::to_string(kDurationHours[static_cast<size_t>(row)]);
  const size_t at = format.find("%d");
  // Only the first "%d" is replaced, and at + 2 skips its two characters: row 5 puts "24" in that
  // place. A format without "%d" is returned unchanged.
  return at == std::string::npos ? format : format.substr(0, at) + hours + format.substr(at + 2);
}

void KRADoNotDisturbTableViewController::clearDndRequest() {
  if (dndRequest_) dndRequest_->cancel();
  dndRequest_.reset();
}

void KRADoNotDisturbTableViewController::viewDidLoad() {
  KRFTableViewController::viewDidLoad();
  auto table = tableView();
  table->setAllowsSelection(true);
  table->setRowHeight(kRowHeight);
  table->setBackgroundView(nullptr);
  table->setBackgroundColor(plat::Color{1, 1, 1, 1});
  table->setShowsVerticalScrollIndicator(false);
}

std::shared_ptr<plat::TableViewCell> KRADoNotDisturbTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  auto cell = table.dequeueReusableCellWithIdentifier(kCellReuseIdentifier);
  // What is the same for all rows is set once, when the cell is created. Both texts are set on
  // every call, because a reused cell still carries those of its former row.
  if (!cell) {
    cell = plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Value1, kCellReuseIdentifier);
    cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
    cell->detailTextLabel()->setFont(KRAFonts::fontForRole(KRAFontRole::kraSettingsDndOptionSubtitle));
  }
  cell->textLabel()->setText(titleForRow(path.row));
  cell->detailTextLabel()->setText(
      pendingRow_ == path.row ? KRAStrings::stringForId(KRAStringId::snooze_notifications_item_applying_setting_subtitle)
                              : std::string());
  return cell;
}

void KRADoNotDisturbTableViewController::updateDetailOfRow(int row) {
  // Without a loaded view or a cell for the row there is nothing to change;
  // tableView_cellForRowAtIndexPath reads pendingRow_ when it next fills the row.
  if (!isViewLoaded()) return;
  auto table = tableView();
  auto cell = table->cellForRowAtIndexPath(plat::IndexPath{0, row});
  if (!cell) return;
  cell->detailTextLabel()->setText(
      pendingRow_ == row ? KRAStrings::stringForId(KRAStringId::snooze_notifications_item_applying_setting_subtitle)
                         : std::string());
  cell->setNeedsLayout();
}

void KRADoNotDisturbTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  // pendingRow_ changes before the redraws, since updateDetailOfRow compares against it: the
  // former row then loses its text and the new one gains it. Tapping the same row again redraws it
  // once and sends its request anew.
  const std::optional<int> previous = pendingRow_;
  pendingRow_ = path.row;
  if (previous && *previous != path.row) updateDetailOfRow(*previous);
  updateDetailOfRow(path.row);
  // The old request has to be cancelled before the new one goes out, or its answer would clear the
  // new pendingRow_ and close the page early.
  clearDndRequest();
  if (!model_) return;
  std::weak_ptr<KRADoNotDisturbTableViewController> weak =
      weakSelf<KRADoNotDisturbTableViewController>();
  dndRequest_ = model_->doNotDisturbForDuration_completionHandler(durationSecondsForRow(path.row), [weak](int32_t code) {
    if (auto self = weak.lock()) self->requestDidFinishWithCode(code);
  });
}

void KRADoNotDisturbTableViewController::tableView_didDeselectRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  if (pendingRow_ == path.row) return;  // still applying: its text stays until it is answered
  updateDetailOfRow(path.row);
}

// The row is copied and pendingRow_ emptied before the redraw; otherwise updateDetailOfRow would
// write the applying text again. The request is let go without a cancel, as it has been answered.
void KRADoNotDisturbTableViewController::requestDidFinishWithCode(int32_t code) {
  dndRequest_.reset();
  const std::optional<int> row = pendingRow_;
  pendingRow_.reset();
  if (row) updateDetailOfRow(*row);
  if (code == 0) return closePage();
  // Held weakly, so an open alert does not keep the controller alive.
  std::weak_ptr<KRADoNotDisturbTableViewController> weak =
      weakSelf<KRADoNotDisturbTableViewController>();
  showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(KRAStringId::snooze_notifications_failed_title),
      KRAStrings::stringForId(KRAStringId::snooze_notifications_failed_message),
      KRAStrings::stringForId(KRAStringId::common_ok), {}, [weak](KRFAlertView&, int32_t) {
        if (auto self = weak.lock()) self->closePage();
      }));
}

void KRADoNotDisturbTableViewController::closePage() { removeViewControllerAnimated_completion(true, nullptr); }
