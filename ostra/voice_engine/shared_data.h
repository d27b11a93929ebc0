// The engine-wide state every sub-interface and channel uses: the channel
// table, the last error, the audio device and processing modules, the two
// mixers and the module process thread. Built and torn down on the thread
// that creates and releases the engine; its fields are changed under the API
// lock by the base API and read by the audio threads through the mixers.
#pragma once

#include <cstdint>

#include "ostra/system_wrappers/trace.h"
#include "ostra/voice_engine/channel_manager.h"
#include "ostra/voice_engine/statistics.h"

namespace ostra {

class AudioDeviceModule;
class AudioProcessing;
class CriticalSectionWrapper;
class OutputMixer;
class ProcessThread;
class TransmitMixer;

class SharedData {
 public:
  uint32_t instance_id() const { return _instanceId; }
  Statistics& statistics() { return _engineStatistics; }
  ChannelManager& channel_manager() { return _channelManager; }
  AudioDeviceModule* audio_device() { return _audioDevicePtr; }
  // Adds a reference to the new module and releases the old one.
  void set_audio_device(AudioDeviceModule* audio_device);
  AudioProcessing* audio_processing() { return _audioProcessingModulePtr; }
  // Stores the module and hands it to both mixers. The engine deletes a
  // module it made itself once it is replaced; one the client supplied
  // (owned false) stays the client's.
  void set_audio_processing(AudioProcessing* audio_processing, bool owned = true);
  TransmitMixer* transmit_mixer() { return _transmitMixerPtr; }
  OutputMixer* output_mixer() { return _outputMixerPtr; }
  CriticalSectionWrapper* crit_sec() { return _apiCritPtr; }
  bool ext_recording() const { return _externalRecording; }
  void set_ext_recording(bool value) { _externalRecording = value; }
  bool ext_playout() const { return _externalPlayout; }
  void set_ext_playout(bool value) { _externalPlayout = value; }
  ProcessThread* process_thread() { return _moduleProcessThreadPtr; }
  int32_t audio_device_layer() const { return _audioDeviceLayer; }
  void set_audio_device_layer(int32_t layer) { _audioDeviceLayer = layer; }

  uint16_t NumOfSendingChannels();

  void SetLastError(int32_t error) const;
  void SetLastError(int32_t error, TraceLevel level) const;
  void SetLastError(int32_t error, TraceLevel level, const char* msg) const;

 protected:
  SharedData();
  virtual ~SharedData();

 private:
  const uint32_t _instanceId;
  CriticalSectionWrapper* _apiCritPtr;
  ChannelManager _channelManager;
  Statistics _engineStatistics;
  AudioDeviceModule* _audioDevicePtr = nullptr;
  OutputMixer* _outputMixerPtr = nullptr;
  TransmitMixer* _transmitMixerPtr = nullptr;
  AudioProcessing* _audioProcessingModulePtr = nullptr;
  bool _audioProcessingOwned = false;
  ProcessThread* _moduleProcessThreadPtr;
  bool _externalRecording = false;
  bool _externalPlayout = false;
  int32_t _audioDeviceLayer = 0;
};

}  // namespace ostra
