// The playout side of the engine: the conference mixer's output receiver.
// MixActiveChannels, NewMixedAudio, DoOperationsOnCombinedSignal and
// GetMixedAudio run one after the other on the playout thread; controls
// come from API threads and channels. The callback lock guards the playout
// hook, the file lock the recorder; the DTMF generator has its own lock;
// pan values are atomics read by the playout thread.
#pragma once

#include <atomic>
#include <cstdint>

#include "ostra/common_audio/resampler/resampler.h"
#include "ostra/modules/audio_conference_mixer/audio_conference_mixer.h"
#include "ostra/modules/media_file/media_file_defines.h"
#include "ostra/modules/rtp_rtcp/interface/rtp_rtcp_defines.h"
#include "ostra/system_wrappers/file_wrapper.h"
#include "ostra/voice_engine/audio_level.h"
#include "ostra/voice_engine/dtmf_inband.h"
#include "ostra/voice_engine/voe_interfaces.h"

namespace ostra {

class AudioProcessing;
class CriticalSectionWrapper;
class FileRecorder;
class Statistics;


// Converts src into dst's rate and channel count (set by the caller). On
// failure dst keeps the length that belongs to its own rate and channels
// (filled with silence), so a device never receives a block of the wrong
// length; -1.
int RemixAndResample(const AudioFrame& src, Resampler* resampler, AudioFrame* dst);

class OutputMixer : public AudioMixerOutputReceiver, public AudioMixerStatusReceiver, public FileCallback {
 public:
  static int32_t Create(OutputMixer*& mixer, const uint32_t instanceId);
  static void Destroy(OutputMixer*& mixer);

  explicit OutputMixer(const uint32_t instanceId);
  ~OutputMixer() override;
  OutputMixer(const OutputMixer&) = delete;
  OutputMixer& operator=(const OutputMixer&) = delete;

  int32_t SetEngineInformation(Statistics& engineStatistics);
  int32_t SetAudioProcessingModule(AudioProcessing* audioProcessingModule);

  int RegisterExternalMediaProcessing(VoEMediaProcess& proccess_object);
  int DeRegisterExternalMediaProcessing();

  int PlayDtmfTone(uint8_t eventCode, int lengthMs, int attenuationDb);
  int StartPlayingDtmfTone(uint8_t eventCode, int attenuationDb);
  int StopPlayingDtmfTone();

  int32_t MixActiveChannels();
  int32_t DoOperationsOnCombinedSignal();
  int32_t SetMixabilityStatus(MixerParticipant& participant, const bool mixable);
  int32_t SetAnonymousMixabilityStatus(MixerParticipant& participant, const bool mixable);
  // 0, or -1 when the conversion failed; frame then holds silence of the
  // asked rate and channel count.
  int GetMixedAudio(int sample_rate_hz, int num_channels, AudioFrame* audioFrame);

  int GetSpeechOutputLevel(uint32_t& level);
  int GetSpeechOutputLevelFullRange(uint32_t& level);
  int SetOutputVolumePan(float left, float right);
  int GetOutputVolumePan(float& left, float& right);

  int StartRecordingPlayout(const char* fileName, const CodecInst* codecInst);
  int StartRecordingPlayout(OutStream* stream, const CodecInst* codecInst);
  int StopRecordingPlayout();

  // AudioMixerOutputReceiver.
  void NewMixedAudio(const int32_t id, const AudioFrame& generalAudioFrame, const AudioFrame** uniqueAudioFrames,
                     const uint32_t size) override;
  // AudioMixerStatusReceiver.
  void MixedParticipants(const int32_t id, const ParticipantStatistics* participantStatistics,
                         const uint32_t size) override;
  void VADPositiveParticipants(const int32_t id, const ParticipantStatistics* participantStatistics,
                               const uint32_t size) override;
  void MixedAudioLevel(const int32_t id, const uint32_t level) override;
  // FileCallback.
  void PlayNotification(int32_t id, uint32_t durationMs) override;
  void RecordNotification(int32_t id, uint32_t durationMs) override;
  void PlayFileEnded(int32_t id) override;
  void RecordFileEnded(int32_t id) override;

 private:
  int InsertInbandDtmfTone();
  void APMAnalyzeReverseStream();
  int StartRecordingPlayoutCommon(OutStream* stream, const char* fileName, const CodecInst* codecInst);

  Statistics* _engineStatisticsPtr = nullptr;
  AudioProcessing* _audioProcessingModulePtr = nullptr;
  CriticalSectionWrapper& _callbackCritSect;
  CriticalSectionWrapper& _fileCritSect;
  AudioConferenceMixer& _mixerModule;
  AudioFrame _audioFrame;
  Resampler _resampler;
  Resampler _apmResampler;
  AudioLevel _audioLevel;
  DtmfInband _dtmfGenerator;
  int _instanceId;
  VoEMediaProcess* _externalMediaCallbackPtr = nullptr;
  bool _externalMedia = false;
  std::atomic<float> _panLeft{1.0f};
  std::atomic<float> _panRight{1.0f};
  int _mixingFrequencyHz = 8000;
  FileRecorder* _outputFileRecorderPtr = nullptr;
  std::atomic<bool> _outputFileRecording{false};
};

}  // namespace ostra
