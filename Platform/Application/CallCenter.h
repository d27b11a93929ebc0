// Cellular calls of the device. Linux has no telephony, so the calls here
// come only from whoever drives the centre (tests): reportCall adds, changes
// or (with Disconnected) ends a call and then runs the event handler on a
// thread of its own, as the phone's call centre does.
//
// Thread-safe: any thread may read the calls or report one.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace plat {

class DispatchQueue;

enum class CellularCallState { Dialing, Incoming, Connected, Disconnected };

struct CellularCall {
  std::string callId;
  CellularCallState callState = CellularCallState::Disconnected;
};

class CallCenter : public std::enable_shared_from_this<CallCenter> {
 public:
  using CallEventHandler = std::function<void(const CellularCall& call)>;

  static std::shared_ptr<CallCenter> create();

  std::vector<CellularCall> currentCalls() const;
  void setCallEventHandler(CallEventHandler handler);

  // The driving side. Returns at once; the handler runs later.
  void reportCall(const std::string& callId, CellularCallState state);
  // Calls of every centre of the process: a test drives this one, and every
  // centre created later starts with its calls.
  static void reportDeviceCall(const std::string& callId, CellularCallState state);
  static void resetDeviceCallsForTesting();

 private:
  CallCenter();
  void apply(const std::string& callId, CellularCallState state);

  mutable std::mutex mutex_;
  std::vector<CellularCall> calls_;
  CallEventHandler handler_;
  std::shared_ptr<DispatchQueue> eventQueue_;
};

}  // namespace plat
