// dumpcap on the loopback interface, writing what a capture filter passes to
// a file until stopped, for the tests that have tshark decode real traffic.
//
// Used from the test's thread; dumpcap runs as a child process.
#pragma once

#include <sys/types.h>

#include <string>

namespace rellix::test {

class LoopbackCapture {
 public:
  LoopbackCapture() = default;
  LoopbackCapture(const LoopbackCapture&) = delete;
  LoopbackCapture& operator=(const LoopbackCapture&) = delete;
  ~LoopbackCapture() { Stop(); }

  // Starts dumpcap on "lo" with the capture `filter` (BPF, e.g. "udp port
  // 3478") writing to `file`; true once dumpcap says it captures. False when
  // dumpcap is missing or cannot capture here (it needs root or capture
  // rights): said() holds what it reported.
  bool Start(const std::string& file, const std::string& filter);
  // Ends the capture and waits until the file is written out.
  void Stop();
  const std::string& said() const { return said_; }

 private:
  pid_t pid_ = -1;
  int err_fd_ = -1;
  std::string said_;
};

}  // namespace rellix::test
