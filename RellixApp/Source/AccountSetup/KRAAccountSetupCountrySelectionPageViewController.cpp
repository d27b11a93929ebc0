/*
 * Turns two region maps, localized names and calling codes, into a sectioned country table, and
 * wraps that table in a page with a cancel action. The table's factory builds the data once,
 * before the view loads; the table callbacks then just read it. A tapped row is traced from index
 * path to display name, from name to region and from region to calling code, then sent out through
 * the table's handler. The page supplies that handler, adds itself to the answer and passes it on
 * to its own. Cancelling reaches the same page handler with three empty strings.
 */
#include "RellixApp/Source/AccountSetup/KRAAccountSetupCountrySelectionPageViewController.h"

#include <algorithm>
#include <cmath>

#include "Common/Source/PlatformKit/KRCPhoneNumberUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "Platform/UI/TableViewCell.h"

namespace {
// A floor for the header height: fittedHeight takes this or the measured title, whichever is
// larger.
constexpr float kMinimumHeaderHeight = 20;
}  // namespace

std::shared_ptr<KRACountrySectionHeaderView> KRACountrySectionHeaderView::initWithReuseIdentifier(const std::string&) {
  // This frame is a starting value; layoutSubviews places the label from whatever bounds the view
  // has later.
  auto header = make<KRACountrySectionHeaderView>(plat::RectMake(0, 0, 320, kMinimumHeaderHeight));
  header->setBackgroundColor(KRAColorForRole(KRAColorRole::kraSectionTitleHeaderBackground));
  header->label_ = plat::Label::labelWithFrame(plat::Rect{});
  header->label_->setBackgroundColor(std::nullopt);
  header->label_->setTextColor(KRAColorForRole(KRAColorRole::kraSectionTitleHeaderText));
  header->label_->setFont(KRAFonts::fontForRole(KRAFontRole::kraSectionTitleHeaderText));
  header->addSubview(header->label_);
  return header;
}

float KRACountrySectionHeaderView::fittedHeight() {
  // Measured on a throwaway header at the first call and kept for the life of the process, so a
  // later font change does not alter it. A blank title stands for one line of text. A measured
  // 17.2 rounds up to 18 and yields 20; 23.4 yields 24.
  static const float height = [] {
    auto header = initWithReuseIdentifier("");
    header->updateTitle(" ");
    return std::max(kMinimumHeaderHeight, std::ceil(header->label_->sizeThatFits(plat::Size{320, 0}).height));
  }();
  return height;
}

void KRACountrySectionHeaderView::updateTitle(const std::string& title) {
  label_->setText(title);
  // The label's frame depends on its text, so a new title needs another layout pass.
  setNeedsLayout();
}

void KRACountrySectionHeaderView::layoutSubviews() {
  plat::View::layoutSubviews();
  const plat::Rect b = bounds();
  // The inset comes off both sides, and a view narrower than 30 gets width 0 instead of a negative
  // one. In a 320 by 20 header with a title 15.3 high, the label is 290 wide and 16 high, at y =
  // round((20 - 16) / 2) = 2. The height is capped at the header's own, so y cannot fall below 0.
  const float width = std::max(0.0f, b.size.width - 2 * kTitleInset);
  const float height = std::min(b.size.height, std::ceil(label_->sizeThatFits(plat::Size{width, 0}).height));
  label_->setFrame(plat::RectMake(kTitleInset, std::round((b.size.height - height) / 2), width, height));
}

std::shared_ptr<KRAAccountSetupCountrySelectionTableViewController>
KRAAccountSetupCountrySelectionTableViewController::initWithCompletionHandler(CompletionHandler completion) {
  std::map<std::string, std::string> names;
  for (const auto& [region, name] : KRCLocalizedCountryNamesByRegionCode()) names[region] = name;
  return initWithCollation_countries_completionHandler(plat::IndexedCollation::currentCollation(), std::move(names),
                                                       KRCRegionCodeToCountryCodeMapping(), std::move(completion));
}

