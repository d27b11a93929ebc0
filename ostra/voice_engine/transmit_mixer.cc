#include "ostra/voice_engine/transmit_mixer.h"

#include <strings.h>

#include <cstring>

#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/utility/audio/audio_frame_operations.h"
#include "ostra/modules/utility/audio/file_player.h"
#include "ostra/modules/utility/audio/file_recorder.h"
#include "ostra/modules/utility/process_thread.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/event_wrapper.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/channel_manager.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {

namespace {
void LogApmFailure(int32_t id, TraceLevel level, const char* call, const char* name, int value) {
  Trace::Add(level, kTraceVoice, id, "%s failed: %s=%d", call, name, value);
}
}  // namespace

int32_t TransmitMixer::Create(TransmitMixer*& mixer, const uint32_t instanceId) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(instanceId, -1), "TransmitMixer::Create(instanceId=%d)", instanceId);
  mixer = new TransmitMixer(instanceId);
  if (mixer == nullptr) {
    Trace::Add(kTraceMemory, kTraceVoice, VoEId(instanceId, -1),
               "TransmitMixer::Create() unable to allocate memoryfor mixer");
    return -1;
  }
  return 0;
}

void TransmitMixer::Destroy(TransmitMixer*& mixer) {
  delete mixer;
  mixer = nullptr;
}

TransmitMixer::TransmitMixer(const uint32_t instanceId)
    : _filePlayerId(static_cast<int>(instanceId) + 1024),
      _fileRecorderId(static_cast<int>(instanceId) + 1025),
      _fileCallRecorderId(static_cast<int>(instanceId) + 1026),
      _critSect(*CriticalSectionWrapper::CreateCriticalSection()),
      _callbackCritSect(*CriticalSectionWrapper::CreateCriticalSection()),
      _instanceId(static_cast<int>(instanceId)) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(instanceId, -1), "TransmitMixer::TransmitMixer() - ctor");
}

TransmitMixer::~TransmitMixer() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::~TransmitMixer() - dtor");
  _monitorModule.DeRegisterObserver();
  if (_processThreadPtr) _processThreadPtr->DeRegisterModule(&_monitorModule);
  DeRegisterExternalMediaProcessing(kRecordingAllChannelsMixed);
  DeRegisterExternalMediaProcessing(kRecordingPreprocessing);
  {
    CriticalSectionScoped cs(&_critSect);
    for (FileRecorder** recorder : {&_fileRecorderPtr, &_fileCallRecorderPtr}) {
      if (*recorder) {
        (*recorder)->RegisterModuleFileCallback(nullptr);
        (*recorder)->StopRecording();
        FileRecorder::DestroyFileRecorder(*recorder);
        *recorder = nullptr;
      }
    }
    if (_filePlayerPtr) {
      _filePlayerPtr->RegisterModuleFileCallback(nullptr);
      _filePlayerPtr->StopPlayingFile();
      FilePlayer::DestroyFilePlayer(_filePlayerPtr);
      _filePlayerPtr = nullptr;
    }
  }
  delete &_critSect;
  delete &_callbackCritSect;
}

int32_t TransmitMixer::SetEngineInformation(ProcessThread& processThread, Statistics& engineStatistics,
                                            ChannelManager& channelManager) {
  _processThreadPtr = &processThread;
  _engineStatisticsPtr = &engineStatistics;
  _channelManagerPtr = &channelManager;
  if (_processThreadPtr->RegisterModule(&_monitorModule) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::SetEngineInformation() failed toregister the monitor module");
  } else {
    _monitorModule.RegisterObserver(*this);
  }
  return 0;
}

int32_t TransmitMixer::SetAudioProcessingModule(AudioProcessing* audioProcessingModule) {
  audioproc_ = audioProcessingModule;
  return 0;
}

