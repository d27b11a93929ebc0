// A channel's three halves each belong to one thread: the API to the thread
// that drives the engine, the send path to the capture thread and the
// receive path's frames to the playout thread. A call from another thread
// aborts in Debug builds, naming both, before it touches the channel.
#include <gtest/gtest.h>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/Affinity.h"
#include "tests/ostra/voice_engine/VoiceEngineTestSupport.h"

namespace voetest {
namespace {

using ostra::AudioFrame;

// A device's callback thread: runs what it is given, one at a time, and lives
// until the test ends, so that two of them never share a thread id (a joined
// thread's id may be given to the next one).
class DeviceThread {
 public:
  DeviceThread() : thread_([this] { Run(); }) {}
  ~DeviceThread() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
  }
  // Runs `work` there and returns once it has run.
  void RunAndWait(std::function<void()> work) {
    std::unique_lock<std::mutex> lock(mutex_);
    const uint64_t ticket = ++queued_;
    work_.push_back(std::move(work));
    wake_.notify_all();
    wake_.wait(lock, [&] { return done_ >= ticket; });
  }

 private:
  void Run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return stop_ || !work_.empty(); });
      if (work_.empty()) return;
      std::function<void()> work = std::move(work_.front());
      work_.pop_front();
      lock.unlock();
      work();
      lock.lock();
      ++done_;
      wake_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> work_;
  uint64_t queued_ = 0;
  uint64_t done_ = 0;
  bool stop_ = false;
  std::thread thread_;
};

class ChannelThreadChecksTest : public ::testing::Test {
 public:
  static void OnAnotherThread(const std::function<void()>& work) { std::thread(work).join(); }

  void Connect() {
    a_ = engine_.NewChannel();
    b_ = far_.NewChannel();
    ASSERT_NE(a_, nullptr);
    ASSERT_NE(b_, nullptr);
    ASSERT_TRUE(SendOneWay(a_, b_, to_, back_));
  }
  void CaptureOn(Engine& engine, int block) { engine.Capture(ToneBlock(16000, block, 1000), 16000); }
  void PlayoutOn(Engine& engine) {
    AudioFrame out;
    engine.Playout(16000, 1, out);
  }

  LoopTransport to_;
  LoopTransport back_;
  Engine far_{1};
  Engine engine_;
  Channel* a_ = nullptr;
  Channel* b_ = nullptr;
};

TEST_F(ChannelThreadChecksTest, DeviceThreadsThatChangeAtEachStartAreTheirHalvesOwners) {
  Connect();
  // The devices' threads, a new one for each start, all alive at once.
  DeviceThread firstCapture, firstPlayout, secondCapture, secondPlayout;
  firstCapture.RunAndWait([&] { CaptureOn(engine_, 0); });
  firstPlayout.RunAndWait([&] { PlayoutOn(far_); });
  ASSERT_EQ(0, a_->StopSend());
  ASSERT_EQ(0, b_->StopPlayout());
  ASSERT_EQ(0, a_->StartSend());
  ASSERT_EQ(0, b_->StartPlayout());
  secondCapture.RunAndWait([&] {
    for (int block = 1; block < 5; ++block) CaptureOn(engine_, block);
  });
  secondPlayout.RunAndWait([&] { PlayoutOn(far_); });
  EXPECT_GT(to_.RtpCount(), 0u);
}

#if RELLIX_AFFINITY_CHECKS
using ChannelThreadChecksDeathTest = ChannelThreadChecksTest;

TEST_F(ChannelThreadChecksDeathTest, EachHalfCalledOffItsThreadAborts) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  struct Case {
    std::string half;
    std::function<void(ChannelThreadChecksTest&)> wrongCall;
    std::string message;
  };
  const std::vector<Case> cases = {
      // The API, driven from the test's thread, called from another.
      {"api", [](ChannelThreadChecksTest& t) { OnAnotherThread([&] { t.a_->SetMute(true); }); },
       "Channel::SetMute.*belongs to main thread but was called on thread"},
      {"api", [](ChannelThreadChecksTest& t) { OnAnotherThread([&] { t.b_->StopPlayout(); }); },
       "Channel::StopPlayout.*belongs to main thread but was called on thread"},
      // The send path, owned by the capture thread, entered from the API's.
      {"capture",
       [](ChannelThreadChecksTest& t) {
         OnAnotherThread([&] { t.CaptureOn(t.engine_, 0); });
         t.CaptureOn(t.engine_, 1);
       },
       "Channel::Demultiplex.*belongs to thread .* but was called on main thread"},
      // The receive path's frames, owned by the playout thread, asked for here.
      {"playout",
       [](ChannelThreadChecksTest& t) {
         OnAnotherThread([&] { t.PlayoutOn(t.far_); });
         t.PlayoutOn(t.far_);
       },
       "Channel::(GetAudioFrame|NeededFrequency).*belongs to thread .* but was called on main thread"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.half + ": " + c.message);
    EXPECT_DEATH(
        {
          ChannelThreadChecksTest& self = *this;
          self.Connect();
          c.wrongCall(self);
        },
        c.message);
  }
}
#endif

}  // namespace
}  // namespace voetest
