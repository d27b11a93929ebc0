// The crash path of the real application, end to end: `rellix --crash-now`
// dies and leaves a dump; the relaunched binary shows the crash alert; a
// launch in this process on the same home (headless, so that the test can
// answer) asks again, and nothing is sent before the user agrees; accepted,
// the stand-ins' crash collector receives the dump, and lldb reads from it
// a backtrace through the function that crashed.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Platform/Dispatch/MainLoop.h"
#include "Platform/Foundation/Base64.h"
#include "Platform/UI/ScreenApplication.h"
#include "RellixApp/Source/Shell/KRAApplicationDelegate.h"
#include "RellixApp/Source/Shell/KRACrashMarker.h"
#include "RellixApp/Source/Shell/KRACrashReporting.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/RunCommand.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/TestServers.h"

namespace {

class CrashReportEndToEndTest : public rellix::test::TemporaryHomeTest {
 protected:
  void SetUp() override {
    if (!rellix::test::RequirePeer("standins") || !rellix::test::RequirePeer("lldb")) return;
    const std::string text = rellix::test::launchStandins(root() + "/standins", {}, &standins_);
    addresses_ = nlohmann::json::parse(text, nullptr, false);
    ASSERT_TRUE(addresses_.is_object()) << "the stand-ins did not start";
    addressesFile_ = root() + "/addresses.json";
    std::ofstream(addressesFile_) << text;
    plat::ScreenApplication::sharedApplication()->resetForTesting();
  }
  void TearDown() override {
    plat::pumpMainQueueUntilIdle();
    plat::ScreenApplication::sharedApplication()->resetForTesting();
    if (standins_ > 0) rellix::test::stopProcess(standins_);
  }
  nlohmann::json collected() const {
    const std::string control = addresses_["endpoints"]["control"];
    auto answer = nlohmann::json::parse(rellix::test::control(control + "/collected/crashes", "GET"), nullptr, false);
    return answer.is_object() && answer["crashes"].is_array() ? answer["crashes"] : nlohmann::json::array();
  }
  // Runs the main queue (the reporter answers from its own queue) until
  // `done` holds or `seconds` have passed.
  template <class Done>
  bool pumpUntil(Done done, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done() && std::chrono::steady_clock::now() < deadline) {
      plat::MainLoop::drainMainQueue();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return done();
  }

  pid_t standins_ = -1;
  nlohmann::json addresses_;
  std::string addressesFile_;
};

TEST_F(CrashReportEndToEndTest, ACrashIsSentOnlyAfterConsentAndItsDumpNamesTheCrashingFunction) {
  // The crashing launch, whose collector is gone by the next one (every run
  // of the stand-ins takes new ports).
  nlohmann::json earlier = addresses_;
  earlier["services"]["crash"]["hostPort"] = "127.0.0.1:9";
  const std::string earlierFile = root() + "/earlier-addresses.json";
  std::ofstream(earlierFile) << earlier.dump();
  const auto run = rellix::test::RunCommand(std::string(RELLIX_APP_BINARY) + " --crash-now --headless --addresses " +
                                            earlierFile + " 2>&1");
  ASSERT_NE(run.status, 0) << run.output;
  ASSERT_TRUE(KRACrashMarker::exists()) << run.output;
  std::string dumpPath;
  for (const auto& entry : std::filesystem::directory_iterator(KRACrashMarker::crashFolder()))
    if (entry.path().extension() == ".dmp") dumpPath = entry.path();
  ASSERT_FALSE(dumpPath.empty()) << "no dump after the crash";

  // The relaunched binary shows the crash alert (left unanswered: the run
  // ends on its own, and the report keeps waiting). A shown alert keeps
  // itself alive until it is answered, so the leak check is off for a run
  // that ends with one up.
  const std::string shots = root() + "/shots";
  const auto relaunch = rellix::test::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + std::string(RELLIX_APP_BINARY) +
                                                 " --headless --run-for 2 --screenshot " + shots + " 2>&1");
  EXPECT_EQ(relaunch.status, 0) << relaunch.output;
  bool alertShown = false;
  for (const auto& entry : std::filesystem::directory_iterator(shots))
    alertShown = alertShown || entry.path().filename().string().find("-alert.png") != std::string::npos;
  EXPECT_TRUE(alertShown) << relaunch.output;
  EXPECT_EQ(collected().size(), 0u);
  // Without a window nobody sees the question: the launch says that a
  // report waits, once.
  const auto headless = rellix::test::RunCommand("ASAN_OPTIONS=detect_leaks=0 " + std::string(RELLIX_APP_BINARY) +
                                                 " --headless --run-for 0.5 2>&1");
  EXPECT_EQ(headless.status, 0) << headless.output;
  const size_t said = headless.output.find(kKRAWaitingCrashReportLine);
  EXPECT_NE(said, std::string::npos) << headless.output;
  EXPECT_EQ(headless.output.find(kKRAWaitingCrashReportLine, said + 1), std::string::npos) << headless.output;

