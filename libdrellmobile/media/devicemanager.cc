#include "libdrellmobile/media/devicemanager.h"

#include "Platform/Audio/AudioSession.h"
#include "libdrellmobile/base/fileutils.h"
#include "libdrellmobile/base/pathutils.h"
#include "libdrellmobile/base/stringutils.h"
#include "libdrellmobile/media/mediaengine.h"
#include "libdrellmobile/media/videocapturer.h"

namespace corvid {

namespace {

constexpr char kCameraId[] = "1";
// The default device asked for by an empty name.
constexpr char kDefaultDeviceId[] = "-1";
constexpr char kVideoFilePrefix[] = "video-file:";

}  // namespace

DeviceManager::DeviceManager() : initialized_(false) {}

DeviceManager::~DeviceManager() {
  if (initialized_) Terminate();
}

bool DeviceManager::Init() {
  if (initialized_) return true;
  // Without a watcher nothing can change under us: nothing to start.
  if (watcher_ && !watcher_->Start()) return false;
  initialized_ = true;
  return true;
}

void DeviceManager::Terminate() {
  if (!initialized_) return;
  if (watcher_) watcher_->Stop();
  initialized_ = false;
}

int DeviceManager::GetCapabilities() {
  std::vector<Device> devices;
  int caps = VIDEO_RECV;
  if (GetAudioInputDevices(&devices) && !devices.empty()) caps |= AUDIO_SEND;
  if (GetAudioOutputDevices(&devices) && !devices.empty()) caps |= AUDIO_RECV;
  if (GetVideoCaptureDevices(&devices) && !devices.empty()) caps |= VIDEO_SEND;
  return caps;
}

bool DeviceManager::GetAudioInputDevices(std::vector<Device>* devices) { return GetAudioDevices(true, devices); }

bool DeviceManager::GetAudioOutputDevices(std::vector<Device>* devices) { return GetAudioDevices(false, devices); }

bool DeviceManager::GetAudioInputDevice(const std::string& name, Device* out) {
  return GetAudioDevice(true, name, out);
}

bool DeviceManager::GetAudioOutputDevice(const std::string& name, Device* out) {
  return GetAudioDevice(false, name, out);
}

bool DeviceManager::GetAudioDevices(bool input, std::vector<Device>* devices) {
  devices->clear();
  // The voice engine's device module opens what the audio session routes
  // to (the sound card's default device, or the synthetic one), one port
  // each way; its index is the device id.
  const plat::AudioRoute route = plat::AudioSession::sharedInstance().currentRoute();
  const std::vector<plat::AudioPort>& ports = input ? route.inputs : route.outputs;
  for (size_t i = 0; i < ports.size(); ++i) devices->push_back(Device(ports[i].portName, static_cast<int>(i)));
  return true;
}

bool DeviceManager::GetAudioDevice(bool input, const std::string& name, Device* out) {
  if (name.empty()) {
    *out = Device(name, kDefaultDeviceId);
    return true;
  }
  std::vector<Device> devices;
  GetAudioDevices(input, &devices);
  for (const Device& d : devices) {
    if (d.name == name) {
      *out = d;
      return true;
    }
  }
  return false;
}

bool DeviceManager::GetVideoCaptureDevices(std::vector<Device>* devices) {
  devices->clear();
  devices->push_back(Device(kCameraName, kCameraId));
  return true;
}

bool DeviceManager::GetDefaultVideoCaptureDevice(Device* device) {
  std::vector<Device> devices;
  if (!GetVideoCaptureDevices(&devices) || devices.empty()) return false;
  *device = devices.front();
  return true;
}

bool DeviceManager::GetVideoCaptureDevice(const std::string& name, Device* out) {
  if (name.empty()) return GetDefaultVideoCaptureDevice(out);
  std::vector<Device> devices;
  GetVideoCaptureDevices(&devices);
  for (const Device& d : devices) {
    if (d.name == name) {
      *out = d;
      return true;
    }
  }
  if (drell_base::Filesystem::EnsureDefaultFilesystem()->IsFile(drell_base::Pathname(name))) {
    *out = Device(name, kVideoFilePrefix + name);
    return true;
  }
  return false;
}

void DeviceManager::SetVideoCaptureDeviceMaxFormat(const std::string& pattern, const VideoFormat& max_format) {
  max_formats_[pattern] = max_format;
}

void DeviceManager::ClearVideoCaptureDeviceMaxFormat(const std::string& pattern) { max_formats_.erase(pattern); }

bool DeviceManager::GetMaxFormat(const Device& device, VideoFormat* video_format) const {
  for (const auto& [pattern, format] : max_formats_) {
    if (drell_base::string_match(device.name.c_str(), pattern.c_str())) {
      *video_format = format;
      return true;
    }
  }
  *video_format = VideoFormat(640, 480, VideoFormat::FpsToInterval(30), kFourccI420);
  return true;
}

VideoCapturer* DeviceManager::CreateVideoCapturer(const Device&) { return nullptr; }

bool DeviceManager::GetWindows(std::vector<Device>*) { return false; }

VideoCapturer* DeviceManager::CreateWindowCapturer(const std::string&) { return nullptr; }

bool DeviceManager::GetDesktops(std::vector<Device>*) { return false; }

VideoCapturer* DeviceManager::CreateDesktopCapturer(const std::string&) { return nullptr; }

}  // namespace corvid
