// The trace line's fixed columns, the level filter, the queue's overflow
// rules and the trace file's numbering and wrapping.
#include <gtest/gtest.h>

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "ostra/system_wrappers/trace.h"
#include "ostra/system_wrappers/trace_impl.h"
#include "tests/Support/TemporaryHome.h"

namespace ostra {
namespace {

// Test lines use a level nothing else in the process traces with by default.
constexpr TraceLevel kTestLevel = kTraceStream;

class LineCollector : public TraceCallback {
 public:
  void Print(TraceLevel level, const char* message, int length) override {
    std::lock_guard<std::mutex> lock(mutex_);
    // The length counts the terminator, except for the loss warning's 31
    // characters, which end in a newline.
    const bool terminated = message[length - 1] == '\0';
    if (!terminated) {
      // The message isn't terminated in this case, so the string is built with an explicit length.
      EXPECT_EQ(std::string("WARNING MISSING TRACE MESSAGES\n"), std::string(message, length));
    }
    levels_.push_back(level);
    // Drops the last character, whichever it is: the terminator of a normal line or the newline of
    // the loss warning. Tests therefore see the warning without its newline.
    lines_.emplace_back(message, static_cast<size_t>(length - 1));
    cv_.notify_all();
  }
  // Waits until `count` lines came; the lines seen so far.
  std::vector<std::string> WaitForCount(size_t count) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Returns after 20 seconds even if too few lines came, so callers check the size of the
    // result. What they get is a copy made under the lock, and later lines don't change it.
    cv_.wait_for(lock, std::chrono::seconds(20), [&] { return lines_.size() >= count; });
    return lines_;
  }
  TraceLevel LevelAt(size_t index) {
    std::lock_guard<std::mutex> lock(mutex_);
    // `levels_` and `lines_` are filled together under one lock, so an index into the returned
    // lines also fits here.
    return levels_.at(index);
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<std::string> lines_;
  std::vector<TraceLevel> levels_;
};

class TraceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The filter must be saved before the next line replaces it. It belongs to the whole process
    // and outlives the test.
    Trace::LevelFilter(savedFilter_);
    Trace::SetLevelFilter(kTestLevel | kTraceApiCall);
    Trace::CreateTrace();
  }
  void TearDown() override {
    Trace::SetTraceCallback(nullptr);
    Trace::SetTraceFile(nullptr);
    // Balances the CreateTrace of SetUp. A test that returns the trace itself has to create it
    // again before it ends.
    Trace::ReturnTrace();
    Trace::SetLevelFilter(savedFilter_);
  }
  uint32_t savedFilter_ = 0;
};

TEST_F(TraceTest, LineHasFixedColumnsAndCutsLongMessages) {
  LineCollector collector;
  ASSERT_EQ(0, Trace::SetTraceCallback(&collector));
  Trace::Add(kTestLevel, kTraceVoice, -1, "first %d", 7);
  // The id packs two numbers, the upper 16 bits and the lower 16: (2 << 16) + 5 is printed as 2
  // and 5 in separate columns. The id -1 of the line before is printed as one number instead.
  Trace::Add(kTestLevel, kTraceRtpRtcp, (2 << 16) + 5, "%s", std::string(300, 'm').c_str());
  Trace::Add(kTestLevel, kTraceUndefined, 0, "undefined");
  Trace::Add(kTestLevel, static_cast<TraceModule>(99), 0, "unknown");
  Trace::Add(kTraceApiCall, kTraceAudioMixS, 0, nullptr);
  const auto lines = collector.WaitForCount(5);
  // An exact count also shows that nothing else in the process traced at these two levels in the
  // meantime.
  ASSERT_EQ(5u, lines.size());

  const std::string& first = lines[0];
  EXPECT_EQ("STREAM    ; ", first.substr(0, 12));
  EXPECT_EQ('(', first[12]);
  EXPECT_EQ(" |", first.substr(25, 2));
  EXPECT_EQ(") ", first.substr(32, 2));
  EXPECT_EQ("       VOICE:         -1;", first.substr(34, 25));
  EXPECT_EQ("; ", first.substr(69, 2));
  EXPECT_EQ("first 7", first.substr(kTracePrefixLength));

  const std::string& second = lines[1];
  EXPECT_EQ("    RTP/RTCP:    2     5;", second.substr(34, 25));
  // Of the 300 characters 182 remain. The prefix is not shortened to make room for a long message.
  EXPECT_EQ(std::string(182, 'm'), second.substr(kTracePrefixLength));
  // A module without a name blanks the id as well, so all 25 columns are spaces and the columns
  // after them stay in place.
  EXPECT_EQ(std::string(25, ' '), lines[2].substr(34, 25));
  EXPECT_EQ(std::string(25, ' '), lines[3].substr(34, 25));
  EXPECT_EQ("APICALL   ; ", lines[4].substr(0, 12));
  EXPECT_EQ(" AUDIO MIX/S:    0     0;", lines[4].substr(34, 25));
  // A null message is allowed and gives a line that is all prefix.
  EXPECT_EQ(static_cast<size_t>(kTracePrefixLength), lines[4].size());
  // The first line of each class has a delta of 0.
  EXPECT_EQ("    0", lines[4].substr(27, 5));
}

