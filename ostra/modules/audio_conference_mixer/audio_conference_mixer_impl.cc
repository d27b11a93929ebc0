/*
 * Produces one 10 ms block of conference audio per Process call. Under _cbCrit it settles the
 * rate, pulls a frame from each participant and chooses which are heard; under _crit it sums the
 * chosen frames at half level, limits the sum and doubles it back; under _cbCrit again it delivers
 * the result. Frames are borrowed from one pool and travel through three lists: the chosen, those
 * fading out and the anonymous. The mixed flag stored for each participant at the end of the
 * selection decides in the next step who must be faded in or out.
 */
#include "ostra/modules/audio_conference_mixer/audio_conference_mixer_impl.h"

#include <algorithm>
#include <cstring>

#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/utility/audio/audio_frame_operations.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

namespace {

// i / 79 rounded to four decimals.
float RampValue(int i) {
  const float v = static_cast<float>(i) / 79.0f;
  // Adding 0.5 before the cast rounds to nearest: i = 40 gives 0.50633 and is stored as 0.5063.
  // The ends are exactly 0 and 1.
  return static_cast<float>(static_cast<int>(v * 10000.0f + 0.5f)) / 10000.0f;
}

struct Ramp {
  float values[80];
  Ramp() {
    for (int i = 0; i < 80; ++i) values[i] = RampValue(i);
  }
};
const Ramp& RampTable() {
  // A local static is built once, on first use, even if several threads arrive together.
  static const Ramp ramp;
  return ramp;
}

// Mixes one frame into the mix: halved when more than one participant is
// mixed, so that the sum stays in range before the limiter.
void MixFrames(AudioFrame* mixedFrame, AudioFrame* frame) {
  if (frame->num_channels_ == 1 || frame->num_channels_ == 2) {
    const int n = frame->samples_per_channel_ * frame->num_channels_;
    // Works in place, so the frame's own samples are changed. Two samples of 30000 add up to 30000
    // here instead of 60000, which int16_t could not hold.
    for (int i = 0; i < n; ++i) frame->data_[i] = static_cast<int16_t>(frame->data_[i] >> 1);
  }
  // The mix has the largest channel count of all the frames, so a mono frame must be widened
  // before it is added to a stereo mix.
  if (mixedFrame->num_channels_ > frame->num_channels_) AudioFrameOperations::MonoToStereo(frame);
  AddFrame(*mixedFrame, *frame);
}

void SetParticipantStatistics(ParticipantStatistics* stats, const AudioFrame& frame) {
  stats->participant = frame.id_;
  stats->level = 0;
}

}  // namespace

uint64_t CalculateEnergy(const AudioFrame& audioFrame) {
  uint64_t energy = 0;
  for (int i = 0; i < audioFrame.samples_per_channel_; ++i) {
    // Widening before the multiplication matters: the square of -32768 is 2^30, and a few of those
    // would already overflow 32 bits.
    energy += static_cast<uint64_t>(static_cast<int64_t>(audioFrame.data_[i]) * audioFrame.data_[i]);
  }
  return energy;
}

namespace {
// The frame's own field keeps a saturated copy for the status receivers.
void StoreEnergy(AudioFrame& frame) {
  // 0xffffffff marks an energy that is not computed yet. The result is capped one below it, so a
  // very loud frame is not mistaken for an uncomputed one.
  if (frame.energy_ != 0xffffffffu) return;
  frame.energy_ = static_cast<uint32_t>(std::min<uint64_t>(CalculateEnergy(frame), 0xfffffffeu));
}
}  // namespace

void RampIn(AudioFrame& audioFrame) {
  const Ramp& ramp = RampTable();
  // The count runs over interleaved samples, so 80 values last 5 ms in 16 kHz mono and half of
  // that in stereo.
  for (int i = 0; i < 80 && i < audioFrame.samples_per_channel_ * audioFrame.num_channels_; ++i) {
    audioFrame.data_[i] = static_cast<int16_t>(ramp.values[i] * audioFrame.data_[i]);
  }
}

