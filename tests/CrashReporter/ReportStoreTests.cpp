// The parameter table, the Config file's bytes, the reporter's folder and
// the report store's rules, without a server.
#include <csignal>
#include <gtest/gtest.h>
#include <regex>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "CrashReporter/TarnwickController.h"
#include "CrashReporter/TarnwickReporter.h"
#include "CrashReporter/Uploader.h"
#include "tests/CrashReporter/CrashTestSupport.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/UserDefaults.h"
#include "tests/Support/TemporaryHome.h"

using namespace crash_test;
using kavora_tarnwick::ParameterTable;

namespace {
// config() has the three keys a reporter cannot do without and points the dumps at folder(). The
// fixture only names that folder: the reporter creates it, and a test that writes there without
// one has to call mkdir first.
class ReportStoreTest : public rellix::test::TemporaryHomeTest {
 protected:
  std::string folder() const { return root() + "/dumps"; }
  plat::Dictionary config() const {
    return {{"TarnwickProduct", "Rellix"},
            {"TarnwickVersion", "1.0"},
            {"TarnwickURL", "http://127.0.0.1:9/cr/report"},
            {"TarnwickMinidumpLocation", folder()}};
  }
};
}  // namespace

// Writes a table by the crash side's writer, compares the bytes, then reads them back by the
// uploader's parser, so the two must agree on the format.
TEST_F(ReportStoreTest, ConfigFileRecordsAreLengthPrefixedInOrder) {
  ::mkdir(folder().c_str(), 0700);
  ParameterTable table{};
  table.set("TarnwickProduct", "P");
  table.set("Multi", "line one\nline two");
  char path[1024];
  ASSERT_TRUE(kavora_tarnwick::writeConfigFile(folder().c_str(), "A1", table, path, sizeof path));
  const std::string text = readTextFile(path);
  // A record is the key, the value's length in bytes and the value, each ended by a newline. The
  // length lets a value hold newlines itself: "line one\nline two" is 8 + 1 + 8 = 17 bytes, so the
  // reader does not take "line two" for a key.
  const std::string head = "MinidumpDir\n" + std::to_string(folder().size()) + "\n" + folder() +
                           "\nMinidumpID\n2\nA1\nTarnwickProduct\n1\nP\nMulti\n17\nline one\nline two\n";
  EXPECT_EQ(text.substr(0, head.size()), head);
  // The crash time differs from run to run, so only its key and length are compared, searching
  // from behind the fixed head.
  EXPECT_NE(text.find("TarnwickProcessCrashTime\n10\n", head.size()), std::string::npos);
  EXPECT_EQ(text.find("TarnwickProcessUpTime"), std::string::npos) << "no start time, no up time";
  auto read = Uploader::readConfigFile(path);
  ASSERT_TRUE(read.has_value());
  EXPECT_EQ((*read)["Multi"], "line one\nline two");
  EXPECT_EQ((*read)["MinidumpID"], "A1");
}

TEST_F(ReportStoreTest, ParameterTableCutsLongTextAndRefusesThe65thKey) {
  ParameterTable table{};
  const std::string longText(300, 'k');
  EXPECT_TRUE(table.set(longText.c_str(), longText.c_str()));
  // Making a std::string stops at the terminator, so 255 also shows that the cut text is still
  // properly ended.
  EXPECT_EQ(std::string(table.entries[0].key).size(), 255u);
  EXPECT_EQ(std::string(table.entries[0].value).size(), 255u);
  // The long key already fills one entry, so starting at 1 adds just as many as are left and the
  // next new key is refused.
  for (int i = 1; i < kavora_tarnwick::kParameterCount; ++i) EXPECT_TRUE(table.set(("k" + std::to_string(i)).c_str(), "v"));
  EXPECT_FALSE(table.set("one more", "v"));
  EXPECT_TRUE(table.set("k5", "replaced")) << "an existing key is replaced even when full";
  EXPECT_STREQ(table.get("k5"), "replaced");
  // Removing a key frees its entry, which the last set then uses.
  table.remove("k5");
  EXPECT_EQ(table.get("k5"), nullptr);
  EXPECT_TRUE(table.set("one more", "v"));
}

TEST_F(ReportStoreTest, ReporterNeedsProductVersionAndURL) {
  for (const char* missing : {"TarnwickProduct", "TarnwickVersion", "TarnwickURL"}) {
    // A new copy on each turn, so exactly one key is missing at a time.
    plat::Dictionary c = config();
    c.erase(missing);
    EXPECT_EQ(TarnwickReporterCreate(c), nullptr) << missing;
  }
}

