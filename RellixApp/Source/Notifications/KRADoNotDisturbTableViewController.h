// The do-not-disturb choices: off, then 1, 2, 4, 8, 24 and 72 hours. A
// chosen row shows that it is being applied until the server answers; a
// new choice cancels the one still waiting (the user client sends them in
// order, so the last choice is the one that stays). Accepted, the page
// closes; refused, an alert says so and its button closes the page.
//
// Main thread only; the model answers on the main queue.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>

#include "Framework/Source/Tables/KRFTableViewController.h"

class KRCAsyncRequest;
class KRADoNotDisturbModel;

class KRADoNotDisturbTableViewController : public KRFTableViewController {
 public:
  static constexpr const char* kCellReuseIdentifier = "DoNotDisturbViewCell";
  static constexpr float kRowHeight = 55;
  // The hours of each row; 0 ends do not disturb.
  static constexpr std::array<int32_t, 7> kDurationHours = {0, 1, 2, 4, 8, 24, 72};
  static constexpr int32_t kSecondsPerHour = 3600;

  static std::shared_ptr<KRADoNotDisturbTableViewController> initWithModel(std::shared_ptr<KRADoNotDisturbModel> model);
  ~KRADoNotDisturbTableViewController() override;

  // The row's duration in seconds, as sent.
  static double durationSecondsForRow(int row);
  static std::string titleForRow(int row);
  // The row whose request still waits for the server, if any.
  std::optional<int> pendingRow() const { return pendingRow_; }
  bool hasPendingRequest() const { return dndRequest_ != nullptr; }
  void clearDndRequest();

  void viewDidLoad() override;
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return static_cast<int>(kDurationHours.size()); }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath) override { return kRowHeight; }
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  void tableView_didDeselectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;

 protected:
  KRADoNotDisturbTableViewController() = default;

 private:
  void updateDetailOfRow(int row);
  void requestDidFinishWithCode(int32_t code);
  void closePage();

  std::shared_ptr<KRADoNotDisturbModel> model_;
  std::shared_ptr<KRCAsyncRequest> dndRequest_;
  std::optional<int> pendingRow_;
};
