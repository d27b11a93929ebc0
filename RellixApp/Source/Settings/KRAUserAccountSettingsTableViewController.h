// One account's settings card: the profile card, then do not disturb (with
// when it ends), circle notifications, invitations, archived conversations
// (selectable only while the account has some) and blocked people. The
// table shows state and tells its delegate what was chosen; the one thing
// it does itself is upload a newly picked profile photo.
//
// Main thread only.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Framework/Source/Tables/KRFConversationFetcher.h"
#include "Framework/Source/Photos/KRFPhotoPickerViewController.h"
#include "Framework/Source/Tables/KRFTableViewController.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Platform/Foundation/Date.h"
#include "RellixApp/Source/Settings/KRAUserAccountSettingsTableProfileCellView.h"

// Declared ahead because the delegate's methods take the table by reference and the table in turn
// refers to the delegate.
class KRAUserAccountSettingsTableViewController;

// Receives the choices made in the table, with the table itself as the first argument so that one
// delegate can tell several apart. The table keeps it weakly, so somebody else has to own it.
class KRAUserAccountSettingsTableDelegate {
 public:
  virtual ~KRAUserAccountSettingsTableDelegate() = default;
  virtual void userAccountSettingsDidSelectDoNotDisturb(KRAUserAccountSettingsTableViewController& table) = 0;
  // The completion must run once the page has opened or failed to.
  virtual void userAccountSettingsDidSelectShowCircleNotifications_completion(KRAUserAccountSettingsTableViewController& table,
                                                                              std::function<void()> completion) = 0;
  virtual void userAccountSettingsDidSelectConversationInvites(KRAUserAccountSettingsTableViewController& table) = 0;
  virtual void userAccountSettingsDidSelectArchivedConversations(KRAUserAccountSettingsTableViewController& table) = 0;
  virtual void userAccountSettingsDidSelectBlockedPeople(KRAUserAccountSettingsTableViewController& table) = 0;
  virtual void userAccountSettingsDidSelectEditPhoto(KRAUserAccountSettingsTableViewController& table) = 0;
};

