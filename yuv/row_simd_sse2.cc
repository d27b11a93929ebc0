// SSE2 bodies of the vector kernels. Each computes the vector path's formula
// exactly; the 16-bit ranges noted below show that no lane wraps.
#if defined(__x86_64__)

#include <emmintrin.h>

#include <cstring>

#include "yuv/row_simd_bodies.h"
#include "yuv/row_simd_sse_math.h"

namespace yuv::simd::sse {
using namespace sse_math;
namespace {

// One channel of four 4-byte pixels as 32-bit lanes.
inline __m128i Channel(__m128i pixels, __m128i shift) {
  // Lanes are little-endian, so the byte at offset k sits at bits 8k to 8k + 7. The shift is
  // therefore 8 times the offset, and the mask drops the channels above it.
  return _mm_and_si128(_mm_srl_epi32(pixels, shift), _mm_set1_epi32(0xFF));
}
// One channel of eight 4-byte pixels as 16-bit lanes.
inline __m128i Channel8(const uint8_t* p, __m128i shift) {
  // Reads 32 bytes. The signed pack changes nothing here, as each lane is at most 255.
  return _mm_packs_epi32(Channel(Load(p), shift), Channel(Load(p + 16), shift));
}

// One field of eight 16-bit pixels, widened to 8 bits by bit replication.
inline __m128i Field(__m128i words, int shift, int bits) {
  const __m128i v = _mm_and_si128(_mm_srl_epi16(words, _mm_cvtsi32_si128(shift)), _mm_set1_epi16((1 << bits) - 1));
  // The top bits refill the vacated low ones so that full scale stays full scale: 5 bits holding
  // 31 give 248 | 7 = 255, and 6 bits holding 32 give 128 | 2 = 130. Four bits shift by 4 and 0,
  // which is v * 17. Fewer than 4 bits would make the second count negative, which the shift takes
  // as huge and turns into 0.
  return _mm_or_si128(_mm_sll_epi16(v, _mm_cvtsi32_si128(8 - bits)), _mm_srl_epi16(v, _mm_cvtsi32_si128(2 * bits - 8)));
}

// Bytes reversed: dwords, then words within them, then bytes within words.
inline __m128i Reverse16(__m128i v) {
  v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
  // SSE2 has no byte shuffle, so the last swap is done by shifting each word both ways.
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

}  // namespace

void Luma4(ByteOffsets o, const uint8_t* src, uint8_t* dst_y, int count) {
  // The shift counts are built once, outside the loop, and kept in registers because the offsets
  // are known only at run time.
  const __m128i sb = _mm_cvtsi32_si128(8 * o.b), sg = _mm_cvtsi32_si128(8 * o.g), sr = _mm_cvtsi32_si128(8 * o.r);
  for (int x = 0; x < count; x += 8, src += 32) {
    Store8(dst_y + x, LumaOf(Channel8(src, sb), Channel8(src, sg), Channel8(src, sr)));
  }
}

// Each 2 x 2 block of pixels gives one U and one V, so a step reads 64 bytes from each of two rows
// and writes 8 bytes to each plane. A stride of 0 makes both rows the same one, which averages
// horizontally alone.
void Chroma4(ByteOffsets o, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst_u, uint8_t* dst_v, int count) {
  const uint8_t* next = src + src_stride;
  const __m128i sb = _mm_cvtsi32_si128(8 * o.b), sg = _mm_cvtsi32_si128(8 * o.g), sr = _mm_cvtsi32_si128(8 * o.r);
  for (int x = 0; x < count; x += 16, src += 64, next += 64) {
    auto sums = [&](__m128i shift) {
      return BlockSums(Channel8(src, shift), Channel8(src + 32, shift), Channel8(next, shift),
                       Channel8(next + 32, shift));
    };
    const __m128i uv = ChromaOf(sums(sb), sums(sg), sums(sr));
    Store8(dst_u + x / 2, uv);
    // ChromaOf leaves V in the high half, and Store8 writes the low half, hence the shift down by
    // 8 bytes.
    Store8(dst_v + x / 2, _mm_srli_si128(uv, 8));
  }
}

// Eight pixels fill one register, so one load serves all three fields; Field brings each to
// 0..255, the range LumaOf needs.
void Luma16(Fields16 f, const uint8_t* src, uint8_t* dst_y, int count) {
  for (int x = 0; x < count; x += 8, src += 16) {
    const __m128i w = Load(src);
    Store8(dst_y + x, LumaOf(Field(w, f.bs, f.bn), Field(w, f.gs, f.gn), Field(w, f.rs, f.rn)));
  }
}

void Chroma16(Fields16 f, const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst_u, uint8_t* dst_v, int count) {
  const uint8_t* next = src + src_stride;
  for (int x = 0; x < count; x += 16, src += 32, next += 32) {
    const __m128i t0 = Load(src), t1 = Load(src + 16), b0 = Load(next), b1 = Load(next + 16);
    // Fields are widened to 8 bits before they are summed, so a block sum keeps the 1020 limit
    // that ChromaOf relies on.
    auto sums = [&](int shift, int bits) {
      return BlockSums(Field(t0, shift, bits), Field(t1, shift, bits), Field(b0, shift, bits), Field(b1, shift, bits));
    };
    const __m128i uv = ChromaOf(sums(f.bs, f.bn), sums(f.gs, f.gn), sums(f.rs, f.rn));
    Store8(dst_u + x / 2, uv);
    Store8(dst_v + x / 2, _mm_srli_si128(uv, 8));
  }
}

void SplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count) {
  for (int i = 0; i < count; i += 16, src_uv += 32) {
    const __m128i a = Load(src_uv), b = Load(src_uv + 16);
    // The mask matters: the pack reads lanes as signed, so an unmasked pair with V of 128 or more
    // would look negative and give U = 0.
    Store(dst_u + i, _mm_packus_epi16(LowBytes(a), LowBytes(b)));
    Store(dst_v + i, _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8)));
  }
}

