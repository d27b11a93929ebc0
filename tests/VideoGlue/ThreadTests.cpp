// Capturers, renderers, bindings and mute changing on the signalling
// thread while frames flow from two capture threads and decoded pictures
// from the far end's SDK threads; run under ThreadSanitizer as well.
#include <atomic>
#include <thread>

#include "VideoGlue/VyrVideoCodecPlugIns.h"
#include "VideoGlue/VyrVideoEngine.h"
#include "VideoGlue/VyrVideoMediaChannel.h"
#include "tests/VideoGlue/VideoGlueFixture.h"

namespace rellix::test {
namespace {

constexpr uint32_t kSsrc = 0x4321;

TEST(VideoGlueThreadTest, ChangesUnderFlowingFrames) {
  corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
  corvid::VyrVideoEngine::InitSupportedFormats({corvid::VideoFormat(480, 360, kInterval30, corvid::kFourccAny)});
  // These stand outside the inner block so that they outlive the engines and channels, which are
  // given plain pointers to them.
  PatternCapturer first, second;
  NumberRenderer preview, screen, other_screen;
  {
    corvid::VyrVideoEngine a, b;
    ASSERT_TRUE(a.Init());
    ASSERT_TRUE(b.Init());
    ScopedPatternCodecs patterns;
    std::unique_ptr<corvid::VyrVideoMediaChannel> ca(static_cast<corvid::VyrVideoMediaChannel*>(a.CreateChannel(nullptr)));
    std::unique_ptr<corvid::VyrVideoMediaChannel> cb(static_cast<corvid::VyrVideoMediaChannel*>(b.CreateChannel(nullptr)));
    // The wire enters cb on the sending thread, under its own lock, so packets from the two
    // capture threads reach cb one at a time.
    DirectWire to_b(cb.get());
    ca->SetInterface(&to_b);
    ASSERT_TRUE(a.SetVideoCapturer(&first));
    ASSERT_TRUE(ca->SetSendCodecs(a.GetCodecs()));
    ASSERT_TRUE(ca->AddSendStream(corvid::StreamParams::CreateLegacy(kSsrc)));
    ASSERT_TRUE(cb->SetRenderer(0, &screen));
    ASSERT_TRUE(cb->AddRecvStream(corvid::StreamParams::CreateLegacy(kSsrc)));
    ASSERT_TRUE(cb->SetRender(true));
    ASSERT_TRUE(ca->SetSend(true));

    std::atomic<bool> stop{false};
    std::atomic<uint32_t> next{1};
    auto capture = [&](PatternCapturer* c) {
      while (!stop) c->Deliver(next++);
    };
    std::thread t1(capture, &first);
    std::thread t2(capture, &second);
    // The differing periods mix the settings. Round 12 has the first camera, no preview, the first
    // screen, no capturer bound to the stream, and mute on; round 17 has the second camera, a
    // preview, the other screen, the second camera bound to the stream, and mute on.
    for (int round = 0; round < 50; ++round) {
      a.SetVideoCapturer(round % 2 ? &second : &first);
      a.SetLocalRenderer(round % 3 ? &preview : nullptr);
      cb->SetRenderer(kSsrc, round % 2 ? &other_screen : &screen);
      ca->SetCapturer(kSsrc, round % 4 == 1 ? &second : nullptr);
      ca->MuteStream(kSsrc, round % 5 == 2);
    }
    // The last round leaves the stream on the engine's capturer, unmuted.
    ca->SetCapturer(kSsrc, nullptr);
    ca->MuteStream(kSsrc, false);
    a.SetVideoCapturer(&first);
    cb->SetRenderer(kSsrc, &screen);
    const size_t shown = screen.Numbers().size();
    // WaitFor takes a total, so this asks for three pictures beyond those counted. A fatal check
    // would return here with two joinable threads, and destroying those ends the process.
    EXPECT_TRUE(screen.WaitFor(shown + 3)) << "frames stopped flowing";
    stop = true;
    t1.join();
    t2.join();
    // The wire keeps a plain pointer to cb, so ca is cut off from it and destroyed before cb goes.
    ca->SetSend(false);
    ca->SetInterface(nullptr);
    a.SetVideoCapturer(nullptr);
    a.SetLocalRenderer(nullptr);
    ca.reset();
    cb.reset();
    a.Terminate();
    b.Terminate();
  }
  corvid::VyrVideoEngine::ResetSupportedFormatsForTesting();
}

}  // namespace
}  // namespace rellix::test
