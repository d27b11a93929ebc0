#include "libdrellmobile/base/thread.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <atomic>
#include <barrier>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Clock/Clock.h"
#include "tests/Support/Latch.h"

namespace drell_base {
namespace {

// Runs a closure carried by the message and records where it ran.
class ClosureData : public MessageData {
 public:
  explicit ClosureData(std::function<void()> f) : f_(std::move(f)) {}
  std::function<void()> f_;
};

class ClosureHandler : public MessageHandler {
 public:
  void OnMessage(Message* msg) override {
    auto* data = static_cast<ClosureData*>(msg->pdata);
    if (data) data->f_();
    delete data;
  }
};

using rellix::test::Latch;

TEST(ThreadTest, PostsMadeBeforeStartRunInOrderOnTheThread) {
  ClosureHandler handler;
  Thread thread;
  std::vector<int> order;
  std::mutex m;
  Latch done;
  Thread* ran_on = nullptr;
  for (int i = 0; i < 3; ++i) {
    thread.Post(&handler, 1, new ClosureData([&, i] {
      std::lock_guard<std::mutex> lock(m);
      order.push_back(i);
      ran_on = Thread::Current();
    }));
  }
  thread.Post(&handler, 1, new ClosureData([&] { done.set(); }));
  ASSERT_TRUE(thread.Start());
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
  EXPECT_EQ(ran_on, &thread);
  thread.Stop();
  EXPECT_FALSE(thread.started());
}

TEST(ThreadTest, StartTwiceFailsAndStopJoinsTheLoop) {
  Thread thread;
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.Start());
  thread.Stop();
  EXPECT_FALSE(thread.started());
  // A stopped thread can run again.
  ASSERT_TRUE(thread.Start());
  thread.Stop();
}

TEST(ThreadTest, TheFirstThreadIsWrappedAndCannotBeStarted) {
  Thread* current = Thread::Current();
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->IsCurrent());
  EXPECT_FALSE(current->Start());
}

TEST(ThreadTest, SetNameOnlyBeforeStart) {
  Thread thread;
  int object = 0;
  EXPECT_TRUE(thread.SetName("Signaling Thread", nullptr));
  EXPECT_EQ(thread.name(), "Signaling Thread");
  EXPECT_TRUE(thread.SetName("Worker", &object));
  EXPECT_EQ(thread.name().rfind("Worker 0x", 0), 0u);
  EXPECT_LE(thread.name().size(), std::string("Worker").size() + 15);
  ASSERT_TRUE(thread.Start());
  EXPECT_FALSE(thread.SetName("Other", nullptr));
  EXPECT_EQ(thread.name().rfind("Worker", 0), 0u);
  thread.Stop();
}

TEST(ThreadTest, SendRunsOnTheTargetAndReturnsAfterwards) {
  ClosureHandler handler;
  Thread thread;
  ASSERT_TRUE(thread.Start());
  Thread* ran_on = nullptr;
  ClosureData data([&] { ran_on = Thread::Current(); });
  // The handler deletes the payload it gets; Send's payload stays the
  // caller's, so hand over a heap copy.
  thread.Send(&handler, 1, new ClosureData(data.f_));
  EXPECT_EQ(ran_on, &thread);
  thread.Stop();
}

TEST(ThreadTest, SendToOwnThreadRunsAtOnceAheadOfQueuedMessages) {
  ClosureHandler handler;
  Thread thread;
  ASSERT_TRUE(thread.Start());
  std::vector<int> order;
  Latch done;
  thread.Post(&handler, 1, new ClosureData([&] {
    thread.Post(&handler, 1, new ClosureData([&] {
      order.push_back(2);
      done.set();
    }));
    thread.Send(&handler, 1, new ClosureData([&] { order.push_back(1); }));
  }));
  ASSERT_TRUE(done.wait());
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  thread.Stop();
}

