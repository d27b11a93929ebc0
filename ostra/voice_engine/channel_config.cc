// The channel's codecs, external transport, encryption and media hooks, and
// its hold state.
#include <strings.h>

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {
namespace voe {

// Reads straight from the coding module and hands back its result, with no thread check and no
// last error set here.
int32_t Channel::GetSendCodec(CodecInst& codec) { return _audioCodingModule.SendCodec(codec); }

int32_t Channel::GetRecCodec(CodecInst& codec) { return _audioCodingModule.ReceiveCodec(codec); }

// Sets up the encoder first, then the RTP payload entry, then the packet size. The first failing
// step returns -1 and the steps before it stay in force, so after a failure the modules can hold
// different settings until a later call succeeds. Failures here go to the trace only; the last
// error is not set.
int32_t Channel::SetSendCodec(const CodecInst& codec) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  const int32_t traceId = VoEId(_instanceId, _channelId);
  if (_audioCodingModule.RegisterSendCodec(codec) != 0) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "SetSendCodec() failed to register codec to ACM");
    return -1;
  }
  // A refused registration is tried once more after the payload type has been deregistered, so an
  // earlier entry under the same number gives way to the new codec. The result of the removal is
  // not looked at; the second registration decides.
  if (_rtpRtcpModule->RegisterSendPayload(codec) != 0) {
    _rtpRtcpModule->DeRegisterSendPayload(static_cast<int8_t>(codec.pltype));
    if (_rtpRtcpModule->RegisterSendPayload(codec) != 0) {
      Trace::Add(kTraceError, kTraceVoice, traceId, "SetSendCodec() failed to register codec to RTP/RTCP module");
      return -1;
    }
  }
  if (_rtpRtcpModule->SetAudioPacketSize(static_cast<uint16_t>(codec.pacsize)) != 0) {
    Trace::Add(kTraceError, kTraceVoice, traceId, "SetSendCodec() failed to set audio packet size");
    return -1;
  }
  return 0;
}

int32_t Channel::SetVADStatus(bool enableVAD, ACMVADMode mode, bool disableDTX) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId), "Channel::SetVADStatus(mode=%d)",
             mode);
  // The first argument is DTX, the second VAD. DTX is requested only along with VAD:
  // enableVAD=true with disableDTX=true passes (false, true), while enableVAD=false passes (false,
  // false) whatever disableDTX says.
  if (_audioCodingModule.SetVAD(enableVAD && !disableDTX, enableVAD, mode) != 0) {
    SetLastError(kAudioCodingModuleError, kTraceError, "SetVADStatus() failed to set VAD");
    return -1;
  }
  return 0;
}

int32_t Channel::GetVADStatus(bool& enabledVAD, ACMVADMode& mode, bool& disabledDTX) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  bool dtxEnabled = false;
  if (_audioCodingModule.VAD(dtxEnabled, enabledVAD, mode) != 0) {
    SetLastError(kAudioCodingModuleError, kTraceError, "GetVADStatus() failed to get VAD status");
    return -1;
  }
  // The module speaks of DTX being on, this interface of it being disabled, hence the inversion.
  // The output is written only on success.
  disabledDTX = !dtxEnabled;
  return 0;
}

int32_t Channel::SetSendCNPayloadType(int type, int frequency) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  CodecInst codec;
  // Only 16000 and 32000 are kept; any other frequency falls back to 8000 rather than being
  // refused, so 48000 looks up the 8000 Hz CN entry.
  int32_t samplingFreqHz = frequency == 32000 || frequency == 16000 ? frequency : 8000;
  if (AudioCodingModule::Codec("CN", codec, samplingFreqHz, 1) == -1) {
    SetLastError(kAudioCodingModuleError, kTraceError,
                 "SetSendCNPayloadType() failed to retrieve default CN codec settings");
    return -1;
  }
  // The looked-up entry supplies everything but the payload type. The caller's number must be in
  // place before both registrations below, so that the coding module and the RTP module agree on
  // it.
  codec.pltype = type;
  if (_audioCodingModule.RegisterSendCodec(codec) != 0) {
    SetLastError(kAudioCodingModuleError, kTraceError, "SetSendCNPayloadType() failed to register CN to ACM");
    return -1;
  }
  // The same takeover as in SetSendCodec(): on refusal the number is freed and the registration
  // tried once more.
  if (_rtpRtcpModule->RegisterSendPayload(codec) != 0) {
    _rtpRtcpModule->DeRegisterSendPayload(static_cast<int8_t>(codec.pltype));
    if (_rtpRtcpModule->RegisterSendPayload(codec) != 0) {
      SetLastError(kRtpRtcpModuleError, kTraceError,
                   "SetSendCNPayloadType() failed to register CN to RTP/RTCP module");
      return -1;
    }
  }
  return 0;
}