int32_t TransmitMixer::RegisterVoiceEngineObserver(VoiceEngineObserver& observer) {
  CriticalSectionScoped cs(&_callbackCritSect);
  if (_voiceEngineObserverPtr) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kInvalidOperation, kTraceError,
                                         "RegisterVoiceEngineObserver() observer already enabled");
    }
    return -1;
  }
  _voiceEngineObserverPtr = &observer;
  return 0;
}

int32_t TransmitMixer::DeRegisterVoiceEngineObserver() {
  CriticalSectionScoped cs(&_callbackCritSect);
  _voiceEngineObserverPtr = nullptr;
  return 0;
}

int TransmitMixer::RegisterExternalMediaProcessing(VoEMediaProcess* object, ProcessingTypes type) {
  CriticalSectionScoped cs(&_callbackCritSect);
  if (object == nullptr) return -1;
  if (type == kRecordingAllChannelsMixed) {
    external_postproc_ptr_ = object;
  } else if (type == kRecordingPreprocessing) {
    external_preproc_ptr_ = object;
  } else {
    return -1;
  }
  return 0;
}

int TransmitMixer::DeRegisterExternalMediaProcessing(ProcessingTypes type) {
  CriticalSectionScoped cs(&_callbackCritSect);
  if (type == kRecordingAllChannelsMixed) {
    external_postproc_ptr_ = nullptr;
  } else if (type == kRecordingPreprocessing) {
    external_preproc_ptr_ = nullptr;
  } else {
    return -1;
  }
  return 0;
}

void TransmitMixer::GetSendCodecInfo(int* max_sample_rate, int* max_channels) {
  *max_sample_rate = 8000;
  *max_channels = 1;
  if (_channelManagerPtr == nullptr) return;
  ScopedChannel sc(*_channelManagerPtr);
  void* iterator = nullptr;
  for (voe::Channel* channel = sc.GetFirstChannel(iterator); channel != nullptr;
       channel = sc.GetNextChannel(iterator)) {
    if (channel->Sending()) {
      CodecInst codec;
      channel->GetSendCodec(codec);
      if (codec.plfreq > *max_sample_rate) *max_sample_rate = codec.plfreq;
      if (*max_sample_rate > 32000) *max_sample_rate = 32000;
      if (codec.channels > *max_channels) *max_channels = codec.channels;
    }
  }
}

int TransmitMixer::GenerateAudioFrame(const int16_t audio[], int samples_per_channel, int num_channels,
                                      int sample_rate_hz) {
  int destination_rate = 0;
  int num_codec_channels = 0;
  GetSendCodecInfo(&destination_rate, &num_codec_channels);
  if (destination_rate > sample_rate_hz) destination_rate = sample_rate_hz;
  stereo_codec_ = num_codec_channels == 2;

  int16_t mono_audio[AudioFrame::kMaxDataSizeSamples];
  if (num_channels == 2 && !stereo_codec_) {
    AudioFrameOperations::StereoToMono(audio, samples_per_channel, mono_audio);
    audio = mono_audio;
    num_channels = 1;
  }
  const ResamplerType resampler_type = num_channels == 1 ? kResamplerSynchronous : kResamplerSynchronousStereo;
  if (_audioResampler.ResetIfNeeded(sample_rate_hz, destination_rate, resampler_type) != 0) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::GenerateAudioFrame() unable to resample");
    return -1;
  }
  int out_length = 0;
  if (_audioResampler.Push(audio, samples_per_channel * num_channels, _audioFrame.data_,
                           AudioFrame::kMaxDataSizeSamples, out_length) == -1) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::GenerateAudioFrame() resampling failed");
    return -1;
  }
  _audioFrame.samples_per_channel_ = out_length / num_channels;
  _audioFrame.id_ = _instanceId;
  _audioFrame.timestamp_ = 0xffffffffu;
  _audioFrame.sample_rate_hz_ = destination_rate;
  _audioFrame.speech_type_ = AudioFrame::kNormalSpeech;
  _audioFrame.vad_activity_ = AudioFrame::kVadUnknown;
  _audioFrame.num_channels_ = num_channels;
  return 0;
}

