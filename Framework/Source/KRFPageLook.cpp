/*
 * Copies settings from a product look into class-wide defaults of the framework's pages and
 * controls. Each setting is looked up by receiver and setter name, and its values are passed to
 * the matching static setter. A setting without a usable row is skipped, which leaves that class's
 * current default in place.
 */
#include "Framework/Source/KRFPageLook.h"

#include "Framework/Source/KRFActivityIndicator.h"
#include "Framework/Source/KRFArrowedButton.h"
#include "Framework/Source/KRFAvatarView.h"
#include "Framework/Source/KRFContentNavigationPageViewController.h"
#include "Framework/Source/KRFNavigationPageViewController.h"
#include "Framework/Source/KRFPhotoView.h"
#include "Framework/Source/KRFTextField.h"

namespace {

// The values of the last row for the setting, or none.
std::vector<KRFLookValue> last(const KRFProductLook& look, const char* receiver, const char* setting) {
  // When a setting has several rows the last one wins: with rows A and B, B is returned. An empty
  // result means no row, so callers must test it before reading v[0]. The row is returned by
  // value, as rows ends with this call.
  auto rows = look.valuesFor(receiver, setting);
  return rows.empty() ? std::vector<KRFLookValue>{} : rows.back();
}

}  // namespace

void KRFApplyProductLookToPages(const KRFProductLook& look) {
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarColor:"); !v.empty())
    KRFNavigationPageViewController::setNavigationBarColor(v[0].color);
  // Fonts need a second test: a row may exist while its font is null, and then the current font
  // stays.
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleFont:"); !v.empty() && v[0].font)
    KRFNavigationPageViewController::setNavigationBarTitleFont(v[0].font);
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleColor:"); !v.empty())
    KRFNavigationPageViewController::setNavigationBarTitleColor(v[0].color);
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleLandscapeFont:"); !v.empty() && v[0].font)
    KRFNavigationPageViewController::setNavigationBarTitleLandscapeFont(v[0].font);
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleShadowColor:"); !v.empty())
    KRFNavigationPageViewController::setNavigationBarTitleShadowColor(v[0].color);
  // The row only acts as a switch here; its value is not read.
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleShadowOffset:"); !v.empty())
    KRFNavigationPageViewController::setNavigationBarTitleShadowOffset(plat::Size{});  // the table knows only a zero offset
  if (auto v = last(look, "KRFNavigationPageViewController", "setNavigationBarTitleVerticalOffset:"); !v.empty())
    KRFNavigationPageViewController::setNavigationBarTitleVerticalOffset(v[0].number);
  // The setter takes two arguments, so only a row of exactly two values counts: the normal image
  // first, the highlighted one second.
  if (auto v = last(look, "KRFContentNavigationPageViewController", "setCancelImage:highlightedImage:"); v.size() == 2)
    KRFContentNavigationPageViewController::setCancelImage_highlightedImage(v[0].image, v[1].image);
  if (auto v = last(look, "KRFRefreshableContentNavigationPageViewController", "setRefreshImage:"); !v.empty())
    KRFRefreshableContentNavigationPageViewController::setRefreshImage(v[0].image);
  if (auto v = last(look, "KRFArrowedButton", "setDownArrowImage:"); !v.empty()) KRFArrowedButton::setDownArrowImage(v[0].image);
  // One row per avatar type.
  for (const auto& v : look.valuesFor("KRFAvatarView", "setDefaultImage:forAvatarType:"))
    if (v.size() == 2) KRFAvatarView::setDefaultImage_forAvatarType(v[0].image, v[1].id);
  // These go into the appearance store that KRFTextField::initWithFrame reads, so only fields
  // created afterwards pick them up.
  if (auto v = last(look, "KRFTextField", "setPlaceholderColor:"); !v.empty())
    KRFTextField::setAppearancePlaceholderColor(v[0].color);
  if (auto v = last(look, "KRFTextField", "setPlaceholderFont:"); !v.empty() && v[0].font)
    KRFTextField::setAppearancePlaceholderFont(v[0].font);
  if (auto v = last(look, "KRFActivityIndicator", "setGreenCircleImage:"); !v.empty())
    KRFActivityIndicator::setGreenCircleImage(v[0].image);
  // Without it a photo that failed to load showed nothing at all.
  if (auto v = last(look, "KRFPhotoView", "setErrorImage:"); !v.empty()) KRFPhotoView::setErrorImage(v[0].image);
}