// Shared by SetSecondarySendCodec() and SetFECStatus(). It checks neither the thread nor the range
// of the payload type; both callers do that first, and a new caller must do the same because the
// value is narrowed to int8_t below.
int Channel::SetRedPayloadType(int red_payload_type) {
  CodecInst codec;
  bool found = false;
  for (int idx = 0; idx < AudioCodingModule::NumberOfCodecs(); ++idx) {
    AudioCodingModule::Codec(static_cast<uint8_t>(idx), codec);
    // The name is compared without regard to case, and the first match ends the search with its
    // settings left in codec.
    if (!strcasecmp(codec.plname, "RED")) {
      found = true;
      break;
    }
  }
  if (!found) {
    SetLastError(kRedError, kTraceError, "SetRedPayloadType() RED is not supported");
    return -1;
  }
  codec.pltype = red_payload_type;
  // RED is entered in the coding module as a send codec, then the RTP module is told the same
  // number. If the second step fails, the first one is not undone.
  if (_audioCodingModule.RegisterSendCodec(codec) < 0) {
    SetLastError(kAudioCodingModuleError, kTraceError, "SetRedPayloadType() RED registration in ACM module failed");
    return -1;
  }
  if (_rtpRtcpModule->SetSendREDPayloadType(static_cast<int8_t>(red_payload_type)) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceError,
                 "SetRedPayloadType() RED registration in RTP/RTCP module failed");
    return -1;
  }
  return 0;
}

int32_t Channel::SetSecondarySendCodec(const CodecInst& codec, int red_payload_type) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // An RTP payload type has seven bits, so 127 is the highest value. The limit also makes the
  // int8_t cast in SetRedPayloadType() lossless.
  if (red_payload_type < 0 || red_payload_type > 127) {
    SetLastError(kCannotRemoveConfChannel, kTraceError, "SetRedPayloadType() invalid RED payload type");
    return -1;
  }
  // RED comes first, so a failure here returns before the secondary codec is touched.
  if (SetRedPayloadType(red_payload_type) < 0) {
    SetLastError(kAudioCodingModuleError, kTraceError, "SetSecondarySendCodec() Failed to register RED ACM");
    return -1;
  }
  if (_audioCodingModule.RegisterSecondarySendCodec(codec) < 0) {
    SetLastError(kAudioCodingModuleError, kTraceError,
                 "SetSecondarySendCodec() Failed to register secondary send codec in ACM");
    return -1;
  }
  return 0;
}

// Only the secondary codec is removed; the RED payload type registered along with it is left as it
// is.
void Channel::RemoveSecondarySendCodec() { _audioCodingModule.UnregisterSecondarySendCodec(); }

int32_t Channel::GetSecondarySendCodec(CodecInst* codec) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (_audioCodingModule.SecondarySendCodec(codec) < 0) {
    SetLastError(kAudioCodingModuleError, kTraceError,
                 "GetSecondarySendCodec() Failed to get secondary sent codec from ACM");
    return -1;
  }
  return 0;
}

int Channel::SetFECStatus(bool enable, int redPayloadtype) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // The payload type matters only when switching on. When switching off it is neither checked nor
  // used, and the RED registration stays.
  if (enable) {
    if (redPayloadtype < 0 || redPayloadtype > 127) {
      SetLastError(kCannotRemoveConfChannel, kTraceError, "SetFECStatus() invalid RED payload type");
      return -1;
    }
    if (SetRedPayloadType(redPayloadtype) < 0) {
      SetLastError(kRedError, kTraceError, "SetSecondarySendCodec() Failed to register RED ACM");
      return -1;
    }
  }
  // Reached with enable=true only after RED has a payload type in both modules.
  if (_audioCodingModule.SetFECStatus(enable) != 0) {
    SetLastError(kAudioCodingModuleError, kTraceError, "SetFECStatus() failed to set FEC state in the ACM");
    return -1;
  }
  return 0;
}

int Channel::GetFECStatus(bool& enabled, int& redPayloadtype) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  enabled = _audioCodingModule.FECStatus();
  // With FEC off, redPayloadtype keeps whatever the caller passed in, so it is meaningful only
  // when enabled comes back true and the call returns 0.
  if (enabled) {
    int8_t redPayloadType = 0;
    if (_rtpRtcpModule->SendREDPayloadType(redPayloadType) != 0) {
      SetLastError(kRtpRtcpModuleError, kTraceError,
                   "GetFECStatus() failed to retrieve RED PT from RTP/RTCP module");
      return -1;
    }
    redPayloadtype = redPayloadType;
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
               "GetFECStatus() => enabled=%d, redPayloadtype=%d", enabled, redPayloadtype);
    return 0;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId), "GetFECStatus() => enabled=%d", enabled);
  return 0;
}

