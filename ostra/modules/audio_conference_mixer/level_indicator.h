// The mixer's output level, 0..9, updated every 11th block. Fed and read by
// the mixer's Process step under its processing lock.
#pragma once

#include <cstdint>

namespace ostra {

class LevelIndicator {
 public:
  void ComputeLevel(const int16_t* speech, uint16_t nrOfSamples);
  int32_t GetLevel() const { return _currentLevel; }

 private:
  uint32_t _max = 0;
  uint32_t _count = 0;
  uint32_t _currentLevel = 0;
};

}  // namespace ostra
