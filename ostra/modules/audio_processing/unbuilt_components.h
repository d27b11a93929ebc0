// Components whose signal-processing cores this build does not yet have.
// Enabling one answers "function unsupported" so that the caller knows the
// component is not running, rather than believing it is.
#pragma once

#include "ostra/modules/audio_processing/audio_buffer.h"
#include "ostra/modules/audio_processing/audio_processing.h"

namespace ostra {

class AudioProcessingImpl;

// Shared behaviour: off, and refusing to be switched on.
class UnbuiltComponent {
 public:
  int EnableUnbuilt(bool enable) const {
    return enable ? AudioProcessing::kUnsupportedFunctionError : AudioProcessing::kNoError;
  }
  int ProcessRenderAudio(AudioBuffer*) const { return AudioProcessing::kNoError; }
  int AnalyzeCaptureAudio(AudioBuffer*) const { return AudioProcessing::kNoError; }
  int ProcessCaptureAudio(AudioBuffer*) const { return AudioProcessing::kNoError; }
  int Initialize() const { return AudioProcessing::kNoError; }
  int Destroy() const { return AudioProcessing::kNoError; }
};

class EchoCancellationImpl : public EchoCancellation, public UnbuiltComponent {
 public:
  explicit EchoCancellationImpl(const AudioProcessingImpl*) {}
  ~EchoCancellationImpl() override = default;
  int Enable(bool enable) override { return EnableUnbuilt(enable); }
  bool is_enabled() const override { return false; }
};

}  // namespace ostra
