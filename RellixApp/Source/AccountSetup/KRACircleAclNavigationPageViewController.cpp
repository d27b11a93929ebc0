/*
 * Lets a person pick whether a circle, or the public when no circle is given, can message directly
 * or needs an invitation, and commits the pick at once. The page hosts an outer table whose single
 * card cell hosts the inner table of choices. The settings, circle and change handler pass through
 * the nested factories to that inner table, which does the reading and writing. A tap leads to
 * changeLevel, which shows the spinner, stores the new level and commits, then either reports the
 * change or restores the old level. The check mark is derived from the settings object, which
 * holds the level.
 */
#include "RellixApp/Source/AccountSetup/KRACircleAclNavigationPageViewController.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Model/Source/Implementation/KVexo/KRMChatAclSettings.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoCircle.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoTypes.h"
#include "Platform/UI/ActivityIndicatorView.h"
#include "Platform/UI/Layer.h"
#include "RellixApp/Source/AccountSetup/KRAAccountSetupLook.h"

namespace {
// The check mark, normal and pressed.
constexpr int32_t kCheckmarkIconId = 65;
constexpr int32_t kCheckmarkHighlightedIconId = 66;
}  // namespace

// A null circle selects the public level. Null settings give a table that shows accept-all as
// chosen and changes nothing when tapped.
std::shared_ptr<KRACircleAclChoicesTableViewController>
KRACircleAclChoicesTableViewController::initWithChatAclSettings_circle_aclChangeHandler(
    std::shared_ptr<KRMChatAclSettings> settings, std::shared_ptr<KRMKVexoCircle> circle, KRAAclChangeHandler handler) {
  // The constructor is protected, which std::make_shared cannot reach, so the object is created
  // with new inside the class.
  std::shared_ptr<KRACircleAclChoicesTableViewController> c(new KRACircleAclChoicesTableViewController());
  c->chatAclSettings_ = std::move(settings);
  c->circle_ = std::move(circle);
  c->aclChangeHandler_ = std::move(handler);
  return c;
}

// The request member is not cleared when a commit answers, so cancel is also called on one that
// has already finished.
KRACircleAclChoicesTableViewController::~KRACircleAclChoicesTableViewController() {
  if (commitRequest_) commitRequest_->cancel();
}

// Without settings the level reads as ring, so callers get a valid choice and need no null check
// of their own.
int32_t KRACircleAclChoicesTableViewController::currentLevel() const {
  if (!chatAclSettings_) return KRMChatAclNotificationLevelRing;
  return circle_ ? chatAclSettings_->notificationLevelForCircle(*circle_) : chatAclSettings_->publicNotificationLevel();
}

// Changes only the settings object in memory; changeLevel sends it with a separate commit. It
// mirrors currentLevel: the same circle test picks the same slot for reading and writing.
void KRACircleAclChoicesTableViewController::storeLevel(int32_t level) {
  if (!chatAclSettings_) return;
  if (circle_) {
    chatAclSettings_->setNotificationLevel_circle(level, *circle_);
  } else {
    chatAclSettings_->setPublicNotificationLevel(level);
  }
}

bool KRACircleAclChoicesTableViewController::doesRequireInvite() const {
  return currentLevel() == KRMChatAclNotificationLevelInvite;
}

// The cells must exist before the check mark is placed, because
// updateCheckmarkAndEnableInteraction returns at once without them.
void KRACircleAclChoicesTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  table->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  table->setShowsVerticalScrollIndicator(false);
  createTableCellViews();
  updateCheckmarkAndEnableInteraction();
}

// Dropping the cells makes the two update methods do nothing, so a commit that answers while the
// view is unloaded still settles the level without touching cells. The next loadView builds new
// ones and marks the level then stored.
void KRACircleAclChoicesTableViewController::didUnloadView() {
  acceptAllCell_.reset();
  inviteOnlyCell_.reset();
  KRFTableViewController::didUnloadView();
}

