// Scratch folders and test signals of the audio tests.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace rellix::test {

class ScratchFolder {
 public:
  ScratchFolder() {
    std::string pattern = (std::filesystem::temp_directory_path() / "rellix-audio-XXXXXX").string();
    char* made = mkdtemp(pattern.data());
    path_ = made ? made : "";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    if (!path_.empty()) std::filesystem::remove_all(path_, ignored);
  }
  std::string file(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// A signal no two periods of which are alike: a short period hides shifts.
inline std::vector<int16_t> countingSignal(size_t samples, uint32_t seed = 7) {
  std::vector<int16_t> out(samples);
  uint32_t x = seed;
  for (auto& s : out) {
    x = x * 1664525u + 1013904223u;
    s = static_cast<int16_t>(x >> 16);
  }
  return out;
}

}  // namespace rellix::test
