/*
 * Drives a set of per-channel handles through the virtual hooks of the derived class. Enabling
 * runs Initialize, which creates missing handles, initializes those in use and then calls
 * Configure, stopping at the first error. enabled_ gates Initialize and initialized_ gates
 * Configure, so each flag is set before the call that tests it.
 */
#include "ostra/modules/audio_processing/processing_component.h"

#include "ostra/modules/audio_processing/audio_processing.h"

namespace ostra {

// A derived destructor has to call this itself, because DestroyHandle is pure virtual and the
// derived override is gone once the base destructor runs.
int ProcessingComponent::Destroy() {
  while (!handles_.empty()) {
    DestroyHandle(handles_.back());
    handles_.pop_back();
  }
  initialized_ = false;
  return AudioProcessing::kNoError;
}

int ProcessingComponent::EnableComponent(bool enable) {
  if (enable && !enabled_) {
    enabled_ = true;
    const int err = Initialize();
    if (err != AudioProcessing::kNoError) {
      enabled_ = false;
      return err;
    }
    return AudioProcessing::kNoError;
  }
  enabled_ = enable;  // disabling keeps the handles for a later enable
  return AudioProcessing::kNoError;
}

int ProcessingComponent::Initialize() {
  if (!enabled_) return AudioProcessing::kNoError;
  // A failure part way must not leave the component looking ready with
  // handles in an unknown state.
  initialized_ = false;
  num_handles_ = num_handles_required();
  // The vector only grows: when fewer handles are required, the surplus stays allocated and
  // num_handles_ bounds the loops.
  if (static_cast<int>(handles_.size()) < num_handles_) handles_.resize(num_handles_, nullptr);
  for (int i = 0; i < num_handles_; ++i) {
    if (handles_[i] == nullptr) {
      handles_[i] = CreateHandle();
      if (handles_[i] == nullptr) return AudioProcessing::kCreationFailedError;
    }
    if (InitializeHandle(handles_[i]) != 0) return GetHandleError(handles_[i]);
  }
  initialized_ = true;
  return Configure();
}

int ProcessingComponent::Configure() {
  if (!initialized_) return AudioProcessing::kNoError;
  for (int i = 0; i < num_handles_; ++i) {
    if (ConfigureHandle(handles_[i]) != 0) return GetHandleError(handles_[i]);
  }
  return AudioProcessing::kNoError;
}

}  // namespace ostra
