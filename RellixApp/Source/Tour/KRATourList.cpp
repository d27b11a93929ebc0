/*
 * Makes an inbox of made-up conversations and shows such rows in two ways: as a page by itself,
 * and as the front of the root's pages. KRATourListPage gives a TourListPage, which owns the rows
 * and is its own table's data source. KRATourRootPages gives a TourRootPages, which wraps such a
 * page in a navigation and hands the other page requests to the application's pages. The row lists
 * are copied or moved along the way, but they hold shared pointers, so the copies refer to the
 * same conversation objects.
 */
#include "RellixApp/Source/Tour/KRATourList.h"

#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/Conversations/KRAConversationTableCellView.h"

namespace {

// The conversation list as its rows draw it.
class TourListPage : public KRFNavigationPageViewController, public plat::TableViewDataSource {
 public:
  static std::shared_ptr<TourListPage> make(KRATourListRows conversations) {
    // The constructor is private and out of make_shared's reach, hence the plain new.
    auto page = std::shared_ptr<TourListPage>(new TourListPage());
    // The rows go in before anyone holds the page, and nothing here reloads the table: they stay
    // fixed from then on.
    page->conversations_ = std::move(conversations);
    page->setTitle(KRAStrings::stringForId(KRAStringId::conversations_navigation_item_title));
    return page;
  }
  std::shared_ptr<plat::NavigationItem> navigationItem() override {
    // The base class's item takes the title at each request, so it follows whatever title the page
    // has by then.
    auto item = plat::ViewController::navigationItem();
    item->setTitle(title());
    return item;
  }
  void loadContentView() override {
    // The size is only a start; the mask below lets the table grow and shrink with the view that
    // holds it.
    table_ = plat::TableView::tableViewWithFrame_style(plat::RectMake(0, 0, 320, 480), plat::TableViewStyle::Plain);
    table_->setAutoresizingMask(plat::kAutoresizingFlexibleWidth | plat::kAutoresizingFlexibleHeight);
    table_->setRowHeight(KRAConversationTableCellView::fixedHeight());
    table_->setDataSource(self<TourListPage>());
    setContentView(table_);
  }
  int tableView_numberOfRowsInSection(plat::TableView&, int) override {
    // The section is not looked at: all rows belong to a single one.
    return static_cast<int>(conversations_.size());
  }
  // Each request makes a new cell instead of taking a used one from the table, so no state carries
  // over from another row. The row must be below the count given above: with four rows, 0 to 3 are
  // valid and at() throws for 4. A negative row turns into a huge size_t and throws too.
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override {
    auto cell = KRAConversationTableCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default,
                                                                           KRAConversationTableCellView::kReuseIdentifier);
    cell->setConversation(conversations_.at(static_cast<size_t>(path.row)));
    return cell;
  }

 private:
  TourListPage() = default;
  KRATourListRows conversations_;
  std::shared_ptr<plat::TableView> table_;
};

// The list's navigation with the tour's rows in front; it has no account
// to select and nothing to open.
class TourConversationsNavigation : public KRAConversationsNavigation {
 public:
  static std::shared_ptr<TourConversationsNavigation> make(KRATourListRows rows) {
    std::shared_ptr<TourConversationsNavigation> navigation(new TourConversationsNavigation());
    navigation->setFrontViewController(TourListPage::make(std::move(rows)));
    return navigation;
  }
  std::shared_ptr<KRMUserClient> selectedUserClient() const override { return nullptr; }
  void setSelectedUserClient(const std::shared_ptr<KRMUserClient>&) override {}
  void showConversation_animated_doneURL(const std::shared_ptr<KRMConversation>&, bool, const plat::URL&) override {}
  void showTavlo_animated_doneURL(const std::shared_ptr<KRMTavlo>&, bool, const plat::URL&) override {}
  void showComposeWithEntities_animated_userFlowDoneURL(const KRMAppLaunchOptions::Entities&, bool,
                                                        const plat::URL&) override {}
  // Nothing is open over the list: the dismissal is done at once.
  void dismissConversation_animated_completion(const std::shared_ptr<KRMConversation>&, bool,
                                               KRADismissCompletion completion) override {
    // Called before this method returns, since no later event would do it and a caller waiting for
    // the completion would not go on.
    if (completion) completion(0);
  }

