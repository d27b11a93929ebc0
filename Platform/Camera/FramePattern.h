// The test picture of the synthetic camera and of the video tests, which
// carries its frame number: 16 bits drawn as blocks (bright for 1, dark for
// 0) on a mid-grey field, twice: in a band across the top (1/8 of the
// height) and in a band across the middle (1/4 of the height, centred), with
// a bar below that moves one step a frame. The number is read back from the
// blocks' centres, so that it survives scaling (SVC's smaller layers
// included) and coding that keep coarse shapes: from the top band where all
// its blocks read clearly as 1 or 0, else from the middle one, which a
// centred crop keeps and which a test may draw over below the top band. A
// black picture reads as kBlackFrame.
//
// Plain functions over a caller's plane; any thread.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <optional>

namespace plat {

struct FramePattern {
  static constexpr int kBits = 16;
  static constexpr int kTopBandRows = 8;     // the top band is 1/8 of the height tall
  static constexpr int kMiddleBandRows = 4;  // the middle band is 1/4 of the height tall, centred
  static constexpr uint8_t kOne = 235;
  static constexpr uint8_t kZero = 40;
  static constexpr uint8_t kField = 128;
  static constexpr uint8_t kBlackLuma = 16;
  static constexpr uint8_t kChroma = 128;
  static constexpr int32_t kBlackFrame = -1;
  // A block reads clearly when it is nearer 1 or 0 than this to the field.
  static constexpr int kClearFromField = 48;

  static constexpr int kBarSteps = 32;

  // Y plane of width x height with the given stride.
  static void Draw(uint32_t number, uint8_t* y, int stride, int width, int height) {
    for (int row = 0; row < height; ++row) std::memset(y + row * stride, kField, static_cast<size_t>(width));
    const int bar_width = width / kBarSteps;
    const int bar_x = static_cast<int>(number % kBarSteps) * bar_width;
    for (int row = height * 3 / 4; row < height; ++row) std::memset(y + row * stride + bar_x, kOne, static_cast<size_t>(bar_width));
    DrawBand(number, y, stride, width, 0, height / kTopBandRows);
    const int middle_top = (height - height / kMiddleBandRows) / 2;
    DrawBand(number, y, stride, width, middle_top, middle_top + height / kMiddleBandRows);
  }

  // The number only where the top band reads clearly and the moving bar
  // stands where that number puts it, and nowhere else: a picture faded
  // into another, or not the pattern at all, reads as nothing rather than as
  // some number. A mirrored picture is the pattern of another number, so
  // this cannot tell it.
  static std::optional<uint32_t> ReadWithBar(const uint8_t* y, int stride, int width, int height) {
    const std::optional<uint32_t> number = ReadBand(y + (height / kTopBandRows / 2) * stride, width);
    const int bar_width = width / kBarSteps;
    if (!number || bar_width < 2) return std::nullopt;
    const uint8_t* bar_row = y + (height * 7 / 8) * stride;
    const int step = static_cast<int>(*number % kBarSteps);
    for (int s = 0; s < kBarSteps; ++s) {
      if (IsOne(bar_row[s * bar_width + bar_width / 2]) != (s == step)) return std::nullopt;
    }
    return number;
  }

  static int32_t Read(const uint8_t* y, int stride, int width, int height) {
    const uint8_t* top = y + (height / kTopBandRows / 2) * stride;
    const uint8_t* middle = y + (height / 2) * stride;
    if (IsBlack(top, width) && IsBlack(middle, width) && y[(height / 4) * stride + width / 2] <= kBlackLuma + 8) {
      return kBlackFrame;
    }
    if (std::optional<uint32_t> number = ReadBand(top, width)) return static_cast<int32_t>(*number);
    uint32_t number = 0;
    for (int bit = 0; bit < kBits; ++bit) number = (number << 1) | (IsOne(middle[BlockCentre(bit, width)]) ? 1u : 0u);
    return static_cast<int32_t>(number);
  }

 private:
  static void DrawBand(uint32_t number, uint8_t* y, int stride, int width, int first_row, int end_row) {
    for (int bit = 0; bit < kBits; ++bit) {
      const uint8_t value = (number >> (kBits - 1 - bit)) & 1 ? kOne : kZero;
      const int x0 = bit * width / kBits;
      const int x1 = (bit + 1) * width / kBits;
      for (int row = first_row; row < end_row; ++row) std::memset(y + row * stride + x0, value, static_cast<size_t>(x1 - x0));
    }
  }
  static int BlockCentre(int bit, int width) { return (2 * bit + 1) * width / (2 * kBits); }
  static bool IsOne(uint8_t v) { return v > (kOne + kZero) / 2; }
  static bool IsBlack(const uint8_t* row, int width) {
    for (int bit = 0; bit < kBits; ++bit) {
      if (row[BlockCentre(bit, width)] > kBlackLuma + 8) return false;
    }
    return true;
  }
  // The band's number when each of its blocks reads clearly.
  static std::optional<uint32_t> ReadBand(const uint8_t* row, int width) {
    uint32_t number = 0;
    for (int bit = 0; bit < kBits; ++bit) {
      const uint8_t v = row[BlockCentre(bit, width)];
      if (std::abs(static_cast<int>(v) - kField) < kClearFromField) return std::nullopt;
      number = (number << 1) | (IsOne(v) ? 1u : 0u);
    }
    return number;
  }
};

}  // namespace plat
