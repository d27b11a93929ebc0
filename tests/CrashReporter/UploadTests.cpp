// Stored reports sent to the stand-ins' crash collector: the form fields and
// the dump arrive, the server's id is logged and names the dump; failures
// keep the report for a later try, and the controller sends at most one
// report per interval on the virtual clock, never before the user agreed.
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <optional>
#include <vector>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

#include "CrashReporter/TarnwickController.h"
#include "CrashReporter/TarnwickParameters.h"
#include "CrashReporter/TarnwickReporter.h"
#include "CrashReporter/Uploader.h"
#include "Platform/Clock/Clock.h"
#include "Platform/Foundation/UserDefaults.h"
#include "Platform/Net/URLConnection.h"
#include "tests/CrashReporter/CrashTestSupport.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/TestServers.h"

using namespace crash_test;
using kavora_tarnwick::ParameterTable;

namespace {

bool exists(const std::string& path) {
  struct stat st{};
  return ::stat(path.c_str(), &st) == 0;
}

// A stored report as a crash leaves it: "<id>.dmp" and its Config file.
std::string storeReport(const std::string& folder, const std::string& id, const std::string& url, size_t dumpBytes = 3000) {
  ::mkdir(folder.c_str(), 0700);
  writeTextFile(folder + "/" + id + ".dmp", "MDMP" + std::string(dumpBytes - 4, 'x'));
  ParameterTable table{};
  table.set("TarnwickProduct", "Rellix");
  table.set("TarnwickVersion", "1.0");
  table.set("TarnwickURL", url.c_str());
  table.set("TarnwickMinidumpLocation", folder.c_str());
  table.set("TarnwickProcStartTime", "1600000000");
  table.set("TarnwickServerParameterPrefix_platform", "TestBox");
  char path[1024];
  EXPECT_TRUE(kavora_tarnwick::writeConfigFile(folder.c_str(), id.c_str(), table, path, sizeof path));
  return path;
}

class UploadTest : public rellix::test::TemporaryHomeTest {
 protected:
  void SetUp() override {
    if (!rellix::test::RequirePeer("standins")) return;
    const std::string text = rellix::test::launchStandins(root() + "/standins", {}, &pid_);
    addresses_ = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(addresses_.is_object()) << "the stand-ins did not start";
    plat::URLConnection::setAdditionalCertificateAuthorityFile(addresses_["caCertificate"]);
  }
  void TearDown() override {
    if (pid_ > 0) rellix::test::stopProcess(pid_);
  }
  std::string crashURL() const { return addresses_["endpoints"]["crash"]; }
  std::string control() const { return addresses_["endpoints"]["control"]; }
  nlohmann::json collected() const {
    auto answer = nlohmann::json::parse(rellix::test::control(control() + "/collected/crashes", "GET"), nullptr, false);
    return answer.is_object() && answer["crashes"].is_array() ? answer["crashes"] : nlohmann::json::array();
  }
  void fault(const std::string& json) const { rellix::test::control(control() + "/faults", "POST", json); }
  std::string folder() const { return root() + "/dumps"; }

  pid_t pid_ = -1;
  nlohmann::json addresses_;
};

}  // namespace

TEST_F(UploadTest, StandinsAcceptedReportIsLoggedAndNamesTheDump) {
  const std::string config = storeReport(folder(), "A1B2", crashURL());
  auto uploader = Uploader::initWithConfigFile(config);
  ASSERT_NE(uploader, nullptr);
  const auto id = uploader->report();
  ASSERT_TRUE(id.has_value());
  const auto crashes = collected();
  ASSERT_EQ(crashes.size(), 1u) << crashes.dump();
  const auto& fields = crashes[0]["fields"];
  EXPECT_EQ(fields["prod"], "Rellix");
  EXPECT_EQ(fields["ver"], "1.0");
  EXPECT_EQ(fields["platform"], "TestBox");
  EXPECT_EQ(fields["guid"].get<std::string>().size(), 32u);
  EXPECT_TRUE(fields.contains("ptime"));
  EXPECT_EQ(crashes[0]["files"]["upload_file_minidump"]["size"], 3000);
  EXPECT_EQ(crashes[0]["files"]["upload_file_minidump"]["filename"], "minidump.dmp");
  EXPECT_EQ(crashes[0]["id"], *id);

  EXPECT_TRUE(exists(folder() + "/" + *id + ".dmp"));
  EXPECT_FALSE(exists(folder() + "/A1B2.dmp"));
  EXPECT_FALSE(exists(config));
  const std::string log = readTextFile(folder() + "/uploads.log");
  EXPECT_NE(log.find("," + *id + "\n"), std::string::npos) << log;
}

