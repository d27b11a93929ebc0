// The jitter-buffer statistics sub-interface; not offered by this build.
#pragma once

#include "ostra/voice_engine/include/voe_types.h"

namespace ostra {

class VoiceEngine;

class VoEJitEqStats {
 public:
  static VoEJitEqStats* GetInterface(VoiceEngine* voiceEngine);

  virtual int Release() = 0;
  virtual int GetNetworkStatistics(int channel, NetworkStatistics& stats) = 0;

 protected:
  VoEJitEqStats() = default;
  virtual ~VoEJitEqStats() = default;
};

}  // namespace ostra
