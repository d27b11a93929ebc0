/*
 * Keeps one analytics recorder for the whole process behind a mutex, and passes feedback reports
 * and the unknown-person names on to the classes that handle them. The first call that finds the
 * recorder slot empty fills it, and later calls return the same object until the slot is replaced.
 */
#include "Model/Source/Implementation/KRMModel.h"

#include <mutex>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCAsyncRequest.h"
#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"
#include "Model/Source/Implementation/Analytics/KRMFeedbackUploader.h"
#include "Model/Source/Implementation/KRMAsyncReply.h"
#include "Model/Source/Implementation/Persons/KRMPerson.h"

namespace {

std::mutex& analyticsMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<KRMAnalytics>& sharedAnalytics() {
  static auto* analytics = new std::shared_ptr<KRMAnalytics>();  // never destroyed: queues may still record at exit
  return *analytics;
}

}  // namespace

std::shared_ptr<KRMAnalytics> KRMModel::analytics() {
  std::lock_guard<std::mutex> lock(analyticsMutex());
  auto& analytics = sharedAnalytics();
  if (!analytics) analytics = KRMAnalytics::init();
  return analytics;
}

void KRMModel::setAnalyticsForTesting(std::shared_ptr<KRMAnalytics> analytics) {
  std::lock_guard<std::mutex> lock(analyticsMutex());
  // Whoever already took the former recorder keeps using it through their own shared pointer; the
  // swap shows only in later calls to analytics().
  sharedAnalytics() = std::move(analytics);
}

std::shared_ptr<KRCAsyncRequest> KRMModel::sendFeedbackReport_completionHandler(
    const std::shared_ptr<KRMFeedbackReport>& report, plat::Completion<> handler) {
  auto request = KRCAsyncRequest::directServerRequest();
  // plat::Completion is move-only, so the handler is wrapped in a shared form before it travels
  // through the two nested closures.
  KRMSharedCompletion reply(KRMReplyForAsyncRequest(request, std::move(handler)));
  KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue([report, reply = std::move(reply)]() mutable {
    auto uploader = KRMFeedbackUploader::init();
    // The uploader lives until its answer came.
    uploader->sendFeedbackReport_completionHandler(
        report, [uploader, reply = std::move(reply)](int32_t code) mutable { reply(code); });
  });
  return request;
}

void KRMModel::setUnknownPersonFirstName_unknownPersonDisplayName(const std::string& firstName,
                                                                  const std::string& displayName) {
  KRMPerson::setUnknownPersonFirstName_unknownPersonDisplayName(firstName, displayName);
}
