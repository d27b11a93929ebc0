// The channel's receive-side processing modes, its observers and its volume
// controls.
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {
namespace voe {

// Translates the interface's mode into the coding module's own; GetJitEQPlayoutMode() does the
// reverse.
int32_t Channel::SetJitEQPlayoutMode(NetEqModes mode) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  AudioPlayoutMode playoutMode;
  switch (mode) {
    case kNetEqStreaming: playoutMode = streaming; break;
    case kNetEqFax: playoutMode = fax; break;
    case kNetEqOff: playoutMode = off; break;
    // kNetEqDefault lands here, as does any value not listed, so an unknown mode means voice
    // rather than an error.
    default: playoutMode = voice; break;
  }
  if (_audioCodingModule.SetPlayoutMode(playoutMode) != 0) {
    SetLastError(kAudioCodingModuleError, kTraceError, "SetJitEQPlayoutMode() failed to set playout mode");
    return -1;
  }
  return 0;
}

int32_t Channel::GetJitEQPlayoutMode(NetEqModes& mode) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // There is no default branch: a playout mode outside these four would leave the caller's mode
  // unchanged.
  switch (_audioCodingModule.PlayoutMode()) {
    case voice: mode = kNetEqDefault; break;
    case streaming: mode = kNetEqStreaming; break;
    case fax: mode = kNetEqFax; break;
    case off: mode = kNetEqOff; break;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::GetJitEQPlayoutMode() => mode=%u", mode);
  return 0;
}

int Channel::SetRxAgcStatus(const bool enable, const AgcModes mode) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // Starts from the mode in force, so that kAgcUnchanged simply writes the same mode back and only
  // the on/off state can change.
  GainControl::Mode agcMode = _rxAudioProcessingModulePtr->gain_control()->mode();
  switch (mode) {
    case kAgcDefault:
    case kAgcAdaptiveDigital: agcMode = GainControl::kAdaptiveDigital; break;
    case kAgcUnchanged: break;
    case kAgcFixedDigital: agcMode = GainControl::kFixedDigital; break;
    // An unsupported mode is turned down before anything has been altered.
    default:
      SetLastError(kInvalidArgument, kTraceError, "SetRxAgcStatus() invalid Agc mode");
      return -1;
  }
  // The mode is set before the switch, so the gain control is not enabled with the previous mode.
  // If enabling then fails, the new mode stays.
  if (_rxAudioProcessingModulePtr->gain_control()->set_mode(agcMode) != 0) {
    SetLastError(kApmError, kTraceError, "SetRxAgcStatus() failed to set Agc mode");
    return -1;
  }
  if (_rxAudioProcessingModulePtr->gain_control()->Enable(enable) != 0) {
    SetLastError(kApmError, kTraceError, "SetRxAgcStatus() failed to set Agc state");
    return -1;
  }
  // The channel's flags follow only once the module has accepted both steps, so after a failure
  // they keep their former values.
  _rxAgcIsEnabled = enable;
  // The combined flag holds while either stage is on: switching AGC off with noise suppression
  // still on leaves it true. SetRxNsStatus() computes it the same way, and any further
  // receive-side stage would have to be added in both places.
  _rxApmIsEnabled = _rxAgcIsEnabled || _rxNsIsEnabled;
  return 0;
}

int Channel::GetRxAgcStatus(bool& enabled, AgcModes& mode) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // The state is read from the processing module, not from _rxAgcIsEnabled. It is written before
  // the mode is examined, so it is filled in even when the call returns -1.
  enabled = _rxAudioProcessingModulePtr->gain_control()->is_enabled();
  switch (_rxAudioProcessingModulePtr->gain_control()->mode()) {
    case GainControl::kAdaptiveDigital: mode = kAgcAdaptiveDigital; break;
    case GainControl::kFixedDigital: mode = kAgcFixedDigital; break;
    default:
      SetLastError(kApmError, kTraceError, "GetRxAgcStatus() invalid Agc mode");
      return -1;
  }
  return 0;
}

// Applies target level, compression gain and limiter in that order and stops at the first value
// refused; those already accepted stay in force. Range checking is left to the gain control, whose
// result is tested after each step. Neither the mode nor the on/off state is touched.
int Channel::SetRxAgcConfig(const AgcConfig config) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  GainControl* gc = _rxAudioProcessingModulePtr->gain_control();
  if (gc->set_target_level_dbfs(config.targetLeveldBOv) != 0) {
    SetLastError(kApmError, kTraceError,
                 "SetRxAgcConfig() failed to set target peak |level|(or envelope) of the Agc");
    return -1;
  }
  if (gc->set_compression_gain_db(config.digitalCompressionGaindB) != 0) {
    SetLastError(kApmError, kTraceError,
                 "SetRxAgcConfig() failed to set the range in |gain| the digital compression stage may apply");
    return -1;
  }
  if (gc->enable_limiter(config.limiterEnable) != 0) {
    SetLastError(kApmError, kTraceError, "SetRxAgcConfig() failed to set hard limiter to the signal");
    return -1;
  }
  return 0;
}