TEST(ThreadTest, TwoThreadsSendingToEachOtherBothComplete) {
  ClosureHandler handler;
  Thread a;
  Thread b;
  ASSERT_TRUE(a.Start());
  ASSERT_TRUE(b.Start());
  Latch a_done, b_done;
  std::atomic<int> ran{0};
  a.Post(&handler, 1, new ClosureData([&] {
    b.Send(&handler, 1, new ClosureData([&] { ++ran; }));
    a_done.set();
  }));
  b.Post(&handler, 1, new ClosureData([&] {
    a.Send(&handler, 1, new ClosureData([&] { ++ran; }));
    b_done.set();
  }));
  ASSERT_TRUE(a_done.wait());
  ASSERT_TRUE(b_done.wait());
  EXPECT_EQ(ran.load(), 2);
  a.Stop();
  b.Stop();
}

TEST(ThreadTest, DelayedPostRunsWhenVirtualTimeReachesIt) {
  plat::ScopedVirtualClock clock;
  ClosureHandler handler;
  Thread thread;
  ASSERT_TRUE(thread.Start());
  Latch fired;
  thread.PostDelayed(1500, &handler, 7, new ClosureData([&] { fired.set(); }));
  plat::VirtualClock::advance(1499 * 1000000LL);
  // A synchronous round trip: the loop has looked at its queue since.
  thread.Send(&handler, 1, new ClosureData([] {}));
  EXPECT_FALSE(fired.isSet());
  EXPECT_EQ(thread.PendingCount(), 1u);
  plat::VirtualClock::advance(1 * 1000000LL);
  EXPECT_TRUE(fired.wait());
  thread.Stop();
}

TEST(ThreadTest, DestroyingTheThreadClearsPendingMessages) {
  int deletions = 0;
  struct Counted : MessageData {
    explicit Counted(int* d) : d_(d) {}
    ~Counted() override { ++*d_; }
    int* d_;
  };
  ClosureHandler handler;
  {
    Thread thread;
    thread.PostDelayed(60000, &handler, 2, new Counted(&deletions));
    thread.Post(&handler, 3, new Counted(&deletions));
  }
  EXPECT_EQ(deletions, 2);
}

// A payload may own a handler: deleting it destroys the handler, whose base
// destructor takes the registry's lock. A queue that deleted such a payload
// under its own lock would deadlock with a thread that holds the registry's
// lock and waits for the queue's (any handler dying elsewhere does that).
TEST(ThreadTest, PayloadsOwningHandlersAreDeletedWithTheQueueUnlocked) {
  struct GateHandler : ClosureHandler {
    GateHandler(Latch* in_destructor, Latch* proceed) : in_destructor_(in_destructor), proceed_(proceed) {}
    ~GateHandler() override {
      in_destructor_->set();
      proceed_->wait();
    }
    Latch* in_destructor_;
    Latch* proceed_;
  };
  struct OwningData : MessageData {
    explicit OwningData(MessageHandler* owned) : owned_(owned) {}
    ~OwningData() override { delete owned_; }
    MessageHandler* owned_;
  };

  // How the payload is deleted: disposed on the thread, or cleared from
  // another thread.
  const char* const kWays[] = {"dispose", "clear"};
  for (const char* way : kWays) {
    SCOPED_TRACE(way);
    Latch in_destructor, proceed, other_died;
    ClosureHandler handler;
    Thread thread;
    ASSERT_TRUE(thread.Start());
    std::thread deleter;
    if (std::string(way) == "dispose") {
      thread.Dispose(new GateHandler(&in_destructor, &proceed));
    } else {
      thread.PostDelayed(60000, &handler, 7, new OwningData(new GateHandler(&in_destructor, &proceed)));
      deleter = std::thread([&] { thread.Clear(&handler, 7); });
    }
    ASSERT_TRUE(in_destructor.wait());
    std::thread other([&] {
      { ClosureHandler passing; }
      other_died.set();
    });
    EXPECT_TRUE(other_died.wait());
    proceed.set();
    other.join();
    if (deleter.joinable()) deleter.join();
  }
}

