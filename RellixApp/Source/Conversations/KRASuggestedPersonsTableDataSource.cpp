/*
 * Keeps a list of suggested persons in step with the model and serves it to a table. Every query,
 * whether the table asks or a model observation sets it off, goes through queryData, which drops a
 * call while another query is loading. Usable answers pass through
 * updateSuggestedPersons_resultCode, which works out the row changes, replaces the list and tells
 * the delegate. The observer callbacks ask again only while hasQueriedSuggestions_ is set, so
 * nothing is refreshed before a first answer or after clearData.
 */
#include "RellixApp/Source/Conversations/KRASuggestedPersonsTableDataSource.h"

#include "Common/Source/KRCAsyncRequest.h"
#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Tables/KRFTableView.h"
#include "Model/Source/Implementation/Conversations/KRMConversation.h"
#include "Model/Source/Implementation/KVexo/KRMKVexoPerson.h"
#include "RellixApp/Source/Conversations/KRASuggestedPersonTableCellView.h"

std::shared_ptr<KRASuggestedPersonsTableDataSource>
KRASuggestedPersonsTableDataSource::initWithUserClient_delegate_maximumResults_rowSelectionHandler(
    const std::shared_ptr<KRMUserClient>& userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
    uint32_t maximumResults, PersonSelectionHandler handler) {
  // The constructor is protected, so make_shared can't reach it. The source has to be owned by a
  // shared_ptr before it is handed out as an observer and before queryData calls shared_from_this.
  std::shared_ptr<KRASuggestedPersonsTableDataSource> source(new KRASuggestedPersonsTableDataSource());
  source->userClient_ = userClient;
  if (userClient) userClient->addObserver(source);
  source->delegate_ = std::move(delegate);
  source->maximumResults_ = maximumResults;
  // Copied, not moved, because the closure below captures the same handler.
  source->personSelectionHandler_ = handler;
  // The protocol's form of the same closure: its entries are persons.
  source->rowSelectionHandler_ = [handler](const std::shared_ptr<void>& entry) {
    // The entry has lost its type, so the cast back holds only for a pointer that was made from a
    // KRMPerson.
    if (handler && entry) handler(std::static_pointer_cast<KRMPerson>(entry));
  };
  source->rowHeight_ = KRASuggestedPersonTableCellView::fixedHeight();
  // Room for a whole list's worth of changes.
  source->changeInRowPairsStorage_.reserve(static_cast<size_t>(maximumResults) * 2 + 1);
  return source;
}

// The completion holds the source weakly, so an answer that comes after this finds nothing to
// update.
KRASuggestedPersonsTableDataSource::~KRASuggestedPersonsTableDataSource() { clearQueryRequest(); }

std::shared_ptr<KRMPerson> KRASuggestedPersonsTableDataSource::personForRow(int32_t row) const {
  // The sign is tested first, since a row of -1 cast to size_t would become a huge index. With 3
  // persons, rows 0 to 2 give a person, and -1 or 3 give null.
  if (row < 0 || static_cast<size_t>(row) >= suggestedPersons_.size()) return nullptr;
  return suggestedPersons_[static_cast<size_t>(row)];
}

int32_t KRASuggestedPersonsTableDataSource::loadingState() const {
  if (!activeQueryRequest_) return KRFLoadingStateIdle;
  return KRFLoadingStateForRequest(activeQueryRequest_);
}

std::shared_ptr<plat::TableViewCell> KRASuggestedPersonsTableDataSource::cellForRow(int32_t row) {
  std::shared_ptr<KRASuggestedPersonTableCellView> cell;
  if (auto table = tableView())
    cell = std::dynamic_pointer_cast<KRASuggestedPersonTableCellView>(
        table->dequeueReusableCellWithIdentifier(KRASuggestedPersonTableCellView::kReuseIdentifier));
  if (!cell)
    cell = KRASuggestedPersonTableCellView::initWithStyle_reuseIdentifier(plat::TableViewCellStyle::Default,
                                                                          KRASuggestedPersonTableCellView::kReuseIdentifier);
  // Set on reused cells too, or they would go on showing the person of their former row. A row out
  // of range passes null.
  cell->setPerson(personForRow(row));
  return cell;
}

void KRASuggestedPersonsTableDataSource::didSelectRow(int32_t row) {
  auto person = personForRow(row);
  if (person && personSelectionHandler_) personSelectionHandler_(person);
}

void KRASuggestedPersonsTableDataSource::clearData() {
  clearQueryRequest();
  suggestedPersons_.clear();
  // With the flag off, model observations start no query until a new answer has come in, and both
  // ends of the list count as not loaded.
  hasQueriedSuggestions_ = false;
}

