// The RGB-family converters in both directions against the model's colour
// formulas, over every layout, odd and even sizes, flips and both CPU words.
#include <cstring>
#include <functional>

#include "FrameModel.h"
#include "yuv/convert.h"
#include "yuv/fourcc.h"
#include "yuv/planes.h"

namespace yuv_test {
namespace {

struct Layout {
  const char* name;
  int bytes;
  // Byte offsets of B, G, R for byte layouts (-1 for 16-bit words).
  int b, g, r, a;
  // Field positions and widths for 16-bit words.
  int bs, bn, gs, gn, rs, rn;
  uint16_t alpha_bits;
  int (*to_i420)(const uint8_t*, int, uint8_t*, int, uint8_t*, int, uint8_t*, int, int, int);
  int (*from_i420)(const uint8_t*, int, const uint8_t*, int, const uint8_t*, int, uint8_t*, int, int, int);
};

const Layout kLayouts[] = {
    {"ARGB", 4, 0, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, yuv::ArgbFrameToI420, yuv::I420FrameToArgb},
    {"BGRA", 4, 3, 2, 1, 0, 0, 0, 0, 0, 0, 0, 0, yuv::BgraFrameToI420, yuv::I420FrameToBgra},
    {"ABGR", 4, 2, 1, 0, 3, 0, 0, 0, 0, 0, 0, 0, yuv::AbgrFrameToI420, yuv::I420FrameToAbgr},
    {"RGBA", 4, 1, 2, 3, 0, 0, 0, 0, 0, 0, 0, 0, yuv::RgbaFrameToI420, yuv::I420FrameToRgba},
    {"24BG", 3, 0, 1, 2, -1, 0, 0, 0, 0, 0, 0, 0, yuv::Rgb24FrameToI420, yuv::I420FrameToRgb24},
    {"raw ", 3, 2, 1, 0, -1, 0, 0, 0, 0, 0, 0, 0, yuv::RawFrameToI420, yuv::I420FrameToRaw},
    {"RGBP", 2, -1, -1, -1, -1, 0, 5, 5, 6, 11, 5, 0, yuv::Rgb565FrameToI420, yuv::I420FrameToRgb565},
    {"RGBO", 2, -1, -1, -1, -1, 0, 5, 5, 5, 10, 5, 0x8000, yuv::Argb1555FrameToI420, yuv::I420FrameToArgb1555},
    {"R444", 2, -1, -1, -1, -1, 0, 4, 4, 4, 8, 4, 0xF000, yuv::Argb4444FrameToI420, yuv::I420FrameToArgb4444},
};

int Widen(int v, int bits) {
  if (bits == 5) return (v << 3) | (v >> 2);
  if (bits == 6) return (v << 2) | (v >> 4);
  return (v << 4) | v;
}

// Mean of raw field sums as the scalar 16-bit chroma forms it.
int FieldMean(int sum, int bits, int count) {
  if (count == 4) {
    if (bits == 5) return (sum << 1) | (sum >> 6);
    if (bits == 6) return sum;
    return (sum << 2) | (sum >> 4);
  }
  if (bits == 5) return (sum << 2) | (sum >> 4);
  if (bits == 6) return (sum << 1) | (sum >> 6);
  return (sum << 3) | (sum >> 2);
}

struct Rgb {
  int b, g, r;        // widened to 8 bits
  int fb, fg, fr;     // raw fields (16-bit layouts)
};

Rgb Decode(const Layout& l, const uint8_t* p) {
  if (l.bytes > 2) return {p[l.b], p[l.g], p[l.r], 0, 0, 0};
  const int w = p[0] | (p[1] << 8);
  const int fb = (w >> l.bs) & ((1 << l.bn) - 1), fg = (w >> l.gs) & ((1 << l.gn) - 1),
            fr = (w >> l.rs) & ((1 << l.rn) - 1);
  return {Widen(fb, l.bn), Widen(fg, l.gn), Widen(fr, l.rn), fb, fg, fr};
}

void Encode(const Layout& l, uint8_t* p, int b, int g, int r) {
  if (l.bytes > 2) {
    p[l.b] = static_cast<uint8_t>(b);
    p[l.g] = static_cast<uint8_t>(g);
    p[l.r] = static_cast<uint8_t>(r);
    if (l.a >= 0) p[l.a] = 255;
    return;
  }
  const int w = ((b >> (8 - l.bn)) << l.bs) | ((g >> (8 - l.gn)) << l.gs) | ((r >> (8 - l.rn)) << l.rs) | l.alpha_bits;
  p[0] = static_cast<uint8_t>(w);
  p[1] = static_cast<uint8_t>(w >> 8);
}

// The model of a converter to I420 (source rows given top-down already).
void ModelToI420(const Layout& l, const Plane& src, int w, int h, bool vector, Plane* y, Plane* u, Plane* v) {
  const int chroma_body = vector && w >= 16 ? w / 16 * 16 : 0;
  for (int row = 0; row < h; ++row) {
    for (int x = 0; x < w; ++x) {
      const Rgb c = Decode(l, src.row(row) + x * l.bytes);
      y->at(x, row) = static_cast<uint8_t>(vector && w >= 8 ? ModelLumaVector(c.r, c.g, c.b) : ModelLumaScalar(c.r, c.g, c.b));
    }
  }
  for (int row = 0; row < h; row += 2) {
    const int next = row + 1 < h ? row + 1 : row;
    for (int i = 0; i < (w + 1) / 2; ++i) {
      const int x0 = 2 * i;
      const bool pair = x0 + 1 < w;
      Rgb p[4] = {Decode(l, src.row(row) + x0 * l.bytes), Decode(l, src.row(next) + x0 * l.bytes), {}, {}};
      if (pair) {
        p[2] = Decode(l, src.row(row) + (x0 + 1) * l.bytes);
        p[3] = Decode(l, src.row(next) + (x0 + 1) * l.bytes);
      }
      int uu, vv;
      if (x0 + 1 < chroma_body) {
        const int sb = p[0].b + p[1].b + p[2].b + p[3].b, sg = p[0].g + p[1].g + p[2].g + p[3].g,
                  sr = p[0].r + p[1].r + p[2].r + p[3].r;
        uu = ModelUVector(sb, sg, sr);
        vv = ModelVVector(sb, sg, sr);
      } else {
        const int n = pair ? 4 : 2;
        int mb, mg, mr;
        if (l.bytes == 2) {
          mb = FieldMean(p[0].fb + p[1].fb + p[2].fb + p[3].fb, l.bn, n);
          mg = FieldMean(p[0].fg + p[1].fg + p[2].fg + p[3].fg, l.gn, n);
          mr = FieldMean(p[0].fr + p[1].fr + p[2].fr + p[3].fr, l.rn, n);
        } else {
          const int shift = pair ? 2 : 1;
          mb = (p[0].b + p[1].b + p[2].b + p[3].b) >> shift;
          mg = (p[0].g + p[1].g + p[2].g + p[3].g) >> shift;
          mr = (p[0].r + p[1].r + p[2].r + p[3].r) >> shift;
        }
        uu = ModelUScalar(mb, mg, mr);
        vv = ModelVScalar(mb, mg, mr);
      }
      u->at(i, row / 2) = static_cast<uint8_t>(uu);
      v->at(i, row / 2) = static_cast<uint8_t>(vv);
    }
  }
}

TEST(ColourConversion, EveryRgbLayoutToI420MatchesTheModelOnBothWords) {
  BothWords::Run([](bool vector) {
    uint32_t seed = 1;
    for (const Layout& l : kLayouts) {
      for (int w : {1, 2, 3, 7, 8, 9, 15, 16, 17, 20, 31, 33, 48, 50}) {
        for (int h : {1, 2, 3, 5, -4, -3}) {
          SCOPED_TRACE(testing::Message() << l.name << " " << w << "x" << h);
          const int ah = std::abs(h);
          Plane src(w * l.bytes, ah, 3);
          Randomize(src.bytes, seed++);
          Plane y(w, ah, 1), u((w + 1) / 2, (ah + 1) / 2, 2), v((w + 1) / 2, (ah + 1) / 2);
          ASSERT_EQ(l.to_i420(src.data(), src.stride, y.data(), y.stride, u.data(), u.stride, v.data(), v.stride, w, h), 0);
          Plane top_down = src;
          if (h < 0) {
            for (int r = 0; r < ah; ++r) std::memcpy(top_down.row(r), src.row(ah - 1 - r), static_cast<size_t>(src.stride));
          }
          Plane my(w, ah, 1), mu((w + 1) / 2, (ah + 1) / 2, 2), mv((w + 1) / 2, (ah + 1) / 2);
          ModelToI420(l, top_down, w, ah, vector, &my, &mu, &mv);
          ASSERT_EQ(y.bytes, my.bytes);
          ASSERT_EQ(u.bytes, mu.bytes);
          ASSERT_EQ(v.bytes, mv.bytes);
        }
      }
    }
  });
}

TEST(ColourConversion, I420ToEveryRgbLayoutMatchesTheModelOnBothWords) {
  BothWords::Run([](bool) {
    uint32_t seed = 100;
    for (const Layout& l : kLayouts) {
      for (int w : {1, 2, 3, 7, 8, 9, 16, 17, 33}) {
        for (int h : {1, 2, 3, -3}) {
          SCOPED_TRACE(testing::Message() << l.name << " " << w << "x" << h);
          const int ah = std::abs(h);
          Plane y(w, ah, 2), u((w + 1) / 2, (ah + 1) / 2, 1), v((w + 1) / 2, (ah + 1) / 2, 3);
          Randomize(y.bytes, seed++);
          Randomize(u.bytes, seed++);
          Randomize(v.bytes, seed++);
          Plane out(w * l.bytes, ah, 5), model(w * l.bytes, ah, 5);
          ASSERT_EQ(l.from_i420(y.data(), y.stride, u.data(), u.stride, v.data(), v.stride, out.data(), out.stride, w, h), 0);
          for (int r = 0; r < ah; ++r) {
            const int out_row = h < 0 ? ah - 1 - r : r;  // a negative height writes bottom-up
            for (int x = 0; x < w; ++x) {
              int rr, gg, bb;
              ModelYuvToRgb(y.at(x, r), u.at(x / 2, r / 2), v.at(x / 2, r / 2), &rr, &gg, &bb);
              Encode(l, model.row(out_row) + x * l.bytes, bb, gg, rr);
            }
          }
          for (int r = 0; r < ah; ++r) {
            ASSERT_EQ(0, std::memcmp(out.row(r), model.row(r), static_cast<size_t>(w * l.bytes))) << "row " << r;
          }
        }
      }
    }
  });
}

TEST(ColourConversion, WhiteAndGreyGiveEachPathsLevels) {
  std::vector<uint8_t> white(16 * 2 * 4, 255);
  BothWords::Run([&](bool vector) {
    Plane y(16, 2), u(8, 1), v(8, 1);
    ASSERT_EQ(yuv::ArgbFrameToI420(white.data(), 64, y.data(), 16, u.data(), 8, v.data(), 8, 16, 2), 0);
    EXPECT_EQ(y.at(0, 0), vector ? 237 : 235);
    EXPECT_EQ(u.at(0, 0), vector ? 131 : 128);
    EXPECT_EQ(v.at(7, 0), vector ? 131 : 128);
    // YUV (16, 128, 128), (235, 128, 128) and (255, 128, 128) on both paths.
    const uint8_t ys[3] = {16, 235, 255}, uvs[2] = {128, 128};
    const int expected[3] = {0, 253, 255};
    for (int i = 0; i < 3; ++i) {
      uint8_t argb[4];
      ASSERT_EQ(yuv::I420FrameToArgb(&ys[i], 1, uvs, 1, uvs + 1, 1, argb, 4, 1, 1), 0);
      EXPECT_EQ(argb[0], expected[i]);
      EXPECT_EQ(argb[1], expected[i]);
      EXPECT_EQ(argb[2], expected[i]);
      EXPECT_EQ(argb[3], 255);
    }
  });
}

TEST(ColourConversion, WidthLimitsAndBadArgumentsWriteNothing) {
  std::vector<uint8_t> src(2881 * 2 * 2, 7);
  Plane y(2881, 2), u(1441, 1), v(1441, 1);
  EXPECT_EQ(yuv::Rgb565FrameToI420(src.data(), 2881 * 2, y.data(), y.stride, u.data(), u.stride, v.data(), v.stride, 2881, 2), -1);
  EXPECT_EQ(yuv::BggrFrameToI420(src.data(), 2881, y.data(), y.stride, u.data(), u.stride, v.data(), v.stride, 2881, 2), -1);
  EXPECT_EQ(yuv::ArgbFrameToI420(nullptr, 4, y.data(), 4, u.data(), 2, v.data(), 2, 1, 1), -1);
  EXPECT_EQ(yuv::ArgbFrameToI420(src.data(), 4, y.data(), 4, u.data(), 2, v.data(), 2, 1, 0), -1);
  for (uint8_t b : y.bytes) ASSERT_EQ(b, 0);
  EXPECT_EQ(yuv::Rgb565FrameToI420(src.data(), 2880 * 2, y.data(), y.stride, u.data(), u.stride, v.data(), v.stride, 2880, 2), 0);
}

}  // namespace
}  // namespace yuv_test
