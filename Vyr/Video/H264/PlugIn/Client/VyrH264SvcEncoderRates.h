// The encoder's figures that depend on the configuration only: the nominal
// and maximum bit rates of a picture size, frame rate and layer count, the
// rate shaper's priority and drop category of a layer, and the quality
// level of a quantizer.
//
// Pure functions: any thread.
#pragma once

#include <cstdint>

enum VyrH264BitRateCurve { VYR_H264_BIT_RATE_NOMINAL = 0, VYR_H264_BIT_RATE_MAX = 1 };

// Bits per second (a whole number of kbps).
uint32_t VyrH264SvcEncoderBitRate(VyrH264BitRateCurve curve, uint32_t width, uint32_t height, uint32_t frameRate,
                                  uint32_t spatialLayers);

constexpr uint32_t VYR_H264_MIN_BIT_RATE = 50000;
constexpr uint32_t VYR_H264_MAX_BIT_RATE = 100000000;

struct VyrH264PacketClass {
  uint32_t priority = 0;
  uint8_t dropCategory = 0;
};
VyrH264PacketClass VyrH264SvcPacketClassify(uint32_t spatialLayer, uint32_t temporalId, uint32_t sourceType,
                                            bool intraStart);

// 4 best (quantizer below 18) to 1 (above 32).
uint32_t VyrH264QualityLevel(uint32_t qp);
