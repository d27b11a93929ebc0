// The rellix binary as the main job's tests run it: a process whose output
// is read as it comes, and a fixture of the stand-ins, prosody and the push
// component with the demo people. Used from the test's main thread only.
#pragma once

#include <fcntl.h>
#include <sys/ioctl.h>
#include <linux/fs.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "Platform/Foundation/Files.h"
#include "tests/Support/RequirePeer.h"
#include "tests/Support/TemporaryHome.h"
#include "tests/Support/TestServers.h"
#include "tests/Support/XmppPeers.h"

namespace rellix::test {

// The window's pictures are numbered in the order they were taken
// ("7-chat.png" comes before "100-chat.png", which plain string order
// gets wrong once there are more than 99).
inline size_t pictureNumber(const std::filesystem::path& path) {
  return std::strtoul(path.filename().string().c_str(), nullptr, 10);
}
inline bool takenBefore(const std::filesystem::path& a, const std::filesystem::path& b) {
  return pictureNumber(a) < pictureNumber(b);
}

// The end of the diagnostic log the binary writes under `home`, for a
// failure's message.
inline std::string diagnosticLogTail(const std::string& home, size_t bytes = 6000) {
  const std::string log = plat::files::readTextFile(home + "/Library/Logs/rellix.log", 1 << 24).value_or("(no log)");
  return "\n--- the end of its diagnostic log:\n" + (log.size() > bytes ? log.substr(log.size() - bytes) : log);
}

// Makes `folder` unwritable even for root: immutable where the file system
// allows it, else read-only by mode (enough for anyone else). Undone by
// the returned function.
inline std::function<void()> makeUnwritable(const std::string& folder) {
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
  int flags = 0;
  if (fd >= 0 && ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
    int immutable = flags | FS_IMMUTABLE_FL;
    if (::ioctl(fd, FS_IOC_SETFLAGS, &immutable) == 0) {
      return [fd, flags] {
        int restored = flags;
        ::ioctl(fd, FS_IOC_SETFLAGS, &restored);
        ::close(fd);
      };
    }
  }
  if (fd >= 0) ::close(fd);
  ::chmod(folder.c_str(), 0555);
  return [folder] { ::chmod(folder.c_str(), 0700); };
}

struct JobRun {
  int status = -1;  // the exit status, or -1 when it was killed
  std::string out;  // standard output
  std::string err;  // standard error
  double seconds = 0;
};

// With RELLIX_WAIT_LOG naming a file, a wait that ran its whole time adds a
// line there (the test, the seconds, what it waited for): a test that
// still passes after such a wait spent that time for nothing, which is how
// slow tests are found.
inline void noteWaitRanOut(const std::string& what, double seconds) {
  const char* log = std::getenv("RELLIX_WAIT_LOG");
  if (!log) return;
  FILE* f = std::fopen(log, "a");
  if (!f) return;
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::fprintf(f, "%s.%s\t%.0f\t%s\n", info ? info->test_suite_name() : "?", info ? info->name() : "?", seconds,
               what.c_str());
  std::fclose(f);
}

// The binary running with `args`, its home at `home` and `env` added; its
// output is read as it comes.
class MainJobProcess {
 public:
  MainJobProcess(const std::vector<std::string>& args, const std::string& home,
                 const std::vector<std::pair<std::string, std::string>>& env)
      : start_(std::chrono::steady_clock::now()) {
    int out[2], err[2];
    EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
    EXPECT_EQ(::pipe2(err, O_CLOEXEC), 0);
    pid_ = ::fork();
    if (pid_ == 0) {
      // A group of its own: a helper it forks (the crash reporter's, say)
      // ends with it instead of holding its output open.
      ::setpgid(0, 0);
      ::dup2(out[1], 1);
      ::dup2(err[1], 2);
      ::setenv("RELLIX_HOME", home.c_str(), 1);
      ::unsetenv("RELLIX_DEMO_PASSWORD");
      for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
      std::vector<char*> argv;
      std::string binary = RELLIX_APP_BINARY;
      argv.push_back(binary.data());
      std::vector<std::string> copy = args;
      for (auto& a : copy) argv.push_back(a.data());
      argv.push_back(nullptr);
      ::execv(binary.c_str(), argv.data());
      ::_exit(127);
    }
    ::close(out[1]);
    ::close(err[1]);
    fds_[0] = {out[0], POLLIN, 0};
    fds_[1] = {err[0], POLLIN, 0};
  }
  ~MainJobProcess() {
    if (pid_ > 0 && !reaped_) finish(0.0);
  }
  // Reads until standard output holds `text` (true), the output ends or
  // `timeoutSeconds` pass.
  bool waitForOutput(const std::string& text, double timeoutSeconds) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (run_.out.find(text) == std::string::npos) {
      const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0 || open_ == 0) {
        // A text no job says ("(reading on)", "...no such line") makes a
        // pause between looks, which is meant to run out.
        const bool pause = text.empty() || text[0] == '(' || text.find("no such line") != std::string::npos;
        if (left <= 0 && !pause) noteWaitRanOut("output " + text, timeoutSeconds);
        return false;
      }
      readFor(left);
    }
    return true;
  }
  // Sends `signal` (none: 0), then reads until the process ends; killed
  // when it has not ended within `timeoutSeconds`.
  JobRun finish(double timeoutSeconds, int signal = 0) {
    if (signal != 0) ::kill(pid_, signal);
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    bool killed = false;
    while (open_ > 0) {
      const double left = std::chrono::duration<double>(until - std::chrono::steady_clock::now()).count();
      if (left <= 0 && !killed) {
        if (timeoutSeconds > 0) noteWaitRanOut("finish: killed", timeoutSeconds);
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        killed = true;
      }
      readFor(left > 0 ? left : 1.0);
    }
    int status = 0;
    ::waitpid(pid_, &status, 0);
    reaped_ = true;
    run_.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start_).count();
    run_.status = WIFEXITED(status) && !killed ? WEXITSTATUS(status) : -1;
    // A job asked to stop must stop: one still there after the time given
    // hangs in its shut-down.
    if (killed && signal != 0)
      ADD_FAILURE() << "the job was still running " << timeoutSeconds << " s after signal " << signal << "\n" << outAndErr();
    return run_;
  }
  const std::string& out() const { return run_.out; }
  // The process, as its window knows it (_NET_WM_PID).
  pid_t pid() const { return pid_; }
  // Standard output, then standard error (where a sanitizer reports).
  std::string outAndErr() const { return run_.out + run_.err; }

 private:
  void readFor(double seconds) {
    if (::poll(fds_, 2, static_cast<int>(seconds * 1000) + 1) <= 0) return;
    for (int i = 0; i < 2; ++i) {
      if (fds_[i].fd < 0 || !(fds_[i].revents & (POLLIN | POLLHUP))) continue;
      char buffer[4096];
      const ssize_t n = ::read(fds_[i].fd, buffer, sizeof buffer);
      if (n <= 0) {
        ::close(fds_[i].fd);
        fds_[i].fd = -1;
        --open_;
      } else {
        (i == 0 ? run_.out : run_.err).append(buffer, static_cast<size_t>(n));
      }
    }
  }

  std::chrono::steady_clock::time_point start_;
  pid_t pid_ = -1;
  bool reaped_ = false;
  pollfd fds_[2] = {};
  int open_ = 2;
  JobRun run_;
};

