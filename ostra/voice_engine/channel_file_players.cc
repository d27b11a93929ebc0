#include "ostra/voice_engine/channel_file_players.h"

#include <cstring>
#include <utility>

#include "ostra/modules/utility/audio/audio_frame_operations.h"
#include "ostra/modules/utility/audio/file_player.h"
#include "ostra/modules/utility/audio/file_recorder.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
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

ChannelFilePlayers::ChannelFilePlayers(uint32_t instanceId, int32_t channelId, ErrorSink errors)
    : _instanceId(instanceId),
      _channelId(channelId),
      _errors(std::move(errors)),
      // Recursive: a player or recorder tells of its file's end
      // (PlayFileEnded, RecordFileEnded) from inside the read or write made
      // under it, and the end is marked under it.
      _fileCritSect(*CriticalSectionWrapper::CreateRecursiveCriticalSection()),
      _inputFilePlayerId(VoEModuleId(instanceId, channelId) + 1024),
      _outputFilePlayerId(VoEModuleId(instanceId, channelId) + 1025),
      _outputFileRecorderId(VoEModuleId(instanceId, channelId) + 1026) {
  std::memset(_fileBuffer, 0, sizeof(_fileBuffer));
}

ChannelFilePlayers::~ChannelFilePlayers() {
  Shutdown();
  delete &_fileCritSect;
}

void ChannelFilePlayers::Shutdown() {
  CriticalSectionScoped cs(&_fileCritSect);
  for (FilePlayer** player : {&_inputFilePlayerPtr, &_outputFilePlayerPtr}) {
    if (*player) {
      (*player)->RegisterModuleFileCallback(nullptr);
      (*player)->StopPlayingFile();
      FilePlayer::DestroyFilePlayer(*player);
      *player = nullptr;
    }
  }
  if (_outputFileRecorderPtr) {
    _outputFileRecorderPtr->RegisterModuleFileCallback(nullptr);
    _outputFileRecorderPtr->StopRecording();
    FileRecorder::DestroyFileRecorder(_outputFileRecorderPtr);
    _outputFileRecorderPtr = nullptr;
  }
}

int ChannelFilePlayers::StartPlayingLocally(InStream* stream, const char* fileName, bool loop, FileFormats format,
                                            int startPosition, float volumeScaling, int stopPosition,
                                            const CodecInst* codecInst) {
  if (_outputFilePlaying) {
    _errors(kAlreadyPlaying, kTraceError, "StartPlayingFileLocally() is already playing");
    return -1;
  }
  CriticalSectionScoped cs(&_fileCritSect);
  DestroyPlayer(_outputFilePlayerPtr);
  _outputFilePlayerPtr = FilePlayer::CreateFilePlayer(static_cast<uint32_t>(_outputFilePlayerId), format);
  if (_outputFilePlayerPtr == nullptr) {
    _errors(kInvalidArgument, kTraceError,
            stream ? "StartPlayingFileLocally() filePlayer format isnot correct"
                   : "StartPlayingFileLocally() filePlayer format is not correct");
    return -1;
  }
  const int32_t started =
      stream ? _outputFilePlayerPtr->StartPlayingFile(*stream, static_cast<uint32_t>(startPosition), volumeScaling, 0,
                                                      static_cast<uint32_t>(stopPosition), codecInst)
             : _outputFilePlayerPtr->StartPlayingFile(fileName, loop, static_cast<uint32_t>(startPosition),
                                                      volumeScaling, 0, static_cast<uint32_t>(stopPosition),
                                                      codecInst);
  if (started != 0) {
    _errors(kBadFile, kTraceError, "StartPlayingFile() failed to start file playout");
    _outputFilePlayerPtr->StopPlayingFile();
    DestroyPlayer(_outputFilePlayerPtr);
    return -1;
  }
  _outputFilePlayerPtr->RegisterModuleFileCallback(this);
  _outputFilePlaying = true;
  return 0;
}

void ChannelFilePlayers::AbortPlayingLocally() {
  CriticalSectionScoped cs(&_fileCritSect);
  if (_outputFilePlayerPtr) _outputFilePlayerPtr->StopPlayingFile();
  DestroyPlayer(_outputFilePlayerPtr);
  _outputFilePlaying = false;
}