TEST_F(UploadTest, ServerErrorRenamesNothingAndKeepsTheReportUntilTheRetriesAreUsed) {
  fault(R"({"service": "crash", "method": "report", "kind": "http", "code": 500, "count": -1})");
  const std::string config = storeReport(folder(), "C0FFEE", crashURL());
  for (int attempt = 1; attempt < Uploader::kMaxAttempts; ++attempt) {
    auto uploader = Uploader::initWithConfigFile(config);
    ASSERT_NE(uploader, nullptr);
    EXPECT_FALSE(uploader->report().has_value());
    EXPECT_TRUE(exists(folder() + "/C0FFEE.dmp")) << "an error body is no report id";
    EXPECT_TRUE(exists(config)) << "attempt " << attempt;
    EXPECT_FALSE(exists(folder() + "/uploads.log"));
  }
  // The last try gives up: the dump is kept as this report's error dump.
  EXPECT_FALSE(Uploader::initWithConfigFile(config)->report().has_value());
  EXPECT_FALSE(exists(config));
  EXPECT_TRUE(exists(folder() + "/ERR-C0FFEE.dmp"));

  // Another report's failures keep their own error dump beside it.
  const std::string second = storeReport(folder(), "BEEF", crashURL());
  for (int attempt = 0; attempt < Uploader::kMaxAttempts; ++attempt) Uploader::initWithConfigFile(second)->report();
  EXPECT_TRUE(exists(folder() + "/ERR-C0FFEE.dmp"));
  EXPECT_TRUE(exists(folder() + "/ERR-BEEF.dmp"));
}

TEST_F(UploadTest, AnUnreachableServerIsTriedAgainLater) {
  fault(R"({"service": "crash", "kind": "refuse", "count": -1})");
  const std::string config = storeReport(folder(), "D00D", crashURL());
  EXPECT_FALSE(Uploader::initWithConfigFile(config)->report().has_value());
  EXPECT_TRUE(exists(config));
  rellix::test::control(control() + "/faults?service=crash", "DELETE");
  const auto id = Uploader::initWithConfigFile(config)->report();
  ASSERT_TRUE(id.has_value());
  EXPECT_EQ(collected().size(), 1u);
  EXPECT_TRUE(exists(folder() + "/" + *id + ".dmp"));
}

// A collector that takes the upload and never answers (within the test):
// the upload gives up after its 10 s time-out on the real clock, names
// nothing, and keeps the report for the next try, which goes through.
TEST_F(UploadTest, AnAnswerThatNeverComesTimesOutAfterTenSecondsAndKeepsTheReport) {
  fault(R"({"service": "crash", "method": "report", "kind": "delay", "seconds": 120, "count": 1})");
  const std::string config = storeReport(folder(), "5EED", crashURL());
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(Uploader::initWithConfigFile(config)->report().has_value());
  const double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_GE(waited, 9.5);
  EXPECT_LT(waited, 30.0);
  EXPECT_TRUE(exists(config));
  EXPECT_TRUE(exists(folder() + "/5EED.dmp"));
  EXPECT_FALSE(exists(folder() + "/uploads.log"));
  const auto id = Uploader::initWithConfigFile(config)->report();
  ASSERT_TRUE(id.has_value());
  EXPECT_TRUE(exists(folder() + "/" + *id + ".dmp"));
}

