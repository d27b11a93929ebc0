// The engine's base sub-interface, and the audio device's transport and
// observer. API calls come from the client's thread and serialize on the
// engine's API lock; RecordedDataIsAvailable runs on the device's capture
// thread and NeedMorePlayData on its playout thread (neither takes the API
// lock; both reach channels through scoped handles); the device's error and
// warning reports come from the process thread under the callback lock.
#pragma once

#include <cstdint>

#include "ostra/modules/audio_device/audio_device_defines.h"
#include "ostra/modules/audio_processing/audio_frame.h"
#include "ostra/voice_engine/include/voe_base.h"

namespace ostra {

class CriticalSectionWrapper;
class SharedData;

class VoEBaseImpl : public VoEBase, public AudioTransport, public AudioDeviceObserver {
 public:
  int RegisterVoiceEngineObserver(VoiceEngineObserver& observer) override;
  int DeRegisterVoiceEngineObserver() override;
  int Init(AudioDeviceModule* external_adm, AudioProcessing* audioproc) override;
  AudioProcessing* audio_processing() override;
  int Terminate() override;
  int MaxNumOfChannels() override;
  int CreateChannel() override;
  int DeleteChannel(int channel) override;
  int SetLocalReceiver(int channel, int port, int RTCPport, const char ipAddr[64],
                       const char multiCastAddr[64]) override;
  int GetLocalReceiver(int channel, int& port, int& RTCPport, char ipAddr[64]) override;
  int SetSendDestination(int channel, int port, const char ipAddr[64], int sourcePort, int RTCPport) override;
  int GetSendDestination(int channel, int& port, char ipAddr[64], int& sourcePort, int& RTCPport) override;
  int StartReceive(int channel) override;
  int StopListen(int channel) override;
  int StartPlayout(int channel) override;
  int StopPlayout(int channel) override;
  int StartSend(int channel) override;
  int StopSend(int channel) override;
  int GetVersion(char version[1024]) override;
  int LastError() override;
  int SetOnHoldStatus(int channel, bool enable, OnHoldModes mode) override;
  int GetOnHoldStatus(int channel, bool& enabled, OnHoldModes& mode) override;
  int SetJitEQPlayoutMode(int channel, JitEqModes mode) override;
  int GetJitEQPlayoutMode(int channel, JitEqModes& mode) override;

  // AudioTransport.
  int32_t RecordedDataIsAvailable(const void* audioSamples, uint32_t nSamples, uint8_t nBytesPerSample,
                                  uint8_t nChannels, uint32_t samplesPerSec, uint32_t totalDelayMS,
                                  int32_t clockDrift, uint32_t currentMicLevel, uint32_t& newMicLevel) override;
  int32_t NeedMorePlayData(uint32_t nSamples, uint8_t nBytesPerSample, uint8_t nChannels, uint32_t samplesPerSec,
                           void* audioSamples, uint32_t& nSamplesOut) override;

  // AudioDeviceObserver.
  void OnErrorIsReported(ErrorCode error) override;
  void OnWarningIsReported(WarningCode warning) override;

 protected:
  explicit VoEBaseImpl(SharedData* shared);
  ~VoEBaseImpl() override;

  // Stops and releases everything Init started; 0. Also what the engine's
  // own destructor runs first, while the device's callbacks still reach a
  // whole object.
  int32_t TerminateInternal();

 private:
  int32_t StartPlayout();
  int32_t StopPlayout();
  int32_t StartSend();
  int32_t StopSend();
  // The steps of Init after the process thread runs; -1 at the first step
  // that fails, which leaves the rest to TerminateInternal.
  int32_t InitDeviceAndProcessing(AudioDeviceModule* external_adm, AudioProcessing* audioproc);
  bool AnalogGainInUse();

  VoiceEngineObserver* _voiceEngineObserverPtr = nullptr;
  CriticalSectionWrapper* _callbackCritSect;
  bool _voiceEngineObserver = false;
  uint32_t _oldVoEMicLevel = 0;
  uint32_t _oldMicLevel = 0;
  AudioFrame _audioFrame;
  SharedData* shared_;
};

}  // namespace ostra