TEST_F(TraceTest, FilterDropsLevelsWithoutABitInCommon) {
  LineCollector collector;
  ASSERT_EQ(0, Trace::SetTraceCallback(&collector));
  Trace::SetLevelFilter(kTraceDefault);
  Trace::Add(kTraceDebugInfo, kTraceVoice, 1, "dropped");
  Trace::Add(kTraceError, kTraceVoice, 1, "kept error");
  Trace::SetLevelFilter(kTraceAll);
  Trace::Add(kTraceDebugInfo, kTraceVoice, 1, "kept debuginfo");
  // Narrowed right after the debug line was added. That line must still arrive, so the filter has
  // to be applied when a line is added and not when it is handed out.
  Trace::SetLevelFilter(kTestLevel);
  Trace::Add(kTestLevel, kTraceVoice, 1, "end");
  std::vector<std::string> lines;
  // The number of lines isn't fixed, because the wide filter may let in lines from elsewhere in
  // the process. Each round waits for one more until "end" is the last, and a timeout, seen as too
  // few lines, also leaves the loop.
  for (size_t count = 1;; ++count) {
    lines = collector.WaitForCount(count);
    if (lines.size() < count || lines.back().find("end") != std::string::npos) break;
  }
  std::string all;
  for (auto& line : lines) all += line + "\n";
  EXPECT_EQ(std::string::npos, all.find("dropped"));
  EXPECT_NE(std::string::npos, all.find("ERROR     ; "));
  EXPECT_NE(std::string::npos, all.find("DEBUGINFO ; "));
  uint32_t filter = 0;
  Trace::LevelFilter(filter);
  EXPECT_EQ(static_cast<uint32_t>(kTestLevel), filter);
}

TEST_F(TraceTest, FullQueueKeepsTheNewestQuarterWhileNobodyReads) {
  // 2000 lines: 1999 fill the queue with the warning in the last slot; the
  // 2000th finds it full and keeps slots 1500-1999 as 0-499.
  for (int i = 0; i < 2000; ++i) Trace::Add(kTestLevel, kTraceVoice, 0, "line %d", i);
  // Registered only after the 2000 lines: a reader present earlier could have emptied the queue,
  // and it would never have filled.
  LineCollector collector;
  ASSERT_EQ(0, Trace::SetTraceCallback(&collector));
  Trace::Add(kTestLevel, kTraceVoice, 0, "trigger");
  const auto lines = collector.WaitForCount(502);
  ASSERT_EQ(502u, lines.size());
  EXPECT_EQ("line 1500", lines[0].substr(kTracePrefixLength));
  EXPECT_EQ("line 1998", lines[498].substr(kTracePrefixLength));
  // The collector cut the newline off, so it is added back for the comparison.
  EXPECT_EQ("WARNING MISSING TRACE MESSAGES\n", lines[499] + "\n");
  EXPECT_EQ(kTraceWarning, collector.LevelAt(499));
  EXPECT_EQ("line 1999", lines[500].substr(kTracePrefixLength));
  EXPECT_EQ("trigger", lines[501].substr(kTracePrefixLength));
}

TEST_F(TraceTest, SetTraceFileAndCallbackNeedATraceObject) {
  // Gives back the trace made in SetUp, so the calls that follow find no object.
  Trace::ReturnTrace();
  LineCollector collector;
  EXPECT_EQ(-1, Trace::SetTraceCallback(&collector));
  EXPECT_EQ(-1, Trace::SetTraceFile("/tmp/never.txt"));
  // Adding without a trace object must be harmless. The line is simply gone.
  Trace::Add(kTestLevel, kTraceVoice, 0, "lost");
  // Needed for the check below, and so that the ReturnTrace in TearDown has a match.
  Trace::CreateTrace();
  rellix::test::TemporaryFolder folder("ostra-trace");
  EXPECT_EQ(-1, Trace::SetTraceFile((folder.path() + "/missing/trace.txt").c_str()));
}

