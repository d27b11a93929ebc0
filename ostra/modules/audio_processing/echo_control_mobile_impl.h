// The mobile echo control component: one echo control per pair of output and
// render channel, run under the module's lock. At 32 kHz it works on the
// lower band at 16 kHz like the other band-limited components.
#pragma once

#include <memory>

#include "ostra/modules/audio_processing/audio_buffer.h"
#include "ostra/modules/audio_processing/audio_processing.h"
#include "ostra/modules/audio_processing/processing_component.h"

namespace ostra {

class AudioProcessingImpl;

class EchoControlMobileImpl : public EchoControlMobile, public ProcessingComponent {
 public:
  explicit EchoControlMobileImpl(const AudioProcessingImpl* apm);
  ~EchoControlMobileImpl() override { Destroy(); }

  int ProcessRenderAudio(const AudioBuffer* audio);
  int ProcessCaptureAudio(AudioBuffer* audio);

  int Enable(bool enable) override;
  bool is_enabled() const override;
  int set_routing_mode(RoutingMode mode) override;
  RoutingMode routing_mode() const override { return routing_mode_; }
  int enable_comfort_noise(bool enable) override;
  bool is_comfort_noise_enabled() const override { return comfort_noise_enabled_; }
  int SetEchoPath(const void* echo_path, size_t size_bytes) override;
  int GetEchoPath(void* echo_path, size_t size_bytes) const override;

  int Initialize() override;

 private:
  void* CreateHandle() const override;
  int InitializeHandle(void* handle) const override;
  int ConfigureHandle(void* handle) const override;
  int DestroyHandle(void* handle) const override;
  int num_handles_required() const override;
  int GetHandleError(void* handle) const override;

  const AudioProcessingImpl* apm_;
  RoutingMode routing_mode_ = kSpeakerphone;
  bool comfort_noise_enabled_ = true;
  std::unique_ptr<unsigned char[]> external_echo_path_;
};

}  // namespace ostra
