#include "ostra/modules/audio_device/audio_device_utility.h"

#include "ostra/system_wrappers/critical_section_wrapper.h"
#include "ostra/system_wrappers/trace.h"

namespace ostra {

AudioDeviceUtilityLinux::AudioDeviceUtilityLinux(int32_t id)
    : critSect_(*CriticalSectionWrapper::CreateCriticalSection()), id_(id) {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s created", "AudioDeviceUtilityLinux");
}

AudioDeviceUtilityLinux::~AudioDeviceUtilityLinux() {
  Trace::Add(kTraceMemory, kTraceAudioDevice, id_, "%s destroyed", "~AudioDeviceUtilityLinux");
  delete &critSect_;
}

int32_t AudioDeviceUtilityLinux::Init() {
  Trace::Add(kTraceModuleCall, kTraceAudioDevice, id_, "%s", "Init");
  Trace::Add(kTraceStateInfo, kTraceAudioDevice, id_, "  OS info: %s", "Linux");
  return 0;
}

}  // namespace ostra
