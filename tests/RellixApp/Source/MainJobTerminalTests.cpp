// The terminal as a new user reads it, without any service: the demo's
// options given without the services, a plain run (its runtime's lines
// kept in the diagnostic log), a home it cannot write, --help, and the
// run-app script's own --help.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "tests/RellixApp/Source/MainJobSupport.h"

namespace {

using namespace rellix::test;

const std::vector<std::pair<std::string, std::string>> kNoDisplay = {{"DISPLAY", ""}, {"WAYLAND_DISPLAY", ""}};

// The demo's options mean nothing without the services: the run says what
// is missing at once and fails, instead of running the bare runtime and
// ending well.
TEST(MainJobTerminal, TheDemosOptionsWithoutTheServicesSayWhatIsMissing) {
  TemporaryFolder home("main-job-no-services");
  const std::vector<std::vector<std::string>> cases = {
      {"--call", "--stay"},
      {"--stay"},
      {"--answer-calls", "--rings", "http://127.0.0.1:9"},
      {"--other", "alex@rellix.test", "--other", "sam@rellix.test"},
      {"--headless", "--video", "--call"},
      {"--xmpp", "127.0.0.1:5222"},
  };
  for (const auto& args : cases) {
    const std::string first = args.front() == "--headless" ? args[1] : args.front();
    SCOPED_TRACE(first);
    const JobRun run = runMainJob(args, home.path(), kNoDisplay, 30);
    EXPECT_EQ(run.status, 2) << run.out << run.err;
    EXPECT_EQ(run.err.rfind("rellix: " + first + " is an option of the demo, which needs the services: --addresses FILE", 0),
              0u)
        << run.err;
    EXPECT_NE(run.err.find("tools/run-app.sh"), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    EXPECT_LT(run.seconds, 10.0);
  }
}

// A plain run keeps the runtime's own lines (queues, threads) in the
// diagnostic log and tells the user only what happened; --verbose brings
// them to the terminal.
TEST(MainJobTerminal, APlainRunKeepsTheRuntimesLinesInTheLog) {
  TemporaryFolder home("main-job-plain");
  const JobRun plain = runMainJob({}, home.path(), kNoDisplay, 30);
  EXPECT_EQ(plain.status, 0) << plain.out << plain.err;
  const std::string log = home.path() + "/Library/Logs/rellix.log";
  EXPECT_EQ(plain.out, "rellix: the diagnostic log goes to " + log +
                           " (--verbose shows it here)\nrellix: no display to open a window on and no services given "
                           "(--addresses): nothing to show, so it ends; rellix --help says what it can do\n");
  EXPECT_EQ(plain.err, "");
  const std::string logged = plat::files::readTextFile(log, 1 << 20).value_or("");
  for (const char* internal : {"affinity 1: com.rellix.main-queue", "Signaling Thread", "rellix: shut down"}) {
    EXPECT_NE(logged.find(internal), std::string::npos) << internal << " in the log:\n" << logged;
  }

  const JobRun verbose = runMainJob({"--verbose"}, home.path(), kNoDisplay, 30);
  EXPECT_EQ(verbose.status, 0) << verbose.out << verbose.err;
  EXPECT_NE(verbose.err.find("affinity 1: com.rellix.main-queue"), std::string::npos) << verbose.err;
  EXPECT_EQ(verbose.out.find("the diagnostic log goes to"), std::string::npos) << verbose.out;
}

// A home it cannot write is said once, with why, whatever would have
// written there (the log, the defaults).
TEST(MainJobTerminal, AHomeItCannotWriteIsSaidOnceWithTheReason) {
  TemporaryFolder home("main-job-read-only");
  const auto restore = makeUnwritable(home.path());
  const JobRun run = runMainJob({"--headless", "--run-for", "1"}, home.path(), kNoDisplay, 30);
  restore();
  EXPECT_EQ(run.status, 1) << run.out << run.err;
  const std::string text = run.out + run.err;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  EXPECT_EQ(run.err.rfind("rellix: cannot write in the home folder " + home.path(), 0), 0u) << run.err;
  EXPECT_FALSE(std::regex_search(run.err, std::regex(": \n"))) << "a reason is given: " << run.err;
  EXPECT_EQ(text.find("UserDefaults"), std::string::npos) << text;
}

// --help explains every option with its unit and default, names the
// tour, and starts nothing.
TEST(MainJobTerminal, HelpExplainsEachOptionAndNamesTheTour) {
  TemporaryFolder home("main-job-help");
  const JobRun run = runMainJob({"--help"}, home.path(), kNoDisplay, 30);
  ASSERT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.err, "");
  // Each option has a line of its own that says what it does.
  for (const char* option :
       {"--headless", "--scale S", "--screenshot DIR", "--run-for SECONDS", "--verbose", "--addresses FILE",
        "--xmpp HOST:PORT", "--push-sender JID", "--account EMAIL", "--other EMAIL", "--stay", "--sign-in-in-window",
        "--call", "--answer-calls", "--answer-in-window", "--rings URL", "--answer-after N", "--rooms JID", "--tone HZ",
        "--talk-turn I/N", "--call-seconds N", "--call-figures FILE", "--figures-every N", "--synthetic-sound",
        "--video", "--synthetic-camera", "--peer-figures FILE", "--help"}) {
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\n  " + std::string(option) + "(, -h)? +[a-z(]")))
        << option << " in\n" << run.out;
  }
  // The defaults and units of the valued ones.
  for (const char* said : {"0.5 to 4 (default: the display's)", "default: 0.5 s without a", "(default push.rellix.test)",
                           "(default demo@rellix.test)", "0 to 30 (default 0)", "100 to 2000 Hz (default 440)",
                           "(default 1/2)", "1 to 600 s", "(default 15)", "every N s, 1 to 60", "(default 5)",
                           "RELLIX_DEMO_PASSWORD", "HOME/Library/Logs/rellix.log"}) {
    EXPECT_NE(run.out.find(said), std::string::npos) << said << " in\n" << run.out;
  }
  EXPECT_NE(run.out.find("The tour: rellix --headless --screenshot DIR"), std::string::npos) << run.out;
  EXPECT_FALSE(plat::files::exists(home.path() + "/Library")) << "--help starts nothing";
}

// The script's own --help lists its options and its environment, and
// neither builds nor starts anything.
TEST(RunAppScript, HelpListsItsOwnOptionsAndStartsNothing) {
  TemporaryFolder folder("run-app-help");
  const std::string build = folder.path() + "/build";
  for (const char* flag : {"--help", "-h"}) {
    SCOPED_TRACE(flag);
    const std::string command = "RELLIX_APP_BUILD_DIR=" + shellQuote(build) + " RELLIX_APP_STATE=" +
                                shellQuote(folder.path() + "/state") + " bash " +
                                shellQuote(std::string(RELLIX_SOURCE_DIR) + "/tools/run-app.sh") + " --fresh " + flag +
                                " --headless 2>&1";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::array<char, 4096> buffer;
    for (size_t n; (n = std::fread(buffer.data(), 1, buffer.size(), pipe)) > 0;) out.append(buffer.data(), n);
    const int status = ::pclose(pipe);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << out;
    EXPECT_EQ(out.rfind("usage: bash tools/run-app.sh ", 0), 0u) << out;
    for (const char* option : {"--fresh", "--call", "--video", "--full-rooms", "--help", "--headless", "--stay",
                               "RELLIX_APP_BUILD_DIR", "RELLIX_APP_STATE", "RELLIX_JOBS"}) {
      EXPECT_TRUE(std::regex_search(out, std::regex("\n  " + std::string(option) + "(, -h)? +[a-zA-Z(]")))
          << option << " in\n" << out;
    }
    EXPECT_EQ(out.find("run-app: "), std::string::npos) << "nothing ran:\n" << out;
    EXPECT_FALSE(plat::files::exists(build));
    EXPECT_FALSE(plat::files::exists(folder.path() + "/state"));
  }
}

}  // namespace
