/*
 * Shows policy pages and the table that leads to them. The table turns a tapped row into a title
 * and URL for its delegate; the web page takes such a pair, loads the URL in its content
 * controller and calls its completion handler on back. Neither one opens or closes pages itself.
 * The table's three cells are built once, and the row methods share them for content, height and
 * title.
 */
#include "RellixApp/Source/AccountSetup/KRARefreshableWebNavigationPageViewController.h"

#include <cstdlib>

#include "Common/Source/PlatformKit/KIPLocale.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "Framework/Source/Pages/KRFNavigationItem.h"
#include "Platform/Foundation/Locale.h"
#include "Platform/UI/TableViewCell.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupModel.h"

namespace {

// The application bundle's own files: RELLIX_RESOURCES when set, else the
// build's resources (the licences page is written there with the binary).
std::string bundleResourcePath(const std::string& name, const std::string& type) {
  const char* folder = std::getenv("RELLIX_RESOURCES");
  // A variable that is set but empty counts as unset. With the folder "/opt/app", the name
  // "licenses" and type "html" give "/opt/app/licenses.html".
  const std::string base = folder && *folder ? std::string(folder) : std::string(RELLIX_BUNDLE_RESOURCES);
  return base + "/" + name + "." + type;
}

// Query values are a language tag: letters, digits and "-" only; anything
// else is percent-encoded so that it cannot change the address.
std::string queryValue(const std::string& text) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // Bytes are read as unsigned because a negative char would make the shift below index outside
  // the hex table. "pt-BR" passes unchanged, while "a&b" becomes "a%26b"; a character of several
  // UTF-8 bytes is encoded byte by byte.
  for (unsigned char c : text) {
    if (std::isalnum(c) || c == '-' || c == '_') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 0xF];
    }
  }
  return out;
}

}  // namespace

std::shared_ptr<KRARefreshableWebViewController> KRARefreshableWebViewController::initWithURL(const plat::URL& url) {
  std::shared_ptr<KRARefreshableWebViewController> c(new KRARefreshableWebViewController());
  c->startURL_ = url;
  return c;
}

void KRARefreshableWebViewController::loadView() {
  // The base builds the web view first, so there is something for the load to go to.
  KRFWebViewController::loadView();
  loadURL(startURL_);
}

void KRARefreshableWebViewController::refresh() {
  // Goes back to the start URL, not to a page reached by links since. Before the view is loaded
  // there is nothing to do, as loadView will fetch the same URL.
  if (isViewLoaded()) loadURL(startURL_);
}

std::shared_ptr<KRARefreshableWebNavigationPageViewController>
KRARefreshableWebNavigationPageViewController::initWithTitle_learnMoreURL_completionHandler(const std::string& title,
                                                                                            const plat::URL& url,
                                                                                            CompletionHandler completion) {
  std::shared_ptr<KRARefreshableWebNavigationPageViewController> page(new KRARefreshableWebNavigationPageViewController());
  page->configureWithContent(KRARefreshableWebViewController::initWithURL(url));
  page->title_ = title;
  page->completionHandler_ = std::move(completion);
  return page;
}

std::shared_ptr<plat::NavigationItem> KRARefreshableWebNavigationPageViewController::navigationItem() {
  auto item = KRFRefreshableContentNavigationPageViewController::navigationItem();
  auto content = contentNavigationItem();
  // This getter can be called repeatedly. An item that already has a left button is left as it is,
  // title included, so a second call does not add another back button.
  if (!item->leftBarButtonItem()) {
    item->setTitle(title_);
    // The action is looked up by name: this string has to match the one tested in
    // performAction_withObject, or the back button does nothing here.
    content->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(kKRABackIconId), KRAImages::imageForIconId(kKRABackHighlightedIconId), "didPressBack");
  }
  return item;
}

bool KRARefreshableWebNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                             const KRFActionObject& object) {
  if (selector == "didPressBack") {
    didPressBack();
    return true;
  }
  return KRFRefreshableContentNavigationPageViewController::performAction_withObject(selector, object);
}

