// The feedback report and its upload: what the report carries (and leaves
// out), the log lines cut of their secrets, and the report as the stand-in
// collector received it at its path, decoded by protoc.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "Common/Source/KRCAsyncQueues.h"
#include "Common/Source/KRCBundleUtilities.h"
#include "Common/Source/KTMStringEncoding.h"
#include "Model/Source/Implementation/Analytics/KRMAnalyticsSettings.h"
#include "Model/Source/Implementation/Analytics/KRMFeedbackReport.h"
#include "Model/Source/Implementation/Analytics/KRMFeedbackUploader.h"
#include "Model/Source/Implementation/Analytics/KRMSystemLogSource.h"
#include "Platform/Application/Application.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Graphics/Image.h"
#include "Platform/Foundation/UserDefaults.h"
#include "ProtocolBuffers/Schema/Common.rpb.h"
#include "ProtocolBuffers/Schema/ImageData.rpb.h"
#include "ProtocolBuffers/Schema/IosClient.rpb.h"
#include "ProtocolBuffers/Schema/MobileCommon.rpb.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Toolbox/StandinServers.h"

namespace {

// This log source returns its scripted messages whatever window it is asked for and applies no
// filter of its own. Whatever is absent from a finished report was therefore dropped by the report
// code, not by this class.
class ScriptedLog : public KRMSystemLogSource {
 public:
  std::vector<KRMSystemLogMessage> messagesOfLastSeconds(int seconds) override {
    askedSeconds = seconds;
    return messages;
  }
  std::vector<KRMSystemLogMessage> messages;
  // Stays 0 until the report asks for its log, so a test can tell both that the log was read and
  // how far back.
  int askedSeconds = 0;
};

// Builds a report and waits until its log has loaded, because the log arrives through a completion
// handler and not with the constructor's result. The handler writes to a local flag by reference,
// so the function has to see that flag set before it returns.
std::shared_ptr<KRMFeedbackReport> loadedReport(const std::string& email, std::shared_ptr<plat::Image> screenshot,
                                                std::shared_ptr<ScriptedLog> log) {
  std::atomic<bool> loaded{false};
  auto report = KRMFeedbackReport::initWithUserEmail_screenshot_logLoadCompletionHandler(
      email, std::move(screenshot), [&] { loaded = true; }, std::move(log));
  EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return loaded.load(); }));
  return report;
}

// Sends the report through its serialized form and back, so the tests check what would travel and
// not the report's own fields. Without bytes it records a failure and returns null, which callers
// have to test before reading fields.
std::shared_ptr<IOSBugReport> decode(const std::shared_ptr<KRMFeedbackReport>& report) {
  auto bytes = report->exportProto();
  EXPECT_TRUE(bytes);
  return bytes ? IOSBugReport::parseFromData(*bytes) : nullptr;
}

class KRMFeedbackTest : public ::testing::Test {
 protected:
  // The backend is global to the application class, so it is installed before a test builds its
  // report and taken out again in TearDown.
  void SetUp() override { plat::Application::setBackendForTesting(backend_); }
  // The main queue is drained first, so that blocks a test left behind still run against the
  // scripted backend and not after it has been removed.
  void TearDown() override {
    plat::pumpMainQueueUntilIdle();
    plat::Application::setBackendForTesting(nullptr);
  }
  // Declared first and so destroyed last: the temporary home is still there while the backend and
  // the log go away.
  rellix::test::TemporaryHome home_{"feedback"};
  std::shared_ptr<plat::ScriptedApplicationBackend> backend_ = std::make_shared<plat::ScriptedApplicationBackend>();
  std::shared_ptr<ScriptedLog> log_ = std::make_shared<ScriptedLog>();
};

