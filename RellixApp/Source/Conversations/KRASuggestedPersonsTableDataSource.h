// The people the model suggests for a new conversation, as table rows: the
// whole list in one query (at most the maximum), leaving out the people
// the user already talks to one-to-one. Once suggestions arrived, a
// new or changed inbox conversation with an event, a pruned conversation or
// a suggested person blocked here asks again.
//
// Main queue only (model answers and observations arrive there).
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "Framework/Source/Tables/KRFTableDataSource.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

// Joins two roles over one list: the table reads rows and asks for data, while the model's
// observations ask for the same data again. Shared ownership is required, since the delegate is
// handed a shared_ptr to the source and the query's completion is built from one.
class KRASuggestedPersonsTableDataSource : public KRFTableDataSource,
                                           public KRMUserClientObserver,
                                           public std::enable_shared_from_this<KRASuggestedPersonsTableDataSource> {
 public:
  using PersonSelectionHandler = std::function<void(const std::shared_ptr<KRMPerson>& person)>;
  // A null client is accepted: the source then observes nothing, starts no query and keeps an
  // empty list. The handler may be empty as well, and selecting a row then does nothing.
  static std::shared_ptr<KRASuggestedPersonsTableDataSource> initWithUserClient_delegate_maximumResults_rowSelectionHandler(
      const std::shared_ptr<KRMUserClient>& userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
      uint32_t maximumResults, PersonSelectionHandler handler);
  ~KRASuggestedPersonsTableDataSource() override;

  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }
  const std::shared_ptr<KRCAsyncRequest>& activeQueryRequest() const { return activeQueryRequest_; }
  // Replaces the request without cancelling the former one. While the request set here is loading,
  // queryData returns without asking.
  void setActiveQueryRequest(const std::shared_ptr<KRCAsyncRequest>& request) { activeQueryRequest_ = request; }
  std::shared_ptr<KRMPerson> personForRow(int32_t row) const;
  // Refers to the live list, which the next answer replaces and clearData empties; copy it to keep
  // it longer.
  const std::vector<std::shared_ptr<KRMPerson>>& suggestedPersons() const { return suggestedPersons_; }

  float heightForRow(int32_t) override { return rowHeight_; }
  std::shared_ptr<plat::TableViewCell> cellForRow(int32_t row) override;
  void didSelectRow(int32_t row) override;
  // Newest, oldest and from a given row all end in the same query, because one answer carries the
  // whole list. The arguments are ignored, so a forced refresh doesn't restart a query that is
  // still loading.
  void queryNewestDataWithForceRefresh(bool) override { queryData(); }
  void queryOldestData() override { queryData(); }
  void queryDataFromRow_queryType(int32_t, int32_t) override { queryData(); }
  // Stops the query but keeps the rows and the loaded state, unlike clearData.
  void cancelQuery() override { clearQueryRequest(); }
  void clearData() override;
  std::shared_ptr<KRFTableView> tableView() const override { return tableView_.lock(); }
  void setTableView(const std::weak_ptr<KRFTableView>& tableView) override { tableView_ = tableView; }
  bool shouldAutoRequeryOnDataChanges() const override { return shouldAutoRequeryOnDataChanges_; }
  void setShouldAutoRequeryOnDataChanges(bool autoRequery) override { shouldAutoRequeryOnDataChanges_ = autoRequery; }
  std::shared_ptr<KRFTableDataSourceDelegate> delegate() const override { return delegate_.lock(); }
  uint32_t maximumResults() const override { return maximumResults_; }
  int32_t loadingState() const override;
  // A running query counts for both directions, as it replaces the whole list and doesn't extend
  // one end.
  uint32_t loadingDirection() const override {
    return loadingState() != KRFLoadingStateIdle ? KRFLoadingDirectionBoth : KRFLoadingDirectionNone;
  }
  int32_t numberOfLoadedDataEntries() const override { return static_cast<int32_t>(suggestedPersons_.size()); }
  // Both ends turn loaded together, with the first usable answer, even if that answer holds no
  // persons.
  bool hasLoadedNewestData() const override { return hasQueriedSuggestions_; }
  bool hasLoadedOldestData() const override { return hasQueriedSuggestions_; }
  const RowSelectionHandler& rowSelectionHandler() const override { return rowSelectionHandler_; }

  void queryData();
  void clearQueryRequest();
  void updateSuggestedPersons_resultCode(const std::vector<std::shared_ptr<KRMPerson>>& persons, int32_t resultCode);

  void userClient_receivedNewConversation(const std::shared_ptr<KRMUserClient>& client,
                                          const std::shared_ptr<KRMConversation>& conversation) override;
  void userClient_conversationChangedMetadata(const std::shared_ptr<KRMUserClient>& client,
                                              const std::shared_ptr<KRMConversation>& conversation) override;
  void userClient_prunedConversation(const std::shared_ptr<KRMUserClient>& client,
                                     const std::shared_ptr<KRMConversation>& conversation) override;
  void userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>& client,
                                                 const std::shared_ptr<void>& entity) override;

 protected:
  KRASuggestedPersonsTableDataSource() = default;

 private:
  void queryDataForConversation(const std::shared_ptr<KRMConversation>& conversation);

  // Weak, so the source doesn't keep its table alive; cellForRow makes a fresh cell when the table
  // is gone.
  std::weak_ptr<KRFTableView> tableView_;
  // Weak: the table page that owns this source is its delegate.
  std::weak_ptr<KRFTableDataSourceDelegate> delegate_;
  bool shouldAutoRequeryOnDataChanges_ = false;
  uint32_t maximumResults_ = 0;
  PersonSelectionHandler personSelectionHandler_;
  // Wraps the same handler as personSelectionHandler_ for callers that hold an entry without its
  // type; didSelectRow calls the typed one.
  RowSelectionHandler rowSelectionHandler_;
  std::shared_ptr<KRMUserClient> userClient_;
  // Taken once from the cell's fixed height at creation, and used for each row as well as for the
  // change in content height.
  float rowHeight_ = 0;
  // queryData stores a request only while it is loading. A first offline answer leaves it in
  // place, and the final answer sets it to null.
  std::shared_ptr<KRCAsyncRequest> activeQueryRequest_;
  std::vector<std::shared_ptr<KRMPerson>> suggestedPersons_;
  // Kept between answers so that its memory is used again. A maximum of 10 reserves room for 21
  // pairs.
  std::vector<KRFRowPair> changeInRowPairsStorage_;
  // Set by a success or a first offline answer, and unset only by clearData; a later failed query
  // leaves it set.
  bool hasQueriedSuggestions_ = false;
};
