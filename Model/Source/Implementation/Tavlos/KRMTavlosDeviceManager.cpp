/*
 * The constructor hands the base class a plain watcher, and each capturer request ignores its
 * device argument.
 */
#include "Model/Source/Implementation/Tavlos/KRMTavlosDeviceManager.h"

#include "Model/Source/Implementation/Tavlos/KRMTavlosVideoCapturer.h"

KRMTavlosDeviceManager::KRMTavlosDeviceManager() { set_watcher(new corvid::DeviceWatcher()); }

corvid::VideoCapturer* KRMTavlosDeviceManager::CreateVideoCapturer(const corvid::Device&) {
  return new KRMTavlosVideoCapturer();
}
