// The conference mixer: every 10 ms its Process step (on the playout path)
// asks each participant for a frame, mixes at most three of them plus the
// anonymous ones, limits the sum and hands it to the receivers on the same
// thread. Participants are added and removed from other threads between
// steps; the callback lock guards the lists and the receivers.
#pragma once

#include <cstdint>

#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/modules/utility/module.h"

namespace ostra {

class MixHistory;

// Implemented by the voice channel. Both calls come from the mixer's
// Process step.
class MixerParticipant {
 public:
  // 0 on success; the frame arrives with the rate the mixer wants.
  virtual int32_t GetAudioFrame(const int32_t id, AudioFrame& audioFrame) = 0;
  // The rate in Hz the participant needs.
  virtual int32_t NeededFrequency(const int32_t id) = 0;

  // Whether it was mixed in the last step (owned by the mixer's side).
  int32_t IsMixed(bool& mixed) const;

  MixHistory* _mixHistory;

 protected:
  MixerParticipant();
  virtual ~MixerParticipant();
};

struct ParticipantStatistics {
  int32_t participant = 0;
  int32_t level = 0;
};

class AudioMixerStatusReceiver {
 public:
  virtual void MixedParticipants(const int32_t id, const ParticipantStatistics* participantStatistics,
                                 const uint32_t size) = 0;
  virtual void VADPositiveParticipants(const int32_t id, const ParticipantStatistics* participantStatistics,
                                       const uint32_t size) = 0;
  virtual void MixedAudioLevel(const int32_t id, const uint32_t level) = 0;

 protected:
  virtual ~AudioMixerStatusReceiver() = default;
};

class AudioMixerOutputReceiver {
 public:
  // uniqueAudioFrames is null and size 0: only the mix is handed on.
  virtual void NewMixedAudio(const int32_t id, const AudioFrame& generalAudioFrame,
                             const AudioFrame** uniqueAudioFrames, const uint32_t size) = 0;

 protected:
  virtual ~AudioMixerOutputReceiver() = default;
};

class AudioConferenceMixer : public Module {
 public:
  enum { kMaximumAmountOfMixedParticipants = 3 };
  enum Frequency { kNbInHz = 8000, kWbInHz = 16000, kSwbInHz = 32000, kFbInHz = 48000, kLowestPossible = -1,
                   kDefaultFrequency = kWbInHz };

  // Null when initialization fails.
  static AudioConferenceMixer* Create(int id);
  ~AudioConferenceMixer() override = default;

  int32_t ChangeUniqueId(const int32_t id) override = 0;
  int32_t TimeUntilNextProcess() override = 0;
  int32_t Process() override = 0;

  virtual int32_t RegisterMixedStreamCallback(AudioMixerOutputReceiver& receiver) = 0;
  virtual int32_t UnRegisterMixedStreamCallback() = 0;
  virtual int32_t RegisterMixerStatusCallback(AudioMixerStatusReceiver& mixerStatusCallback,
                                              const uint32_t amountOf10MsBetweenCallbacks) = 0;
  virtual int32_t UnRegisterMixerStatusCallback() = 0;
  virtual int32_t SetMixabilityStatus(MixerParticipant& participant, const bool mixable) = 0;
  virtual int32_t MixabilityStatus(MixerParticipant& participant, bool& mixable) = 0;
  virtual int32_t SetAnonymousMixabilityStatus(MixerParticipant& participant, const bool mixable) = 0;
  virtual int32_t AnonymousMixabilityStatus(MixerParticipant& participant, bool& mixable) = 0;
  virtual int32_t SetMinimumMixingFrequency(Frequency freq) = 0;

 protected:
  AudioConferenceMixer() = default;
};

}  // namespace ostra
