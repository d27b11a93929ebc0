#include "ostra/voice_engine/channel_external_media.h"

#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/system_wrappers/critical_section_wrapper.h"

namespace ostra {
namespace voe {

ChannelExternalMedia::Hook* ChannelExternalMedia::HookFor(ProcessingTypes type) {
  return const_cast<Hook*>(static_cast<const ChannelExternalMedia*>(this)->HookFor(type));
}

const ChannelExternalMedia::Hook* ChannelExternalMedia::HookFor(ProcessingTypes type) const {
  switch (type) {
    case kPlaybackPerChannel:
      return &_playout;
    case kRecordingPerChannel:
      return &_recording;
    default:
      return nullptr;
  }
}

ChannelExternalMedia::Result ChannelExternalMedia::Register(ProcessingTypes type, VoEMediaProcess& processObject) {
  Hook* hook = HookFor(type);
  if (hook == nullptr) return Result::kNotPerChannel;
  CriticalSectionScoped cs(&_callbackCritSect);
  if (hook->process) return Result::kAlreadyRegistered;
  hook->process = &processObject;
  hook->active = true;
  return Result::kDone;
}

ChannelExternalMedia::Result ChannelExternalMedia::DeRegister(ProcessingTypes type) {
  Hook* hook = HookFor(type);
  if (hook == nullptr) return Result::kNotPerChannel;
  CriticalSectionScoped cs(&_callbackCritSect);
  if (!hook->process) return Result::kNotRegistered;
  hook->active = false;
  hook->process = nullptr;
  return Result::kDone;
}

bool ChannelExternalMedia::IsRegistered(ProcessingTypes type) const {
  const Hook* hook = HookFor(type);
  return hook && hook->active;
}

void ChannelExternalMedia::Process(ProcessingTypes type, AudioFrame& frame) {
  Hook* hook = HookFor(type);
  if (hook == nullptr || !hook->active) return;
  CriticalSectionScoped cs(&_callbackCritSect);
  if (hook->process) {
    hook->process->Process(_channelId, type, frame.data_, frame.samples_per_channel_, frame.sample_rate_hz_,
                           frame.num_channels_ == 2);
  }
}

}  // namespace voe
}  // namespace ostra