TEST_F(UploadTest, ControllerSendsNothingBeforeConsentThenOnePerInterval) {
  plat::ScopedVirtualClock clock;
  storeReport(folder(), "FIRST", crashURL());
  storeReport(folder(), "SECOND", crashURL());
  ::setenv("TARNWICK_IGNORE_DEBUGGER", "1", 1);
  auto controller = KavoraTarnwickController::initWithInfoDictionary_crashReportHost(
      {{"TarnwickProduct", "Rellix"}, {"TarnwickVersion", "1.0"}, {"TarnwickMinidumpLocation", folder()}},
      "127.0.0.1:9");
  controller->setUploadingURL(crashURL());
  EXPECT_EQ(controller->uploadIntervalInSeconds(), 3600);
  controller->start(true);
  std::promise<bool> waiting;
  controller->hasReportToUpload([&](bool has) { waiting.set_value(has); });
  EXPECT_TRUE(waiting.get_future().get());

  // A count that should not come is waited for a second, one that should for ten.
  auto waitForCrashes = [&](size_t n, int tries = 400) {
    for (int i = 0; i < tries && collected().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    // Let the queue finish what it does after the send.
    plat::dispatchSyncForTesting(controller->queue(), [] {});
    return collected().size();
  };
  EXPECT_EQ(waitForCrashes(1, 40), 0u) << "nothing goes out before the user agreed";
  controller->setUploadingEnabled(true);
  EXPECT_EQ(waitForCrashes(1), 1u);
  plat::VirtualClock::advanceSeconds(3599);
  EXPECT_EQ(waitForCrashes(2, 40), 1u);
  plat::VirtualClock::advanceSeconds(1);
  EXPECT_EQ(waitForCrashes(2), 2u);
  std::promise<bool> none;
  controller->hasReportToUpload([&](bool has) { none.set_value(has); });
  EXPECT_FALSE(none.get_future().get());
  controller->stop();
}

// Only a 2xx answer is a report id, whatever its body looks like.
TEST(UploadAnswerTest, AnIdLookingBodyOfAFailedAnswerIsNoReportId) {
  rellix::test::TemporaryHome home;
  rellix::test::ScriptServer server;
  server.script("/cr/report", R"([{"status": 503, "body": "5f2a9c0b11d4e6f7"}, {"status": 200, "body": "0123abcd\n"}])");
  const std::string folder = home.path() + "/dumps";
  const std::string config = storeReport(folder, "E1", server.url("/cr/report"));
  EXPECT_FALSE(Uploader::initWithConfigFile(config)->report().has_value());
  EXPECT_TRUE(exists(folder + "/E1.dmp"));
  EXPECT_FALSE(exists(folder + "/5f2a9c0b11d4e6f7.dmp"));
  EXPECT_EQ(Uploader::initWithConfigFile(config)->report(), std::optional<std::string>("0123abcd"));
  EXPECT_TRUE(exists(folder + "/0123abcd.dmp"));
  const auto requests = nlohmann::json::parse(server.requestsJSON(), nullptr, false);
  ASSERT_TRUE(requests.is_array());
  ASSERT_EQ(requests.size(), 2u);
}

namespace {

// What the controller tells of each hand-over, gathered from its queue.
class OutcomeLog {
 public:
  TarnwickController::UploadOutcomeHandler handler() {
    return [this](const TarnwickUploadOutcome& outcome) {
      std::lock_guard<std::mutex> lock(mutex_);
      outcomes_.push_back(outcome);
      cv_.notify_all();
    };
  }
  // The n-th outcome (from 1), once it came; nothing after a generous limit.
  std::optional<TarnwickUploadOutcome> wait(size_t n) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!cv_.wait_for(lock, std::chrono::seconds(30), [&] { return outcomes_.size() >= n; })) return std::nullopt;
    return outcomes_[n - 1];
  }
  size_t count() {
    std::lock_guard<std::mutex> lock(mutex_);
    return outcomes_.size();
  }

 private:
  std::mutex mutex_;
  std::condition_variable cv_;
  std::vector<TarnwickUploadOutcome> outcomes_;
};

