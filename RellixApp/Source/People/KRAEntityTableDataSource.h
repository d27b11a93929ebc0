// A people list filled by a single query of the model (blocked people, the
// members of a circle): rows of persons, social-network
// persons or circles, every answer told to the delegate with the change of
// content offset and the row pairs. Not paged: every query operation runs
// the same full query.
//
// Main queue only (the model answers on the callback queue, the main queue).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "Common/Source/KRCAsyncRequest.h"
#include "Framework/Source/Tables/KRFRowPairs.h"
#include "Framework/Source/Tables/KRFTableDataSource.h"
#include "Model/Source/Implementation/KRMUserClient.h"
#include "RellixApp/Source/People/KRAPeopleEntity.h"

class KRAEntityTableCellAccessoryProvider;

class KRAEntityTableDataSource : public KRFTableDataSource,
                                 public std::enable_shared_from_this<KRAEntityTableDataSource> {
 public:
  using EntitySelectionHandler = std::function<void(const KRAPeopleEntity&)>;
  // How a subclass's query answers: code 1 is an interim answer after which
  // the same request answers again.
  using QueryHandler = std::function<void(int32_t code, const KRAPeopleEntities& entities)>;
  static constexpr const char* kSectionReuseIdentifier = "EntitiesTableSection";

  ~KRAEntityTableDataSource() override;
  // The smaller of the person and circle rows' heights.
  static float minimumRowHeight();

  // KRFTableDataSource.
  float heightForRow(int32_t) override { return rowHeight_; }
  std::shared_ptr<plat::TableViewCell> cellForRow(int32_t row) override;
  void didSelectRow(int32_t row) override;
  void queryNewestDataWithForceRefresh(bool) override { queryData(); }
  void queryOldestData() override { queryData(); }
  void queryDataFromRow_queryType(int32_t, int32_t) override { queryData(); }
  void cancelQuery() override { clearQueryRequest(); }
  void clearData() override;
  std::shared_ptr<KRFTableView> tableView() const override { return tableView_.lock(); }
  void setTableView(const std::weak_ptr<KRFTableView>& tableView) override { tableView_ = tableView; }
  bool shouldAutoRequeryOnDataChanges() const override { return shouldAutoRequeryOnDataChanges_; }
  void setShouldAutoRequeryOnDataChanges(bool autoRequery) override { shouldAutoRequeryOnDataChanges_ = autoRequery; }
  std::shared_ptr<KRFTableDataSourceDelegate> delegate() const override { return delegate_.lock(); }
  uint32_t maximumResults() const override { return maximumResults_; }
  int32_t loadingState() const override;
  uint32_t loadingDirection() const override {
    return loadingState() != KRFLoadingStateIdle ? KRFLoadingDirectionBoth : KRFLoadingDirectionNone;
  }
  int32_t numberOfLoadedDataEntries() const override { return static_cast<int32_t>(entities_.size()); }
  bool hasLoadedNewestData() const override { return hasQueriedEntities_; }
  bool hasLoadedOldestData() const override { return hasQueriedEntities_; }
  const RowSelectionHandler& rowSelectionHandler() const override { return rowSelectionHandler_; }

  void queryData();
  void clearQueryRequest();
  void updateEntities_resultCode(const KRAPeopleEntities& entities, int32_t resultCode);
  KRAPeopleEntity entityForRow(int32_t row) const;
  // The row for an entity: a person row for either kind of person, a circle
  // row for a circle.
  std::shared_ptr<plat::TableViewCell> cellViewWithEntity(const KRAPeopleEntity& entity);

  const KRAPeopleEntities& entities() const { return entities_; }
  const std::shared_ptr<KRCAsyncRequest>& activeQueryRequest() const { return activeQueryRequest_; }
  bool hasQueriedEntities() const { return hasQueriedEntities_; }
  float rowHeight() const { return rowHeight_; }
  const std::shared_ptr<KRMUserClient>& userClient() const { return userClient_; }

 protected:
  KRAEntityTableDataSource() = default;
  void setUp(const std::shared_ptr<KRMUserClient>& userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
             uint32_t maximumResults, EntitySelectionHandler handler);
  // Starts the subclass's query; answers through `handler`, which already
  // holds this source weakly.
  virtual std::shared_ptr<KRCAsyncRequest> startQueryWithHandler(QueryHandler handler) = 0;

 private:
  std::weak_ptr<KRFTableDataSourceDelegate> delegate_;
  uint32_t maximumResults_ = 0;
  EntitySelectionHandler entitySelectionHandler_;
  RowSelectionHandler rowSelectionHandler_;
  bool shouldAutoRequeryOnDataChanges_ = false;
  std::weak_ptr<KRFTableView> tableView_;
  std::shared_ptr<KRCAsyncRequest> activeQueryRequest_;
  // Counts the queries started, so an answer of a query since cleared or
  // replaced is recognised and dropped.
  uint64_t queryGeneration_ = 0;
  KRAPeopleEntities entities_;
  bool hasQueriedEntities_ = false;
  float rowHeight_ = 0;
  std::shared_ptr<KRMUserClient> userClient_;
  std::vector<KRFRowPair> changeInRowPairsStorage_;
};

// The account's blocked people.
class KRABlockedUsersTableDataSource : public KRAEntityTableDataSource {
 public:
  static std::shared_ptr<KRABlockedUsersTableDataSource> initWithUserClient_delegate_maximumResults_rowSelectionHandler(
      const std::shared_ptr<KRMUserClient>& userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
      uint32_t maximumResults, EntitySelectionHandler handler);

 protected:
  std::shared_ptr<KRCAsyncRequest> startQueryWithHandler(QueryHandler handler) override;
};

// The members of one social-network circle.
class KRACircleMembersTableDataSource : public KRAEntityTableDataSource {
 public:
  static std::shared_ptr<KRACircleMembersTableDataSource> initWithCircle_delegate_maximumResults_rowSelectionHandler(
      const std::shared_ptr<KRMKVexoCircle>& circle, const std::shared_ptr<KRMUserClient>& userClient,
      std::weak_ptr<KRFTableDataSourceDelegate> delegate, uint32_t maximumResults, EntitySelectionHandler handler);
  const std::shared_ptr<KRMKVexoCircle>& circle() const { return circle_; }

 protected:
  std::shared_ptr<KRCAsyncRequest> startQueryWithHandler(QueryHandler handler) override;

 private:
  std::shared_ptr<KRMKVexoCircle> circle_;
};
