// The media channel's network interface as the engines' threads use it: a
// send in progress holds it, so detaching waits for that send and no later
// send reaches the old interface (its owner, a channel being destroyed, may
// be gone by then).
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "tests/libdrellmobile/media/ChannelFakes.h"

namespace corvid::test {
namespace {

// Holds every send until released, and counts them.
class HeldInterface : public MediaChannel::NetworkInterface {
 public:
  bool SendPacket(drell_base::Buffer*) override { return Hold(); }
  bool SendRtcp(drell_base::Buffer*) override { return Hold(); }
  int SetOption(SocketType, drell_base::Socket::Option, int) override { return 0; }

  void WaitForASend() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return sends_ > 0; });
  }
  void Release() {
    std::lock_guard<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  int sends() {
    std::lock_guard<std::mutex> lock(mutex_);
    return sends_;
  }

 private:
  bool Hold() {
    std::unique_lock<std::mutex> lock(mutex_);
    ++sends_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return released_; });
    return true;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  bool released_ = false;
  int sends_ = 0;
};

TEST(MediaChannelInterface, DetachingWaitsForTheSendInProgressAndLaterSendsFail) {
  FakeVoiceMediaChannel channel;
  HeldInterface iface;
  channel.SetInterface(&iface);

  std::atomic<bool> sent{false};
  std::thread engine([&] {
    drell_base::Buffer packet("rtcp", 4);
    sent = channel.SendRtcpPacket(&packet);
  });
  iface.WaitForASend();

  std::atomic<bool> detached{false};
  std::thread owner([&] {
    channel.SetInterface(nullptr);
    detached = true;
  });
  // The detach must still be waiting while the engine's send is inside.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_FALSE(detached.load());

  iface.Release();
  engine.join();
  owner.join();
  EXPECT_TRUE(sent.load());
  EXPECT_TRUE(detached.load());

  drell_base::Buffer later("rtp", 3);
  EXPECT_FALSE(channel.SendRtp(&later));
  EXPECT_FALSE(channel.SendRtcpPacket(&later));
  EXPECT_EQ(iface.sends(), 1);
}

}  // namespace
}  // namespace corvid::test