// Create it through initWithUserClient, since the observer, the fetcher and the weak references in
// its callbacks need an object owned by a shared_ptr. The account is fixed at creation: there is
// no setter for the client.
class KRAUserAccountSettingsTableViewController : public KRFTableViewController,
                                                  public KRMUserClientObserver,
                                                  public KRFConversationFetcherDelegate,
                                                  public KRFPhotoPickerViewControllerDelegate,
                                                  public KRFPopoverHost {
 public:
  // The values are the table's row indexes, so their order is the order on screen. A new row needs
  // a value before kRowCount, a cell in cellForRow and a case for its tap; without a case of its
  // own it gets the plain height.
  enum Row : int {
    kProfileRow = 0,
    kDoNotDisturbRow = 1,
    kCircleNotificationsRow = 2,
    kConversationInvitesRow = 3,
    kArchivedConversationsRow = 4,
    kBlockedPeopleRow = 5,
    // Not a row but their number, returned as the row count. It stays right only while it is last
    // and the values run from 0 without gaps.
    kRowCount = 6
  };
  static constexpr float kPlainRowHeight = 44;
  static constexpr float kMinimumSubtitleRowHeight = 44;
  // Added once to the height of both labels together, not to each of them.
  static constexpr float kSubtitleRowPadding = 20;
  static constexpr int32_t kSubtitleLines = 2;
  // One archived conversation is enough to know that there are some.
  static constexpr uint32_t kArchivedProbeResults = 1;

  static std::shared_ptr<KRAUserAccountSettingsTableViewController> initWithUserClient(
      const std::shared_ptr<KRMUserClient>& userClient);
  ~KRAUserAccountSettingsTableViewController() override;

  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }
  // Gives a strong reference for the length of the call, or null once the delegate is gone or was
  // never set. Callers must check.
  std::shared_ptr<KRAUserAccountSettingsTableDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAUserAccountSettingsTableDelegate>& delegate) { delegate_ = delegate; }
  bool isShowingCircleNotifications() const { return isShowingCircleNotifications_; }
  // Setting true also blocks further taps on the circle notifications row, so whoever sets it must
  // see that it is cleared again.
  void setIsShowingCircleNotifications(bool showing);
  bool shouldAutoRequeryOnDataChanges() const { return shouldAutoRequeryOnDataChanges_; }
  void setShouldAutoRequeryOnDataChanges(bool autoRequery);
  const std::shared_ptr<KRAUserAccountSettingsTableProfileCellView>& userProfileTableCellView() const {
    return userProfileTableCellView_;
  }
  // The cells belong to the table and are replaced when the view is loaded anew, so a caller
  // should not keep one across an unload.
  std::shared_ptr<plat::TableViewCell> cellForRow(int row) const;
  // Needs the fetcher made by initWithUserClient, but no loaded view.
  bool isArchivedConversationsRowEnabled() const;
  const std::shared_ptr<KRFConversationFetcher>& archivedConversationsFetcherForTesting() const {
    return archivedConversationsFetcher_;
  }

  // The do-not-disturb row's subtitle for an expiry seen at `now`: empty
  // unless the expiry is still to come; the time alone when it is today.
  static std::string doNotDisturbSubtitleForExpiration_now(const plat::Date& expiration, const plat::Date& now);
  void updateSnoozeNotificationCellViewSubtitle();

  void loadView() override;
  void didUnloadView() override;
  void viewWillAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;

  // Takes no account of the section: the table is treated as a single one.
  int tableView_numberOfRowsInSection(plat::TableView&, int) override { return kRowCount; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;

  void userClientDidChangeDoNotDisturbState(const std::shared_ptr<KRMUserClient>&) override;
  void conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
      const std::shared_ptr<KRFConversationFetcher>& fetcher,
      const std::vector<std::shared_ptr<KRMConversation>>& oldConversations, const std::vector<int64_t>& oldSortIds,
      int32_t resultCode) override;
  // Deliberately empty: the row's state is worked out from the fetcher whenever its cell is
  // configured.
  void conversationFetcher_didFailQueryWithResultCode(const std::shared_ptr<KRFConversationFetcher>&, int32_t) override {}

  std::shared_ptr<plat::View> popoverAnchorView() override;
  void photoPickerControllerDidCancel(KRFPhotoPickerViewController& picker) override;
  void photoPickerController_didPickPhoto(KRFPhotoPickerViewController& picker,
                                          const std::shared_ptr<plat::Image>& photo) override;

 protected:
  KRAUserAccountSettingsTableViewController() = default;

 private:
  void createTableCellViews();
  void configureArchivedConversationsRow();
  void configureCircleNotificationsRow();
  float subtitleTableCellView_heightForWidth(const plat::TableViewCell& cell, float width) const;

  std::shared_ptr<KRMUserClient> userClient_;
  std::weak_ptr<KRAUserAccountSettingsTableDelegate> delegate_;
  // Created once in initWithUserClient and kept through view unloads, so its result is still there
  // for the next set of cells.
  std::shared_ptr<KRFConversationFetcher> archivedConversationsFetcher_;
  // True from the tap until the delegate's completion; it decides both the accessory and whether a
  // tap counts.
  bool isShowingCircleNotifications_ = false;
  bool shouldAutoRequeryOnDataChanges_ = false;
  // Held so that a newer photo or the destructor can cancel the upload. The upload's handler
  // empties it.
  std::shared_ptr<KRCAsyncRequest> uploadRequest_;
  // This and the cells below are null until loadView and again after didUnloadView.
  std::shared_ptr<KRAUserAccountSettingsTableProfileCellView> userProfileTableCellView_;
  std::shared_ptr<plat::TableViewCell> snoozeNotificationsCellView_, customizeCircleNotificationsCellView_,
      conversationInvitesCellView_, archivedConversationsPeopleCellView_, blockedPeopleCellView_;
};
