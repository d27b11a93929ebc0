#include "ostra/voice_engine/output_mixer.h"


#include <cstring>

#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/utility/audio/audio_frame_operations.h"
#include "ostra/modules/utility/audio/file_recorder.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/voice_engine/statistics.h"
#include "ostra/voice_engine/voice_engine_defines.h"

namespace ostra {

using voe::kAudioConfMixModuleError;

int RemixAndResample(const AudioFrame& src, Resampler* resampler, AudioFrame* dst) {
  const int16_t* audio_ptr = src.data_;
  int audio_ptr_num_channels = src.num_channels_;
  int16_t mono_audio[AudioFrame::kMaxDataSizeSamples];
  if (src.num_channels_ == 2 && dst->num_channels_ == 1) {
    AudioFrameOperations::StereoToMono(src.data_, src.samples_per_channel_, mono_audio);
    audio_ptr = mono_audio;
    audio_ptr_num_channels = 1;
  }
  // A failed conversion must not hand the device a block of another length:
  // it gets silence of the length its own rate and channels ask for.
  auto fail = [&](const char* what) {
    Trace::Add(kTraceError, kTraceVoice, -1, what, "RemixAndResample");
    dst->samples_per_channel_ = dst->sample_rate_hz_ / 100;
    std::memset(dst->data_, 0, sizeof(int16_t) * dst->samples_per_channel_ * dst->num_channels_);
    return -1;
  };
  const ResamplerType type = audio_ptr_num_channels == 1 ? kResamplerSynchronous : kResamplerSynchronousStereo;
  if (resampler->ResetIfNeeded(src.sample_rate_hz_, dst->sample_rate_hz_, type) == -1) {
    return fail("%s ResetIfNeeded failed");
  }
  const int src_length = src.samples_per_channel_ * audio_ptr_num_channels;
  int out_length = 0;
  if (resampler->Push(audio_ptr, src_length, dst->data_, AudioFrame::kMaxDataSizeSamples, out_length) == -1) {
    return fail("%s resampling failed");
  }
  dst->samples_per_channel_ = out_length / audio_ptr_num_channels;
  if (src.num_channels_ == 1 && dst->num_channels_ == 2) {
    dst->num_channels_ = 1;
    AudioFrameOperations::MonoToStereo(dst);
  }
  return 0;
}

int32_t OutputMixer::Create(OutputMixer*& mixer, const uint32_t instanceId) {
  Trace::Add(kTraceMemory, kTraceVoice, static_cast<int32_t>(instanceId), "OutputMixer::Create(instanceId=%d)",
             instanceId);
  mixer = new OutputMixer(instanceId);
  if (mixer == nullptr) {
    Trace::Add(kTraceMemory, kTraceVoice, static_cast<int32_t>(instanceId),
               "OutputMixer::Create() unable to allocate memory formixer");
    return -1;
  }
  return 0;
}

void OutputMixer::Destroy(OutputMixer*& mixer) {
  delete mixer;
  mixer = nullptr;
}

OutputMixer::OutputMixer(const uint32_t instanceId)
    // Recursive: the client's mixed-playout hook runs under it and may
    // call the engine back.
    : _callbackCritSect(*CriticalSectionWrapper::CreateRecursiveCriticalSection()),
      // Recursive: the recorder tells of its file's end from inside the
      // write made under it, and the end is marked under it.
      _fileCritSect(*CriticalSectionWrapper::CreateRecursiveCriticalSection()),
      _mixerModule(*AudioConferenceMixer::Create(static_cast<int>(instanceId))),
      _dtmfGenerator(static_cast<int32_t>(instanceId)),
      _instanceId(static_cast<int>(instanceId)) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(instanceId, -1), "OutputMixer::OutputMixer() - ctor");
  if (_mixerModule.RegisterMixedStreamCallback(*this) == -1 ||
      _mixerModule.RegisterMixerStatusCallback(*this, 100) == -1) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(instanceId, -1),
               "OutputMixer::OutputMixer() failed to register mixercallbacks");
  }
  _dtmfGenerator.Init();
}

