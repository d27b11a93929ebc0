// The module process thread: due modules run, the wait follows the soonest
// module, registration twice is refused, and nothing runs after
// DeRegisterModule returned.
#include <gtest/gtest.h>

#include <atomic>

#include "ostra/modules/utility/process_thread.h"
#include "ostra/system_wrappers/sleep.h"
#include "ostra/system_wrappers/tick_util.h"

namespace ostra {
namespace {

class PeriodicModule : public Module {
 public:
  explicit PeriodicModule(int64_t periodMs) : periodMs_(periodMs) {}
  int32_t ChangeUniqueId(const int32_t) override { return 0; }
  int32_t TimeUntilNextProcess() override {
    return static_cast<int32_t>(last_.load() + periodMs_ - TickTime::MillisecondTimestamp());
  }
  int32_t Process() override {
    EXPECT_FALSE(deregistered_.load()) << "processed after DeRegisterModule returned";
    last_ = TickTime::MillisecondTimestamp();
    ++calls_;
    return 0;
  }
  std::atomic<int> calls_{0};
  std::atomic<bool> deregistered_{false};

 private:
  const int64_t periodMs_;
  std::atomic<int64_t> last_{0};
};

TEST(ProcessThreadTest, RunsModulesAtTheirPeriods) {
  ProcessThread* thread = ProcessThread::CreateProcessThread();
  PeriodicModule fast(5), slow(200);
  EXPECT_EQ(0, thread->RegisterModule(&fast));
  EXPECT_EQ(-1, thread->RegisterModule(&fast));
  EXPECT_EQ(0, thread->RegisterModule(&slow));
  ASSERT_EQ(0, thread->Start());
  EXPECT_EQ(-1, thread->Start());
  SleepMs(500);
  EXPECT_EQ(0, thread->Stop());
  EXPECT_EQ(0, thread->Stop());
  // Every 5 ms for half a second, with room for a loaded machine.
  EXPECT_GE(fast.calls_.load(), 40);
  EXPECT_LE(fast.calls_.load(), 101);
  EXPECT_GE(slow.calls_.load(), 2);
  EXPECT_LE(slow.calls_.load(), 4);
  EXPECT_EQ(0, thread->DeRegisterModule(&fast));
  EXPECT_EQ(-1, thread->DeRegisterModule(&fast));
  EXPECT_EQ(0, thread->DeRegisterModule(&slow));
  ProcessThread::DestroyProcessThread(thread);
}

TEST(ProcessThreadTest, RegisteringWakesALongWaitAndDeRegisterStopsCalls) {
  ProcessThread* thread = ProcessThread::CreateProcessThread();
  ASSERT_EQ(0, thread->Start());
  SleepMs(20);  // the loop now waits up to 100 ms with no module
  PeriodicModule module(1000);
  const int64_t registered = TickTime::MillisecondTimestamp();
  ASSERT_EQ(0, thread->RegisterModule(&module));
  while (module.calls_.load() == 0 && TickTime::MillisecondTimestamp() - registered < 2000) SleepMs(1);
  EXPECT_LT(TickTime::MillisecondTimestamp() - registered, 60);
  PeriodicModule busy(1);
  ASSERT_EQ(0, thread->RegisterModule(&busy));
  SleepMs(20);
  ASSERT_EQ(0, thread->DeRegisterModule(&busy));
  busy.deregistered_ = true;
  SleepMs(20);
  EXPECT_EQ(0, thread->Stop());
  EXPECT_EQ(0, thread->DeRegisterModule(&module));
  ProcessThread::DestroyProcessThread(thread);
}

}  // namespace
}  // namespace ostra
