/*
 * Runs a fixed table of six prebuilt rows for one account and passes taps on to a weakly held
 * delegate. Creation already starts a small query for archived conversations, while the cells
 * exist only between loadView and didUnloadView, so anything that touches a cell must allow for
 * null. News from the client or the fetcher ends in reloadData, after which the cell and height
 * methods read the current state again. A picked photo starts an upload whose handler holds the
 * table weakly, because it may finish after the view is unloaded or the table is gone.
 */
#include "RellixApp/Source/Settings/KRAUserAccountSettingsTableViewController.h"

#include <algorithm>

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRCDateUtilities.h"
#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRADateUtilities.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRATableCellUtilities.h"
#include "Framework/Source/Controls/KRFAlertView.h"
#include "Framework/Source/Tables/KRFTableDataSource.h"

namespace {
// Both are date-format templates made of fields: EEE is the short weekday, j the hour in the
// locale's preferred form, mm the minutes and a the day period. They differ only in the weekday.
constexpr const char* kWeekdayAndTimeTemplate = "EEEjmma";
constexpr const char* kTimeTemplate = "jmma";
constexpr int32_t kNavigationButtonPosition = 0;
}  // namespace

// The table must already be owned by a shared_ptr here, since it is handed out as the client's
// observer and as the fetcher's delegate. That is why this work is not in the constructor. A null
// client is accepted for the observer step, and the fetcher is created in either case, so later
// code uses it without a null check.
std::shared_ptr<KRAUserAccountSettingsTableViewController> KRAUserAccountSettingsTableViewController::initWithUserClient(
    const std::shared_ptr<KRMUserClient>& userClient) {
  std::shared_ptr<KRAUserAccountSettingsTableViewController> table(new KRAUserAccountSettingsTableViewController());
  table->userClient_ = userClient;
  if (userClient) userClient->addObserver(table);
  table->archivedConversationsFetcher_ = KRFConversationFetcher::initWithUserClient_conversationsGroup_maximumResults_delegate(
      userClient, KRFConversationsGroupArchive, kArchivedProbeResults, table);
  // The query starts before there is a view. A result that arrives that early is ignored by the
  // callback, but it is not lost: the archived row asks the fetcher for its state when its cell is
  // configured.
  table->archivedConversationsFetcher_->queryConversationsFromConversation_queryType(nullptr, KRFQueryTypeOlder);
  return table;
}

// Stops the work this table started. uploadRequest_ is set only once a photo has been picked and
// is emptied again by the upload's handler, hence the check.
KRAUserAccountSettingsTableViewController::~KRAUserAccountSettingsTableViewController() {
  if (uploadRequest_) uploadRequest_->cancel();
  if (archivedConversationsFetcher_) archivedConversationsFetcher_->clearQueryRequest();
}

// The day numbers are compared, not the hours left. From 23:00 on Monday to 01:00 on Tuesday is
// two hours, yet the day number is higher, so the weekday is named. From 09:00 to 17:00 on one day
// the numbers are equal and the time stands alone.
std::string KRAUserAccountSettingsTableViewController::doNotDisturbSubtitleForExpiration_now(const plat::Date& expiration,
                                                                                             const plat::Date& now) {
  // An expiry equal to now counts as over: with both at 1000 seconds the subtitle is empty.
  if (expiration.timeIntervalSince1970() <= now.timeIntervalSince1970()) return std::string();
  // An end on a later day names its weekday.
  const bool laterDay = KRCDateUtilities::julianDay(now) < KRCDateUtilities::julianDay(expiration);
  const std::string when =
      KRADateUtilities::stringWithDateFormatTemplate(expiration, laterDay ? kWeekdayAndTimeTemplate : kTimeTemplate);
  return KRAFormat(KRAStrings::stringForId(KRAStringId::snooze_notifications_bar_message), {when});
}

