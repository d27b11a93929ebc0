// The body of a page that lists one conversation group of an account (the
// archived page, the invitations page): one data source, made by the
// subclass, paged on scroll, refreshed by pulling, its row changes applied
// without animation (a sectioned source reloads instead), rows swiped
// away where the source allows, over a centred picture shown while the
// table is empty. The hosting page hears taps through the delegate.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Model/Source/Implementation/KRMUserClient.h"
#include "Platform/Graphics/Image.h"
#include "RellixApp/Source/Conversations/KRAConversationsScrollingTableViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationsTableDataSource.h"

class KRAConversationsGroupTableViewController;

class KRAConversationsGroupTableDelegate {
 public:
  virtual ~KRAConversationsGroupTableDelegate() = default;
  virtual void conversationsGroupTable_didSelectConversation(KRAConversationsGroupTableViewController& table,
                                                             const std::shared_ptr<KRMConversation>& conversation) = 0;
  virtual void conversationsGroupTable_didSelectJoinTavloForConversation(
      KRAConversationsGroupTableViewController& table, const std::shared_ptr<KRMConversation>& conversation) = 0;
};

// The empty table's picture, centred.
class KRAConversationsGroupTableBackgroundView : public plat::View {
 public:
  static std::shared_ptr<KRAConversationsGroupTableBackgroundView> initWithBackgroundImage(
      const std::shared_ptr<plat::Image>& image);
  std::shared_ptr<plat::ImageView> backgroundLogo() const { return backgroundLogo_; }
  void layoutSubviews() override;

 protected:
  KRAConversationsGroupTableBackgroundView() = default;
  friend class plat::View;

 private:
  std::shared_ptr<plat::ImageView> backgroundLogo_;
};

class KRAConversationsGroupTableViewController : public KRAConversationsScrollingTableViewController,
                                                 public KRAConversationsTableDataSourceDelegate {
 public:
  using ConversationHandler = std::function<void(const std::shared_ptr<KRMConversation>&)>;

  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }
  std::shared_ptr<KRAConversationsGroupTableDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(const std::weak_ptr<KRAConversationsGroupTableDelegate>& delegate) { delegate_ = delegate; }
  bool shouldAutoRequeryOnDataChanges() const { return shouldAutoRequeryOnDataChanges_; }
  void setShouldAutoRequeryOnDataChanges(bool autoRequery);
  const std::shared_ptr<KRFTableDataSource>& tableDataSource() const { return tableDataSource_; }
  float maximumTableHeight() const { return maximumTableHeight_; }
  std::shared_ptr<KRAConversationsGroupTableBackgroundView> backgroundView() const { return backgroundView_; }

  // The subclass hook: the source of the page's group. The base has none.
  virtual std::shared_ptr<KRFTableDataSource> createTableDataSourceWithMaximumResults_rowSelectionHandler(
      uint32_t maximumResults, KRFTableDataSource::RowSelectionHandler handler);

  void loadView() override;
  void didUnloadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidDisappear(bool animated) override;

  int numberOfSectionsInTableView(plat::TableView&) override;
  int tableView_numberOfRowsInSection(plat::TableView&, int section) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForHeaderInSection(plat::TableView&, int section) override;
  std::shared_ptr<plat::View> tableView_viewForHeaderInSection(plat::TableView&, int section) override;
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&, plat::TableViewCell& cell, plat::IndexPath) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView& table, plat::IndexPath path) override;
  bool tableView_canEditRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  plat::TableViewCellEditingStyle tableView_editingStyleForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  std::string tableView_titleForDeleteConfirmationButtonForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void tableView_commitEditingStyle_forRowAtIndexPath(plat::TableView&, plat::TableViewCellEditingStyle style,
                                                     plat::IndexPath path) override;

  void tableView_didRequestRefreshTop(KRFTableView&, bool top) override;

  void didScrollTableToTop() override;
  void didScrollTableToBottom() override;
  void didExposeEmptyTableArea() override;

  void conversationsTableDataSource_didSelectJoinTavloForConversation(
      const std::shared_ptr<KRFTableDataSource>& source, const std::shared_ptr<KRMConversation>& conversation) override;
  void tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
      const std::shared_ptr<KRFTableDataSource>& source, int32_t resultCode, plat::Point changeInContentOffset,
      const KRFRowPair* rowPairs) override;

  void updateLatestConversationTrackingFlag() override;
  void updateScrollMetrics();
  void updateActivityIndicators() override;

 protected:
  KRAConversationsGroupTableViewController() = default;
  // The second half of the initialiser, once the shared pointer exists:
  // it makes the source through the hook and asks for its first page.
  void initWithUserClient_usingBackgroundImage(std::shared_ptr<KRMUserClient> userClient,
                                               std::shared_ptr<plat::Image> image);

 private:
  int32_t rowForIndexPath(plat::IndexPath path) const;
  // The separators and the empty picture, by whether the table has rows.
  void updateSeparatorStyle();
  void updateIndexPaths();
  void applyRowPairs_changeInContentOffset(const KRFRowPair* pairs, plat::Point change);

  std::weak_ptr<KRAConversationsGroupTableDelegate> delegate_;
  std::shared_ptr<KRMUserClient> userClient_;
  std::shared_ptr<KRFTableDataSource> tableDataSource_;
  // Every loaded row's index path as the table shows it now: the old rows
  // of the next change.
  std::vector<plat::IndexPath> indexPaths_;
  float maximumTableHeight_ = 0;
  std::shared_ptr<plat::Image> backgroundImage_;
  std::shared_ptr<KRAConversationsGroupTableBackgroundView> backgroundView_;
  bool shouldAutoRequeryOnDataChanges_ = false;
};
