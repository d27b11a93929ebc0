// The platform's audio utility beside its device: Linux's and the dummy one.
// Owned by the audio device module; used on its callers' threads.
#pragma once

#include <cstdint>

namespace ostra {

class CriticalSectionWrapper;

class AudioDeviceUtility {
 public:
  virtual int32_t Init() = 0;
  virtual ~AudioDeviceUtility() = default;
};

class AudioDeviceUtilityLinux : public AudioDeviceUtility {
 public:
  explicit AudioDeviceUtilityLinux(int32_t id);
  ~AudioDeviceUtilityLinux() override;
  int32_t Init() override;

 private:
  CriticalSectionWrapper& critSect_;
  int32_t id_;
};

class AudioDeviceUtilityDummy : public AudioDeviceUtility {
 public:
  int32_t Init() override { return 0; }
};

}  // namespace ostra
