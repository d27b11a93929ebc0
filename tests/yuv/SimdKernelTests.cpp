// Every vector kernel with an x86-64 SIMD body (SSE2, and AVX2 where the
// processor has it) against the portable form of the same vector formula:
// random rows of every width 1..67 at unaligned offsets, each buffer exactly
// as large as the kernel may touch, so AddressSanitizer sees any stray read
// or write, and each level's output buffer first filled differently, so a
// byte a SIMD body leaves unwritten shows as a difference.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "yuv/row_kernels.h"
#include "yuv/rotate.h"
#include "yuv/row_simd.h"
#include "yuv/scale_rows.h"

namespace yuv_test {
namespace {

using yuv::simd::SetSimdLevelForTesting;
using yuv::simd::SimdLevel;

// One kernel call at a given width. `rows` source rows of in_bytes(count)
// each, `row_gap` apart; `outs` output planes of out_bytes(count) each.
struct KernelCase {
  std::string name;
  int block;        // the vector form's block; 0 for an exact-width form
  int min_width;    // smallest width the form is chosen for
  int rows;
  std::function<size_t(int)> in_bytes;
  int outs;
  std::function<size_t(int)> out_bytes;
  // src: the first source row; stride: bytes to the next; dst: the planes.
  std::function<void(const uint8_t* src, ptrdiff_t stride, uint8_t* const* dst, int width)> run;
  bool upward = false;  // the second row lies before the first (negative distance)
  int multiple = 1;     // widths the form is chosen for are multiples of this
  int out_align = 1;    // outputs of wider elements keep their alignment
};

// A buffer of exactly `size` bytes after `offset` bytes of slack, so its end
// is the end of the allocation.
struct ExactBuffer {
  std::unique_ptr<uint8_t[]> storage;
  uint8_t* data;
  ExactBuffer(size_t size, int offset) : storage(new uint8_t[size + offset]), data(storage.get() + offset) {}
};

uint8_t RandomByte(std::mt19937& rng) {
  // Extremes often, to reach the saturating and widest sums.
  switch (rng() % 4) {
    case 0: return 0;
    case 1: return 255;
    default: return static_cast<uint8_t>(rng());
  }
}

struct LevelScope {
  explicit LevelScope(int level) { SetSimdLevelForTesting(level); }
  ~LevelScope() { SetSimdLevelForTesting(-1); }
};

void CheckAgainstPortable(const KernelCase& kernel, std::mt19937& rng) {
  SetSimdLevelForTesting(-1);
  const int host = SimdLevel();
  for (int width = 1; width <= 67; ++width) {
    if (width < kernel.min_width) continue;
    if (width % kernel.multiple != 0) continue;
    const int count = kernel.block > 0 ? (width + kernel.block - 1) / kernel.block * kernel.block : width;
    const size_t row_bytes = kernel.in_bytes(count);
    for (int offset = 0; offset < 4; ++offset) {
      ExactBuffer in(row_bytes * static_cast<size_t>(kernel.rows), offset);
      for (size_t i = 0; i < row_bytes * static_cast<size_t>(kernel.rows); ++i) in.data[i] = RandomByte(rng);
      const uint8_t* first = kernel.upward ? in.data + row_bytes : in.data;
      const ptrdiff_t stride = kernel.upward ? -static_cast<ptrdiff_t>(row_bytes) : static_cast<ptrdiff_t>(row_bytes);
      const size_t out_bytes = kernel.out_bytes(count);
      std::vector<std::vector<uint8_t>> results;
      for (int level = yuv::simd::kSimdNone; level <= host; ++level) {
        LevelScope scope(level);
        std::vector<ExactBuffer> outs;
        std::vector<uint8_t*> planes;
        for (int p = 0; p < kernel.outs; ++p) {
          outs.emplace_back(out_bytes, (offset + 1 + p) % 4 * kernel.out_align);
          std::memset(outs.back().data, 0x11 * (level + 1), out_bytes);
          planes.push_back(outs.back().data);
        }
        kernel.run(first, stride, planes.data(), width);
        std::vector<uint8_t> joined;
        for (uint8_t* plane : planes) joined.insert(joined.end(), plane, plane + out_bytes);
        results.push_back(std::move(joined));
      }
      for (size_t level = 1; level < results.size(); ++level) {
        ASSERT_EQ(results[level], results[0]) << kernel.name << " width " << width << " offset " << offset
                                              << " SIMD level " << level;
      }
    }
  }
}

size_t Same(int count) { return static_cast<size_t>(count); }

std::vector<KernelCase> Cases() {
  std::vector<KernelCase> cases;
  struct Rgb {
    const char* name;
    int bytes;
    yuv::LumaRowFn luma_vector, luma_any;
    yuv::ChromaRowFn chroma_vector, chroma_any;
    yuv::Yuv422RowFn from_vector, from_any;
  };
#define YUV_TEST_RGB(name, bytes, L)                                                                   \
  {name, bytes, yuv::Row##L##ToLumaVector, yuv::Row##L##ToLumaAnyWidth, yuv::Row##L##ToChromaVector,     \
   yuv::Row##L##ToChromaAnyWidth, yuv::RowYuv422To##L##Vector, yuv::RowYuv422To##L##AnyWidth}
  const Rgb rgb[] = {
      YUV_TEST_RGB("ARGB", 4, Argb),   YUV_TEST_RGB("BGRA", 4, Bgra),       YUV_TEST_RGB("ABGR", 4, Abgr),
      YUV_TEST_RGB("RGBA", 4, Rgba),   YUV_TEST_RGB("24BG", 3, Rgb24),      YUV_TEST_RGB("raw ", 3, Raw),
      YUV_TEST_RGB("RGBP", 2, Rgb565), YUV_TEST_RGB("RGBO", 2, Argb1555),   YUV_TEST_RGB("R444", 2, Argb4444),
  };
#undef YUV_TEST_RGB
  auto four = [](int n) { return static_cast<size_t>(4 * n); };
  auto halves = [](int n) { return static_cast<size_t>((n + 1) / 2); };
  for (const Rgb& l : rgb) {
    auto pixels = [bytes = l.bytes](int n) { return static_cast<size_t>(bytes * n); };
    for (bool any : {false, true}) {
      const std::string form = any ? " any width" : " vector";
      yuv::LumaRowFn luma = any ? l.luma_any : l.luma_vector;
      cases.push_back({std::string(l.name) + " luma" + form, any ? 0 : 8, any ? 8 : 1, 1, pixels, 1, Same,
                       [luma](const uint8_t* s, ptrdiff_t, uint8_t* const* d, int w) { luma(s, d[0], w); }});
      yuv::ChromaRowFn chroma = any ? l.chroma_any : l.chroma_vector;
      cases.push_back({std::string(l.name) + " chroma" + form, any ? 0 : 16, any ? 16 : 1, 2, pixels, 2, halves,
                       [chroma](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                         chroma(s, static_cast<int>(st), d[0], d[1], w);
                       }});
      // Y, U and V rows laid out as the first, second and third source rows.
      yuv::Yuv422RowFn from = any ? l.from_any : l.from_vector;
      cases.push_back({std::string("4:2:2 to ") + l.name + form, any ? 0 : 8, any ? 8 : 1, 3, Same, 1, pixels,
                       [from](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                         from(s, s + st, s + 2 * st, d[0], w);
                       }});
    }
  }
  auto two = [](int n) { return static_cast<size_t>(2 * n); };
  cases.push_back({"split vector", 16, 1, 1, two, 2, Same, [](const uint8_t* s, ptrdiff_t, uint8_t* const* d, int w) {
                     yuv::RowSplitChromaVector(s, d[0], d[1], w);
                   }});
  cases.push_back({"split any width", 0, 16, 1, two, 2, Same,
                   [](const uint8_t* s, ptrdiff_t, uint8_t* const* d, int w) {
                     yuv::RowSplitChromaAnyWidth(s, d[0], d[1], w);
                   }});
  // The U and V rows as the two source rows.
  cases.push_back({"merge vector", 16, 1, 2, Same, 1, two,
                   [](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                     yuv::RowMergeChromaVector(s, s + st, d[0], w);
                   }});
  cases.push_back({"merge any width", 0, 16, 2, Same, 1, two,
                   [](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                     yuv::RowMergeChromaAnyWidth(s, s + st, d[0], w);
                   }});
  cases.push_back({"average two rows", 16, 1, 2, Same, 1, Same,
                   [](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                     yuv::RowAverageTwoRowsVector(s, static_cast<int>(st), d[0], w);
                   }});
  cases.push_back({"mirror", 16, 1, 1, Same, 1, Same, [](const uint8_t* s, ptrdiff_t, uint8_t* const* d, int w) {
                     yuv::RowMirrorBytesVector(s, d[0], w);
                   }});
  cases.push_back({"mirrored split", 8, 1, 1, two, 2, Same, [](const uint8_t* s, ptrdiff_t, uint8_t* const* d, int w) {
                     yuv::RowMirrorSplitChromaVector(s, d[0], d[1], w);
                   }});
  cases.push_back({"half box", 16, 1, 2, two, 1, Same, [](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                     yuv::ScaleRowHalfBoxVector(s, st, d[0], w);
                   }});
  cases.push_back({"half point", 16, 1, 1, two, 1, Same, [](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                     yuv::ScaleRowHalfPointVector(s, st, d[0], w);
                   }});
  cases.push_back({"quarter box", 4, 1, 4, four, 1, Same, [](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                     yuv::ScaleRowQuarterBoxVector(s, st, d[0], w);
                   }});
  auto four_thirds = [](int n) { return static_cast<size_t>(n / 3 * 4); };
  for (bool upward : {false, true}) {
    const std::string direction = upward ? " upward" : "";
    KernelCase outer{"three-quarters outer" + direction, 24, 1, 2, four_thirds, 1, Same,
                     [](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                       yuv::ScaleRowThreeQuartersBoxOuterVector(s, st, d[0], w);
                     }};
    outer.upward = upward;
    cases.push_back(outer);
    KernelCase middle{"three-quarters middle" + direction, 24, 1, 2, four_thirds, 1, Same,
                      [](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                        yuv::ScaleRowThreeQuartersBoxMiddleVector(s, st, d[0], w);
                      }};
    middle.upward = upward;
    cases.push_back(middle);
  }
  // A packed 4:2:2 row holds whole pairs: an odd width ends in a full one.
  auto pairs = [](int n) { return static_cast<size_t>(4 * ((n + 1) / 2)); };
  for (bool uyvy : {false, true}) {
    const std::string name = uyvy ? "UYVY" : "YUY2";
    yuv::LumaRowFn luma[2] = {uyvy ? yuv::RowUyvyToLumaVector : yuv::RowYuy2ToLumaVector,
                              uyvy ? yuv::RowUyvyToLumaAnyWidth : yuv::RowYuy2ToLumaAnyWidth};
    yuv::ChromaRowFn chroma[2] = {uyvy ? yuv::RowUyvyToChromaVector : yuv::RowYuy2ToChromaVector,
                                  uyvy ? yuv::RowUyvyToChromaAnyWidth : yuv::RowYuy2ToChromaAnyWidth};
    for (int any : {0, 1}) {
      const std::string form = any ? " any width" : " vector";
      cases.push_back({name + " luma" + form, any ? 0 : 16, any ? 16 : 1, 1, pairs, 1, Same,
                       [f = luma[any]](const uint8_t* s, ptrdiff_t, uint8_t* const* d, int w) { f(s, d[0], w); }});
      cases.push_back({name + " chroma" + form, any ? 0 : 16, any ? 16 : 1, 2, pairs, 2, halves,
                       [f = chroma[any]](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                         f(s, static_cast<int>(st), d[0], d[1], w);
                       }});
    }
  }
  cases.push_back({"YUY2 one-row chroma vector", 16, 1, 1, pairs, 2, halves,
                   [](const uint8_t* s, ptrdiff_t, uint8_t* const* d, int w) {
                     yuv::RowYuy2ToChromaOneRowVector(s, d[0], d[1], w);
                   }});
  cases.push_back({"YUY2 one-row chroma any width", 0, 16, 1, pairs, 2, halves,
                   [](const uint8_t* s, ptrdiff_t, uint8_t* const* d, int w) {
                     yuv::RowYuy2ToChromaOneRowAnyWidth(s, d[0], d[1], w);
                   }});
  // Box sums over short boxes and one taller than 16-bit sums of 255 hold.
  for (int rows : {1, 5, 300}) {
    KernelCase sums{"box sums of " + std::to_string(rows) + " rows", 0, 16, rows, Same, 1, four,
                    [rows](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                      yuv::ScaleSumRowsVector(s, st, reinterpret_cast<uint32_t*>(d[0]), w, rows);
                    }};
    sums.out_align = 4;
    sums.multiple = 16;
    cases.push_back(sums);
  }
  // Row blending: every rounding rule of the vector form, and the repeated
  // byte (pixel) past the row. Chosen for widths of 16 bytes (4 pixels).
  for (int fraction : {1, 37, 64, 127, 128, 129, 192, 255}) {
    const std::string f = " fraction " + std::to_string(fraction);
    KernelCase bytes{"blend bytes" + f, 0, 16, 2, Same, 1, [](int n) { return static_cast<size_t>(n + 1); },
                     [fraction](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                       yuv::RowInterpolateBytesVector(s, st, d[0], w, fraction);
                     }};
    bytes.multiple = 16;
    cases.push_back(bytes);
    KernelCase argb{"blend ARGB" + f, 0, 4, 2, four, 1, [](int n) { return static_cast<size_t>(4 * n + 4); },
                    [fraction](const uint8_t* s, ptrdiff_t st, uint8_t* const* d, int w) {
                      yuv::RowInterpolateArgbVector(s, st, d[0], w, fraction);
                    }};
    argb.multiple = 4;
    cases.push_back(argb);
  }
  return cases;
}

TEST(SimdKernels, EveryBodyGivesThePortableVectorResultsAtEveryWidthAndOffset) {
  std::mt19937 rng(20240611);
  for (const KernelCase& kernel : Cases()) {
    SCOPED_TRACE(kernel.name);
    CheckAgainstPortable(kernel, rng);
    if (HasFatalFailure()) return;
  }
}

// The transposing strips of the rotations: 8 rows (read top-down or, as the
// turns do, bottom-up) into `width` rows of 8, SSE2 against the scalar form.
TEST(SimdKernels, TransposeStripsMatchTheScalarFormAtEveryWidth) {
  std::mt19937 rng(7);
  for (int pair_bytes : {1, 2}) {
    for (bool upward : {false, true}) {
      for (int width = 1; width <= 67; ++width) {
        for (int offset = 0; offset < 4; ++offset) {
          const int row = pair_bytes * width + offset;  // a stride that is not a multiple of 8
          ExactBuffer in(static_cast<size_t>(8 * row), offset);
          for (int i = 0; i < 8 * row; ++i) in.data[i] = RandomByte(rng);
          const uint8_t* first = upward ? in.data + 7 * row : in.data;
          const int stride = upward ? -row : row;
          const size_t out_bytes = static_cast<size_t>(8 * width);
          std::vector<uint8_t> results[2];
          for (int form = 0; form < 2; ++form) {
            ExactBuffer a(out_bytes, (offset + 1) % 4), b(out_bytes, (offset + 2) % 4);
            std::memset(a.data, 0x11 * (form + 1), out_bytes);
            std::memset(b.data, 0x33 * (form + 1), out_bytes);
            if (pair_bytes == 1) {
              (form == 0 ? yuv::TransposeBlock8Scalar : yuv::TransposeBlock8Vector)(first, stride, a.data, 8, width);
              std::memset(b.data, 0, out_bytes);
            } else {
              (form == 0 ? yuv::TransposeSplitBlock8Scalar : yuv::TransposeSplitBlock8Vector)(first, stride, a.data, 8,
                                                                                            b.data, 8, width);
            }
            results[form].assign(a.data, a.data + out_bytes);
            results[form].insert(results[form].end(), b.data, b.data + out_bytes);
          }
          ASSERT_EQ(results[1], results[0]) << (pair_bytes == 1 ? "bytes" : "pairs") << (upward ? " upward" : "")
                                            << " width " << width << " offset " << offset;
        }
      }
    }
  }
}

// The vector colour formulas at their corners, through the SIMD bodies:
// white saturates luma at 237 and grey lifts chroma, as the portable form does.
TEST(SimdKernels, WhiteAndGreyKeepTheVectorPathsValues) {
  for (int level = yuv::simd::kSimdSse2; level <= yuv::simd::kSimdAvx2; ++level) {
    LevelScope scope(level);
    std::vector<uint8_t> white(4 * 32 * 2, 255), y(32), u(16), v(16);
    yuv::RowArgbToLumaVector(white.data(), y.data(), 32);
    yuv::RowArgbToChromaVector(white.data(), 4 * 32, u.data(), v.data(), 32);
    EXPECT_EQ(y, std::vector<uint8_t>(32, 237)) << "level " << level;
    EXPECT_EQ(u, std::vector<uint8_t>(16, 131)) << "level " << level;
    EXPECT_EQ(v, std::vector<uint8_t>(16, 131)) << "level " << level;
  }
}

}  // namespace
}  // namespace yuv_test