ChannelFilePlayers::StopResult ChannelFilePlayers::StopPlayingLocally() {
  if (!_outputFilePlaying) {
    _errors(kInvalidOperation, kTraceWarning, "StopPlayingFileLocally() isnot playing");
    return StopResult::kNotPlaying;
  }
  CriticalSectionScoped cs(&_fileCritSect);
  if (_outputFilePlayerPtr->StopPlayingFile() != 0) {
    _errors(kStopRecordingFailed, kTraceError, "StopPlayingFile() could not stop playing");
    return StopResult::kFailed;
  }
  DestroyPlayer(_outputFilePlayerPtr);
  _outputFilePlaying = false;
  return StopResult::kStopped;
}

int ChannelFilePlayers::ScaleLocalPlayout(float scale) {
  CriticalSectionScoped cs(&_fileCritSect);
  if (!_outputFilePlaying) {
    _errors(kInvalidOperation, kTraceError, "ScaleLocalFilePlayout() isnot playing");
    return -1;
  }
  if (_outputFilePlayerPtr == nullptr || _outputFilePlayerPtr->SetAudioScaling(scale) != 0) {
    _errors(kBadArgument, kTraceError, "SetAudioScaling() failed to scale the playout");
    return -1;
  }
  return 0;
}

int ChannelFilePlayers::GetLocalPlayoutPosition(int& positionMs) {
  CriticalSectionScoped cs(&_fileCritSect);
  if (_outputFilePlayerPtr == nullptr) {
    _errors(kInvalidOperation, kTraceError, "GetLocalPlayoutPosition() filePlayer instance doesnot exist");
    return -1;
  }
  uint32_t position = 0;
  if (_outputFilePlayerPtr->GetPlayoutPosition(position) != 0) {
    _errors(kBadFile, kTraceError, "GetLocalPlayoutPosition() failed");
    return -1;
  }
  positionMs = static_cast<int>(position);
  return 0;
}

int ChannelFilePlayers::StartPlayingAsMicrophone(InStream* stream, const char* fileName, bool loop,
                                                 FileFormats format, int startPosition, float volumeScaling,
                                                 int stopPosition, const CodecInst* codecInst) {
  if (_inputFilePlaying) {
    _errors(kAlreadyPlaying, kTraceWarning,
            stream ? "StartPlayingFileAsMicrophone() is playing" : "StartPlayingFileAsMicrophone() filePlayer is playing");
    return 0;
  }
  CriticalSectionScoped cs(&_fileCritSect);
  DestroyPlayer(_inputFilePlayerPtr);
  _inputFilePlayerPtr = FilePlayer::CreateFilePlayer(static_cast<uint32_t>(_inputFilePlayerId), format);
  if (_inputFilePlayerPtr == nullptr) {
    _errors(kInvalidArgument, kTraceError,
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
    _errors(kBadFile, kTraceError, "StartPlayingFile() failed to start file playout");
    _inputFilePlayerPtr->StopPlayingFile();
    DestroyPlayer(_inputFilePlayerPtr);
    return -1;
  }
  _inputFilePlayerPtr->RegisterModuleFileCallback(this);
  _inputFilePlaying = true;
  return 0;
}

int ChannelFilePlayers::StopPlayingAsMicrophone() {
  if (!_inputFilePlaying) {
    _errors(kInvalidOperation, kTraceWarning, "StopPlayingFileAsMicrophone() isnot playing");
    return 0;
  }
  CriticalSectionScoped cs(&_fileCritSect);
  if (_inputFilePlayerPtr->StopPlayingFile() != 0) {
    _errors(kStopRecordingFailed, kTraceError, "StopPlayingFile() could not stop playing");
    return -1;
  }
  DestroyPlayer(_inputFilePlayerPtr);
  _inputFilePlaying = false;
  return 0;
}

int ChannelFilePlayers::ScaleMicrophonePlayout(float scale) {
  CriticalSectionScoped cs(&_fileCritSect);
  if (!_inputFilePlaying) {
    _errors(kInvalidOperation, kTraceError, "ScaleFileAsMicrophonePlayout() isnot playing");
    return -1;
  }
  if (_inputFilePlayerPtr == nullptr || _inputFilePlayerPtr->SetAudioScaling(scale) != 0) {
    _errors(kBadArgument, kTraceError, "SetAudioScaling() failed to scale playout");
    return -1;
  }
  return 0;
}

int ChannelFilePlayers::StartRecordingPlayout(OutStream* stream, const char* fileName, const CodecInst* codecInst) {
  if (_outputFileRecording) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
               "StartRecordingPlayout() is already recording");
    return 0;
  }
  if (codecInst != nullptr && codecInst->channels != 1 && codecInst->channels != 2) {
    _errors(kBadArgument, kTraceError, "StartRecordingPlayout() invalid compression");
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
    _errors(kInvalidArgument, kTraceError, "StartRecordingPlayout() fileRecorder format isnot correct");
    return -1;
  }
  const int32_t started = stream ? _outputFileRecorderPtr->StartRecordingAudioFile(*stream, *codecInst, 0)
                                 : _outputFileRecorderPtr->StartRecordingAudioFile(fileName, *codecInst, 0);
  if (started != 0) {
    _errors(kBadFile, kTraceError,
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

int ChannelFilePlayers::StopRecordingPlayout() {
  if (!_outputFileRecording) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(_instanceId, _channelId), "StopRecordingPlayout() isnot recording");
    return -1;
  }
  CriticalSectionScoped cs(&_fileCritSect);
  if (_outputFileRecorderPtr->StopRecording() != 0) {
    _errors(kStopRecordingFailed, kTraceError, "StopRecording() could not stop recording");
    return -1;
  }
  _outputFileRecorderPtr->RegisterModuleFileCallback(nullptr);
  FileRecorder::DestroyFileRecorder(_outputFileRecorderPtr);
  _outputFileRecorderPtr = nullptr;
  _outputFileRecording = false;
  return 0;
}

