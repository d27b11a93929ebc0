// The protocol by which every paged table takes its rows: a source loads
// its entries page by page from the model, keeps them in display order and
// tells its delegate (the table view controller) after each change, with
// the row pairs (KRFRowPairs.h) that let the table animate it. Rows are one
// flat sequence, 0 at the top; a source with sections maps rows to index
// paths itself.
//
// Main queue only: sources, delegates and the model answers they get.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Framework/Source/Tables/KRFRowPairs.h"
#include "Platform/Graphics/Geometry.h"
#include "Platform/UI/TableViewCell.h"

class KRCAsyncRequest;
class KRFTableView;
class KRFTableDataSource;
namespace plat {
class View;
}

// Loading state.
enum : int32_t { KRFLoadingStateIdle = 0, KRFLoadingStateLoading = 1, KRFLoadingStateLoadingFromServer = 2 };
// Loading direction, a bit set.
enum : uint32_t {
  KRFLoadingDirectionNone = 0,
  KRFLoadingDirectionNewer = 1,
  KRFLoadingDirectionOlder = 2,
  KRFLoadingDirectionBoth = 3,
};
// Query types, handed to the model's queries unchanged.
enum : int32_t {
  KRFQueryTypeOlder = 0,         // local, and the server when the store held too few
  KRFQueryTypeOlderLocal = 1,    // local store only
  KRFQueryTypeOlderRefresh = 2,  // always also the server when online
  KRFQueryTypeNewerLocal = 3,    // newer than the anchor, local store only
};

// The loading state of a source backed by a request: cancelled and complete
// are idle, pending offline is loading, at the server loading from it.
int32_t KRFLoadingStateForRequest(const std::shared_ptr<KRCAsyncRequest>& request);

class KRFTableDataSourceDelegate {
 public:
  virtual ~KRFTableDataSourceDelegate() = default;
  // Sent after the source's entries hold the new state. `rowPairs` is null
  // when no row changed (and always for a failure code); it is valid only
  // during the call.
  virtual void tableDataSource_didUpdateDataWithResultCode_changeInContentOffset_changeInRowPairs(
      const std::shared_ptr<KRFTableDataSource>& source, int32_t resultCode, plat::Point changeInContentOffset,
      const KRFRowPair* rowPairs) = 0;
};

class KRFTableDataSource {
 public:
  using RowSelectionHandler = std::function<void(const std::shared_ptr<void>& entry)>;
  virtual ~KRFTableDataSource() = default;

  virtual float heightForRow(int32_t row) = 0;
  virtual std::shared_ptr<plat::TableViewCell> cellForRow(int32_t row) = 0;
  virtual void didSelectRow(int32_t row) = 0;
  virtual void queryNewestDataWithForceRefresh(bool forceRefresh) = 0;
  virtual void queryOldestData() = 0;
  // 3 for the page above the top row, 0 for the page below the bottom row.
  virtual void queryDataFromRow_queryType(int32_t row, int32_t queryType) = 0;
  virtual void cancelQuery() = 0;
  virtual void clearData() = 0;
  virtual std::shared_ptr<KRFTableView> tableView() const = 0;
  virtual void setTableView(const std::weak_ptr<KRFTableView>& tableView) = 0;
  virtual bool shouldAutoRequeryOnDataChanges() const = 0;
  virtual void setShouldAutoRequeryOnDataChanges(bool autoRequery) = 0;
  virtual std::shared_ptr<KRFTableDataSourceDelegate> delegate() const = 0;
  virtual uint32_t maximumResults() const = 0;
  virtual int32_t loadingState() const = 0;
  virtual uint32_t loadingDirection() const = 0;
  virtual int32_t numberOfLoadedDataEntries() const = 0;
  virtual bool hasLoadedNewestData() const = 0;
  virtual bool hasLoadedOldestData() const = 0;
  virtual const RowSelectionHandler& rowSelectionHandler() const = 0;

  // Optional messages; the defaults are what callers do for a source that
  // does not answer them.
  virtual int32_t numberOfSections() { return 1; }
  virtual int32_t numberOfLoadedDataEntriesInSection(int32_t /*section*/) { return numberOfLoadedDataEntries(); }
  virtual float heightForHeaderInSection(int32_t /*section*/) { return 0; }
  // A source that has header views answers YES here; its tables reload in
  // full instead of animating row changes.
  virtual bool answersViewForHeaderInSection() const { return false; }
  virtual std::shared_ptr<plat::View> viewForHeaderInSection(int32_t /*section*/) { return nullptr; }
  virtual int32_t rowForIndexPath(plat::IndexPath path) { return path.row; }
  virtual plat::IndexPath indexPathForRow(int32_t row) { return plat::IndexPath::indexPathForRow_inSection(row, 0); }
  virtual bool canDeleteRow(int32_t /*row*/) { return false; }
  // Empty: the platform's own title of the delete button.
  virtual std::string deletionTitleForRow(int32_t /*row*/) { return {}; }
  virtual void deleteRow(int32_t /*row*/) {}
};
