// Runs numpy_oracle.py on a buffer and reads back its answer. numpy comes from
// Debian's python3-numpy; without it the oracle tests skip on a developer's
// machine and fail when CI=true.
#pragma once

#include <gtest/gtest.h>

#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ostra_test {

// The static local runs the interpreter once per process, and later calls reuse that answer. Exit
// status 0 means the import worked.
inline bool NumpyAvailable() {
  static const bool available = std::system("/usr/bin/python3 -c 'import numpy' >/dev/null 2>&1") == 0;
  return available;
}

// A macro because FAIL and GTEST_SKIP return from the function they expand in, so it has to stand
// directly in the test body. With CI=true, FAIL returns before the skip is reached.
#define OSTRA_REQUIRE_NUMPY()                                                              \
  do {                                                                                     \
    if (!::ostra_test::NumpyAvailable()) {                                                 \
      const char* ci = std::getenv("CI");                                                  \
      if (ci != nullptr && std::string(ci) == "true") FAIL() << "python3-numpy is missing"; \
      GTEST_SKIP() << "python3-numpy is not installed (apt-get install python3-numpy)";    \
    }                                                                                      \
  } while (0)

// Failures here are recorded but do not stop the test, so a caller can get a short or empty vector
// and must check its size.
template <typename T>
std::vector<std::complex<double>> RunNumpy(const std::string& mode, const std::vector<T>& input) {
  char in_name[] = "/tmp/ostra-oracle-in-XXXXXX";
  char out_name[] = "/tmp/ostra-oracle-out-XXXXXX";
  const int in_fd = mkstemp(in_name);
  const int out_fd = mkstemp(out_name);
  // Only the reserved name is needed, since the script gets the output file by path.
  close(out_fd);
  if (write(in_fd, input.data(), input.size() * sizeof(T)) != static_cast<ssize_t>(input.size() * sizeof(T))) {
    ADD_FAILURE() << "cannot write the oracle input";
  }
  close(in_fd);
  const std::string command = std::string("/usr/bin/python3 ") + RELLIX_SOURCE_DIR +
                              "/tests/ostra/common_audio/numpy_oracle.py " + mode + " " + in_name + " " + out_name;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out_name, std::ios::binary);
  std::vector<std::complex<double>> result;
  // One complex value is two doubles, 16 bytes; a trailing partial pair fails the read and is
  // dropped.
  double pair[2];
  while (file.read(reinterpret_cast<char*>(pair), sizeof(pair))) result.emplace_back(pair[0], pair[1]);
  unlink(in_name);
  unlink(out_name);
  return result;
}

// Many transforms in one run of the oracle (numpy takes a while to load).
class NumpyBatch {
 public:
  // Queues a forward (inverse = false) or unscaled inverse DFT; returns its index.
  size_t Add(const std::vector<int16_t>& complex_pairs, bool inverse) {
    const int32_t header[2] = {inverse ? 1 : 0, static_cast<int32_t>(complex_pairs.size() / 2)};
    // The two 32-bit header words travel as four int16 in the sample stream: an inverse of 8
    // points adds 4 header values, then 16 samples.
    const auto* h = reinterpret_cast<const int16_t*>(header);
    data_.insert(data_.end(), h, h + 4);
    data_.insert(data_.end(), complex_pairs.begin(), complex_pairs.end());
    sizes_.push_back(complex_pairs.size() / 2);
    return sizes_.size() - 1;
  }
  // Call after the last Add; the indices Add returned are valid for Result only from then on.
  void Run() {
    const auto all = RunNumpy("batch", data_);
    size_t at = 0;
    for (size_t n : sizes_) {
      // Clamping keeps a short answer from being read past its end: sizes 2 and 4 with 3 values
      // back give slices of 2 and 1.
      results_.emplace_back(all.begin() + std::min(at, all.size()), all.begin() + std::min(at + n, all.size()));
      at += n;
    }
  }
  const std::vector<std::complex<double>>& Result(size_t index) const { return results_[index]; }

 private:
  std::vector<int16_t> data_;
  std::vector<size_t> sizes_;
  std::vector<std::vector<std::complex<double>>> results_;
};

}  // namespace ostra_test
