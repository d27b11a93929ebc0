// Upload and draw of a 640 x 480 frame by the call video renderer, in ms
// per frame, on whatever GL ES Mesa's surfaceless EGL gives (llvmpipe on a
// machine without a GPU). Two frame objects alternate, so every draw
// uploads all three planes as it does in a call.
#include <GLES2/gl2.h>
#include <benchmark/benchmark.h>

#include <chrono>

#include "Framework/Source/Media/KRFTavloVideoProxy.h"
#include "Framework/Source/Media/KRFVideoRenderer.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/GL/GLContext.h"
#include "tests/Framework/Source/Media/TestTavlo.h"

namespace {

using rellix::test::FramePattern;
using rellix::test::makeTestFrame;

// Each pass hands a frame to the proxy and has the renderer draw it into an offscreen framebuffer.
// `readBack` selects how the pass waits for the drawing to end.
void runRenderer(benchmark::State& state, bool readBack) {
  // Declared first and so destroyed last, after the renderer and framebuffer that were made with
  // it current.
  auto context = plat::GLContext::headlessContext();
  if (!context || !context->makeCurrent()) {
    state.SkipWithError("no surfaceless EGL with OpenGL ES 2");
    return;
  }
  auto tavlo = rellix::test::TestTavlo::make();
  auto speaker = std::make_shared<rellix::test::TestParticipant>("alex");
  auto proxy = KRFTavloVideoProxy::initWithTavlo_forTavloVideoProxyDelegate(tavlo, {});
  auto renderer = KRFVideoRenderer::initWithTavloVideoProxy(proxy);
  if (!renderer->resetState()) {
    state.SkipWithError("the renderer's programs do not build");
    return;
  }
  auto target = plat::GLFramebuffer::framebufferWithSize(640, 480);
  target->bind();
  renderer->setSurfaceWidth_height(640, 480);
  std::shared_ptr<KRMTavloIncomingVideoFrame> frames[2];
  // The frames differ only in luma, by 40 levels: pixel (0, 0) is 0 in one and 40 in the other.
  // The mask wraps larger sums, while chroma peaks at 64 + 319 / 4 = 143 and needs none.
  for (int i = 0; i < 2; ++i)
    frames[i] = makeTestFrame(640, 480, 640, 320, 320,
                              FramePattern{[i](int x, int y) { return static_cast<uint8_t>((x + y + 40 * i) & 0xff); },
                                           [](int x, int) { return static_cast<uint8_t>(64 + x / 4); },
                                           [](int, int y) { return static_cast<uint8_t>(64 + y / 4); }});
  int64_t n = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    proxy->didReceiveVideoFrame_forParticipant_atSpeakerIndex(frames[n % 2], speaker, 0);
    renderer->drawFrame();
    // GL may only queue the draw, so the clock must not stop before it has run. Reading the pixels
    // forces that, as does glFinish.
    if (readBack)
      benchmark::DoNotOptimize(target->readPixels());
    else
      glFinish();
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    ++n;
  }
  // Mean wall time from the loop's own clock: 500 frames in 1 s give 2 ms. The test on n avoids
  // dividing by zero.
  state.counters["ms_per_frame"] = n ? 1000 * seconds / static_cast<double>(n) : 0;
  // Printed beside the result for comparison; nothing here enforces it.
  state.counters["goal_ms"] = 3;
  // Runs what is still queued for the main thread while the proxy, renderer and context exist.
  plat::MainLoop::drainMainQueue();
}

void BM_UploadAndDraw640x480(benchmark::State& state) { runRenderer(state, false); }
void BM_UploadDrawAndReadBack640x480(benchmark::State& state) { runRenderer(state, true); }

}  // namespace

BENCHMARK(BM_UploadAndDraw640x480)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_UploadDrawAndReadBack640x480)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_MAIN();