// Reports the tap and leaves the page in place; whoever supplied the handler takes it away.
// Without a handler the tap has no effect.
void KRARefreshableWebNavigationPageViewController::didPressBack() {
  if (completionHandler_)
    completionHandler_(self<KRARefreshableWebNavigationPageViewController>());
}

std::shared_ptr<KRAAttributionsTableViewController> KRAAttributionsTableViewController::init() {
  return std::shared_ptr<KRAAttributionsTableViewController>(new KRAAttributionsTableViewController());
}

// The licences row is a local file and needs no language. The others are web pages with the
// language as a query value, so "de" ends the address in "?hl=de". A row that is neither licences
// nor privacy gets the terms page, so callers check the row first.
plat::URL KRAAttributionsTableViewController::pageURLForRow_appleLanguages(int row,
                                                                          const std::vector<std::string>& appleLanguages) {
  if (row == kLicensesRow) return plat::URL::fileURLWithPath(bundleResourcePath("licenses", "html"));
  const std::string language = KIPLocale::kavoraLocale()->kavoraLanguageWithAppleLanguages(appleLanguages);
  const char* path = row == kPrivacyRow ? "/policies/privacy/" : "/policies/terms/";
  return plat::URL::URLWithString(KRAWebPagesBaseURLString() + path + "?hl=" + queryValue(language));
}

void KRAAttributionsTableViewController::loadView() {
  // The table is loaded first, then the cells are made, ahead of the row methods that read them.
  KRFTableViewController::loadView();
  createTableCellViews();
}

// Releases the cells with the view; loadView or the next request for a cell builds them again.
void KRAAttributionsTableViewController::didUnloadView() {
  privacyCellView_.reset();
  tosCellView_.reset();
  licensesCellView_.reset();
  KRFTableViewController::didUnloadView();
}

void KRAAttributionsTableViewController::createTableCellViews() {
  // The three rows go through one helper so that they share the same cell type and style.
  auto make = [](KRAStringId title) {
    auto cell = KRATableCellUtilities::kraNavigationButtonCellWithTitle(KRAStrings::stringForId(title));
    KRATableCellUtilities::applyKRATableCellStyle(*cell);
    return cell;
  };
  privacyCellView_ = make(KRAStringId::application_settings_privacy_button_title);
  tosCellView_ = make(KRAStringId::application_settings_tos_button_title);
  licensesCellView_ = make(KRAStringId::application_settings_licenses_button_title);
}

// Gives null for an unknown row, and for a known one while the cells are not built; each caller
// handles that.
std::shared_ptr<plat::TableViewCell> KRAAttributionsTableViewController::cellForRow(int row) const {
  switch (row) {
    case kPrivacyRow: return privacyCellView_;
    case kTermsRow: return tosCellView_;
    case kLicensesRow: return licensesCellView_;
    default: return nullptr;
  }
}

std::shared_ptr<plat::TableViewCell> KRAAttributionsTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView&, plat::IndexPath path) {
  // Testing one cell is enough, because the three are created and released together.
  if (!privacyCellView_) createTableCellViews();
  auto cell = cellForRow(path.row);
  // The table is handed a plain empty cell in place of null.
  return cell ? cell : plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, "");
}

float KRAAttributionsTableViewController::tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) {
  // Uses the height the cell was built with; a row without a cell gets 0.
  auto cell = cellForRow(path.row);
  return cell ? cell->frame().size.height : 0;
}

void KRAAttributionsTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) {
  // Clears the highlight before the checks below, so the row does not stay selected when there is
  // no delegate to tell.
  table.deselectRowAtIndexPath_animated(path, false);
  auto cell = cellForRow(path.row);
  auto delegate = delegate_.lock();
  if (!cell || !delegate) return;
  // The page title is the row's own text, so the two match. The preferred languages are read at
  // the tap, so the URL follows the setting at that moment.
  const std::string title = cell->textLabel() ? cell->textLabel()->text() : std::string();
  delegate->attributionsTableViewController_didSelectAttributionPageWithTitle_pageURL(
      *this, title, pageURLForRow_appleLanguages(path.row, plat::Locale::preferredLanguages()));
}
