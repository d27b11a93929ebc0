// The engine's implementation of the audio-processing sub-interface. Client's
// thread; the module's own lock serializes its settings against the capture
// thread.
#pragma once

#include "ostra/voice_engine/include/voe_audio_processing.h"

namespace ostra {

class SharedData;

class VoEAudioProcessingImpl : public VoEAudioProcessing {
 public:
  int SetNsStatus(bool enable, NsModes mode) override;
  int GetNsStatus(bool& enabled, NsModes& mode) override;
  int SetAgcStatus(bool enable, AgcModes mode) override;
  int GetAgcStatus(bool& enabled, AgcModes& mode) override;
  int SetAgcConfig(AgcConfig config) override;
  int GetAgcConfig(AgcConfig& config) override;
  int SetEcStatus(bool enable, EcModes mode) override;
  int GetEcStatus(bool& enabled, EcModes& mode) override;
  int EnableDriftCompensation(bool enable) override;
  bool DriftCompensationEnabled() override;
  void SetDelayOffsetMs(int offset) override;
  int DelayOffsetMs() override;
  int SetAECMMode(AecmModes mode, bool enableCNG) override;
  int GetAECMMode(AecmModes& mode, bool& enabledCNG) override;
  int EnableHighPassFilter(bool enable) override;
  bool IsHighPassFilterEnabled() override;
  int SetRxNsStatus(int channel, bool enable, NsModes mode) override;
  int GetRxNsStatus(int channel, bool& enabled, NsModes& mode) override;
  int SetRxAgcStatus(int channel, bool enable, AgcModes mode) override;
  int GetRxAgcStatus(int channel, bool& enabled, AgcModes& mode) override;
  int SetRxAgcConfig(int channel, AgcConfig config) override;
  int GetRxAgcConfig(int channel, AgcConfig& config) override;
  int RegisterRxVadObserver(int channel, VoERxVadCallback& observer) override;
  int DeRegisterRxVadObserver(int channel) override;
  int VoiceActivityIndicator(int channel) override;
  int SetEcMetricsStatus(bool enable) override;
  int GetEcMetricsStatus(bool& enabled) override;
  int GetEchoMetrics(int& ERL, int& ERLE, int& RERL, int& A_NLP) override;
  int GetEcDelayMetrics(int& delay_median, int& delay_std) override;
  int StartDebugRecording(const char* fileNameUTF8) override;
  int StopDebugRecording() override;
  int SetTypingDetectionStatus(bool enable) override;
  int GetTypingDetectionStatus(bool& enabled) override;
  int TimeSinceLastTyping(int& seconds) override;
  int SetTypingDetectionParameters(int timeWindow, int costPerTyping, int reportingThreshold, int penaltyDecay,
      int typeEventDelay) override;
  void EnableStereoChannelSwapping(bool enable) override;
  bool IsStereoChannelSwappingEnabled() override;

 protected:
  explicit VoEAudioProcessingImpl(SharedData* shared);
  ~VoEAudioProcessingImpl() override;

 private:
  // Which echo controller the last successful SetEcStatus chose: the full
  // canceller (true) or the mobile echo control.
  bool _isAecMode = false;
  SharedData* shared_;
};

}  // namespace ostra
