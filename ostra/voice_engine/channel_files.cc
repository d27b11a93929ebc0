// The channel's file players and recorder, and its telephone events.

#include <cstring>

#include "ostra/modules/utility/audio/audio_frame_operations.h"
#include "ostra/modules/utility/audio/file_player.h"
#include "ostra/modules/utility/audio/file_recorder.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {
namespace voe {

namespace {
void DestroyPlayer(FilePlayer*& player) {
  if (player == nullptr) return;
  player->RegisterModuleFileCallback(nullptr);
  FilePlayer::DestroyFilePlayer(player);
  player = nullptr;
}
}  // namespace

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
  if (_outputFilePlaying) {
    SetLastError(kAlreadyPlaying, kTraceError, "StartPlayingFileLocally() is already playing");
    return -1;
  }
  {
    CriticalSectionScoped cs(&_fileCritSect);
    DestroyPlayer(_outputFilePlayerPtr);
    _outputFilePlayerPtr = FilePlayer::CreateFilePlayer(static_cast<uint32_t>(_outputFilePlayerId), format);
    if (_outputFilePlayerPtr == nullptr) {
      SetLastError(kInvalidArgument, kTraceError,
                   stream ? "StartPlayingFileLocally() filePlayer format isnot correct"
                          : "StartPlayingFileLocally() filePlayer format is not correct");
      return -1;
    }
    const int32_t started =
        stream ? _outputFilePlayerPtr->StartPlayingFile(*stream, static_cast<uint32_t>(startPosition), volumeScaling,
                                                        0, static_cast<uint32_t>(stopPosition), codecInst)
               : _outputFilePlayerPtr->StartPlayingFile(fileName, loop, static_cast<uint32_t>(startPosition),
                                                        volumeScaling, 0, static_cast<uint32_t>(stopPosition),
                                                        codecInst);
    if (started != 0) {
      SetLastError(kBadFile, kTraceError, "StartPlayingFile() failed to start file playout");
      _outputFilePlayerPtr->StopPlayingFile();
      DestroyPlayer(_outputFilePlayerPtr);
      return -1;
    }
    _outputFilePlayerPtr->RegisterModuleFileCallback(this);
    _outputFilePlaying = true;
  }
  if (_playing && _outputMixerPtr && _outputMixerPtr->SetAnonymousMixabilityStatus(*this, true) != 0) {
    SetLastError(kAudioConfMixModuleError, kTraceError, "StartPlayingFile() failed to add participant as file to mixer");
    CriticalSectionScoped cs(&_fileCritSect);
    _outputFilePlayerPtr->StopPlayingFile();
    DestroyPlayer(_outputFilePlayerPtr);
    _outputFilePlaying = false;
    return -1;
  }
  return 0;
}

int Channel::StopPlayingFileLocally() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (!_outputFilePlaying) {
    SetLastError(kInvalidOperation, kTraceWarning, "StopPlayingFileLocally() isnot playing");
    return 0;
  }
  {
    CriticalSectionScoped cs(&_fileCritSect);
    if (_outputFilePlayerPtr->StopPlayingFile() != 0) {
      SetLastError(kStopRecordingFailed, kTraceError, "StopPlayingFile() could not stop playing");
      return -1;
    }
    DestroyPlayer(_outputFilePlayerPtr);
    _outputFilePlaying = false;
  }
  if (_playing && _outputMixerPtr && _outputMixerPtr->SetAnonymousMixabilityStatus(*this, false) != 0) {
    SetLastError(kAudioConfMixModuleError, kTraceError,
                 "StopPlayingFile() failed to stop participant from playing asfile in the mixer");
    return -1;
  }
  return 0;
}

int Channel::IsPlayingFileLocally() const { return _outputFilePlaying; }

int Channel::ScaleLocalFilePlayout(float scale) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId), "Channel::ScaleLocalFilePlayout(scale=%5.3f)",
             static_cast<double>(scale));
  CriticalSectionScoped cs(&_fileCritSect);
  if (!_outputFilePlaying) {
    SetLastError(kInvalidOperation, kTraceError, "ScaleLocalFilePlayout() isnot playing");
    return -1;
  }
  if (_outputFilePlayerPtr == nullptr || _outputFilePlayerPtr->SetAudioScaling(scale) != 0) {
    SetLastError(kBadArgument, kTraceError, "SetAudioScaling() failed to scale the playout");
    return -1;
  }
  return 0;
}

int Channel::GetLocalPlayoutPosition(int& positionMs) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  CriticalSectionScoped cs(&_fileCritSect);
  if (_outputFilePlayerPtr == nullptr) {
    SetLastError(kInvalidOperation, kTraceError, "GetLocalPlayoutPosition() filePlayer instance doesnot exist");
    return -1;
  }
  uint32_t position = 0;
  if (_outputFilePlayerPtr->GetPlayoutPosition(position) != 0) {
    SetLastError(kBadFile, kTraceError, "GetLocalPlayoutPosition() failed");
    return -1;
  }
  positionMs = static_cast<int>(position);
  return 0;
}

