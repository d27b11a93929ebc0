/*
 * Runs one query at a time for a people list and turns its answer into rows. queryData starts the
 * subclass's query, the answer passes through a generation check, and updateEntities_resultCode
 * swaps the list and tells the delegate what moved. Clearing or restarting raises the generation,
 * which cuts off answers still on their way. The subclasses at the end supply only the query and
 * wrap the persons it returns as entities.
 */
#include "RellixApp/Source/People/KRAEntityTableDataSource.h"

#include <algorithm>

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "RellixApp/Source/People/KRACircleTableCellView.h"
#include "RellixApp/Source/People/KRAPersonTableCellView.h"

// Cancels a request still running; an answer that arrives anyway finds the weak reference expired.
KRAEntityTableDataSource::~KRAEntityTableDataSource() { clearQueryRequest(); }

float KRAEntityTableDataSource::minimumRowHeight() {
  return std::min(KRAPersonTableCellView::fixedHeight(), KRACircleTableCellView::fixedHeight());
}

// Called by the factories once the source is in a shared_ptr. In a constructor weak_from_this
// would be empty and the row selection handler would never find its source.
void KRAEntityTableDataSource::setUp(const std::shared_ptr<KRMUserClient>& userClient,
                                     std::weak_ptr<KRFTableDataSourceDelegate> delegate, uint32_t maximumResults,
                                     EntitySelectionHandler handler) {
  userClient_ = userClient;
  delegate_ = std::move(delegate);
  maximumResults_ = maximumResults;
  entitySelectionHandler_ = handler;
  // The protocol's form hands the row's object; the list knows its kind.
  rowSelectionHandler_ = [weak = weak_from_this(), handler](const std::shared_ptr<void>& entry) {
    // This closure is stored in the source itself, so a strong reference would keep the source
    // alive for good.
    auto self = weak.lock();
    if (!self || !handler || !entry) return;
    // Finds the entity by the address of its object; an object no longer in the list selects
    // nothing.
    for (const auto& entity : self->entities_) {
      if (entity.object() == entry.get()) return handler(entity);
    }
  };
  rowHeight_ = KRAPersonTableCellView::fixedHeight();
}

int32_t KRAEntityTableDataSource::loadingState() const {
  // A request that is held but finished can also read as idle, because its own state decides.
  if (!activeQueryRequest_) return KRFLoadingStateIdle;
  return KRFLoadingStateForRequest(activeQueryRequest_);
}

KRAPeopleEntity KRAEntityTableDataSource::entityForRow(int32_t row) const {
  // With three entities, rows 0 to 2 answer, while -1 and 3 give an empty entity. Callers rely on
  // that when a row outlives the list it came from.
  if (row < 0 || static_cast<size_t>(row) >= entities_.size()) return {};
  return entities_[static_cast<size_t>(row)];
}

// Returns null for an empty entity. Without a table, or when the table has no cell of the right
// class to reuse, a new cell is made.
std::shared_ptr<plat::TableViewCell> KRAEntityTableDataSource::cellViewWithEntity(const KRAPeopleEntity& entity) {
  auto table = tableView();
  if (entity.isCircle()) {
    std::shared_ptr<KRACircleTableCellView> cell;
    if (table)
      cell = std::dynamic_pointer_cast<KRACircleTableCellView>(
          table->dequeueReusableCellWithIdentifier(KRACircleTableCellView::kReuseIdentifier));
    if (!cell) cell = KRACircleTableCellView::initWithReuseIdentifier(KRACircleTableCellView::kReuseIdentifier);
    cell->setCircle(entity.circle);
    return cell;
  }
  if (entity.isEmpty()) return nullptr;
  std::shared_ptr<KRAPersonTableCellView> cell;
  if (table)
    cell = std::dynamic_pointer_cast<KRAPersonTableCellView>(
        table->dequeueReusableCellWithIdentifier(KRAPersonTableCellView::kReuseIdentifier));
  if (!cell) cell = KRAPersonTableCellView::initWithReuseIdentifier(KRAPersonTableCellView::kReuseIdentifier);
  cell->setEntity(entity);
  return cell;
}

std::shared_ptr<plat::TableViewCell> KRAEntityTableDataSource::cellForRow(int32_t row) {
  return cellViewWithEntity(entityForRow(row));
}

void KRAEntityTableDataSource::didSelectRow(int32_t row) {
  const KRAPeopleEntity entity = entityForRow(row);
  if (!entity.isEmpty() && entitySelectionHandler_) entitySelectionHandler_(entity);
}

void KRAEntityTableDataSource::clearData() {
  // The query is dropped before the list is emptied, so a late answer cannot fill it again. The
  // delegate is not told.
  clearQueryRequest();
  entities_.clear();
  hasQueriedEntities_ = false;
}

void KRAEntityTableDataSource::clearQueryRequest() {
  if (activeQueryRequest_) activeQueryRequest_->cancel();
  activeQueryRequest_ = nullptr;
  // Raised even when no request is held. A query started at generation 4 finds 5 here when it
  // answers, and its answer is dropped.
  ++queryGeneration_;
}