int Channel::GetRxAgcConfig(AgcConfig& config) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  GainControl* gc = _rxAudioProcessingModulePtr->gain_control();
  // The gain control's values are converted to the unsigned short fields of AgcConfig, the
  // counterpart of what SetRxAgcConfig() passes in.
  config.targetLeveldBOv = static_cast<unsigned short>(gc->target_level_dbfs());
  config.digitalCompressionGaindB = static_cast<unsigned short>(gc->compression_gain_db());
  config.limiterEnable = gc->is_limiter_enabled();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "GetRxAgcConfig() => targetLeveldBOv=%u, digitalCompressionGaindB=%u, limiterEnable=%d",
             config.targetLeveldBOv, config.digitalCompressionGaindB, config.limiterEnable);
  return 0;
}

int Channel::SetRxNsStatus(const bool enable, const NsModes mode) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // As with the AGC mode, the current level is the starting point, so kNsUnchanged writes it back.
  NoiseSuppression::Level nsLevel = _rxAudioProcessingModulePtr->noise_suppression()->level();
  switch (mode) {
    case kNsUnchanged: break;
    case kNsDefault: nsLevel = NoiseSuppression::kModerate; break;
    // Conference and high suppression share one level, so the choice cannot be told apart later:
    // after kNsConference, GetRxNsStatus() reports kNsHighSuppression.
    case kNsConference: nsLevel = NoiseSuppression::kHigh; break;
    case kNsLowSuppression: nsLevel = NoiseSuppression::kLow; break;
    case kNsHighSuppression: nsLevel = NoiseSuppression::kHigh; break;
    case kNsVeryHighSuppression: nsLevel = NoiseSuppression::kVeryHigh; break;
    // kNsModerateSuppression has no case of its own and is served here, together with any unknown
    // value.
    default: nsLevel = NoiseSuppression::kModerate; break;
  }
  if (_rxAudioProcessingModulePtr->noise_suppression()->set_level(nsLevel) != 0) {
    SetLastError(kApmError, kTraceError, "SetRxAgcStatus() failed to set Ns level");
    return -1;
  }
  if (_rxAudioProcessingModulePtr->noise_suppression()->Enable(enable) != 0) {
    SetLastError(kApmError, kTraceError, "SetRxAgcStatus() failed to set Agc state");
    return -1;
  }
  // Updated only after level and switch have both been accepted, as for the AGC.
  _rxNsIsEnabled = enable;
  _rxApmIsEnabled = _rxAgcIsEnabled || _rxNsIsEnabled;
  return 0;
}

int Channel::GetRxNsStatus(bool& enabled, NsModes& mode) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  enabled = _rxAudioProcessingModulePtr->noise_suppression()->is_enabled();
  // Reports the level as a mode, so kNsDefault comes back as kNsModerateSuppression.
  switch (_rxAudioProcessingModulePtr->noise_suppression()->level()) {
    case NoiseSuppression::kLow: mode = kNsLowSuppression; break;
    case NoiseSuppression::kModerate: mode = kNsModerateSuppression; break;
    case NoiseSuppression::kHigh: mode = kNsHighSuppression; break;
    case NoiseSuppression::kVeryHigh: mode = kNsVeryHighSuppression; break;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId), "GetRxNsStatus() => enabled=%d, mode=%d",
             enabled, mode);
  return 0;
}

// Takes one observer at a time. A second registration fails, even with the same object, until
// DeRegisterRxVadObserver() has been called. Only the address is kept, so the observer must stay
// alive until then.
int Channel::RegisterRxVadObserver(VoERxVadCallback& observer) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  CriticalSectionScoped cs(&_callbackCritSect);
  if (_rxVadObserverPtr) {
    SetLastError(kInvalidOperation, kTraceError, "RegisterRxVadObserver() observer already enabled");
    return -1;
  }
  _rxVadObserverPtr = &observer;
  // The flag mirrors the pointer; both change under the callback lock, so whoever holds it sees
  // them agree.
  _RxVadDetection = true;
  return 0;
}

int Channel::DeRegisterRxVadObserver() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  CriticalSectionScoped cs(&_callbackCritSect);
  if (!_rxVadObserverPtr) {
    // Nothing to remove is a warning and returns 0, so the call can be repeated without failing.
    SetLastError(kInvalidOperation, kTraceWarning, "DeRegisterRxVadObserver() observer already disabled");
    return 0;
  }
  _rxVadObserverPtr = nullptr;
  _RxVadDetection = false;
  return 0;
}

// Works like the other observer slots, but has no separate flag: the pointer alone says whether an
// observer is present.
int32_t Channel::RegisterVoiceEngineObserver(VoiceEngineObserver& observer) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  CriticalSectionScoped cs(&_callbackCritSect);
  if (_voiceEngineObserverPtr) {
    SetLastError(kInvalidOperation, kTraceError, "RegisterVoiceEngineObserver() observer already enabled");
    return -1;
  }
  _voiceEngineObserverPtr = &observer;
  return 0;
}