int32_t TransmitMixer::PrepareDemux(const void* audioSamples, const uint32_t nSamples, const uint8_t nChannels,
                                    const uint32_t samplesPerSec, const uint16_t totalDelayMS,
                                    const int32_t clockDrift, const uint16_t currentMicLevel) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::PrepareDemux(nSamples=%u, nChannels=%u,samplesPerSec=%u, totalDelayMS=%u, "
             "clockDrift=%d,currentMicLevel=%u)",
             nSamples, nChannels, samplesPerSec, totalDelayMS, clockDrift, currentMicLevel);
  if (GenerateAudioFrame(static_cast<const int16_t*>(audioSamples), static_cast<int>(nSamples), nChannels,
                         static_cast<int>(samplesPerSec)) == -1) {
    // The channels must not encode the previous block again: an empty frame
    // makes every channel skip this block.
    _audioFrame.samples_per_channel_ = 0;
    return -1;
  }
  {
    CriticalSectionScoped cs(&_callbackCritSect);
    if (external_preproc_ptr_) {
      external_preproc_ptr_->Process(-1, kRecordingPreprocessing, _audioFrame.data_, _audioFrame.samples_per_channel_,
                                     _audioFrame.sample_rate_hz_, _audioFrame.num_channels_ == 2);
    }
  }
  ProcessAudio(totalDelayMS, clockDrift, currentMicLevel);
  if (swap_stereo_channels_ && stereo_codec_) AudioFrameOperations::SwapStereoChannels(&_audioFrame);
  TypingDetection();
  int32_t remaining = _remainingMuteMicTimeMs;
  if (remaining > 0) {
    AudioFrameOperations::Mute(_audioFrame);
    remaining -= 10;
    _remainingMuteMicTimeMs = remaining < 0 ? 0 : remaining;
  }
  if (_mute) AudioFrameOperations::Mute(_audioFrame);
  if (_filePlaying) MixOrReplaceAudioWithFile(_audioFrame.sample_rate_hz_);
  if (_fileRecording) RecordAudioToFile(static_cast<uint32_t>(_audioFrame.sample_rate_hz_));
  {
    CriticalSectionScoped cs(&_callbackCritSect);
    if (external_postproc_ptr_) {
      external_postproc_ptr_->Process(-1, kRecordingAllChannelsMixed, _audioFrame.data_,
                                      _audioFrame.samples_per_channel_, _audioFrame.sample_rate_hz_,
                                      _audioFrame.num_channels_ == 2);
    }
  }
  _audioLevel.ComputeLevel(_audioFrame);
  return 0;
}

int32_t TransmitMixer::DemuxAndMix() {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::DemuxAndMix()");
  if (_channelManagerPtr == nullptr) return 0;
  ScopedChannel sc(*_channelManagerPtr);
  void* iterator = nullptr;
  for (voe::Channel* channelPtr = sc.GetFirstChannel(iterator); channelPtr != nullptr;
       channelPtr = sc.GetNextChannel(iterator)) {
    if (channelPtr->InputIsOnHold()) {
      channelPtr->UpdateLocalTimeStamp();
    } else if (channelPtr->Sending()) {
      channelPtr->Demultiplex(_audioFrame);
      channelPtr->PrepareEncodeAndSend(_audioFrame.sample_rate_hz_);
    }
  }
  return 0;
}

int32_t TransmitMixer::EncodeAndSend() {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::EncodeAndSend()");
  if (_channelManagerPtr == nullptr) return 0;
  ScopedChannel sc(*_channelManagerPtr);
  void* iterator = nullptr;
  for (voe::Channel* channelPtr = sc.GetFirstChannel(iterator); channelPtr != nullptr;
       channelPtr = sc.GetNextChannel(iterator)) {
    if (channelPtr->Sending() && !channelPtr->InputIsOnHold()) channelPtr->EncodeAndSend();
  }
  return 0;
}