void KRAEntityTableDataSource::queryData() {
  // While a query runs, further calls do nothing, so newest, oldest and by-row queries share the
  // one in flight.
  if (loadingState() != KRFLoadingStateIdle) return;
  // Lets go of a finished request that is still held and gives the new query its own generation.
  clearQueryRequest();
  const uint64_t generation = queryGeneration_;
  std::weak_ptr<KRAEntityTableDataSource> weak = shared_from_this();
  // The handler may run before this call returns, which is why the request's state is read only
  // afterwards.
  auto request = startQueryWithHandler([weak, generation](int32_t code, const KRAPeopleEntities& entities) {
    auto self = weak.lock();
    if (!self || self->queryGeneration_ != generation) return;
    // An interim answer keeps the request, so the list still counts as loading while its first
    // rows are shown.
    if (code == KRMResultCodeOfflineAnswerServerFollows) {
      self->hasQueriedEntities_ = true;
    } else {
      // Let go before the delegate is called below, so a delegate that reads loadingState sees
      // idle and may query again.
      self->activeQueryRequest_ = nullptr;
      if (KRMIsSuccessResultCode(code)) self->hasQueriedEntities_ = true;
    }
    self->updateEntities_resultCode(entities, code);
  });
  // A query answered at once has already run its completion.
  if (generation == queryGeneration_ && request && KRFLoadingStateForRequest(request) != KRFLoadingStateIdle)
    activeQueryRequest_ = request;
}

// The list is updated even when the delegate is gone.
void KRAEntityTableDataSource::updateEntities_resultCode(const KRAPeopleEntities& entities, int32_t resultCode) {
  auto d = delegate_.lock();
  if (!KRMIsSuccessResultCode(resultCode)) {
    // The rows already loaded stay.
    if (d)
      d->tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(shared_from_this(), resultCode,
                                                                                             plat::Point{0, 0}, nullptr);
    return;
  }
  // Compared while entities_ still holds the old rows; after the assignment below there would be
  // no difference to find.
  const KRFRowPair* pairs = KRFChangeInRowPairsForArrays(entities_, entities, &changeInRowPairsStorage_);
  // The sizes are cast before subtracting because unsigned values would wrap. Going from 5 rows to
  // 3 at a height of 50 gives -100.
  plat::Point change{0, rowHeight_ * (static_cast<float>(entities.size()) - static_cast<float>(entities_.size()))};
  // Replaced before the delegate is told, so a table that reloads in the callback reads the new
  // count and rows.
  entities_ = entities;
  if (d)
    d->tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(shared_from_this(), resultCode,
                                                                                           change, pairs);
}

std::shared_ptr<KRABlockedUsersTableDataSource>
KRABlockedUsersTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
    const std::shared_ptr<KRMUserClient>& userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
    uint32_t maximumResults, EntitySelectionHandler handler) {
  std::shared_ptr<KRABlockedUsersTableDataSource> source(new KRABlockedUsersTableDataSource());
  source->setUp(userClient, std::move(delegate), maximumResults, std::move(handler));
  return source;
}

std::shared_ptr<KRCAsyncRequest> KRABlockedUsersTableDataSource::startQueryWithHandler(QueryHandler handler) {
  // Null means that nothing was started: the handler never runs, the source stays idle and the
  // delegate hears nothing.
  if (!userClient()) return nullptr;
  return userClient()->blockedKVexoPersonsWithCompletionHandler(
      [handler](int32_t code, std::vector<std::shared_ptr<KRMKVexoPerson>> persons) {
        // Null persons are left out, so three persons with one null become two rows.
        KRAPeopleEntities entities;
        for (auto& person : persons)
          if (person) entities.push_back(KRAPeopleEntity::withVexoPerson(std::move(person)));
        handler(code, entities);
      });
}

std::shared_ptr<KRACircleMembersTableDataSource>
KRACircleMembersTableDataSource::initWithCircle_delegate_maximumResults_rowSelectionHandler(
    const std::shared_ptr<KRMKVexoCircle>& circle, const std::shared_ptr<KRMUserClient>& userClient,
    std::weak_ptr<KRFTableDataSourceDelegate> delegate, uint32_t maximumResults, EntitySelectionHandler handler) {
  std::shared_ptr<KRACircleMembersTableDataSource> source(new KRACircleMembersTableDataSource());
  source->setUp(userClient, std::move(delegate), maximumResults, std::move(handler));
  // Set after setUp, which is early enough because setUp starts no query.
  source->circle_ = circle;
  return source;
}

std::shared_ptr<KRCAsyncRequest> KRACircleMembersTableDataSource::startQueryWithHandler(QueryHandler handler) {
  if (!circle_) return nullptr;
  // Asks for all members from index 0 in one request. The count is read at each query, so a circle
  // reporting 12 members asks for 12, and a later query uses the count of that moment.
  return circle_->vexoPersonsWithStartIndex_maxResults_completionHandler(
      0, circle_->memberCount(), [handler](int32_t code, std::vector<std::shared_ptr<KRMKVexoPerson>> persons) {
        KRAPeopleEntities entities;
        for (auto& person : persons)
          if (person) entities.push_back(KRAPeopleEntity::withVexoPerson(std::move(person)));
        handler(code, entities);
      });
}
