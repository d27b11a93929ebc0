// The capture manager shares one capturer between its users: started once
// with its best format for the first request, kept while requests remain,
// stopped by the last (or by the manager going), with the stop told even
// though the capturer's own notice is no longer heard. Its render adapter
// tells each renderer the frame size before the frames, asking again a
// renderer that refused. And the capturer base's posted state notices.
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <vector>

#include "libdrellmobile/base/messagequeue.h"
#include "libdrellmobile/base/thread.h"
#include "libdrellmobile/media/capturemanager.h"
#include "libdrellmobile/media/mediaprocessor.h"
#include "libdrellmobile/media/videocapturer.h"
#include "libdrellmobile/media/videocommon.h"
#include "libdrellmobile/media/videorenderer.h"
#include "tests/Support/PlainVideoFrame.h"

namespace {

using corvid::CaptureManager;
using corvid::CaptureState;
using corvid::VideoFormat;

constexpr int64_t k30Fps = 33333333;
constexpr int64_t k15Fps = 66666666;

class CountingCapturer : public corvid::VideoCapturer {
 public:
  CountingCapturer() {
    SetSupportedFormats({VideoFormat(320, 240, k30Fps, corvid::kFourccI420),
                         VideoFormat(640, 480, k30Fps, corvid::kFourccI420)});
  }
  CaptureState Start(const VideoFormat& format) override {
    ++starts;
    started.push_back(format);
    if (refuseStart) return corvid::CS_FAILED;
    running = true;
    return corvid::CS_RUNNING;
  }
  void Stop() override {
    ++stops;
    running = false;
  }
  bool IsRunning() override { return running; }
  bool IsScreencast() const override { return false; }
  bool GetPreferredFourccs(std::vector<uint32_t>* fourccs) override {
    *fourccs = {corvid::kFourccI420};
    return true;
  }
  void Deliver(const corvid::VideoFrame& frame) { SignalVideoFrame(this, &frame); }

  int starts = 0;
  int stops = 0;
  bool running = false;
  bool refuseStart = false;
  std::vector<VideoFormat> started;
};

class StateLog : public sigslot::has_slots<> {
 public:
  void OnState(corvid::VideoCapturer* capturer, CaptureState state) { states.push_back({capturer, state}); }
  struct Entry {
    corvid::VideoCapturer* capturer;
    CaptureState state;
  };
  std::vector<Entry> states;
};

class SizeRenderer : public corvid::VideoRenderer {
 public:
  bool SetSize(int width, int height, int reserved) override {
    sizes.push_back({width, height});
    EXPECT_EQ(reserved, 0);
    return acceptSize;
  }
  bool RenderFrame(const corvid::VideoFrame* frame) override {
    framesSeen.push_back(frame);
    return true;
  }
  bool acceptSize = true;
  std::vector<std::pair<int, int>> sizes;
  std::vector<const corvid::VideoFrame*> framesSeen;
};

class CaptureManagerTest : public ::testing::Test {
 protected:
  CaptureManagerTest() { manager.SignalCapturerStateChange.connect(&log, &StateLog::OnState); }

