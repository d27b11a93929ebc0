// The conference mixer's receivers, participant lists and mixing frequency:
// registration calls from any thread, under the callback and processing locks.
#include <algorithm>

#include "ostra/modules/audio_conference_mixer/audio_conference_mixer_impl.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

// Holds one receiver at a time: a second registration gets -1, even for the same object, until
// UnRegisterMixedStreamCallback clears the pointer. Only the address is kept, so the receiver has
// to stay alive while registered.
int32_t AudioConferenceMixerImpl::RegisterMixedStreamCallback(AudioMixerOutputReceiver& receiver) {
  CriticalSectionScoped cs(_cbCrit);
  if (_mixReceiver != nullptr) return -1;
  _mixReceiver = &receiver;
  return 0;
}

int32_t AudioConferenceMixerImpl::UnRegisterMixedStreamCallback() {
  CriticalSectionScoped cs(_cbCrit);
  if (_mixReceiver == nullptr) return -1;
  _mixReceiver = nullptr;
  return 0;
}

// Stores the receiver under _cbCrit, then the interval and the enabled flag under _crit, taking
// the locks one after the other and never nested. The pointer is in place before _mixerStatusCb
// turns true, so a set flag implies a receiver.
int32_t AudioConferenceMixerImpl::RegisterMixerStatusCallback(AudioMixerStatusReceiver& mixerStatusCallback,
                                                              const uint32_t amountOf10MsBetweenCallbacks) {
  if (amountOf10MsBetweenCallbacks == 0) {
    Trace::Add(kTraceWarning, kTraceAudioMixS, _id, "amountOf10MsBetweenCallbacks(%d) needs to be larger than 0",
               amountOf10MsBetweenCallbacks);
    return -1;
  }
  {
    CriticalSectionScoped cs(_cbCrit);
    if (_mixerStatusCallback != nullptr) {
      Trace::Add(kTraceWarning, kTraceAudioMixS, _id, "Mixer status callback already registered");
      return -1;
    }
    _mixerStatusCallback = &mixerStatusCallback;
  }
  {
    CriticalSectionScoped cs(_crit);
    _amountOf10MsBetweenCallbacks = amountOf10MsBetweenCallbacks;
    // Starts the countdown at zero rather than at a full interval, dropping any value left by an
    // earlier registration.
    _amountOf10MsUntilNextCallback = 0;
    _mixerStatusCb = true;
  }
  return 0;
}

// Undoes the registration in the opposite order: the flag falls first and the pointer after it.
// Until the pointer is cleared, a new registration is still refused with -1.
int32_t AudioConferenceMixerImpl::UnRegisterMixerStatusCallback() {
  {
    CriticalSectionScoped cs(_crit);
    if (!_mixerStatusCb) {
      Trace::Add(kTraceWarning, kTraceAudioMixS, _id, "Mixer status callback not registered");
      return -1;
    }
    _mixerStatusCb = false;
  }
  {
    CriticalSectionScoped cs(_cbCrit);
    _mixerStatusCallback = nullptr;
  }
  return 0;
}

// Puts the participant in _participantList or takes it out, then stores the new count of mixed
// participants. Asking for the state it already has changes nothing and returns -1.
int32_t AudioConferenceMixerImpl::SetMixabilityStatus(MixerParticipant& participant, const bool mixable) {
  // An anonymous participant sits in _additionalParticipantList, where the removal below would not
  // find it. This call first moves it back to _participantList; for one that is not anonymous it
  // does nothing.
  if (!mixable) SetAnonymousMixabilityStatus(participant, false);
  size_t numMixedParticipants;
  {
    CriticalSectionScoped cs(_cbCrit);
    const bool isMixed = IsParticipantInList(participant, _participantList);
    if (isMixed == mixable) {
      Trace::Add(kTraceWarning, kTraceAudioMixS, _id, "Mixable is aready %s", isMixed ? "ON" : "off");
      return -1;
    }
    const bool success = mixable ? AddParticipantToList(participant, _participantList)
                                 : RemoveParticipantFromList(participant, _participantList);
    if (!success) {
      Trace::Add(kTraceError, kTraceAudioMixS, _id, "failed to %s participant", mixable ? "add" : "remove");
      return -1;
    }
    // The cap applies to the ordinary list alone, and anonymous participants are counted on top of
    // it. If the cap were 3, five ordinary and two anonymous participants would give min(5, 3) + 2
    // = 5.
    const size_t numMixedNonAnonymous =
        std::min<size_t>(_participantList.size(), kMaximumAmountOfMixedParticipants);
    numMixedParticipants = numMixedNonAnonymous + _additionalParticipantList.size();
  }
  // _cbCrit was released at the end of the block above, so the count travels in a local variable
  // and the two locks are not held together.
  CriticalSectionScoped cs(_crit);
  _numMixedParticipants = numMixedParticipants;
  return 0;
}

