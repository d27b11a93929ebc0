// The conversation screen's event table: the oldest events at the top, the
// newest at the bottom, kept against the bottom edge. It holds one window
// of events paged from the conversation around an anchor event, strips the
// paging markers, puts in read watermarks and groups runs of one sender's
// messages, and applies each new window as row moves, deletions and
// insertions while keeping the row under the user's eye in place (or the
// newest row at the bottom while it follows the newest event). It also
// tells the conversation about the user's focus and reading, counts events
// that arrive while the user reads older ones, and shows who else has the
// conversation open (section 1).
//
// Main queue only; query answers arrive on the main queue. Windows that
// arrive while the table animates wait for the animation to end.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "Framework/Source/Tables/KRFConversationDisplayItems.h"
#include "Framework/Source/Tables/KRFRowPairs.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "Framework/Source/Tables/KRFTableViewController.h"
#include "RellixApp/Source/Conversations/KRAConversationEventCells.h"
#include "RellixApp/Source/Conversations/KRAConversationEventsModel.h"

class KRAConversationActiveParticipantsViewController;
class KRAConversationActiveParticipantsTableCellView;
class KRAConversationEventsTableViewController;
class KRCAsyncRequest;

class KRAConversationEventsTableDelegate {
 public:
  virtual ~KRAConversationEventsTableDelegate() = default;
  virtual void conversationEventsTable_didSelectFailedToSendEvent(KRAConversationEventsTableViewController&,
                                                                  const KRMEventRef&) {}
  virtual void conversationEventsTable_didSelectPhotoAttachment(KRAConversationEventsTableViewController&,
                                                                const std::shared_ptr<KRMPhotoAttachment>&) {}
  virtual void conversationEventsTableNewEventsCountChanged(KRAConversationEventsTableViewController&) {}
  virtual void conversationEventsTable_didSelectViewProfileForPerson(KRAConversationEventsTableViewController&,
                                                                     const std::shared_ptr<KRMPerson>&) {}
  // A link in a message: the root's routing opens it (with its own
  // confirmation for the application's own scheme).
  virtual void conversationEventsTable_didSelectLinkWithURL(KRAConversationEventsTableViewController&,
                                                            const std::string&) {}
};

inline constexpr size_t KRANotFound = static_cast<size_t>(-1);

