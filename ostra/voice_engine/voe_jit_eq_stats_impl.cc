#include "ostra/voice_engine/voe_jit_eq_stats_impl.h"

#include "ostra/voice_engine/shared_data.h"
#include "ostra/voice_engine/voe_api_helpers.h"

namespace ostra {

VoEJitEqStatsImpl::VoEJitEqStatsImpl(SharedData* shared) : shared_(shared) {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEJitEqStatsImpl::VoEJitEqStatsImpl() - ctor");
}

VoEJitEqStatsImpl::~VoEJitEqStatsImpl() {
  Trace::Add(kTraceMemory, kTraceVoice, VoEId(shared_->instance_id(), -1),
             "VoEJitEqStatsImpl::~VoEJitEqStatsImpl() - dtor");
}

}  // namespace ostra
