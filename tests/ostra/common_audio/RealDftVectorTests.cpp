// The real DFT's SSE2 passes and split steps stand for scalar loops and are
// written to give their very words. Here the transform as built is held,
// bit for bit, to the same source built without them (RealDftPortable.cpp),
// in both directions, over every length the vector steps treat differently
// (the shortest ones fall back to scalar passes, odd powers start with a
// radix-2 pass), on a length's own table and on a longer one.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "ostra/common_audio/utility/fft4g.h"

void Ostra_rdft_portable(size_t n, int isgn, float* a, size_t* ip, float* w);

namespace {

struct Tables {
  std::vector<size_t> ip = std::vector<size_t>(2, 0);
  std::vector<float> w;
  explicit Tables(size_t n) : w(n / 2 + 2, 0.0f) {}
};

std::vector<float> Noise(size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> value(-32768.0f, 32767.0f);
  std::vector<float> a(n);
  for (float& x : a) x = value(random);
  return a;
}

void ExpectSameWords(const std::vector<float>& vector, const std::vector<float>& portable, const char* what,
                     size_t n) {
  ASSERT_EQ(vector.size(), portable.size());
  for (size_t i = 0; i < vector.size(); ++i) {
    uint32_t a, b;
    std::memcpy(&a, &vector[i], 4);
    std::memcpy(&b, &portable[i], 4);
    ASSERT_EQ(a, b) << what << ", n = " << n << ", word " << i << ": " << vector[i] << " vs " << portable[i];
  }
}

TEST(RealDftVector, EqualsThePortableTransformBitForBit) {
  // The table is built for the longest length first in the second pass, so
  // the shorter lengths read it by a stride as they do in use.
  constexpr size_t kLongest = size_t{1} << 16;
  for (const bool sharedTable : {false, true}) {
    Tables sharedVector(kLongest), sharedPortable(kLongest);
    if (sharedTable) {
      std::vector<float> scratch(kLongest, 0.0f);
      Ostra_rdft(kLongest, 1, scratch.data(), sharedVector.ip.data(), sharedVector.w.data());
      Ostra_rdft_portable(kLongest, 1, scratch.data(), sharedPortable.ip.data(), sharedPortable.w.data());
      ExpectSameWords(sharedVector.w, sharedPortable.w, "table", kLongest);
    }
    for (size_t n = 2; n <= kLongest; n *= 2) {
      SCOPED_TRACE(sharedTable ? "a longer length's table" : "the length's own table");
      Tables ownVector(n), ownPortable(n);
      Tables& tv = sharedTable ? sharedVector : ownVector;
      Tables& tp = sharedTable ? sharedPortable : ownPortable;
      std::vector<float> vector = Noise(n, static_cast<unsigned>(n));
      std::vector<float> portable = vector;
      Ostra_rdft(n, 1, vector.data(), tv.ip.data(), tv.w.data());
      Ostra_rdft_portable(n, 1, portable.data(), tp.ip.data(), tp.w.data());
      ExpectSameWords(vector, portable, "forward", n);
      // The inverse from one spectrum on both sides.
      Ostra_rdft(n, -1, vector.data(), tv.ip.data(), tv.w.data());
      Ostra_rdft_portable(n, -1, portable.data(), tp.ip.data(), tp.w.data());
      ExpectSameWords(vector, portable, "inverse", n);
    }
  }
}

}  // namespace
