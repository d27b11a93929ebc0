/*
 * Turns captured audio blocks into one shared frame and has the sending channels encode it.
 * PrepareDemux downmixes, resamples and processes a block into _audioFrame; DemuxAndMix hands that
 * frame to the channels, and EncodeAndSend then makes them send. On the way the block passes the
 * client's hooks, mute, the played file and the recorder, in an order that decides what is heard
 * and what is recorded. Warnings found on this path are latched in atomics and reported to the
 * observer later, from OnPeriodicProcess.
 */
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

// Leaves the caller's pointer null. A pointer that is already null is fine, since delete ignores
// it.
void TransmitMixer::Destroy(TransmitMixer*& mixer) {
  delete mixer;
  mixer = nullptr;
}

// The three file ids are built from the parameter, not from _instanceId, because that member is
// declared after them and is not yet set when they are initialized. They differ within one mixer,
// which lets RecordFileEnded tell the recorders apart: instance 2 gets 1026 for the player, 1027
// for the microphone recorder and 1028 for the call recorder.
TransmitMixer::TransmitMixer(const uint32_t instanceId)
    : _filePlayerId(static_cast<int>(instanceId) + 1024),
      _fileRecorderId(static_cast<int>(instanceId) + 1025),
      _fileCallRecorderId(static_cast<int>(instanceId) + 1026),
      // Recursive: the file player or recorder tells of its file's end from
      // inside the read or write made under it, and the end is marked under
      // it.
      _critSect(*CriticalSectionWrapper::CreateRecursiveCriticalSection()),
      // Recursive: the client's capture hooks and its observer are called
      // under it and may call the engine back.
      _callbackCritSect(*CriticalSectionWrapper::CreateRecursiveCriticalSection()),
      _instanceId(static_cast<int>(instanceId)) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(instanceId, -1), "TransmitMixer::TransmitMixer() - ctor");
}

// Undoes the connections to other objects before freeing anything they could still call into. The
// process thread given to SetEngineInformation is used here, so it must outlive the mixer.
TransmitMixer::~TransmitMixer() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::~TransmitMixer() - dtor");
  // The observer goes first, so that the monitor module has nothing to call back while it is being
  // taken off the process thread.
  _monitorModule.DeRegisterObserver();
  if (_processThreadPtr) _processThreadPtr->DeRegisterModule(&_monitorModule);
  // Clearing a hook takes the callback lock, so a hook running on the capture thread finishes
  // before its pointer goes.
  DeRegisterExternalMediaProcessing(kRecordingAllChannelsMixed);
  DeRegisterExternalMediaProcessing(kRecordingPreprocessing);
  {
    CriticalSectionScoped cs(&_critSect);
    // Callbacks are unhooked before the stop, so that stopping a recorder cannot call
    // RecordFileEnded on a mixer that is being destroyed.
    for (FileRecorder** recorder : {&_fileRecorderPtr, &_fileCallRecorderPtr}) {
      if (*recorder) {
        (*recorder)->RegisterModuleFileCallback(nullptr);
        (*recorder)->StopRecording();
        FileRecorder::DestroyFileRecorder(*recorder);
        *recorder = nullptr;
      }
    }
    // A player can still be here after its file has ended, because PlayFileEnded clears the flag
    // and leaves the object.
    if (_filePlayerPtr) {
      _filePlayerPtr->RegisterModuleFileCallback(nullptr);
      _filePlayerPtr->StopPlayingFile();
      FilePlayer::DestroyFilePlayer(_filePlayerPtr);
      _filePlayerPtr = nullptr;
    }
  }
  // The locks are freed outside the scope above, because its CriticalSectionScoped must release
  // _critSect before that object is deleted.
  delete &_critSect;
  delete &_callbackCritSect;
}

// Stores pointers without taking ownership. Until this has run, DemuxAndMix and EncodeAndSend
// return 0 without doing anything, and errors are not recorded in the statistics.
int32_t TransmitMixer::SetEngineInformation(ProcessThread& processThread, Statistics& engineStatistics,
                                            ChannelManager& channelManager) {
  _processThreadPtr = &processThread;
  _engineStatisticsPtr = &engineStatistics;
  _channelManagerPtr = &channelManager;
  // A failed registration is traced but not returned: capture still works, while the typing and
  // saturation warnings never reach the client, since OnPeriodicProcess is not hooked up.
  if (_processThreadPtr->RegisterModule(&_monitorModule) == -1) {
    Trace::Add(kTraceWarning, kTraceVoice, VoEId(_instanceId, -1),
               "TransmitMixer::SetEngineInformation() failed toregister the monitor module");
  } else {
    _monitorModule.RegisterObserver(*this);
  }
  return 0;
}

// The module is not owned here. With null, ProcessAudio returns at once and blocks go out
// unprocessed.
int32_t TransmitMixer::SetAudioProcessingModule(AudioProcessing* audioProcessingModule) {
  audioproc_ = audioProcessingModule;
  return 0;
}

