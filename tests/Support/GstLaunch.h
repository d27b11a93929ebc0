// Runs a GStreamer pipeline as a gst-launch-1.0 child for peer tests and
// benchmarks, and finds the loopback UDP ports it is to use. Header-only so
// that benchmarks can use it without linking the test-support library.
// Each call is used from the one test or benchmark thread that owns the child.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace rellix::test {

// A loopback UDP port free now: taken from the system, then let go, so the
// peer can bind it.
inline uint16_t FreeLoopbackUdpPort() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return 0;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof(address);
  uint16_t port = 0;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0 &&
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(fd);
  return port;
}

// The words gst-launch-1.0 is given for a pipeline written with single
// spaces between its elements and properties (no quoting).
inline std::vector<std::string> GstLaunchWords(const std::string& pipeline) {
  std::vector<std::string> words = {"gst-launch-1.0", "-q"};
  for (size_t start = 0; start < pipeline.size();) {
    const size_t end = pipeline.find(' ', start);
    words.push_back(pipeline.substr(start, end == std::string::npos ? std::string::npos : end - start));
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return words;
}

// Starts gst-launch-1.0 on the pipeline with this process's environment plus
// `extraVariables` ("NAME=value"); the child's pid, or -1 when it could not
// be started.
inline pid_t SpawnGstLaunch(const std::string& pipeline, const std::vector<std::string>& extraVariables = {}) {
  std::vector<std::string> words = GstLaunchWords(pipeline);
  std::vector<char*> argv;
  for (auto& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);
  std::vector<std::string> variables = extraVariables;
  std::vector<char*> envp;
  for (char** entry = environ; *entry != nullptr; ++entry) envp.push_back(*entry);
  for (auto& variable : variables) envp.push_back(variable.data());
  envp.push_back(nullptr);
  pid_t pid = -1;
  if (::posix_spawnp(&pid, "gst-launch-1.0", nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  return pid;
}

// Ends a child started by SpawnGstLaunch and reaps it.
inline void StopGstLaunch(pid_t pid) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

// Whether some socket of this machine has bound UDP `port` on IPv4, as
// /proc/net/udp lists it ("sl local_address:port ..." in hex).
inline bool UdpPortBound(uint16_t port) {
  std::ifstream table("/proc/net/udp");
  std::string line;
  std::getline(table, line);  // the column names
  while (std::getline(table, line)) {
    unsigned slot = 0, address = 0, bound = 0;
    if (std::sscanf(line.c_str(), " %u: %x:%x", &slot, &address, &bound) == 3 && bound == port) return true;
  }
  return false;
}

// Waits until every one of `ports` is bound (a peer's pipeline is up), or
// `timeout` has passed; whether they all were.
inline bool WaitForUdpPortsBound(const std::vector<uint16_t>& ports, std::chrono::milliseconds timeout) {
  constexpr auto kPollInterval = std::chrono::milliseconds(10);
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    bool all = true;
    for (uint16_t port : ports) all = all && UdpPortBound(port);
    if (all) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace rellix::test
