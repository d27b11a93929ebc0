// The synthetic camera's picture, which carries its frame number: 16 bits
// drawn as blocks across the middle of the Y plane (bright for 1, dark for 0)
// on a mid-grey field with a bar below that moves one step a frame; read
// back from the blocks' centres, so that it survives scaling, a centred
// crop and coding that keep coarse shapes. A black picture reads as kBlackFrame.
//
// Plain functions over a caller's plane; any thread.
#pragma once

#include <cstdint>
#include <cstring>

namespace plat {

struct FramePattern {
  static constexpr int kBits = 16;
  static constexpr int kBlockRows = 4;  // a block is 1/4 of the height tall, centred
  static constexpr uint8_t kOne = 235;
  static constexpr uint8_t kZero = 40;
  static constexpr uint8_t kField = 128;
  static constexpr uint8_t kBlackLuma = 16;
  static constexpr uint8_t kChroma = 128;
  static constexpr int32_t kBlackFrame = -1;

  static constexpr int kBarSteps = 32;

  // Y plane of width x height with the given stride.
  static void Draw(uint32_t number, uint8_t* y, int stride, int width, int height) {
    for (int row = 0; row < height; ++row) std::memset(y + row * stride, kField, static_cast<size_t>(width));
    const int bar_width = width / kBarSteps;
    const int bar_x = static_cast<int>(number % kBarSteps) * bar_width;
    for (int row = height * 3 / 4; row < height; ++row) std::memset(y + row * stride + bar_x, kOne, static_cast<size_t>(bar_width));
    const int block_top = (height - height / kBlockRows) / 2;
    const int block_bottom = block_top + height / kBlockRows;
    for (int bit = 0; bit < kBits; ++bit) {
      const uint8_t value = (number >> (kBits - 1 - bit)) & 1 ? kOne : kZero;
      const int x0 = bit * width / kBits;
      const int x1 = (bit + 1) * width / kBits;
      for (int row = block_top; row < block_bottom; ++row) std::memset(y + row * stride + x0, value, static_cast<size_t>(x1 - x0));
    }
  }

  static int32_t Read(const uint8_t* y, int stride, int width, int height) {
    const int center_row = height / 2;
    bool black = true;
    uint32_t number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
      const int x = (2 * bit + 1) * width / (2 * kBits);
      const uint8_t v = y[center_row * stride + x];
      if (v > kBlackLuma + 8) black = false;
      number = (number << 1) | (v > (kOne + kZero) / 2 ? 1u : 0u);
    }
    if (black && y[(height / 4) * stride + width / 2] <= kBlackLuma + 8) return kBlackFrame;
    return static_cast<int32_t>(number);
  }
};

}  // namespace plat