std::shared_ptr<KavoraTarnwickController> controllerFor(const std::string& folder, const std::string& url) {
  ::setenv("TARNWICK_IGNORE_DEBUGGER", "1", 1);
  auto controller = KavoraTarnwickController::initWithInfoDictionary_crashReportHost(
      {{"TarnwickProduct", "Rellix"}, {"TarnwickVersion", "1.0"}, {"TarnwickMinidumpLocation", folder}}, "127.0.0.1:9");
  controller->setUploadingURL(url);
  return controller;
}

}  // namespace

// Every run finds the collector at another address: a report stored by a
// run whose collector is gone goes to the one in force when it is sent, and
// what became of each upload is told, the failure with its reason.
TEST_F(UploadTest, AStoredReportGoesToTheCollectorInForceAndItsOutcomeIsTold) {
  plat::ScopedVirtualClock clock;
  const std::string config = storeReport(folder(), "OLDRUN", "https://127.0.0.1:9/cr/report");
  auto controller = controllerFor(folder(), crashURL());
  OutcomeLog log;
  controller->setUploadOutcomeHandler(log.handler());
  controller->start(true);
  controller->setUploadingEnabled(true);
  const auto sent = log.wait(1);
  ASSERT_TRUE(sent.has_value());
  EXPECT_TRUE(sent->handedOver);
  EXPECT_TRUE(sent->sent) << sent->failure;
  const auto crashes = collected();
  ASSERT_EQ(crashes.size(), 1u);
  EXPECT_EQ(crashes[0]["id"], sent->reportId);
  EXPECT_FALSE(exists(config));

  fault(R"({"service": "crash", "kind": "refuse", "count": -1})");
  const std::string next = storeReport(folder(), "NEXTRUN", crashURL());
  // Switched on again, the controller finds it and keeps to the interval.
  controller->setUploadingEnabled(false);
  controller->setUploadingEnabled(true);
  plat::VirtualClock::advanceSeconds(controller->uploadIntervalInSeconds());
  const auto failed = log.wait(2);
  ASSERT_TRUE(failed.has_value());
  EXPECT_FALSE(failed->sent);
  EXPECT_FALSE(failed->failure.empty());
  EXPECT_TRUE(failed->willRetry);
  EXPECT_TRUE(exists(next)) << "kept for the next try";
  controller->stop();
}

// The interval runs across launches: once a report was handed over, the
// next launch (its user defaults read again from the file) with another
// report waiting sends it only when the whole interval has passed.
TEST_F(UploadTest, TheNextLaunchWaitsTheFullIntervalAfterAHandOver) {
  plat::ScopedVirtualClock clock;
  storeReport(folder(), "FIRST", crashURL());
  {
    auto first = controllerFor(folder(), crashURL());
    OutcomeLog log;
    first->setUploadOutcomeHandler(log.handler());
    first->start(true);
    first->setUploadingEnabled(true);
    const auto outcome = log.wait(1);
    ASSERT_TRUE(outcome.has_value());
    ASSERT_TRUE(outcome->sent);
    first->stop();
  }
  plat::UserDefaults::resetStandardUserDefaults();
  storeReport(folder(), "SECOND", crashURL());
  auto next = controllerFor(folder(), crashURL());
  OutcomeLog log;
  next->setUploadOutcomeHandler(log.handler());
  next->start(true);
  next->setUploadingEnabled(true);
  // The whole interval, to the second the stored time is read at.
  plat::dispatchSyncForTesting(next->queue(), [&] { EXPECT_GE(next->sendDelay(), next->uploadIntervalInSeconds() - 1); });
  EXPECT_EQ(log.count(), 0u) << "sent at once after the last launch's hand-over";
  EXPECT_EQ(collected().size(), 1u);
  plat::VirtualClock::advanceSeconds(next->uploadIntervalInSeconds());
  const auto outcome = log.wait(1);
  ASSERT_TRUE(outcome.has_value());
  EXPECT_TRUE(outcome->sent);
  EXPECT_EQ(collected().size(), 2u);
  next->stop();
}