class KRAConversationEventsTableViewController : public KRFTableViewController,
                                                 public KRAConversationEventTableCellDelegate,
                                                 public KRMConversationObserver {
 public:
  static std::shared_ptr<KRAConversationEventsTableViewController> initWithModel(
      std::shared_ptr<KRAConversationEventsModel> model);
  ~KRAConversationEventsTableViewController() override;

  const std::shared_ptr<KRAConversationEventsModel>& model() const { return model_; }
  void setModel(std::shared_ptr<KRAConversationEventsModel> model);
  std::shared_ptr<KRAConversationEventsTableDelegate> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<KRAConversationEventsTableDelegate> delegate) { delegate_ = std::move(delegate); }
  const std::vector<KRMEventRef>& tableQueriedEvents() const { return tableQueriedEvents_; }
  const std::vector<KRFDisplayItem>& tableDisplayedData() const { return tableDisplayedData_; }
  uint32_t newEventsCount() const { return newEventsCount_; }
  bool isTableDirty() const { return isTableDirty_; }
  void setIsTableDirty(bool dirty) { isTableDirty_ = dirty; }
  bool isTrackingLatestEvent() const { return isTrackingLatestEvent_; }
  bool hasQueryFoundNewestEvent() const { return hasQueryFoundNewestEvent_; }
  bool hasQueryFoundOldestEvent() const { return hasQueryFoundOldestEvent_; }
  const std::shared_ptr<KRCAsyncRequest>& activeQueryRequest() const { return activeQueryRequest_; }
  uint32_t maximumRowCount() const { return maximumRowCount_; }
  bool areActiveParticipantsVisible() const { return areActiveParticipantsVisible_; }
  const std::shared_ptr<KRAConversationActiveParticipantsViewController>& activeParticipantsViewController() const {
    return activeParticipantsViewController_;
  }

  void loadView() override;
  void viewWillAppear(bool animated) override;
  void viewDidAppear(bool animated) override;
  void viewWillDisappear(bool animated) override;
  void viewDidDisappear(bool animated) override;
  void didUnloadView() override;

  // Paging.
  void queryEventsFromEvent_queryType(const KRMEventRef& anchor, int32_t queryType);
  void queryEventsFromRowData_queryType(const KRFDisplayItem* data, int32_t queryType);
  void didScrollTableToTop() override;
  void didScrollTableToBottom() override;
  void didExposeEmptyTableArea() override;
  void dirtyTable();
  void updateTableIfDirty();
  void updateTable();
  void clearQueryRequest();
  void scrollToNewestEventAnimated(bool animated);

  // The update pipeline.
  void updateTableQueriedEvents(std::vector<KRMEventRef> window);
  void updateWatermarks();
  bool areTableUpdatesPaused() const { return isTableViewAnimating_ || activeTableViewTransitionCount_ > 0; }
  // The table's layer reports whether an animation runs on it.
  void setIsTableViewAnimating(bool animating);
  // The table layer's "isAnimating", then the table controller's keys.
  void observeValueForKeyPath_ofObject_change(const std::string& keyPath, const void* object,
                                              const plat::ValueChange& change) override;
  void updatePendingTableUpdatesIfApplicable();
  std::pair<size_t, size_t> latestSimilarTimestampedQueriedEventIndexPairWithNewEvents(
      const std::vector<KRMEventRef>& newWindow) const;

  // Rows.
  size_t dataIndexForTableRow(int row) const;
  int tableRowForDataIndex(size_t index) const;
  size_t dataIndexForQueriedEventIndex(size_t queriedIndex) const;
  const KRFDisplayItem* dataForTableRow(int row) const;
  float heightForRow(int row);
  float heightForAllRows();
  float offsetForRow(int row);

  // Active participants.
  bool updateActiveParticipantsVisibility();
  void updateActiveParticipantsDisplay();

  // Data source and delegate.
  int numberOfSectionsInTableView(plat::TableView&) override;
  int tableView_numberOfRowsInSection(plat::TableView&, int section) override;
  std::shared_ptr<plat::TableViewCell> tableView_cellForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  float tableView_heightForRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void tableView_didSelectRowAtIndexPath(plat::TableView&, plat::IndexPath path) override;
  void tableView_willDisplayCell_forRowAtIndexPath(plat::TableView&, plat::TableViewCell& cell,
                                                   plat::IndexPath path) override;
  bool answersDidRequestRefresh() const override { return true; }
  void tableView_didRequestRefreshTop(KRFTableView&, bool top) override;
  void tableView_didCancelRefreshTop(KRFTableView&, bool top) override;
  void scrollViewDidScroll(plat::ScrollView&) override;
  void scrollViewWillBeginDragging(plat::ScrollView&) override;
  void scrollViewDidEndDragging_willDecelerate(plat::ScrollView&, bool decelerate) override;
  void scrollViewDidEndDecelerating(plat::ScrollView&) override;

  // Cells.
  void conversationEventTableCell_didSelectLinkWithURL(KRAConversationEventTableCellView&, const std::string& URL) override;
  void conversationEventTableCell_didSelectPhotoAttachment(KRAConversationEventTableCellView&,
                                                           const std::shared_ptr<KRMPhotoAttachment>&) override;
  void conversationEventTableCell_didSelectViewProfileForPerson(KRAConversationEventTableCellView&,
                                                               const std::shared_ptr<KRMPerson>&) override;

  // The conversation.
  void conversationChangedMetadata(const ConversationRef&) override;
  void conversationWasPruned(const ConversationRef&) override;
  // The conversation shown was merged into another: the table shows the
  // end of the merge chain from then on, opened in its place.
  void conversationMerged(const ConversationRef& conversation) override;
  void conversation_eventWasPruned(const ConversationRef&, const KRMEventRef&) override;
  // A message's send state moved on (sending, sent, failed): its row shows
  // it at once and is measured again.
  void conversation_eventChanged(const ConversationRef&, const KRMEventRef& event) override;
  void conversation_receivedNewEvent(const ConversationRef&, const KRMEventRef& event) override;
  void conversation_receivedFocusState_forParticipant(const ConversationRef&, int32_t, const ParticipantRef&) override;
  void conversation_receivedTypingState_forParticipant(const ConversationRef&, int32_t, const ParticipantRef&) override;

 protected:
  KRAConversationEventsTableViewController() : KRFTableViewController(plat::TableViewStyle::Plain) {}

 private:
  void updatePrunedTableQueriedEvents(std::vector<KRMEventRef> window);
  void changeTableDataWithPrunedQueriedEvents(std::vector<KRMEventRef> window);
  void resetTableRowHeights();
  void updateTableMetrics();
  void updateActivityIndicators();
  void updateScrollMetrics();
  bool isViewLoadedAndAppeared() const;
  bool isScrolledToBottom() const;
  bool isScrolledToTop() const;
  float activeParticipantsCellHeight() const;
  void beginTransition();
  void endTransition();
  void markConversationRead();
  void followNewestEventByWheel();

  std::shared_ptr<KRAConversationEventsModel> model_;
  std::weak_ptr<KRAConversationEventsTableDelegate> delegate_;
  std::vector<KRMEventRef> tableQueriedEvents_;
  std::optional<std::vector<KRMEventRef>> pendingTableQueriedEvents_;
  bool isPendingWatermarksUpdate_ = false;
  std::vector<KRFDisplayItem> tableDisplayedData_;
  std::vector<plat::Date> tableQueriedEventCachedTimestamps_;
  bool hasQueryFoundNewestEvent_ = false, hasQueryFoundOldestEvent_ = false;
  uint32_t newEventsCount_ = 0;
  KRMEventRef latestChatEvent_;
  bool isTableDirty_ = false;
  std::shared_ptr<KRCAsyncRequest> activeQueryRequest_;
  uint64_t queryGeneration_ = 0;  // answers of a replaced query are dropped
  uint64_t finishedQueryGeneration_ = 0;
  KRMEventRef previousQueryEvent_;
  int32_t previousQueryType_ = 0;
  bool isPreviousQueryNewer_ = true;
  bool hasPreviousQuery_ = false;
  std::vector<float> tableRowHeights_;
  // Heights measured at tableWidthForRowHeights_, by the row's events and state.
  std::map<std::pair<std::vector<const void*>, int32_t>, float> measuredHeights_;
  float maximumTableHeight_ = 0;
  uint32_t maximumRowCount_ = 0;
  std::vector<KRFRowPair> changeInDataIndexPairs_;
  float tableWidthForRowHeights_ = 0;
  bool isTrackingLatestEvent_ = true;
  bool isPullToRefreshEnabled_ = true;
  bool isPendingActiveParticipantsUpdate_ = false;
  bool isTableViewAnimating_ = false;
  bool isUserDrivenQuery_ = false;
  uint32_t activeTableViewTransitionCount_ = 0;
  std::shared_ptr<KRAConversationActiveParticipantsViewController> activeParticipantsViewController_;
  std::shared_ptr<KRAConversationActiveParticipantsTableCellView> activeParticipantsTableCellView_;
  bool areActiveParticipantsVisible_ = false;
};
