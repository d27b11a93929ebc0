/*
 * Estimates the encoder's bit rate from picture size and frame rate, and turns frame times into
 * RTP ticks. The estimate counts macroblocks per second and reads a rate off a piecewise line.
 */
#include "Vyr/Video/H263/PlugIn/Client/VyrH263BitRate.h"

#include <algorithm>

namespace {

constexpr uint32_t kMacroblockSide = 16;
constexpr uint32_t kPixelsPerMacroblock = kMacroblockSide * kMacroblockSide;
constexpr uint32_t kSmallPicturePixelRate = 144384;

// A line through (m0, r0) and (m1, r1) in macroblocks/s and bit/s, read at m ≤ m1.
uint32_t Below(uint32_t m, uint32_t m1, uint32_t r1, uint32_t m0, uint32_t r0) {
  // Multiplied in 64 bits before dividing, to keep precision. For m = 7200 between 5625 and 9000
  // the drop is 1800 * 40000 / 3375 = 21333, giving 238667. `m` must not exceed `m1`, or the
  // unsigned difference wraps.
  const uint64_t drop = static_cast<uint64_t>(m1 - m) * (r1 - r0) / (m1 - m0);
  return static_cast<uint32_t>(r1 - drop);
}

uint32_t RoundUpToMacroblock(uint32_t side) { return (side + kMacroblockSide - 1) / kMacroblockSide * kMacroblockSide; }

}  // namespace

uint32_t VyrH263ExpectedBitRate(uint32_t width, uint32_t height, uint32_t frameRate) {
  const uint32_t w = RoundUpToMacroblock(width);
  const uint32_t h = RoundUpToMacroblock(height);
  if (w == 0 || h == 0) return VYR_H263_UNSIZED_BIT_RATE;
  const uint32_t pixelRate = w * h * frameRate;
  if (pixelRate < kSmallPicturePixelRate) return VYR_H263_SMALL_PICTURE_BIT_RATE;
  // 176 × 144 at 30 frames/s gives 760320 / 256 = 2970, read as 150000 bit/s.
  const uint32_t m = pixelRate / kPixelsPerMacroblock;
  uint32_t rate = 0;
  if (m <= 1440) {
    rate = 120000 - (1440 - m) * 5000 / 45;
  } else if (m <= 2970) {
    rate = Below(m, 2970, 150000, 1485, 70000);
  } else if (m <= 9000) {
    rate = Below(m, 9000, 260000, 5625, 220000);
  } else if (m <= 11880) {
    rate = 300000 - (11880 - m) * 625 / 45;
  } else if (m <= 36000) {
    rate = Below(m, 36000, 640000, 11880, 300000);
  } else {
    // Past CIF at 30 frames/s the same line goes on, up to the cap.
    rate = static_cast<uint32_t>(
        std::min<uint64_t>(640000 + static_cast<uint64_t>(m - 36000) * 340000 / 24120, VYR_H263_MAX_NOMINAL_BIT_RATE));
  }
  return std::min(rate, VYR_H263_MAX_NOMINAL_BIT_RATE);
}

uint64_t VyrH263TicksAt(VyrTime elapsed, uint32_t clockRate) {
  if (elapsed <= 0) return 0;
  const uint64_t seconds = static_cast<uint64_t>(elapsed / VYR_TIME_NANOS_PER_SECOND);
  const uint64_t nanos = static_cast<uint64_t>(elapsed % VYR_TIME_NANOS_PER_SECOND);
  const uint64_t half = VYR_TIME_NANOS_PER_SECOND / 2;
  // Whole seconds convert exactly, so rounding touches the fraction alone and its product fits 64
  // bits.
  return seconds * clockRate + (nanos * clockRate + half) / VYR_TIME_NANOS_PER_SECOND;
}

uint32_t VyrH263TimestampIncrement(VyrTime previous, VyrTime current, uint32_t clockRate) {
  if (previous == VYR_TIME_INFINITE || current <= previous) return 1;
  // At 90000 Hz and 7 frames/s the totals 12857, 25714, 38571, 51429 give steps of 12857, 12857
  // and 12858.
  const uint64_t ticks = VyrH263TicksAt(current, clockRate) - VyrH263TicksAt(previous, clockRate);
  return static_cast<uint32_t>(std::max<uint64_t>(ticks, 1));
}
