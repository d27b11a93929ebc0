// The channel's file API over its file players, and its telephone events.

#include <cstring>

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {
namespace voe {

int Channel::StartPlayingFileLocally(const char* fileName, bool loop, FileFormats format, int startPosition,
                                     float volumeScaling, int stopPosition, const CodecInst* codecInst) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  return StartPlayingFileLocallyCommon(nullptr, fileName, loop, format, startPosition, volumeScaling, stopPosition,
                                       codecInst);
}

int Channel::StartPlayingFileLocally(InStream* stream, FileFormats format, int startPosition, float volumeScaling,
                                     int stopPosition, const CodecInst* codecInst) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (stream == nullptr) {
    SetLastError(kBadFile, kTraceError, "StartPlayingFileLocally() NULL as input stream");
    return -1;
  }
  return StartPlayingFileLocallyCommon(stream, nullptr, false, format, startPosition, volumeScaling, stopPosition,
                                       codecInst);
}

int Channel::StartPlayingFileLocallyCommon(InStream* stream, const char* fileName, bool loop, FileFormats format,
                                           int startPosition, float volumeScaling, int stopPosition,
                                           const CodecInst* codecInst) {
  if (_files.StartPlayingLocally(stream, fileName, loop, format, startPosition, volumeScaling, stopPosition,
                                 codecInst) != 0) {
    return -1;
  }
  if (_playing && _outputMixerPtr && _outputMixerPtr->SetAnonymousMixabilityStatus(*this, true) != 0) {
    SetLastError(kAudioConfMixModuleError, kTraceError, "StartPlayingFile() failed to add participant as file to mixer");
    _files.AbortPlayingLocally();
    return -1;
  }
  return 0;
}

int Channel::StopPlayingFileLocally() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  switch (_files.StopPlayingLocally()) {
    case ChannelFilePlayers::StopResult::kNotPlaying:
      return 0;
    case ChannelFilePlayers::StopResult::kFailed:
      return -1;
    case ChannelFilePlayers::StopResult::kStopped:
      break;
  }
  if (_playing && _outputMixerPtr && _outputMixerPtr->SetAnonymousMixabilityStatus(*this, false) != 0) {
    SetLastError(kAudioConfMixModuleError, kTraceError,
                 "StopPlayingFile() failed to stop participant from playing asfile in the mixer");
    return -1;
  }
  return 0;
}

int Channel::IsPlayingFileLocally() const { return _files.PlayingLocally(); }

int Channel::ScaleLocalFilePlayout(float scale) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId), "Channel::ScaleLocalFilePlayout(scale=%5.3f)",
             static_cast<double>(scale));
  return _files.ScaleLocalPlayout(scale);
}

int Channel::GetLocalPlayoutPosition(int& positionMs) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  return _files.GetLocalPlayoutPosition(positionMs);
}

int Channel::StartPlayingFileAsMicrophone(const char* fileName, bool loop, FileFormats format, int startPosition,
                                          float volumeScaling, int stopPosition, const CodecInst* codecInst) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  return _files.StartPlayingAsMicrophone(nullptr, fileName, loop, format, startPosition, volumeScaling, stopPosition,
                                         codecInst);
}

int Channel::StartPlayingFileAsMicrophone(InStream* stream, FileFormats format, int startPosition,
                                          float volumeScaling, int stopPosition, const CodecInst* codecInst) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (stream == nullptr) {
    SetLastError(kBadFile, kTraceError, "StartPlayingFileAsMicrophone NULL as input stream");
    return -1;
  }
  return _files.StartPlayingAsMicrophone(stream, nullptr, false, format, startPosition, volumeScaling, stopPosition,
                                         codecInst);
}

int Channel::StopPlayingFileAsMicrophone() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  return _files.StopPlayingAsMicrophone();
}

int Channel::IsPlayingFileAsMicrophone() const { return _files.PlayingAsMicrophone(); }

int Channel::ScaleFileAsMicrophonePlayout(float scale) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::ScaleFileAsMicrophonePlayout(scale=%5.3f)", static_cast<double>(scale));
  return _files.ScaleMicrophonePlayout(scale);
}

void Channel::SetMixWithMicStatus(bool mix) { _files.SetMixWithMicrophone(mix); }

int Channel::StartRecordingPlayout(const char* fileName, const CodecInst* codecInst) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  return _files.StartRecordingPlayout(nullptr, fileName, codecInst);
}

int Channel::StartRecordingPlayout(OutStream* stream, const CodecInst* codecInst) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (stream == nullptr) {
    SetLastError(kBadFile, kTraceError, "StartRecordingPlayout() NULL as output stream");
    return -1;
  }
  return _files.StartRecordingPlayout(stream, nullptr, codecInst);
}

int Channel::StopRecordingPlayout() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  return _files.StopRecordingPlayout();
}

int Channel::SendTelephoneEventOutband(unsigned char eventCode, int lengthMs, int attenuationDb, bool playDtmfEvent) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  _dtmf.SetPlayOutbandEvents(playDtmfEvent);
  if (_rtpRtcpModule->SendTelephoneEventOutband(eventCode, static_cast<uint16_t>(lengthMs),
                                                static_cast<uint8_t>(attenuationDb)) != 0) {
    SetLastError(kSendDtmfFailed, kTraceWarning, "SendTelephoneEventOutband() failed to send event");
    return -1;
  }
  return 0;
}

int Channel::SendTelephoneEventInband(unsigned char eventCode, int lengthMs, int attenuationDb, bool playDtmfEvent) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  _dtmf.QueueInband(eventCode, lengthMs, attenuationDb, playDtmfEvent);
  return 0;
}

int Channel::SetDtmfPlayoutStatus(bool enable) { return _audioCodingModule.SetDtmfPlayoutStatus(enable) == 0 ? 0 : -1; }

bool Channel::DtmfPlayoutStatus() const { return _audioCodingModule.DtmfPlayoutStatus(); }

int Channel::SetSendTelephoneEventPayloadType(unsigned char type) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (type > 127) {
    SetLastError(kInvalidArgument, kTraceError, "SetSendTelephoneEventPayloadType() invalid type");
    return -1;
  }
  CodecInst codec;
  codec.plfreq = 8000;
  codec.pltype = type;
  std::strcpy(codec.plname, "telephone-event");
  if (_rtpRtcpModule->RegisterSendPayload(codec) != 0) {
    SetLastError(kRtpRtcpModuleError, kTraceError,
                 "SetSendTelephoneEventPayloadType() failed to register sendpayload type");
    return -1;
  }
  _dtmf.SetSendPayloadType(type);
  return 0;
}

int Channel::GetSendTelephoneEventPayloadType(unsigned char& type) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  type = _dtmf.SendPayloadType();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "GetSendTelephoneEventPayloadType() => type=%u", type);
  return 0;
}

void Channel::OnPlayTelephoneEvent(int32_t id, uint8_t event, uint16_t lengthMs, uint8_t volume) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::OnPlayTelephoneEvent(id=%d, event=%u, lengthMs=%u, volume=%u)", id, event, lengthMs, volume);
  if (!_dtmf.PlaysOutbandEvent(event)) return;
  if (_outputMixerPtr) _outputMixerPtr->PlayDtmfTone(event, lengthMs - ChannelDtmf::kLocalToneShortfallMs, volume);
}

int Channel::VoiceActivityIndicator(int& activity) {
  activity = _sendFrameType;
  return 0;
}

}  // namespace voe
}  // namespace ostra