int32_t AudioConferenceMixerImpl::MixabilityStatus(MixerParticipant& participant, bool& mixable) {
  CriticalSectionScoped cs(_cbCrit);
  mixable = IsParticipantInList(participant, _participantList);
  return 0;
}

// Moves a participant between the two lists under one hold of _cbCrit, so others who take that
// lock don't see it halfway. Becoming anonymous requires being in _participantList already;
// otherwise the result is -1.
int32_t AudioConferenceMixerImpl::SetAnonymousMixabilityStatus(MixerParticipant& participant, const bool anonymous) {
  CriticalSectionScoped cs(_cbCrit);
  if (IsParticipantInList(participant, _additionalParticipantList)) {
    if (anonymous) return 0;
    if (!RemoveParticipantFromList(participant, _additionalParticipantList)) {
      Trace::Add(kTraceError, kTraceAudioMixS, _id, "unable to remove participant from anonymous list");
      return -1;
    }
    return AddParticipantToList(participant, _participantList) ? 0 : -1;
  }
  // Not anonymous and not asked to be: this succeeds even for a participant in neither list, which
  // SetMixabilityStatus relies on when it switches one off.
  if (!anonymous) return 0;
  if (!RemoveParticipantFromList(participant, _participantList)) {
    Trace::Add(kTraceWarning, kTraceAudioMixS, _id,
               "participant must be registered before turning it into anonymous");
    return -1;
  }
  return AddParticipantToList(participant, _additionalParticipantList) ? 0 : -1;
}

int32_t AudioConferenceMixerImpl::AnonymousMixabilityStatus(MixerParticipant& participant, bool& mixable) {
  CriticalSectionScoped cs(_cbCrit);
  mixable = IsParticipantInList(participant, _additionalParticipantList);
  return 0;
}

// 12000 and 24000 are not kept as such but replaced by kWbInHz and kSwbInHz before the check. Any
// other value outside the four accepted ones returns -1 and leaves the earlier minimum in force.
int32_t AudioConferenceMixerImpl::SetMinimumMixingFrequency(Frequency freq) {
  if (freq == 12000) {
    freq = kWbInHz;
  } else if (freq == 24000) {
    freq = kSwbInHz;
  }
  if (freq == kNbInHz || freq == kWbInHz || freq == kSwbInHz || freq == kLowestPossible) {
    _minimumMixingFreq = freq;
    return 0;
  }
  Trace::Add(kTraceError, kTraceAudioMixS, _id, "SetMinimumMixingFrequency incorrect frequency: %i",
             static_cast<int>(freq));
  return -1;
}

// Compares addresses, so a participant is identified by its object and not by its contents. Takes
// no lock itself; the callers here hold _cbCrit.
bool AudioConferenceMixerImpl::IsParticipantInList(MixerParticipant& participant,
                                                   const MixerParticipantList& participantList) const {
  return std::find(participantList.begin(), participantList.end(), &participant) != participantList.end();
}

// Appends without looking for a duplicate, and has no failure result; SetMixabilityStatus searches
// the list before calling.
bool AudioConferenceMixerImpl::AddParticipantToList(MixerParticipant& participant,
                                                    MixerParticipantList& participantList) {
  participantList.push_back(&participant);
  // Clearing the history on both adding and removing means that a participant changing lists
  // starts there as not mixed.
  participant._mixHistory->ResetMixedStatus();
  return true;
}

bool AudioConferenceMixerImpl::RemoveParticipantFromList(MixerParticipant& participant,
                                                         MixerParticipantList& participantList) {
  auto it = std::find(participantList.begin(), participantList.end(), &participant);
  if (it == participantList.end()) return false;
  participantList.erase(it);
  participant._mixHistory->ResetMixedStatus();
  return true;
}

}  // namespace ostra
