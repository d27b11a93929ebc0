// The frame library against libswscale at the same output sizes, in one
// run, side by side: 640 x 480 and 1280 x 720 frames.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <random>
#include <vector>

#include "yuv/convert.h"
#include "yuv/scale.h"

namespace {

struct Frame {
  int w, h;
  std::vector<uint8_t> y, u, v;
  Frame(int width, int height)
      : w(width), h(height), y(static_cast<size_t>(w) * h), u(static_cast<size_t>((w + 1) / 2) * ((h + 1) / 2)), v(u.size()) {
    std::mt19937 rng(1);
    for (auto* p : {&y, &u, &v})
      for (auto& b : *p) b = static_cast<uint8_t>(rng());
  }
};

enum Job { kHalf, kThreeQuarters, kNv12, kArgb };

void Ours(benchmark::State& state, Job job) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Frame src(w, h);
  const int dw = job == kHalf ? w / 2 : job == kThreeQuarters ? w * 3 / 4 : w;
  const int dh = job == kHalf ? h / 2 : job == kThreeQuarters ? h * 3 / 4 : h;
  Frame dst(dw, dh);
  std::vector<uint8_t> packed(static_cast<size_t>(w) * h * 4, 77);
  for (auto _ : state) {
    if (job == kNv12) {
      yuv::Nv12FrameToI420(packed.data(), w, packed.data() + w * h, w, dst.y.data(), w, dst.u.data(), w / 2,
                           dst.v.data(), w / 2, w, h);
    } else if (job == kArgb) {
      yuv::ArgbFrameToI420(packed.data(), 4 * w, dst.y.data(), w, dst.u.data(), w / 2, dst.v.data(), w / 2, w, h);
    } else {
      yuv::ResampleI420Planes(src.y.data(), src.u.data(), src.v.data(), w, w / 2, w / 2, w, h, dst.y.data(),
                              dst.u.data(), dst.v.data(), dw, dw / 2, dw / 2, dw, dh, 1);
    }
    benchmark::ClobberMemory();
  }
}

void Swscale(benchmark::State& state, Job job) {
  const int w = static_cast<int>(state.range(0)), h = static_cast<int>(state.range(1));
  Frame src(w, h);
  const int dw = job == kHalf ? w / 2 : job == kThreeQuarters ? w * 3 / 4 : w;
  const int dh = job == kHalf ? h / 2 : job == kThreeQuarters ? h * 3 / 4 : h;
  Frame dst(dw, dh);
  std::vector<uint8_t> packed(static_cast<size_t>(w) * h * 4, 77);
  const AVPixelFormat in_format = job == kNv12 ? AV_PIX_FMT_NV12 : job == kArgb ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
  SwsContext* context = sws_getContext(w, h, in_format, dw, dh, AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  const uint8_t* in_planes[3];
  int in_strides[3];
  if (job == kNv12) {
    in_planes[0] = packed.data();
    in_planes[1] = packed.data() + w * h;
    in_strides[0] = in_strides[1] = w;
  } else if (job == kArgb) {
    in_planes[0] = packed.data();
    in_strides[0] = 4 * w;
  } else {
    in_planes[0] = src.y.data();
    in_planes[1] = src.u.data();
    in_planes[2] = src.v.data();
    in_strides[0] = w;
    in_strides[1] = in_strides[2] = w / 2;
  }
  uint8_t* out_planes[3] = {dst.y.data(), dst.u.data(), dst.v.data()};
  int out_strides[3] = {dw, dw / 2, dw / 2};
  for (auto _ : state) {
    sws_scale(context, in_planes, in_strides, 0, h, out_planes, out_strides);
    benchmark::ClobberMemory();
  }
  sws_freeContext(context);
}

#define YUV_PAIR(job)                                                               \
  BENCHMARK_CAPTURE(Ours, job, job)->Args({640, 480})->Args({1280, 720});           \
  BENCHMARK_CAPTURE(Swscale, job, job)->Args({640, 480})->Args({1280, 720});
YUV_PAIR(kHalf)
YUV_PAIR(kThreeQuarters)
YUV_PAIR(kNv12)
YUV_PAIR(kArgb)

}  // namespace

BENCHMARK_MAIN();
