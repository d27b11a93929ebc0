// A participant's mix history: whether it was mixed in the last step.
// Written and read by the mixer under its callback lock.
#pragma once

#include <cstdint>

namespace ostra {

class MixHistory {
 public:
  bool IsMixed() const { return _isMixed; }
  bool WasMixed() const { return IsMixed(); }
  int32_t SetIsMixed(bool mixed) {
    _isMixed = mixed;
    return 0;
  }
  void ResetMixedStatus() { _isMixed = false; }

 private:
  bool _isMixed = false;
};

}  // namespace ostra
