/*
 * Fills a navigation item with a back button and a title that can gain a second row with the entry
 * count. Creation and setEntitiesCount() both end in updateNavigationTitle(), which works from the
 * bar's current title and the stored count.
 */
#include "RellixApp/Source/People/KRAEntitiesNavigationItem.h"

#include "Framework/Source/Controls/KRFDirectionalLayout.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Platform/UI/Label.h"

namespace {
constexpr int32_t kBackIconId = 10;
constexpr float kTwoRowGap = -4;
}  // namespace

std::shared_ptr<KRAEntitiesNavigationItem> KRAEntitiesNavigationItem::initWithTitle_forViewController(
    const std::string& title, const std::weak_ptr<KRFViewController>& viewController) {
  std::shared_ptr<KRAEntitiesNavigationItem> item(new KRAEntitiesNavigationItem());
  item->configure(title, viewController);
  item->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
      KRAImages::imageForIconId(kBackIconId), KRAImages::imageForIconId(kBackIconId + 1), "didSelectBack");
  item->updateNavigationTitle();
  return item;
}

// Rebuilds even for an unchanged count; a page that has changed the bar's title relies on this to
// refresh the first row.
void KRAEntitiesNavigationItem::setEntitiesCount(uint32_t count) {
  entitiesCount_ = count;
  updateNavigationTitle();
}

void KRAEntitiesNavigationItem::updateNavigationTitle() {
  const auto& bar = item();
  if (entitiesCount_ < 2) {
    // With 0 or 1 entries, removing the custom view brings back the plain one-line title.
    bar->setTitleView(nullptr);
    return;
  }
  const plat::Color clear{0, 0, 0, 0};
  auto layout = KRFVerticalLayout::layoutWithFrame(plat::Rect{});
  layout->setSubviewSizingMode(KRFSubviewSizingModeFit);
  layout->setVerticalGap(kTwoRowGap);
  layout->setIsCompressedGap(true);
  auto title = plat::Label::labelWithFrame(plat::Rect{});
  // Copied from the bar at this moment, so a later title change doesn't show in the two-row view
  // until this method runs again.
  title->setText(bar->title());
  title->setFont(KRAFonts::fontForRole(KRAFontRole::kraNavigationBarTitleTwoRow));
  title->setTextColor(KRAColorForRole(KRAColorRole::kraNavigationBarTitle));
  title->setBackgroundColor(clear);
  auto count = plat::Label::labelWithFrame(plat::Rect{});
  count->setText(KRAFormat(KRAStrings::stringForId_withQuantity(KRAStringId::participant_count, entitiesCount_),
                           {std::to_string(entitiesCount_)}));
  count->setFont(KRAFonts::fontForRole(KRAFontRole::kraNavigationBarParticipantCountSecondRow));
  count->setTextColor(KRAColorForRole(KRAColorRole::kraNavigationBarConversationParticipantCount));
  count->setBackgroundColor(clear);
  layout->addSubview(title);
  layout->addSubview(count);
  // The layout starts with an empty frame, so it has to take its size from the two labels before
  // the bar gets it.
  layout->sizeToFit();
  bar->setTitleView(layout);
}