 private:
  TourConversationsNavigation() = default;
};

// The application's pages but the list, which shows the tour's rows.
class TourRootPages : public KRARootPages {
 public:
  explicit TourRootPages(KRATourListRows rows) : rows_(std::move(rows)) {}
  std::shared_ptr<KRAConversationsNavigation> conversationsNavigationController(const std::shared_ptr<KRMRoot>&) override {
    // The rows are copied, not moved, so that a second request gets a full list again, in a
    // navigation of its own.
    return TourConversationsNavigation::make(rows_);
  }
  std::shared_ptr<plat::ViewController> firstRunPage(std::function<void(int32_t)> completion) override {
    return application_->firstRunPage(std::move(completion));
  }
  std::shared_ptr<KRFViewController> addUserClientPage(const std::shared_ptr<KRMRoot>& root, const std::string& email,
                                                       bool cancelable, KRAAddUserClientCompletion completion) override {
    return application_->addUserClientPage(root, email, cancelable, std::move(completion));
  }
  bool isAddUserClientPage(const std::shared_ptr<plat::ViewController>& page) const override {
    // Asked of the same object that makes the page in addUserClientPage, so that maker and test
    // agree on what such a page is.
    return application_->isAddUserClientPage(page);
  }
  std::shared_ptr<KRFViewController> settingsPage(const std::shared_ptr<KRMRoot>& root) override {
    return application_->settingsPage(root);
  }
  std::shared_ptr<KRASettingsPage> asSettingsPage(const std::shared_ptr<plat::ViewController>& page) const override {
    return application_->asSettingsPage(page);
  }
  std::shared_ptr<plat::ViewController> tavloIncomingPage(const std::shared_ptr<KRMRemoteNotificationAnswer>& invite,
                                                          std::function<void()> onAccept) override {
    return application_->tavloIncomingPage(invite, std::move(onAccept));
  }
  std::shared_ptr<plat::ViewController> feedbackPage(const std::string& email,
                                                     const std::shared_ptr<plat::Image>& screenshot) override {
    return application_->feedbackPage(email, screenshot);
  }
  bool isFeedbackPage(const std::shared_ptr<plat::ViewController>& page) const override {
    return application_->isFeedbackPage(page);
  }

 private:
  KRATourListRows rows_;
  // Made along with this object and kept as long as it lives. The forwarding methods use it
  // without a check, so it must not be null.
  std::shared_ptr<KRARootPages> application_ = KRAApplicationRootPages();
};

}  // namespace

// Nothing here sorts: the order is the order written, from ago(120) down to ago(3 * 86400), and a
// new row has to be placed by its age. Each row uses one offset for both its sort id and its
// message, so the two agree. The last row gives neither name nor type and keeps the defaults for
// both.
KRATourListRows KRATourInboxConversations(KRATourWorld& world) {
  return {
      world.conversationWithPreview({.type = 1, .participants = {"alex"}, .rowId = 1, .sortId = world.ago(120)},
                                    world.chat(world.alex, world.ago(120), 201, "Are you coming to the lake on Sunday?")),
      world.conversationWithPreview(
          {.name = "Lake trip", .participants = {"alex", "sam", "robin"}, .rowId = 2, .sortId = world.ago(3600)},
          world.chat(world.robin, world.ago(3600), 201, "Count me in")),
      world.conversationWithPreview({.type = 1, .participants = {"sam"}, .rowId = 3, .sortId = world.ago(86400)},
                                    world.chat(world.me, world.ago(86400), 201, "Thanks for the photos!")),
      world.conversationWithPreview({.participants = {"robin", "sam"}, .rowId = 4, .sortId = world.ago(3 * 86400)},
                                    world.chat(world.sam, world.ago(3 * 86400), 201, "Book club moves to Thursday")),
  };
}

std::shared_ptr<KRFNavigationPageViewController> KRATourListPage(KRATourListRows rows) {
  return TourListPage::make(std::move(rows));
}

std::shared_ptr<KRARootPages> KRATourRootPages(KRATourListRows rows) {
  return std::make_shared<TourRootPages>(std::move(rows));
}
