/*
 * Checks how a missing or unlabelled peer program is reported, by running RequirePeer under chosen
 * values of CI and RELLIX_CTEST_LABELS, and how findProgram searches when PATH leads nowhere.
 * ScopedEnvironment changes a variable and puts the old state back, while require catches the skip
 * or failure in an Outcome for the test to compare. Two tests read the label list CTest itself
 * passed, and skip when there is none.
 */
#include "tests/Support/RequirePeer.h"

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

namespace {

using rellix::test::RequirePeer;

// Sets (or, with nullopt, removes) an environment variable for one scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    // The old value is copied before setenv, which may invalidate the pointer getenv returned. A
    // variable that was unset leaves old_ without a value, so the destructor removes it again.
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  ~ScopedEnvironment() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Just the pointer is kept, so the name has to outlive the object, as the string literals used
  // here do.
  const char* name_;
  std::optional<std::string> old_;
};

struct Outcome {
  bool present;
  std::string kind;  // "", "skip", "fatal"
  std::string message;
};

// Runs RequirePeer with the result reporter swapped, so that its skip or
// failure is looked at instead of ending this test.
Outcome require(const std::string& program) {
  ::testing::TestPartResultArray results;
  // Declared outside the block, whose end puts the real reporter back before the results are read.
  bool present;
  {
    ::testing::ScopedFakeTestPartResultReporter reporter(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &results);
    present = RequirePeer(program);
  }
  Outcome outcome{present, "", ""};
  if (results.size() > 0) {
    const auto& result = results.GetTestPartResult(0);
    outcome.kind = result.skipped() ? "skip" : result.fatally_failed() ? "fatal" : "other";
    outcome.message = result.message();
  }
  return outcome;
}

TEST(RequirePeerTest, MissingPeerSkipsOnADevelopersMachineAndFailsInCI) {
  // Without this, a label list from CTest that lacks the made-up peer could decide the outcome
  // instead of CI.
  ScopedEnvironment labels("RELLIX_CTEST_LABELS", std::nullopt);
  struct Case {
    std::optional<std::string> ci;
    const char* kind;
  };
  // The value has to be "true" to count as CI: "1" skips just as "false" and an unset variable do.
  for (const Case& c : {Case{std::nullopt, "skip"}, Case{"false", "skip"}, Case{"1", "skip"}, Case{"true", "fatal"}}) {
    SCOPED_TRACE(c.ci.value_or("(unset)"));
    ScopedEnvironment ci("CI", c.ci);
    const Outcome outcome = require("rellix-no-such-peer");
    EXPECT_FALSE(outcome.present);
    EXPECT_EQ(outcome.kind, c.kind);
    EXPECT_NE(outcome.message.find("rellix-no-such-peer is not installed"), std::string::npos) << outcome.message;
  }
}

TEST(RequirePeerTest, InstalledPeerPassesSilently) {
  ScopedEnvironment labels("RELLIX_CTEST_LABELS", std::nullopt);
  ScopedEnvironment ci("CI", "true");
  const Outcome outcome = require("sh");
  EXPECT_TRUE(outcome.present);
  EXPECT_EQ(outcome.kind, "");
}

TEST(RequirePeerTest, FindsDaemonsOutsideAUsersPath) {
  ScopedEnvironment path("PATH", "/nonexistent");
  // With PATH useless, sh can come only from the two sbin folders, so the expected answer is
  // worked out from the machine: empty when neither holds an executable sh.
  EXPECT_EQ(rellix::test::findProgram("sh").empty(), ::access("/usr/sbin/sh", X_OK) != 0 && ::access("/sbin/sh", X_OK) != 0);
  EXPECT_EQ(rellix::test::findProgram("/bin/sh"), "/bin/sh");
  EXPECT_EQ(rellix::test::findProgram("/bin/rellix-no-such-peer"), "");
  EXPECT_EQ(rellix::test::findProgram(""), "");
}

// Under CTest the labels come from rellix_test's LABELS; here they are set
// by hand to show both answers.
TEST(RequirePeerTest, UnderCTestAPeerTestWithoutItsLabelFails) {
  ScopedEnvironment ci("CI", std::nullopt);
  {
    // sh is installed and CI is unset, yet the result is fatal, since a label for nginx does not
    // cover sh.
    ScopedEnvironment labels("RELLIX_CTEST_LABELS", "golden,peer:nginx");
    const Outcome outcome = require("sh");
    EXPECT_FALSE(outcome.present);
    EXPECT_EQ(outcome.kind, "fatal");
    EXPECT_NE(outcome.message.find("no CTest label peer:sh"), std::string::npos) << outcome.message;
  }
  {
    ScopedEnvironment labels("RELLIX_CTEST_LABELS", "golden,peer:sh");
    EXPECT_TRUE(require("sh").present);
  }
}

// Labelled through this binary's LABELS: run by CTest it sees its own label.
TEST(RequirePeerLabelTest, CTestPassesTheLabelsOfTheTest) {
  const char* labels = std::getenv("RELLIX_CTEST_LABELS");
  if (!labels) GTEST_SKIP() << "not run by CTest";
  EXPECT_STREQ(labels, "peer:sh");
  RELLIX_REQUIRE_PEER("sh");
}

TEST(RequirePeerTest, UnlabelledTestsSeeAnEmptyListUnderCTest) {
  const char* labels = std::getenv("RELLIX_CTEST_LABELS");
  if (!labels) GTEST_SKIP() << "not run by CTest";
  EXPECT_STREQ(labels, "");
}

}  // namespace
