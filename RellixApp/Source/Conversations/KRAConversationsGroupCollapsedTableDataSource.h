// A whole conversation group as at most one row: the list's archived row.
// A fetcher of at most 3 conversations tells whether the group is empty;
// the row comes and goes with it, and tapping it hands over the account so
// the caller opens the group's own page.
//
// Main queue only.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Tables/KRFConversationFetcher.h"
#include "Framework/Source/Tables/KRFTableDataSource.h"
#include "Framework/Source/Tables/KRFTableCellView.h"
#include "Platform/UI/Label.h"

// Keeps no row state of its own: the row count, loading state and end flags are read from the
// fetcher whenever they are asked for. Instances must be owned by a shared_ptr, and a subclass
// factory must run the long initialiser before anything else, because most methods use
// conversationFetcher_ without checking it.
class KRAConversationsGroupCollapsedTableDataSource : public KRFTableDataSource,
                                                      public KRFConversationFetcherDelegate,
                                                      public std::enable_shared_from_this<KRAConversationsGroupCollapsedTableDataSource> {
 public:
  using CellMaker = std::function<std::shared_ptr<plat::TableViewCell>()>;
  using UserClientHandler = std::function<void(const std::shared_ptr<KRMUserClient>&)>;
  // Only whether the result is empty decides about the row, so this limits the query and not what
  // the user sees.
  static constexpr uint32_t kMaximumResults = 3;

  // The account is stored in the fetcher alone; the reference is valid as long as the fetcher is.
  const std::shared_ptr<KRMUserClient>& userClient() const { return conversationFetcher_->userClient(); }

  float heightForRow(int32_t) override { return rowHeight_; }
  std::shared_ptr<plat::TableViewCell> cellForRow(int32_t row) override;
  void didSelectRow(int32_t row) override;
  void queryNewestDataWithForceRefresh(bool forceRefresh) override;
  void queryOldestData() override;
  void queryDataFromRow_queryType(int32_t row, int32_t queryType) override;
  void cancelQuery() override { conversationFetcher_->clearQueryRequest(); }
  // Nothing else needs clearing, since the row count is derived from the fetcher's list.
  void clearData() override { conversationFetcher_->reset(); }
  // Null before a table is set and after it is gone, so callers check it each time.
  std::shared_ptr<KRFTableView> tableView() const override { return tableView_.lock(); }
  void setTableView(const std::weak_ptr<KRFTableView>& tableView) override { tableView_ = tableView; }
  bool shouldAutoRequeryOnDataChanges() const override { return conversationFetcher_->shouldAutoRequeryOnDataChanges(); }
  void setShouldAutoRequeryOnDataChanges(bool autoRequery) override {
    conversationFetcher_->setShouldAutoRequeryOnDataChanges(autoRequery);
  }
  std::shared_ptr<KRFTableDataSourceDelegate> delegate() const override { return delegate_.lock(); }
  uint32_t maximumResults() const override { return conversationFetcher_->maximumResults(); }
  int32_t loadingState() const override { return conversationFetcher_->queryState(); }
  // Any query under way is reported as loading newer data, although the queries themselves are of
  // the older type. Code that tests the direction bits therefore links it to the top of the list
  // and not to the bottom.
  uint32_t loadingDirection() const override {
    return loadingState() != KRFLoadingStateIdle ? KRFLoadingDirectionNewer : KRFLoadingDirectionNone;
  }
  // Collapses the count: 0 conversations give 0 rows, while 1, 2 or 3 give 1.
  int32_t numberOfLoadedDataEntries() const override {
    return conversationFetcher_->conversations().empty() ? 0 : 1;
  }
  // Both ends are answered from the same flag, so they become known together; a single row has no
  // older page to scroll to.
  bool hasLoadedNewestData() const override { return conversationFetcher_->hasNewestConversation(); }
  bool hasLoadedOldestData() const override { return conversationFetcher_->hasNewestConversation(); }
  const RowSelectionHandler& rowSelectionHandler() const override { return rowSelectionHandler_; }

  void conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
      const std::shared_ptr<KRFConversationFetcher>& fetcher,
      const std::vector<std::shared_ptr<KRMConversation>>& oldConversations, const std::vector<int64_t>& oldSortIds,
      int32_t resultCode) override;
  // Passes the fetcher's present list as the old one. The counts before and after are then equal,
  // so no row change results and the delegate receives just the failure code.
  void conversationFetcher_didFailQueryWithResultCode(const std::shared_ptr<KRFConversationFetcher>& fetcher,
                                                      int32_t resultCode) override {
    conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(fetcher, fetcher->conversations(),
                                                                                  fetcher->conversationSortIds(),
                                                                                  resultCode);
  }

 protected:
  KRAConversationsGroupCollapsedTableDataSource() = default;
  // Call it on an object that a shared_ptr already owns; it registers the source with its fetcher
  // through shared_from_this().
  void initWithUserClient_conversationsGroup_cellClassIdentifier_rowHeight_delegate_rowSelectionHandler(
      std::shared_ptr<KRMUserClient> userClient, int32_t group, std::string cellClassIdentifier, CellMaker makeCell,
      float rowHeight, std::weak_ptr<KRFTableDataSourceDelegate> delegate, UserClientHandler handler);

 private:
  std::weak_ptr<KRFTableView> tableView_;
  // Must equal the reuse identifier carried by the cells that makeCell_ returns.
  std::string cellClassIdentifier_;
  CellMaker makeCell_;
  // Serves both as the row's height and as the offset change reported when the row comes or goes,
  // so the two always agree.
  float rowHeight_ = 0;
  UserClientHandler userClientHandler_;
  // Never assigned in this class, so rowSelectionHandler() returns an empty function; taps go
  // through userClientHandler_.
  RowSelectionHandler rowSelectionHandler_;
  // Owned here, while the fetcher knows this source only weakly as its delegate.
  std::shared_ptr<KRFConversationFetcher> conversationFetcher_;
  // Weak: the delegate (the table page) owns this source, so a strong
  // reference back would keep both alive for good.
  std::weak_ptr<KRFTableDataSourceDelegate> delegate_;
};

// The archived row: the archive icon and "Archived conversations".
class KRAArchivedConversationsTableCellView : public KRFTableCellView {
 public:
  static constexpr const char* kReuseIdentifier = "KRAArchivedConversationsTableCellView";
  // Also the height the archived data source reports for its row; layoutSubviews derives the
  // icon's size from the actual height.
  static float fixedHeight() { return 76; }
  static std::shared_ptr<KRAArchivedConversationsTableCellView> init();
  std::shared_ptr<plat::ImageView> iconView() const { return iconView_; }
  std::shared_ptr<plat::Label> labelView() const { return labelView_; }
  void layoutSubviews() override;

 protected:
  KRAArchivedConversationsTableCellView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::ImageView> iconView_;
  std::shared_ptr<plat::Label> labelView_;
};

// Binds the collapsed source to the archive group and its cell. The static factory is the way to
// get a ready instance, since the constructor leaves the fetcher unset.
class KRAArchivedConversationCollapsedTableDataSource : public KRAConversationsGroupCollapsedTableDataSource {
 public:
  static float minimumRowHeight() { return KRAArchivedConversationsTableCellView::fixedHeight(); }
  static std::shared_ptr<KRAArchivedConversationCollapsedTableDataSource> initWithUserClient_delegate_rowSelectionHandler(
      std::shared_ptr<KRMUserClient> userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
      UserClientHandler handler);

 protected:
  KRAArchivedConversationCollapsedTableDataSource() = default;
};
