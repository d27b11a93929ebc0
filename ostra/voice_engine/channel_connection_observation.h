// What a channel tells the client about its connection: the registered
// dead-or-alive observer with the counts of its reports, and the packet
// timeout notification (its setting and whether the stream is timed out
// now). Split out of the channel, which feeds it from the RTP module's
// feedback.
//
// Threads: the observer and the timeout setting change on the engine's API
// thread; reports come on the module process thread, the timed-out mark is
// set there and cleared on the transport's thread. The channel's callback
// lock (given at construction, owned by the channel) guards the observer
// and the counts; whether one is registered and the timed-out mark are
// atomics, read without it; the setting is the API thread's alone.
#pragma once

#include <atomic>
#include <cstdint>

namespace ostra {

class CriticalSectionWrapper;
class VoEConnectionObserver;

namespace voe {

class ChannelConnectionObservation {
 public:
  enum class Result { kDone, kAlreadyRegistered, kNotRegistered };

  explicit ChannelConnectionObservation(CriticalSectionWrapper& callbackCritSect)
      : _callbackCritSect(callbackCritSect) {}
  ChannelConnectionObservation(const ChannelConnectionObservation&) = delete;
  ChannelConnectionObservation& operator=(const ChannelConnectionObservation&) = delete;

  Result Register(VoEConnectionObserver& observer);
  Result DeRegister();
  bool IsRegistered() const { return _registered; }

  // Counts the report and passes it to the observer; nothing without one.
  void Report(int channel, bool alive);
  void ResetCounts();
  uint32_t AliveCount() const;
  uint32_t DeadCount() const;

  void SetTimeoutNotification(bool enabled, int timeoutSeconds);
  bool TimeoutNotificationEnabled() const { return _rtpPacketTimeOutIsEnabled; }
  int TimeoutSeconds() const { return _rtpTimeOutSeconds; }

  void SetTimedOut(bool timedOut) { _rtpPacketTimedOut = timedOut; }
  bool TimedOut() const { return _rtpPacketTimedOut; }

 private:
  CriticalSectionWrapper& _callbackCritSect;
  std::atomic<bool> _registered{false};
  VoEConnectionObserver* _connectionObserverPtr = nullptr;
  uint32_t _countAliveDetections = 0;
  uint32_t _countDeadDetections = 0;
  bool _rtpPacketTimeOutIsEnabled = false;
  int _rtpTimeOutSeconds = 0;
  std::atomic<bool> _rtpPacketTimedOut{false};
};

}  // namespace voe
}  // namespace ostra
