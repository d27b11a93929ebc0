/*
 * Tests CPU load sampling and the periodic monitor under a virtual clock, so that intervals pass
 * only when a test advances it. The sampler takes system load from a stat file the fixture writes
 * and process load from the real /proc/self/stat. A load is the change between two readings, so
 * the fixture writes a first file and calls Init before any test asks for one. The monitor
 * delivers its updates through the current thread's messages, which the test pumps by hand.
 */
#include "libdrellmobile/base/cpumonitor.h"

#include <gtest/gtest.h>

#include <fstream>
#include <memory>
#include <string>

#include "Platform/Clock/Clock.h"
#include "libdrellmobile/base/thread.h"
#include "netpeers.h"

namespace drell_base {
namespace {

class CpuLoadSamplerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    WriteStat(100, 0, 100, 800);
    // The paths and the file must be in place before Init, which takes the first reading: 200 busy
    // ticks of 1000.
    sampler_.set_proc_paths("/proc/self/stat", dir_.File("stat"));
    sampler_.set_load_interval(950);
    ASSERT_TRUE(sampler_.Init());
  }
  void WriteStat(uint64_t user, uint64_t nice, uint64_t system, uint64_t idle) {
    // The temporary stream closes at the end of the statement, so the sampler finds the complete
    // text.
    std::ofstream(dir_.File("stat")) << "cpu  " << user << " " << nice << " " << system << " " << idle
                                     << " 0 0 0 0 0 0\ncpu0 1 2 3 4\n";
  }

  plat::ScopedVirtualClock clock_;
  testing_peers::TempDir dir_;
  CpuLoadSampler sampler_;
};

TEST_F(CpuLoadSamplerTest, SystemLoadFromProcStatWithCacheInterval) {
  const int cpus = sampler_.GetMaxCpus();
  // 100 busy of 200 ticks since the priming read, times the CPU count, capped.
  WriteStat(150, 0, 150, 900);
  float load = sampler_.GetSystemLoad();
  EXPECT_FLOAT_EQ(std::min(0.5f * cpus, static_cast<float>(cpus)), load);
  // Against the last reading, 300 busy of 1200, this is 700 more ticks, all busy. The load should
  // thus rise to the full CPU count, but only once the interval has passed.
  WriteStat(500, 0, 500, 900);
  EXPECT_EQ(load, sampler_.GetSystemLoad());  // within 950 ms: cached
  // The clock advances in nanoseconds: 950 ms times 1,000,000.
  plat::VirtualClock::advance(950 * 1000000LL);
  float busy = sampler_.GetSystemLoad();
  EXPECT_LE(busy, static_cast<float>(cpus));
  EXPECT_GT(busy, load);
  // Counters that went backwards give 0 and keep the previous pair.
  WriteStat(1, 0, 1, 1);
  plat::VirtualClock::advance(950 * 1000000LL);
  EXPECT_EQ(0.f, sampler_.GetSystemLoad());
}

TEST_F(CpuLoadSamplerTest, ProcessLoadIsCachedAndBounded) {
  float first = sampler_.GetProcessLoad();
  volatile double spin = 0;
  // Burns real CPU time while the virtual clock stands still, so an unchanged load can only come
  // from the cache. The volatile keeps the loop from being optimized away.
  for (int i = 0; i < 2000000; ++i) spin = spin + i;
  EXPECT_EQ(first, sampler_.GetProcessLoad());
  plat::VirtualClock::advance(950 * 1000000LL);
  float second = sampler_.GetProcessLoad();
  EXPECT_GE(second, 0.f);
  EXPECT_LE(second, static_cast<float>(sampler_.GetMaxCpus()));
}

struct UpdateSink : sigslot::has_slots<> {
  void OnUpdate(int cur, int max, float process, float system) {
    ++updates;
    cur_cpus = cur;
    max_cpus = max;
    EXPECT_GE(process, 0.f);
    EXPECT_GE(system, 0.f);
  }
  int updates = 0, cur_cpus = 0, max_cpus = 0;
};

TEST(CpuMonitorTest, ReportsEveryPeriodUntilStoppedOrItsQueueGoes) {
  plat::ScopedVirtualClock clock;
  Thread* current = Thread::Current();
  UpdateSink sink;
  {
    CpuMonitor monitor(nullptr);
    monitor.SignalUpdate.connect(&sink, &UpdateSink::OnUpdate);
    ASSERT_TRUE(monitor.Start(2000));
    current->ProcessMessages(0);
    // Starting does not report at once; the first update is due a full period later.
    EXPECT_EQ(0, sink.updates);
    for (int i = 1; i <= 3; ++i) {
      plat::VirtualClock::advance(2000 * 1000000LL);
      current->ProcessMessages(0);
      EXPECT_EQ(i, sink.updates);
    }
    EXPECT_GE(sink.max_cpus, 1);
    EXPECT_GE(sink.cur_cpus, 1);
    monitor.Stop();
    // Two more periods go by, so a timer left running after Stop would show.
    plat::VirtualClock::advance(4000 * 1000000LL);
    current->ProcessMessages(0);
    EXPECT_EQ(3, sink.updates);
  }
  {
    auto other = std::make_unique<Thread>();
    CpuMonitor monitor(other.get());
    ASSERT_TRUE(monitor.Start(2000));
    // The monitor was given this thread's queue, so Stop has to cope with the queue being gone
    // already.
    other.reset();  // the queue goes first
    monitor.Stop();  // and nothing is touched
  }
}

}  // namespace
}  // namespace drell_base
