#include "Platform/Application/CallCenter.h"

#include <algorithm>

#include "Platform/Dispatch/Queue.h"

namespace plat {

namespace {

std::mutex& registryMutex() {
  static std::mutex mutex;
  return mutex;
}

std::vector<std::weak_ptr<CallCenter>>& registry() {
  static auto* centres = new std::vector<std::weak_ptr<CallCenter>>();
  return *centres;
}

std::vector<CellularCall>& deviceCalls() {
  static auto* calls = new std::vector<CellularCall>();
  return *calls;
}

}  // namespace

CallCenter::CallCenter() : eventQueue_(DispatchQueue::serialQueueWithLabel("plat.callcenter.events")) {}

std::shared_ptr<CallCenter> CallCenter::create() {
  std::shared_ptr<CallCenter> centre(new CallCenter());
  std::lock_guard<std::mutex> lock(registryMutex());
  centre->calls_ = deviceCalls();
  auto& centres = registry();
  centres.erase(std::remove_if(centres.begin(), centres.end(), [](auto& c) { return c.expired(); }), centres.end());
  centres.push_back(centre);
  return centre;
}

std::vector<CellularCall> CallCenter::currentCalls() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return calls_;
}

void CallCenter::setCallEventHandler(CallEventHandler handler) {
  std::lock_guard<std::mutex> lock(mutex_);
  handler_ = std::move(handler);
}

void CallCenter::apply(const std::string& callId, CellularCallState state) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find_if(calls_.begin(), calls_.end(), [&](const CellularCall& c) { return c.callId == callId; });
  if (state == CellularCallState::Disconnected) {
    if (it != calls_.end()) calls_.erase(it);
  } else if (it != calls_.end()) {
    it->callState = state;
  } else {
    calls_.push_back({callId, state});
  }
}

void CallCenter::reportCall(const std::string& callId, CellularCallState state) {
  apply(callId, state);
  std::weak_ptr<CallCenter> weak = weak_from_this();
  eventQueue_->async([weak, callId, state] {
    auto self = weak.lock();
    if (!self) return;
    CallEventHandler handler;
    {
      std::lock_guard<std::mutex> lock(self->mutex_);
      handler = self->handler_;
    }
    if (handler) handler({callId, state});
  });
}

void CallCenter::reportDeviceCall(const std::string& callId, CellularCallState state) {
  std::vector<std::shared_ptr<CallCenter>> live;
  {
    std::lock_guard<std::mutex> lock(registryMutex());
    auto& calls = deviceCalls();
    auto it = std::find_if(calls.begin(), calls.end(), [&](const CellularCall& c) { return c.callId == callId; });
    if (state == CellularCallState::Disconnected) {
      if (it != calls.end()) calls.erase(it);
    } else if (it != calls.end()) {
      it->callState = state;
    } else {
      calls.push_back({callId, state});
    }
    for (auto& entry : registry()) {
      if (auto centre = entry.lock()) live.push_back(centre);
    }
  }
  for (auto& centre : live) centre->reportCall(callId, state);
}

void CallCenter::resetDeviceCallsForTesting() {
  std::lock_guard<std::mutex> lock(registryMutex());
  deviceCalls().clear();
}

}  // namespace plat
