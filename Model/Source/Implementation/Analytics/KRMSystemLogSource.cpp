/*
 * Runs journalctl as a child process and turns each JSON line it prints into a message. The output
 * is read to its end and the child reaped before parsing starts, so a call blocks its thread for
 * that long. If the pipe or the child cannot be created, the list is empty.
 */
#include "Model/Source/Implementation/Analytics/KRMSystemLogSource.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Platform/Foundation/JSON.h"

extern char** environ;

namespace {

class JournalLogSource : public KRMSystemLogSource {
 public:
  std::vector<KRMSystemLogMessage> messagesOfLastSeconds(int seconds) override {
    std::vector<KRMSystemLogMessage> messages;
    int fds[2];
    // Close-on-exec keeps both pipe ends out of the child; the copy that dup2 places on its
    // standard output does not inherit the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return messages;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    const std::string since = "--since=-" + std::to_string(seconds) + "s";
    // A fixed program and arguments: nothing from outside reaches the command.
    char* argv[] = {const_cast<char*>("journalctl"), const_cast<char*>(since.c_str()),
                    const_cast<char*>("--output=json"), const_cast<char*>("--no-pager"),
                    const_cast<char*>("--quiet"), nullptr};
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, "/usr/bin/journalctl", &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    if (spawned != 0) {
      ::close(fds[0]);
      return messages;
    }
    // The read ends only once no write end is open, hence the parent's close above. Draining comes
    // before waitpid, because a child stuck on a full pipe would never exit.
    std::string output;
    char buffer[8192];
    ssize_t n;
    while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0) output.append(buffer, static_cast<size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    size_t start = 0;
    while (start < output.size()) {
      size_t end = output.find('\n', start);
      if (end == std::string::npos) end = output.size();
      if (auto entry = plat::JSON::parse(std::string_view(output).substr(start, end - start))) {
        KRMSystemLogMessage message;
        // The journal counts microseconds: "1500000" becomes 1.5 seconds.
        if (auto t = entry->find("__REALTIME_TIMESTAMP")) message.time = std::stod(t->stringValue()) / 1e6;
        if (auto s = entry->find("SYSLOG_IDENTIFIER")) message.sender = s->stringValue();
        // journalctl can give a message as a byte array instead of a string; its text then stays
        // empty.
        if (auto m = entry->find("MESSAGE"); m && m->isString()) message.text = m->stringValue();
        messages.push_back(std::move(message));
      }
      start = end + 1;
    }
    return messages;
  }
};

}  // namespace

std::shared_ptr<KRMSystemLogSource> KRMJournalLogSource() { return std::make_shared<JournalLogSource>(); }