void MergeChroma(const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst_uv, int count) {
  for (int i = 0; i < count; i += 16, dst_uv += 32) {
    const __m128i u = Load(src_u + i), v = Load(src_v + i);
    Store(dst_uv, _mm_unpacklo_epi8(u, v));
    Store(dst_uv + 16, _mm_unpackhi_epi8(u, v));
  }
}

void AverageTwoRows(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count) {
  const uint8_t* next = src + src_stride;
  // The byte average rounds up, (a + b + 1) >> 1, so 10 and 11 give 11.
  for (int i = 0; i < count; i += 16) Store(dst + i, _mm_avg_epu8(Load(src + i), Load(next + i)));
}

void HalfBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count) {
  const uint8_t* next = src + src_stride;
  const __m128i two = _mm_set1_epi16(2);
  // Eight 2 x 2 box means: the low and high bytes of each lane are horizontal neighbours, so
  // adding them for both rows gives the four-pixel sum. At most 1020 + 2, shifted by 2, is 255, so
  // the later pack does not clip.
  auto quads = [&](const uint8_t* top, const uint8_t* bottom) {
    const __m128i a = Load(top), b = Load(bottom);
    const __m128i s = _mm_add_epi16(_mm_add_epi16(LowBytes(a), _mm_srli_epi16(a, 8)),
                                    _mm_add_epi16(LowBytes(b), _mm_srli_epi16(b, 8)));
    return _mm_srli_epi16(_mm_add_epi16(s, two), 2);
  };
  for (int i = 0; i < count; i += 16, src += 32, next += 32) {
    Store(dst + i, _mm_packus_epi16(quads(src, next), quads(src + 16, next + 16)));
  }
}

// Keeps bytes 0, 2, 4 and so on of the row and drops the odd ones, with no averaging.
void HalfPoint(const uint8_t* src, uint8_t* dst, int count) {
  for (int i = 0; i < count; i += 16, src += 32) {
    Store(dst + i, _mm_packus_epi16(LowBytes(Load(src)), LowBytes(Load(src + 16))));
  }
}

void Interpolate(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count, int fraction) {
  const uint8_t* next = src + src_stride;
  // The quarter steps use byte averages, which round up twice. With a = 0 and b = 1, a fraction of
  // 64 gives a mean of 1 and then 1, while the weighted blend below would give 0, so merging the
  // two paths changes output.
  if (fraction == 128 || fraction == 64 || fraction == 192) {
    for (int i = 0; i < count; i += 16) {
      const __m128i a = Load(src + i), b = Load(next + i);
      const __m128i mean = _mm_avg_epu8(a, b);
      Store(dst + i, fraction == 128 ? mean : _mm_avg_epu8(fraction == 64 ? a : b, mean));
    }
    return;
  }
  // a (256 - f) + b f + 128 is at most 255 * 256 + 128: unsigned 16 bits hold it.
  const __m128i wa = _mm_set1_epi16(static_cast<short>(256 - fraction));
  const __m128i wb = _mm_set1_epi16(static_cast<short>(fraction));
  const __m128i round = _mm_set1_epi16(128), zero = _mm_setzero_si128();
  auto blend = [&](__m128i a, __m128i b) {
    // The products and their sum may pass 32767, so the shift must be the logical one. For a =
    // 100, b = 200 and fraction 32: 22400 + 6400 + 128 = 28928, and >> 8 gives 113.
    return _mm_srli_epi16(_mm_add_epi16(_mm_add_epi16(_mm_mullo_epi16(a, wa), _mm_mullo_epi16(b, wb)), round), 8);
  };
  for (int i = 0; i < count; i += 16) {
    const __m128i a = Load(src + i), b = Load(next + i);
    Store(dst + i, _mm_packus_epi16(blend(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                                    blend(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero))));
  }
}

