/*
 * Wraps a people table in a navigation page and builds the blocked-people and circle-members lists
 * on it. The two list factories create a table, give it a data source whose row taps go to the
 * table's delegate, and hand it to the page, which makes itself that delegate. The table then
 * reports taps, which push a profile or another list, and entry counts, which go to the title. The
 * page owns the table, while the callbacks made here hold it weakly.
 */
#include "RellixApp/Source/People/KRAEntitiesNavigationPageViewController.h"

#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Framework/Source/Pages/KRFNavigationController.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "RellixApp/Source/People/KRAProfileNavigationPageViewController.h"

namespace {
constexpr int32_t kNoBlockImageId = 135;
constexpr int32_t kNoInviteImageId = 136;
}  // namespace

// The setup passes the page's own pointer to the table, so it runs here, once a shared_ptr owns
// the page, and not in the constructor.
std::shared_ptr<KRAEntitiesNavigationPageViewController> KRAEntitiesNavigationPageViewController::initWithTitle_tableViewController(
    const std::string& title, std::shared_ptr<KRAEntitiesTableViewController> table,
    const std::shared_ptr<KRMUserClient>& userClient) {
  std::shared_ptr<KRAEntitiesNavigationPageViewController> page(new KRAEntitiesNavigationPageViewController());
  page->userClient_ = userClient;
  page->setUpWithTitle_tableViewController(title, std::move(table));
  return page;
}

void KRAEntitiesNavigationPageViewController::setUpWithTitle_tableViewController(
    const std::string& title, std::shared_ptr<KRAEntitiesTableViewController> table) {
  title_ = title;
  tableViewController_ = std::move(table);
  // The table locks its delegate for each call and doesn't own it, so the page's shared pointer to
  // the table makes no cycle.
  tableViewController_->setDelegate(self<KRAEntitiesNavigationPageViewController>());
  addChildViewController(tableViewController_);
  updateNavigationItem();
}

std::shared_ptr<KRAEntitiesNavigationPageViewController> KRAEntitiesNavigationPageViewController::blockedUsersPageWithUserClient(
    const std::shared_ptr<KRMUserClient>& userClient) {
  auto table = KRAQueriedEntitiesTableViewController::initWithUserClient_noResultsPlaceholder_noResultsImage(
      userClient, KRAStrings::stringForId(KRAStringId::application_settings_blocked_people_empty_list_placeholder),
      KRAImages::imageForId(kNoBlockImageId));
  // The callbacks below end up in the data source and accessory provider handed to this same
  // table, so a strong capture could keep the table alive through itself.
  std::weak_ptr<KRAQueriedEntitiesTableViewController> weakTable = table;
  // The row's tap goes to the page through the table's delegate.
  auto select = [weakTable](const KRAPeopleEntity& entity) {
    auto t = weakTable.lock();
    if (!t) return;
    // Looked up at tap time, since the page becomes the delegate after this handler is made.
    if (auto delegate = t->delegate()) delegate->entityTable_didSelectEntity(*t, entity);
  };
  table->setDataSource(KRABlockedUsersTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
      userClient, table, KRAQueriedEntitiesTableViewController::maximumResultsForScreen(), select));
  KRAEntityTableCellAccessoryProvider::Owner owner;
  // Every unblock asks for the list again, whatever its answer.
  owner.didUnblock = [weakTable](KRAEntityTableCellView*) {
    if (auto t = weakTable.lock()) t->queryData();
  };
  // The accessory provider gets callbacks and no view controller, so its alerts are presented by
  // the table, with a single OK button and no handler.
  owner.showAlert = [weakTable](const std::string& title, const std::string& message) {
    if (auto t = weakTable.lock())
      t->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
          title, message, KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
  };
  table->setAccessoryProvider(KRABlockedUsersCellAccessoryProvider::initWithOwner(std::move(owner)));
  return initWithTitle_tableViewController(
      KRAStrings::stringForId(KRAStringId::application_settings_blocked_people_button_title), table, userClient);
}