std::shared_ptr<KRAAccountSetupCountrySelectionTableViewController>
KRAAccountSetupCountrySelectionTableViewController::initWithCollation_countries_completionHandler(
    std::shared_ptr<plat::IndexedCollation> collation, std::map<std::string, std::string> namesByRegion,
    std::map<std::string, std::string> callingCodesByRegion, CompletionHandler completion) {
  std::shared_ptr<KRAAccountSetupCountrySelectionTableViewController> c(
      new KRAAccountSetupCountrySelectionTableViewController());
  c->completionHandler_ = std::move(completion);
  c->regionCodeToCountryCodeMapping_ = std::move(callingCodesByRegion);
  // Calling codes drive the loop: a region with no name or an empty one gets no row, and a name
  // without a calling code is passed over. Regions that share a name share one row, which keeps
  // the region last in key order.
  for (const auto& [region, code] : c->regionCodeToCountryCodeMapping_) {
    (void)code;
    const auto name = namesByRegion.find(region);
    if (name != namesByRegion.end() && !name->second.empty()) c->countryDisplayNameToRegionCodeMapping_[name->second] = region;
  }
  c->countryNameCollation_ = std::move(collation);
  // One slot for each collation section, even those that stay empty, so that a section number
  // means the same here, in the titles and in the index. The collation must be set before this
  // line, and the push below relies on sectionForString answering within this count.
  c->sectionsArray_.assign(c->countryNameCollation_->sectionTitles().size(), {});
  for (const auto& [name, region] : c->countryDisplayNameToRegionCodeMapping_) {
    (void)region;
    c->sectionsArray_[c->countryNameCollation_->sectionForString(name)].push_back(name);
  }
  // The map hands names over in byte order, where an accented capital such as É follows every
  // plain letter. Sorting through the collation restores the locale's order inside each section.
  for (auto& section : c->sectionsArray_) section = c->countryNameCollation_->sortedStrings(std::move(section));
  return c;
}

// An index path outside the data yields an empty string. No row has an empty name, since the
// factory skips those, so callers can look the result up in the name map and simply not find it.
std::string KRAAccountSetupCountrySelectionTableViewController::countryDisplayNameForIndexPath(plat::IndexPath path) const {
  if (path.section < 0 || path.section >= static_cast<int>(sectionsArray_.size())) return {};
  const auto& section = sectionsArray_[path.section];
  if (path.row < 0 || path.row >= static_cast<int>(section.size())) return {};
  return section[path.row];
}

void KRAAccountSetupCountrySelectionTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  table->setRowHeight(kRowHeight);
  table->setSectionIndexColor(KRAColorForRole(KRAColorRole::kraSectionTitleHeaderText));
  table->setSectionIndexTrackingBackgroundColor(KRAColorForRole(KRAColorRole::kraSectionTitleHeaderBackground));
  // The factory has already filled the sections, so the rows can load at once, with row height and
  // index colours in place.
  table->reloadData();
}

int KRAAccountSetupCountrySelectionTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int section) {
  if (section < 0 || section >= static_cast<int>(sectionsArray_.size())) return 0;
  return static_cast<int>(sectionsArray_[section].size());
}

std::shared_ptr<plat::TableViewCell> KRAAccountSetupCountrySelectionTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  const std::string name = countryDisplayNameForIndexPath(path);
  // The sections hold names alone, so the region is found through the name. Every region in the
  // name map was taken from the calling-code map, so the second lookup succeeds whenever the first
  // does. France with code 33 gives "France +33".
  const auto region = countryDisplayNameToRegionCodeMapping_.find(name);
  std::string code;
  if (region != countryDisplayNameToRegionCodeMapping_.end()) {
    const auto found = regionCodeToCountryCodeMapping_.find(region->second);
    if (found != regionCodeToCountryCodeMapping_.end()) code = found->second;
  }
  const std::string title = KRAFormat("%@ +%@", {name, code});
  (void)table;
  auto cell = KRATableCellUtilities::kraButtonCellWithTitle(title);
  KRATableCellUtilities::applyKRATableCellStyle(*cell);
  return cell;
}

float KRAAccountSetupCountrySelectionTableViewController::tableView_heightForHeaderInSection(plat::TableView&, int section) {
  // The same condition decides the null view in tableView_viewForHeaderInSection. Change both
  // together, or an empty section gets a blank gap or a filled one loses its header.
  if (section < 0 || section >= static_cast<int>(sectionsArray_.size()) || sectionsArray_[section].empty()) return 0;
  return KRACountrySectionHeaderView::fittedHeight();
}

