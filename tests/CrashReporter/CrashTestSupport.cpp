/*
 * Forks a child that crashes on purpose, waits for its end and gathers the files it left in a
 * folder, so the test process itself survives. runCrashingChild wraps the caller's crash in the
 * reporter's setup and passes the whole to runChild, which does the forking and the listing. Two
 * exit codes mark a child that did not crash: 90 when no reporter or handler was made, 91 when the
 * body came back. The faults to run in such a child, small file and thread helpers and a build id
 * reader for ELF files complete the set.
 */
#include "tests/CrashReporter/CrashTestSupport.h"

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <dirent.h>
#include <elf.h>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "CrashReporter/TarnwickReporter.h"
#include "tests/CrashReporter/MinidumpReader.h"

namespace crash_test {

CrashRun runChild(const std::string& folder, const std::function<void()>& body) {
  const pid_t pid = ::fork();
  // A body that returns ends in _exit, so the child neither goes on with the test framework's copy
  // nor flushes stdio buffers inherited from the parent.
  if (pid == 0) {
    ::alarm(30);
    body();
    ::_exit(91);
  }
  CrashRun run;
  ::waitpid(pid, &run.status, 0);
  // Listed after waitpid, when the child can write no more. Files already in the folder count too,
  // so a test expecting one dump needs a fresh folder.
  run.dumps = filesStartingWith(folder, "", ".dmp");
  run.configs = filesStartingWith(folder, "Config-");
  return run;
}

CrashRun runCrashingChild(const std::string& folder, const std::function<void()>& crash) {
  return runChild(folder, [&] {
    plat::Dictionary config{{"TarnwickProduct", "Rellix"},
                            {"TarnwickVersion", "1.0"},
                            {"TarnwickURL", "http://127.0.0.1:9/cr/report"},
                            {"TarnwickMinidumpLocation", folder}};
    ::setenv("TARNWICK_IGNORE_DEBUGGER", "1", 1);
    // With the default actions before ours (not the sanitizer's), the signal
    // raised again after the dump ends the child by that very signal.
    for (int sig : kavora_tarnwick::CrashHandler::kHandledSignals) ::signal(sig, SIG_DFL);
    TarnwickReporter* reporter = TarnwickReporterCreate(config);
    if (!reporter || !reporter->handler) ::_exit(90);
    crash();
  });
}

// A folder that cannot be opened gives an empty list; the paths come in readdir's order, which is
// not sorted.
std::vector<std::string> filesStartingWith(const std::string& folder, const std::string& prefix,
                                           const std::string& suffix) {
  std::vector<std::string> out;
  if (DIR* d = ::opendir(folder.c_str())) {
    while (dirent* e = ::readdir(d)) {
      const std::string name = e->d_name;
      // The size check keeps the subtraction below from wrapping, as "a" with ".dmp" would give 1
      // - 4.
      if (name.rfind(prefix, 0) != 0 || name.size() < suffix.size() || name == "." || name == "..") continue;
      if (name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0) continue;
      out.push_back(folder + "/" + name);
    }
    ::closedir(d);
  }
  return out;
}

std::vector<int> currentThreadIds() {
  std::vector<int> out;
  if (DIR* d = ::opendir("/proc/self/task")) {
    while (dirent* e = ::readdir(d)) {
      if (e->d_name[0] >= '0' && e->d_name[0] <= '9') out.push_back(std::atoi(e->d_name));
    }
    ::closedir(d);
  }
  return out;
}

void writeTextFile(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

std::string readTextFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

__attribute__((noinline, no_sanitize("address", "undefined"))) void crashByNullWrite() {
  volatile int* volatile p = nullptr;
  *p = 1;
}

__attribute__((noinline, no_sanitize("address", "undefined"))) static int recurse(int depth) {
  // The frame uses up stack at each level, and reading it after the inner call keeps the recursion
  // from becoming a loop.
  volatile char frame[512];
  frame[0] = static_cast<char>(depth);
  // The depth never reaches the limit: the stack runs out first.
  return depth < INT32_MAX ? recurse(depth + 1) + frame[0] : 0;
}

void crashByStackOverflow() { recurse(0); }

__attribute__((noinline)) void crashByBreakpoint() { __asm__ volatile("int3"); }

__attribute__((noinline)) void crashByAbort() { std::abort(); }

__attribute__((noinline)) void crashByUncaughtException() {
  // The exception leaves the thread's function, so std::terminate runs on the worker while the
  // caller waits in join.
  std::thread([] { throw std::out_of_range("index 7 out of range"); }).join();
}

std::vector<uint8_t> buildIdOfFile(const std::string& path) {
  auto bytes = plat::files::readFile(path);
  if (!bytes || bytes->size() < sizeof(Elf64_Ehdr)) return {};
  const auto* data = bytes->data();
  const auto* eh = reinterpret_cast<const Elf64_Ehdr*>(data);
  for (int i = 0; i < eh->e_shnum; ++i) {
    const auto* sh = reinterpret_cast<const Elf64_Shdr*>(data + eh->e_shoff + i * eh->e_shentsize);
    if (sh->sh_type != SHT_NOTE) continue;
    size_t at = sh->sh_offset;
    while (at + sizeof(Elf64_Nhdr) <= sh->sh_offset + sh->sh_size) {
      const auto* n = reinterpret_cast<const Elf64_Nhdr*>(data + at);
      const size_t name = at + sizeof(Elf64_Nhdr);
      // Name and descriptor are each padded to four bytes: with a 4-byte name and a 20-byte id,
      // desc is 12 + 4 = 16 past the note's start and the next note 36 past it.
      const size_t desc = name + ((n->n_namesz + 3) & ~3u);
      if (n->n_type == NT_GNU_BUILD_ID && n->n_namesz == 4) return {data + desc, data + desc + n->n_descsz};
      at = desc + ((n->n_descsz + 3) & ~3u);
    }
  }
  return {};
}

}  // namespace crash_test