void TransmitMixer::ProcessAudio(int delay_ms, int clock_drift, int current_mic_level) {
  if (audioproc_ == nullptr) return;
  const int32_t id = VoEId(_instanceId, -1);
  if (audioproc_->set_num_channels(_audioFrame.num_channels_, _audioFrame.num_channels_) != 0) {
    LogApmFailure(id, kTraceError, "set_num_channels", "_audioFrame.num_channels_", _audioFrame.num_channels_);
  }
  if (audioproc_->set_sample_rate_hz(_audioFrame.sample_rate_hz_) != 0) {
    LogApmFailure(id, kTraceError, "set_sample_rate_hz", "_audioFrame.sample_rate_hz_", _audioFrame.sample_rate_hz_);
  }
  if (audioproc_->set_stream_delay_ms(delay_ms) != 0) {
    LogApmFailure(id, kTraceWarning, "set_stream_delay_ms", "delay_ms", delay_ms);
  }
  GainControl* agc = audioproc_->gain_control();
  if (agc->set_stream_analog_level(current_mic_level) != 0) {
    LogApmFailure(id, kTraceError, "set_stream_analog_level", "current_mic_level", current_mic_level);
  }
  EchoCancellation* aec = audioproc_->echo_cancellation();
  if (aec->is_drift_compensation_enabled()) aec->set_stream_drift_samples(clock_drift);
  const int err = audioproc_->ProcessStream(&_audioFrame);
  if (err != 0) Trace::Add(kTraceError, kTraceVoice, id, "ProcessStream() error: %d", err);
  _captureLevel = static_cast<uint32_t>(agc->stream_analog_level());
  if (agc->stream_is_saturated()) _saturationWarning = true;
}

int TransmitMixer::TypingDetection() {
  if (_audioFrame.vad_activity_ == AudioFrame::kVadUnknown) return 0;
  const int keyPressed = EventWrapper::KeyPressed();
  if (keyPressed < 0) return -1;
  if (_audioFrame.vad_activity_ == AudioFrame::kVadActive) {
    _timeActive++;
  } else {
    _timeActive = 0;
  }
  if (keyPressed) {
    _timeSinceLastTyping = 0;
  } else {
    _timeSinceLastTyping++;
  }
  if (_timeSinceLastTyping < _typeEventDelay && _audioFrame.vad_activity_ == AudioFrame::kVadActive &&
      _timeActive < _timeWindow) {
    _penaltyCounter += _costPerTyping;
    if (_penaltyCounter > _reportingThreshold) _typingNoiseWarning = true;
  }
  if (_penaltyCounter > 0) _penaltyCounter -= _penaltyDecay;
  return 0;
}

void TransmitMixer::OnPeriodicProcess() {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::OnPeriodicProcess()");
  if (_typingNoiseWarning.exchange(false)) {
    CriticalSectionScoped cs(&_callbackCritSect);
    if (_voiceEngineObserverPtr) {
      Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1),
                 "TransmitMixer::OnPeriodicProcess() => CallbackOnError(VE_TYPING_NOISE_WARNING)");
      _voiceEngineObserverPtr->CallbackOnError(-1, voe::kTypingNoiseWarning);
    }
  }
  if (_saturationWarning.exchange(false)) {
    CriticalSectionScoped cs(&_callbackCritSect);
    if (_voiceEngineObserverPtr) {
      Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1),
                 "TransmitMixer::OnPeriodicProcess() => CallbackOnError(VE_SATURATION_WARNING)");
      _voiceEngineObserverPtr->CallbackOnError(-1, voe::kSaturationWarning);
    }
  }
}

int32_t TransmitMixer::StopSend() {
  _audioLevel.Clear();
  return 0;
}

