/*
 * Checks the layout of a log line (level letter, function, file name, line number and message) and
 * its delivery, first through a test sink and then through standard error.
 */
#include "Common/Source/KRCLogLine.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>

namespace {

void reportingFunction(std::vector<std::string>* lines) {
  // The sink keeps a raw pointer to the caller's vector, so it is cleared before this function
  // returns.
  KRCSetLogLineSinkForTesting([lines](const std::string& line) { lines->push_back(line); });
  KRCLogFailure("sqlite3_close: %d %s", 5, "database is locked");
  KRCLogAppState("state %s", "launch");
  KRCSetLogLineSinkForTesting(nullptr);
}

TEST(KRCLogLineTest, LineHasLevelFunctionFileAndLine) {
  std::vector<std::string> lines;
  reportingFunction(&lines);
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].rfind("F[void {anonymous}::reportingFunction(", 0), 0u) << lines[0];
  EXPECT_NE(lines[0].find("*) KRCLogLineTests.cpp("), std::string::npos) << lines[0];
  EXPECT_TRUE(lines[0].ends_with(")] sqlite3_close: 5 database is locked\n")) << lines[0];
  EXPECT_EQ(lines[1][0], 'A');
  EXPECT_EQ(KRCFormatLogLine('F', "+[KRCThing go]", "/a/b/c.mm", 42, "done"), "F[+[KRCThing go] c.mm(42)] done\n");
}

TEST(KRCLogLineTest, PercentSignsInTheMessageReachTheSystemLogUnchanged) {
  // Capture standard error through a pipe: that is the system log here.
  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const int saved = dup(STDERR_FILENO);
  dup2(fds[1], STDERR_FILENO);
  // The message arrives as an argument and must be printed as data. Used again as a format string,
  // its %d, %s and %n would read or write through arguments that do not exist.
  KRCLogFailure("%s", "100% %d %s %n");
  // Standard error is restored before the checks, so their failure messages do not end up in the
  // pipe.
  dup2(saved, STDERR_FILENO);
  close(saved);
  close(fds[1]);
  char buffer[512] = {};
  const ssize_t n = read(fds[0], buffer, sizeof buffer - 1);
  close(fds[0]);
  ASSERT_GT(n, 0);
  EXPECT_TRUE(std::string(buffer, static_cast<size_t>(n)).ends_with(")] 100% %d %s %n\n"));
}

}  // namespace