// Holds one observer at a time. A second registration fails, even with the same object, until
// DeRegisterVoiceEngineObserver has been called.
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
  // Waits for a callback in progress on another thread, so once this returns the old observer is
  // no longer called.
  CriticalSectionScoped cs(&_callbackCritSect);
  _voiceEngineObserverPtr = nullptr;
  return 0;
}

// Unlike the observer, a hook already set for the type is replaced without an error. Null is
// refused; clearing a hook is left to DeRegisterExternalMediaProcessing.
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

// Finds the highest rate and the highest channel count among the sending channels, starting from
// 8000 Hz mono, which is also the result when none is sending. The two maxima may come from
// different channels. Example: one channel sending 16000 Hz stereo and one sending 48000 Hz mono
// give 32000 Hz, after the cap, and 2 channels.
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
      // The cap bounds the frame that all channels share, and with it the buffers sized for a 10
      // ms block, such as the one in MixOrReplaceAudioWithFile.
      if (*max_sample_rate > 32000) *max_sample_rate = 32000;
      if (codec.channels > *max_channels) *max_channels = codec.channels;
    }
  }
}

// Builds _audioFrame from the captured block at a rate and channel count that suit the sending
// codecs. Example: 480 stereo samples per channel at 48000 Hz, with one mono 16000 Hz codec
// sending, become 480 mono samples and then 160 samples at 16000 Hz. On failure the frame may
// still hold the previous block's fields, which the caller deals with.
int TransmitMixer::GenerateAudioFrame(const int16_t audio[], int samples_per_channel, int num_channels,
                                      int sample_rate_hz) {
  int destination_rate = 0;
  int num_codec_channels = 0;
  GetSendCodecInfo(&destination_rate, &num_codec_channels);
  // Never upsamples: a 16000 Hz microphone with a 32000 Hz codec gives a 16000 Hz frame, and the
  // channels are told that rate in DemuxAndMix.
  if (destination_rate > sample_rate_hz) destination_rate = sample_rate_hz;
  stereo_codec_ = num_codec_channels == 2;

  int16_t mono_audio[AudioFrame::kMaxDataSizeSamples];
  // Downmixing comes before resampling, so the resampler handles one channel instead of two. Mono
  // capture with a stereo codec stays mono here.
  if (num_channels == 2 && !stereo_codec_) {
    AudioFrameOperations::StereoToMono(audio, samples_per_channel, mono_audio);
    audio = mono_audio;
    num_channels = 1;
  }
  const ResamplerType resampler_type = num_channels == 1 ? kResamplerSynchronous : kResamplerSynchronousStereo;
  // The resampler type follows the channel count, so a change from mono to stereo capture needs a
  // reset just as a change of rate does.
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
  // The input length was given to the resampler over both channels, and out_length counts the same
  // way: 320 output samples in stereo are 160 per channel.
  _audioFrame.samples_per_channel_ = out_length / num_channels;
  _audioFrame.id_ = _instanceId;
  _audioFrame.timestamp_ = 0xffffffffu;
  _audioFrame.sample_rate_hz_ = destination_rate;
  _audioFrame.speech_type_ = AudioFrame::kNormalSpeech;
  // Cleared for each block, so TypingDetection does nothing unless a later step, such as the
  // processing module, fills in a voice decision.
  _audioFrame.vad_activity_ = AudioFrame::kVadUnknown;
  _audioFrame.num_channels_ = num_channels;
  return 0;
}

// Takes one block from raw capture to the finished shared frame. The steps work in place on
// _audioFrame, so moving one changes what the later ones see.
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
    // The hooks, the timed mute countdown and the level meter are all skipped for such a block.
    return -1;
  }
  {
    // This hook sees the frame after resampling but before the processing module, and may change
    // the samples in place. The callback lock is released again before ProcessAudio.
    CriticalSectionScoped cs(&_callbackCritSect);
    if (external_preproc_ptr_) {
      external_preproc_ptr_->Process(-1, kRecordingPreprocessing, _audioFrame.data_, _audioFrame.samples_per_channel_,
                                     _audioFrame.sample_rate_hz_, _audioFrame.num_channels_ == 2);
    }
  }
  ProcessAudio(totalDelayMS, clockDrift, currentMicLevel);
  if (swap_stereo_channels_ && stereo_codec_) AudioFrameOperations::SwapStereoChannels(&_audioFrame);
  TypingDetection();
  // Counts in whole blocks of 10 ms, and a started block is muted entirely: 25 ms goes 25, 15, 5,
  // 0 and silences three blocks.
  int32_t remaining = _remainingMuteMicTimeMs;
  if (remaining > 0) {
    AudioFrameOperations::Mute(_audioFrame);
    remaining -= 10;
    _remainingMuteMicTimeMs = remaining < 0 ? 0 : remaining;
  }
  // Muting comes before the file is mixed in, so a file played as microphone is still heard while
  // the microphone is muted.
  if (_mute) AudioFrameOperations::Mute(_audioFrame);
  if (_filePlaying) MixOrReplaceAudioWithFile(_audioFrame.sample_rate_hz_);
  // Recording after mute and file mixing stores what the channels will get, apart from changes
  // made by the hook below.
  if (_fileRecording) RecordAudioToFile(static_cast<uint32_t>(_audioFrame.sample_rate_hz_));
  {
    CriticalSectionScoped cs(&_callbackCritSect);
    if (external_postproc_ptr_) {
      external_postproc_ptr_->Process(-1, kRecordingAllChannelsMixed, _audioFrame.data_,
                                      _audioFrame.samples_per_channel_, _audioFrame.sample_rate_hz_,
                                      _audioFrame.num_channels_ == 2);
    }
  }
  // Measured last, so the reported level includes mute, the file and the client's hook.
  _audioLevel.ComputeLevel(_audioFrame);
  return 0;
}