  CountingCapturer capturer;
  StateLog log;
  CaptureManager manager;
};

TEST_F(CaptureManagerTest, SecondRequestIsRecordedAndTheLastStopStopsAndTellsIt) {
  const VideoFormat small(320, 240, k30Fps, corvid::kFourccI420);
  const VideoFormat large(640, 480, k15Fps, corvid::kFourccI420);
  ASSERT_TRUE(manager.StartVideoCapture(&capturer, small));
  ASSERT_TRUE(manager.StartVideoCapture(&capturer, large));
  // The second request shares the running capture: one start, at the
  // format the first asked for.
  ASSERT_EQ(capturer.starts, 1);
  EXPECT_EQ(capturer.started[0].width, 320);
  EXPECT_EQ(capturer.started[0].height, 240);
  EXPECT_EQ(capturer.started[0].interval, k30Fps);
  ASSERT_NE(manager.GetCaptureRecord(&capturer), nullptr);
  EXPECT_EQ(manager.GetCaptureRecord(&capturer)->start_count(), 2);
  // The running state is stored at once and told on the capturer's thread.
  EXPECT_EQ(capturer.capture_state(), corvid::CS_RUNNING);
  EXPECT_TRUE(log.states.empty()) << "told before the capturer's thread ran";
  ASSERT_NE(drell_base::Thread::Current(), nullptr);
  drell_base::Thread::Current()->ProcessMessages(0);
  ASSERT_EQ(log.states.size(), 1u);
  EXPECT_EQ(log.states[0].state, corvid::CS_RUNNING);

  ASSERT_TRUE(manager.StopVideoCapture(&capturer, small));
  EXPECT_EQ(capturer.stops, 0);
  EXPECT_TRUE(manager.IsCapturerRegistered(&capturer));
  ASSERT_TRUE(manager.StopVideoCapture(&capturer, large));
  EXPECT_EQ(capturer.stops, 1);
  EXPECT_FALSE(manager.IsCapturerRegistered(&capturer));
  ASSERT_EQ(log.states.size(), 2u);
  EXPECT_EQ(log.states[1].capturer, &capturer);
  EXPECT_EQ(log.states[1].state, corvid::CS_STOPPED);
  // Forgotten: its own later notices no longer reach the manager's listeners.
  capturer.SignalStateChange(&capturer, corvid::CS_RUNNING);
  EXPECT_EQ(log.states.size(), 2u);
  // Started again, it is running again and says so.
  EXPECT_EQ(capturer.capture_state(), corvid::CS_STOPPED);
  drell_base::Thread::Current()->ProcessMessages(0);
  ASSERT_TRUE(manager.StartVideoCapture(&capturer, small));
  drell_base::Thread::Current()->ProcessMessages(0);
  ASSERT_EQ(log.states.size(), 3u);
  EXPECT_EQ(log.states[2].state, corvid::CS_RUNNING);
}

TEST_F(CaptureManagerTest, SameFormatTwiceStoppedOnceStaysListedOnce) {
  const VideoFormat format(320, 240, k30Fps, corvid::kFourccI420);
  ASSERT_TRUE(manager.StartVideoCapture(&capturer, format));
  ASSERT_TRUE(manager.StartVideoCapture(&capturer, format));
  ASSERT_TRUE(manager.StopVideoCapture(&capturer, format));
  const corvid::CaptureRecord* record = manager.GetCaptureRecord(&capturer);
  ASSERT_NE(record, nullptr);
  ASSERT_EQ(record->formats().size(), 1u);
  EXPECT_EQ(record->formats()[0].second, 1);
  EXPECT_EQ(record->start_count(), 1);
  EXPECT_EQ(capturer.stops, 0);
}

TEST_F(CaptureManagerTest, RefusedRequestsChangeNothing) {
  const VideoFormat format(320, 240, k30Fps, corvid::kFourccI420);
  EXPECT_FALSE(manager.StartVideoCapture(nullptr, format));
  EXPECT_FALSE(manager.StartVideoCapture(&capturer, VideoFormat(0, 240, k30Fps, corvid::kFourccI420)));
  EXPECT_FALSE(manager.StartVideoCapture(&capturer, VideoFormat(320, 0, k30Fps, corvid::kFourccI420)));
  EXPECT_FALSE(manager.StopVideoCapture(&capturer, format));
  SizeRenderer renderer;
  EXPECT_FALSE(manager.AddVideoRenderer(&capturer, &renderer));
  EXPECT_EQ(capturer.starts, 0);
  ASSERT_TRUE(manager.StartVideoCapture(&capturer, format));
  // A format never asked for stops nothing.
  EXPECT_FALSE(manager.StopVideoCapture(&capturer, VideoFormat(640, 480, k30Fps, corvid::kFourccI420)));
  EXPECT_TRUE(manager.IsCapturerRegistered(&capturer));
  EXPECT_FALSE(manager.AddVideoRenderer(&capturer, nullptr));
  EXPECT_FALSE(manager.AddVideoRenderer(nullptr, &renderer));
}

TEST_F(CaptureManagerTest, CapturerThatCannotStartIsNotKept) {
  capturer.refuseStart = true;
  EXPECT_FALSE(manager.StartVideoCapture(&capturer, VideoFormat(320, 240, k30Fps, corvid::kFourccI420)));
  EXPECT_FALSE(manager.IsCapturerRegistered(&capturer));
  // No format of the capturer's FourCC: not started at all.
  CountingCapturer other;
  other.SetSupportedFormats({VideoFormat(320, 240, k30Fps, corvid::MakeFourCC('M', 'J', 'P', 'G'))});
  EXPECT_FALSE(manager.StartVideoCapture(&other, VideoFormat(320, 240, k30Fps, corvid::kFourccI420)));
  EXPECT_EQ(other.starts, 0);
  EXPECT_FALSE(manager.IsCapturerRegistered(&other));
}

TEST_F(CaptureManagerTest, HighestFormatTakesTheLargestSidesAndTheFastestRate) {
  corvid::CaptureRecord record(nullptr);
  VideoFormat none = record.HighestFormat();
  EXPECT_EQ(none.width, CaptureManager::kDefaultWidth);
  EXPECT_EQ(none.height, CaptureManager::kDefaultHeight);
  EXPECT_EQ(none.interval, CaptureManager::kDefaultInterval);
  EXPECT_EQ(none.fourcc, corvid::kFourccAny);
  record.AddFormat(VideoFormat(640, 240, k15Fps, corvid::kFourccI420));
  record.AddFormat(VideoFormat(320, 480, k30Fps, corvid::kFourccNv12));
  const VideoFormat highest = record.HighestFormat();
  EXPECT_EQ(highest.width, 640);
  EXPECT_EQ(highest.height, 480);
  EXPECT_EQ(highest.interval, k30Fps);
  EXPECT_EQ(highest.fourcc, corvid::kFourccAny);
}

TEST_F(CaptureManagerTest, DestructionStopsEveryCapturerWhateverItsCount) {
  CountingCapturer second;
  StateLog farewell;
  {
    CaptureManager scoped;
    scoped.SignalCapturerStateChange.connect(&farewell, &StateLog::OnState);
    const VideoFormat format(320, 240, k30Fps, corvid::kFourccI420);
    ASSERT_TRUE(scoped.StartVideoCapture(&capturer, format));
    ASSERT_TRUE(scoped.StartVideoCapture(&capturer, format));
    ASSERT_TRUE(scoped.StartVideoCapture(&second, format));
  }
  EXPECT_EQ(capturer.stops, 1);
  EXPECT_EQ(second.stops, 1);
  int stoppedNotices = 0;
  for (const auto& entry : farewell.states) stoppedNotices += entry.state == corvid::CS_STOPPED;
  EXPECT_EQ(stoppedNotices, 2);
}

TEST_F(CaptureManagerTest, RenderersGetTheSizeFirstAndEveryFrame) {
  ASSERT_TRUE(manager.StartVideoCapture(&capturer, VideoFormat(320, 240, k30Fps, corvid::kFourccI420)));
  SizeRenderer accepting;
  SizeRenderer refusing;
  refusing.acceptSize = false;
  ASSERT_TRUE(manager.AddVideoRenderer(&capturer, &accepting));
  EXPECT_FALSE(manager.AddVideoRenderer(&capturer, &accepting)) << "a renderer added twice is refused";
  ASSERT_TRUE(manager.AddVideoRenderer(&capturer, &refusing));

  rellix::test::PlainFrame first(320, 240);
  rellix::test::PlainFrame second(320, 240);
  rellix::test::PlainFrame larger(640, 480);
  capturer.Deliver(first);
  capturer.Deliver(second);
  capturer.Deliver(larger);
  // Told once per size; the refusing renderer is asked again with each frame.
  EXPECT_EQ(accepting.sizes, (std::vector<std::pair<int, int>>{{320, 240}, {640, 480}}));
  EXPECT_EQ(refusing.sizes, (std::vector<std::pair<int, int>>{{320, 240}, {320, 240}, {640, 480}}));
  const std::vector<const corvid::VideoFrame*> all = {&first, &second, &larger};
  EXPECT_EQ(accepting.framesSeen, all);
  EXPECT_EQ(refusing.framesSeen, all);

  ASSERT_TRUE(manager.RemoveVideoRenderer(&capturer, &refusing));
  EXPECT_FALSE(manager.RemoveVideoRenderer(&capturer, &refusing));
  capturer.Deliver(first);
  EXPECT_EQ(refusing.framesSeen.size(), 3u);
  EXPECT_EQ(accepting.framesSeen.size(), 4u);
  // The last stop drops the renderers with the record: no frame reaches them.
  ASSERT_TRUE(manager.StopVideoCapture(&capturer, VideoFormat(320, 240, k30Fps, corvid::kFourccI420)));
  capturer.Deliver(first);
  EXPECT_EQ(accepting.framesSeen.size(), 4u);
}

class DroppingProcessor : public corvid::VideoProcessor {
 public:
  void OnFrame(uint32_t, corvid::VideoFrame*, bool* drop) override {
    ++seen;
    *drop = false;
  }
  int seen = 0;
};

TEST_F(CaptureManagerTest, ProcessorsOnlyForRegisteredCapturers) {
  DroppingProcessor processor;
  EXPECT_FALSE(manager.AddVideoProcessor(&capturer, &processor));
  ASSERT_TRUE(manager.StartVideoCapture(&capturer, VideoFormat(320, 240, k30Fps, corvid::kFourccI420)));
  EXPECT_FALSE(manager.AddVideoProcessor(&capturer, nullptr));
  EXPECT_TRUE(manager.AddVideoProcessor(&capturer, &processor));
  EXPECT_TRUE(manager.RemoveVideoProcessor(&capturer, &processor));
  EXPECT_FALSE(manager.RemoveVideoProcessor(&capturer, &processor));
}

// Runs one function on a thread of the call stack and waits for it.
class RunOn : public drell_base::MessageHandler {
 public:
  RunOn(drell_base::Thread& thread, std::function<void()> body) : body_(std::move(body)) { thread.Send(this); }
  void OnMessage(drell_base::Message*) override { body_(); }

