// The conference mixer's implementation; see AudioConferenceMixer for its
// threads. The callback lock guards the participant lists, the receivers
// and the selection; the processing lock guards the frequency, the limiter,
// the counters and the status lists.
#pragma once

#include <list>
#include <map>
#include <memory>

#include "ostra/modules/audio_conference_mixer/audio_conference_mixer.h"
#include "ostra/modules/audio_conference_mixer/level_indicator.h"
#include "ostra/modules/audio_conference_mixer/memory_pool.h"
#include "ostra/modules/audio_conference_mixer/mix_history.h"
#include "ostra/modules/audio_conference_mixer/time_scheduler.h"

namespace ostra {

class AudioProcessing;
class CriticalSectionWrapper;

using AudioFrameList = std::list<AudioFrame*>;
using MixerParticipantList = std::list<MixerParticipant*>;

// Frame energy over the first samples-per-channel samples, summed in 64
// bits: a loud talker must not wrap to a small value and lose its place.
uint64_t CalculateEnergy(const AudioFrame& audioFrame);
// The ramps of a newcomer and a leaver: the first 80 samples.
void RampIn(AudioFrame& audioFrame);
void RampOut(AudioFrame& audioFrame);

class AudioConferenceMixerImpl : public AudioConferenceMixer {
 public:
  // Drives both the scheduler and the samples per step, so changing it changes the block length
  // too.
  static constexpr int kProcessPeriodicityInMs = 10;

  // Leaves the locks, the pool and the limiter unset. Init has to succeed before anything else is
  // called, which is why objects are made through Create.
  explicit AudioConferenceMixerImpl(int id);
  ~AudioConferenceMixerImpl() override;
  bool Init();

  int32_t ChangeUniqueId(const int32_t id) override;
  int32_t TimeUntilNextProcess() override;
  int32_t Process() override;

  int32_t RegisterMixedStreamCallback(AudioMixerOutputReceiver& receiver) override;
  int32_t UnRegisterMixedStreamCallback() override;
  int32_t RegisterMixerStatusCallback(AudioMixerStatusReceiver& mixerStatusCallback,
                                      const uint32_t amountOf10MsBetweenCallbacks) override;
  int32_t UnRegisterMixerStatusCallback() override;
  int32_t SetMixabilityStatus(MixerParticipant& participant, const bool mixable) override;
  int32_t MixabilityStatus(MixerParticipant& participant, bool& mixable) override;
  int32_t SetMinimumMixingFrequency(Frequency freq) override;
  int32_t SetAnonymousMixabilityStatus(MixerParticipant& participant, const bool mixable) override;
  int32_t AnonymousMixabilityStatus(MixerParticipant& participant, bool& mixable) override;

 private:
  // Enters _crit itself; Process calls it while holding _cbCrit.
  int32_t SetOutputFrequency(const Frequency frequency);
  Frequency OutputFrequency() const;
  int32_t GetLowestMixingFrequency();
  int32_t GetLowestMixingFrequencyFromList(const MixerParticipantList& list);
  // Frames placed in either list stay out of the pool until the caller returns them with
  // ClearAudioFrameList.
  void UpdateToMix(AudioFrameList& mixList, AudioFrameList& rampOutList,
                   std::map<int, MixerParticipant*>& mixParticipantList, size_t& maxAudioFrameCounter);
  void GetAdditionalAudio(AudioFrameList& additionalFramesList);
  void UpdateMixedStatus(std::map<int, MixerParticipant*>& mixedParticipantsList);
  void ClearAudioFrameList(AudioFrameList& audioFrameList);
  void UpdateVADPositiveParticipants(AudioFrameList& mixList);
  bool IsParticipantInList(MixerParticipant& participant, const MixerParticipantList& participantList) const;
  bool AddParticipantToList(MixerParticipant& participant, MixerParticipantList& participantList);
  bool RemoveParticipantFromList(MixerParticipant& participant, MixerParticipantList& participantList);
  int32_t MixFromList(AudioFrame& mixedAudio, const AudioFrameList& audioFrameList);
  int32_t MixAnonomouslyFromList(AudioFrame& mixedAudio, const AudioFrameList& audioFrameList);
  // Returns false when the limiter reports an error; mixedAudio is changed all the same.
  bool LimitMixedAudio(AudioFrame& mixedAudio);

  int32_t _id;
  Frequency _minimumMixingFreq = kLowestPossible;
  AudioMixerOutputReceiver* _mixReceiver = nullptr;
  AudioMixerStatusReceiver* _mixerStatusCallback = nullptr;
  uint32_t _amountOf10MsBetweenCallbacks = 1;
  // Steps left before the next status report. Starting at 0, it makes the first step with status
  // reports enabled send one.
  uint32_t _amountOf10MsUntilNextCallback = 0;
  bool _mixerStatusCb = false;
  Frequency _outputFrequency = kDefaultFrequency;
  // Samples per channel in one step, kept in line with _outputFrequency by SetOutputFrequency.
  uint16_t _sampleSize = 0;
  // Supplies the frames for the participants and for the mix itself. Whoever pops a frame has to
  // push it back.
  std::unique_ptr<FramePool> _audioFramePool;
  // Both lists hold plain pointers that the mixer does not delete, so a participant must outlive
  // its membership.
  MixerParticipantList _participantList;
  MixerParticipantList _additionalParticipantList;
  // A count of 1 selects the direct path, where a frame is copied unhalved and the limiter is
  // skipped.
  size_t _numMixedParticipants = 0;
  uint32_t _timeStamp = 0;
  TimeScheduler _timeScheduler;
  // Only the first _scratchMixedParticipantsAmount entries belong to the current step; later ones
  // may be left from earlier steps.
  ParticipantStatistics _scratchMixedParticipants[kMaximumAmountOfMixedParticipants];
  uint32_t _scratchMixedParticipantsAmount = 0;
  ParticipantStatistics _scratchVadPositiveParticipants[kMaximumAmountOfMixedParticipants];
  uint32_t _scratchVadPositiveParticipantsAmount = 0;
  LevelIndicator _mixedAudioLevel;
  int16_t _processCalls = 0;
  // Null until Init creates it. The destructor hands it to AudioProcessing::Destroy instead of
  // deleting it.
  AudioProcessing* _limiter = nullptr;
  // Where both locks are needed, Process takes _cbCrit first and _crit second; new code must keep
  // that order.
  CriticalSectionWrapper* _crit = nullptr;
  CriticalSectionWrapper* _cbCrit = nullptr;
};

}  // namespace ostra