// Must follow PrepareDemux for the same block, since it reads the frame built there.
int32_t TransmitMixer::DemuxAndMix() {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::DemuxAndMix()");
  if (_channelManagerPtr == nullptr) return 0;
  ScopedChannel sc(*_channelManagerPtr);
  void* iterator = nullptr;
  for (voe::Channel* channelPtr = sc.GetFirstChannel(iterator); channelPtr != nullptr;
       channelPtr = sc.GetNextChannel(iterator)) {
    // Hold is tested before sending, so a held channel gets no audio even if it is sending; its
    // local timestamp is still updated for the block.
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
    // Applies the same tests as DemuxAndMix, so a channel that stays on hold is not asked to
    // encode a block it was never given.
    if (channelPtr->Sending() && !channelPtr->InputIsOnHold()) channelPtr->EncodeAndSend();
  }
  return 0;
}

// Runs the processing module on the frame in place. A rejected setting is traced and processing
// goes on, so a bad delay value does not stop the audio.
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
  // The microphone level goes in before ProcessStream and the gain control's new level is read
  // after it. CaptureLevel() hands that result to the caller; without a processing module it keeps
  // its old value.
  GainControl* agc = audioproc_->gain_control();
  if (agc->set_stream_analog_level(current_mic_level) != 0) {
    LogApmFailure(id, kTraceError, "set_stream_analog_level", "current_mic_level", current_mic_level);
  }
  EchoCancellation* aec = audioproc_->echo_cancellation();
  if (aec->is_drift_compensation_enabled()) aec->set_stream_drift_samples(clock_drift);
  const int err = audioproc_->ProcessStream(&_audioFrame);
  if (err != 0) Trace::Add(kTraceError, kTraceVoice, id, "ProcessStream() error: %d", err);
  _captureLevel = static_cast<uint32_t>(agc->stream_analog_level());
  // Only ever set here; OnPeriodicProcess clears it, so a short saturation is not lost between two
  // reports.
  if (agc->stream_is_saturated()) _saturationWarning = true;
}

// Scores key presses that fall close to the start of speech, as typing picked up by the microphone
// tends to look like that. With the default values a block that matches adds 100, each block takes
// away 1, and the score must pass 300. Four matching blocks in a row from zero score 100, 199, 298
// and 397, so the fourth raises the warning. Blocks with no voice decision leave the counters as
// they are.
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
  // With a delay of 2 blocks and a window of 10, a block counts if a key was down in it or the one
  // before, and it is among the first nine active blocks of a run.
  if (_timeSinceLastTyping < _typeEventDelay && _audioFrame.vad_activity_ == AudioFrame::kVadActive &&
      _timeActive < _timeWindow) {
    _penaltyCounter += _costPerTyping;
    if (_penaltyCounter > _reportingThreshold) _typingNoiseWarning = true;
  }
  // The decay stops at zero, so a long quiet time does not build up credit against later typing.
  if (_penaltyCounter > 0) _penaltyCounter -= _penaltyDecay;
  return 0;
}

// Reports latched warnings from the process thread, so that the client's observer is not called
// from the capture path. The observer runs under the callback lock, which PrepareDemux also takes,
// so a slow callback holds up capture.
void TransmitMixer::OnPeriodicProcess() {
  Trace::Add(kTraceStream, kTraceVoice, VoEId(_instanceId, -1), "TransmitMixer::OnPeriodicProcess()");
  // The exchange reads and clears in one step, so a warning raised meanwhile stays set for the
  // next round. Repeated warnings within one period are merged into one call, and a warning with
  // no observer registered is dropped.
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

// Resets the level meter so that it does not go on showing the last sent block; the channels are
// not touched.
int32_t TransmitMixer::StopSend() {
  _audioLevel.Clear();
  return 0;
}

}  // namespace ostra
