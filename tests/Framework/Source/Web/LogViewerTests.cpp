// The fetch-log pages: the list holds this process's run folders newest
// first under their short names (the newest-run link and other processes'
// folders left out), Done answers once, and a row opens the run's page,
// which offers a back button only when there is a page to go back to.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KTMFontLineHeight.h"
#include "Framework/Source/Web/KTMHTTPFetcherLogViewController.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/UI/InputScript.h"
#include "Platform/UI/Window.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "tests/Support/TemporaryHome.h"

namespace {

// The logging folder and process name are static settings of the fetcher, shared by the whole test
// program. Each test points them at a temporary folder and a fixed name, and gets the earlier
// values back afterwards.
class LogViewerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedFolder_ = KTMHTTPFetcher::loggingDirectory();
    savedName_ = KTMHTTPFetcher::loggingProcessName();
    KTMHTTPFetcher::setLoggingDirectory(logs_.path());
    KTMHTTPFetcher::setLoggingProcessName("rellix");
  }
  // The order matters: pending transitions run out first, then the window lets go of its
  // controllers, then the main queue is emptied, and only then do the old settings return.
  // Restored earlier, they could be read by work that still belongs to this test. The window is
  // missing if a test ended before show.
  void TearDown() override {
    if (window_) {
      plat::InputScript(window_).advance(2);
      window_->setRootViewController(nullptr);
    }
    window_.reset();
    plat::pumpMainQueueUntilIdle();
    KTMHTTPFetcher::setLoggingDirectory(savedFolder_);
    KTMHTTPFetcher::setLoggingProcessName(savedName_);
  }
  // A run folder with its page, written `minutesAgo` before now.
  void makeRun(const std::string& name, int minutesAgo, const std::string& html) {
    const auto folder = std::filesystem::path(logs_.path()) / name;
    std::filesystem::create_directories(folder);
    std::ofstream(folder / KTMHTTPFetcher::htmlFileName()) << html;
    std::ofstream(folder / "fetch_1.txt") << "Request: GET https://example.test/\n";
    // Set last, because creating files in a folder updates its modification time and would undo
    // the age given here. The list's order rests on these times, not on the dates in the names.
    std::filesystem::last_write_time(folder,
                                     std::filesystem::file_time_type::clock::now() - std::chrono::minutes(minutesAgo));
  }
  void show(const std::shared_ptr<KRFNavigationController>& navigation) {
    window_ = plat::Window::windowWithFrame(plat::RectMake(0, 0, 320, 480));
    window_->setRootViewController(navigation);
    window_->makeKeyAndVisible();
    window_->layoutIfNeeded();
  }

  // Members are destroyed in reverse order, so the virtual clock, declared first, outlasts the
  // folder and the window.
  plat::ScopedVirtualClock clock_;
  rellix::test::TemporaryFolder logs_{"rellix-logs"};
  std::string savedFolder_, savedName_;
  std::shared_ptr<plat::Window> window_;
};

TEST_F(LogViewerTest, TheListHoldsThisProcesssRunsNewestFirstUnderTheirShortNames) {
  makeRun("rellix_log_12-28_04-00-00AM", 60, "<html><body>old run</body></html>");
  makeRun("rellix_log_12-28_05-00-00AM", 1, "<html><body>new run</body></html>");
  // The youngest folder of all: if the list did not filter by process name, it would come first
  // and the count would be three.
  makeRun("other_log_12-28_05-00-00AM", 0, "<html></html>");
  // The link points to a real run with the right process name, so only its own name tells it
  // apart. If it were followed, the newest run would appear twice.
  std::filesystem::create_directory_symlink(
      std::filesystem::path(logs_.path()) / "rellix_log_12-28_05-00-00AM",
      std::filesystem::path(logs_.path()) / ("rellix" + KTMHTTPFetcher::symlinkNameSuffix()));
  std::vector<std::shared_ptr<KRFNavigationController>> done;
  auto navigation = KTMHTTPFetcherLogViewController::controllerWithCallback(
      [&done](const std::shared_ptr<KRFNavigationController>& shown) { done.push_back(shown); });
  show(navigation);
  auto list = std::dynamic_pointer_cast<KTMHTTPFetcherLogViewController>(navigation->topViewController());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->navigationItem()->title(), "HTTP Logs");
  auto table = list->tableView();
  ASSERT_EQ(list->tableView_numberOfRowsInSection(*table, 0), 2);
  // The short name is the folder's name without "rellix_log_", the process name and the fixed part
  // after it.
  EXPECT_EQ(list->tableView_cellForRowAtIndexPath(*table, plat::IndexPath{0, 0})->textLabel()->text(),
            "12-28_05-00-00AM");
  EXPECT_EQ(list->tableView_cellForRowAtIndexPath(*table, plat::IndexPath{0, 1})->textLabel()->text(),
            "12-28_04-00-00AM");
  // Done answers once, with the stack.
  list->navigationItem()->leftBarButtonItem()->performAction();
  // The second press has to do nothing; otherwise the callback would run again and the list would
  // hold two entries.
  list->navigationItem()->leftBarButtonItem()->performAction();
  ASSERT_EQ(done.size(), 1u);
  EXPECT_EQ(done.front(), navigation);
}

