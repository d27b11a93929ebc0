/*
 * Messages travel through a logger's filter, then its formatter, then its writer, and these tests
 * observe the far end of that path. Most of them install a writer that records what arrives, so a
 * check sees both what the filter dropped and what the formatter produced. The rest question
 * filters and the formatter directly, or read back a real file. The shared logger, the environment
 * variable and the user defaults reach beyond a single test, so a fixture gives each test a
 * temporary home and undoes the rest afterwards.
 */
#include "Common/Source/KTMLogger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <regex>

#include "Common/Source/KTMLogFormatters.h"
#include "Common/Source/KTMLogWriters.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/Support/TemporaryHome.h"

namespace {

struct Line {
  std::string text;
  int32_t level;
  bool operator==(const Line&) const = default;
};

// Records messages in arrival order exactly as the logger hands them over, after filtering and
// formatting. An empty list therefore means that nothing got through.
class CapturingWriter : public KTMLogWriter {
 public:
  void logMessage_level(const std::string& message, int32_t level) override { lines.push_back({message, level}); }
  std::vector<Line> lines;
};

// Throws for whatever message it is asked about, so a logger using it can only carry on if it
// catches the exception itself.
class ThrowingFilter : public KTMLogFilter {
 public:
  bool filterAllowsMessage_level(const std::string&, int32_t) override { throw std::runtime_error("boom"); }
};

class KTMLoggerTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves the test body early. The variable and the shared logger belong
  // to the whole process, so without this a verbose setting or a test's writer would leak into the
  // next test.
  void TearDown() override {
    unsetenv("KTMVerboseLogging");
    KTMLogger::setSharedLogger(nullptr);
  }
  rellix::test::TemporaryHome home_;
};

TEST_F(KTMLoggerTest, SharedLoggerDropsDebugWritesErrorsAndInfoOnlyWhenVerbose) {
  auto shared = KTMLogger::sharedLogger();
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared, KTMLogger::sharedLogger());
  auto writer = std::make_shared<CapturingWriter>();
  // Only the writer is replaced. The filter and formatter stay those the shared logger came with,
  // which is what the checks below are about.
  shared->setWriter(writer);
  shared->logDebug("debug %d", 1);
  shared->logInfo("info %d", 2);
  shared->logError("error %d", 3);
  shared->logAssert("assert %d", 4);
  // With verbose mode off, only levels 3 and 4 arrive. This has to be an ASSERT because the
  // indexed reads below need both lines to exist.
  ASSERT_EQ(writer->lines.size(), 2u);
  EXPECT_EQ(writer->lines[0].level, kKTMLoggerLevelError);
  EXPECT_EQ(writer->lines[1].level, kKTMLoggerLevelAssert);
  // Standard form: date, process, pid and thread, level, function, message.
  const std::regex standard(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d\.\d{3} \S+\[\d+/0x[0-9a-f]+\] \[lvl=3\] \(unknown\) error 3)");
  // regex_match must cover the whole text, so a trailing newline would fail it. No function name
  // was given to logError, hence "(unknown)".
  EXPECT_TRUE(std::regex_match(writer->lines[0].text, standard)) << writer->lines[0].text;

  // The default changes after the logger has been created and used, so info messages pass below
  // only if verbose mode is looked up again and not fixed at creation.
  plat::UserDefaults::standardUserDefaults()->setBool_forKey(true, "KTMVerboseLogging");
  shared->logFuncInfo_msg("crashReporterStart", "info %s", "now");
  ASSERT_EQ(writer->lines.size(), 3u);
  // Only the ending is compared, since date, pid and thread differ from run to run.
  EXPECT_TRUE(writer->lines[2].text.ends_with("[lvl=2] crashReporterStart() info now")) << writer->lines[2].text;
}