  // This launch (headless, in this process) shows it again and takes the
  // answer.
  const std::string crashHost = addresses_["services"]["crash"]["hostPort"];
  std::mutex linesMutex;
  std::vector<std::string> told, failures;
  auto tell = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(linesMutex);
    told.push_back(line);
  };
  auto fail = [&](const std::string& line) {
    std::lock_guard<std::mutex> lock(linesMutex);
    failures.push_back(line);
  };
  KRAStartCrashReporting(KRACrashReportingOptions{crashHost, addresses_["caCertificate"], tell, fail});
  auto delegate = KRAApplicationDelegate::delegateWithParts({});
  delegate->application_didFinishLaunchingWithOptions(*plat::ScreenApplication::sharedApplication(), {});
  ASSERT_TRUE(pumpUntil([&] { return delegate->crashDetector()->currentAlert() != nullptr; }, 20))
      << "no crash alert after the crashed launch";
  // Nothing goes out while the question is open.
  pumpUntil([] { return false; }, 1.5);
  EXPECT_EQ(collected().size(), 0u);

  delegate->crashDetector()->currentAlert()->dismissWithClickedButtonIndex_animated(1, false);
  ASSERT_TRUE(pumpUntil([&] { return collected().size() == 1; }, 30)) << "the collector received no report";
  const auto report = collected()[0];
  // The user hears that it went, with the collector's id.
  ASSERT_TRUE(pumpUntil([&] {
    std::lock_guard<std::mutex> lock(linesMutex);
    return !told.empty() || !failures.empty();
  }, 30));
  {
    std::lock_guard<std::mutex> lock(linesMutex);
    EXPECT_TRUE(failures.empty()) << failures[0];
    ASSERT_EQ(told.size(), 1u);
    EXPECT_NE(told[0].find(report["id"].get<std::string>()), std::string::npos) << told[0];
    EXPECT_NE(told[0].find("was sent"), std::string::npos) << told[0];
  }
  const std::string encoded = report["files"]["upload_file_minidump"]["data"];
  const auto dump = plat::base64Decode(encoded);
  ASSERT_TRUE(dump.has_value());
  const std::string received = root() + "/received.dmp";
  std::ofstream(received, std::ios::binary).write(reinterpret_cast<const char*>(dump->data()),
                                                  static_cast<std::streamsize>(dump->size()));
  EXPECT_EQ(report["fields"]["prod"], "Rellix");

  const auto lldb = rellix::test::RunCommand(rellix::test::findProgram("lldb-14") +
                                             " --batch --no-lldbinit -o 'target create --core " + received + " " +
                                             RELLIX_APP_BINARY + "' -o 'bt' 2>&1");
  SCOPED_TRACE(lldb.output);
  EXPECT_NE(lldb.output.find("stop reason = signal SIGSEGV"), std::string::npos);
  EXPECT_NE(lldb.output.find("KRACrashNow"), std::string::npos);
}

}  // namespace