int32_t ChannelFilePlayers::MixOrReplaceAudioWithFile(AudioFrame& audioFrame, int mixingFrequency) {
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
    MixWithSat(audioFrame.data_, audioFrame.num_channels_, _fileBuffer, 1, fileSamples);
  } else {
    audioFrame.timestamp_ = 0xffffffffu;
    audioFrame.samples_per_channel_ = fileSamples;
    audioFrame.sample_rate_hz_ = mixingFrequency;
    audioFrame.speech_type_ = AudioFrame::kNormalSpeech;
    audioFrame.vad_activity_ = AudioFrame::kVadUnknown;
    audioFrame.num_channels_ = 1;
    audioFrame.energy_ = 0xffffffffu;
    std::memcpy(audioFrame.data_, _fileBuffer, sizeof(int16_t) * fileSamples);
  }
  return 0;
}

int32_t ChannelFilePlayers::MixAudioWithFile(AudioFrame& audioFrame, int mixingFrequency) {
  int fileSamples = 0;
  {
    CriticalSectionScoped cs(&_fileCritSect);
    if (_outputFilePlayerPtr == nullptr ||
        _outputFilePlayerPtr->Get10msAudioFromFile(_fileBuffer, fileSamples, mixingFrequency) != 0) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
                 "Channel::MixAudioWithFile() file mixing failed");
      return -1;
    }
  }
  if (audioFrame.samples_per_channel_ != fileSamples) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, _channelId),
               "Channel::MixAudioWithFile() samples_per_channel_(%d) != fileSamples(%d)",
               audioFrame.samples_per_channel_, fileSamples);
    return -1;
  }
  MixWithSat(audioFrame.data_, audioFrame.num_channels_, _fileBuffer, 1, fileSamples);
  return 0;
}

void ChannelFilePlayers::RecordPlayout(const AudioFrame& audioFrame) {
  CriticalSectionScoped cs(&_fileCritSect);
  if (_outputFileRecording && _outputFileRecorderPtr) _outputFileRecorderPtr->RecordAudioToFile(audioFrame);
}

int ChannelFilePlayers::HighestNeededFrequency(int highestNeeded) {
  if (_outputFilePlaying) {
    CriticalSectionScoped cs(&_fileCritSect);
    if (_outputFilePlayerPtr && _outputFilePlaying && _outputFilePlayerPtr->Frequency() > highestNeeded) {
      highestNeeded = _outputFilePlayerPtr->Frequency();
    }
  }
  return highestNeeded;
}

void ChannelFilePlayers::PlayNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::PlayNotification(id=%d, durationMs=%d)", id, durationMs);
}

void ChannelFilePlayers::RecordNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::RecordNotification(id=%d, durationMs=%d)", id, durationMs);
}

void ChannelFilePlayers::PlayFileEnded(int32_t id) {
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

void ChannelFilePlayers::RecordFileEnded(int32_t id) {
  if (id != _outputFileRecorderId) return;
  CriticalSectionScoped cs(&_fileCritSect);
  _outputFileRecording = false;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, _channelId),
             "Channel::RecordFileEnded() => output file recorder module is shutdown");
}

}  // namespace voe
}  // namespace ostra