TEST_F(KTMLoggerTest, EnvironmentVariableDecidesVerboseModeOverTheUserDefault) {
  plat::UserDefaults::standardUserDefaults()->setBool_forKey(true, "KTMVerboseLogging");
  struct Case {
    const char* value;
    bool verbose;
  };
  // The user default is true throughout, so each false result shows the variable winning.
  // Surrounding blanks are ignored, "Tr" is enough for true, and "12" counts as true where "0"
  // does not. An empty value still counts as set and means false.
  for (const Case& c : {Case{"  yes  ", true}, Case{"0", false}, Case{"true", true}, Case{"Tr", true},
                        Case{"12", true}, Case{"no", false}, Case{"", false}}) {
    // The final 1 lets setenv overwrite; with 0, every case after the first would still see "  yes
    // ".
    setenv("KTMVerboseLogging", c.value, 1);
    EXPECT_EQ(KTMLogLevelFilter::isVerboseLoggingEnabled(), c.verbose) << "'" << c.value << "'";
  }
  unsetenv("KTMVerboseLogging");
  EXPECT_TRUE(KTMLogLevelFilter::isVerboseLoggingEnabled());
  KTMLogLevelFilter filter;
  // Verbose mode is on here, yet debug stays blocked, while the unknown level and even 17 pass.
  // The filter thus singles out certain levels and does not test a range.
  EXPECT_FALSE(filter.filterAllowsMessage_level("x", kKTMLoggerLevelDebug));
  EXPECT_TRUE(filter.filterAllowsMessage_level("x", kKTMLoggerLevelUnknown));
  EXPECT_TRUE(filter.filterAllowsMessage_level("x", 17));
}

TEST_F(KTMLoggerTest, PrettyFunctionNames) {
  KTMLogBasicFormatter formatter;
  struct Case {
    const char* name;
    const char* pretty;
  };
  // A bare name gains "()", a blank one becomes "(unknown)", and a name that already has brackets
  // or parentheses is only trimmed.
  for (const Case& c : {Case{"main", "main()"}, Case{"  \n ", "(unknown)"}, Case{"-[KRAAppDelegate start]", "-[KRAAppDelegate start]"},
                        Case{"+[KRCThing go]", "+[KRCThing go]"}, Case{" void f(int) ", "void f(int)"}}) {
    const std::string name = c.name;
    EXPECT_EQ(formatter.prettyNameForFunc(&name), c.pretty);
  }
  EXPECT_EQ(formatter.prettyNameForFunc(nullptr), "(unknown)");
}

TEST_F(KTMLoggerTest, LevelFiltersAllowTheirLevels) {
  // One level outside 0 to 4 spoils the whole set: {1, 5} gives null although 1 is valid.
  EXPECT_FALSE(KTMLogAllowedLevelFilter::initWithAllowedLevels(std::set<int32_t>{1, 5}));
  EXPECT_FALSE(KTMLogAllowedLevelFilter::initWithAllowedLevels(std::set<int32_t>{-1}));
  EXPECT_FALSE(KTMLogAllowedLevelFilter::initWithAllowedLevels(std::nullopt));
  auto some = KTMLogAllowedLevelFilter::initWithAllowedLevels(std::set<int32_t>{1, 3});
  auto all = KTMLogAllowedLevelFilter::init();
  auto min3 = KTMLogMininumLevelFilter::initWithMinimumLevel(3);
  auto max2 = KTMLogMaximumLevelFilter::initWithMaximumLevel(2);
  ASSERT_TRUE(some && all && min3 && max2);
  // The loop goes one step past both ends, so that -1 and 5 are seen to be refused even by the
  // filter that allows all levels. At level 3, for example, only the maximum-2 filter says no.
  for (int32_t level = -1; level <= 5; ++level) {
    const bool inRange = level >= 0 && level <= 4;
    EXPECT_EQ(some->filterAllowsMessage_level("", level), level == 1 || level == 3) << level;
    EXPECT_EQ(all->filterAllowsMessage_level("", level), inRange) << level;
    EXPECT_EQ(min3->filterAllowsMessage_level("", level), level == 3 || level == 4) << level;
    EXPECT_EQ(max2->filterAllowsMessage_level("", level), level >= 0 && level <= 2) << level;
  }
  EXPECT_FALSE(KTMLogMininumLevelFilter::initWithMinimumLevel(-1));
  EXPECT_FALSE(KTMLogMaximumLevelFilter::initWithMaximumLevel(5));
}

// The far ends of the level range used to be walked one level at a time
// (forever, for the largest maximum).
TEST_F(KTMLoggerTest, LevelFiltersAtTheFarEndsOfTheRangeAnswerAtOnce) {
  EXPECT_FALSE(KTMLogMaximumLevelFilter::initWithMaximumLevel(INT32_MAX));
  EXPECT_FALSE(KTMLogMininumLevelFilter::initWithMinimumLevel(INT32_MIN));
  // Only a minimum below 0 or a maximum above 4 is refused with null. At the opposite ends a
  // filter is still built, but no level satisfies it.
  auto none = KTMLogMininumLevelFilter::initWithMinimumLevel(INT32_MAX);
  auto noneEither = KTMLogMaximumLevelFilter::initWithMaximumLevel(INT32_MIN);
  ASSERT_TRUE(none && noneEither);
  for (int32_t level = 0; level <= 4; ++level) {
    EXPECT_FALSE(none->filterAllowsMessage_level("", level));
    EXPECT_FALSE(noneEither->filterAllowsMessage_level("", level));
  }
}

