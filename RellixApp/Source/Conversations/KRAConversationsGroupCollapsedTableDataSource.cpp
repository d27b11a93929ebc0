/*
 * Turns the fetcher's answers about a group into the arrival or departure of a single row. Queries
 * go out through the fetcher, and its delegate callback compares how many conversations there were
 * with how many there are now. Only a change between none and some becomes a row change; the
 * table's delegate is told the result code in either case. The archived variant at the end
 * supplies the group, the cell and the row height.
 */
#include "RellixApp/Source/Conversations/KRAConversationsGroupCollapsedTableDataSource.h"

#include "Common/Source/KRMResultCodes.h"
#include "Framework/Source/Resources/KRAResources.h"
#include "Framework/Source/Resources/KRAStrings.h"
#include "Framework/Source/Tables/KRFTableView.h"

void KRAConversationsGroupCollapsedTableDataSource::
    initWithUserClient_conversationsGroup_cellClassIdentifier_rowHeight_delegate_rowSelectionHandler(
        std::shared_ptr<KRMUserClient> userClient, int32_t group, std::string cellClassIdentifier, CellMaker makeCell,
        float rowHeight, std::weak_ptr<KRFTableDataSourceDelegate> delegate, UserClientHandler handler) {
  // The object must already be held by a shared_ptr, since shared_from_this() throws otherwise;
  // that is why this work is not in the constructor. The fetcher gets only a weak reference back,
  // because this source owns it.
  cellClassIdentifier_ = std::move(cellClassIdentifier);
  makeCell_ = std::move(makeCell);
  rowHeight_ = rowHeight;
  delegate_ = std::move(delegate);
  userClientHandler_ = std::move(handler);
  conversationFetcher_ = KRFConversationFetcher::initWithUserClient_conversationsGroup_maximumResults_delegate(
      std::move(userClient), group, kMaximumResults, std::weak_ptr<KRFConversationFetcherDelegate>(shared_from_this()));
}

// The row number is ignored, as there is just one row. A cell is reused when a table is attached
// and has one to spare; otherwise makeCell_ builds it, so makeCell_ must not be empty.
std::shared_ptr<plat::TableViewCell> KRAConversationsGroupCollapsedTableDataSource::cellForRow(int32_t) {
  std::shared_ptr<plat::TableViewCell> cell;
  if (auto table = tableView()) cell = table->dequeueReusableCellWithIdentifier(cellClassIdentifier_);
  return cell ? cell : makeCell_();
}

void KRAConversationsGroupCollapsedTableDataSource::didSelectRow(int32_t) {
  // Passes the account and not a conversation: the row stands for the whole group.
  if (userClientHandler_) userClientHandler_(userClient());
}

// All queries of this source start from no particular conversation and use an older-type query;
// forceRefresh only selects the refreshing variant.
void KRAConversationsGroupCollapsedTableDataSource::queryNewestDataWithForceRefresh(bool forceRefresh) {
  conversationFetcher_->queryConversationsFromConversation_queryType(nullptr, forceRefresh ? KRFQueryTypeOlderRefresh
                                                                                          : KRFQueryTypeOlder);
}

void KRAConversationsGroupCollapsedTableDataSource::queryOldestData() {
  conversationFetcher_->queryConversationsFromConversation_queryType(nullptr, KRFQueryTypeOlder);
}

// The row cannot serve as an anchor here, so it is dropped. Any type other than
// KRFQueryTypeOlderRefresh, KRFQueryTypeNewerLocal for instance, becomes a plain
// KRFQueryTypeOlder.
void KRAConversationsGroupCollapsedTableDataSource::queryDataFromRow_queryType(int32_t, int32_t queryType) {
  conversationFetcher_->queryConversationsFromConversation_queryType(
      nullptr, queryType == KRFQueryTypeOlderRefresh ? KRFQueryTypeOlderRefresh : KRFQueryTypeOlder);
}