// Runs the binary to its end, for at most `timeoutSeconds` (then it is
// killed).
inline JobRun runMainJob(const std::vector<std::string>& args, const std::string& home,
                  const std::vector<std::pair<std::string, std::string>>& env, double timeoutSeconds) {
  return MainJobProcess(args, home, env).finish(timeoutSeconds);
}

class MainJobAgainstStandins : public ::testing::Test {
 protected:
  void SetUp() override {
    RELLIX_REQUIRE_PEER("standins");
    RELLIX_REQUIRE_PEER("prosody");
    RELLIX_REQUIRE_PEER("openssl");
    ASSERT_TRUE(standins.ok());
    std::string error;
    ASSERT_TRUE(vesk::test::StartPushPeers(standins, prosody, &push, &error, roomsDomain)) << error;
    for (const auto& [email, name, password] :
         {std::tuple<std::string, std::string, std::string>{"demo@rellix.test", "Demo User", "demo-secret"},
          {"alex@rellix.test", "Alex Rivera", "alex-secret"},
          {"sam@rellix.test", "Sam Chen", "sam-secret"}}) {
      vesk::test::Control(standins.control() + "/people", "POST",
                          nlohmann::json{{"email", email}, {"password", password}, {"displayName", name}}.dump());
      vesk::test::Control(standins.control() + "/people/" + email, "POST", R"({"configBits": {"5": true, "6": true}})");
    }
    // The binary trusts one CA file: the stand-ins' and prosody's together.
    auto addresses =
        nlohmann::json::parse(*plat::files::readTextFile(standins.stateDir() + "/addresses.json", 1 << 20));
    const std::string both = *plat::files::readTextFile(addresses["caCertificate"].get<std::string>(), 1 << 20) +
                             *plat::files::readTextFile(prosody.caFile(), 1 << 20);
    const std::string bundle = folder.path() + "/cas.pem";
    ASSERT_TRUE(plat::files::writeAtomically(bundle, std::string_view(both)));
    addresses["caCertificate"] = bundle;
    addressesFile = folder.path() + "/addresses.json";
    ASSERT_TRUE(plat::files::writeAtomically(addressesFile, std::string_view(addresses.dump())));
  }
  void TearDown() override {
    push.reset();
    prosody.Stop();
  }
  JobRun run(const std::string& home, const std::string& password, const std::string& xmpp = "",
             const std::string& addresses = "") {
    return runMainJob({"--addresses", addresses.empty() ? addressesFile : addresses, "--xmpp",
                       xmpp.empty() ? "127.0.0.1:" + std::to_string(prosody.clientPort()) : xmpp, "--account",
                       "demo@rellix.test", "--other", "alex@rellix.test", "--other", "sam@rellix.test"},
                      home, {{"RELLIX_DEMO_PASSWORD", password}}, 110);
  }