void RampOut(AudioFrame& audioFrame) {
  const Ramp& ramp = RampTable();
  const int n = audioFrame.samples_per_channel_ * audioFrame.num_channels_;
  for (int i = 0; i < 80 && i < n; ++i) {
    // Reads the table backwards, from a gain of 1 down to 0.
    audioFrame.data_[i] = static_cast<int16_t>(ramp.values[79 - i] * audioFrame.data_[i]);
  }
  // Everything after the ramp is silenced, so the frame ends at zero and its participant can be
  // missing from the next step without a click.
  if (n > 80) std::memset(&audioFrame.data_[80], 0, sizeof(int16_t) * (n - 80));
}

// The history belongs to the participant and lives exactly as long as it does. The mixer only sets
// and reads the flag in it.
MixerParticipant::MixerParticipant() : _mixHistory(new MixHistory()) {}

MixerParticipant::~MixerParticipant() { delete _mixHistory; }

int32_t MixerParticipant::IsMixed(bool& mixed) const {
  mixed = _mixHistory->IsMixed();
  return 0;
}

AudioConferenceMixer* AudioConferenceMixer::Create(int id) {
  AudioConferenceMixerImpl* mixer = new AudioConferenceMixerImpl(id);
  // A mixer whose Init failed is only partly built; the destructor copes with that because the
  // pointers it releases start out null.
  if (!mixer->Init()) {
    delete mixer;
    return nullptr;
  }
  return mixer;
}

AudioConferenceMixerImpl::AudioConferenceMixerImpl(int id)
    : _id(id), _timeScheduler(kProcessPeriodicityInMs) {}

bool AudioConferenceMixerImpl::Init() {
  // The locks and the limiter must exist before SetOutputFrequency is called below, since it
  // enters _crit and configures the limiter.
  _crit = CriticalSectionWrapper::CreateCriticalSection();
  _cbCrit = CriticalSectionWrapper::CreateCriticalSection();
  _limiter = AudioProcessing::Create(_id);
  if (_limiter == nullptr) return false;
  _audioFramePool = std::make_unique<FramePool>(50);
  if (SetOutputFrequency(kDefaultFrequency) == -1) return false;
  if (_limiter->set_num_channels(1, 1) != AudioProcessing::kNoError) return false;
  // Smoothly limits the doubled sum of halved frames.
  if (_limiter->gain_control()->set_mode(GainControl::kFixedDigital) != AudioProcessing::kNoError) return false;
  // The limiter holds the half-level sum at 7 dB below full scale. Doubling it afterwards adds
  // about 6 dB, which leaves roughly 1 dB of headroom.
  if (_limiter->gain_control()->set_target_level_dbfs(7) != AudioProcessing::kNoError) return false;
  if (_limiter->gain_control()->set_compression_gain_db(0) != AudioProcessing::kNoError) return false;
  if (_limiter->gain_control()->enable_limiter(true) != AudioProcessing::kNoError) return false;
  if (_limiter->gain_control()->Enable(true) != AudioProcessing::kNoError) return false;
  return true;
}

AudioConferenceMixerImpl::~AudioConferenceMixerImpl() {
  _audioFramePool.reset();
  if (_limiter) AudioProcessing::Destroy(_limiter);
  delete _crit;
  delete _cbCrit;
}

int32_t AudioConferenceMixerImpl::ChangeUniqueId(const int32_t id) {
  _id = id;
  return 0;
}

int32_t AudioConferenceMixerImpl::TimeUntilNextProcess() {
  int32_t timeUntilNextProcess = 0;
  CriticalSectionScoped cs(_crit);
  if (_timeScheduler.TimeToNextUpdate(timeUntilNextProcess) != 0) {
    Trace::Add(kTraceError, kTraceAudioMixS, _id, "failed in TimeToNextUpdate() call");
    return -1;
  }
  return timeUntilNextProcess;
}