int32_t Channel::SetOnHoldStatus(bool enable, OnHoldModes mode) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // Each mode changes just the directions it names. Holding with kHoldSendAndPlay and then
  // releasing with kHoldPlayOnly leaves the input held, which GetOnHoldStatus() reports as enabled
  // with kHoldSendOnly.
  if (mode == kHoldSendAndPlay) {
    _outputIsOnHold = enable;
    _inputIsOnHold = enable;
  } else if (mode == kHoldPlayOnly) {
    _outputIsOnHold = enable;
  } else if (mode == kHoldSendOnly) {
    _inputIsOnHold = enable;
  }
  return 0;
}

int32_t Channel::GetOnHoldStatus(bool& enabled, OnHoldModes& mode) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  enabled = _outputIsOnHold || _inputIsOnHold;
  // The mode is worked out from the two flags, not remembered from the last call. With neither
  // direction held no branch applies and mode keeps the caller's value, so go by enabled first.
  if (_outputIsOnHold && _inputIsOnHold) {
    mode = kHoldSendAndPlay;
  } else if (_outputIsOnHold && !_inputIsOnHold) {
    mode = kHoldPlayOnly;
  } else if (!_outputIsOnHold && _inputIsOnHold) {
    mode = kHoldSendOnly;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::GetOnHoldStatus() => enabled=%d, mode=%d", enabled, mode);
  return 0;
}

int32_t Channel::RegisterExternalTransport(Transport& transport) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // The checks and the switch share one hold of the callback lock, so code that takes this lock
  // sees the flag and the pointer change together.
  CriticalSectionScoped cs(&_callbackCritSect);
  // An external transport cannot be combined with the channel's own sockets: once either the send
  // or the receive side is initialized, registration is refused.
  if (_socketTransportModule.SendSocketsInitialized()) {
    SetLastError(kSendSocketsConflict, kTraceError, "RegisterExternalTransport() send sockets already initialized");
    return -1;
  }
  if (_socketTransportModule.ReceiveSocketsInitialized()) {
    SetLastError(kReceiveSocketsConflict, kTraceError,
                 "RegisterExternalTransport() receive sockets already initialized");
    return -1;
  }
  if (_externalTransport) {
    SetLastError(kInvalidOperation, kTraceError, "RegisterExternalTransport() external transport already enabled");
    return -1;
  }
  _externalTransport = true;
  // Only the address is kept, so the transport must outlive its registration.
  _transportPtr = &transport;
  return 0;
}

int32_t Channel::DeRegisterExternalTransport() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  CriticalSectionScoped cs(&_callbackCritSect);
  // Deregistering when nothing is registered is a warning, not a failure: the last error is set
  // but the call returns 0.
  if (!_transportPtr || !_externalTransport) {
    SetLastError(kInvalidOperation, kTraceWarning, "DeRegisterExternalTransport() external transport already disabled");
    return 0;
  }
  _externalTransport = false;
  // The pointer goes back to the channel's socket module rather than to null, so a non-null
  // pointer does not mean an external transport; _externalTransport tells them apart.
  _transportPtr = &_socketTransportModule;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "DeRegisterExternalTransport() internal Transport is enabled");
  return 0;
}

int Channel::RegisterExternalEncryption(Encryption& encryption) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // The check for an encryption already in place is made by _encryption itself; a false result
  // means the earlier one stays.
  if (!_encryption.Register(encryption)) {
    SetLastError(kInvalidOperation, kTraceError, "RegisterExternalEncryption() encryption already enabled");
    return -1;
  }
  return 0;
}

int Channel::DeRegisterExternalEncryption() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // A repeated call sets a warning and still returns 0, as for the external transport.
  if (!_encryption.DeRegister()) {
    SetLastError(kInvalidOperation, kTraceWarning, "DeRegisterExternalEncryption() encryption already disabled");
  }
  return 0;
}

int Channel::RegisterExternalMediaProcessing(ProcessingTypes type, VoEMediaProcess& processObject) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // The type selects which hook is filled; a hook already taken is refused rather than replaced.
  if (_externalMedia.Register(type, processObject) == ChannelExternalMedia::Result::kAlreadyRegistered) {
    // The same text for either hook.
    SetLastError(kInvalidOperation, kTraceError,
                 "Channel::RegisterExternalMediaProcessing() output external media already enabled");
    return -1;
  }
  return 0;
}

int Channel::DeRegisterExternalMediaProcessing(ProcessingTypes type) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // Nothing registered for this type counts as success with a warning, and the type picks the
  // wording.
  if (_externalMedia.DeRegister(type) == ChannelExternalMedia::Result::kNotRegistered) {
    SetLastError(kInvalidOperation, kTraceWarning,
                 type == kPlaybackPerChannel
                     ? "Channel::DeRegisterExternalMediaProcessing() output external media already disabled"
                     : "Channel::DeRegisterExternalMediaProcessing() input external media already disabled");
  }
  return 0;
}

int32_t Channel::GetRtpRtcp(RtpRtcp*& rtp_rtcp) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  // Hands out the channel's own module, so whatever the caller changes through it takes effect on
  // this channel.
  rtp_rtcp = _rtpRtcpModule;
  return 0;
}

}  // namespace voe
}  // namespace ostra
