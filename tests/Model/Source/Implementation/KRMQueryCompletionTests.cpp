// A query's completion: the store's page (code 1) passes on and the wait
// goes on; the final answer comes once; a loss before the final answer
// answers the drop code, after a page or without one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Model/Source/Implementation/KRMQueryCompletion.h"

namespace {

TEST(KRMQueryCompletion, PassesTheFirstPageOnAndGuardsOnlyTheFinalAnswer) {
  struct Case {
    const char* name;
    std::vector<int32_t> answered;  // then the completion goes
    std::vector<std::string> heard;
  } cases[] = {
      {"page, then final", {1, 0}, {"1 page", "0 final"}},
      {"final only", {0}, {"0 final"}},
      {"page, then lost", {1}, {"1 page", "-1 lost"}},
      {"lost", {}, {"-1 lost"}},
      {"nothing after the final answer", {5, 1, 0}, {"5 final"}},
      {"two pages, then final", {1, 1, 0}, {"1 page", "1 page", "0 final"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> heard;
    {
      KRMQueryCompletion<std::string> completion([&](int32_t code, std::string what) {
        heard.push_back(std::to_string(code) + " " + (what.empty() ? "lost" : what));
      });
      for (const int32_t code : c.answered) completion(code, code == 1 ? "page" : "final");
      EXPECT_EQ(static_cast<bool>(completion), c.answered.empty() || c.answered.back() == 1) << c.name;
    }
    EXPECT_EQ(heard, c.heard) << c.name;
  }
}

TEST(KRMQueryCompletion, AMovedOrEmptyCompletionAnswersNothingMoreAndAGivenDropCodeIsKept) {
  std::vector<int32_t> heard;
  KRMQueryCompletion<> moved;
  {
    KRMQueryCompletion<> first([&](int32_t code) { heard.push_back(code); }, 23);
    moved = std::move(first);
  }
  EXPECT_TRUE(heard.empty()) << "the moved-from one has nothing to answer";
  moved = nullptr;
  EXPECT_EQ(heard, std::vector<int32_t>{23});

  KRMQueryCompletion<> fromEmpty{std::function<void(int32_t)>()};
  EXPECT_FALSE(fromEmpty);
  fromEmpty(0);
  KRMQueryCompletion<> dismissed([&](int32_t code) { heard.push_back(code); });
  dismissed(1);
  dismissed.dismiss();
  EXPECT_EQ(heard, (std::vector<int32_t>{23, 1})) << "a cancelled query's handler goes silently";
}

}  // namespace