int32_t Channel::DeRegisterVoiceEngineObserver() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  CriticalSectionScoped cs(&_callbackCritSect);
  if (!_voiceEngineObserverPtr) {
    SetLastError(kInvalidOperation, kTraceWarning, "DeRegisterVoiceEngineObserver() observer already disabled");
    return 0;
  }
  // Cleared under the callback lock, so code holding that lock cannot see the pointer vanish
  // midway.
  _voiceEngineObserverPtr = nullptr;
  return 0;
}

int Channel::RegisterRTPObserver(VoERTPObserver& observer) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  CriticalSectionScoped cs(&_callbackCritSect);
  if (_rtpObserverPtr) {
    SetLastError(kInvalidOperation, kTraceError, "RegisterRTPObserver() observer already enabled");
    return -1;
  }
  // The pointer is filled before the flag is raised, and DeRegisterRTPObserver() lowers the flag
  // before clearing the pointer, so the flag is up only while the pointer is set. Keep both orders
  // if this changes.
  _rtpObserverPtr = &observer;
  _rtpObserver = true;
  return 0;
}

int Channel::DeRegisterRTPObserver() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  CriticalSectionScoped cs(&_callbackCritSect);
  if (!_rtpObserverPtr) {
    SetLastError(kInvalidOperation, kTraceWarning, "DeRegisterRTPObserver() observer already disabled");
    return 0;
  }
  _rtpObserver = false;
  _rtpObserverPtr = nullptr;
  return 0;
}

int Channel::RegisterRTCPObserver(VoERTCPObserver& observer) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  CriticalSectionScoped cs(&_callbackCritSect);
  if (_rtcpObserverPtr) {
    SetLastError(kInvalidOperation, kTraceError, "RegisterRTCPObserver() observer already enabled");
    return -1;
  }
  // The same order as for the RTP observer: pointer first, then flag, undone in reverse by
  // DeRegisterRTCPObserver().
  _rtcpObserverPtr = &observer;
  _rtcpObserver = true;
  return 0;
}

int Channel::DeRegisterRTCPObserver() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  CriticalSectionScoped cs(&_callbackCritSect);
  if (!_rtcpObserverPtr) {
    SetLastError(kInvalidOperation, kTraceWarning, "DeRegisterRTCPObserver() observer already disabled");
    return 0;
  }
  _rtcpObserver = false;
  _rtcpObserverPtr = nullptr;
  return 0;
}

int32_t Channel::RegisterDeadOrAliveObserver(VoEConnectionObserver& observer) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // No lock is taken here because _connection takes the callback lock itself while it checks and
  // stores the observer.
  if (_connection.Register(observer) == ChannelConnectionObservation::Result::kAlreadyRegistered) {
    SetLastError(kInvalidOperation, kTraceError, "RegisterDeadOrAliveObserver() observer already enabled");
    return -1;
  }
  return 0;
}

int32_t Channel::DeRegisterDeadOrAliveObserver() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // Both outcomes return 0; a missing observer only adds the warning.
  if (_connection.DeRegister() == ChannelConnectionObservation::Result::kNotRegistered) {
    SetLastError(kInvalidOperation, kTraceWarning, "DeRegisterDeadOrAliveObserver() observer already disabled");
  }
  return 0;
}

int Channel::SetMute(bool enable) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // Just records the wish; no audio is touched in this call.
  _mute = enable;
  return 0;
}

bool Channel::Mute() const { return _mute; }

// Stores the two factors as given, without a range check, so limits are the caller's concern. Left
// and right are written one after the other with no lock here.
int Channel::SetOutputVolumePan(float left, float right) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  _panLeft = left;
  _panRight = right;
  return 0;
}

// Unlike the setter, this does not check the calling thread.
int Channel::GetOutputVolumePan(float& left, float& right) const {
  left = _panLeft;
  right = _panRight;
  return 0;
}

int Channel::SetChannelOutputVolumeScaling(float scaling) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // Replaces the former gain rather than multiplying into it: setting 0.5 twice leaves 0.5, not
  // 0.25.
  _outputGain = scaling;
  return 0;
}

int Channel::GetChannelOutputVolumeScaling(float& scaling) const {
  scaling = _outputGain;
  return 0;
}

int Channel::GetSpeechOutputLevel(uint32_t& level) const {
  // Both level getters read the same meter, _outputAudioLevel, through different methods, so their
  // numbers should not be mixed. They leave the meter's state to it and return 0 in every case.
  level = static_cast<uint32_t>(_outputAudioLevel.Level());
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId), "GetSpeechOutputLevel() => level=%u",
             level);
  return 0;
}

int Channel::GetSpeechOutputLevelFullRange(uint32_t& level) const {
  level = static_cast<uint32_t>(_outputAudioLevel.LevelFullRange());
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "GetSpeechOutputLevelFullRange() => level=%u", level);
  return 0;
}

}  // namespace voe
}  // namespace ostra
