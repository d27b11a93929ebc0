// Couples the internal gain controller's analysis to a running voice engine:
// once enabled, a hook after the engine's own processing feeds each capture
// block to the analysis, moves the microphone volume towards its advice and
// runs the block through a private module in fixed digital gain; a hook
// before the engine's processing lets the analysis look first. Control calls
// come from any thread, the hooks from the capture thread; one lock
// serializes them.
#pragma once

#include <memory>
#include <mutex>

#include "ostra/internal/agc/agc.h"
#include "ostra/modules/audio_processing/agc_manager_hooks.h"
#include "ostra/modules/audio_processing/audio_frame.h"

namespace ostra {

class AudioProcessing;
class AgcCapturePostProcessor;
class AgcCapturePreProcessor;

class AgcManager {
 public:
  // media and volume belong to the engine and must outlive the manager.
  AgcManager(AgcExternalMedia* media, AgcVolumeControl* volume);
  // The same with the analysis given (tests watch what it is fed).
  AgcManager(AgcExternalMedia* media, AgcVolumeControl* volume, std::unique_ptr<Agc> agc);
  virtual ~AgcManager();

  virtual int Enable(bool enable);
  virtual bool enabled() const { return enabled_; }
  virtual int CheckVolume();
  virtual void SetCaptureMuted(bool muted);
  virtual bool capture_muted() const { return capture_muted_; }

 private:
  int CheckVolumeAndReset();

  std::unique_ptr<Agc> agc_;
  AgcExternalMedia* media_;    // the engine's
  AgcVolumeControl* volume_;   // the engine's
  std::mutex crit_;
  AudioProcessing* audioproc_;
  std::unique_ptr<AgcCapturePostProcessor> post_processor_;
  std::unique_ptr<AgcCapturePreProcessor> pre_processor_;
  bool enabled_ = false;
  bool initialized_ = false;
  bool capture_muted_ = false;
};

// After the engine's processing: analysis, volume, fixed digital gain.
class AgcCapturePostProcessor : public VoEMediaProcess {
 public:
  AgcCapturePostProcessor(Agc* agc, AgcVolumeControl* volume, AudioProcessing* audioproc, std::mutex* crit);
  void Process(int channel, ProcessingTypes type, int16_t audio[], int samples_per_channel, int sample_rate_hz,
               bool is_stereo) override;
  void set_muted(bool muted) { muted_ = muted; }

 private:
  Agc* agc_;                   // the manager's
  AgcVolumeControl* volume_;   // the engine's
  AudioProcessing* audioproc_; // the manager's
  std::mutex* crit_;           // the manager's
  int level_ = 0;
  AudioFrame frame_;
  bool muted_ = false;
};

// Before the engine's processing: the analysis looks at the raw block.
class AgcCapturePreProcessor : public VoEMediaProcess {
 public:
  AgcCapturePreProcessor(Agc* agc, std::mutex* crit) : agc_(agc), crit_(crit) {}
  void Process(int channel, ProcessingTypes type, int16_t audio[], int samples_per_channel, int sample_rate_hz,
               bool is_stereo) override;
  void set_muted(bool muted) { muted_ = muted; }

 private:
  Agc* agc_;          // the manager's
  std::mutex* crit_;  // the manager's
  bool muted_ = false;
};

}  // namespace ostra