int32_t AudioConferenceMixerImpl::Process() {
  size_t remainingParticipantsAllowedToMix = kMaximumAmountOfMixedParticipants;
  {
    CriticalSectionScoped cs(_crit);
    // Each return path below has to take this count back, including the early ones.
    _processCalls++;
    _timeScheduler.UpdateScheduler();
  }

  AudioFrameList mixList;
  AudioFrameList rampOutList;
  AudioFrameList additionalFramesList;
  std::map<int, MixerParticipant*> mixedParticipantsMap;
  {
    // _crit was released before this point on purpose: in this function _cbCrit is taken first and
    // _crit inside it. Entering _cbCrit while holding _crit would reverse that order and could
    // deadlock.
    CriticalSectionScoped cs(_cbCrit);
    int32_t lowFreq = GetLowestMixingFrequency();
    // Only 8, 16, 32 and 48 kHz are mixed, so the two rates in between are raised to the next one.
    // Another rate, such as 44100, ends the step with -1.
    if (lowFreq == 12000) {
      lowFreq = 16000;
    } else if (lowFreq == 24000) {
      lowFreq = 32000;
    }
    if (lowFreq <= 0) {
      CriticalSectionScoped cs2(_crit);
      _processCalls--;
      return 0;
    }
    switch (lowFreq) {
      case 8000:
      case 16000:
      case 32000:
      case 48000:
        if (OutputFrequency() != lowFreq) SetOutputFrequency(static_cast<Frequency>(lowFreq));
        break;
      default: {
        CriticalSectionScoped cs2(_crit);
        _processCalls--;
        return -1;
      }
    }
    // The order matters. The selection reads each participant's flag from the previous step, so
    // UpdateMixedStatus may overwrite the flags only after the selection is finished.
    UpdateToMix(mixList, rampOutList, mixedParticipantsMap, remainingParticipantsAllowedToMix);
    GetAdditionalAudio(additionalFramesList);
    UpdateMixedStatus(mixedParticipantsMap);
    _scratchMixedParticipantsAmount = static_cast<uint32_t>(mixedParticipantsMap.size());
  }

  AudioFrame* mixedAudio = nullptr;
  if (_audioFramePool->PopMemory(mixedAudio) == -1) {
    Trace::Add(kTraceMemory, kTraceAudioMixS, _id, "failed PopMemory() call");
    // The selected frames are already out of the pool and must go back before leaving, or the pool
    // would shrink with each failed step.
    ClearAudioFrameList(mixList);
    ClearAudioFrameList(rampOutList);
    ClearAudioFrameList(additionalFramesList);
    CriticalSectionScoped cs(_crit);
    _processCalls--;
    return -1;
  }

  bool timeForMixerCallback = false;
  int retval = 0;
  int32_t audioLevel = 0;
  {
    CriticalSectionScoped cs(_crit);
    int numberOfChannels = 1;
    for (const AudioFrameList* list : {&mixList, &additionalFramesList, &rampOutList}) {
      // The widest frame sets the channel count of the mix, so one stereo participant makes the
      // whole block stereo.
      for (const AudioFrame* frame : *list) numberOfChannels = std::max(numberOfChannels, frame->num_channels_);
    }
    if (_limiter->set_num_channels(numberOfChannels, numberOfChannels) != AudioProcessing::kNoError) {
      Trace::Add(kTraceError, kTraceAudioMixS, _id, "Error from AudioProcessing: %d", -1);
      retval = -1;
    }
    mixedAudio->id_ = -1;
    mixedAudio->timestamp_ = _timeStamp;
    // Zero marks the mix as empty; the check after the mixing relies on it.
    mixedAudio->samples_per_channel_ = 0;
    mixedAudio->sample_rate_hz_ = _outputFrequency;
    mixedAudio->speech_type_ = AudioFrame::kNormalSpeech;
    mixedAudio->vad_activity_ = AudioFrame::kVadPassive;
    mixedAudio->num_channels_ = numberOfChannels;
    mixedAudio->energy_ = 0xffffffffu;
    // Advances by samples per channel, 160 at 16 kHz, whether or not anything is mixed in this
    // step.
    _timeStamp += _sampleSize;

    MixFromList(*mixedAudio, mixList);
    MixAnonomouslyFromList(*mixedAudio, additionalFramesList);
    MixAnonomouslyFromList(*mixedAudio, rampOutList);

    if (mixedAudio->samples_per_channel_ == 0) {
      // Nothing was mixed: play one block of silence.
      mixedAudio->samples_per_channel_ = _sampleSize;
      std::memset(mixedAudio->data_, 0, sizeof(int16_t) * _sampleSize * mixedAudio->num_channels_);
    } else if (!LimitMixedAudio(*mixedAudio)) {
      // A limiter error is reported through the return value only; the block is still measured and
      // delivered.
      retval = -1;
    }
    _mixedAudioLevel.ComputeLevel(mixedAudio->data_,
                                  static_cast<uint16_t>(mixedAudio->samples_per_channel_ * mixedAudio->num_channels_));
    audioLevel = _mixedAudioLevel.GetLevel();

    if (_mixerStatusCb) {
      _scratchVadPositiveParticipantsAmount = 0;
      UpdateVADPositiveParticipants(mixList);
      // The counter is compared before it is decremented. With an interval of 3 it is reset to 2
      // when it fires, then counts 2, 1, 0 and fires again on the third step. With an interval of
      // 1 it fires on each step.
      if (_amountOf10MsUntilNextCallback-- == 0) {
        _amountOf10MsUntilNextCallback = _amountOf10MsBetweenCallbacks - 1;
        timeForMixerCallback = true;
      }
    }
  }

  {
    CriticalSectionScoped cs(_cbCrit);
    // The receiver runs on this thread with _cbCrit held, so a slow one delays the step. The frame
    // returns to the pool just below, so a receiver must copy what it wants to keep.
    if (_mixReceiver != nullptr) _mixReceiver->NewMixedAudio(_id, *mixedAudio, nullptr, 0);
    if (_mixerStatusCallback != nullptr && timeForMixerCallback) {
      _mixerStatusCallback->MixedParticipants(_id, _scratchMixedParticipants, _scratchMixedParticipantsAmount);
      _mixerStatusCallback->VADPositiveParticipants(_id, _scratchVadPositiveParticipants,
                                                     _scratchVadPositiveParticipantsAmount);
      _mixerStatusCallback->MixedAudioLevel(_id, static_cast<uint32_t>(audioLevel));
    }
  }

  _audioFramePool->PushMemory(mixedAudio);
  ClearAudioFrameList(mixList);
  ClearAudioFrameList(rampOutList);
  ClearAudioFrameList(additionalFramesList);
  {
    CriticalSectionScoped cs(_crit);
    _processCalls--;
  }
  return retval;
}