// Can be called with no cell present, and then does nothing. Without a client the expiry is taken
// as second 0 of 1970, which lies in the past and so gives an empty subtitle through the same path
// as an ended period.
void KRAUserAccountSettingsTableViewController::updateSnoozeNotificationCellViewSubtitle() {
  if (!snoozeNotificationsCellView_ || !snoozeNotificationsCellView_->detailTextLabel()) return;
  const plat::Date expiration =
      userClient_ ? userClient_->doNotDisturbLocalExpirationTimestamp() : plat::Date::dateWithTimeIntervalSince1970(0);
  snoozeNotificationsCellView_->detailTextLabel()->setText(doNotDisturbSubtitleForExpiration_now(expiration, plat::Date::now()));
  snoozeNotificationsCellView_->setNeedsLayout();
}

// Runs again after an unload, so it builds a new set of cells. The cells must exist before the
// flag is reset, because the setter may configure the circle notifications cell. The reset also
// ends an in-progress state left over from an earlier view.
void KRAUserAccountSettingsTableViewController::loadView() {
  KRFTableViewController::loadView();
  createTableCellViews();
  // The row's look follows the flag only when it changes: start from "not".
  isShowingCircleNotifications_ = true;
  setIsShowingCircleNotifications(false);
}

// Drops the cells but keeps the client, the fetcher and a running upload. From here on cellForRow
// returns null for all rows until loadView has run again.
void KRAUserAccountSettingsTableViewController::didUnloadView() {
  userProfileTableCellView_.reset();
  snoozeNotificationsCellView_.reset();
  customizeCircleNotificationsCellView_.reset();
  conversationInvitesCellView_.reset();
  archivedConversationsPeopleCellView_.reset();
  blockedPeopleCellView_.reset();
  KRFTableViewController::didUnloadView();
}

// Automatic requeries are switched on here and off again in viewWillDisappear, so that changes to
// the conversations do not cause queries for a table that is off screen.
void KRAUserAccountSettingsTableViewController::viewWillAppear(bool animated) {
  KRFTableViewController::viewWillAppear(animated);
  setShouldAutoRequeryOnDataChanges(true);
}

void KRAUserAccountSettingsTableViewController::viewWillDisappear(bool animated) {
  KRFTableViewController::viewWillDisappear(animated);
  setShouldAutoRequeryOnDataChanges(false);
}

// Remembers the last value passed to the fetcher, so a repeated call with the same value does not
// reach it again.
void KRAUserAccountSettingsTableViewController::setShouldAutoRequeryOnDataChanges(bool autoRequery) {
  if (autoRequery == shouldAutoRequeryOnDataChanges_) return;
  shouldAutoRequeryOnDataChanges_ = autoRequery;
  archivedConversationsFetcher_->setShouldAutoRequeryOnDataChanges(autoRequery);
}

