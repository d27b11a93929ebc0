// Posts a feedback report to the maker's feedback endpoint, with the
// fetcher's own retry. Called on the analytics queue; the fetch starts on
// the main queue and the answer (0, or 5 for any failure, a report that
// cannot be exported included) comes back on the analytics queue.
#pragma once

#include <cstdint>
#include <memory>

#include "Platform/Dispatch/Completion.h"

class KRMFeedbackReport;
class KTMHTTPFetcherService;

class KRMFeedbackUploader : public std::enable_shared_from_this<KRMFeedbackUploader> {
 public:
  static std::shared_ptr<KRMFeedbackUploader> init();
  void sendFeedbackReport_completionHandler(const std::shared_ptr<KRMFeedbackReport>& report,
                                            plat::Completion<> handler);

 private:
  KRMFeedbackUploader() = default;
  std::shared_ptr<KTMHTTPFetcherService> fetcherService_;
};
