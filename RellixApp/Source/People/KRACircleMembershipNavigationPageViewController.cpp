/*
 * Shows a table of circles with check buttons inside a page with close and done bar buttons, and
 * carries taps to the model. The table reads its rows and check marks from the model on reload, so
 * a change goes into the model first and reaches the screen through reloadData. The page holds the
 * table and the table holds the model, while the callbacks going the other way hold weak
 * references, so no ownership cycle forms. Bar button taps arrive by selector name in
 * performAction_withObject.
 */
#include "RellixApp/Source/People/KRACircleMembershipNavigationPageViewController.h"

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Pages/KRFContentNavigationPageViewController.h"
#include "Platform/UI/Button.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"

namespace {
// Each bar button takes its normal picture from the icon id and its highlighted one from the next
// id: 14 with 15, 4 with 5.
constexpr int32_t kCloseIconId = 14;
constexpr int32_t kDoneIconId = 4;
// These two are looked up with imageForId, the icon ids above with imageForIconId.
constexpr int32_t kCheckedImageId = 86;
constexpr int32_t kUncheckedImageId = 87;
constexpr float kCheckMarkSide = 50;
}  // namespace

// Needs a model that is not null, since the handler is set on it at once. The model keeps a single
// update handler, so a second table on the same model would take the updates away from the first.
std::shared_ptr<KRACircleMembershipTableViewController> KRACircleMembershipTableViewController::initWithModel(
    std::shared_ptr<KRACircleMembershipModel> model) {
  std::shared_ptr<KRACircleMembershipTableViewController> table(new KRACircleMembershipTableViewController());
  table->model_ = std::move(model);
  std::weak_ptr<KRACircleMembershipTableViewController> weak = table;
  table->model_->setDidUpdateHandler([weak] {
    auto self = weak.lock();
    // Loading can finish before the view exists; skipping the reload then loses nothing, because
    // loadView reloads by itself.
    if (self && self->isViewLoaded()) self->tableView()->reloadData();
  });
  return table;
}

void KRACircleMembershipTableViewController::loadView() {
  KRFTableViewController::loadView();
  auto table = tableView();
  // Only the check button of a row reacts, not the row.
  table->setAllowsSelection(false);
  table->setRowHeight(fixedHeight());
  table->reloadData();
}

int KRACircleMembershipTableViewController::tableView_numberOfRowsInSection(plat::TableView&, int) {
  return static_cast<int>(model_->circles().size());
}

std::shared_ptr<plat::TableViewCell> KRACircleMembershipTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView& table, plat::IndexPath path) {
  // With 3 circles, rows 0 to 2 pass and row 3 gets no cell.
  if (path.row < 0 || static_cast<size_t>(path.row) >= model_->circles().size()) return nullptr;
  const auto& circle = model_->circles()[static_cast<size_t>(path.row)];
  // A missing cell, or one of another class, fails the cast and a new one is made. The identifier
  // is this table's own, not the one the cell class declares.
  auto cell = std::dynamic_pointer_cast<KRACircleTableCellView>(table.dequeueReusableCellWithIdentifier(kReuseIdentifier));
  if (!cell) cell = KRACircleTableCellView::initWithReuseIdentifier(kReuseIdentifier);
  cell->setCircle(circle);
  // The button is made anew even for a reused cell, so its handler carries the present row and not
  // the row the cell showed before.
  auto check = plat::Button::buttonWithType(plat::ButtonType::Custom);
  check->setImage_forState(KRAImages::imageForId(kUncheckedImageId), plat::kControlStateNormal);
  check->setImage_forState(KRAImages::imageForId(kCheckedImageId), plat::kControlStateSelected);
  check->setFrame(plat::RectMake(0, 0, kCheckMarkSide, kCheckMarkSide));
  check->setSelected(model_->isChecked(circle));
  std::weak_ptr<KRACircleMembershipTableViewController> weak =
      weakSelf<KRACircleMembershipTableViewController>();
  const int32_t row = path.row;
  // The action name here and in setActionHandler must stay the same.
  check->addTarget_action_forControlEvents(nullptr, "didSelectCheckMark", plat::kControlEventTouchUpInside);
  check->setActionHandler("didSelectCheckMark", [weak, row](const std::shared_ptr<plat::Responder>&) {
    if (auto self = weak.lock()) self->didSelectCheckMarkAtRow(row);
  });
  cell->setAccessoryView(check);
  return cell;
}

// The row was captured when the cell was filled, so it is checked again against the present list
// before use.
void KRACircleMembershipTableViewController::didSelectCheckMarkAtRow(int32_t row) {
  if (row < 0 || static_cast<size_t>(row) >= model_->circles().size()) return;
  const auto& circle = model_->circles()[static_cast<size_t>(row)];
  // The result can be ignored: the reload below reads the model again, so an accepted change shows
  // flipped and a refused one shows the old mark.
  model_->updateForCircle_isAMember(circle, !model_->isChecked(circle));
  if (isViewLoaded()) tableView()->reloadData();
}