int32_t TransmitMixer::MixOrReplaceAudioWithFile(const int mixingFrequency) {
  int16_t fileBuffer[640];
  int fileSamples = 0;
  {
    CriticalSectionScoped cs(&_critSect);
    if (_filePlayerPtr == nullptr) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
                 "TransmitMixer::MixOrReplaceAudioWithFile()fileplayer doesnot exist");
      return -1;
    }
    if (_filePlayerPtr->Get10msAudioFromFile(fileBuffer, fileSamples, mixingFrequency) == -1) {
      Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
                 "TransmitMixer::MixOrReplaceAudioWithFile() file mixing failed");
      return -1;
    }
  }
  if (_mixFileWithMicrophone) {
    MixWithSat(_audioFrame.data_, _audioFrame.num_channels_, fileBuffer, 1, fileSamples);
  } else {
    _audioFrame.id_ = -1;
    _audioFrame.timestamp_ = 0xffffffffu;
    _audioFrame.samples_per_channel_ = fileSamples;
    _audioFrame.sample_rate_hz_ = mixingFrequency;
    _audioFrame.speech_type_ = AudioFrame::kNormalSpeech;
    _audioFrame.vad_activity_ = AudioFrame::kVadUnknown;
    _audioFrame.num_channels_ = 1;
    _audioFrame.energy_ = 0xffffffffu;
    std::memcpy(_audioFrame.data_, fileBuffer, sizeof(int16_t) * fileSamples);
  }
  return 0;
}

int32_t TransmitMixer::RecordAudioToFile(const uint32_t /*mixingFrequency*/) {
  CriticalSectionScoped cs(&_critSect);
  if (_fileRecorderPtr == nullptr) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::RecordAudioToFile() filerecorder doesnotexist");
    return -1;
  }
  if (_fileRecorderPtr->RecordAudioToFile(_audioFrame) != 0) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::RecordAudioToFile() file recordingfailed");
    return -1;
  }
  return 0;
}

int TransmitMixer::StartPlayingFileAsMicrophone(const char* fileName, const bool loop, const FileFormats format,
                                                const int startPosition, const float volumeScaling,
                                                const int stopPosition, const CodecInst* codecInst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::StartPlayingFileAsMicrophone(fileNameUTF8[]=%s,loop=%d, format=%d, "
             "volumeScaling=%5.3f, startPosition=%d, stopPosition=%d)",
             fileName, loop, format, static_cast<double>(volumeScaling), startPosition, stopPosition);
  return StartPlayingCommon(nullptr, fileName, loop, format, startPosition, volumeScaling, stopPosition, codecInst);
}

int TransmitMixer::StartPlayingFileAsMicrophone(InStream* stream, const FileFormats format, const int startPosition,
                                                const float volumeScaling, const int stopPosition,
                                                const CodecInst* codecInst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::StartPlayingFileAsMicrophone(format=%d, volumeScaling=%5.3f, startPosition=%d, "
             "stopPosition=%d)",
             format, static_cast<double>(volumeScaling), startPosition, stopPosition);
  if (stream == nullptr) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadFile, kTraceError,
                                         "StartPlayingFileAsMicrophone() NULL as input stream");
    }
    return -1;
  }
  return StartPlayingCommon(stream, nullptr, false, format, startPosition, volumeScaling, stopPosition, codecInst);
}