// Both cells are made together, which is why the rest of the class tests acceptAllCell_ alone to
// learn whether either exists.
void KRACircleAclChoicesTableViewController::createTableCellViews() {
  auto make = [](KRAStringId title) {
    auto cell = KRATableCellUtilities::kraButtonCellWithTitle(KRAStrings::stringForId(title));
    KRATableCellUtilities::applyKRATableCellStyle(*cell);
    cell->setBackgroundColor(plat::Color{1, 1, 1, 1});
    return cell;
  };
  acceptAllCell_ = make(KRAStringId::circle_notifications_acl_accept_all_title);
  inviteOnlyCell_ = make(KRAStringId::circle_notifications_acl_invite_only_title);
}

std::shared_ptr<plat::TableViewCell> KRACircleAclChoicesTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView&, plat::IndexPath path) {
  // Covers a request for a row that arrives while the cells are absent, when cellForRow would
  // return null.
  if (!acceptAllCell_) createTableCellViews();
  return cellForRow(path.row);
}

void KRACircleAclChoicesTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) {
  // Deselected before the saving check, so a tap that is ignored leaves no row highlighted.
  table.deselectRowAtIndexPath_animated(path, false);
  // The rows are also disabled during a commit, but a loadView in that time builds fresh, enabled
  // cells. This flag still keeps a second commit from starting.
  if (isSaving_) return;
  // Row 1 means invite and any other row means ring.
  const int32_t level = path.row == kInviteOnlyRow ? KRMChatAclNotificationLevelInvite : KRMChatAclNotificationLevelRing;
  if (circle_) {
    setCircleNotificationSettingsLevel(level);
  } else {
    setPublicNotificationSettingsLevel(level);
  }
}

// This and the public variant do the same work: the target is decided by circle_ inside
// storeLevel, not by which of the two is called.
void KRACircleAclChoicesTableViewController::setCircleNotificationSettingsLevel(int32_t level) { changeLevel(level); }

void KRACircleAclChoicesTableViewController::setPublicNotificationSettingsLevel(int32_t level) { changeLevel(level); }

// Stores the level first and commits afterwards, keeping the old level for a rollback. Picking the
// level already in force does nothing: no spinner, no commit and no call to the handler.
void KRACircleAclChoicesTableViewController::changeLevel(int32_t level) {
  const int32_t old = currentLevel();
  if (level == old || !chatAclSettings_) return;
  // Must come before storeLevel, since the spinner's row is found from the current level. When
  // going from ring to invite the spinner belongs on accept-all; after the store it would land on
  // invite-only.
  updateSpinnerAndDisableInteraction();
  storeLevel(level);
  // Set before the commit starts, so that a completion handler can only clear it afterwards.
  isSaving_ = true;
  // The controller owns the request, so a strong capture in its completion handler could keep both
  // alive. With a weak one the answer is dropped once the controller is gone.
  std::weak_ptr<KRACircleAclChoicesTableViewController> weak =
      weakSelf<KRACircleAclChoicesTableViewController>();
  commitRequest_ = chatAclSettings_->commitWithCompletionHandler([weak, old](int32_t code) {
    auto self = weak.lock();
    if (!self) return;
    self->isSaving_ = false;
    // Zero is success; any other code takes the rollback path below.
    if (code == 0) {
      self->updateCheckmarkAndEnableInteraction();
      // Runs after the flag is cleared and the check mark moved, so the handler sees a settled
      // controller and could start another change.
      if (self->aclChangeHandler_) self->aclChangeHandler_(self->doesRequireInvite());
      return;
    }
    self->displayAlert();
    // The old level has to be back before the check mark is updated, because that update reads the
    // level from the settings. After a failed change from ring to invite, the check returns to
    // accept-all.
    self->storeLevel(old);
    self->updateCheckmarkAndEnableInteraction();
  });
}