int Channel::StartPlayingFileAsMicrophone(const char* fileName, bool loop, FileFormats format, int startPosition,
                                          float volumeScaling, int stopPosition, const CodecInst* codecInst) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  return StartPlayingFileAsMicrophoneCommon(nullptr, fileName, loop, format, startPosition, volumeScaling,
                                            stopPosition, codecInst);
}

int Channel::StartPlayingFileAsMicrophone(InStream* stream, FileFormats format, int startPosition,
                                          float volumeScaling, int stopPosition, const CodecInst* codecInst) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (stream == nullptr) {
    SetLastError(kBadFile, kTraceError, "StartPlayingFileAsMicrophone NULL as input stream");
    return -1;
  }
  return StartPlayingFileAsMicrophoneCommon(stream, nullptr, false, format, startPosition, volumeScaling,
                                            stopPosition, codecInst);
}

int Channel::StartPlayingFileAsMicrophoneCommon(InStream* stream, const char* fileName, bool loop, FileFormats format,
                                                int startPosition, float volumeScaling, int stopPosition,
                                                const CodecInst* codecInst) {
  if (_inputFilePlaying) {
    SetLastError(kAlreadyPlaying, kTraceWarning,
                 stream ? "StartPlayingFileAsMicrophone() is playing" : "StartPlayingFileAsMicrophone() filePlayer is playing");
    return 0;
  }
  CriticalSectionScoped cs(&_fileCritSect);
  DestroyPlayer(_inputFilePlayerPtr);
  _inputFilePlayerPtr = FilePlayer::CreateFilePlayer(static_cast<uint32_t>(_inputFilePlayerId), format);
  if (_inputFilePlayerPtr == nullptr) {
    SetLastError(kInvalidArgument, kTraceError,
                 stream ? "StartPlayingInputFile() filePlayer format isnot correct"
                        : "StartPlayingFileAsMicrophone() filePlayer format isnot correct");
    return -1;
  }
  const int32_t started =
      stream ? _inputFilePlayerPtr->StartPlayingFile(*stream, static_cast<uint32_t>(startPosition), volumeScaling, 0,
                                                     static_cast<uint32_t>(stopPosition), codecInst)
             : _inputFilePlayerPtr->StartPlayingFile(fileName, loop, static_cast<uint32_t>(startPosition),
                                                     volumeScaling, 0, static_cast<uint32_t>(stopPosition),
                                                     codecInst);
  if (started != 0) {
    SetLastError(kBadFile, kTraceError, "StartPlayingFile() failed to start file playout");
    _inputFilePlayerPtr->StopPlayingFile();
    DestroyPlayer(_inputFilePlayerPtr);
    return -1;
  }
  _inputFilePlayerPtr->RegisterModuleFileCallback(this);
  _inputFilePlaying = true;
  return 0;
}

int Channel::StopPlayingFileAsMicrophone() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (!_inputFilePlaying) {
    SetLastError(kInvalidOperation, kTraceWarning, "StopPlayingFileAsMicrophone() isnot playing");
    return 0;
  }
  CriticalSectionScoped cs(&_fileCritSect);
  if (_inputFilePlayerPtr->StopPlayingFile() != 0) {
    SetLastError(kStopRecordingFailed, kTraceError, "StopPlayingFile() could not stop playing");
    return -1;
  }
  DestroyPlayer(_inputFilePlayerPtr);
  _inputFilePlaying = false;
  return 0;
}

int Channel::IsPlayingFileAsMicrophone() const { return _inputFilePlaying; }

int Channel::ScaleFileAsMicrophonePlayout(float scale) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::ScaleFileAsMicrophonePlayout(scale=%5.3f)", static_cast<double>(scale));
  CriticalSectionScoped cs(&_fileCritSect);
  if (!_inputFilePlaying) {
    SetLastError(kInvalidOperation, kTraceError, "ScaleFileAsMicrophonePlayout() isnot playing");
    return -1;
  }
  if (_inputFilePlayerPtr == nullptr || _inputFilePlayerPtr->SetAudioScaling(scale) != 0) {
    SetLastError(kBadArgument, kTraceError, "SetAudioScaling() failed to scale playout");
    return -1;
  }
  return 0;
}

void Channel::SetMixWithMicStatus(bool mix) { _mixFileWithMicrophone = mix; }

int Channel::StartRecordingPlayout(const char* fileName, const CodecInst* codecInst) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  return StartRecordingPlayoutCommon(nullptr, fileName, codecInst);
}