// Taps travel the same way as in the blocked list. The circle's name becomes the page title, which
// is empty for a null circle.
std::shared_ptr<KRAEntitiesNavigationPageViewController>
KRAEntitiesNavigationPageViewController::circleMembersPageWithCircle_userClient(const std::shared_ptr<KRMKVexoCircle>& circle,
                                                                                const std::shared_ptr<KRMUserClient>& userClient) {
  auto table = KRAQueriedEntitiesTableViewController::initWithUserClient_noResultsPlaceholder_noResultsImage(
      userClient, KRAStrings::stringForId(KRAStringId::circle_members_empty_list_placeholder),
      KRAImages::imageForId(kNoInviteImageId));
  std::weak_ptr<KRAQueriedEntitiesTableViewController> weakTable = table;
  table->setDataSource(KRACircleMembersTableDataSource::initWithCircle_delegate_maximumResults_rowSelectionHandler(
      circle, userClient, table, KRAQueriedEntitiesTableViewController::maximumResultsForScreen(),
      [weakTable](const KRAPeopleEntity& entity) {
        auto t = weakTable.lock();
        if (!t) return;
        if (auto delegate = t->delegate()) delegate->entityTable_didSelectEntity(*t, entity);
      }));
  // No accessory: a member's row only opens the profile.
  return initWithTitle_tableViewController(circle ? circle->displayName() : std::string(), table, userClient);
}

std::shared_ptr<plat::NavigationItem> KRAEntitiesNavigationPageViewController::navigationItem() {
  if (!navigationItem_) {
    navigationItem_ = KRAEntitiesNavigationItem::initWithTitle_forViewController(title_, self<KRFViewController>());
    // Counts reported before the item existed were dropped by
    // entityTable_didUpdateDataWithItemCount(), so the table's current count is fetched here.
    updateNavigationItem();
  }
  return navigationItem_->item();
}

void KRAEntitiesNavigationPageViewController::updateNavigationItem() {
  if (!navigationItem_) return;
  // A subclass may have changed the title (a call's list and a chat's).
  if (navigationItem_->item()->title() != title_) navigationItem_->item()->setTitle(title_);
  // Comes after the title, because the two-row view copies the title as it is built; in the other
  // order the first row would keep the old one.
  navigationItem_->setEntitiesCount(entitiesCount());
}

void KRAEntitiesNavigationPageViewController::loadContentView() {
  auto content = KRFHostedViewControllerView::initWithViewController_contentEdgeInsets(tableViewController_, {0, 7, 0, 7});
  content->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  setContentView(content);
}

bool KRAEntitiesNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                       const KRFActionObject& object) {
  // The string has to match the action name KRAEntitiesNavigationItem gives its back button; other
  // selectors go to the base.
  if (selector == "didSelectBack") {
    didSelectBack();
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

void KRAEntitiesNavigationPageViewController::didSelectBack() { removeViewControllerAnimated_completion(true, nullptr); }

void KRAEntitiesNavigationPageViewController::entityTable_didUpdateDataWithItemCount(KRAEntitiesTableViewController&,
                                                                                     uint32_t count) {
  if (navigationItem_) navigationItem_->setEntitiesCount(count);
}

void KRAEntitiesNavigationPageViewController::entityTable_didSelectEntity(KRAEntitiesTableViewController&,
                                                                          const KRAPeopleEntity& entity) {
  auto navigation = navigationController();
  if (!navigation) return;
  // The first field set decides, so an entity with both a circle and a person opens the member
  // list. With none of the three set, the tap does nothing.
  if (entity.circle) {
    // userClient() is virtual, so an account supplied by a subclass is also the one passed on to
    // the member list.
    navigation->pushViewController_animated(circleMembersPageWithCircle_userClient(entity.circle, userClient()), true);
  } else if (entity.person) {
    navigation->pushViewController_animated(KRAProfileNavigationPageViewController::initWithPerson(entity.person), true);
  } else if (entity.vexoPerson) {
    navigation->pushViewController_animated(
        KRAProfileNavigationPageViewController::initWithVexoPerson_userClient(entity.vexoPerson, userClient()), true);
  }
}