void KRAConversationsGroupCollapsedTableDataSource::conversationFetcher_didUpdateFromConversations_withOriginalSortIds_resultCode(
    const std::shared_ptr<KRFConversationFetcher>&, const std::vector<std::shared_ptr<KRMConversation>>& oldConversations,
    const std::vector<int64_t>&, int32_t resultCode) {
  plat::Point change{0, 0};
  // The second pair stays {-1, -1} and ends the list for the reader. The array lives on the stack,
  // so the delegate may use the pointer only during the call.
  KRFRowPair pairs[2] = {{-1, -1}, {-1, -1}};
  const KRFRowPair* list = nullptr;
  // The old count comes from the argument and the new one from the fetcher, which must therefore
  // hold its new list before it calls.
  const size_t before = oldConversations.size(), after = conversationFetcher_->conversations().size();
  // Going from 0 to 2 conversations gives {-1, 0}, an inserted row, and an offset change of
  // +rowHeight_; from 1 to 0 gives {0, -1} and -rowHeight_. From 3 to 1 the row stays, so the list
  // remains null.
  if (tableView() && KRMIsSuccessResultCode(resultCode) && ((before == 0) != (after == 0))) {
    if (after > 0) {
      pairs[0] = {-1, 0};
      change.y = rowHeight_;
    } else {
      pairs[0] = {0, -1};
      change.y = -rowHeight_;
    }
    list = pairs;
  }
  // Also sent on failure or without a row change, so the delegate can react to the end of a query.
  if (auto d = delegate_.lock())
    d->tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(shared_from_this(),
                                                                                                 resultCode, change, list);
}

std::shared_ptr<KRAArchivedConversationsTableCellView> KRAArchivedConversationsTableCellView::init() {
  auto cell = make<KRAArchivedConversationsTableCellView>(plat::RectMake(0, 0, 320, fixedHeight()));
  // The identifier must be the one the data source dequeues with, or no cell is ever reused.
  cell->configure(plat::TableViewCellStyle::Default, kReuseIdentifier);
  cell->iconView_ = plat::ImageView::imageViewWithImage(KRAImages::imageForId(68));
  cell->labelView_ = plat::Label::labelWithFrame(plat::RectMake(0, 0, 0, 0));
  cell->labelView_->setText(KRAStrings::stringForId(KRAStringId::conversations_archived_list_item_title));
  cell->labelView_->setBackgroundColor(plat::Color{0, 0, 0, 0});
  cell->labelView_->setTextColor(KRAColorForRole(KRAColorRole::kraArchivedConversationsTitle));
  cell->labelView_->setFont(KRAFonts::fontForRole(KRAFontRole::kraArchivedConversationsTitle));
  cell->contentView()->addSubview(cell->iconView_);
  cell->contentView()->addSubview(cell->labelView_);
  return cell;
}

void KRAArchivedConversationsTableCellView::layoutSubviews() {
  KRFTableCellView::layoutSubviews();
  const plat::Rect b = contentView()->bounds();
  // The icon is a square with 10 points free above and below. At the fixed height of 76 it is 56
  // wide and spans 10 to 66, and the label starts at 76; a content width of 320 leaves the label
  // 244. Both sizes stop at 0 in a cell too small for them.
  const float side = std::max(b.size.height - 20, 0.0f);
  iconView_->setFrame(plat::RectMake(b.origin.x + 10, b.origin.y + (b.size.height - side) / 2, side, side));
  labelView_->setFrame(plat::RectMake(b.origin.x + side + 20, b.origin.y, std::max(b.size.width - side - 20, 0.0f),
                                      b.size.height));
}

std::shared_ptr<KRAArchivedConversationCollapsedTableDataSource>
KRAArchivedConversationCollapsedTableDataSource::initWithUserClient_delegate_rowSelectionHandler(
    std::shared_ptr<KRMUserClient> userClient, std::weak_ptr<KRFTableDataSourceDelegate> delegate,
    UserClientHandler handler) {
  // Created and initialised in two steps, because the initialiser needs the owning shared_ptr.
  // Plain `new` is used since the constructor is protected and std::make_shared could not reach
  // it.
  std::shared_ptr<KRAArchivedConversationCollapsedTableDataSource> s(new KRAArchivedConversationCollapsedTableDataSource());
  s->initWithUserClient_conversationsGroup_cellClassIdentifier_rowHeight_delegate_rowSelectionHandler(
      std::move(userClient), KRFConversationsGroupArchive, KRAArchivedConversationsTableCellView::kReuseIdentifier,
      [] { return KRAArchivedConversationsTableCellView::init(); }, KRAArchivedConversationsTableCellView::fixedHeight(),
      std::move(delegate), std::move(handler));
  return s;
}