int32_t AudioConferenceMixerImpl::SetOutputFrequency(const Frequency frequency) {
  CriticalSectionScoped cs(_crit);
  // The limiter is asked first. If it refuses the rate, _outputFrequency and _sampleSize keep
  // their old values and still match each other.
  const int error = _limiter->set_sample_rate_hz(frequency);
  if (error != AudioProcessing::kNoError) {
    Trace::Add(kTraceError, kTraceAudioMixS, _id, "Error from AudioProcessing: %d", error);
    return -1;
  }
  _outputFrequency = frequency;
  // Samples per channel in one step: 16000 * 10 / 1000 = 160.
  _sampleSize = static_cast<uint16_t>((_outputFrequency * kProcessPeriodicityInMs) / 1000);
  return 0;
}

AudioConferenceMixer::Frequency AudioConferenceMixerImpl::OutputFrequency() const {
  CriticalSectionScoped cs(_crit);
  return _outputFrequency;
}

// Finds the lowest rate that still serves everyone, which is the highest rate needed. With needs
// of 8000 and 32000 and a minimum of 16000 the result is 32000. The minimum can raise the result
// but not lower it.
int32_t AudioConferenceMixerImpl::GetLowestMixingFrequency() {
  const int32_t participantListFrequency = GetLowestMixingFrequencyFromList(_participantList);
  const int32_t anonymousListFrequency = GetLowestMixingFrequencyFromList(_additionalParticipantList);
  const int32_t highestFreq = std::max(participantListFrequency, anonymousListFrequency);
  if (_minimumMixingFreq != kLowestPossible) return std::max<int32_t>(_minimumMixingFreq, highestFreq);
  return highestFreq;
}