// Writes `count` lines, in batches the writer can keep up with.
void AddPaced(LineCollector& collector, size_t& total, int count) {
  // `total` runs on across calls, so the row numbers do too. For 100003 lines the loop makes 100
  // batches of 1000 and one of 3.
  for (int done = 0; done < count;) {
    const int batch = std::min(1000, count - done);
    for (int i = 0; i < batch; ++i) Trace::Add(kTestLevel, kTraceVoice, 0, "row %zu", total + i);
    total += batch;
    done += batch;
    // Waits until the whole batch was delivered before adding more. 1000 lines stay well below the
    // size at which the queue overflows, so no row is replaced by a warning. A failed assertion
    // leaves this function but not the test that called it.
    ASSERT_EQ(total, collector.WaitForCount(total).size());
  }
}

std::vector<std::string> ReadLines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  // The newline is dropped and an empty row becomes an empty string. A file that can't be opened
  // gives no lines, so callers check the size before they index.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST_F(TraceTest, NumberedFilesRollOverAfter100000Rows) {
  rellix::test::TemporaryFolder folder("ostra-trace");
  LineCollector collector;
  ASSERT_EQ(0, Trace::SetTraceCallback(&collector));
  ASSERT_EQ(0, Trace::SetTraceFile((folder.path() + "/voice.log").c_str(), true));
  size_t total = 0;
  // Three header rows and 99,998 lines make 100,001 rows; the next line goes to file 2.
  AddPaced(collector, total, 99998 + 5);
  // Detaches the file before it is read back, so the reading below does not compete with the
  // writer.
  Trace::SetTraceFile(nullptr);
  const auto first = ReadLines(folder.path() + "/voice_1.log");
  const auto second = ReadLines(folder.path() + "/voice_2.log");
  ASSERT_GE(first.size(), 4u);
  // rfind with position 0 can match only at the start, so a result of 0 means "begins with".
  EXPECT_EQ(0u, first[0].rfind("Local Date: ", 0));
  EXPECT_EQ(0u, first[1].rfind("Build info: ", 0));
  EXPECT_EQ("", first[2]);
  EXPECT_EQ("row 0", first[3].substr(kTracePrefixLength));
  EXPECT_EQ(100001u, first.size());
  // Rows 99998 to 100002 are the five that no longer fit, and they follow a header of the new
  // file's own.
  ASSERT_EQ(3u + 5u, second.size());
  EXPECT_EQ(0u, second[0].rfind("Local Date: ", 0));
  EXPECT_EQ("row 99998", second[3].substr(kTracePrefixLength));
  // With numbering on, the plain name is not used for any file.
  EXPECT_FALSE(std::filesystem::exists(folder.path() + "/voice.log"));
}

TEST_F(TraceTest, PlainFileIsRewrittenFromItsStartAfter100000Rows) {
  rellix::test::TemporaryFolder folder("ostra-trace");
  LineCollector collector;
  ASSERT_EQ(0, Trace::SetTraceCallback(&collector));
  const std::string path = folder.path() + "/plain.log";
  ASSERT_EQ(0, Trace::SetTraceFile(path.c_str(), false));
  size_t total = 0;
  // Two lines more than fit, so rows 99998 and 99999 land right behind a fresh header at the top.
  AddPaced(collector, total, 99998 + 2);
  Trace::SetTraceFile(nullptr);
  const auto lines = ReadLines(path);
  // Only the first five lines are checked. The test makes no claim about what follows them in the
  // file.
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(0u, lines[0].rfind("Local Date: ", 0));
  EXPECT_EQ("row 99998", lines[3].substr(kTracePrefixLength));
  EXPECT_EQ("row 99999", lines[4].substr(kTracePrefixLength));
}

TEST(TraceFileNameTest, NumbersGoBeforeTheExtension) {
  char name[1024];
  // The dot in the folder name is there to mislead: only a dot in the file's own name starts an
  // extension.
  ASSERT_TRUE(TraceImpl::CreateFileName("/a.b/trace.txt", name, 1));
  EXPECT_STREQ("/a.b/trace_1.txt", name);
  ASSERT_TRUE(TraceImpl::CreateFileName("trace", name, 1));
  EXPECT_STREQ("trace_1", name);
  // A leading dot does not count as the start of an extension, so the number goes to the end.
  ASSERT_TRUE(TraceImpl::CreateFileName(".hidden", name, 1));
  EXPECT_STREQ(".hidden_1", name);
  // Replaces the number that is already there. The underscore in the folder must not be taken for
  // the one before the number.
  ASSERT_TRUE(TraceImpl::UpdateFileName("/a_b/trace_1.txt", name, 2));
  EXPECT_STREQ("/a_b/trace_2.txt", name);
  // The new number may have more digits than the old one: 9 becomes 10 and the name grows.
  ASSERT_TRUE(TraceImpl::UpdateFileName("trace_9", name, 10));
  EXPECT_STREQ("trace_10", name);
}

}  // namespace
}  // namespace ostra
