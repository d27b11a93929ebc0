// The request and response hooks of an API client: set from any queue while
// requests run, so each read takes a copy under the lock.
#pragma once

#include <functional>
#include <memory>
#include <mutex>

class PBGeneratedMessage;

class KRMDorvanMessageHooks {
 public:
  using MessageMutator = std::function<std::shared_ptr<PBGeneratedMessage>(std::shared_ptr<PBGeneratedMessage>)>;

  MessageMutator request() const {
    std::lock_guard<std::mutex> lock(lock_);
    return request_;
  }
  void setRequest(MessageMutator mutator) {
    std::lock_guard<std::mutex> lock(lock_);
    request_ = std::move(mutator);
  }
  MessageMutator response() const {
    std::lock_guard<std::mutex> lock(lock_);
    return response_;
  }
  void setResponse(MessageMutator mutator) {
    std::lock_guard<std::mutex> lock(lock_);
    response_ = std::move(mutator);
  }
  // The request as the hook leaves it; a hook answering nothing keeps it.
  std::shared_ptr<PBGeneratedMessage> mutatedRequest(std::shared_ptr<PBGeneratedMessage> message) const {
    auto mutator = request();
    if (!mutator) return message;
    auto mutated = mutator(message);
    return mutated ? mutated : message;
  }

 private:
  mutable std::mutex lock_;
  MessageMutator request_;
  MessageMutator response_;
};
