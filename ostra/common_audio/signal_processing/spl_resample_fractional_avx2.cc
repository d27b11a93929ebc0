// The 3:2 and 4:3 polyphase kernels with each output's eight products in the
// lanes of one AVX2 register. The sums wrap at 32 bits as the portable
// form's multiply-adds do, and wrapping sums do not depend on their order,
// so every output word is the portable one.
#include "ostra/common_audio/signal_processing/spl_lanes.h"

#if defined(__AVX2__)

#include <immintrin.h>

#include "ostra/common_audio/audio_tables.h"

namespace {

inline __m256i Load8(const int32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

inline __m256i Coefficients(const int16_t* c) {
  return _mm256_cvtepi16_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(c)));
}

// The two halves of a register added lane by lane.
inline __m128i FoldHalves(__m256i v) {
  return _mm_add_epi32(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
}

}  // namespace

void OstraSpl_Resample48khzTo32khzAVX2(const int32_t* In, int32_t* Out, int32_t K) {
  const int16_t* c = OstraSpl_kCoefficients48To32;
  const __m256i forward = Coefficients(c);
  // The second output takes the coefficients in reverse order.
  const __m256i backward = _mm256_setr_epi32(c[7], c[6], c[5], c[4], c[3], c[2], c[1], c[0]);
  const __m128i rounding = _mm_set1_epi32(1 << 14);
  for (int32_t m = 0; m < K; ++m) {
    const __m256i first = _mm256_mullo_epi32(Load8(In), forward);
    const __m256i second = _mm256_mullo_epi32(Load8(In + 1), backward);
    const __m256i pairs = _mm256_hadd_epi32(first, second);
    // Lanes 0 and 1: the first and the second output.
    const __m128i sums = _mm_add_epi32(FoldHalves(_mm256_hadd_epi32(pairs, pairs)), rounding);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out), sums);
    In += 3;
    Out += 2;
  }
}

void OstraSpl_Resample32khzTo24khzAVX2(const int32_t* In, int32_t* Out, int32_t K) {
  const __m256i row0 = Coefficients(OstraSpl_kCoefficients32To24[0]);
  const __m256i row1 = Coefficients(OstraSpl_kCoefficients32To24[1]);
  const __m256i row2 = Coefficients(OstraSpl_kCoefficients32To24[2]);
  const __m128i rounding = _mm_set1_epi32(1 << 14);
  for (int32_t m = 0; m < K; ++m) {
    const __m256i p0 = _mm256_mullo_epi32(Load8(In), row0);
    const __m256i p1 = _mm256_mullo_epi32(Load8(In + 1), row1);
    const __m256i p2 = _mm256_mullo_epi32(Load8(In + 2), row2);
    const __m256i quads = _mm256_hadd_epi32(_mm256_hadd_epi32(p0, p1), _mm256_hadd_epi32(p2, p2));
    // Lanes 0, 1 and 2: the three outputs.
    const __m128i sums = _mm_add_epi32(FoldHalves(quads), rounding);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(Out), sums);
    Out[2] = _mm_extract_epi32(sums, 2);
    In += 4;
    Out += 3;
  }
}

#else

// Built without the lanes (the FFT then reports no AVX2).
void OstraSpl_Resample48khzTo32khzAVX2(const int32_t* In, int32_t* Out, int32_t K) {
  OstraSpl_Resample48khzTo32khzPortable(In, Out, K);
}
void OstraSpl_Resample32khzTo24khzAVX2(const int32_t* In, int32_t* Out, int32_t K) {
  OstraSpl_Resample32khzTo24khzPortable(In, Out, K);
}

#endif
