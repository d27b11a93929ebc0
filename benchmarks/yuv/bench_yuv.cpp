// The frame library against libswscale at the same output sizes, in one
// run, side by side: 640 x 480 and 1280 x 720 frames. Every pair's
// repetitions are interleaved with the other's (benchmarks/support), and the
// speed ratio swscale time / our time is printed with its range; the goal is
// at least 2. Beside them: the NV12 conversion against the memory's floor
// (the same bytes moved by memcpy between the same buffers; goal within
// 1.1 x), and ARGB against swscale's fastest setting (SWS_FAST_BILINEAR),
// nearer our precision than its default.
#include <benchmark/benchmark.h>

extern "C" {
#include <libswscale/swscale.h>
}

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "benchmarks/support/MedianReporter.h"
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
const char* const kJobNames[] = {"I420 by 1/2", "I420 by 3/4", "NV12 to I420", "ARGB to I420"};

int OutWidth(Job job, int w) { return job == kHalf ? w / 2 : job == kThreeQuarters ? w * 3 / 4 : w; }
int OutHeight(Job job, int h) { return job == kHalf ? h / 2 : job == kThreeQuarters ? h * 3 / 4 : h; }

std::vector<uint8_t> PackedSource(int w, int h) {
  std::vector<uint8_t> packed(static_cast<size_t>(w) * h * 4);
  std::mt19937 rng(2);
  for (auto& b : packed) b = static_cast<uint8_t>(rng());
  return packed;
}

void Ours(benchmark::State& state, Job job, int w, int h) {
  Frame src(w, h);
  const int dw = OutWidth(job, w), dh = OutHeight(job, h);
  Frame dst(dw, dh);
  std::vector<uint8_t> packed = PackedSource(w, h);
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

void Swscale(benchmark::State& state, Job job, int w, int h, int flags) {
  Frame src(w, h);
  const int dw = OutWidth(job, w), dh = OutHeight(job, h);
  Frame dst(dw, dh);
  std::vector<uint8_t> packed = PackedSource(w, h);
  const AVPixelFormat in_format = job == kNv12 ? AV_PIX_FMT_NV12 : job == kArgb ? AV_PIX_FMT_BGRA : AV_PIX_FMT_YUV420P;
  SwsContext* context = sws_getContext(w, h, in_format, dw, dh, AV_PIX_FMT_YUV420P, flags, nullptr, nullptr, nullptr);
  const uint8_t* in_planes[3] = {};
  int in_strides[3] = {};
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

// What NV12 to I420 must move at least: the Y plane copied whole and the
// interleaved chroma plane's bytes written into the U and V planes, here
// by memcpy from and to the same buffers the conversion uses.
void Nv12Floor(benchmark::State& state, int w, int h) {
  Frame dst(w, h);
  std::vector<uint8_t> packed = PackedSource(w, h);
  const size_t luma = static_cast<size_t>(w) * h, half = dst.u.size();
  for (auto _ : state) {
    std::memcpy(dst.y.data(), packed.data(), luma);
    std::memcpy(dst.u.data(), packed.data() + luma, half);
    std::memcpy(dst.v.data(), packed.data() + luma + half, half);
    benchmark::ClobberMemory();
  }
}

struct Size {
  int w, h;
};
const Size kSizes[] = {{640, 480}, {1280, 720}};

std::string Name(const char* side, Job job, Size s) {
  return std::string(side) + "/" + std::to_string(static_cast<int>(job)) + "/" + std::to_string(s.w) + "x" +
         std::to_string(s.h);
}

}  // namespace

int main(int argc, char** argv) {
  for (Job job : {kHalf, kThreeQuarters, kNv12, kArgb}) {
    for (Size s : kSizes) {
      benchmark::RegisterBenchmark(Name("Ours", job, s).c_str(), Ours, job, s.w, s.h)->Unit(benchmark::kMicrosecond);
      benchmark::RegisterBenchmark(Name("Swscale", job, s).c_str(), Swscale, job, s.w, s.h, SWS_BILINEAR)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  for (Size s : kSizes) {
    benchmark::RegisterBenchmark(Name("Floor", kNv12, s).c_str(), Nv12Floor, s.w, s.h)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark(Name("SwscaleFast", kArgb, s).c_str(), Swscale, kArgb, s.w, s.h, SWS_FAST_BILINEAR)
        ->Unit(benchmark::kMicrosecond);
  }
  bench::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  std::printf("\nspeed against libswscale (its time / ours; goal >= 2), median and range of paired runs:\n");
  for (Job job : {kHalf, kThreeQuarters, kNv12, kArgb}) {
    for (Size s : kSizes) {
      const std::string ours = Name("Ours", job, s), theirs = Name("Swscale", job, s);
      std::printf("  %-13s %4dx%-4d  %s  (medians %.1f vs %.1f us)\n", kJobNames[job], s.w, s.h,
                  bench::FormatRatio(reporter.timeRatioRange(theirs, ours)).c_str(), reporter.time(ours),
                  reporter.time(theirs));
    }
  }
  std::printf("\nNV12 to I420 over memcpy of the same bytes (our time / the floor's; goal <= 1.1):\n");
  for (Size s : kSizes) {
    const std::string ours = Name("Ours", kNv12, s), floor = Name("Floor", kNv12, s);
    std::printf("  %4dx%-4d  %s  (medians %.1f vs %.1f us)\n", s.w, s.h,
                bench::FormatRatio(reporter.timeRatioRange(ours, floor)).c_str(), reporter.time(ours),
                reporter.time(floor));
  }
  std::printf("\nARGB to I420 against swscale's fastest setting (its time / ours):\n");
  for (Size s : kSizes) {
    const std::string ours = Name("Ours", kArgb, s), theirs = Name("SwscaleFast", kArgb, s);
    std::printf("  %4dx%-4d  %s  (medians %.1f vs %.1f us)\n", s.w, s.h,
                bench::FormatRatio(reporter.timeRatioRange(theirs, ours)).c_str(), reporter.time(ours),
                reporter.time(theirs));
  }
  benchmark::Shutdown();
  return 0;
}