void KRASuggestedPersonsTableDataSource::clearQueryRequest() {
  if (activeQueryRequest_) activeQueryRequest_->cancel();
  activeQueryRequest_ = nullptr;
}

void KRASuggestedPersonsTableDataSource::queryData() {
  // A call while a query is loading is dropped, not queued.
  if (loadingState() != KRFLoadingStateIdle || !userClient_) return;
  clearQueryRequest();
  // Weak, because this source holds the request and a strong capture in its completion could keep
  // both alive.
  std::weak_ptr<KRASuggestedPersonsTableDataSource> weak = shared_from_this();
  // Held in a local first, as the completion may run before the call returns. Storing the request
  // unchecked would then put a finished one back after the completion had cleared the field.
  auto request =
      userClient_->suggestedPersonsForEntityContext_excludeEntitiesInOneToOneConversation_maxResults_completionHandler(
          {}, true, maximumResults_, [weak](int32_t code, std::vector<std::shared_ptr<KRMPerson>> persons) {
            auto self = weak.lock();
            if (!self) return;
            // Code 1 is a first answer while the query goes on.
            if (code != KRMResultCodeOfflineAnswerServerFollows) self->activeQueryRequest_ = nullptr;
            // Any other code ends here: the rows stay as they were, the flag keeps its value and
            // the delegate isn't told.
            if (code != KRMResultCodeSuccess && code != KRMResultCodeOfflineAnswerServerFollows) return;
            self->hasQueriedSuggestions_ = true;
            self->updateSuggestedPersons_resultCode(persons, code);
          });
  // A query answered at once has already run its completion.
  if (request && KRFLoadingStateForRequest(request) != KRFLoadingStateIdle) activeQueryRequest_ = request;
}

void KRASuggestedPersonsTableDataSource::updateSuggestedPersons_resultCode(
    const std::vector<std::shared_ptr<KRMPerson>>& persons, int32_t resultCode) {
  const KRFRowPair* pairs = nullptr;
  plat::Point change{0, 0};
  if (KRMIsSuccessResultCode(resultCode)) {
    // Has to come before the list is replaced, since it compares the old rows with the new. With a
    // code that isn't a success the delegate gets null pairs and no change in height.
    pairs = KRFChangeInRowPairsForArrays(suggestedPersons_, persons, &changeInRowPairsStorage_);
    // Both sizes become floats before the subtraction, because size_t would wrap when the list
    // shrinks. At a row height of 50, going from 5 persons to 3 gives -100, and from 3 to 5 gives
    // 100.
    change.y = rowHeight_ * (static_cast<float>(persons.size()) - static_cast<float>(suggestedPersons_.size()));
    suggestedPersons_ = persons;
  }
  if (auto d = delegate_.lock())
    d->tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(shared_from_this(), resultCode,
                                                                                           change, pairs);
}

void KRASuggestedPersonsTableDataSource::queryDataForConversation(const std::shared_ptr<KRMConversation>& conversation) {
  if (!hasQueriedSuggestions_ || !conversation) return;
  if (conversation->conversationsGroup() == 0 && conversation->highestSortIdEvent()) queryData();
}

void KRASuggestedPersonsTableDataSource::userClient_receivedNewConversation(
    const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>& conversation) {
  queryDataForConversation(conversation);
}

void KRASuggestedPersonsTableDataSource::userClient_conversationChangedMetadata(
    const std::shared_ptr<KRMUserClient>&, const std::shared_ptr<KRMConversation>& conversation) {
  queryDataForConversation(conversation);
}

void KRASuggestedPersonsTableDataSource::userClient_prunedConversation(const std::shared_ptr<KRMUserClient>&,
                                                                       const std::shared_ptr<KRMConversation>&) {
  // The conversation itself isn't looked at: whichever one was pruned, the list is asked for
  // again.
  if (hasQueriedSuggestions_) queryData();
}

void KRASuggestedPersonsTableDataSource::userClient_locallyChangedBlockedForEntity(const std::shared_ptr<KRMUserClient>&,
                                                                                   const std::shared_ptr<void>& entity) {
  if (!hasQueriedSuggestions_ || !entity) return;
  for (const auto& person : suggestedPersons_) {
    if (!person) continue;
    const void* vexo = person->cachedVexoPerson().get();
    // The entity may be the person or its cached vexo person. Only addresses are compared, so it
    // matches only if it was turned into a void pointer from that same type.
    if (entity.get() == static_cast<const void*>(person.get()) || (vexo && entity.get() == vexo)) {
      queryData();
      // One match is enough, as a single query brings the whole list anew. An entity that isn't
      // among the suggestions causes no query.
      return;
    }
  }
}