OutputMixer::~OutputMixer() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::~OutputMixer() - dtor");
  if (_externalMedia) DeRegisterExternalMediaProcessing();
  {
    CriticalSectionScoped cs(&_fileCritSect);
    if (_outputFileRecorderPtr) {
      _outputFileRecorderPtr->RegisterModuleFileCallback(nullptr);
      _outputFileRecorderPtr->StopRecording();
      FileRecorder::DestroyFileRecorder(_outputFileRecorderPtr);
      _outputFileRecorderPtr = nullptr;
    }
  }
  _mixerModule.UnRegisterMixerStatusCallback();
  _mixerModule.UnRegisterMixedStreamCallback();
  delete &_mixerModule;
  delete &_callbackCritSect;
  delete &_fileCritSect;
}

int32_t OutputMixer::SetEngineInformation(Statistics& engineStatistics) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::SetEngineInformation()");
  _engineStatisticsPtr = &engineStatistics;
  return 0;
}

int32_t OutputMixer::SetAudioProcessingModule(AudioProcessing* audioProcessingModule) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1),
             "OutputMixer::SetAudioProcessingModule(audioProcessingModule=0x%x)",
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(audioProcessingModule)));
  _audioProcessingModulePtr = audioProcessingModule;
  return 0;
}

int OutputMixer::RegisterExternalMediaProcessing(VoEMediaProcess& proccess_object) {
  CriticalSectionScoped cs(&_callbackCritSect);
  _externalMediaCallbackPtr = &proccess_object;
  _externalMedia = true;
  return 0;
}

int OutputMixer::DeRegisterExternalMediaProcessing() {
  CriticalSectionScoped cs(&_callbackCritSect);
  _externalMedia = false;
  _externalMediaCallbackPtr = nullptr;
  return 0;
}

int OutputMixer::PlayDtmfTone(uint8_t eventCode, int lengthMs, int attenuationDb) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::PlayDtmfTone()");
  if (_dtmfGenerator.AddTone(eventCode, lengthMs, attenuationDb) != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kStillPlayingPrevDtmf, kTraceError, "OutputMixer::PlayDtmfTone()");
    }
    return -1;
  }
  return 0;
}

int OutputMixer::StartPlayingDtmfTone(uint8_t eventCode, int attenuationDb) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::StartPlayingDtmfTone()");
  if (_dtmfGenerator.StartTone(eventCode, attenuationDb) != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kStillPlayingPrevDtmf, kTraceError,
                                         "OutputMixer::StartPlayingDtmfTone())");
    }
    return -1;
  }
  return 0;
}

int OutputMixer::StopPlayingDtmfTone() { return _dtmfGenerator.StopTone(); }

int32_t OutputMixer::SetMixabilityStatus(MixerParticipant& participant, const bool mixable) {
  return _mixerModule.SetMixabilityStatus(participant, mixable);
}

int32_t OutputMixer::SetAnonymousMixabilityStatus(MixerParticipant& participant, const bool mixable) {
  return _mixerModule.SetAnonymousMixabilityStatus(participant, mixable);
}

int32_t OutputMixer::MixActiveChannels() { return _mixerModule.Process(); }

int OutputMixer::GetSpeechOutputLevel(uint32_t& level) {
  level = static_cast<uint32_t>(_audioLevel.Level());
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, -1), "GetSpeechOutputLevel() => level=%u", level);
  return 0;
}

int OutputMixer::GetSpeechOutputLevelFullRange(uint32_t& level) {
  level = static_cast<uint32_t>(_audioLevel.LevelFullRange());
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, -1), "GetSpeechOutputLevelFullRange() => level=%u",
             level);
  return 0;
}

int OutputMixer::SetOutputVolumePan(float left, float right) {
  _panLeft = left;
  _panRight = right;
  return 0;
}

int OutputMixer::GetOutputVolumePan(float& left, float& right) {
  left = _panLeft;
  right = _panRight;
  return 0;
}

int OutputMixer::StartRecordingPlayout(const char* fileName, const CodecInst* codecInst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::StartRecordingPlayout(fileName=%s)",
             fileName);
  return StartRecordingPlayoutCommon(nullptr, fileName, codecInst);
}