std::shared_ptr<plat::View> KRAAccountSetupCountrySelectionTableViewController::tableView_viewForHeaderInSection(
    plat::TableView&, int section) {
  if (section < 0 || section >= static_cast<int>(sectionsArray_.size()) || sectionsArray_[section].empty()) return nullptr;
  auto header = KRACountrySectionHeaderView::initWithReuseIdentifier(kHeaderReuseIdentifier);
  header->updateTitle(countryNameCollation_->sectionTitles()[section]);
  return header;
}

std::vector<std::string> KRAAccountSetupCountrySelectionTableViewController::sectionIndexTitlesForTableView(plat::TableView&) {
  return countryNameCollation_->sectionIndexTitles();
}

int KRAAccountSetupCountrySelectionTableViewController::tableView_sectionForSectionIndexTitle_atIndex(plat::TableView&,
                                                                                                    const std::string&,
                                                                                                    int index) {
  // Index titles need not match section titles one to one, so the collation translates the
  // position. Its answer fits sectionsArray_ because empty sections keep their slots.
  return countryNameCollation_->sectionForSectionIndexTitleAtIndex(index);
}

void KRAAccountSetupCountrySelectionTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table,
                                                                                         plat::IndexPath path) {
  // Done before the handler runs, so the row does not stay highlighted if the user comes back to
  // this list.
  table.deselectRowAtIndexPath_animated(path, false);
  const std::string name = countryDisplayNameForIndexPath(path);
  const auto region = countryDisplayNameToRegionCodeMapping_.find(name);
  // An index path outside the data ends here, and the handler is not called.
  if (region == countryDisplayNameToRegionCodeMapping_.end()) return;
  const auto code = regionCodeToCountryCodeMapping_.find(region->second);
  if (completionHandler_)
    completionHandler_(region->second, code != regionCodeToCountryCodeMapping_.end() ? code->second : std::string(), name);
}

std::shared_ptr<KRAAccountSetupCountrySelectionPageViewController>
KRAAccountSetupCountrySelectionPageViewController::initWithCompletionHandler(CompletionHandler completion) {
  return initWithTableViewController_completionHandler(nullptr, std::move(completion));
}

std::shared_ptr<KRAAccountSetupCountrySelectionPageViewController>
KRAAccountSetupCountrySelectionPageViewController::initWithTableViewController_completionHandler(
    const std::shared_ptr<KRAAccountSetupCountrySelectionTableViewController>& table, CompletionHandler completion) {
  std::shared_ptr<KRAAccountSetupCountrySelectionPageViewController> page(
      new KRAAccountSetupCountrySelectionPageViewController());
  page->completionHandler_ = std::move(completion);
  // The page has the table as its content and the table keeps this closure, so a strong reference
  // to the page would close a cycle and keep both alive. Once the page is gone, a late choice is
  // dropped.
  std::weak_ptr<KRAAccountSetupCountrySelectionPageViewController> weak = page;
  auto answer = [weak](const std::string& region, const std::string& code, const std::string& name) {
    auto self = weak.lock();
    if (self && self->completionHandler_) self->completionHandler_(self, region, code, name);
  };
  auto content = table;
  if (!content) {
    content = KRAAccountSetupCountrySelectionTableViewController::initWithCompletionHandler(answer);
  } else {
    // A table passed in loses the handler it was made with; its choices now go to this page.
    content->setCompletionHandler(answer);
  }
  page->configureWithContent(content);
  return page;
}

bool KRAAccountSetupCountrySelectionPageViewController::performAction_withObject(const std::string& selector,
                                                                                const KRFActionObject& object) {
  // Actions arrive by name. Cancel is consumed here, and other selectors go on to the base class.
  if (selector == "didSelectCancel") {
    didSelectCancel();
    return true;
  }
  return KRFContentNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAAccountSetupCountrySelectionPageViewController::didSelectCancel() {
  // A real choice carries a non-empty name, so the receiver can tell it from a cancel. Closing the
  // page is left to the handler.
  if (completionHandler_)
    completionHandler_(self<KRAAccountSetupCountrySelectionPageViewController>(),
                       std::string(), std::string(), std::string());
}