int32_t AudioConferenceMixerImpl::GetLowestMixingFrequencyFromList(const MixerParticipantList& list) {
  // An empty list, or one whose participants need less, yields 8000.
  int32_t highestFreq = 8000;
  for (MixerParticipant* participant : list) {
    const int32_t neededFrequency = participant->NeededFrequency(_id);
    if (neededFrequency > highestFreq) highestFreq = neededFrequency;
  }
  return highestFreq;
}

// Picks the frames to be heard. Active frames come first, ranked by energy once the places are
// full; then passive frames whose participant was mixed in the last step; then other passive ones.
// A chosen frame goes to mixList, and its participant is entered in the map under the frame's id.
// Frames that lose their place go to rampOutList if their participant was audible, otherwise back
// to the pool. On return maxAudioFrameCounter holds the places left. The caller must hold _cbCrit.
void AudioConferenceMixerImpl::UpdateToMix(AudioFrameList& mixList, AudioFrameList& rampOutList,
                                           std::map<int, MixerParticipant*>& mixParticipantList,
                                           size_t& maxAudioFrameCounter) {
  const size_t mixListStartSize = mixList.size();
  AudioFrameList activeList;
  // Passive frames with their participants.
  std::list<std::pair<AudioFrame*, MixerParticipant*>> passiveWasNotMixedList;
  std::list<std::pair<AudioFrame*, MixerParticipant*>> passiveWasMixedList;
  for (MixerParticipant* participant : _participantList) {
    // Whether its frame would fit is only known once the frame is in hand.
    bool wasMixed = false;
    participant->IsMixed(wasMixed);
    AudioFrame* audioFrame = nullptr;
    if (_audioFramePool->PopMemory(audioFrame) == -1) {
      Trace::Add(kTraceMemory, kTraceAudioMixS, _id, "failed PopMemory() call");
      return;
    }
    // Tells the participant which rate to deliver.
    audioFrame->sample_rate_hz_ = _outputFrequency;
    if (participant->GetAudioFrame(_id, *audioFrame) != 0) {
      Trace::Add(kTraceWarning, kTraceAudioMixS, _id, "failed to GetAudioFrame() from participant");
      _audioFramePool->PushMemory(audioFrame);
      continue;
    }
    if (audioFrame->vad_activity_ == AudioFrame::kVadUnknown) {
      Trace::Add(kTraceWarning, kTraceAudioMixS, _id, "invalid VAD state from participant");
    }
    if (audioFrame->vad_activity_ == AudioFrame::kVadActive) {
      // The fade-in comes before the energy is measured, so a newcomer competes with its ramped,
      // slightly quieter frame.
      if (!wasMixed) RampIn(*audioFrame);
      if (activeList.size() >= maxAudioFrameCounter) {
        // The quietest active frame gives way to a louder newcomer.
        const uint64_t newEnergy = CalculateEnergy(*audioFrame);
        // Starting from the newcomer's own energy means only a strictly quieter frame can be
        // replaced. With 900, 400 and 700 in place, a newcomer of 500 replaces the 400, while one
        // of 300 or 400 replaces none.
        uint64_t lowestEnergy = newEnergy;
        AudioFrameList::iterator replaceItem = activeList.end();
        for (auto it = activeList.begin(); it != activeList.end(); ++it) {
          const uint64_t energy = CalculateEnergy(**it);
          if (energy < lowestEnergy) {
            replaceItem = it;
            lowestEnergy = energy;
          }
        }
        if (replaceItem != activeList.end()) {
          AudioFrame* replaceFrame = *replaceItem;
          bool replaceWasMixed = false;
          auto found = mixParticipantList.find(replaceFrame->id_);
          if (found != mixParticipantList.end()) {
            // The flag has to be read before the erase, which makes the iterator invalid.
            found->second->IsMixed(replaceWasMixed);
            mixParticipantList.erase(found);
          }
          activeList.erase(replaceItem);
          activeList.push_front(audioFrame);
          mixParticipantList[audioFrame->id_] = participant;
          // A participant heard in the last step needs a fading frame now, or its sound would
          // break off abruptly. One that was not heard can be dropped at once.
          if (replaceWasMixed) {
            RampOut(*replaceFrame);
            rampOutList.push_back(replaceFrame);
          } else {
            _audioFramePool->PushMemory(replaceFrame);
          }
        } else {
          if (wasMixed) {
            RampOut(*audioFrame);
            rampOutList.push_back(audioFrame);
          } else {
            _audioFramePool->PushMemory(audioFrame);
          }
        }
      } else {
        activeList.push_front(audioFrame);
        mixParticipantList[audioFrame->id_] = participant;
      }
    } else {
      if (wasMixed) {
        // Kept without counting, because frames of later participants may still change how many
        // places are left. The loops at the end decide.
        passiveWasMixedList.emplace_back(audioFrame, participant);
      } else if (maxAudioFrameCounter > activeList.size() + passiveWasMixedList.size() +
                                            passiveWasNotMixedList.size()) {
        RampIn(*audioFrame);
        passiveWasNotMixedList.emplace_back(audioFrame, participant);
      } else {
        _audioFramePool->PushMemory(audioFrame);
      }
    }
  }
  for (AudioFrame* frame : activeList) {
    if (mixList.size() < maxAudioFrameCounter + mixListStartSize) {
      mixList.push_back(frame);
    } else {
      mixParticipantList.erase(frame->id_);
      _audioFramePool->PushMemory(frame);
    }
  }
  // Passive frames fill what the active ones left. With two active frames, one passive participant
  // that was mixed before and one that was not, the former takes the third place.
  for (auto& [frame, participant] : passiveWasMixedList) {
    if (mixList.size() < maxAudioFrameCounter + mixListStartSize) {
      mixList.push_back(frame);
      mixParticipantList[frame->id_] = participant;
    } else {
      _audioFramePool->PushMemory(frame);
    }
  }
  for (auto& [frame, participant] : passiveWasNotMixedList) {
    if (mixList.size() < maxAudioFrameCounter + mixListStartSize) {
      mixList.push_back(frame);
      mixParticipantList[frame->id_] = participant;
    } else {
      _audioFramePool->PushMemory(frame);
    }
  }
  // The difference is zero or negative and wraps in size_t, but the sum comes out right: 3 + (0 -
  // 2) leaves 1.
  maxAudioFrameCounter += mixListStartSize - mixList.size();
}