TEST_F(KRMFeedbackTest, WhatTheReportCarriesAndLeavesOut) {
  // 0.9 s after a whole second: the report carries that second.
  plat::VirtualClock::install(1000000000LL, 1700000000900000LL);
  // The destructor also runs when an ASSERT leaves the test early, so the virtual clock cannot
  // leak into later tests. The report is declared after this object and is destroyed before the
  // real clock returns.
  struct Uninstall {
    ~Uninstall() { plat::VirtualClock::uninstall(); }
  } uninstall;
  // An empty address stands for a user who gave none; below, the field is expected to be unset and
  // not present but empty.
  auto report = loadedReport("", nullptr, log_);
  EXPECT_FALSE(report->shouldIncludeScreenshot());
  // The wish for a screenshot is set although the report was built without an image. The decoded
  // message must still have no screenshot field.
  report->setShouldIncludeScreenshot(true);
  // Turning system data off removes the log text only. The timestamp is still expected in the
  // system data further down.
  report->setShouldIncludeSystemData(false);
  report->setUserDescription("it broke");
  EXPECT_FALSE(report->logContents());
  auto decoded = decode(report);
  ASSERT_TRUE(decoded);
  EXPECT_EQ(decoded->osType(), 1);
  EXPECT_FALSE(decoded->commonData()->hasUserEmail());
  EXPECT_EQ(decoded->commonData()->description_p(), "it broke");
  EXPECT_EQ(static_cast<int>(decoded->commonData()->reportType()), 16);
  // The clock stands at 1700000000900000 microseconds, which is 1700000000.9 seconds. Cut to
  // 1700000000 whole seconds and written as milliseconds, that gives 1700000000000.
  EXPECT_EQ(decoded->iosData()->systemData()->timestamp(), 1700000000000ULL);
  EXPECT_FALSE(decoded->iosData()->systemData()->hasSystemLog());
  EXPECT_FALSE(decoded->iosData()->userInitiatedFeedbackData()->hasScreenshot());
  EXPECT_EQ(decoded->iosData()->userInitiatedFeedbackData()->categoryTag(),
            "com.kavora.Comm.USER_INITIATED_FEEDBACK_REPORT");
  EXPECT_EQ(decoded->iosData()->buildData()->release_p(), backend_->system);
  EXPECT_TRUE(decoded->isInitialized()) << "every required field is filled";
  // The log was asked for ten minutes back even though it was left out of the report, because
  // loading begins with the report, before the switch is turned off.
  EXPECT_EQ(log_->askedSeconds, 600);
}

// The name is cut at its first digit: "iPhone5,2" keeps "iPhone" and "x86_64" keeps just "x". When
// nothing stands before the digit, as in "7up", or the name is empty, the answer is "Unknown". A
// name without digits is kept whole.
TEST_F(KRMFeedbackTest, DeviceCategoryIsTheNameBeforeItsFirstDigit) {
  const std::pair<const char*, const char*> cases[] = {
      {"iPhone5,2", "iPhone"}, {"x86_64", "x"}, {"7up", "Unknown"}, {"", "Unknown"}, {"Phone", "Phone"}};
  for (auto [machine, category] : cases) {
    EXPECT_EQ(KRMFeedbackReport::deviceCategoryForMachineName(machine), category) << machine;
  }
}

// Each case pairs a line with a fragment that must survive, which also pins where the cut ends:
// the access token stops at "&", so "&scope=chat" stays. In the URL case the fragment ends before
// the query.
TEST_F(KRMFeedbackTest, LogLinesLoseTheirSecretsAsInTheFetchLog) {
  const std::pair<const char*, const char*> cases[] = {
      {"refresh with access_token=ya29.abc&scope=chat", "access_token=_snip_&scope=chat"},
      {"Authorization: Bearer ya29.secret", "Authorization: Bearer _snip_"},
      {"sent Cookie: SID=abc123; lang=en", "SID=_snip_"},
      {"body {\"password\":\"hunter2\",\"name\":\"ann\"}", "\"password\":\"_snip_\",\"name\":\"ann\""},
      {"GET https://example.com/cb?code=4/xyz", "https://example.com/cb"},
  };
  for (auto [line, kept] : cases) {
    const std::string cut = KRMFeedbackReport::redactedLogLine(line);
    EXPECT_NE(cut.find(kept), std::string::npos) << line << " -> " << cut;
    // Every line is checked against all four secrets, not just its own. "ya29" is only a prefix,
    // so it catches both token cases even if just the tail of a token had been cut.
    for (const char* secret : {"ya29", "abc123", "hunter2", "xyz"}) {
      EXPECT_EQ(cut.find(secret), std::string::npos) << line << " -> " << cut;
    }
  }
  EXPECT_EQ(KRMFeedbackReport::redactedLogLine("plain line, nothing to cut"), "plain line, nothing to cut");
}

// Adds a local collector to the plain fixture, so the upload runs over a real connection and the
// test can ask afterwards what arrived.
class KRMFeedbackWithStandins : public KRMFeedbackTest {
 protected:
  // The peers are checked before anything is started. The servers have to exist before the
  // settings are written, because the settings take their host and port from them.
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    RELLIX_REQUIRE_PEER("protoc");
    KRMFeedbackTest::SetUp();
    servers_ = std::make_unique<StandinServers>();
    KRMAnalyticsSetSettings({servers_->hostPort("analytics"), "UA-TEST-7", servers_->hostPort("feedback")});
  }
  // The base class drains the main queue first, while the servers can still answer; only then are
  // they stopped.
  void TearDown() override {
    KRMFeedbackTest::TearDown();
    servers_.reset();
  }
  // Runs the uploader on the analytics queue and waits on the main queue for its answer. The value
  // -1 means "no answer yet", so it must never be a code the uploader can give; the tests here
  // expect 0 and 5.
  int32_t upload(const std::shared_ptr<KRMFeedbackReport>& report) {
    auto uploader = KRMFeedbackUploader::init();
    std::atomic<int> code{-1};
    // The block and the completion handler refer to the uploader, the report and the code in this
    // frame, so the wait below is also what keeps those references valid.
    KRCSharedAsyncQueues()->dispatchOnAnalyticsQueue(
        [&] { uploader->sendFeedbackReport_completionHandler(report, [&](int32_t c) { code = c; }); });
    EXPECT_TRUE(plat::pumpMainQueueUntil([&] { return code.load() != -1; }, 60LL * 1000000000LL));
    return code.load();
  }
  std::unique_ptr<StandinServers> servers_;
};

