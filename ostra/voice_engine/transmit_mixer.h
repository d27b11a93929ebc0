// Engine's capture path. For every 10 ms block the capture thread calls
// PrepareDemux, then DemuxAndMix, then EncodeAndSend. OnPeriodicProcess is
// called on the process thread; setters and other controls come from API
// threads.
//
// Locking: the file lock protects the file player and both recorders; the
// callback lock protects the observer and the processing hooks. Mute,
// channel swap, mixing with the microphone and the time left on a timed
// mute are atomics, since the capture thread reads them without locking.
#pragma once

#include <atomic>
#include <cstdint>

#include "ostra/common_audio/resampler/resampler.h"
#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/modules/media_file/media_file_defines.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/voice_engine/audio_level.h"
#include "ostra/voice_engine/monitor_module.h"
#include "ostra/voice_engine/voe_interfaces.h"

namespace ostra {

class AudioProcessing;
class ChannelManager;
class CriticalSectionWrapper;
class FilePlayer;
class FileRecorder;
class ProcessThread;
class Statistics;


// Owns the file player, the recorders, the monitor module and both locks. The statistics, channel
// manager, process thread, processing module, observer and hooks are borrowed and must stay valid
// while they are set.
class TransmitMixer : public MonitorObserver, public FileCallback {
 public:
  static int32_t Create(TransmitMixer*& mixer, const uint32_t instanceId);
  static void Destroy(TransmitMixer*& mixer);

  explicit TransmitMixer(const uint32_t instanceId);
  ~TransmitMixer() override;
  TransmitMixer(const TransmitMixer&) = delete;
  TransmitMixer& operator=(const TransmitMixer&) = delete;

  int32_t SetEngineInformation(ProcessThread& processThread, Statistics& engineStatistics,
                               ChannelManager& channelManager);
  int32_t SetAudioProcessingModule(AudioProcessing* audioProcessingModule);
  int32_t RegisterVoiceEngineObserver(VoiceEngineObserver& observer);
  int32_t DeRegisterVoiceEngineObserver();
  int RegisterExternalMediaProcessing(VoEMediaProcess* object, ProcessingTypes type);
  int DeRegisterExternalMediaProcessing(ProcessingTypes type);

  // The capture path.
  int32_t PrepareDemux(const void* audioSamples, const uint32_t nSamples, const uint8_t nChannels,
                       const uint32_t samplesPerSec, const uint16_t totalDelayMS, const int32_t clockDrift,
                       const uint16_t currentMicLevel);
  int32_t DemuxAndMix();
  int32_t EncodeAndSend();
  // The microphone level the gain control asked for at the last processed block; 0 until there has
  // been one.
  uint32_t CaptureLevel() const { return _captureLevel; }

  int32_t StopSend();
  // Acts from the next block on, and on the microphone signal alone: a file being played is added
  // after the mute.
  void SetMute(bool enable) { _mute = enable; }
  bool Mute() const { return _mute; }
  // Sets the time left instead of adding to it, so a second call can shorten a mute in progress
  // and 0 ends it. PrepareDemux counts it down.
  void UpdateMuteMicrophoneTime(const uint32_t lengthMs) { _remainingMuteMicTimeMs = static_cast<int32_t>(lengthMs); }
  int8_t AudioLevel() const { return _audioLevel.Level(); }
  int16_t AudioLevelFullRange() const { return _audioLevel.LevelFullRange(); }
  void EnableStereoChannelSwapping(bool enable) { swap_stereo_channels_ = enable; }
  bool IsStereoChannelSwappingEnabled() const { return swap_stereo_channels_; }
  // The frame last built (for tests and the engine's own checks).
  const AudioFrame& CaptureFrame() const { return _audioFrame; }

  // The stream overload has no loop argument and plays its stream once.
  int StartPlayingFileAsMicrophone(const char* fileName, const bool loop, const FileFormats format,
                                   const int startPosition, const float volumeScaling, const int stopPosition,
                                   const CodecInst* codecInst);
  int StartPlayingFileAsMicrophone(InStream* stream, const FileFormats format, const int startPosition,
                                   const float volumeScaling, const int stopPosition, const CodecInst* codecInst);
  int StopPlayingFileAsMicrophone();
  // Becomes false by itself when the file ends, without a call to StopPlayingFileAsMicrophone.
  int IsPlayingFileAsMicrophone() const;
  int ScaleFileAsMicrophonePlayout(const float scale);
  // False, the default, makes the file replace the microphone signal; true adds the two. It can be
  // changed while a file is playing.
  void SetMixWithMicStatus(bool mix) { _mixFileWithMicrophone = mix; }