int OutputMixer::StartRecordingPlayout(OutStream* stream, const CodecInst* codecInst) {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::StartRecordingPlayout()");
  return StartRecordingPlayoutCommon(stream, nullptr, codecInst);
}

int OutputMixer::StartRecordingPlayoutCommon(OutStream* stream, const char* fileName, const CodecInst* codecInst) {
  if (_outputFileRecording) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1), "StartRecordingPlayout() is already recording");
    return 0;
  }
  const bool badCompression = codecInst != nullptr && (stream ? codecInst->channels != 1
                                                              : (codecInst->channels < 1 || codecInst->channels > 2));
  if (badCompression || (stream == nullptr && fileName == nullptr)) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadArgument, kTraceError, "StartRecordingPlayout() invalid compression");
    }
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
  _outputFileRecorderPtr = FileRecorder::CreateFileRecorder(static_cast<uint32_t>(_instanceId), format);
  if (_outputFileRecorderPtr == nullptr) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kInvalidArgument, kTraceError,
                                         "StartRecordingPlayout() fileRecorder format isnot correct");
    }
    return -1;
  }
  const int32_t started = stream ? _outputFileRecorderPtr->StartRecordingAudioFile(*stream, *codecInst, 0, 2)
                                 : _outputFileRecorderPtr->StartRecordingAudioFile(fileName, *codecInst, 0, 2);
  if (started != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kBadFile, kTraceError,
                                         "StartRecordingAudioFile() failed to start file recording");
    }
    _outputFileRecorderPtr->StopRecording();
    FileRecorder::DestroyFileRecorder(_outputFileRecorderPtr);
    _outputFileRecorderPtr = nullptr;
    return -1;
  }
  _outputFileRecorderPtr->RegisterModuleFileCallback(this);
  _outputFileRecording = true;
  return 0;
}

int OutputMixer::StopRecordingPlayout() {
  Trace::Add(kTraceDebugInfo, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::StopRecordingPlayout()");
  if (!_outputFileRecording) {
    Trace::Add(kTraceError, kTraceVoice, VoEId(_instanceId, -1), "StopRecordingPlayout() file isnot recording");
    return -1;
  }
  CriticalSectionScoped cs(&_fileCritSect);
  if (_outputFileRecorderPtr->StopRecording() != 0) {
    if (_engineStatisticsPtr) {
      _engineStatisticsPtr->SetLastError(voe::kStopRecordingFailed, kTraceError,
                                         "StopRecording(), could not stop recording");
    }
    return -1;
  }
  _outputFileRecorderPtr->RegisterModuleFileCallback(nullptr);
  FileRecorder::DestroyFileRecorder(_outputFileRecorderPtr);
  _outputFileRecorderPtr = nullptr;
  _outputFileRecording = false;
  return 0;
}

int OutputMixer::GetMixedAudio(int sample_rate_hz, int num_channels, AudioFrame* frame) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1),
             "OutputMixer::GetMixedAudio(sample_rate_hz=%d, num_channels=%d)", sample_rate_hz, num_channels);
  {
    CriticalSectionScoped cs(&_fileCritSect);
    if (_outputFileRecording && _outputFileRecorderPtr) _outputFileRecorderPtr->RecordAudioToFile(_audioFrame);
  }
  frame->num_channels_ = num_channels;
  frame->sample_rate_hz_ = sample_rate_hz;
  return RemixAndResample(_audioFrame, &_resampler, frame);
}