// Anonymous participants bypass the selection: they take none of the limited places, are not
// ranked and get no ramps.
void AudioConferenceMixerImpl::GetAdditionalAudio(AudioFrameList& additionalFramesList) {
  for (MixerParticipant* participant : _additionalParticipantList) {
    AudioFrame* audioFrame = nullptr;
    if (_audioFramePool->PopMemory(audioFrame) == -1) {
      Trace::Add(kTraceMemory, kTraceAudioMixS, _id, "failed PopMemory() call");
      return;
    }
    audioFrame->sample_rate_hz_ = _outputFrequency;
    if (participant->GetAudioFrame(_id, *audioFrame) != 0) {
      Trace::Add(kTraceWarning, kTraceAudioMixS, _id, "failed to GetAudioFrame() from participant");
      _audioFramePool->PushMemory(audioFrame);
      continue;
    }
    // A frame without samples has nothing to add and goes straight back to the pool.
    if (audioFrame->samples_per_channel_ == 0) {
      _audioFramePool->PushMemory(audioFrame);
      continue;
    }
    additionalFramesList.push_back(audioFrame);
  }
}

void AudioConferenceMixerImpl::UpdateMixedStatus(std::map<int, MixerParticipant*>& mixedParticipantsMap) {
  for (MixerParticipant* participant : _participantList) {
    bool isMixed = false;
    for (auto& entry : mixedParticipantsMap) {
      // Matches by participant, not by frame id, so the result does not depend on what id a frame
      // carries.
      if (entry.second == participant) {
        isMixed = true;
        break;
      }
    }
    // Written for the unmixed as well: clearing the flag is what makes a returning participant
    // fade in again.
    participant->_mixHistory->SetIsMixed(isMixed);
  }
}

void AudioConferenceMixerImpl::ClearAudioFrameList(AudioFrameList& audioFrameList) {
  for (AudioFrame* frame : audioFrameList) _audioFramePool->PushMemory(frame);
  // The pointers must go too, since the pool may hand the same frames out again.
  audioFrameList.clear();
}

