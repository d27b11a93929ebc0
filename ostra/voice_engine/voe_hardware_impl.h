// The engine's implementation of the hardware sub-interface. Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_hardware.h"

namespace ostra {

class SharedData;

class VoEHardwareImpl : public VoEHardware {
 public:
  int GetNumOfRecordingDevices(int& devices) override;
  int GetNumOfPlayoutDevices(int& devices) override;
  int GetRecordingDeviceName(int index, char strNameUTF8[128], char strGuidUTF8[128]) override;
  int GetPlayoutDeviceName(int index, char strNameUTF8[128], char strGuidUTF8[128]) override;
  int GetRecordingDeviceStatus(bool& isAvailable) override;
  int GetPlayoutDeviceStatus(bool& isAvailable) override;
  int SetRecordingDevice(int index, StereoChannel recordingChannel) override;
  int SetPlayoutDevice(int index) override;
  int SetAudioDeviceLayer(AudioLayer audioLayer) override;
  int GetAudioDeviceLayer(AudioLayer& audioLayer) override;
  int GetCPULoad(int& loadPercent) override;
  int GetSystemCPULoad(int& loadPercent) override;
  int ResetAudioDevice() override;
  int AudioDeviceControl(unsigned int par1, unsigned int par2, unsigned int par3) override;
  int SetLoudspeakerStatus(bool enable) override;
  int GetLoudspeakerStatus(bool& enabled) override;
  int SetRecordingSampleRate(unsigned int samples_per_sec) override;
  int RecordingSampleRate(unsigned int* samples_per_sec) const override;
  int SetPlayoutSampleRate(unsigned int samples_per_sec) override;
  int PlayoutSampleRate(unsigned int* samples_per_sec) const override;
  int EnableBuiltInAEC(bool enable) override;
  bool BuiltInAECIsEnabled() const override;

 protected:
  explicit VoEHardwareImpl(SharedData* shared);
  ~VoEHardwareImpl() override;

 private:
  SharedData* shared_;
};

}  // namespace ostra
