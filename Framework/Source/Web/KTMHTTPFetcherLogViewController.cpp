/*
 * Turns the logging directory into a list of runs and opens a picked run's HTML file in a web
 * page. The list scans the directory once, when it is made, and its table rows index straight into
 * the sorted result. Picking a row builds the second page from that folder and pushes it on the
 * surrounding navigation stack. Both pages make their navigation item on first use and keep it,
 * and their button actions hold the page weakly. Done hands the stack to the owner's callback,
 * which is left to dismiss it.
 */
#include "Framework/Source/Web/KTMHTTPFetcherLogViewController.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Platform/Foundation/Files.h"
#include "Platform/UI/Label.h"
#include "Toolbox/KTMHTTPFetcher.h"

namespace {
constexpr const char* kLogsCellIdentifier = "kKTMHTTPLogsCell";
}  // namespace

// The run's page.

std::shared_ptr<KTMHTTPFetcherLoggingWebViewController> KTMHTTPFetcherLoggingWebViewController::initWithURL_title(
    const plat::URL& htmlURL, const std::string& title) {
  // The constructor is protected, which rules out make_shared. The address is only stored here;
  // viewDidLoad loads it.
  auto page = std::shared_ptr<KTMHTTPFetcherLoggingWebViewController>(new KTMHTTPFetcherLoggingWebViewController());
  page->htmlURL_ = htmlURL;
  page->title_ = title;
  return page;
}

// The first call puts the title on the base class's item and keeps it. webViewDidFinishLoad goes
// through here too, so its back button lands on the same titled item.
std::shared_ptr<plat::NavigationItem> KTMHTTPFetcherLoggingWebViewController::navigationItem() {
  if (!item_) {
    item_ = plat::ViewController::navigationItem();
    item_->setTitle(title_);
  }
  return item_;
}

// The frame is just a starting size; the flexible width and height let the web view follow its
// container.
void KTMHTTPFetcherLoggingWebViewController::loadContentView() {
  webView_ = plat::WebPageView::webPageViewWithFrame(plat::RectMake(0, 0, 320, 480));
  webView_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  webView_->setDelegate(self<KTMHTTPFetcherLoggingWebViewController>());
  setContentView(webView_);
}

void KTMHTTPFetcherLoggingWebViewController::viewDidLoad() {
  KRFNavigationPageViewController::viewDidLoad();
  // The web view exists only once loadContentView has run; without it there is nothing to load
  // into.
  if (!webView_) return;
  webView_->loadRequest(plat::URLRequest::requestWithURL(htmlURL_));
}

void KTMHTTPFetcherLoggingWebViewController::webViewDidFinishLoad(plat::WebView& webView) {
  std::weak_ptr<KTMHTTPFetcherLoggingWebViewController> weak =
      weakSelf<KTMHTTPFetcherLoggingWebViewController>();
  // Decided afresh after each finished load. On the run's first page canGoBack is false and the
  // button is cleared; after a followed link it is true and a button appears; going back to the
  // first page clears it again.
  navigationItem()->setLeftBarButtonItem(
      webView.canGoBack() ? plat::BarButtonItem::itemWithTitle_style_action("\xE2\x8F\x8E", plat::BarButtonItemStyle::Plain,
                                                                            [weak](plat::BarButtonItem&) {
                                                                              // The page owns the item that carries this button,
                                                                              // so a strong capture would keep the page alive
                                                                              // through its own button.
                                                                              if (auto self = weak.lock())
                                                                                self->didTapBackButton();
                                                                            })
                          : nullptr);
}

void KTMHTTPFetcherLoggingWebViewController::didTapBackButton() {
  if (webView_) webView_->goBack();
}

// The list of runs.

std::shared_ptr<KRFNavigationController> KTMHTTPFetcherLogViewController::controllerWithCallback(Callback callback) {
  // The list is made first because the stack needs it as root.
  auto list = initWithStyle(plat::TableViewStyle::Plain);
  list->setCallbackBlock(std::move(callback));
  auto navigation = KRFNavigationController::initWithRootViewController(list);
  // Kept weakly: the stack holds the list as its root page, and a strong reference back would keep
  // both alive for good.
  list->navigation_ = navigation;
  return navigation;
}

// Reading the folders here, and nowhere else, fixes the rows for the life of the list. A run
// logged later shows up only in a newly made list.
std::shared_ptr<KTMHTTPFetcherLogViewController> KTMHTTPFetcherLogViewController::initWithStyle(plat::TableViewStyle) {
  auto list = std::shared_ptr<KTMHTTPFetcherLogViewController>(new KTMHTTPFetcherLogViewController());
  list->setTitle("HTTP Logs");
  list->readLogsFolders();
  return list;
}

