// The engine's implementation of the volume-control sub-interface. Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_volume_control.h"

namespace ostra {

// A forward declaration suffices for the pointer member; the source file includes shared_data.h to
// use it.
class SharedData;

// The volume-control part of the engine object, built as one of its bases. It keeps no volume or
// mute state of its own: shared_ is its one member, and values live in the device, mixers and
// channels.
class VoEVolumeControlImpl : public VoEVolumeControl {
 public:
  int SetSpeakerVolume(unsigned int volume) override;
  int GetSpeakerVolume(unsigned int& volume) override;
  int SetSystemOutputMute(bool enable) override;
  int GetSystemOutputMute(bool& enabled) override;
  int SetMicVolume(unsigned int volume) override;
  int GetMicVolume(unsigned int& volume) override;
  // A channel of -1 means the transmit mixer.
  int SetInputMute(int channel, bool enable) override;
  int GetInputMute(int channel, bool& enabled) override;
  int SetSystemInputMute(bool enable) override;
  int GetSystemInputMute(bool& enabled) override;
  int GetSpeechInputLevel(unsigned int& level) override;
  int GetSpeechOutputLevel(int channel, unsigned int& level) override;
  int GetSpeechInputLevelFullRange(unsigned int& level) override;
  // A channel of -1 means the output mixer.
  int GetSpeechOutputLevelFullRange(int channel, unsigned int& level) override;
  int SetChannelOutputVolumeScaling(int channel, float scaling) override;
  int GetChannelOutputVolumeScaling(int channel, float& scaling) override;
  int SetOutputVolumePan(int channel, float left, float right) override;
  int GetOutputVolumePan(int channel, float& left, float& right) override;

 protected:
  explicit VoEVolumeControlImpl(SharedData* shared);
  ~VoEVolumeControlImpl() override;

 private:
  // Not owned; it points back at the engine's own SharedData base.
  SharedData* shared_;
};

}  // namespace ostra
