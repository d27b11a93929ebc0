// The conversation list's table: one account's conversations as a stack of
// sources, one section each (the inbox with its invitations row, then the
// collapsed archived row). Only a contiguous range of the stack holds rows;
// it grows when paging reaches the end of a fully loaded source and shrinks
// once a source has scrolled out of view. Row changes are applied from the
// sources' pair lists, animated only where the user sees them, keeping the
// rows the user looks at in place; the top and bottom indicators and pull
// to refresh follow the queries.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "Model/Source/Implementation/KRMRoot.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "RellixApp/Source/Conversations/KRAConversationsScrollingTableViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationsTableDataSource.h"
#include "Platform/UI/Label.h"

class KRAConversationsTableViewController;

class KRAConversationsTableDelegate {
 public:
  virtual ~KRAConversationsTableDelegate() = default;
  virtual void conversationsTableDidShowEmptyTable(KRAConversationsTableViewController& table) = 0;
  virtual void conversationsTable_didSelectConversation(KRAConversationsTableViewController& table,
                                                        const std::shared_ptr<KRMConversation>& conversation) = 0;
  virtual void conversationsTable_didSelectCreateConversationWithInvitedEntities(
      KRAConversationsTableViewController& table, const std::vector<std::shared_ptr<KRMConversationsEntity>>& entities) = 0;
  virtual void conversationsTable_didSelectJoinTavloForConversation(
      KRAConversationsTableViewController& table, const std::shared_ptr<KRMConversation>& conversation) = 0;
  virtual void conversationsTableDidSelectShowInvitedConversations(KRAConversationsTableViewController& table) = 0;
  virtual void conversationsTableDidSelectShowArchivedConversations(KRAConversationsTableViewController& table) = 0;
};

// The table's background while the list is empty: the empty-list picture,
// and the arrow toward the compose button. Under rows the picture would
// show below the last one, so it goes with the first.
class KRAConversationsTableBackgroundView : public plat::View {
 public:
  static std::shared_ptr<KRAConversationsTableBackgroundView> viewWithFrame(plat::Rect frame);
  bool isOpenComposeIndicatorShown() const { return !openComposeIndicator_->isHidden(); }
  void setIsOpenComposeIndicatorShown(bool shown);
  bool isBackgroundLogoShown() const { return !backgroundLogo_->isHidden(); }
  void setIsBackgroundLogoShown(bool shown) { backgroundLogo_->setHidden(!shown); }
  void layoutSubviews() override;

 protected:
  KRAConversationsTableBackgroundView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::ImageView> backgroundLogo_, openComposeIndicator_;
};

class KRAConversationsTableViewController : public KRAConversationsScrollingTableViewController,
                                            public KRAConversationsTableDataSourceDelegate,
                                            public KRMUserClientObserver {
 public:
  static std::shared_ptr<KRAConversationsTableViewController> init();

  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }
  // The root whose notifications the list clears when it appears (the
  // client does not hand out its root).
  void setModelRoot(const std::weak_ptr<KRMRoot>& root) { modelRoot_ = root; }
  void setUserClient(const std::shared_ptr<KRMUserClient>& client);
  std::shared_ptr<KRAConversationsTableDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAConversationsTableDelegate>& delegate) { delegate_ = delegate; }
  bool shouldAutoRequeryOnDataChanges() const { return shouldAutoRequeryOnDataChanges_; }
  void setShouldAutoRequeryOnDataChanges(bool autoRequery);
  const std::vector<std::shared_ptr<KRFTableDataSource>>& tableDataSources() const { return tableDataSources_; }
  uint32_t topVisibleDataSourceIndex() const { return topVisibleDataSourceIndex_; }
  uint32_t bottomVisibleDataSourceIndex() const { return bottomVisibleDataSourceIndex_; }
  float maximumTableHeight() const { return maximumTableHeight_; }
  std::shared_ptr<KRAConversationsTableBackgroundView> backgroundView() const { return backgroundView_; }

  void loadView() override;
  void didUnloadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  int numberOfSectionsInTableView(plat::TableView&) override;
  int tableView_numberOfRowsInSection(plat::TableView&, int section) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForHeaderInSection(plat::TableView&, int) override { return 0; }
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&, plat::TableViewCell& cell, plat::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  bool tableView_canEditRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  std::string tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void tableView_commitEditingStyle_forRowAtIndexPath(plat::TableView&, plat::TableViewCellEditingStyle style,
                                                     plat::IndexPath path) override;
  plat::TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;

  void tableView_didRequestRefreshTop(KRFTableView&, bool top) override;

  void didScrollTableToTop() override;
  void didScrollTableToBottom() override;
  void didExposeEmptyTableArea() override;

  void conversationsTableDataSource_didSelectJoinTavloForConversation(
      const std::shared_ptr<KRFTableDataSource>& source, const std::shared_ptr<KRMConversation>& conversation) override;
  void tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
      const std::shared_ptr<KRFTableDataSource>& source, int32_t resultCode, plat::Point changeInContentOffset,
      const KRFRowPair* rowPairs) override;
  void userClient_didChangeStateFrom(const std::shared_ptr<KRMUserClient>& client, int32_t oldState) override;

  void updateTableDataSources();
  void updateStateForRowCount();
  void applyTableRowChangesForSourceIndex_changeInContentOffset_changeInRowPairs(uint32_t index, plat::Point change,
                                                                                 const KRFRowPair* pairs);
  bool isAQueryInProgress() const;
  void cancelAllQueries();
  // Shrinks the range to the sources in view, never past `keptSource`.
  void updateVisibleDataSourceIndexes(std::optional<uint32_t> keptSource = std::nullopt);
  void updateScrollMetrics();
  bool hasLoadedOrIsLoadingNewestData() const;
  bool hasLoadedNewestData() const;
  bool hasLoadedOldestData() const;
  void updateLatestConversationTrackingFlag() override;
  void updateActivityIndicators() override;

 protected:
  KRAConversationsTableViewController() = default;
  // The visible range of the stack follows the rows in view.
  void didStopScrolling() override { updateVisibleDataSourceIndexes(); }

 private:
  std::shared_ptr<KRFTableDataSource> sourceForSection(int section) const;
  void markQueryUserDriven();

  std::weak_ptr<KRAConversationsTableDelegate> delegate_;
  std::shared_ptr<KRMUserClient> userClient_;
  std::weak_ptr<KRMRoot> modelRoot_;
  std::vector<std::shared_ptr<KRFTableDataSource>> tableDataSources_;
  uint32_t topVisibleDataSourceIndex_ = 0, bottomVisibleDataSourceIndex_ = 0;
  float maximumTableHeight_ = 0;
  bool shouldAutoRequeryOnDataChanges_ = false;
  bool isUserDrivenQuery_ = false;
  std::shared_ptr<KRAConversationsTableBackgroundView> backgroundView_;
};
