/*
 * Mutes the audio device or the sent audio and reports speech levels. Each method traces the call,
 * checks that the engine is initialized, then forwards to the audio device, a mixer or a single
 * channel. For methods that take a channel, -1 selects the mixer in place of one channel. When a
 * device call fails, the method records the error in the shared data and returns -1.
 */
#include "ostra/voice_engine/voe_volume_control_impl.h"

#include "ostra/modules/audio_device/audio_device.h"
#include "ostra/voice_engine/channel.h"
#include "ostra/voice_engine/output_mixer.h"
#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/transmit_mixer.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

// Expands to code that uses shared_, so it works just inside members of this class. It runs ahead
// of VOE_CHECK_INIT in each method, so calls on an uninitialized engine are traced too. The -1
// makes the trace id one without a channel: the low bits become 99.
#define VOE_VOLUME_TRACE(...) Trace::Add(kTraceApiCall, kTraceVoice, VoEId(shared_->instance_id(), -1), __VA_ARGS__)

VoEVolumeControlImpl::VoEVolumeControlImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEVolumeControlImpl::VoEVolumeControlImpl() - ctor");
}

// The trace needs shared_ to be still alive. The engine ensures this by having SharedData as its
// first base, destroyed after this one.
VoEVolumeControlImpl::~VoEVolumeControlImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEVolumeControlImpl::~VoEVolumeControlImpl() - dtor");
}

// Acts on the device's speaker, not on a channel or on the mixed audio inside the engine.
int VoEVolumeControlImpl::SetSystemOutputMute(bool enable) {
  VOE_VOLUME_TRACE("SetSystemOutputMute(enabled=%d)", enable);
  VOE_CHECK_INIT(shared_);
  if (shared_->audio_device()->SetSpeakerMute(enable) != 0) {
    shared_->SetLastError(VE_CANNOT_ACCESS_MUTE, kTraceError, "SpeakerMute() unable to Set speaker mute");
    return -1;
  }
  return 0;
}

