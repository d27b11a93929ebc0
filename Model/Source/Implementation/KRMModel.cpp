#include "Model/Source/Implementation/KRMModel.h"

#include <mutex>

#include "Model/Source/Implementation/Analytics/KRMAnalytics.h"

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
  sharedAnalytics() = std::move(analytics);
}