void KTMHTTPFetcherLogViewController::readLogsFolders() {
  logsFolderURLs_.clear();
  const std::string folder = KTMHTTPFetcher::loggingDirectory();
  // With no logging directory the list is simply empty.
  if (folder.empty()) return;
  const std::string processName = KTMHTTPFetcher::loggingProcessName();
  const std::string newest = KTMHTTPFetcher::symlinkNameSuffix();
  struct Entry {
    std::filesystem::file_time_type time;
    std::string path;
  };
  std::vector<Entry> entries;
  std::error_code error;
  // If the folder cannot be opened, the error code takes the failure and the loop has no items, so
  // the list stays empty instead of throwing.
  for (const auto& item : std::filesystem::directory_iterator(folder, error)) {
    const std::string name = item.path().filename().string();
    // Other processes may log to the same directory; entries whose names do not begin with this
    // process's name are left out.
    if (!name.starts_with(processName)) continue;
    // The entry with this suffix is a link and not a run of its own, so listing it would show a
    // run twice.
    if (name.size() >= newest.size() && name.ends_with(newest)) continue;
    std::error_code timeError;
    // Linux keeps no creation time the standard library reads; a run's
    // folder is written last when its run ends, so its write time orders
    // the runs the same way.
    entries.push_back({std::filesystem::last_write_time(item.path(), timeError), item.path().string()});
  }
  // Newest first. Equal times fall back to the path in descending order, so the result does not
  // depend on the order the directory is read in: of two folders written at the same moment, one
  // ending in 2 comes before one ending in 1. An entry whose time cannot be read gets the smallest
  // time and sorts last.
  std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
    return a.time != b.time ? a.time > b.time : a.path > b.path;
  });
  for (const auto& entry : entries) logsFolderURLs_.push_back(plat::URL::fileURLWithPath(entry.path));
}

// With a prefix of "app_", "app_run7" becomes "run7". A name without the prefix comes back whole,
// which can happen because readLogsFolders filters by process name and not by this prefix.
std::string KTMHTTPFetcherLogViewController::shortenedNameForURL(const plat::URL& folderURL) {
  std::string name = plat::files::lastPathComponent(folderURL.path());
  const std::string prefix = KTMHTTPFetcher::processNameLogPrefix();
  if (name.starts_with(prefix)) name = name.substr(prefix.size());
  return name;
}

std::shared_ptr<plat::NavigationItem> KTMHTTPFetcherLogViewController::navigationItem() {
  if (!item_) {
    item_ = plat::ViewController::navigationItem();
    // The title is copied to the item once, so it must be set before the first call; initWithStyle
    // does that.
    item_->setTitle(title());
    std::weak_ptr<KTMHTTPFetcherLogViewController> weak =
        weakSelf<KTMHTTPFetcherLogViewController>();
    item_->setLeftBarButtonItem(plat::BarButtonItem::itemWithBarButtonSystemItem_action(
        plat::BarButtonSystemItem::Done, [weak](plat::BarButtonItem&) {
          if (auto self = weak.lock()) self->doneButtonClicked();
        }));
  }
  return item_;
}

void KTMHTTPFetcherLogViewController::loadContentView() {
  tableView_ = plat::TableView::tableViewWithFrame_style(plat::RectMake(0, 0, 320, 480), plat::TableViewStyle::Plain);
  tableView_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
  auto self = this->self<KTMHTTPFetcherLogViewController>();
  tableView_->setDataSource(self);
  tableView_->setDelegate(self);
  setContentView(tableView_);
}

std::shared_ptr<plat::TableViewCell> KTMHTTPFetcherLogViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  // A reused cell still carries the text of its former row, so the text is set below for new and
  // reused cells alike.
  auto cell = table.dequeueReusableCellWithIdentifier(kLogsCellIdentifier);
  if (!cell) cell = plat::TableViewCell::cellWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default, kLogsCellIdentifier);
  cell->textLabel()->setAdjustsFontSizeToFitWidth(true);
  // The row is a valid index because the row count comes from this same vector; at() would throw
  // on a row outside it.
  cell->textLabel()->setText(shortenedNameForURL(logsFolderURLs_.at(static_cast<size_t>(path.row))));
  return cell;
}

void KTMHTTPFetcherLogViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) {
  const auto& folderURL = logsFolderURLs_.at(static_cast<size_t>(path.row));
  auto page = KTMHTTPFetcherLoggingWebViewController::initWithURL_title(
      plat::URL::fileURLWithPath(plat::files::appendingPathComponent(folderURL.path(), KTMHTTPFetcher::htmlFileName())),
      shortenedNameForURL(folderURL));
  // Without a navigation stack nothing opens, but the row is still deselected below, so no
  // highlight is left behind.
  if (auto navigation = navigationController()) navigation->pushViewController_animated(page, true);
  table.deselectRowAtIndexPath_animated(path, true);
}

void KTMHTTPFetcherLogViewController::doneButtonClicked() {
  // The callback is moved out and cleared before it runs, so a second tap finds nothing to call,
  // and whatever it captured is freed when this method ends. The stack passed is null if it is
  // gone or if the list was made by initWithStyle alone.
  auto callback = std::move(callbackBlock_);
  callbackBlock_ = nullptr;
  if (callback) callback(navigation_.lock());
}
