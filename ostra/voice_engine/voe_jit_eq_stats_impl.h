// The engine's implementation of the jitter-buffer statistics sub-interface
// (nothing of it in this build). Client's thread.
#pragma once

#include "ostra/voice_engine/include/voe_jit_eq_stats.h"

namespace ostra {

class SharedData;

class VoEJitEqStatsImpl : public VoEJitEqStats {
 public:
  int GetNetworkStatistics(int channel, NetworkStatistics& stats) override;

 protected:
  explicit VoEJitEqStatsImpl(SharedData* shared);
  ~VoEJitEqStatsImpl() override;

 private:
  SharedData* shared_;
};

}  // namespace ostra
