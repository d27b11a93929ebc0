// The ticket of one execution: the settings it copied from its service and
// what it forwards to the fetch in progress.
#include <cstdio>

#include "ApiClient/KTLBatchQuery.h"
#include "ApiClient/KTLService.h"
#include "ApiClient/KTLServiceTicket.h"
#include "Platform/Foundation/OperationQueue.h"
#include "Toolbox/KTMHTTPUploadFetcher.h"

std::shared_ptr<KTLServiceTicket> KTLServiceTicket::ticketForService(const std::shared_ptr<KTLService>& service) {
  auto t = std::make_shared<KTLServiceTicket>();
  t->service_ = service;
  t->ticketProperties_ = service->serviceProperties_;
  t->surrogates_ = service->surrogates_;
  t->uploadProgressBlock_ = service->uploadProgressBlock_;
  t->retryBlock_ = service->retryBlock_;
  t->isRetryEnabled_ = service->isRetryEnabled_;
  t->maxRetryInterval_ = service->maxRetryInterval_;
  t->shouldFetchNextPages_ = service->shouldFetchNextPages_;
  t->apiKey_ = service->apiKey_;
  return t;
}

void KTLServiceTicket::cancelTicket() {
  if (parseOperation_) parseOperation_->cancel();
  parseOperation_.reset();
  if (objectFetcher_) {
    objectFetcher_->setObjectProperty_forKey(std::any(), kKTLFetcherTicketKey);
    objectFetcher_->stopFetching();
  }
  objectFetcher_.reset();
  context_.reset();
  ticketProperties_.clear();
  uploadProgressBlock_ = nullptr;
  retryBlock_ = nullptr;
  if (executingQuery_) executingQuery_->executionDidStop();
  executingQuery_ = originalQuery_;
  service_.reset();
}

void KTLServiceTicket::pauseUpload() {
  if (auto upload = std::dynamic_pointer_cast<KTMHTTPUploadFetcher>(objectFetcher_)) upload->pauseFetching();
}
void KTLServiceTicket::resumeUpload() {
  if (auto upload = std::dynamic_pointer_cast<KTMHTTPUploadFetcher>(objectFetcher_)) upload->resumeFetching();
}
bool KTLServiceTicket::isUploadPaused() {
  auto upload = std::dynamic_pointer_cast<KTMHTTPUploadFetcher>(objectFetcher_);
  return upload && upload->isPaused();
}

int32_t KTLServiceTicket::statusCode() const { return objectFetcher_ ? objectFetcher_->statusCode() : 0; }

std::shared_ptr<KTLQuery> KTLServiceTicket::queryForRequestID(const std::string& requestID) const {
  auto batch = std::dynamic_pointer_cast<KTLBatchQuery>(executingQuery_);
  return batch ? batch->queryForRequestID(requestID) : nullptr;
}

void KTLServiceTicket::setProperty_forKey(std::any value, const std::string& key) {
  if (!value.has_value()) {
    ticketProperties_.erase(key);
  } else {
    ticketProperties_[key] = std::move(value);
  }
}

std::any KTLServiceTicket::propertyForKey(const std::string& key) const {
  auto it = ticketProperties_.find(key);
  return it == ticketProperties_.end() ? std::any() : it->second;
}

void KTLServiceTicket::setUploadProgressBlock(UploadProgressBlock block) {
  uploadProgressBlock_ = std::move(block);
  if (uploadProgressBlock_ && objectFetcher_) {
    std::weak_ptr<KTLServiceTicket> weak = weak_from_this();
    objectFetcher_->setSentDataBlock([weak](int64_t, int64_t totalSent, int64_t expected) {
      auto self = weak.lock();
      if (self && self->uploadProgressBlock_)
        self->uploadProgressBlock_(self, static_cast<uint64_t>(totalSent), static_cast<uint64_t>(expected));
    });
  }
}

std::string KTLServiceTicket::description() const {
  char buf[160];
  std::snprintf(buf, sizeof buf, "KTLServiceTicket %p: {service:%p devKey:%s fetcher:", static_cast<const void*>(this),
                static_cast<const void*>(service_.get()), apiKey_.empty() ? "no" : "yes");
  return buf + (objectFetcher_ ? objectFetcher_->description() : std::string("none")) + "}";
}

std::shared_ptr<KTLServiceTicket> KTLServiceTicketAdditions::ticket(const KTMHTTPFetcher& fetcher) {
  const std::any value = fetcher.objectPropertyForKey(kKTLFetcherTicketKey);
  const auto* weak = std::any_cast<std::weak_ptr<KTLServiceTicket>>(&value);
  return weak ? weak->lock() : nullptr;
}
