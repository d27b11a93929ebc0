// The devices the channel manager asks about: the microphone and speaker of
// the audio session's route (what the voice engine's device module opens:
// the ALSA default device or the synthetic one), one camera, per-device
// maximum capture formats, and the capturers a subclass creates.
//
// Signalling thread only.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "libdrellmobile/base/sigslot.h"
#include "libdrellmobile/media/videoformat.h"

namespace corvid {

class VideoCapturer;

struct Device {
  Device() {}
  Device(const std::string& name, const std::string& id) : name(name), id(id) {}
  Device(const std::string& name, int id) : name(name), id(std::to_string(id)) {}
  bool operator==(const Device& o) const { return name == o.name && id == o.id; }

  std::string name;
  std::string id;
};

// Watches for devices coming and going; this base never reports any.
class DeviceWatcher {
 public:
  virtual ~DeviceWatcher() {}
  virtual bool Start() { return true; }
  virtual void Stop() {}
};

class DeviceManagerInterface {
 public:
  virtual ~DeviceManagerInterface() {}
  virtual bool Init() = 0;
  virtual void Terminate() = 0;
  virtual int GetCapabilities() = 0;
  virtual bool GetAudioInputDevices(std::vector<Device>* devices) = 0;
  virtual bool GetAudioOutputDevices(std::vector<Device>* devices) = 0;
  virtual bool GetAudioInputDevice(const std::string& name, Device* out) = 0;
  virtual bool GetAudioOutputDevice(const std::string& name, Device* out) = 0;
  virtual bool GetVideoCaptureDevices(std::vector<Device>* devices) = 0;
  virtual bool GetVideoCaptureDevice(const std::string& name, Device* out) = 0;
  virtual void SetVideoCaptureDeviceMaxFormat(const std::string& pattern, const VideoFormat& max_format) = 0;
  virtual void ClearVideoCaptureDeviceMaxFormat(const std::string& pattern) = 0;
  // A new capturer owned by the caller, or null.
  virtual VideoCapturer* CreateVideoCapturer(const Device& device) = 0;
  virtual bool GetWindows(std::vector<Device>* windows) = 0;
  virtual VideoCapturer* CreateWindowCapturer(const std::string& window_id) = 0;
  virtual bool GetDesktops(std::vector<Device>* desktops) = 0;
  virtual VideoCapturer* CreateDesktopCapturer(const std::string& desktop_id) = 0;

  // Never raised in this system; the channel manager repeats it.
  sigslot::signal0<> SignalDevicesChange;
};

class DeviceManager : public DeviceManagerInterface {
 public:
  // The fixed camera.
  static constexpr char kCameraName[] = "camera";

  DeviceManager();
  ~DeviceManager() override;

  bool Init() override;
  void Terminate() override;
  bool initialized() const { return initialized_; }
  int GetCapabilities() override;
  bool GetAudioInputDevices(std::vector<Device>* devices) override;
  bool GetAudioOutputDevices(std::vector<Device>* devices) override;
  bool GetAudioInputDevice(const std::string& name, Device* out) override;
  bool GetAudioOutputDevice(const std::string& name, Device* out) override;
  bool GetVideoCaptureDevices(std::vector<Device>* devices) override;
  bool GetVideoCaptureDevice(const std::string& name, Device* out) override;
  void SetVideoCaptureDeviceMaxFormat(const std::string& pattern, const VideoFormat& max_format) override;
  void ClearVideoCaptureDeviceMaxFormat(const std::string& pattern) override;
  VideoCapturer* CreateVideoCapturer(const Device& device) override;
  bool GetWindows(std::vector<Device>* windows) override;
  VideoCapturer* CreateWindowCapturer(const std::string& window_id) override;
  bool GetDesktops(std::vector<Device>* desktops) override;
  VideoCapturer* CreateDesktopCapturer(const std::string& desktop_id) override;

  virtual bool GetAudioDevices(bool input, std::vector<Device>* devices);
  virtual bool GetAudioDevice(bool input, const std::string& name, Device* out);
  virtual bool GetDefaultVideoCaptureDevice(Device* device);
  virtual bool GetMaxFormat(const Device& device, VideoFormat* video_format) const;

 protected:
  // Takes the watcher, replacing (and deleting) any earlier one.
  void set_watcher(DeviceWatcher* watcher) { watcher_.reset(watcher); }

 private:
  bool initialized_;
  std::map<std::string, VideoFormat> max_formats_;
  std::unique_ptr<DeviceWatcher> watcher_;
};

}  // namespace corvid