// Builds one cell per row, kept in a field for as long as the view is loaded. It takes the client
// as it is now, so userClient_ has to be set before the view loads.
void KRAUserAccountSettingsTableViewController::createTableCellViews() {
  std::weak_ptr<KRAUserAccountSettingsTableViewController> weak =
      weakSelf<KRAUserAccountSettingsTableViewController>();
  userProfileTableCellView_ = KRAUserAccountSettingsTableProfileCellView::initWithStyle_reuseIdentifier(
      plat::TableViewCellStyle::Default, "KRAUserAccountSettingsTableProfileCellView");
  userProfileTableCellView_->setSelectionStyle(plat::TableViewCellSelectionStyle::None);
  KRATableCellUtilities::applyKRATableCellStyle(*userProfileTableCellView_);
  userProfileTableCellView_->setUserClient(userClient_);
  // The cell stores this handler and the table owns the cell, so capturing the table strongly
  // would form a cycle and neither would be freed. The delegate is looked up at the tap, which
  // lets it be set later or be gone by then.
  userProfileTableCellView_->setEditPhotoHandler([weak] {
    auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->userAccountSettingsDidSelectEditPhoto(*self);
  });

  // For rows whose second label may wrap. The line limit and wrapping set here also affect what
  // sizeThatFits reports when the row height is worked out.
  auto subtitleCell = [](KRAStringId title) {
    auto cell = KRATableCellUtilities::kraNavigationButtonCellWithStyle_position_title(
        plat::TableViewCellStyle::Subtitle, kNavigationButtonPosition, KRAStrings::stringForId(title));
    if (auto detail = cell->detailTextLabel()) {
      detail->setNumberOfLines(kSubtitleLines);
      detail->setLineBreakMode(plat::LineBreakMode::WordWrap);
    }
    KRATableCellUtilities::applyKRATableCellStyle(*cell);
    return cell;
  };
  snoozeNotificationsCellView_ = subtitleCell(KRAStringId::application_settings_notifications_off_button_title);
  // Has to follow the creation of the cell, because the update returns at once while the cell is
  // null.
  updateSnoozeNotificationCellViewSubtitle();
  customizeCircleNotificationsCellView_ = subtitleCell(KRAStringId::application_settings_circle_notifications_button_title);
  if (auto detail = customizeCircleNotificationsCellView_->detailTextLabel())
    detail->setText(KRAStrings::stringForId(KRAStringId::application_settings_circle_notifications_button_subtitle));

  auto plainCell = [](KRAStringId title) {
    auto cell = KRATableCellUtilities::kraNavigationButtonCellWithTitle(KRAStrings::stringForId(title));
    KRATableCellUtilities::applyKRATableCellStyle(*cell);
    return cell;
  };
  conversationInvitesCellView_ = plainCell(KRAStringId::application_settings_conversation_invites_button_title);
  archivedConversationsPeopleCellView_ = plainCell(KRAStringId::application_settings_archived_conversations_button_title);
  blockedPeopleCellView_ = plainCell(KRAStringId::application_settings_blocked_people_button_title);
}

// Returns the stored cell itself, not a copy or a reused one, so changes made to it show in the
// table. The result is null when no view is loaded and for a number outside the rows, such as 6.
std::shared_ptr<plat::TableViewCell> KRAUserAccountSettingsTableViewController::cellForRow(int row) const {
  switch (row) {
    case kProfileRow: return userProfileTableCellView_;
    case kDoNotDisturbRow: return snoozeNotificationsCellView_;
    case kCircleNotificationsRow: return customizeCircleNotificationsCellView_;
    case kConversationInvitesRow: return conversationInvitesCellView_;
    case kArchivedConversationsRow: return archivedConversationsPeopleCellView_;
    case kBlockedPeopleRow: return blockedPeopleCellView_;
    default: return nullptr;
  }
}

// True only when the fetcher is idle and holds at least one conversation. While a query is running
// the row is therefore disabled, even if an earlier result was not empty.
bool KRAUserAccountSettingsTableViewController::isArchivedConversationsRowEnabled() const {
  return archivedConversationsFetcher_->queryState() == KRFLoadingStateIdle &&
         !archivedConversationsFetcher_->conversations().empty();
}

// Sets the highlight, the title's look and the touch handling from one reading of the state, so
// the three cannot disagree. Both directions are written, since the same cell is used again when
// the state changes.
void KRAUserAccountSettingsTableViewController::configureArchivedConversationsRow() {
  auto cell = archivedConversationsPeopleCellView_;
  if (!cell) return;
  const bool enabled = isArchivedConversationsRowEnabled();
  cell->setSelectionStyle(enabled ? plat::TableViewCellSelectionStyle::Blue : plat::TableViewCellSelectionStyle::None);
  if (auto title = cell->textLabel()) title->setEnabled(enabled);
  cell->setUserInteractionEnabled(enabled);
}

// Shows progress in place of the arrow while the flag is set. The arrow image is passed in both
// cases, so clearing the flag has something to go back to.
void KRAUserAccountSettingsTableViewController::configureCircleNotificationsRow() {
  if (!customizeCircleNotificationsCellView_) return;
  KRATableCellUtilities::setAccessoryViewToInProgess_withDefaultImage(
      *customizeCircleNotificationsCellView_, isShowingCircleNotifications_,
      KRAImages::imageForId(KRATableCellUtilities::kNavigationAccessoryImage));
}