void KRACircleAclChoicesTableViewController::updateSpinnerAndDisableInteraction() {
  if (!acceptAllCell_) return;
  auto spinner = plat::ActivityIndicatorView::activityIndicatorViewWithStyle(plat::ActivityIndicatorViewStyle::Gray);
  spinner->startAnimating();
  // Relies on being called before the new level is stored, so that this is the row that was chosen
  // until now.
  auto shown = doesRequireInvite() ? inviteOnlyCell_ : acceptAllCell_;
  shown->setAccessoryView(spinner);
  acceptAllCell_->setUserInteractionEnabled(false);
  inviteOnlyCell_->setUserInteractionEnabled(false);
}

// Also ends the saving state on screen: the check replaces the spinner if the level stayed the
// same, and clearing the other row removes the spinner if it moved. From ring to invite,
// accept-all loses its spinner and invite-only gets the check.
void KRACircleAclChoicesTableViewController::updateCheckmarkAndEnableInteraction() {
  if (!acceptAllCell_) return;
  // The pressed look is a button's highlighted image.
  auto check = plat::Button::buttonWithType(plat::ButtonType::Custom);
  check->setImage_forState(KRAImages::imageForIconId(kCheckmarkIconId), plat::kControlStateNormal);
  check->setImage_forState(KRAImages::imageForIconId(kCheckmarkHighlightedIconId), plat::kControlStateHighlighted);
  // The button is there only for its two images; with its own interaction off it does not compete
  // with the row for the tap.
  check->setUserInteractionEnabled(false);
  check->sizeToFit();
  const bool invite = doesRequireInvite();
  (invite ? inviteOnlyCell_ : acceptAllCell_)->setAccessoryView(check);
  (invite ? acceptAllCell_ : inviteOnlyCell_)->setAccessoryView(nullptr);
  acceptAllCell_->setUserInteractionEnabled(true);
  inviteOnlyCell_->setUserInteractionEnabled(true);
}

// Purely informative: there is one button and no action handler, and the rollback in changeLevel
// does not wait for it to be dismissed.
void KRACircleAclChoicesTableViewController::displayAlert() {
  showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
      KRAStrings::stringForId(KRAStringId::circle_notifications_error_title),
      KRAStrings::stringForId(KRAStringId::circle_notifications_error_message),
      KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
}

// Keeps nothing but the inner controller; all three arguments are moved on to it.
std::shared_ptr<KRACircleAclTableViewController> KRACircleAclTableViewController::initWithChatAclSettings_circle_aclChangeHandler(
    std::shared_ptr<KRMChatAclSettings> settings, std::shared_ptr<KRMKVexoCircle> circle, KRAAclChangeHandler handler) {
  std::shared_ptr<KRACircleAclTableViewController> c(new KRACircleAclTableViewController());
  c->choices_ = KRACircleAclChoicesTableViewController::initWithChatAclSettings_circle_aclChangeHandler(
      std::move(settings), std::move(circle), std::move(handler));
  return c;
}

void KRACircleAclTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  table->setSeparatorStyle(plat::TableViewCellSeparatorStyle::None);
  table->setShowsVerticalScrollIndicator(false);
  table->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  createTableCellViews();
}

// The cell is rebuilt with each loadView, but around the same choices_ controller, so the circle,
// handler and any running commit carry over.
void KRACircleAclTableViewController::createTableCellViews() {
  circleAclChoicesTableCellView_ = KRFTableViewControllerTableCellView::initWithTableViewController(choices_);
  circleAclChoicesTableCellView_->layer()->setCornerRadius(kCardCornerRadius);
  // Clips the hosted table to the rounded corners, which its square white rows would otherwise
  // cover.
  circleAclChoicesTableCellView_->layer()->setMasksToBounds(true);
  // The card is only a container; selection belongs to the rows of the table inside it.
  circleAclChoicesTableCellView_->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  KRATableCellUtilities::applyKRACardStyle(*circleAclChoicesTableCellView_);
  circleAclChoicesTableCellView_->setDelegate(self<KRACircleAclTableViewController>());
}

