/*
 * Records the encoder's current parameters and the server's limits, and counts hysteresis resets.
 * Each entry point takes the record's lock for its whole body, so a set of values is written as
 * one.
 */
#include "Vyr/Video/H264/PlugIn/Client/VyrPace.h"

#include "Vyr/Utils/VyrLog.h"
#include "Vyr/Video/H264/PlugIn/Client/VyrH264LogCategories.h"

namespace {

// Under the lock.
void ResetHysteresisLocked(VyrPace* pace) {
  // Expects the caller to hold the lock: std::mutex is not recursive, so VyrPaceSetEncoderParams
  // could not call VyrPaceResetHysteresis from inside its own locked section.
  ++pace->hysteresisResets;
  VyrLog(kVyrH264SvcPace, VYR_LOG_DEBUG, "PACE histeresis being reset");
}

}  // namespace

void VyrPaceConstruct(VyrPace* pace) {
  std::lock_guard<std::mutex> g(pace->lock);
  pace->enabled = false;
  pace->encoderParamsSet = false;
  pace->width = pace->height = pace->frameRate = pace->spatialLayers = 0;
  pace->hysteresisResets = 0;
  pace->serverMaxBitRate = pace->serverMaxPixels = 0;
}

void VyrPaceSetEncoderParams(VyrPace* pace, uint32_t width, uint32_t height, uint32_t frameRate,
                             uint32_t spatialLayers, bool changed) {
  std::lock_guard<std::mutex> g(pace->lock);
  pace->width = width;
  pace->height = height;
  pace->frameRate = frameRate;
  pace->spatialLayers = spatialLayers;
  pace->encoderParamsSet = true;
  if (changed) ResetHysteresisLocked(pace);
}

void VyrPaceResetHysteresis(VyrPace* pace) {
  std::lock_guard<std::mutex> g(pace->lock);
  ResetHysteresisLocked(pace);
}

void VyrPaceSetServerParams(VyrPace* pace, uint32_t maxBitRate, uint32_t maxPixels) {
  std::lock_guard<std::mutex> g(pace->lock);
  pace->serverMaxBitRate = maxBitRate;
  pace->serverMaxPixels = maxPixels;
}