// The flag changes even without a view; the cell is touched only when one is loaded. An unchanged
// value returns early, which is why loadView first sets the field to true by hand.
void KRAUserAccountSettingsTableViewController::setIsShowingCircleNotifications(bool showing) {
  if (showing == isShowingCircleNotifications_) return;
  isShowingCircleNotifications_ = showing;
  if (isViewLoaded()) configureCircleNotificationsRow();
}

// The two rows whose look depends on changing state are brought up to date just before they are
// handed over. This is how a plain reloadData carries a new fetcher result into the archived row.
std::shared_ptr<plat::TableViewCell> KRAUserAccountSettingsTableViewController::tableView_cellForRowAtIndexPath(
    plat::TableView&, plat::IndexPath path) {
  if (path.row == kArchivedConversationsRow) configureArchivedConversationsRow();
  if (path.row == kCircleNotificationsRow) configureCircleNotificationsRow();
  return cellForRow(path.row);
}

// Adds the heights both labels need at this width and the padding, but never goes below the
// minimum. Labels of 18 and 15 give 18 + 15 + 20 = 53; with an empty detail of height 0 the sum is
// 38, so the row gets 44. A missing label counts as 0.
float KRAUserAccountSettingsTableViewController::subtitleTableCellView_heightForWidth(const plat::TableViewCell& cell,
                                                                                     float width) const {
  const float title = cell.textLabel() ? cell.textLabel()->sizeThatFits(plat::Size{width, 0}).height : 0;
  const float detail = cell.detailTextLabel() ? cell.detailTextLabel()->sizeThatFits(plat::Size{width, 0}).height : 0;
  return std::max(kMinimumSubtitleRowHeight, title + detail + kSubtitleRowPadding);
}

float KRAUserAccountSettingsTableViewController::tableView_heightForRowAtIndexPath(plat::TableView& table,
                                                                                  plat::IndexPath path) {
  switch (path.row) {
    case kProfileRow: return KRAUserAccountSettingsTableProfileCellView::fixedHeight();
    case kDoNotDisturbRow:
    case kCircleNotificationsRow: {
      auto cell = cellForRow(path.row);
      // The minimum stands in when the table asks for a height while there is no cell to measure.
      return cell ? subtitleTableCellView_heightForWidth(*cell, table.bounds().size.width) : kMinimumSubtitleRowHeight;
    }
    default: return kPlainRowHeight;
  }
}

// The highlight is removed before anything else, so it goes away even when there is no delegate. A
// tap on the profile row falls to the default case and does nothing: editing the photo starts from
// the handler given to the profile cell.
void KRAUserAccountSettingsTableViewController::tableView_didSelectRowAtIndexPath(plat::TableView& table,
                                                                                 plat::IndexPath path) {
  table.deselectRowAtIndexPath_animated(path, false);
  auto delegate = this->delegate();
  if (!delegate) return;
  switch (path.row) {
    case kDoNotDisturbRow: delegate->userAccountSettingsDidSelectDoNotDisturb(*this); break;
    case kCircleNotificationsRow: {
      // A second tap while the page is still opening is dropped. The first tap sets the flag, the
      // completion clears it, and only then does a tap reach the delegate again.
      if (isShowingCircleNotifications_) return;
      // Set before the delegate is called, because the completion might run inside that call.
      // Setting it afterwards would then leave the row in progress for good.
      setIsShowingCircleNotifications(true);
      std::weak_ptr<KRAUserAccountSettingsTableViewController> weak =
          weakSelf<KRAUserAccountSettingsTableViewController>();
      delegate->userAccountSettingsDidSelectShowCircleNotifications_completion(*this, [weak] {
        if (auto self = weak.lock()) self->setIsShowingCircleNotifications(false);
      });
      break;
    }
    case kConversationInvitesRow: delegate->userAccountSettingsDidSelectConversationInvites(*this); break;
    case kArchivedConversationsRow:
      // Asked again at the tap, since the fetcher's state may have changed after the cell was
      // configured.
      if (isArchivedConversationsRowEnabled()) delegate->userAccountSettingsDidSelectArchivedConversations(*this);
      break;
    case kBlockedPeopleRow: delegate->userAccountSettingsDidSelectBlockedPeople(*this); break;
    default: break;
  }
}

