// The H.264 encoder's operating-point record: what the encoder was last set
// to (size, frame rate, spatial layers) and its hysteresis, kept for the
// adaptation it would drive. This system never enables it, so it chooses no
// operating point; it only keeps its books and passes the codec core's
// degradation events to the owner.
//
// Owned by one encoder plug-in; its lock guards every field, so the owner's
// thread (SetParams) and the encoder thread (frame-rate updates) may both
// enter.
#pragma once

#include <cstdint>
#include <mutex>

struct VyrPace {
  std::mutex lock;
  bool enabled = false;
  bool encoderParamsSet = false;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t frameRate = 0;
  uint32_t spatialLayers = 0;
  // Times the hysteresis started over (a new configuration or frame rate).
  uint32_t hysteresisResets = 0;
  // The server's limits; nothing sets them in this system.
  uint32_t serverMaxBitRate = 0;
  uint32_t serverMaxPixels = 0;
};

void VyrPaceConstruct(VyrPace* pace);
// The encoder's new parameters; `changed` when the codec core reported a
// configuration other than the previous one, which starts the hysteresis over.
void VyrPaceSetEncoderParams(VyrPace* pace, uint32_t width, uint32_t height, uint32_t frameRate,
                             uint32_t spatialLayers, bool changed);
void VyrPaceResetHysteresis(VyrPace* pace);
void VyrPaceSetServerParams(VyrPace* pace, uint32_t maxBitRate, uint32_t maxPixels);
