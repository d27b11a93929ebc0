/*
 * Builds two table cells whose text views start with an empty frame and get their size in
 * layoutSubviews. The preview cell holds the same report object as the code that created it, and
 * the report's flags and logs change outside the cell. refreshPreview turns the report as it then
 * stands into text and asks for a new layout, so a change to the report does not show until that
 * call. The text and the image follow separate flags: previewTextForReport decides on the log
 * section, while layoutSubviews shows or hides the screenshot.
 */
#include "RellixApp/Source/Feedback/KRAFeedbackCells.h"

#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Model/Source/Implementation/Analytics/KRMFeedbackReport.h"
#include "Platform/Foundation/Date.h"
#include "Platform/Graphics/Image.h"

namespace {

// The short date with the long time (seconds and zone), as the report's
// time is shown.
constexpr const char* kTimestampTemplate = "Mdyyjmmssz";
const plat::Color kBlack{0, 0, 0, 1};
const plat::Color kDarkGrey{1.0f / 3, 1.0f / 3, 1.0f / 3, 1};

// Adds one section: the title on its own line, then the value and a blank line that sets it off
// from the next section. The value's look is a copy of the title's, so both share one font and
// differ only in colour.
void append(plat::AttributedString& text, const std::string& title, const std::string& value) {
  plat::TextAttributes titleLook;
  titleLook.font = KRAFonts::fontForRole(KRAFontRole::kraFeedbackPreviewCategoryTitle);
  titleLook.foregroundColor = kBlack;
  // No background colour: the preview's white shows through.
  plat::TextAttributes valueLook = titleLook;
  valueLook.foregroundColor = kDarkGrey;
  text.appendString_attributes(title + "\n", titleLook);
  text.appendString_attributes(value + "\n\n", valueLook);
}

}  // namespace

std::shared_ptr<KRAFeedbackTextInputCellView> KRAFeedbackTextInputCellView::init() {
  auto cell = make<KRAFeedbackTextInputCellView>(plat::RectMake(0, 0, 320, 70));
  cell->configure(plat::TableViewCellStyle::Default, kReuseIdentifier);
  cell->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  // The empty frame is a placeholder; layoutSubviews stretches the view over the cell once the
  // cell has its real size.
  cell->textView_ = KRFTextView::initWithFrame(plat::Rect{});
  cell->textView_->setPlaceholder(KRAStrings::stringForId(KRAStringId::feedback_description_placeholder));
  cell->textView_->setFont(KRAFonts::fontForRole(KRAFontRole::kraFeedbackPreviewCategoryText));
  cell->textView_->setTextColor(KRAColorForRole(KRAColorRole::kraTextFieldText));
  cell->contentView()->addSubview(cell->textView_);
  return cell;
}

void KRAFeedbackTextInputCellView::layoutSubviews() {
  // The base layout runs first because the next line reads the content view's bounds as that
  // layout leaves them.
  plat::TableViewCell::layoutSubviews();
  textView_->setFrame(contentView()->bounds());
}

std::shared_ptr<KRAFeedbackPreviewView> KRAFeedbackPreviewView::initWithFeedbackReport(
    std::shared_ptr<KRMFeedbackReport> report) {
  auto cell = make<KRAFeedbackPreviewView>(plat::RectMake(0, 0, 320, 200));
  cell->configure(plat::TableViewCellStyle::Default, kReuseIdentifier);
  cell->setBackgroundColor(plat::Color{1, 1, 1, 1});
  cell->feedbackReport_ = std::move(report);
  cell->previewTextView_ = plat::TextView::textViewWithFrame(plat::Rect{});
  cell->previewTextView_->setEditable(false);
  cell->previewTextView_->setBackgroundColor(plat::Color{1, 1, 1, 1});
  cell->contentView()->addSubview(cell->previewTextView_);
  cell->refreshPreview();
  // The image view is created only here, so a report without a screenshot leaves
  // screenShotPreview_ null for the life of the cell, and layoutSubviews relies on that. The
  // include flag is not looked at yet: the view exists even while the flag is off, so switching it
  // on later needs only a layout.
  if (cell->feedbackReport_ && cell->feedbackReport_->screenshot()) {
    cell->screenShotPreview_ = plat::ImageView::imageViewWithImage(cell->feedbackReport_->screenshot(), 1);
    cell->previewTextView_->addSubview(cell->screenShotPreview_);
  }
  return cell;
}

plat::AttributedString KRAFeedbackPreviewView::previewTextForReport(const KRMFeedbackReport& report) {
  plat::AttributedString text;
  plat::TextAttributes heading;
  heading.font = KRAFonts::fontForRole(KRAFontRole::kraFeedbackPreviewTitle);
  heading.foregroundColor = kBlack;
  text.appendString_attributes(KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_description) + "\n",
                               heading);
  append(text, KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_application_version),
         report.bundleVersion());
  append(text, KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_device_model), report.deviceModel());
  append(text, KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_os_version), report.osVersion());
  // An empty address drops the whole section, so no title stands without a value.
  if (!report.userEmail().empty())
    append(text, KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_email_address), report.userEmail());
  append(text, KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_time),
         KRADateUtilities::stringWithDateFormatTemplate(plat::Date::dateWithTimeIntervalSince1970(report.timestamp()),
                                                        kTimestampTemplate));
  const auto logs = report.logContents();
  // The log section needs three things: the switch on, logs present and logs not empty. Until the
  // logs have loaded the preview simply lacks the section, and a later refreshPreview adds it.
  if (report.shouldIncludeSystemData() && logs && !logs->empty())
    append(text, KRAStrings::stringForId(KRAStringId::feedback_preview_category_title_system_log), *logs);
  return text;
}

void KRAFeedbackPreviewView::refreshPreview() {
  if (!feedbackReport_) return;
  previewTextView_->setAttributedText(previewTextForReport(*feedbackReport_));
  // The screenshot's flag does not affect the text, only what layoutSubviews does. Without this
  // request, toggling the screenshot would leave the image as it was.
  setNeedsLayout();
}

void KRAFeedbackPreviewView::layoutSubviews() {
  plat::TableViewCell::layoutSubviews();
  const plat::Rect b = bounds();
  previewTextView_->setFrame(b);
  if (!screenShotPreview_) return;
  const bool shown = feedbackReport_ && feedbackReport_->shouldIncludeScreenshot();
  screenShotPreview_->setHidden(!shown);
  if (!shown) return;
  // The report is not null here, since shown requires it. The screenshot is used without a check
  // because the image view was made from it, so the report must keep its screenshot as long as
  // this cell lives.
  const plat::Size size = feedbackReport_->screenshot()->size();
  const float width = size.width * kScreenshotScale, height = size.height * kScreenshotScale;
  // Placed from the right edge. A 640 by 960 screenshot scales to 160 by 240, and in a cell 320
  // wide it starts at x = 320 - 5 - 160 = 155 and y = 5.
  screenShotPreview_->setFrame(plat::RectMake(b.size.width - kScreenshotInset - width, kScreenshotInset, width, height));
}