TEST_F(KTMLoggerTest, FileWriterAppendsOneLinePerMessage) {
  const std::string path = home_.path() + "/log.txt";
  {
    // The temporary stream is destroyed at the end of this statement, so its text is flushed and
    // the file closed before the logger opens it.
    std::ofstream(path) << "earlier\n";
  }
  auto logger = KTMLogger::standardLoggerWithPath(path);
  ASSERT_TRUE(logger);
  logger->logError("first %s", "line");
  logger->logAssert("second");
  // Lets go of the logger before the file is read, so that whatever it flushes or closes on
  // destruction is already done.
  logger.reset();
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  // Three lines and not two: the existing content survives because the file is opened for
  // appending.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0], "earlier");
  EXPECT_TRUE(lines[1].ends_with("first line"));
  EXPECT_TRUE(lines[2].ends_with("second"));

  EXPECT_FALSE(KTMLogger::standardLoggerWithPath(std::nullopt));
  EXPECT_FALSE(KTMLogger::standardLoggerWithPath(home_.path() + "/missing/dir/log"));
  // With no mask, the permission bits come from the mode argument alone. Under a mask of 077, a
  // wrong 0644 would also end up as 0600 and go unnoticed. The mask is process-wide, so it is put
  // back right after the call.
  const mode_t old = umask(0);
  auto handle = KTMFileHandleLogWriter::fileHandleForLoggingAtPath_mode(home_.path() + "/mode", 0600);
  umask(old);
  ASSERT_TRUE(handle);
  struct stat info;
  ASSERT_EQ(stat((home_.path() + "/mode").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST_F(KTMLoggerTest, LoggerAsWriterAndArrayFanOutSplitByLevel) {
  auto low = std::make_shared<CapturingWriter>();
  auto high = std::make_shared<CapturingWriter>();
  auto basic = std::make_shared<KTMLogBasicFormatter>();
  // Loggers act as writers here: the composite formats, the array hands the result to both
  // loggers, and each applies its own filter. Levels up to 2 and from 3 do not overlap, so a
  // message lands in one list at most.
  auto toLow = KTMLogger::loggerWithWriter_formatter_filter(low, basic, KTMLogMaximumLevelFilter::initWithMaximumLevel(2));
  auto toHigh = KTMLogger::loggerWithWriter_formatter_filter(high, basic, KTMLogMininumLevelFilter::initWithMinimumLevel(3));
  auto fanOut = std::make_shared<KTMArrayCompositeLogWriter>(std::vector<std::shared_ptr<KTMLogWriter>>{toLow, toHigh});
  auto composite = KTMLogger::loggerWithWriter_formatter_filter(fanOut, basic, nullptr);
  // The composite's formatting turns "%%s" into "%s". The inner loggers must pass that on as plain
  // text, because formatting it again would look for an argument that does not exist.
  composite->logDebug("d %%s stays");
  composite->logInfo("i");
  composite->logError("e");
  composite->logAssert("a");
  // Ends in neither list, although the maximum-2 filter on its own would accept level 0.
  composite->logMessage_level("unknown level", 0);
  EXPECT_EQ(low->lines, (std::vector<Line>{{"d %s stays", 1}, {"i", 2}}));
  EXPECT_EQ(high->lines, (std::vector<Line>{{"e", 3}, {"a", 4}}));
}

TEST_F(KTMLoggerTest, NullPartsGetDefaultsAndThrowingPartsAreSwallowed) {
  auto logger = KTMLogger::init();
  EXPECT_TRUE(logger->writer());
  EXPECT_TRUE(logger->formatter());
  EXPECT_TRUE(logger->filter());
  auto writer = std::make_shared<CapturingWriter>();
  logger->setWriter(writer);
  logger->setFilter(std::make_shared<ThrowingFilter>());
  logger->logError("nothing");
  EXPECT_TRUE(writer->lines.empty());
  // Null puts a default filter in place of the throwing one, so the next error gets through. It
  // arrives as bare "plain", since the default formatter of init() adds no date or level.
  logger->setFilter(nullptr);
  logger->logError("%s", "plain");
  EXPECT_EQ(writer->lines, (std::vector<Line>{{"plain", 3}}));
  EXPECT_TRUE(KTMLogger::standardLoggerWithStderr());
  EXPECT_TRUE(KTMLogger::standardLoggerWithStdoutAndStderr());
}

}  // namespace
