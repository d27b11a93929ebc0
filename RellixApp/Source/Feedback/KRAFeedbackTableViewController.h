// The feedback table: one section of four rows, the description, the
// switch for the logs, the switch for the screenshot (hidden when there
// is none) and the preview, which takes the rest of the table's height.
// Toggling a switch sets the report's flag and rebuilds the preview; a tap
// anywhere closes the keyboard without taking the tap from the rows.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Platform/UI/GestureRecognizer.h"
#include "RellixApp/Source/Feedback/KRAFeedbackCells.h"

class KRMFeedbackReport;

class KRAFeedbackTableViewController : public KRFTableViewController, public plat::GestureRecognizerDelegate {
 public:
  enum Row : int { kDescriptionRow = 0, kSystemDataRow = 1, kScreenshotRow = 2, kPreviewRow = 3, kRowCount = 4 };
  static constexpr float kOptionRowHeight = 70;
  static constexpr int kOptionDetailLines = 2;
  static constexpr float kCellBorderWidth = 1;

  static std::shared_ptr<KRAFeedbackTableViewController> initWithFeedbackReport(std::shared_ptr<KRMFeedbackReport> report);

  std::string userDescription() const;
  void refreshPreview();
  void hideKeyboard();
  const std::shared_ptr<KRMFeedbackReport>& feedbackReport() const { return feedbackReport_; }
  // The cells, while the view is loaded.
  const std::shared_ptr<KRAFeedbackTextInputCellView>& descriptionCell() const { return feedbackTextInputViewCell_; }
  const std::shared_ptr<plat::TableViewCell>& systemDataCell() const { return shouldSendSystemDataTableViewCell_; }
  const std::shared_ptr<plat::TableViewCell>& screenshotCell() const { return shouldSendScreenshotTableViewCell_; }
  const std::shared_ptr<KRAFeedbackPreviewView>& previewCell() const { return previewViewCell_; }

  void loadView() override;
  void didUnloadView() override;
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return kRowCount; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  void tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&, plat::TableViewCell& cell, plat::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  // The keyboard's tap recognises beside the table's own, so that the tap
  // still reaches the row.
  bool gestureRecognizer_shouldRecognizeSimultaneouslyWithGestureRecognizer(plat::GestureRecognizer&,
                                                                            plat::GestureRecognizer&) override {
    return true;
  }

 protected:
  KRAFeedbackTableViewController() = default;

 private:
  void createTableCellViews();
  static std::shared_ptr<plat::TableViewCell> checkmarkedTableCellViewWithTitle_detail_value(const std::string& title,
                                                                                          const std::string& detail,
                                                                                          bool value);
  std::shared_ptr<KRMFeedbackReport> feedbackReport_;
  std::shared_ptr<KRAFeedbackTextInputCellView> feedbackTextInputViewCell_;
  std::shared_ptr<plat::TableViewCell> shouldSendSystemDataTableViewCell_, shouldSendScreenshotTableViewCell_;
  std::shared_ptr<KRAFeedbackPreviewView> previewViewCell_;
};