void MirrorBytes(const uint8_t* src, uint8_t* dst, int count) {
  // Source blocks are taken from the end backwards while the output goes forwards, so count must
  // be a multiple of 16 for the last load to start at src. Beyond one block, working in place
  // would overwrite bytes not yet read.
  for (int i = 0; i < count; i += 16) Store(dst + i, Reverse16(Load(src + count - 16 - i)));
}

void MirrorSplitChroma(const uint8_t* src_uv, uint8_t* dst_u, uint8_t* dst_v, int count) {
  const __m128i zero = _mm_setzero_si128();
  for (int j = 0; j < count; j += 8) {
    // Offsets are in bytes, two per pair: with count 24 the loads start at bytes 32, 16 and 0.
    __m128i v = Load(src_uv + 2 * (count - 8 - j));
    // Pairs reversed, each pair kept in its byte order.
    v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
    v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)), _MM_SHUFFLE(2, 3, 0, 1));
    Store8(dst_u + j, _mm_packus_epi16(LowBytes(v), zero));
    Store8(dst_v + j, _mm_packus_epi16(_mm_srli_epi16(v, 8), zero));
  }
}

void QuarterBox(const uint8_t* src, ptrdiff_t src_stride, uint8_t* dst, int count) {
  const __m128i zero = _mm_setzero_si128(), ones = _mm_set1_epi16(1), eight = _mm_set1_epi32(8);
  for (int i = 0; i < count; i += 4, src += 16) {
    __m128i lo = zero, hi = zero;  // column sums of 4 rows, at most 1020
    for (int r = 0; r < 4; ++r) {
      const __m128i v = Load(src + r * src_stride);
      lo = _mm_add_epi16(lo, _mm_unpacklo_epi8(v, zero));
      hi = _mm_add_epi16(hi, _mm_unpackhi_epi8(v, zero));
    }
    // Multiplying by ones and adding neighbours sums columns in twos, at most 2040, which the
    // signed pack to 16 bits keeps.
    const __m128i pairs = _mm_packs_epi32(_mm_madd_epi16(lo, ones), _mm_madd_epi16(hi, ones));
    // The second pass completes each 4 x 4 sum, at most 4080. Adding 8 rounds to nearest: 4088 >>
    // 4 = 255.
    const __m128i boxes = _mm_srli_epi32(_mm_add_epi32(_mm_madd_epi16(pairs, ones), eight), 4);
    const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(boxes, zero), zero);
    const int word = _mm_cvtsi128_si32(bytes);
    // Copies just the 4 bytes made, so dst needs no alignment and nothing past the output is
    // touched.
    std::memcpy(dst + i, &word, 4);
  }
}

// 74 (Y - 16) lies in -1184..17686 and the chroma terms in -16256..16129, so
// only B and R can saturate, and only above 32767, which is 255 either way:
// the results are the exact ones.
void Yuv422To4(PixelOrder order, const uint8_t* src_y, const uint8_t* src_u, const uint8_t* src_v, uint8_t* dst,
               int count) {
  const __m128i zero = _mm_setzero_si128(), k16 = _mm_set1_epi16(16), k128 = _mm_set1_epi16(128);
  const __m128i k74 = _mm_set1_epi16(74), k127 = _mm_set1_epi16(127), k102 = _mm_set1_epi16(102);
  const __m128i km25 = _mm_set1_epi16(-25), km52 = _mm_set1_epi16(-52);
  for (int x = 0; x < count; x += 8, dst += 32) {
    int u4, v4;
    // Eight pixels use four U and four V samples; a 4-byte copy avoids reading beyond them at the
    // end of a row.
    std::memcpy(&u4, src_u + x / 2, 4);
    std::memcpy(&v4, src_v + x / 2, 4);
    // Luma is scaled by 74 / 64 around 16: Y = 16 gives 0, and Y = 235 with neutral chroma gives
    // 16206 >> 6 = 253.
    const __m128i y = _mm_mullo_epi16(
        _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(src_y + x)), zero), k16), k74);
    __m128i u = _mm_unpacklo_epi8(_mm_cvtsi32_si128(u4), zero);
    __m128i v = _mm_unpacklo_epi8(_mm_cvtsi32_si128(v4), zero);
    u = _mm_sub_epi16(_mm_unpacklo_epi16(u, u), k128);  // each pair of pixels shares one
    v = _mm_sub_epi16(_mm_unpacklo_epi16(v, v), k128);
    // The saturating add is needed: Y = 255 and U = 255 would reach 17686 + 16129 = 33815, which a
    // plain add would wrap to a negative value and so to 0.
    const __m128i b = _mm_srai_epi16(_mm_adds_epi16(y, _mm_mullo_epi16(u, k127)), 6);
    const __m128i g =
        _mm_srai_epi16(_mm_adds_epi16(_mm_adds_epi16(y, _mm_mullo_epi16(u, km25)), _mm_mullo_epi16(v, km52)), 6);
    const __m128i r = _mm_srai_epi16(_mm_adds_epi16(y, _mm_mullo_epi16(v, k102)), 6);
    // Entry 3 is a constant opaque alpha. The entries are indexed by the channel numbers of
    // PixelOrder, so their order here must stay B, G, R, A.
    const __m128i channels[4] = {_mm_packus_epi16(b, b), _mm_packus_epi16(g, g), _mm_packus_epi16(r, r),
                                 _mm_set1_epi8(static_cast<char>(0xFF))};
    const __m128i p01 = _mm_unpacklo_epi8(channels[order.at[0]], channels[order.at[1]]);
    const __m128i p23 = _mm_unpacklo_epi8(channels[order.at[2]], channels[order.at[3]]);
    // Interleaving bytes, then words, puts the four channels of a pixel side by side: pixels 0-3
    // come from the low halves and 4-7 from the high ones.
    Store(dst, _mm_unpacklo_epi16(p01, p23));
    Store(dst + 16, _mm_unpackhi_epi16(p01, p23));
  }
}

