// The feedback table's own cells: the description input (a text view with
// a placeholder filling the cell) and the preview of everything the report
// will carry, with the screenshot at a quarter of its size in the top
// right corner when the report includes it.
//
// Main thread only.
#pragma once

#include <memory>
#include <string>

#include "Framework/Source/Text/KRFTextView.h"
#include "Platform/Text/AttributedString.h"
#include "Platform/UI/Label.h"
#include "Platform/UI/TableViewCell.h"
#include "Platform/UI/TextView.h"

class KRMFeedbackReport;

class KRAFeedbackTextInputCellView : public plat::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "KRAFeedbackTextInputCellView";
  static std::shared_ptr<KRAFeedbackTextInputCellView> init();
  const std::shared_ptr<KRFTextView>& textView() const { return textView_; }
  void layoutSubviews() override;

 protected:
  KRAFeedbackTextInputCellView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRFTextView> textView_;
};

class KRAFeedbackPreviewView : public plat::TableViewCell {
 public:
  static constexpr const char* kReuseIdentifier = "KRAFeedbackPreviewView";
  static constexpr float kScreenshotScale = 0.25f;
  static constexpr float kScreenshotInset = 5;
  static std::shared_ptr<KRAFeedbackPreviewView> initWithFeedbackReport(std::shared_ptr<KRMFeedbackReport> report);

  // What the report will carry, as the preview shows it.
  static plat::AttributedString previewTextForReport(const KRMFeedbackReport& report);
  void refreshPreview();
  const std::shared_ptr<plat::TextView>& previewTextView() const { return previewTextView_; }
  // Null when the report came without a screenshot.
  const std::shared_ptr<plat::ImageView>& screenShotPreview() const { return screenShotPreview_; }
  void layoutSubviews() override;

 protected:
  KRAFeedbackPreviewView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<KRMFeedbackReport> feedbackReport_;
  std::shared_ptr<plat::TextView> previewTextView_;
  std::shared_ptr<plat::ImageView> screenShotPreview_;
};
