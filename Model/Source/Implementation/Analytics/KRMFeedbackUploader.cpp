/*
 * Exports a feedback report, posts it and answers 0 or kNetworkFailure through one shared
 * completion. The export runs on the caller's queue before anything is dispatched, so a report
 * that cannot be exported is answered without a fetch. Otherwise the fetch begins on the main
 * queue and its outcome settles the same completion.
 */
#include "Model/Source/Implementation/Analytics/KRMFeedbackUploader.h"

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCLogLine.h"
#include "Model/Source/Implementation/Analytics/KRMAnalyticsSettings.h"
#include "Model/Source/Implementation/Analytics/KRMFeedbackReport.h"
#include "Platform/Foundation/RunLoop.h"
#include "Toolbox/KTMHTTPFetcher.h"
#include "Toolbox/KTMHTTPFetcherService.h"

namespace {
constexpr int32_t kNetworkFailure = 5;
}

std::shared_ptr<KRMFeedbackUploader> KRMFeedbackUploader::init() {
  auto uploader = std::shared_ptr<KRMFeedbackUploader>(new KRMFeedbackUploader());
  uploader->fetcherService_ = KTMHTTPFetcherService::init();
  uploader->fetcherService_->setUserAgent(KRMAnalyticsUserAgent());
  uploader->fetcherService_->setRunLoopModes({plat::RunLoop::kCommonModes});
  return uploader;
}

void KRMFeedbackUploader::sendFeedbackReport_completionHandler(const std::shared_ptr<KRMFeedbackReport>& report,
                                                               plat::Completion<> handler) {
  // Shared by the refusal below and the fetch's answer, which the fetcher
  // keeps as a copyable closure; whichever lets go last without answering
  // answers the drop.
  auto answer = std::make_shared<plat::Completion<>>(
      [handler = std::move(handler)](int32_t code) mutable {
        // The hop sits inside the completion, so the refusal, a fetch that does not begin and the
        // fetch's own answer all reach the handler on the analytics queue without dispatching
        // themselves.
        KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue(
            [handler = std::move(handler), code]() mutable { handler(code); });
      },
      kNetworkFailure);
  // A null report takes the same refusal path as one with a missing field.
  auto body = report ? report->exportProto() : std::nullopt;
  if (!body) {
    KRCLogFailure("Feedback report refused: a required field is missing");
    (*answer)(kNetworkFailure);
    return;
  }
  plat::URLRequest request(
      plat::URL::URLWithString("https://" + KRMAnalyticsGetSettings().feedbackHost + "/tools/feedback/mobile/__submit"));
  request.setHTTPMethod("POST");
  request.setValue_forHTTPHeaderField("application/x-protobuf", "Content-Type");
  auto fetcher = fetcherService_->fetcherWithRequest(request);
  fetcher->setRetryEnabled(true);
  fetcher->setPostData(std::move(*body));
  // Keeps the uploader and its service alive until the fetch has been asked to begin; the answer
  // closure needs only the completion.
  auto self = shared_from_this();
  KRCSharedAsyncQueues()->dispatchOnMainQueue([self, fetcher, answer] {
    const bool began = fetcher->beginFetchWithCompletionHandler(
        [answer](const std::optional<plat::Data>&, const std::optional<plat::Error>& error) {
          (*answer)(error ? kNetworkFailure : 0);
        });
    if (!began) (*answer)(kNetworkFailure);
  });
}
