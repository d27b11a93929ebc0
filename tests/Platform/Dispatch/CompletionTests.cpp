#include "Platform/Dispatch/Completion.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Platform/Dispatch/Queue.h"

namespace {

using plat::Completion;

struct Answer {
  int code = 12345;
  std::string text = "unset";
  int calls = 0;
};

// Records drop reports for the tests that look at them.
std::vector<std::string> gReports;
void recordReport(const std::source_location& where, int dropCode) {
  gReports.push_back(std::string(where.file_name()) + ":" + std::to_string(where.line()) + " " +
                     std::to_string(dropCode));
}

class CompletionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gReports.clear();
    plat::setCompletionDropReporter(&recordReport);
  }
  void TearDown() override { plat::setCompletionDropReporter(nullptr); }

  static Completion<std::string> recorder(Answer& answer, int dropCode = plat::kCompletionDroppedCode) {
    return Completion<std::string>(
        [&answer](int code, std::string text) {
          answer.code = code;
          answer.text = std::move(text);
          ++answer.calls;
        },
        dropCode);
  }
};

TEST_F(CompletionTest, AnswersOnceAndIgnoresLaterCallsAndTheDrop) {
  Answer answer;
  {
    Completion<std::string> done = recorder(answer);
    EXPECT_TRUE(done);
    done(0, "first");
    EXPECT_FALSE(done);
    done(7, "second");
  }
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(answer.code, 0);
  EXPECT_EQ(answer.text, "first");
  EXPECT_TRUE(gReports.empty());
}

// Every way a completion can go out of reach without its answer: each must
// answer exactly once with the drop code and value-initialised arguments.
TEST_F(CompletionTest, EveryDropPathAnswersTheDropCodeOnce) {
  struct Case {
    const char* name;
    int dropCode;
    void (*lose)(Completion<std::string>);
  };
  const Case cases[] = {
      {"destroyed", plat::kCompletionDroppedCode, [](Completion<std::string>) {}},
      {"own drop code", -1001, [](Completion<std::string>) {}},
      {"assigned over",
       -5,
       [](Completion<std::string> c) { c = Completion<std::string>([](int, std::string) {}); }},
      {"dropped explicitly", -6,
       [](Completion<std::string> c) {
         c.drop();
         c.drop();
       }},
      {"moved through a closure that never runs", -7,
       [](Completion<std::string> c) {
         auto holder = std::make_unique<Completion<>>([c = std::move(c)](int) mutable {});
         holder.reset();  // the outer completion drops, and with it the inner one
       }},
      {"queued block released unrun", -8,
       [](Completion<std::string> c) {
         // A delay that overflows the clock never fires; the block is released.
         auto queue = plat::DispatchQueue::serialQueueWithLabel("completion.drop");
         auto shared = std::make_shared<Completion<std::string>>(std::move(c));
         queue->asyncAfter(INT64_MAX, [shared] {});
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Answer answer;
    c.lose(recorder(answer, c.dropCode));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.code, c.dropCode);
    EXPECT_EQ(answer.text, "");
  }
  EXPECT_NE(plat::kCompletionDroppedCode, 0);
}

TEST_F(CompletionTest, MoveCarriesTheAnswerAndLeavesTheSourceSilent) {
  Answer answer;
  Completion<std::string> moved;
  {
    Completion<std::string> original = recorder(answer, -3);
    moved = std::move(original);
    EXPECT_FALSE(original);  // NOLINT: checking the moved-from state on purpose
  }
  EXPECT_EQ(answer.calls, 0);  // the moved-from one said nothing
  EXPECT_EQ(moved.dropCode(), -3);
  moved(0, "after move");
  EXPECT_EQ(answer.calls, 1);
  EXPECT_EQ(answer.text, "after move");
}

TEST_F(CompletionTest, ClosureIsReleasedAfterItRanAndMayResetItsOwner) {
  auto token = std::make_shared<int>(0);
  std::weak_ptr<int> watch = token;
  std::unique_ptr<Completion<>> owner;
  owner = std::make_unique<Completion<>>([token = std::move(token), &owner](int) {
    owner.reset();  // an owner that clears itself from inside the answer
  });
  (*owner)(0);
  EXPECT_EQ(owner, nullptr);
  EXPECT_TRUE(watch.expired());
}

TEST_F(CompletionTest, TakesMoveOnlyClosuresAndConstReferenceArguments) {
  auto payload = std::make_unique<int>(41);
  int seen = 0;
  Completion<const std::vector<int>&> done(
      [payload = std::move(payload), &seen](int code, const std::vector<int>& values) {
        seen = code + *payload + static_cast<int>(values.size());
      });
  done(1, std::vector<int>{1, 2});
  EXPECT_EQ(seen, 44);
}

TEST_F(CompletionTest, EmptyCompletionNeitherAnswersNorReports) {
  { Completion<int> empty; EXPECT_FALSE(empty); empty(0, 1); }
  // Null closures handed on by callers that had none to give.
  { Completion<int> none = nullptr; EXPECT_FALSE(none); }
  { Completion<int> fromEmpty = std::function<void(int, int)>(); EXPECT_FALSE(fromEmpty); fromEmpty(0, 1); }
  { void (*nullFn)(int, int) = nullptr; Completion<int> fromNull(nullFn); EXPECT_FALSE(fromNull); }
  EXPECT_TRUE(gReports.empty());
}

TEST_F(CompletionTest, DismissLetsGoSilentlyButCapturedCompletionsStillAnswer) {
  int outer = 0;
  int inner = 0;
  {
    Completion<> captured([&inner](int code) { inner = code; }, -4);
    Completion<> done([&outer, captured = std::move(captured)](int code) mutable { outer = code; }, -3);
    done.dismiss();
    EXPECT_FALSE(done);
  }
  EXPECT_EQ(outer, 0);
  // The captured one was not dismissed: released with the closure, it drops.
  EXPECT_EQ(inner, -4);
}

#ifndef NDEBUG
TEST_F(CompletionTest, DebugReportNamesWhereTheDroppedCompletionWasMade) {
  Answer answer;
  const unsigned line = std::source_location::current().line() + 1;
  { Completion<std::string> done([](int, std::string) {}, -9); }
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_NE(gReports[0].find("CompletionTests.cpp:" + std::to_string(line) + " -9"), std::string::npos)
      << gReports[0];
}

// An API that takes a completion by value reports the caller's line, where
// the closure became a completion.
void forgetToAnswer(Completion<int> done) { (void)done; }

TEST_F(CompletionTest, ConvertedAtTheCallSiteReportsTheCaller) {
  int code = 0;
  const unsigned line = std::source_location::current().line() + 1;
  forgetToAnswer([&code](int c, int) { code = c; });
  EXPECT_EQ(code, plat::kCompletionDroppedCode);
  ASSERT_EQ(gReports.size(), 1u);
  EXPECT_NE(gReports[0].find("CompletionTests.cpp:" + std::to_string(line) + " "), std::string::npos) << gReports[0];
}
#endif

}  // namespace