int VoEVolumeControlImpl::GetSystemOutputMute(bool& enabled) {
  VOE_VOLUME_TRACE("GetSystemOutputMute(enabled=?)");
  VOE_CHECK_INIT(shared_);
  // The device writes the state straight into the caller's variable. A nonzero result returns
  // before the trace below, so that trace never reports a state from a failed read.
  if (shared_->audio_device()->SpeakerMute(&enabled) != 0) {
    shared_->SetLastError(VE_CANNOT_ACCESS_MUTE, kTraceError, "SpeakerMute() unable to get speaker mute state");
    return -1;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetSystemOutputMute() => %d", enabled);
  return 0;
}

// Mutes what is sent, either for one channel or, with -1, in the transmit mixer.
// SetSystemInputMute works on the device's microphone instead.
int VoEVolumeControlImpl::SetInputMute(int channel, bool enable) {
  VOE_VOLUME_TRACE("SetInputMute(channel=%d, enable=%d)", channel, enable);
  VOE_CHECK_INIT(shared_);
  // This test must precede the channel lookup, because -1 is a selector here and not the id of a
  // channel.
  if (channel == -1) {
    shared_->transmit_mixer()->SetMute(enable);
    return 0;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "SetInputMute() failed to locate channel");
  // channelPtr is declared by VOE_LOCATE_CHANNEL above. The channel's own result becomes the
  // result of this call.
  return channelPtr->SetMute(enable);
}

// Reads the same place SetInputMute writes for the given id. A mute set with -1 is therefore read
// back with -1; asking for a channel returns that channel's own flag.
int VoEVolumeControlImpl::GetInputMute(int channel, bool& enabled) {
  VOE_VOLUME_TRACE("GetInputMute(channel=%d)", channel);
  VOE_CHECK_INIT(shared_);
  if (channel == -1) {
    enabled = shared_->transmit_mixer()->Mute();
  } else {
    // The macro stands inside the else block, so channelPtr exists just there and the mixer path
    // needs no channel.
    VOE_LOCATE_CHANNEL(shared_, channel, nullptr);
    enabled = channelPtr->Mute();
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetInputMute() => enabled = %d",
             static_cast<int>(enabled));
  return 0;
}

int VoEVolumeControlImpl::SetSystemInputMute(bool enable) {
  VOE_VOLUME_TRACE("SetSystemInputMute(enabled=%d)", enable);
  VOE_CHECK_INIT(shared_);
  // Goes to the microphone of the audio device, independent of the flags kept by the transmit
  // mixer and the channels.
  if (shared_->audio_device()->SetMicrophoneMute(enable) != 0) {
    shared_->SetLastError(VE_CANNOT_ACCESS_MUTE, kTraceError, "MicrophoneMute() unable to set microphone mute state");
    return -1;
  }
  return 0;
}

int VoEVolumeControlImpl::GetSystemInputMute(bool& enabled) {
  VOE_VOLUME_TRACE("GetSystemInputMute(enabled=?)");
  VOE_CHECK_INIT(shared_);
  // As with the speaker, the value is filled in by the device and is traced after a successful
  // read only.
  if (shared_->audio_device()->MicrophoneMute(&enabled) != 0) {
    shared_->SetLastError(VE_CANNOT_ACCESS_MUTE, kTraceError, "MicrophoneMute() unable to get microphone mute state");
    return -1;
  }
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetSystemInputMute() => %d", enabled);
  return 0;
}

// The level comes from the transmit mixer, so it describes the input as a whole; that is why there
// is no channel parameter.
int VoEVolumeControlImpl::GetSpeechInputLevel(unsigned int& level) {
  VOE_VOLUME_TRACE("GetSpeechInputLevel()");
  VOE_CHECK_INIT(shared_);
  level = shared_->transmit_mixer()->AudioLevel();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetSpeechInputLevel() => %d", level);
  return 0;
}

// With -1 the level of the mixed output is reported, otherwise that of one channel before the
// caller's variable is filled.
int VoEVolumeControlImpl::GetSpeechOutputLevel(int channel, unsigned int& level) {
  VOE_VOLUME_TRACE("GetSpeechOutputLevel(channel=%d, level=?)", channel);
  VOE_CHECK_INIT(shared_);
  if (channel == -1) {
    // Starting at 0 gives the caller a defined level even if the mixer returns an error without
    // writing one. The level is assigned in either case, so the result has to be checked.
    uint32_t value = 0;
    const int result = shared_->output_mixer()->GetSpeechOutputLevel(value);
    level = value;
    return result;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "GetSpeechOutputLevel() failed to locate channel");
  uint32_t value = 0;
  channelPtr->GetSpeechOutputLevel(value);
  level = value;
  return 0;
}

int VoEVolumeControlImpl::GetSpeechInputLevelFullRange(unsigned int& level) {
  VOE_VOLUME_TRACE("GetSpeechInputLevelFullRange(level=?)");
  VOE_CHECK_INIT(shared_);
  // Same path as GetSpeechInputLevel, but asks the mixer for its full-range value. The two scales
  // should not be mixed in one comparison.
  level = shared_->transmit_mixer()->AudioLevelFullRange();
  Trace::Add(kTraceStateInfo, kTraceVoice, VoEId(shared_->instance_id(), -1), "GetSpeechInputLevelFullRange() => %d",
             level);
  return 0;
}

// Full-range counterpart of GetSpeechOutputLevel, with the same meaning of -1 and the same split
// between mixer and channel. A change to one of them usually belongs in the other.
int VoEVolumeControlImpl::GetSpeechOutputLevelFullRange(int channel, unsigned int& level) {
  VOE_VOLUME_TRACE("GetSpeechOutputLevelFullRange(channel=%d, level=?)", channel);
  VOE_CHECK_INIT(shared_);
  if (channel == -1) {
    uint32_t value = 0;
    const int result = shared_->output_mixer()->GetSpeechOutputLevelFullRange(value);
    level = value;
    return result;
  }
  VOE_LOCATE_CHANNEL(shared_, channel, "GetSpeechOutputLevelFullRange() failed to locate channel");
  uint32_t value = 0;
  channelPtr->GetSpeechOutputLevelFullRange(value);
  level = value;
  return 0;
}

}  // namespace ostra