// Without a view there is nothing to do, as createTableCellViews fills in the subtitle itself.
// Otherwise the text must be set before the reload, because the row's height is measured from it:
// a subtitle that appears can raise the row from 44 to 53.
void KRAUserAccountSettingsTableViewController::userClientDidChangeDoNotDisturbState(const std::shared_ptr<KRMUserClient>&) {
  if (!isViewLoaded()) return;
  updateSnoozeNotificationCellViewSubtitle();
  tableView()->reloadData();
}

// The arguments other than the result code are not used, because the archived row reads the
// fetcher directly. A failed result causes no reload.
void KRAUserAccountSettingsTableViewController::conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
    const std::shared_ptr<KRFConversationFetcher>&, const std::vector<std::shared_ptr<KRMConversation>>&,
    const std::vector<int64_t>&, int32_t resultCode) {
  if (!isViewLoaded() || !KRMIsSuccessResultCode(resultCode)) return;
  tableView()->reloadData();
}

std::shared_ptr<plat::View> KRAUserAccountSettingsTableViewController::popoverAnchorView() {
  return userProfileTableCellView_ ? userProfileTableCellView_->avatarView() : nullptr;
}

void KRAUserAccountSettingsTableViewController::photoPickerControllerDidCancel(KRFPhotoPickerViewController& picker) {
  KRFRemoveViewControllerAnimated_completion(std::static_pointer_cast<plat::ViewController>(picker.shared_from_this()),
                                             true, nullptr);
}

// Shows the spinner, starts the upload and closes the picker without waiting for the upload to
// end. The outcome is reported later by the handler, on the profile cell or in an alert.
void KRAUserAccountSettingsTableViewController::photoPickerController_didPickPhoto(KRFPhotoPickerViewController& picker,
                                                                                  const std::shared_ptr<plat::Image>& photo) {
  if (userProfileTableCellView_) userProfileTableCellView_->showUploadActivityIndicator(true);
  // A newer choice replaces the one still being sent, so at most one upload is tracked at a time.
  if (uploadRequest_) uploadRequest_->cancel();
  std::weak_ptr<KRAUserAccountSettingsTableViewController> weak =
      weakSelf<KRAUserAccountSettingsTableViewController>();
  if (userClient_)
    uploadRequest_ = userClient_->uploadSelfPersonProfilePhoto_completionHandler(photo, [weak](int32_t code) {
      auto self = weak.lock();
      if (!self) return;
      // Comes before the check for a view, so that the finished request is let go even if the
      // settings were unloaded in the meantime.
      self->uploadRequest_.reset();
      if (!self->isViewLoaded() || !self->userProfileTableCellView_) return;
      // The spinner stops on success and on failure alike; only then do the two paths part, into a
      // new avatar or an alert.
      self->userProfileTableCellView_->showUploadActivityIndicator(false);
      if (KRMIsSuccessResultCode(code)) {
        self->userProfileTableCellView_->updateAvatar();
        return;
      }
      self->showAlert(KRFAlertView::initWithTitle_message_cancelTitle_otherTitles_buttonActionHandler(
          KRAStrings::stringForId(KRAStringId::avatar_change_photo_failed_title),
          KRAStrings::stringForId(KRAStringId::avatar_change_photo_failed_message),
          KRAStrings::stringForId(KRAStringId::common_ok), {}, nullptr));
    });
  KRFRemoveViewControllerAnimated_completion(std::static_pointer_cast<plat::ViewController>(picker.shared_from_this()),
                                             true, nullptr);
}