int Channel::StartRecordingPlayout(OutStream* stream, const CodecInst* codecInst) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (stream == nullptr) {
    SetLastError(kBadFile, kTraceError, "StartRecordingPlayout() NULL as output stream");
    return -1;
  }
  return StartRecordingPlayoutCommon(stream, nullptr, codecInst);
}

int Channel::StartRecordingPlayoutCommon(OutStream* stream, const char* fileName, const CodecInst* codecInst) {
  if (_outputFileRecording) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
               "StartRecordingPlayout() is already recording");
    return 0;
  }
  if (codecInst != nullptr && codecInst->channels != 1 && codecInst->channels != 2) {
    SetLastError(kBadArgument, kTraceError, "StartRecordingPlayout() invalid compression");
    return -1;
  }
  CodecInst dummyCodec;
  const FileFormats format = RecordingFileFormatForCodec(codecInst, dummyCodec);
  CriticalSectionScoped cs(&_fileCritSect);
  if (_outputFileRecorderPtr) {
    _outputFileRecorderPtr->RegisterModuleFileCallback(nullptr);
    FileRecorder::DestroyFileRecorder(_outputFileRecorderPtr);
    _outputFileRecorderPtr = nullptr;
  }
  _outputFileRecorderPtr = FileRecorder::CreateFileRecorder(static_cast<uint32_t>(_outputFileRecorderId), format);
  if (_outputFileRecorderPtr == nullptr) {
    SetLastError(kInvalidArgument, kTraceError, "StartRecordingPlayout() fileRecorder format isnot correct");
    return -1;
  }
  const int32_t started = stream ? _outputFileRecorderPtr->StartRecordingAudioFile(*stream, *codecInst, 0)
                                 : _outputFileRecorderPtr->StartRecordingAudioFile(fileName, *codecInst, 0);
  if (started != 0) {
    SetLastError(kBadFile, kTraceError,
                 stream ? "StartRecordingPlayout() failed to start file recording"
                        : "StartRecordingAudioFile() failed to start file recording");
    _outputFileRecorderPtr->StopRecording();
    FileRecorder::DestroyFileRecorder(_outputFileRecorderPtr);
    _outputFileRecorderPtr = nullptr;
    return -1;
  }
  _outputFileRecorderPtr->RegisterModuleFileCallback(this);
  _outputFileRecording = true;
  return 0;
}

int Channel::StopRecordingPlayout() {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  if (!_outputFileRecording) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(_instanceId, _channelId), "StopRecordingPlayout() isnot recording");
    return -1;
  }
  CriticalSectionScoped cs(&_fileCritSect);
  if (_outputFileRecorderPtr->StopRecording() != 0) {
    SetLastError(kStopRecordingFailed, kTraceError, "StopRecording() could not stop recording");
    return -1;
  }
  _outputFileRecorderPtr->RegisterModuleFileCallback(nullptr);
  FileRecorder::DestroyFileRecorder(_outputFileRecorderPtr);
  _outputFileRecorderPtr = nullptr;
  _outputFileRecording = false;
  return 0;
}

void Channel::PlayNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::PlayNotification(id=%d, durationMs=%d)", id, durationMs);
}

void Channel::RecordNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::RecordNotification(id=%d, durationMs=%d)", id, durationMs);
}

void Channel::PlayFileEnded(int32_t id) {
  if (id == _inputFilePlayerId) {
    CriticalSectionScoped cs(&_fileCritSect);
    _inputFilePlaying = false;
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
               "Channel::PlayFileEnded() => input file player module is shutdown");
  } else if (id == _outputFilePlayerId) {
    CriticalSectionScoped cs(&_fileCritSect);
    _outputFilePlaying = false;
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
               "Channel::PlayFileEnded() => output file player module is shutdown");
  }
}

void Channel::RecordFileEnded(int32_t id) {
  if (id != _outputFileRecorderId) return;
  CriticalSectionScoped cs(&_fileCritSect);
  _outputFileRecording = false;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::RecordFileEnded() => output file recorder module is shutdown");
}