 private:
  std::function<void()> body_;
};

// Runs one function when its posted message comes up.
class PostedRun : public drell_base::MessageHandler {
 public:
  explicit PostedRun(std::function<void()> body) : body_(std::move(body)) {}
  void OnMessage(drell_base::Message*) override { body_(); }

 private:
  std::function<void()> body_;
};

TEST(CapturedFrameTest, TheDataSizeIsToldOnlyWhenKnown) {
  corvid::CapturedFrame frame;
  uint32_t size = 7;
  frame.data_size = 0;
  ASSERT_TRUE(frame.GetDataSize(&size));
  EXPECT_EQ(size, 0u);
  frame.data_size = 460800;
  ASSERT_TRUE(frame.GetDataSize(&size));
  EXPECT_EQ(size, 460800u);
  frame.data_size = corvid::CapturedFrame::kUnknownDataSize;
  size = 7;
  EXPECT_FALSE(frame.GetDataSize(&size));
  EXPECT_EQ(size, 7u);
}

// The base's state notices go to the capturer's thread, once per change.
TEST(VideoCapturerState, NoticesArePostedToTheCreatingThreadOncePerChange) {
  drell_base::Thread owner;
  owner.Start();
  std::unique_ptr<CountingCapturer> capturer;
  StateLog log;
  RunOn make(owner, [&] {
    capturer = std::make_unique<CountingCapturer>();
    capturer->SignalStateChange.connect(&log, &StateLog::OnState);
  });
  capturer->SetCaptureState(corvid::CS_RUNNING);
  capturer->SetCaptureState(corvid::CS_RUNNING);
  capturer->SetCaptureState(corvid::CS_STOPPED);
  EXPECT_EQ(capturer->capture_state(), corvid::CS_STOPPED);
  // A message posted behind the notices: when it runs, they have been told.
  std::vector<CaptureState> seen;
  std::promise<void> read;
  PostedRun reader([&] {
    for (const auto& entry : log.states) seen.push_back(entry.state);
    read.set_value();
  });
  owner.Post(&reader);
  read.get_future().wait();
  EXPECT_EQ(seen, (std::vector<CaptureState>{corvid::CS_RUNNING, corvid::CS_STOPPED}));
  RunOn drop(owner, [&] { capturer.reset(); });
  owner.Stop();
}

}  // namespace