TEST_F(ReportStoreTest, TableIsReadOnlyBetweenChangesAndFolderIsPrivate) {
  ::setenv("TARNWICK_IGNORE_DEBUGGER", "1", 1);
  // Created before the fork: the child inherits the table along with its page protection, so the
  // stray write can end the child while this process goes on to release the reporter.
  TarnwickReporter* reporter = TarnwickReporterCreate(config());
  ASSERT_NE(reporter, nullptr);
  struct stat st{};
  ASSERT_EQ(::stat(folder().c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700);
  TarnwickReporterAddUploadParameter(reporter, "platform", "Box");
  // Upload parameters are kept under a prefix, which sets them apart from the reporter's own keys;
  // adding and removing use the plain name.
  EXPECT_STREQ(reporter->parameters->get("TarnwickServerParameterPrefix_platform"), "Box");
  EXPECT_STREQ(reporter->parameters->get("TarnwickVendor"), "Vendor not specified");
  TarnwickReporterRemoveUploadParameter(reporter, "platform");
  EXPECT_EQ(reporter->parameters->get("TarnwickServerParameterPrefix_platform"), nullptr);
  const CrashRun run = runChild(folder(), [&] {
    // The child also inherits the reporter's signal handlers. With the default actions back, the
    // write ends it by a plain SIGSEGV and no dump is made.
    for (int sig : kavora_tarnwick::CrashHandler::kHandledSignals) ::signal(sig, SIG_DFL);
    reporter->parameters->entries[0].value[0] = 'X';  // a stray write
    ::_exit(0);
  });
  // Had the write gone through, the child would have reached _exit(0) and WIFSIGNALED would be
  // false.
  EXPECT_TRUE(WIFSIGNALED(run.status) && WTERMSIG(run.status) == SIGSEGV) << run.status;
  TarnwickReporterRelease(reporter);
}

TEST_F(ReportStoreTest, WaitingReportsNeedTheirDumpAndTooLargeDumpsAreKept) {
  ::setenv("TARNWICK_IGNORE_DEBUGGER", "1", 1);
  TarnwickReporter* reporter = TarnwickReporterCreate(config());
  ASSERT_NE(reporter, nullptr);
  ParameterTable table{};
  table.set("TarnwickURL", "http://127.0.0.1:9/cr/report");
  char orphan[1024], large[1024];
  // Only the Config is written, with no GONE.dmp beside it, so it must not be offered as a waiting
  // report.
  ASSERT_TRUE(kavora_tarnwick::writeConfigFile(folder().c_str(), "GONE", table, orphan, sizeof orphan));
  EXPECT_FALSE(TarnwickReporterNextReportConfiguration(reporter).has_value()) << "a Config without its dump";

  // One byte more than the limit, the smallest size that counts as too large.
  writeTextFile(folder() + "/BIG.dmp", std::string(Uploader::kMaxMinidumpBytes + 1, 'x'));
  ASSERT_TRUE(kavora_tarnwick::writeConfigFile(folder().c_str(), "BIG", table, large, sizeof large));
  // The size plays no part yet: a Config whose dump exists is offered, and the uploader is the one
  // to turn it down.
  EXPECT_EQ(TarnwickReporterNextReportConfiguration(reporter), std::string(large));
  auto uploader = Uploader::initWithConfigFile(large);
  ASSERT_NE(uploader, nullptr);
  EXPECT_FALSE(uploader->hasMinidump());
  EXPECT_FALSE(uploader->report().has_value());
  struct stat st{};
  EXPECT_EQ(::stat((folder() + "/BIG.dmp").c_str(), &st), 0) << "a large dump is kept, not deleted";
  // After the uploader has dealt with it the Config is no longer offered, though its dump is still
  // there, so one oversized report cannot hold up those behind it.
  EXPECT_FALSE(TarnwickReporterNextReportConfiguration(reporter).has_value());
  TarnwickReporterRelease(reporter);
}

TEST_F(ReportStoreTest, ClientIdIs128RandomBitsKeptForTheInstallation) {
  const std::string id = Uploader::clientID();
  // 32 hex digits of 4 bits each make the 128 bits.
  EXPECT_TRUE(std::regex_match(id, std::regex("[0-9a-f]{32}"))) << id;
  EXPECT_EQ(Uploader::clientID(), id);
  // Forgetting the stored id stands in for a second installation. The new id is made at once, so
  // one derived from the time in seconds would most likely come out the same.
  plat::UserDefaults::standardUserDefaults()->removeObjectForKey("clientid");
  EXPECT_NE(Uploader::clientID(), id) << "two installations crashing in the same second differ";
}

TEST_F(ReportStoreTest, OnlyAPlainAnswerIsAReportId) {
  struct Case {
    const char* text;
    bool plausible;
  } cases[] = {{"5f2a9c0b11d4e6f7", true}, {"bp-1234_abcd", true}, {"", false}, {"..", false},
               {"a/b", false}, {"<html>Internal Server Error</html>", false}, {"two words", false},
               {"x\n", false}};
  for (const auto& c : cases) EXPECT_EQ(Uploader::isPlausibleReportId(c.text), c.plausible) << c.text;
  // Refused for its length alone, as the letter itself is accepted in the table above.
  EXPECT_FALSE(Uploader::isPlausibleReportId(std::string(65, 'a')));
}

TEST_F(ReportStoreTest, UploadIntervalNeverNegativeAndZeroDisablesSending) {
  // An interval of 0 is a value in its own right and must not be replaced by the default of 3600
  // that an empty dictionary gets below.
  auto base = TarnwickController::initWithInfoDictionary({{"TarnwickReportInterval", 0}});
  EXPECT_EQ(base->uploadIntervalInSeconds(), 0);
  base->setUploadInterval(-5);
  EXPECT_EQ(base->uploadIntervalInSeconds(), 0);
  auto kavora = KavoraTarnwickController::initWithInfoDictionary_crashReportHost({}, "crash.example:443");
  EXPECT_EQ(kavora->uploadIntervalInSeconds(), 3600);
  // The host is put between the scheme and a fixed path and keeps its port; the staging switch
  // changes the path only.
  EXPECT_EQ(kavora->configuration()["TarnwickURL"].stringValue(), "https://crash.example:443/cr/report");
  kavora->useStagingServer(true);
  EXPECT_EQ(kavora->configuration()["TarnwickURL"].stringValue(), "https://crash.example:443/cr/staging_report");
  auto zero = KavoraTarnwickController::initWithInfoDictionary_crashReportHost({{"TarnwickReportInterval", 0}}, "h");
  EXPECT_EQ(zero->uploadIntervalInSeconds(), 0);
  zero->updateConfiguration({{"TarnwickReportInterval", 60}, {"TarnwickVendor", "V"}});
  EXPECT_EQ(zero->uploadIntervalInSeconds(), 60);
  // The controller takes the interval for itself, so the key does not stay in the configuration.
  EXPECT_EQ(zero->configuration().count("TarnwickReportInterval"), 0u);
}

TEST_F(ReportStoreTest, SendDelayCountsFromTheLastHandOver) {
  // Exact delays such as 3599 need a clock that does not run on between the reading of now and the
  // controller's own.
  plat::ScopedVirtualClock clock;
  ::setenv("TARNWICK_IGNORE_DEBUGGER", "1", 1);
  // No interval is given, so the default of 3600 applies, which the table of delays counts on.
  auto controller = KavoraTarnwickController::initWithInfoDictionary_crashReportHost(
      {{"TarnwickProduct", "Rellix"}, {"TarnwickVersion", "1.0"}, {"TarnwickMinidumpLocation", folder()}}, "h");
  controller->start(true);
  auto defaults = plat::UserDefaults::standardUserDefaults();
  // The stored time counts from the start of 2001; 978307200 is the number of seconds from the
  // start of 1970 to then.
  const double now = static_cast<double>(plat::Clock::wallMicros()) / 1e6 - 978307200.0;
  // sendDelay runs on the controller's queue here, and the call waits for it, so the lambdas can
  // use locals by reference.
  plat::dispatchSyncForTesting(controller->queue(), [&] {
    EXPECT_EQ(controller->sendDelay(), -1) << "uploads are off until the user agrees";
  });
  controller->setUploadingEnabled(true);
  struct Case {
    double secondsAgo;
    int32_t delay;
  } cases[] = {{0, 3600}, {1, 3599}, {3599, 1}, {3600, 0}, {90000, 0}};
  // The delay is 3600 less the seconds gone by and never below 0: 3599 leaves 1, and 90000 gives
  // 0, not -86400. The time is written straight to the defaults, so sendDelay has to read it anew
  // at each call.
  for (const auto& c : cases) {
    defaults->setDouble_forKey(now - c.secondsAgo, TarnwickController::kLastSubmissionKey);
    plat::dispatchSyncForTesting(controller->queue(), [&] { EXPECT_EQ(controller->sendDelay(), c.delay) << c.secondsAgo; });
  }
  plat::dispatchSyncForTesting(controller->queue(), [&] {
    // The last case left a time 90000 seconds old. Handing over a report replaces it with the
    // present one, so the full interval starts again without waiting for a server's answer.
    controller->reportWillBeSent();
    EXPECT_EQ(controller->sendDelay(), 3600);
  });
  controller->stop();
}