int32_t OutputMixer::DoOperationsOnCombinedSignal() {
  if (_audioFrame.sample_rate_hz_ != _mixingFrequencyHz) {
    Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1),
               "OutputMixer::DoOperationsOnCombinedSignal() => mixing frequency = %d", _audioFrame.sample_rate_hz_);
    _mixingFrequencyHz = _audioFrame.sample_rate_hz_;
  }
  if (_dtmfGenerator.IsAddingTone()) InsertInbandDtmfTone();
  const float left = _panLeft;
  const float right = _panRight;
  if (left != 1.0f || right != 1.0f) {
    if (_audioFrame.num_channels_ == 1) AudioFrameOperations::MonoToStereo(&_audioFrame);
    AudioFrameOperations::Scale(left, right, _audioFrame);
  }
  APMAnalyzeReverseStream();
  {
    CriticalSectionScoped cs(&_callbackCritSect);
    if (_externalMedia && _externalMediaCallbackPtr) {
      _externalMediaCallbackPtr->Process(-1, kPlaybackAllChannelsMixed, _audioFrame.data_,
                                         _audioFrame.samples_per_channel_, _audioFrame.sample_rate_hz_,
                                         _audioFrame.num_channels_ == 2);
    }
  }
  _audioLevel.ComputeLevel(_audioFrame);
  return 0;
}

void OutputMixer::APMAnalyzeReverseStream() {
  if (_audioProcessingModulePtr == nullptr) return;
  AudioFrame frame;
  frame.num_channels_ = 1;
  frame.sample_rate_hz_ = _audioProcessingModulePtr->sample_rate_hz();
  if (RemixAndResample(_audioFrame, &_apmResampler, &frame) == -1) return;
  if (_audioProcessingModulePtr->AnalyzeReverseStream(&frame) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
               "AudioProcessingModule::AnalyzeReverseStream() => error");
  }
}

int OutputMixer::InsertInbandDtmfTone() {
  uint16_t sampleRate = 0;
  _dtmfGenerator.GetSampleRate(sampleRate);
  if (sampleRate != _audioFrame.sample_rate_hz_) {
    _dtmfGenerator.SetSampleRate(static_cast<uint16_t>(_mixingFrequencyHz));
    _dtmfGenerator.ResetTone();
  }
  int16_t toneBuffer[320];
  uint16_t toneSamples = 0;
  if (_dtmfGenerator.Get10msTone(toneBuffer, toneSamples) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
               "OutputMixer::InsertInbandDtmfTone() inserting Dtmftone failed");
    return -1;
  }
  if (_audioFrame.num_channels_ == 1) {
    std::memcpy(_audioFrame.data_, toneBuffer, sizeof(int16_t) * toneSamples);
  } else {
    for (int i = 0; i < _audioFrame.samples_per_channel_ && i < toneSamples; ++i) {
      _audioFrame.data_[2 * i] = toneBuffer[i];
      _audioFrame.data_[2 * i + 1] = 0;
    }
  }
  return 0;
}

void OutputMixer::NewMixedAudio(const int32_t id, const AudioFrame& generalAudioFrame, const AudioFrame**,
                                const uint32_t size) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::NewMixedAudio(id=%d, size=%u)", id,
             size);
  CopyFrame(_audioFrame, generalAudioFrame);
  _audioFrame.id_ = id;
}

void OutputMixer::MixedParticipants(const int32_t id, const ParticipantStatistics*, const uint32_t size) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::MixedParticipants(id=%d, size=%u)", id,
             size);
}

void OutputMixer::VADPositiveParticipants(const int32_t id, const ParticipantStatistics*, const uint32_t size) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1),
             "OutputMixer::VADPositiveParticipants(id=%d, size=%u)", id, size);
}

void OutputMixer::MixedAudioLevel(const int32_t id, const uint32_t level) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::MixedAudioLevel(id=%d, level=%u)", id,
             level);
}

void OutputMixer::PlayNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::PlayNotification(id=%d, durationMs=%d)",
             id, durationMs);
}

void OutputMixer::RecordNotification(int32_t id, uint32_t durationMs) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1),
             "OutputMixer::RecordNotification(id=%d, durationMs=%d)", id, durationMs);
}

void OutputMixer::PlayFileEnded(int32_t id) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::PlayFileEnded(id=%d)", id);
}

void OutputMixer::RecordFileEnded(int32_t id) {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "OutputMixer::RecordFileEnded(id=%d)", id);
  CriticalSectionScoped cs(&_fileCritSect);
  _outputFileRecording = false;
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(_instanceId, -1),
             "OutputMixer::RecordFileEnded() =>output file recorder module is shutdown");
}

}  // namespace ostra
