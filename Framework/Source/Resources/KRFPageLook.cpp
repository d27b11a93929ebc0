/*
 * Copies resolved look settings into the class-wide setters of the framework's classes. For each
 * setting the code asks the look for the rows under a receiver and setting name, mostly through
 * last(), and calls the matching static setter if the row has the values it needs. A setting
 * without a usable row is skipped, leaving the class as it was. The look must have been filled by
 * setupProductSettings() first, since an empty one makes this whole pass do nothing.
 */
#include "Framework/Source/Resources/KRFPageLook.h"

#include "Framework/Source/Controls/KRFActivityIndicator.h"
#include "Framework/Source/Controls/KRFArrowView.h"
#include "Framework/Source/Controls/KRFArrowedButton.h"
#include "Framework/Source/Photos/KRFAvatarHorizontalFilmstrip.h"
#include "Framework/Source/Photos/KRFAvatarView.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationPageViewController.h"
#include "Framework/Source/Photos/KRFPhotoPickerViewController.h"
#include "Framework/Source/Photos/KRFPhotoView.h"
#include "Framework/Source/Tables/KRFPullToRefreshTableView.h"
#include "Framework/Source/Text/KRFStyledLabel.h"
#include "Framework/Source/Controls/KRFTextField.h"

namespace {

// The values of the last row for the setting, or none.
std::vector<KRFLookValue> last(const KRFProductLook& look, const char* receiver, const char* setting) {
  // When a setting has several rows the last in table order wins. The result is a copy, so it may
  // outlive the rows. An empty result means either no row or a row whose values were all of kind
  // None, so one test for emptiness covers both.
  auto rows = look.valuesFor(receiver, setting);
  return rows.empty() ? std::vector<KRFLookValue>{} : rows.back();
}

}  // namespace