std::shared_ptr<KRACircleMembershipNavigationPageViewController>
KRACircleMembershipNavigationPageViewController::initWithUserClient_forVexoPerson_didUpdateCirclesHandler(
    const std::shared_ptr<KRMUserClient>& userClient, const std::shared_ptr<KRMKVexoPerson>& vexoPerson,
    UpdateHandler handler) {
  return initWithVexoPerson_source_didUpdateCirclesHandler(
      vexoPerson, KRACircleMembershipSource::sourceWithUserClient_vexoPerson(userClient, vexoPerson), std::move(handler));
}

std::shared_ptr<KRACircleMembershipNavigationPageViewController>
KRACircleMembershipNavigationPageViewController::initWithVexoPerson_source_didUpdateCirclesHandler(
    const std::shared_ptr<KRMKVexoPerson>& vexoPerson, std::shared_ptr<KRACircleMembershipSource> source,
    UpdateHandler handler) {
  // The table must be set before navigationItem() is first called, since that reads the save state
  // through it.
  std::shared_ptr<KRACircleMembershipNavigationPageViewController> page(new KRACircleMembershipNavigationPageViewController());
  page->vexoPerson_ = vexoPerson;
  page->updateHandler_ = std::move(handler);
  page->tableViewController_ =
      KRACircleMembershipTableViewController::initWithModel(KRACircleMembershipModel::modelWithSource(std::move(source)));
  page->addChildViewController(page->tableViewController_);
  return page;
}

std::shared_ptr<plat::NavigationItem> KRACircleMembershipNavigationPageViewController::navigationItem() {
  // Built on the first call and kept, so later calls return the same item.
  if (!navigationItem_) {
    navigationItem_ = KRFNavigationItem::initWithTitle_forViewController(
        KRAStrings::stringForId(KRAStringId::circle_membership_navigation_item_title),
        self<KRFViewController>());
    navigationItem_->addLeftBarButtonItemWithImage_highlightedImage_viewControllerAction(
        KRAImages::imageForIconId(kCloseIconId), KRAImages::imageForIconId(kCloseIconId + 1), "didSelectCancel");
    // Puts in the right bar button, which nothing above has set. It must follow the assignment of
    // navigationItem_, because updateIsSaveInProgress returns early without one.
    updateIsSaveInProgress(tableViewController_->model()->isSaveInProgress());
  }
  return navigationItem_->item();
}

// Swaps the right bar button between spinner and Done. A call before the item exists can be
// dropped, as navigationItem() asks the model for the state when it builds the item.
void KRACircleMembershipNavigationPageViewController::updateIsSaveInProgress(bool inProgress) {
  if (!navigationItem_) return;
  navigationItem_->item()->setRightBarButtonItem(
      inProgress ? KRFNavigationItem::barButtonActivityIndicator()
                 : navigationItem_->barButtonWithImage_highlightedImage_viewControllerAction(
                       KRAImages::imageForIconId(kDoneIconId), KRAImages::imageForIconId(kDoneIconId + 1), "didSelectDone"));
}

void KRACircleMembershipNavigationPageViewController::loadContentView() {
  auto content = KRFHostedViewControllerView::initWithViewController_contentEdgeInsets(tableViewController_, {0, 7, 0, 7});
  content->setBackgroundColor(KRAColorForRole(KRAColorRole::kraConversationBackground));
  setContentView(content);
}

// Returns true for the two names handled here and passes the rest to the base class. The names
// must match the strings given to the bar buttons.
bool KRACircleMembershipNavigationPageViewController::performAction_withObject(const std::string& selector,
                                                                               const KRFActionObject& object) {
  if (selector == "didSelectCancel") {
    didSelectCancel();
    return true;
  }
  if (selector == "didSelectDone") {
    didSelectDone();
    return true;
  }
  return KRFNavigationPageViewController::performAction_withObject(selector, object);
}

void KRACircleMembershipNavigationPageViewController::didSelectCancel() {
  removeViewControllerAnimated_completion(true, nullptr);
}

void KRACircleMembershipNavigationPageViewController::didSelectDone() {
  const auto& model = tableViewController_->model();
  // The model gives no answer to a save asked for during another, so a second Done stops here.
  if (model->isSaveInProgress()) return;
  std::weak_ptr<KRACircleMembershipNavigationPageViewController> weak =
      weakSelf<KRACircleMembershipNavigationPageViewController>();
  // The spinner must come before the save. A user with no circles is answered at once, and a
  // spinner set after that answer would replace the restored Done button and stay.
  updateIsSaveInProgress(true);
  model->saveMembershipsWithCompletionHandler([weak](int32_t code) {
    // The locked pointer keeps the page alive through the update handler and the removal below.
    auto self = weak.lock();
    if (!self) return;
    // Done comes back on success and failure alike, so after the alert the user can try again with
    // the same page.
    self->updateIsSaveInProgress(false);
    if (KRMIsSuccessResultCode(code)) {
      // The handler is optional and is told only on success, before the page starts to close.
      if (self->updateHandler_) self->updateHandler_(self->vexoPerson_);
      self->removeViewControllerAnimated_completion(true, nullptr);
      return;
    }
    self->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
        KRAStrings::stringForId(KRAStringId::circle_membership_change_error_title),
        KRAStrings::stringForId(KRAStringId::circle_membership_change_error_message),
        KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
  });
}