TEST_F(LogViewerTest, ARowOpensTheRunsPageWhichGoesBackOnlyWhenItCan) {
  makeRun("rellix_log_12-28_05-00-00AM", 1,
          "<html><head><title>run</title></head><body><p>fetch one</p><a href=\"fetch_1.txt\">request/response "
          "log</a></body></html>");
  // The callback may be null when nobody needs to hear about Done.
  auto navigation = KTMHTTPFetcherLogViewController::controllerWithCallback(nullptr);
  show(navigation);
  auto list = std::dynamic_pointer_cast<KTMHTTPFetcherLogViewController>(navigation->topViewController());
  ASSERT_TRUE(list);
  list->tableView_didSelectRowAtIndexPath(*list->tableView(), plat::IndexPath{0, 0});
  // Lets the push finish before the top controller is read.
  plat::InputScript(window_).advance(1);
  auto page = std::dynamic_pointer_cast<KTMHTTPFetcherLoggingWebViewController>(navigation->topViewController());
  ASSERT_TRUE(page);
  EXPECT_EQ(page->navigationItem()->title(), "12-28_05-00-00AM");
  // The page loads asynchronously, so the queue is pumped until its text appears. The pump also
  // ends at its time limit, so the check is repeated below to tell a loaded page from a timeout.
  plat::pumpMainQueueUntil([&] { return page->webView()->shownText().find("fetch one") != std::string::npos; },
                           2000000000LL);
  EXPECT_NE(page->webView()->shownText().find("fetch one"), std::string::npos);
  EXPECT_FALSE(page->navigationItem()->leftBarButtonItem()) << "nothing to go back to yet";
  // The record's link, then back to the run's page.
  auto web = page->webView();
  ASSERT_TRUE(web->page()->followLink("fetch_1.txt"));
  // Waits for the button rather than the text, since the button depends on the page's history and
  // shows that the second page has been entered there.
  plat::pumpMainQueueUntil([&] { return page->navigationItem()->leftBarButtonItem() != nullptr; }, 2000000000LL);
  auto back = page->navigationItem()->leftBarButtonItem();
  ASSERT_TRUE(back) << web->shownText();
  EXPECT_EQ(back->title(), "\xE2\x8F\x8E");
  EXPECT_NE(web->shownText().find("Request: GET"), std::string::npos) << web->shownText();
  back->performAction();
  plat::pumpMainQueueUntil([&] { return web->shownText().find("fetch one") != std::string::npos; }, 2000000000LL);
  EXPECT_NE(web->shownText().find("fetch one"), std::string::npos);
  // Back on the run's page there is no earlier page, so the button has to go again.
  EXPECT_FALSE(page->navigationItem()->leftBarButtonItem());
}

// One drawn line: as tall as the font's line at least, growing with the
// font, and the same for the same font.
TEST(FontLineHeightTest, OneDrawnLineGrowsWithTheFont) {
  auto small = plat::Font::systemFontOfSize(12);
  auto large = plat::Font::systemFontOfSize(24);
  const float smallHeight = KTMLineHeight(small);
  EXPECT_GE(smallHeight, small->ascender() + small->descender() - 1);
  // Doubling the size should nearly double the height; 1.5 leaves room for rounding, as with 15
  // and 29, where the bound is 22.5.
  EXPECT_GT(KTMLineHeight(large), 1.5f * smallHeight);
  // Asked again after the larger font was measured, so a result kept from that font would show
  // here.
  EXPECT_FLOAT_EQ(KTMLineHeight(small), smallHeight);
}

}  // namespace