  // A message `from` sends in conversation `conversationId`, as the
  // stand-ins take it.
  void postMessage(const std::string& from, const std::string& conversationId, const std::string& text) {
    vesk::test::Control(standins.control() + "/conversations/" + conversationId + "/messages", "POST",
                        nlohmann::json{{"sender", from}, {"text", text}}.dump());
  }
  // A one-to-one conversation `from` opens with the account by sending
  // `text`; its id.
  std::string startOneToOne(const std::string& from, const std::string& text) {
    const std::string id = vesk::test::Control(standins.control() + "/conversations", "POST",
                                               nlohmann::json{{"creator", from},
                                                              {"type", 1},
                                                              {"participants", {"demo@rellix.test"}},
                                                              {"status", "active"}}
                                                   .dump())["id"]
                               .get<std::string>();
    postMessage(from, id, text);
    return id;
  }

  // The demo's circles (Friends: Alex; Work: Sam) and Alex's work line, as
  // run-app makes them, for a test of the people pages (the others keep
  // the account without circles, as their invitations are from strangers).
  void seedDemoCirclesAndProfiles() {
    vesk::test::Control(standins.control() + "/people/demo@rellix.test/circles", "POST",
                        R"({"name": "Friends", "members": ["alex@rellix.test"]})");
    vesk::test::Control(standins.control() + "/people/demo@rellix.test/circles", "POST",
                        R"({"name": "Work", "members": ["sam@rellix.test"]})");
    vesk::test::Control(standins.control() + "/people/alex@rellix.test", "POST",
                        R"({"profile": {"employments": [{"employer": "Northwind Studio", "title": "Product designer"}]}})");
  }

  // A fixture whose tests hold calls names the call rooms' domain, which
  // prosody then takes a component for (set before SetUp).
  std::string roomsDomain;
  vesk::test::Standins standins;
  rellix::test::ProsodyServer prosody;
  std::unique_ptr<vesk::test::PushComponent> push;
  TemporaryFolder folder{"main-job-standins"};
  std::string addressesFile;
};

}  // namespace rellix::test