  int StartRecordingMicrophone(const char* fileName, const CodecInst* codecInst);
  int StartRecordingMicrophone(OutStream* stream, const CodecInst* codecInst);
  int StopRecordingMicrophone();
  bool IsRecordingMic();

  // MonitorObserver.
  void OnPeriodicProcess() override;
  // FileCallback.
  void PlayNotification(int32_t id, uint32_t durationMs) override;
  void RecordNotification(int32_t id, uint32_t durationMs) override;
  // Can be called from inside the player's own read with the file lock held, so it must not
  // destroy the player.
  void PlayFileEnded(int32_t id) override;
  void RecordFileEnded(int32_t id) override;

 private:
  void GetSendCodecInfo(int* max_sample_rate, int* max_channels);
  int GenerateAudioFrame(const int16_t audioSamples[], int nSamples, int nChannels, int samplesPerSec);
  int32_t RecordAudioToFile(const uint32_t mixingFrequency);
  int32_t MixOrReplaceAudioWithFile(const int mixingFrequency);
  void ProcessAudio(int delay_ms, int clock_drift, int current_mic_level);
  int TypingDetection();
  // One of stream and fileName is given and the other is null; a non-null stream wins.
  int StartPlayingCommon(InStream* stream, const char* fileName, bool loop, FileFormats format, int startPosition,
                         float volumeScaling, int stopPosition, const CodecInst* codecInst);
  int StartRecordingCommon(OutStream* stream, const char* fileName, const CodecInst* codecInst);

  // This and the next pointer are null until SetEngineInformation, hence the null checks before
  // their use.
  Statistics* _engineStatisticsPtr = nullptr;
  ChannelManager* _channelManagerPtr = nullptr;
  AudioProcessing* audioproc_ = nullptr;
  // Read and written under the callback lock, as are the two hook pointers below.
  VoiceEngineObserver* _voiceEngineObserverPtr = nullptr;
  ProcessThread* _processThreadPtr = nullptr;
  MonitorModule _monitorModule;
  // Has no lock: PrepareDemux fills it and DemuxAndMix reads it, one after the other on the
  // capture thread. API threads must not change it.
  AudioFrame _audioFrame;
  Resampler _audioResampler;
  // May be non-null while _filePlaying is false, after a file has ended by itself. The next start
  // or the destructor frees it.
  FilePlayer* _filePlayerPtr = nullptr;
  FileRecorder* _fileRecorderPtr = nullptr;
  FileRecorder* _fileCallRecorderPtr = nullptr;
  int _filePlayerId;
  int _fileRecorderId;
  int _fileCallRecorderId;
  // Lets PrepareDemux skip the file lock on blocks where nothing is played; the same holds for
  // _fileRecording.
  std::atomic<bool> _filePlaying{false};
  std::atomic<bool> _fileRecording{false};
  bool _fileCallRecording = false;
  ::ostra::AudioLevel _audioLevel;
  // Created by the constructor and deleted by the destructor, although held by reference.
  CriticalSectionWrapper& _critSect;
  CriticalSectionWrapper& _callbackCritSect;
  // These typing counters are plain integers because TypingDetection alone uses them, on the
  // capture thread. The two times count blocks, not milliseconds.
  int32_t _timeActive = 0;
  int32_t _timeSinceLastTyping = 0;
  int32_t _penaltyCounter = 0;
  // Set on the capture thread and cleared on the process thread, hence atomic.
  std::atomic<bool> _typingNoiseWarning{false};
  // Together these five values tune TypingDetection: the window and the event delay are in blocks,
  // the others in penalty points. A higher decay or threshold makes the warning rarer.
  int32_t _timeWindow = 10;
  int32_t _costPerTyping = 100;
  int32_t _reportingThreshold = 300;
  int32_t _penaltyDecay = 1;
  int32_t _typeEventDelay = 2;
  std::atomic<bool> _saturationWarning{false};
  int _instanceId;
  std::atomic<bool> _mixFileWithMicrophone{false};
  std::atomic<uint32_t> _captureLevel{0};
  VoEMediaProcess* external_postproc_ptr_ = nullptr;
  VoEMediaProcess* external_preproc_ptr_ = nullptr;
  std::atomic<bool> _mute{false};
  std::atomic<int32_t> _remainingMuteMicTimeMs{0};
  // True if a sending channel uses a stereo codec, found again for each block. The frame itself
  // may still be mono, when capture is.
  bool stereo_codec_ = false;
  std::atomic<bool> swap_stereo_channels_{false};
};

}  // namespace ostra
