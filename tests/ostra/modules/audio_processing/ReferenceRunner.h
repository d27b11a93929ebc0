// Runs one of this folder's Python reference scripts on int16 samples.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace ostra_test {

inline std::vector<int16_t> RunReference(const std::string& script, const std::string& args,
                                         const std::vector<int16_t>& input) {
  char in_name[] = "/tmp/ostra-apm-ref-in-XXXXXX";
  char out_name[] = "/tmp/ostra-apm-ref-out-XXXXXX";
  const int in_fd = mkstemp(in_name);
  const int out_fd = mkstemp(out_name);
  close(out_fd);
  const ssize_t bytes = static_cast<ssize_t>(input.size() * sizeof(int16_t));
  if (write(in_fd, input.data(), bytes) != bytes) ADD_FAILURE() << "cannot write the reference input";
  close(in_fd);
  const std::string command = std::string("/usr/bin/python3 ") + RELLIX_SOURCE_DIR +
                              "/tests/ostra/modules/audio_processing/" + script + " " + args + " " + in_name + " " +
                              out_name;
  EXPECT_EQ(std::system(command.c_str()), 0) << command;
  std::ifstream file(out_name, std::ios::binary);
  std::vector<int16_t> result;
  int16_t v;
  while (file.read(reinterpret_cast<char*>(&v), sizeof(v))) result.push_back(v);
  unlink(in_name);
  unlink(out_name);
  return result;
}

}  // namespace ostra_test
