// An independent model of the frame library for the tests: the colour
// formulas of both CPU paths, written again from their definitions, and
// small helpers for random planes and CPU-word switching.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "yuv/cpu_features.h"

namespace yuv_test {

struct Plane {
  int width = 0, height = 0, stride = 0;
  std::vector<uint8_t> bytes;
  Plane() = default;
  Plane(int w, int h, int pad = 0) : width(w), height(h), stride(w + pad), bytes(static_cast<size_t>(stride) * h) {}
  uint8_t* row(int y) { return bytes.data() + static_cast<size_t>(y) * stride; }
  const uint8_t* row(int y) const { return bytes.data() + static_cast<size_t>(y) * stride; }
  uint8_t& at(int x, int y) { return row(y)[x]; }
  uint8_t at(int x, int y) const { return row(y)[x]; }
  uint8_t* data() { return bytes.data(); }
};

inline void Randomize(std::vector<uint8_t>& v, uint32_t seed) {
  std::mt19937 rng(seed);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
}

// Runs the body once with the scalar word (0) and once with the vector word (6).
class BothWords {
 public:
  template <class F>
  static void Run(F&& body) {
    for (int word : {0, 6}) {
      SCOPED_TRACE(word == 0 ? "scalar word" : "vector word");
      yuv::SetCpuFeatureWordForTesting(word);
      body(word == 6);
    }
    yuv::SetCpuFeatureWordForTesting(yuv::kFeatureNotProbed);
  }
};

inline int Clamp255(int v) { return v < 0 ? 0 : (v > 255 ? 255 : v); }
inline int ModelLumaScalar(int r, int g, int b) { return (66 * r + 129 * g + 25 * b + 4224) >> 8; }
inline int ModelLumaVector(int r, int g, int b) { return Clamp255(((33 * r + 65 * g + 13 * b + 64) >> 7) + 16); }
inline int ModelUScalar(int b, int g, int r) { return (112 * b - 74 * g - 38 * r + 32896) >> 8; }
inline int ModelVScalar(int b, int g, int r) { return (112 * r - 94 * g - 18 * b + 32896) >> 8; }
inline int ModelUVector(int sb, int sg, int sr) { return Clamp255((28 * sb - 18 * sg - 9 * sr + 32768) >> 8); }
inline int ModelVVector(int sb, int sg, int sr) { return Clamp255((28 * sr - 23 * sg - 4 * sb + 32768) >> 8); }
inline void ModelYuvToRgb(int y, int u, int v, int* r, int* g, int* b) {
  *b = Clamp255((74 * y + 127 * u - 17440) >> 6);
  *g = Clamp255((74 * y - 25 * u - 52 * v + 8672) >> 6);
  *r = Clamp255((74 * y + 102 * v - 14240) >> 6);
}

}  // namespace yuv_test
