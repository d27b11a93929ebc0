// The call stack's thread checker: bound to a drell_base::Thread it passes
// only on that thread, started or not when bound; unbound it takes the first
// caller's OS thread; a violation aborts naming both threads.
#include "libdrellmobile/base/threadchecker.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <thread>

#include "libdrellmobile/base/messagehandler.h"
#include "libdrellmobile/base/thread.h"

namespace drell_base {
namespace {

// Runs a closure on a drell_base::Thread and waits for it.
class Runner : public MessageHandler {
 public:
  explicit Runner(std::function<void()> body) : body_(std::move(body)) {}
  void OnMessage(Message*) override { body_(); }

 private:
  std::function<void()> body_;
};

void RunOn(Thread* thread, std::function<void()> body) {
  Runner runner(std::move(body));
  thread->Send(&runner);
}

bool IsCurrentOnOsThread(const ThreadChecker& checker) {
  bool answer = false;
  std::thread other([&] { answer = checker.IsCurrent(); });
  other.join();
  return answer;
}

class ThreadCheckerTest : public ::testing::Test {
 protected:
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

TEST_F(ThreadCheckerTest, ABoundCheckerPassesOnlyOnItsThread) {
  Thread worker;
  worker.SetName("worker", nullptr);
  ThreadChecker checker(&worker);
  // Bound before the thread runs: no caller is that thread yet.
  EXPECT_FALSE(checker.IsCurrent());
  ASSERT_TRUE(worker.Start());
  bool on_worker = false;
  RunOn(&worker, [&] { on_worker = checker.IsCurrent(); });
  EXPECT_TRUE(on_worker);
  EXPECT_FALSE(checker.IsCurrent());
  EXPECT_FALSE(IsCurrentOnOsThread(checker));
  EXPECT_EQ(checker.BoundDescription(), "thread 'worker'");
  worker.Stop();
}

TEST_F(ThreadCheckerTest, AnUnboundCheckerTakesItsFirstCaller) {
  ThreadChecker checker;
  EXPECT_EQ(checker.BoundDescription(), "nothing (unbound)");
  EXPECT_TRUE(IsCurrentOnOsThread(checker));
  EXPECT_FALSE(checker.IsCurrent());
  EXPECT_NE(checker.BoundDescription().find("OS thread"), std::string::npos);
  // Detached, it binds again where it is checked next.
  checker.Detach();
  EXPECT_TRUE(checker.IsCurrent());
  EXPECT_FALSE(IsCurrentOnOsThread(checker));
  // Bound to this thread's own record, the OS binding is gone.
  checker.Bind(Thread::Current());
  EXPECT_TRUE(checker.IsCurrent());
  EXPECT_EQ(checker.thread(), Thread::Current());
}

TEST_F(ThreadCheckerTest, ACopyStartsUnbound) {
  Thread worker;
  ThreadChecker checker(&worker);
  ThreadChecker copy(checker);
  EXPECT_EQ(copy.thread(), nullptr);
  ThreadChecker assigned(&worker);
  assigned = ThreadChecker();
  EXPECT_EQ(assigned.thread(), &worker);
}

TEST_F(ThreadCheckerTest, AViolationAbortsNamingBothThreads) {
  EXPECT_DEATH(
      {
        Thread worker;
        worker.SetName("media worker", nullptr);
        ThreadChecker checker(&worker);
        DRELL_CHECK_THREAD(checker);
      },
      "Thread violation at .*threadchecker_unittest.cc.*belongs to thread 'media worker' but was called on ");
  EXPECT_DEATH(
      {
        ThreadChecker checker;
        DRELL_CHECK_THREAD(checker);
        std::thread other([&] { DRELL_CHECK_THREAD(checker); });
        other.join();
      },
      "belongs to OS thread .* but was called on .*OS thread");
}

}  // namespace
}  // namespace drell_base