int TransmitMixer::StartPlayingCommon(InStream* stream, const char* fileName, bool loop, FileFormats format,
                                      int startPosition, float volumeScaling, int stopPosition,
                                      const CodecInst* codecInst) {
  if (_filePlaying) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kAlreadyPlaying, kTraceWarning,
                                         "StartPlayingFileAsMicrophone() is already playing");
    }
    return 0;
  }
  CriticalSectionScoped cs(&_critSect);
  if (_filePlayerPtr) {
    _filePlayerPtr->RegisterModuleFileCallback(nullptr);
    FilePlayer::DestroyFilePlayer(_filePlayerPtr);
    _filePlayerPtr = nullptr;
  }
  _filePlayerPtr = FilePlayer::CreateFilePlayer(static_cast<uint32_t>(_filePlayerId), format);
  if (_filePlayerPtr == nullptr) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kInvalidArgument, stream ? kTraceWarning : kTraceError,
                                         "StartPlayingFileAsMicrophone() filePlayer format isnot correct");
    }
    return -1;
  }
  const int32_t started =
      stream ? _filePlayerPtr->StartPlayingFile(*stream, static_cast<uint32_t>(startPosition), volumeScaling, 0,
                                                static_cast<uint32_t>(stopPosition), codecInst)
             : _filePlayerPtr->StartPlayingFile(fileName, loop, static_cast<uint32_t>(startPosition), volumeScaling,
                                                0, static_cast<uint32_t>(stopPosition), codecInst);
  if (started != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadFile, kTraceError,
                                         "StartPlayingFile() failed to start file playout");
    }
    _filePlayerPtr->StopPlayingFile();
    FilePlayer::DestroyFilePlayer(_filePlayerPtr);
    _filePlayerPtr = nullptr;
    return -1;
  }
  _filePlayerPtr->RegisterModuleFileCallback(this);
  _filePlaying = true;
  return 0;
}

int TransmitMixer::StopPlayingFileAsMicrophone() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::StopPlayingFileAsMicrophone()");
  if (!_filePlaying) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kInvalidOperation, kTraceWarning,
                                         "StopPlayingFileAsMicrophone() isnot playing");
    }
    return 0;
  }
  CriticalSectionScoped cs(&_critSect);
  if (_filePlayerPtr->StopPlayingFile() != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kCannotStopPlayout, kTraceError,
                                         "StopPlayingFile() couldnot stop playing file");
    }
    return -1;
  }
  _filePlayerPtr->RegisterModuleFileCallback(nullptr);
  FilePlayer::DestroyFilePlayer(_filePlayerPtr);
  _filePlayerPtr = nullptr;
  _filePlaying = false;
  return 0;
}

int TransmitMixer::IsPlayingFileAsMicrophone() const { return _filePlaying; }

int TransmitMixer::ScaleFileAsMicrophonePlayout(const float scale) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::ScaleFileAsMicrophonePlayout(scale=%5.3f)", static_cast<double>(scale));
  CriticalSectionScoped cs(&_critSect);
  if (!_filePlaying) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kInvalidOperation, kTraceError,
                                         "ScaleFileAsMicrophonePlayout() isnot playing file");
    }
    return -1;
  }
  if (_filePlayerPtr == nullptr || _filePlayerPtr->SetAudioScaling(scale) != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadArgument, kTraceError, "SetAudioScaling() failed to scale playout");
    }
    return -1;
  }
  return 0;
}

int TransmitMixer::StartRecordingMicrophone(const char* fileName, const CodecInst* codecInst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::StartRecordingMicrophone(fileName=%s)", fileName);
  return StartRecordingCommon(nullptr, fileName, codecInst);
}

int TransmitMixer::StartRecordingMicrophone(OutStream* stream, const CodecInst* codecInst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::StartRecordingMicrophone()");
  return StartRecordingCommon(stream, nullptr, codecInst);
}

