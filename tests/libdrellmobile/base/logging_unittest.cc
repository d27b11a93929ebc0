/*
 * Checks that the debug threshold decides which severities are logged, and that suppressed lines
 * cost nothing. With debug output as the sole target set here, its threshold is also the overall
 * minimum.
 */
#include "libdrellmobile/base/logging.h"

#include <gtest/gtest.h>

namespace drell_base {
namespace {

TEST(LoggingTest, DebugThresholdIsTheOverallMinimum) {
  LogMessage::LogToDebug(LS_INFO);
  EXPECT_EQ(LogMessage::GetLogToDebug(), LS_INFO);
  EXPECT_EQ(LogMessage::GetMinLogSeverity(), LS_INFO);
  EXPECT_TRUE(LogMessage::Loggable(LS_INFO));
  EXPECT_FALSE(LogMessage::Loggable(LS_VERBOSE));

  LogMessage::LogToDebug(LS_WARNING);
  EXPECT_FALSE(LogMessage::Loggable(LS_INFO));
  // A line below the threshold does not even evaluate its stream arguments.
  int evaluated = 0;
  auto touch = [&] { return ++evaluated; };
  LOG(LS_INFO) << touch();
  EXPECT_EQ(evaluated, 0);
  testing::internal::CaptureStderr();
  LOG(LS_ERROR) << "socket failed " << touch();
  std::string out = testing::internal::GetCapturedStderr();
  EXPECT_EQ(evaluated, 1);
  // The 1 is the value touch returned, so the captured line carries its first and only evaluation.
  EXPECT_NE(out.find("socket failed 1"), std::string::npos);
}

}  // namespace
}  // namespace drell_base