void KRFApplyProductLookToPages(const KRFProductLook& look) {
  // Both strings must match the table's receiver and setting exactly; a misspelt one finds no row
  // and the setting is silently skipped. A colour has no unset state to test here, so a row that
  // is present is applied with whatever colour it holds.
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarColor:"); !v.empty())
    KRFNavigationPageViewController::setNavigationBarColor(v[0].color);
  // A font whose role name was not found stays null in the resolved value; testing for that keeps
  // the class's present font.
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleFont:"); !v.empty() && v[0].font)
    KRFNavigationPageViewController::setNavigationBarTitleFont(v[0].font);
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleColor:"); !v.empty())
    KRFNavigationPageViewController::setNavigationBarTitleColor(v[0].color);
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleLandscapeFont:"); !v.empty() && v[0].font)
    KRFNavigationPageViewController::setNavigationBarTitleLandscapeFont(v[0].font);
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleShadowColor:"); !v.empty())
    KRFNavigationPageViewController::setNavigationBarTitleShadowColor(v[0].color);
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleShadowOffset:"); !v.empty())
    KRFNavigationPageViewController::setNavigationBarTitleShadowOffset(plat::Size{});  // the table knows only a zero offset
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleVerticalOffset:"); !v.empty())
    KRFNavigationPageViewController::setNavigationBarTitleVerticalOffset(v[0].number);
  // Two values are required because None values are dropped when the rows are resolved: a row with
  // just one image has size 1, and v[1] would be out of range.
  if (auto v = last(look, "KRFContentNavigationPageViewController", "setCancelImage:highlightedImage:"); v.size() == 2)
    KRFContentNavigationPageViewController::setCancelImage_highlightedImage(v[0].image, v[1].image);
  if (auto v = last(look, "KRFRefreshableContentNavigationPageViewController", "setRefreshImage:"); !v.empty())
    KRFRefreshableContentNavigationPageViewController::setRefreshImage(v[0].image);
  if (auto v = last(look, "KRFArrowedButton", "setDownArrowImage:"); !v.empty()) KRFArrowedButton::setDownArrowImage(v[0].image);
  // One row per avatar type.
  for (const auto& v : look.valuesFor("KRFAvatarView", "setDefaultImage:forAvatarType:"))
    if (v.size() == 2) KRFAvatarView::setDefaultImage_forAvatarType(v[0].image, v[1].id);
  // The table's name for the setting differs from the setter's here: setPlaceholderColor: goes to
  // the class-wide setAppearancePlaceholderColor().
  if (auto v = last(look, "KRFTextField", "setPlaceholderColor:"); !v.empty())
    KRFTextField::setAppearancePlaceholderColor(v[0].color);
  if (auto v = last(look, "KRFTextField", "setPlaceholderFont:"); !v.empty() && v[0].font)
    KRFTextField::setAppearancePlaceholderFont(v[0].font);
  if (auto v = last(look, "KRFActivityIndicator", "setGreenCircleImage:"); !v.empty())
    KRFActivityIndicator::setGreenCircleImage(v[0].image);
  // Without it a photo that failed to load showed nothing at all.
  if (auto v = last(look, "KRFPhotoView", "setErrorImage:"); !v.empty()) KRFPhotoView::setErrorImage(v[0].image);
  // The "+N" badge of an avatar strip made afterwards starts with this image.
  if (auto v = last(look, "KRFAvatarHorizontalFilmstrip", "setOverflowPersonImage:"); !v.empty())
    KRFAvatarHorizontalFilmstrip::setOverflowPersonImage(v[0].image);
  // The second value is a direction, with id as its vertical and second as its horizontal part.
  // Both are narrowed from 32 to 16 bits, so they must lie in 0 to 65535 to arrive unchanged.
  if (auto v = last(look, "KRFArrowView", "setImage:forArrowDirection:"); v.size() == 2)
    KRFArrowView::setImage_forArrowDirection(
        v[0].image, KRFLayoutDirection{static_cast<uint16_t>(v[1].id), static_cast<uint16_t>(v[1].second)});
  if (auto v = last(look, "KRFPullToRefreshTableView", "setPullArrowImage:"); !v.empty())
    KRFPullToRefreshTableView::setPullArrowImage(v[0].image);
  if (auto v = last(look, "KRFPullToRefreshTableView", "setBackgroundColor:"); !v.empty())
    KRFPullToRefreshTableView::setClassBackgroundColor(v[0].color);
  // A string value that matched no string id arrives as empty text and is still set.
  if (auto v = last(look, "KRFPhotoPickerViewController", "setActionSheetTakePhotoTitle:"); !v.empty())
    KRFPhotoPickerViewController::setActionSheetTakePhotoTitle(v[0].text);
  if (auto v = last(look, "KRFPhotoPickerViewController", "setActionSheetChoosePhotoTitle:"); !v.empty())
    KRFPhotoPickerViewController::setActionSheetChoosePhotoTitle(v[0].text);
  if (auto v = last(look, "KRFPhotoPickerViewController", "setActionSheetCancelTitle:"); !v.empty())
    KRFPhotoPickerViewController::setActionSheetCancelTitle(v[0].text);
  if (auto v = last(look, "KRFPhotoPreviewViewController", "setConfirmImage:highlightedImage:"); v.size() == 2)
    KRFPhotoPreviewViewController::setConfirmImage_highlightedImage(v[0].image, v[1].image);
  if (auto v = last(look, "KRFPhotoPreviewViewController", "setCancelImage:highlightedImage:"); v.size() == 2)
    KRFPhotoPreviewViewController::setCancelImage_highlightedImage(v[0].image, v[1].image);
  if (auto v = last(look, "KRFPhotoPreviewViewController", "setPreviewTitle:"); !v.empty())
    KRFPhotoPreviewViewController::setPreviewTitle(v[0].text);
  // Links in messages take the product's colours, not the label's defaults.
  if (auto v = last(look, "KRFStyledLabel", "setHighlightedLinkBackgroundColor:"); !v.empty())
    KRFStyledLabel::setAppearanceHighlightedLinkBackgroundColor(v[0].color);
  if (auto v = last(look, "KRFStyledLabel", "setLinkColor:"); !v.empty()) KRFStyledLabel::setAppearanceLinkColor(v[0].color);
}