TEST_F(KRMFeedbackWithStandins, TheCollectorDecodesTheReportAtItsPath) {
  // This test uses the real clock, so the message times are set relative to now to fall inside the
  // window the report asks for.
  const double now = plat::Clock::wallMicros() / 1e6;
  KRCBundleUtilities::setMainBundleInfoDictionary(
      {{"CFBundleName", "Rellix"}, {"CFBundleIdentifier", "com.example.rellix"}, {"CFBundleVersion", "2.1"}});
  // The first line comes from the app and is kept with its secrets cut. The second comes from
  // another process and is dropped, and the third is dropped for having no time. The last comes
  // from another sender but is kept, as its text names the bundle identifier set above.
  log_->messages = {
      {now - 5, "Rellix", "signed in with refresh_token=1/abcdef and Cookie: SID=zzz"},
      {now - 4, "other", "not ours"},
      {std::nullopt, "Rellix", "no time"},
      {now - 3, "kernel", "com.example.rellix crashed? no, password=hunter2"},
  };
  // Four by three makes the twelve pixels of the vector; the same 4 and 3 are looked for in the
  // decoded text.
  auto screenshot = plat::Image::imageWithPixels(4, 3, std::vector<uint32_t>(12, 0xFF336699));
  auto report = loadedReport("ann@example.com", screenshot, log_);
  report->setUserDescription("the call dropped");
  ASSERT_EQ(upload(report), 0);

  auto collected = servers_->control("/collected/feedback");
  const auto& list = collected.find("feedback")->arrayValue();
  // The size is asserted before the first entry is used, and it also shows that the report was
  // posted just once.
  ASSERT_EQ(list.size(), 1u);
  EXPECT_EQ(list[0].find("path")->stringValue(), "/tools/feedback/mobile/__submit");
  EXPECT_EQ(list[0].find("contentType")->stringValue(), "application/x-protobuf");
  // The collector returns the body as base64 inside its JSON answer, so it is turned back into the
  // raw bytes before protoc sees it.
  auto bytes = KTMStringEncoding::rfc4648Base64StringEncoding()->decode(list[0].find("body")->stringValue());
  ASSERT_TRUE(bytes);
  rellix::test::TemporaryFolder folder{"feedback-decode"};
  const std::string input = folder.path() + "/report.bin";
  const std::string output = folder.path() + "/report.txt";
  {
    // The stream lives in its own block, so it is flushed and closed before protoc opens the file.
    // Binary mode keeps the bytes from being translated.
    std::ofstream out(input, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes->data()), static_cast<std::streamsize>(bytes->size()));
  }
  // Decoding with protoc against the schema file checks the bytes independently of the project's
  // own message classes. Error output goes to the same file as the text.
  const std::string command = "protoc --decode=rellix.IOSBugReport -I " + std::string(RELLIX_SOURCE_DIR) +
                              "/ProtocolBuffers/Schema IosClient.proto < " + input + " > " + output + " 2>&1";
  ASSERT_EQ(std::system(command.c_str()), 0) << "protoc could not decode the report";
  std::ifstream in(output);
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The fields are matched in protoc's text form. The installer package name is expected although
  // it is empty, so it has to be set explicitly and not left out.
  for (const char* expected : {"description_p: \"the call dropped\"", "userEmail: \"ann@example.com\"",
                               "mimeType: \"image/png\"", "width: 4", "height: 3", "installerPackageName: \"\"",
                               "[Rellix] signed in with refresh_token=_snip_", "password=_snip_"}) {
    EXPECT_NE(text.find(expected), std::string::npos) << expected << "\n" << text;
  }
  // The first three are secrets from lines that were kept; the last two are the texts of lines
  // that must not be there at all.
  for (const char* absent : {"abcdef", "zzz", "hunter2", "not ours", "no time"}) {
    EXPECT_EQ(text.find(absent), std::string::npos) << absent << "\n" << text;
  }
}

TEST_F(KRMFeedbackWithStandins, AnyFailureOfThePostAnswers5) {
  // The fault has to be in place before the upload. The servers are started anew for each test, so
  // it does not reach the next one.
  servers_->control("/faults", "POST", R"({"service":"feedback","kind":"http","code":400})");
  auto report = loadedReport("ann@example.com", nullptr, log_);
  EXPECT_EQ(upload(report), 5);
}

}  // namespace
