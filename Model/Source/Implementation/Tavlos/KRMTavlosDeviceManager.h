// The call's device manager: the base device watcher, and the camera
// capturer for whatever device is asked for.
//
// Signalling thread only.
#pragma once

#include "libdrellmobile/media/devicemanager.h"

class KRMTavlosDeviceManager : public corvid::DeviceManager {
 public:
  KRMTavlosDeviceManager();
  corvid::VideoCapturer* CreateVideoCapturer(const corvid::Device& device) override;
};