void SumRows(const uint8_t* src, ptrdiff_t src_stride, uint32_t* sums, int width, int rows) {
  const __m128i zero = _mm_setzero_si128();
  // Sums start afresh on each call, so rows = 0 leaves zeros. A 32-bit column holds up to 16843009
  // rows of 255.
  std::memset(sums, 0, sizeof(uint32_t) * static_cast<size_t>(width));
  for (int r = 0; r < rows; ++r, src += src_stride) {
    for (int i = 0; i < width; i += 16) {
      const __m128i v = Load(src + i);
      const __m128i lo = _mm_unpacklo_epi8(v, zero), hi = _mm_unpackhi_epi8(v, zero);
      // Bytes are widened twice so that parts[k] lines up with columns i + 4k to i + 4k + 3.
      const __m128i parts[4] = {_mm_unpacklo_epi16(lo, zero), _mm_unpackhi_epi16(lo, zero),
                                _mm_unpacklo_epi16(hi, zero), _mm_unpackhi_epi16(hi, zero)};
      for (int k = 0; k < 4; ++k) {
        uint8_t* at = reinterpret_cast<uint8_t*>(sums + i + 4 * k);
        Store(at, _mm_add_epi32(Load(at), parts[k]));
      }
    }
  }
}

void PackedLuma(bool uyvy, const uint8_t* src, uint8_t* dst_y, int count) {
  for (int i = 0; i < count; i += 16, src += 32) {
    const __m128i a = Load(src), b = Load(src + 16);
    // Luma is the high byte of each word for uyvy and the low byte otherwise.
    Store(dst_y + i, uyvy ? _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8))
                          : _mm_packus_epi16(LowBytes(a), LowBytes(b)));
  }
}

void PackedChroma(bool uyvy, const uint8_t* src, ptrdiff_t src_stride, bool two_rows, uint8_t* dst_u, uint8_t* dst_v,
                  int count) {
  const uint8_t* next = src + src_stride;
  const __m128i zero = _mm_setzero_si128();
  for (int i = 0; i < count; i += 16, src += 32, next += 32) {
    __m128i a = Load(src), b = Load(src + 16);
    // The second row is read just in this case. The average is vertical alone, since packed 4:2:2
    // already has one U and V per two pixels.
    if (two_rows) {
      a = _mm_avg_epu8(a, Load(next));
      b = _mm_avg_epu8(b, Load(next + 16));
    }
    // U,V,U,V... of the 16 pixels, then split.
    const __m128i uv = uyvy ? _mm_packus_epi16(LowBytes(a), LowBytes(b))
                            : _mm_packus_epi16(_mm_srli_epi16(a, 8), _mm_srli_epi16(b, 8));
    // Eight U and eight V remain from 16 pixels, so the output index is half the pixel index.
    Store8(dst_u + i / 2, _mm_packus_epi16(LowBytes(uv), zero));
    Store8(dst_v + i / 2, _mm_packus_epi16(_mm_srli_epi16(uv, 8), zero));
  }
}

}  // namespace yuv::simd::sse

#endif  // __x86_64__
