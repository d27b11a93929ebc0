/*
 * Holds one connection observer, counts the alive and dead reports that arrive while it is
 * registered, and passes them on. Registering, reporting and counting meet under the channel's
 * callback lock, while an atomic flag lets reports without an observer return early. Counts
 * survive deregistration until ResetCounts().
 */
#include "ostra/voice_engine/channel_connection_observation.h"

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/voe_interfaces.h"

namespace ostra {
namespace voe {

ChannelConnectionObservation::Result ChannelConnectionObservation::Register(VoEConnectionObserver& observer) {
  CriticalSectionScoped cs(&_callbackCritSect);
  if (_connectionObserverPtr) return Result::kAlreadyRegistered;
  _connectionObserverPtr = &observer;
  _registered = true;
  return Result::kDone;
}

ChannelConnectionObservation::Result ChannelConnectionObservation::DeRegister() {
  CriticalSectionScoped cs(&_callbackCritSect);
  if (!_connectionObserverPtr) return Result::kNotRegistered;
  _registered = false;
  _connectionObserverPtr = nullptr;
  return Result::kDone;
}

void ChannelConnectionObservation::Report(int channel, bool alive) {
  if (!_registered) return;
  // The flag was read without the lock, so DeRegister() may have run since; the pointer is
  // therefore tested again below. The observer is called with the lock held, so deregistering from
  // another thread waits for that call to end.
  CriticalSectionScoped cs(&_callbackCritSect);
  if (alive) {
    _countAliveDetections++;
  } else {
    _countDeadDetections++;
  }
  if (_connectionObserverPtr) _connectionObserverPtr->OnPeriodicDeadOrAlive(channel, alive);
}

void ChannelConnectionObservation::ResetCounts() {
  CriticalSectionScoped cs(&_callbackCritSect);
  _countAliveDetections = 0;
  _countDeadDetections = 0;
}

uint32_t ChannelConnectionObservation::AliveCount() const {
  CriticalSectionScoped cs(&_callbackCritSect);
  return _countAliveDetections;
}

uint32_t ChannelConnectionObservation::DeadCount() const {
  CriticalSectionScoped cs(&_callbackCritSect);
  return _countDeadDetections;
}

void ChannelConnectionObservation::SetTimeoutNotification(bool enabled, int timeoutSeconds) {
  _rtpPacketTimeOutIsEnabled = enabled;
  _rtpTimeOutSeconds = enabled ? timeoutSeconds : 0;
}

}  // namespace voe
}  // namespace ostra
