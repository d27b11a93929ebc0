// A people list answered at once with the rows it is given, as the model
// answers the list's query: the tour's people pages and the window
// benchmarks show their rows through it.
//
// Main queue only.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>

#include "Common/Source/KRMResultCodes.h"
#include "RellixApp/Source/People/KRAEntityTableDataSource.h"

class KRATourEntityList : public KRAEntityTableDataSource {
 public:
  // `rows` for `delegate`'s table, at most `maximumResults` of them asked for.
  static std::shared_ptr<KRATourEntityList> make(std::weak_ptr<KRFTableDataSourceDelegate> delegate,
                                                 KRAPeopleEntities rows, uint32_t maximumResults) {
    std::shared_ptr<KRATourEntityList> list(new KRATourEntityList());
    list->setUp(nullptr, std::move(delegate), maximumResults, nullptr);
    list->rows_ = std::move(rows);
    return list;
  }

 protected:
  std::shared_ptr<KRCAsyncRequest> startQueryWithHandler(QueryHandler handler) override {
    handler(KRMResultCodeSuccess, rows_);
    return nullptr;
  }

 private:
  KRATourEntityList() = default;
  KRAPeopleEntities rows_;
};