void AudioConferenceMixerImpl::UpdateVADPositiveParticipants(AudioFrameList& mixList) {
  for (AudioFrame* frame : mixList) {
    StoreEnergy(*frame);
    if (frame->vad_activity_ == AudioFrame::kVadActive &&
        _scratchVadPositiveParticipantsAmount < kMaximumAmountOfMixedParticipants) {
      SetParticipantStatistics(&_scratchVadPositiveParticipants[_scratchVadPositiveParticipantsAmount], *frame);
      _scratchVadPositiveParticipantsAmount++;
    }
  }
}

int32_t AudioConferenceMixerImpl::MixFromList(AudioFrame& mixedAudio, const AudioFrameList& audioFrameList) {
  if (audioFrameList.empty()) return 0;
  uint32_t position = 0;
  // LimitMixedAudio tests the same count, so a frame copied at full level here is not doubled
  // there. Change the two conditions together.
  if (_numMixedParticipants == 1 && audioFrameList.size() == 1) {
    // One talker passes unchanged: no halving, no limiter.
    AudioFrame* frame = audioFrameList.front();
    mixedAudio.timestamp_ = frame->timestamp_;
    mixedAudio.samples_per_channel_ = frame->samples_per_channel_;
    // The copy below takes its size from the channel count of the mix, so a mono frame must be
    // widened first.
    if (mixedAudio.num_channels_ > frame->num_channels_) AudioFrameOperations::MonoToStereo(frame);
    std::memcpy(mixedAudio.data_, frame->data_,
                sizeof(int16_t) * frame->samples_per_channel_ * mixedAudio.num_channels_);
    mixedAudio.vad_activity_ = frame->vad_activity_;
    mixedAudio.speech_type_ = frame->speech_type_;
    SetParticipantStatistics(&_scratchMixedParticipants[0], *frame);
    return 0;
  }
  for (AudioFrame* frame : audioFrameList) {
    if (position >= kMaximumAmountOfMixedParticipants) {
      Trace::Add(kTraceMemory, kTraceAudioMixS, _id,
                 "Trying to mix more than max amount of mixed participants:%d!", kMaximumAmountOfMixedParticipants);
      // Starting over at 0 keeps the index inside the scratch array. The extra frame is still
      // mixed, but its statistics replace an earlier entry.
      position = 0;
    }
    MixFrames(&mixedAudio, frame);
    SetParticipantStatistics(&_scratchMixedParticipants[position], *frame);
    position++;
  }
  return 0;
}

int32_t AudioConferenceMixerImpl::MixAnonomouslyFromList(AudioFrame& mixedAudio,
                                                         const AudioFrameList& audioFrameList) {
  if (audioFrameList.empty()) return 0;
  if (_numMixedParticipants == 1) {
    AudioFrame* frame = audioFrameList.front();
    if (mixedAudio.num_channels_ > frame->num_channels_) AudioFrameOperations::MonoToStereo(frame);
    mixedAudio.samples_per_channel_ = frame->samples_per_channel_;
    std::memcpy(mixedAudio.data_, frame->data_,
                sizeof(int16_t) * frame->samples_per_channel_ * mixedAudio.num_channels_);
    return 0;
  }
  for (AudioFrame* frame : audioFrameList) MixFrames(&mixedAudio, frame);
  return 0;
}

// Limits the half-level sum, then restores the level by adding the mix to itself. The doubling
// happens even after a limiter error, so the volume does not drop to half for that block.
bool AudioConferenceMixerImpl::LimitMixedAudio(AudioFrame& mixedAudio) {
  if (_numMixedParticipants == 1) return true;
  const int error = _limiter->ProcessStream(&mixedAudio);
  // The frames were halved before mixing: double the limited sum back.
  AddFrame(mixedAudio, mixedAudio);
  if (error != AudioProcessing::kNoError) {
    Trace::Add(kTraceError, kTraceAudioMixS, _id, "Error from AudioProcessing: %d", error);
    return false;
  }
  return true;
}

}  // namespace ostra