std::shared_ptr<plat::TableViewCell> KRACircleAclTableViewController::tableView_cellForRowAtIndexPath(plat::TableView&,
                                                                                                    plat::IndexPath) {
  if (!circleAclChoicesTableCellView_) createTableCellViews();
  return circleAclChoicesTableCellView_;
}

// The height can be asked for before the cell has been handed out, so this creates it too if
// needed. The card is measured at the table's current width, and the zero height passed in is only
// a placeholder, as the result's height is what is used.
float KRACircleAclTableViewController::tableView_heightForRowAtIndexPath(plat::TableView& table, plat::IndexPath) {
  if (!circleAclChoicesTableCellView_) createTableCellViews();
  return circleAclChoicesTableCellView_->sizeThatFits(plat::Size{table.bounds().size.width, 0}).height;
}

void KRACircleAclTableViewController::tableViewTableCellView_didUpdateCellViewHeight(KRFTableViewControllerTableCellView&,
                                                                                    float) {
  // Reloading makes the table ask for the row height again. Before the view is loaded there is
  // nothing to refresh, and the check avoids asking for the table then.
  if (isViewLoaded()) tableView()->reloadData();
}

std::shared_ptr<KRACircleAclNavigationItem> KRACircleAclNavigationItem::initWithCircleName_viewController(
    const std::string& circleName, const std::shared_ptr<KRFViewController>& viewController) {
  std::shared_ptr<KRACircleAclNavigationItem> item(new KRACircleAclNavigationItem());
  item->configure(circleName, viewController);
  // The action is named by a string that must stay equal to the one compared in the page's
  // performAction_withObject; nothing checks the match at compile time.
  item->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
      KRAImages::imageForIconId(kKRABackIconId), KRAImages::imageForIconId(kKRABackHighlightedIconId), "didSelectBack");
  return item;
}

std::shared_ptr<KRACircleAclNavigationPageViewController>
KRACircleAclNavigationPageViewController::initWithChatAclSettings_circle_aclChangeHandler(
    std::shared_ptr<KRMChatAclSettings> settings, std::shared_ptr<KRMKVexoCircle> circle, KRAAclChangeHandler handler) {
  std::shared_ptr<KRACircleAclNavigationPageViewController> page(new KRACircleAclNavigationPageViewController());
  // Read before circle is moved into the table below, after which the pointer would be empty.
  const std::string name = circle ? circle->displayName() : std::string();
  // A missing circle and a circle with an empty display name both get the public title. Only the
  // title is affected: a circle without a name still has its own level changed.
  page->circleName_ = name.empty() ? KRAStrings::stringForId(KRAStringId::circle_notifications_public_circle_item_title) : name;
  page->tableViewController_ = KRACircleAclTableViewController::initWithChatAclSettings_circle_aclChangeHandler(
      std::move(settings), std::move(circle), std::move(handler));
  return page;
}

// Built on first request and then reused, so repeated calls return the same bar item. The page
// passes itself as the controller for the back action.
std::shared_ptr<plat::NavigationItem> KRACircleAclNavigationPageViewController::navigationItem() {
  if (!navigationItem_)
    navigationItem_ = KRACircleAclNavigationItem::initWithCircleName_viewController(
        circleName_, self<KRFViewController>());
  return navigationItem_->item();
}

// The outer table is inset 7 points left and right, and the host's background matches the tables'
// so the margins do not stand out.
void KRACircleAclNavigationPageViewController::loadContentView() {
  auto host = KRFHostedViewControllerView::initWithViewController_contentEdgeInsets(
      tableViewController_, plat::EdgeInsets{0, kSideInset, 0, kSideInset});
  host->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  setContentView(host);
}

// Handles the back action here and passes every other selector to the base class, whose result
// tells the caller whether it was handled.
bool KRACircleAclNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                        const KRFActionObject& object) {
  if (selector == "didSelectBack") {
    didSelectBack();
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

// Leaving does not wait for a commit in progress; if the page's removal frees the choices
// controller, its destructor cancels the request.
void KRACircleAclNavigationPageViewController::didSelectBack() { removeViewControllerAnimated_completion(true, nullptr); }