// A handler destroyed on one thread clears its messages from every queue of
// the registry; a thread object destroyed meanwhile on another must have left
// the registry before its members go (the sanitizers would see the clear
// reach a half-destroyed queue).
TEST(ThreadTest, ThreadDestroyedWhileHandlersDieOnOtherThreads) {
  std::atomic<bool> stop{false};
  std::thread handlers([&] {
    while (!stop) {
      ClosureHandler passing;
    }
  });
  ClosureHandler handler;
  for (int i = 0; i < 100; ++i) {
    auto thread = std::make_unique<Thread>();
    thread->Post(&handler, 1);
    thread->PostDelayed(60000, &handler, 2);
    ASSERT_TRUE(thread->Start());
    thread.reset();
  }
  stop = true;
  handlers.join();
}

// Counts the messages it receives; the test waits for a total.
class CountingHandler : public MessageHandler {
 public:
  void OnMessage(Message*) override {
    std::lock_guard<std::mutex> lock(m_);
    ++count_;
    cv_.notify_all();
  }
  // Generous real limit: only a receiver left asleep reaches it.
  bool WaitFor(int64_t total) {
    std::unique_lock<std::mutex> lock(m_);
    return cv_.wait_for(lock, std::chrono::seconds(10), [&] { return count_ >= total; });
  }
  int64_t count() {
    std::lock_guard<std::mutex> lock(m_);
    return count_;
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  int64_t count_ = 0;
};

// Posts to a non-empty queue do not wake the receiver again, so each round
// lets the receiver run dry and go back to sleep, then several threads post
// at once into the empty queue. Nothing else wakes the receiver: a lost
// wake-up leaves the round's messages waiting until the limit.
TEST(ThreadTest, ManyPostersNeverLoseAWakeUp) {
  constexpr int kPosters = 8;
  constexpr int kRounds = 1500;
  CountingHandler handler;
  Thread receiver;
  ASSERT_TRUE(receiver.Start());
  std::barrier start(kPosters + 1);
  std::barrier finish(kPosters + 1);
  std::vector<std::thread> posters;
  for (int p = 0; p < kPosters; ++p) {
    posters.emplace_back([&, p] {
      for (int round = 0; round < kRounds; ++round) {
        start.arrive_and_wait();
        int burst = 1 + (round + p) % 3;
        // Disposals are taken out by the queue itself, never reaching a
        // handler: the receiver must still wait properly after one.
        for (int i = 0; i < burst; ++i) {
          if ((round + p + i) % 2 == 0) receiver.Dispose(new int(round));
          // Due-now delayed posts take the other path into the ready list.
          if ((i + p) % 4 == 3) {
            receiver.PostDelayed(0, &handler);
          } else {
            receiver.Post(&handler);
          }
        }
        finish.arrive_and_wait();
      }
    });
  }
  int64_t expected = 0;
  bool all_arrived = true;
  for (int round = 0; round < kRounds; ++round) {
    start.arrive_and_wait();
    finish.arrive_and_wait();
    for (int p = 0; p < kPosters; ++p) expected += 1 + (round + p) % 3;
    if (!all_arrived) continue;  // reported once; the posters still run their rounds
    all_arrived = handler.WaitFor(expected);
    EXPECT_TRUE(all_arrived) << "round " << round << ": " << handler.count() << " of " << expected;
  }
  for (std::thread& t : posters) t.join();
  receiver.Stop();
}

// A waiting receiver sleeps until its earliest due message; a delayed post
// due before that must shorten the wait.
TEST(ThreadTest, AnEarlierDelayedPostWakesAReceiverWaitingForALaterOne) {
  plat::ScopedVirtualClock clock;
  ClosureHandler handler;
  Thread thread;
  ASSERT_TRUE(thread.Start());
  Latch late, early;
  thread.PostDelayed(10000, &handler, 1, new ClosureData([&] { late.set(); }));
  thread.Send(&handler, 2, new ClosureData([] {}));  // the loop now waits for the 10 s one
  thread.PostDelayed(1000, &handler, 3, new ClosureData([&] { early.set(); }));
  thread.PostDelayed(5000, &handler, 4, new ClosureData([] {}));  // not the earliest: no wake needed
  plat::VirtualClock::advance(1000 * 1000000LL);
  EXPECT_TRUE(early.wait());
  EXPECT_FALSE(late.isSet());
  thread.Stop();
}

}  // namespace
}  // namespace drell_base