int32_t Channel::MixOrReplaceAudioWithFile(int mixingFrequency) {
  int fileSamples = 0;
  {
    CriticalSectionScoped cs(&_fileCritSect);
    if (_inputFilePlayerPtr == nullptr) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
                 "Channel::MixOrReplaceAudioWithFile() fileplayer doesnt exist");
      return -1;
    }
    if (_inputFilePlayerPtr->Get10msAudioFromFile(_fileBuffer, fileSamples, mixingFrequency) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
                 "Channel::MixOrReplaceAudioWithFile() file mixing failed");
      return -1;
    }
    if (fileSamples == 0) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
                 "Channel::MixOrReplaceAudioWithFile() file is ended");
      return 0;
    }
  }
  if (_mixFileWithMicrophone) {
    MixWithSat(_audioFrame.data_, _audioFrame.num_channels_, _fileBuffer, 1, fileSamples);
  } else {
    _audioFrame.timestamp_ = 0xffffffffu;
    _audioFrame.samples_per_channel_ = fileSamples;
    _audioFrame.sample_rate_hz_ = mixingFrequency;
    _audioFrame.speech_type_ = AudioFrame::kNormalSpeech;
    _audioFrame.vad_activity_ = AudioFrame::kVadUnknown;
    _audioFrame.num_channels_ = 1;
    _audioFrame.energy_ = 0xffffffffu;
    std::memcpy(_audioFrame.data_, _fileBuffer, sizeof(int16_t) * fileSamples);
  }
  return 0;
}

int Channel::SendTelephoneEventOutband(unsigned char eventCode, int lengthMs, int attenuationDb, bool playDtmfEvent) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  _playOutbandDtmfEvent = playDtmfEvent;
  if (_rtpRtcpModule->SendTelephoneEventOutband(eventCode, static_cast<uint16_t>(lengthMs),
                                                static_cast<uint8_t>(attenuationDb)) != 0) {
    SetLastError(kSendDtmfFailed, kTraceWarning, "SendTelephoneEventOutband() failed to send event");
    return -1;
  }
  return 0;
}

int Channel::SendTelephoneEventInband(unsigned char eventCode, int lengthMs, int attenuationDb, bool playDtmfEvent) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  _playInbandDtmfEvent = playDtmfEvent;
  _inbandDtmfQueue.AddDtmf(eventCode, static_cast<uint16_t>(lengthMs), static_cast<uint8_t>(attenuationDb));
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
  _sendTelephoneEventPayloadType = type;
  return 0;
}

int Channel::GetSendTelephoneEventPayloadType(unsigned char& type) {
  RELLIX_CHECK_AFFINITY(_apiThreadChecker);
  type = _sendTelephoneEventPayloadType;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "GetSendTelephoneEventPayloadType() => type=%u", type);
  return 0;
}

void Channel::OnPlayTelephoneEvent(int32_t id, uint8_t event, uint16_t lengthMs, uint8_t volume) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::OnPlayTelephoneEvent(id=%d, event=%u, lengthMs=%u, volume=%u)", id, event, lengthMs, volume);
  if (!_playOutbandDtmfEvent || event > 15) return;
  if (_outputMixerPtr) _outputMixerPtr->PlayDtmfTone(event, lengthMs - 80, volume);
}

int Channel::VoiceActivityIndicator(int& activity) {
  activity = _sendFrameType;
  return 0;
}

int Channel::InsertInbandDtmfTone() {
  if (_inbandDtmfQueue.PendingDtmf() && !_inbandDtmfGenerator.IsAddingTone() &&
      _inbandDtmfGenerator.DelaySinceLastTone() > kDtmfInbandSpacingMs) {
    uint16_t lengthMs = 0;
    uint8_t attenuationDb = 0;
    const int8_t eventCode = _inbandDtmfQueue.NextDtmf(&lengthMs, &attenuationDb);
    _inbandDtmfGenerator.AddTone(static_cast<uint8_t>(eventCode), lengthMs, attenuationDb);
    if (_playInbandDtmfEvent && _outputMixerPtr) {
      _outputMixerPtr->PlayDtmfTone(static_cast<uint8_t>(eventCode), lengthMs - 80, attenuationDb);
    }
  }
  if (_inbandDtmfGenerator.IsAddingTone()) {
    uint16_t frequency = 0;
    _inbandDtmfGenerator.GetSampleRate(frequency);
    if (frequency != _audioFrame.sample_rate_hz_) {
      _inbandDtmfGenerator.SetSampleRate(static_cast<uint16_t>(_audioFrame.sample_rate_hz_));
      _inbandDtmfGenerator.ResetTone();
    }
    int16_t toneBuffer[320];
    uint16_t toneSamples = 0;
    if (_inbandDtmfGenerator.Get10msTone(toneBuffer, toneSamples) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
                 "Channel::EncodeAndSend() inserting Dtmf failed");
      return -1;
    }
    // The tone replaces the microphone in every channel of the block.
    for (int sample = 0; sample < _audioFrame.samples_per_channel_ && sample < toneSamples; ++sample) {
      for (int channel = 0; channel < _audioFrame.num_channels_; ++channel) {
        _audioFrame.data_[sample * _audioFrame.num_channels_ + channel] = toneBuffer[sample];
      }
    }
  } else {
    _inbandDtmfGenerator.UpdateDelaySinceLastTone();
  }
  return 0;
}

}  // namespace voe
}  // namespace ostra