int TransmitMixer::StartRecordingCommon(OutStream* stream, const char* fileName, const CodecInst* codecInst) {
  if (_fileRecording) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1), "StartRecordingMicrophone() is already recording");
    return 0;
  }
  const bool badCompression =
      codecInst != nullptr && (stream ? codecInst->channels != 1 : (codecInst->channels < 0 || codecInst->channels > 2));
  if (badCompression || (stream == nullptr && fileName == nullptr)) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadArgument, kTraceError,
                                         "StartRecordingMicrophone() invalid compression");
    }
    return -1;
  }
  CodecInst dummyCodec;
  dummyCodec.pltype = 100;
  std::strcpy(dummyCodec.plname, "L16");
  dummyCodec.plfreq = 16000;
  dummyCodec.pacsize = 320;
  dummyCodec.channels = 1;
  dummyCodec.rate = 320000;
  FileFormats format;
  if (codecInst == nullptr) {
    format = kFileFormatPcm16kHz;
    codecInst = &dummyCodec;
  } else if (!strcasecmp(codecInst->plname, "L16") || !strcasecmp(codecInst->plname, "PCMU") ||
             !strcasecmp(codecInst->plname, "PCMA")) {
    format = kFileFormatWav;
  } else {
    format = kFileFormatCompressed;
  }
  CriticalSectionScoped cs(&_critSect);
  if (_fileRecorderPtr) {
    _fileRecorderPtr->RegisterModuleFileCallback(nullptr);
    FileRecorder::DestroyFileRecorder(_fileRecorderPtr);
    _fileRecorderPtr = nullptr;
  }
  _fileRecorderPtr = FileRecorder::CreateFileRecorder(static_cast<uint32_t>(_fileRecorderId), format);
  if (_fileRecorderPtr == nullptr) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kInvalidArgument, kTraceError,
                                         "StartRecordingMicrophone() fileRecorder format isnot correct");
    }
    return -1;
  }
  const int32_t started = stream ? _fileRecorderPtr->StartRecordingAudioFile(*stream, *codecInst, 0, 2)
                                 : _fileRecorderPtr->StartRecordingAudioFile(fileName, *codecInst, 0, 2);
  if (started != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadFile, kTraceError,
                                         "StartRecordingAudioFile() failed to start file recording");
    }
    _fileRecorderPtr->StopRecording();
    FileRecorder::DestroyFileRecorder(_fileRecorderPtr);
    _fileRecorderPtr = nullptr;
    return -1;
  }
  _fileRecorderPtr->RegisterModuleFileCallback(this);
  _fileRecording = true;
  return 0;
}

int TransmitMixer::StopRecordingMicrophone() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::StopRecordingMicrophone()");
  if (!_fileRecording) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1), "StopRecordingMicrophone() isnot recording");
    return 0;
  }
  CriticalSectionScoped cs(&_critSect);
  if (_fileRecorderPtr->StopRecording() != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kStopRecordingFailed, kTraceError,
                                         "StopRecording(), could not stop recording");
    }
    return -1;
  }
  _fileRecorderPtr->RegisterModuleFileCallback(nullptr);
  FileRecorder::DestroyFileRecorder(_fileRecorderPtr);
  _fileRecorderPtr = nullptr;
  _fileRecording = false;
  return 0;
}

bool TransmitMixer::IsRecordingMic() { return _fileRecording; }

void TransmitMixer::PlayNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::PlayNotification(id=%d, durationMs=%d)", id, durationMs);
}

void TransmitMixer::RecordNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::RecordNotification(id=%d, durationMs=%d)", id, durationMs);
}

void TransmitMixer::PlayFileEnded(int32_t id) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::PlayFileEnded(id=%d)", id);
  CriticalSectionScoped cs(&_critSect);
  _filePlaying = false;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, -1),
             "TransmitMixer::PlayFileEnded() =>file player module is shutdown");
}

void TransmitMixer::RecordFileEnded(int32_t id) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::RecordFileEnded(id=%d)", id);
  if (id == _fileRecorderId) {
    CriticalSectionScoped cs(&_critSect);
    _fileRecording = false;
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::RecordFileEnded() => fileRecorder moduleis shutdown");
  } else if (id == _fileCallRecorderId) {
    CriticalSectionScoped cs(&_critSect);
    _fileCallRecording = false;
    Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::RecordFileEnded() => fileCallRecordermodule is shutdown");
  }
}

}  // namespace ostra
